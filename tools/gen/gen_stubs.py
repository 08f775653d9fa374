#!/usr/bin/env python3
"""Writes python/kavlo/_kavlo.pyi, the type stubs of the extension module.

The stubs are made from two sources:
- the extension itself: its registered classes, their members, the text
  signature of every method and whether each property can be set (a setter
  is tried with a value no setter accepts on objects of a sample deck; a
  property without a setter raises "not writable" before any conversion);
- the table below, which gives the types of arguments, results and
  properties as the API documents them.

A member the table does not name gets `Any` and is listed on stderr, so a new
member shows up when the stubs are made again. Run it with the built
extension in a build tree (the dev tree puts it in build/python/kavlo):

    PYTHONPATH=python python3 tools/gen/gen_stubs.py [--build build] [--check]

`--check` writes nothing and fails when the committed stubs differ.
"""
from __future__ import annotations

import argparse
import inspect
import io
import struct
import sys
import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parents[2] / "python" / "kavlo" / "_kavlo.pyi"

# Argument aliases used in the table.
ALIASES = """\
_Path = str | os.PathLike[str]
_Binary = bytes | bytearray | memoryview
_Source = _Path | _Binary | typing.BinaryIO
_FontInput = _Path | _Binary | typing.BinaryIO
_Fonts = typing.Iterable[_FontInput] | None
_FontDirs = typing.Iterable[_Path] | None
_Length = int
_Color = RGBColor | tuple[int, int, int] | str
_Diagnostics = tuple[str, ...]
"""

# Arguments that mean the same wherever they appear.
COMMON_ARGS = {"fonts": "_Fonts", "font_dir": "_Path | None", "font_dirs": "_FontDirs", "dpi": "float",
               "left": "int", "top": "int", "width": "int | None", "height": "int | None",
               "begin_x": "int", "begin_y": "int", "end_x": "int", "end_y": "int"}

# Result types of methods, by "Class.member". Argument types by
# "Class.member(argument)"; arguments the table does not name are `Any`.
RESULTS: dict[str, str] = {
    # Presentation
    "Presentation.from_bytes": "Presentation",
    "Presentation.save": "None",
    "Presentation.to_bytes": "bytes",
    "Presentation.sign": "None",
    "Presentation.verify_signatures": "tuple[typing.Any, ...]",
    "Presentation.validate": "tuple[ValidationIssue, ...]",
    "Presentation.to_pdf": "bytes",
    "Presentation.to_pdfa": "bytes",
    "Presentation.to_notes_pdf": "bytes",
    "Presentation.to_handout_pdf": "bytes",
    "Presentation.to_pdf_with_diagnostics": "tuple[bytes, _Diagnostics]",
    "Presentation.to_notes_pdf_with_diagnostics": "tuple[bytes, _Diagnostics]",
    "Presentation.render_slides": "list[bytes]",
    "Presentation.render_all_slides": "list[bytes]",
    "Presentation.render_all_notes": "list[bytes]",
    "Presentation.render_all_handouts": "list[bytes]",
    "Presentation.render_all_slides_with_diagnostics": "tuple[list[bytes], _Diagnostics]",
    "Presentation.render_all_notes_with_diagnostics": "tuple[list[bytes], _Diagnostics]",
    "Presentation.render_all_handouts_with_diagnostics": "tuple[list[bytes], _Diagnostics]",
    "Presentation.render_slide_to_png": "bytes | None",
    "Presentation.render_slide_to_png_with_diagnostics": "tuple[bytes | None, _Diagnostics]",
    "Presentation.fit_report": "FitReport",
    "Presentation.refresh_autofit": "AutofitRefreshResult",
    "Presentation.text_layout": "tuple[TextFrameLayout, ...]",
    "Presentation.try_replace_text": "int",
    "Presentation.replace_text": "int",
    "Presentation.replace_all": "tuple[int, ...]",
    "Presentation.embed_font": "None",
    "Presentation.remove_font": "EmbeddedTypeface | None",
    "Presentation.remove_embedded_font": "EmbeddedFontFace | None",
    "Presentation.set_sections": "None",
    "Presentation.add_comment_author": "CommentAuthor",
    "Presentation.set_header_footer": "None",
    "Presentation.apply_theme": "None",
    "Presentation.to_html": "str",
    "Presentation.to_markdown": "str",
    "Presentation.export_html": "PresentationTextExport",
    "Presentation.export_markdown": "PresentationTextExport",
    "Presentation.save_html": "_Diagnostics",
    "Presentation.save_markdown": "_Diagnostics",
    "Presentation.from_odp": "tuple[Presentation, list[tuple[str, str]]]",
    "Presentation.to_odp": "tuple[bytes, list[tuple[str, str]]]",
    "Presentation.save_odp": "list[tuple[str, str]]",
    "Presentation.save(path)": "_Path",
    "Presentation.from_bytes(bytes)": "_Binary",
    "Presentation.from_odp(file)": "_Path | _Binary | typing.Sequence[int]",
    "Presentation.save_odp(path)": "_Path",
    "Presentation.save_html(path)": "_Path",
    "Presentation.save_markdown(path)": "_Path",
    "Presentation.try_replace_text(placeholder)": "str",
    "Presentation.try_replace_text(replacement)": "str",
    "Presentation.try_replace_text(expect)": "int | None",
    "Presentation.replace_text(placeholder)": "str",
    "Presentation.replace_text(replacement)": "str",
    "Presentation.replace_text(expect)": "int | None",
    "Presentation.replace_all(pairs)": "typing.Iterable[tuple[str, str]]",
    "Presentation.set_sections(sections)": "typing.Iterable[tuple[str, typing.Iterable[int]]]",
    "Presentation.embed_font(name)": "str",
    "Presentation.embed_font(kind)": "str",
    "Presentation.embed_font(license)": "FontEmbeddingLicense",
    "Presentation.remove_font(name)": "str",
    "Presentation.remove_embedded_font(name)": "str",
    "Presentation.remove_embedded_font(kind)": "str",
    "Presentation.render_slides(dpi)": "float",
    "Presentation.render_slides(format)": "str",
    "Presentation.render_slides(quality)": "int | None",
    "Presentation.render_slides(transparent)": "bool",
    "Presentation.render_slides(slides)": "typing.Iterable[int] | None",
    "Presentation.to_pdfa(profile)": "str",
    "Presentation.text_layout(width_factor)": "float",
    "Presentation.render_slide_to_png(slide_index)": "int",
    "Presentation.render_slide_to_png_with_diagnostics(slide_index)": "int",
    "Presentation.to_handout_pdf(slides_per_page)": "int",
    "Presentation.render_all_handouts(slides_per_page)": "int",
    "Presentation.render_all_handouts_with_diagnostics(slides_per_page)": "int",
    "Presentation.__init__(path)": "_Path | None",
    # Elements and values
    "Element.replace_xml": "None",
    "Element.replace_xml(xml)": "str",
    "CustomProperties.get": "CustomProperty | None",
    "CustomProperties.set": "None",
    "CustomProperties.delete": "None",
    "CustomProperties.get(name)": "str",
    "CustomProperties.set(name)": "str",
    "CustomProperties.delete(name)": "str",
    "CustomProperties.__iter__": "typing.Iterator[CustomProperty]",
    "CustomProperties.__len__": "int",
    # Slides
    "SlideCollection.add_slide": "Slide",
    "SlideCollection.add_slide_at": "Slide",
    "SlideCollection.duplicate": "Slide",
    "SlideCollection.move": "None",
    "SlideCollection.remove": "None",
    "SlideCollection.import_slide": "Slide",
    "SlideCollection.import_slide_with_diagnostics": "tuple[Slide, _Diagnostics]",
    "SlideCollection.import_slides": "tuple[tuple[Slide, ...], _Diagnostics]",
    "SlideCollection.add_slide(layout)": "SlideLayout",
    "SlideCollection.add_slide_at(layout)": "SlideLayout",
    "SlideCollection.add_slide_at(position)": "int",
    "SlideCollection.duplicate(slide)": "Slide",
    "SlideCollection.move(from_)": "int",
    "SlideCollection.move(to)": "int",
    "SlideCollection.remove(slide)": "Slide",
    "SlideCollection.__iter__": "typing.Iterator[Slide]",
    "SlideCollection.__len__": "int",
    "SlideCollection.__getitem__": "Slide",
    "SlideLayoutCollection.index": "int",
    "SlideLayoutCollection.remove": "None",
    "SlideLayoutCollection.duplicate": "SlideLayout",
    "SlideLayoutCollection.index(slide_layout)": "SlideLayout",
    "SlideLayoutCollection.remove(layout)": "SlideLayout",
    "SlideLayoutCollection.duplicate(layout)": "SlideLayout",
    "SlideLayoutCollection.__iter__": "typing.Iterator[SlideLayout]",
    "SlideLayoutCollection.__len__": "int",
    "SlideLayoutCollection.__getitem__": "SlideLayout",
    "SlideMasterCollection.__iter__": "typing.Iterator[SlideMaster]",
    "SlideMasterCollection.__len__": "int",
    "SlideMasterCollection.__getitem__": "SlideMaster",
    "ThemeColors.keys": "tuple[str, ...]",
    "ThemeColors.__iter__": "typing.Iterator[str]",
    "ThemeColors.__len__": "int",
    "ThemeColors.__getitem__": "RGBColor",
    "ThemeColors.__setitem__": "None",
    "ThemeColors.__delitem__": "None",
    "Slide.try_replace_text": "int",
    "Slide.try_replace_text(placeholder)": "str",
    "Slide.try_replace_text(replacement)": "str",
    "Slide.try_replace_text(expect)": "int | None",
    "Slide.try_replace_text(notes)": "bool",
    "Slide.extract_media": "bytes",
    "Slide.extract_media(shape_id)": "int",
    "Slide.replace_media": "None",
    "Slide.replace_media(shape_id)": "int",
    "Slide.replace_media(media_file)": "_Source",
    "Slide.replace_media(mime_type)": "str | None",
    "Slide.remove_media": "None",
    "Slide.remove_media(shape_id)": "int",
    "Slide.add_comment": "Comment",
    "Slide.reply_to_comment": "CommentReply",
    "Slide.resolve_comment": "None",
    "Slide.remove_comment": "None",
    "Slide.move_comment": "None",
    "Slide.move_reply": "None",
    "SlideTransition.apply_to_all": "None",
    # Shapes
    "ShapeCollection.__iter__": "typing.Iterator[Shape]",
    "ShapeCollection.__len__": "int",
    "ShapeCollection.__getitem__": "Shape",
    "ShapeCollection.add_shape": "Shape",
    "ShapeCollection.add_textbox": "Shape",
    "ShapeCollection.add_connector": "Shape",
    "ShapeCollection.add_group_shape": "Shape",
    "ShapeCollection.add_chart": "Shape",
    "ShapeCollection.add_table": "Shape",
    "ShapeCollection.add_picture": "Shape",
    "ShapeCollection.add_movie": "Shape",
    "ShapeCollection.group": "Shape",
    "ShapeCollection.remove": "None",
    "ShapeCollection.move": "None",
    "ShapeCollection.align": "None",
    "ShapeCollection.distribute": "None",
    "ShapeCollection.add_shape(shape_type)": "int | str",
    "ShapeCollection.add_picture(image_file)": "_Source",
    "ShapeCollection.add_movie(movie_file)": "_Source",
    "ShapeCollection.add_movie(poster_frame_image)": "_Source | None",
    "ShapeCollection.add_movie(mime_type)": "str | None",
    "ShapeCollection.add_chart(chart_type)": "int",
    "ShapeCollection.add_table(rows)": "int",
    "ShapeCollection.add_table(cols)": "int",
    "ShapeCollection.group(shapes)": "typing.Iterable[Shape]",
    "ShapeCollection.remove(shape)": "Shape",
    "ShapeCollection.move(from_)": "int",
    "ShapeCollection.move(to)": "int",
    "ShapeCollection.align(shapes)": "typing.Iterable[Shape]",
    "ShapeCollection.distribute(shapes)": "typing.Iterable[Shape]",
    "PlaceholderCollection.__getitem__": "Shape",
    "Shape.ungroup": "list[Shape]",
    "Shape.insert_picture": "Shape",
    "Shape.insert_picture(image_file)": "_Source",
    "Shape.replace_image": "None",
    "Shape.replace_image(image_file)": "_Source",
    "Shape.begin_connect": "None",
    "Shape.end_connect": "None",
    "Shape.begin_connect(shape)": "Shape",
    "Shape.end_connect(shape)": "Shape",
    "Shape.begin_connect(site)": "int",
    "Shape.end_connect(site)": "int",
    "Shape.effective_geometry": "tuple[Length, Length, Length, Length]",
    "Chart.replace_data": "None",
    "AdjustmentCollection.__iter__": "typing.Iterator[float]",
    "AdjustmentCollection.__len__": "int",
    "AdjustmentCollection.__getitem__": "float",
    "AdjustmentCollection.__setitem__": "None",
    "AdjustmentCollection.__delitem__": "None",
    # Formatting
    "FillFormat.solid": "None",
    "FillFormat.gradient": "None",
    "FillFormat.patterned": "None",
    "FillFormat.background": "None",
    "FillFormat.picture": "None",
    "FillFormat.picture(image_file)": "_Source",
    "GradientStops.__iter__": "typing.Iterator[GradientStop]",
    "GradientStops.__len__": "int",
    "GradientStops.__getitem__": "GradientStop",
    "GradientStops.__setitem__": "None",
    "GradientStops.__delitem__": "None",
    "GradientStops.append": "GradientStop",
    "GradientStops.append(position)": "float",
    # Text
    "TextFrame.add_paragraph": "Paragraph",
    "TextFrame.fit_text": "None",
    "TextFrame.fit_text(font_family)": "str | None",
    "TextFrame.fit_text(max_size)": "float",
    "TextFrame.try_replace_text": "int",
    "TextFrame.try_replace_text(placeholder)": "str",
    "TextFrame.try_replace_text(replacement)": "str",
    "TextFrame.try_replace_text(expect)": "int | None",
    "Paragraph.add_run": "Run",
    "Paragraph.add_run(text)": "str",
    "Paragraph.add_field": "None",
    "Paragraph.add_field(field_type)": "str",
    "Paragraph.add_field(text)": "str | None",
    "ParagraphCollection.__iter__": "typing.Iterator[Paragraph]",
    "ParagraphCollection.__len__": "int",
    "ParagraphCollection.__getitem__": "Paragraph",
    "RunCollection.__iter__": "typing.Iterator[Run]",
    "RunCollection.__len__": "int",
    "RunCollection.__getitem__": "Run",
    "TextStyleList.__len__": "int",
    "TextStyleList.__getitem__": "Paragraph",
    "TextStyleList.level": "Paragraph",
    "TextStyleList.level(level)": "int",
    # Tables
    "Table.cell": "Cell",
    "Table.cell(row)": "int",
    "Table.cell(col)": "int",
    "ColumnCollection.__iter__": "typing.Iterator[Column]",
    "ColumnCollection.__len__": "int",
    "ColumnCollection.__getitem__": "Column",
    "ColumnCollection.add_column": "Column",
    "ColumnCollection.add_column(index)": "int | None",
    "ColumnCollection.remove": "None",
    "ColumnCollection.remove(column)": "Column",
    "RowCollection.__iter__": "typing.Iterator[Row]",
    "RowCollection.__len__": "int",
    "RowCollection.__getitem__": "Row",
    "RowCollection.add_row": "Row",
    "RowCollection.add_row(index)": "int | None",
    "RowCollection.remove": "None",
    "RowCollection.remove(row)": "Row",
    "Cell.merge": "None",
    "Cell.merge(other_cell)": "Cell",
    "Cell.split": "None",
}

# Property types by "Class.property" where the sample deck cannot show them
# (a value that is `None` there, or a class the sample does not reach).
PROPERTIES: dict[str, str] = {
    "Presentation.slide_width": "Length",
    "Presentation.slide_height": "Length",
    "Presentation.slide_number_start": "int",
    "ShapeCollection.title": "Shape | None",
    "Shape.placeholder_format": "PlaceholderFormat | None",
    "Shape.chart": "Chart",
    "Shape.table": "Table",
    "Shape.image": "Image",
    "Shape.text_frame": "TextFrame",
    "Shape.click_action": "ShapeClickAction",
    "Shape.shapes": "ShapeCollection",
    "Shape.auto_shape_type": "MSO_SHAPE | None",
    "Shape.shape_type": "MSO_SHAPE_TYPE | None",
    "Shape.rotation": "float",
    "Shape.crop_left": "float",
    "Shape.crop_top": "float",
    "Shape.crop_right": "float",
    "Shape.crop_bottom": "float",
    "Shape.begin_x": "Length",
    "Shape.begin_y": "Length",
    "Shape.end_x": "Length",
    "Shape.end_y": "Length",
    "Shape.alt_text": "str",
    "Shape.alt_title": "str",
    "Shape.theme_effect_index": "int | None",
    "Slide.notes_slide": "NotesSlide",
    "Slide.transition": "SlideTransition",
    "SlideTransition.type": "str | None",
    "SlideTransition.direction": "str | None",
    "SlideTransition.duration": "float | None",
    "SlideTransition.advance_after": "float | None",
    "SlideTransition.advance_on_click": "bool | None",
    "Font.bold": "bool | None",
    "Font.italic": "bool | None",
    "Font.underline": "bool | MSO_UNDERLINE | None",
    "Font.strike": "bool | None",
    "Font.all_caps": "bool | None",
    "Font.small_caps": "bool | None",
    "Font.size": "Length | None",
    "Font.spacing": "Length | None",
    "Font.baseline": "float | None",
    "Font.name": "str | None",
    "Font.east_asian_name": "str | None",
    "Font.complex_script_name": "str | None",
    "Font.language": "str | None",
    "Font.language_id": "MSO_LANGUAGE_ID | None",
    "Font.highlight_color": "RGBColor | None",
    "Run.hyperlink": "Hyperlink",
    "Hyperlink.address": "str | None",
    "Hyperlink.target_slide": "Slide | None",
    "ShapeHyperlink.address": "str | None",
    "ShapeClickAction.target_slide": "Slide | None",
    "ColorFormat.rgb": "RGBColor | None",
    "ColorFormat.theme_color": "MSO_THEME_COLOR | None",
    "ColorFormat.brightness": "float",
    "ColorFormat.type": "MSO_COLOR_TYPE | None",
    "FillFormat.type": "MSO_FILL_TYPE | None",
    "FillFormat.transparency": "float | None",
    "FillFormat.gradient_angle": "float | None",
    "LineFormat.width": "Length",
    "Paragraph.alignment": "PP_PARAGRAPH_ALIGNMENT | None",
    "Paragraph.level": "int",
    "Paragraph.line_spacing": "float | Length | None",
    "Paragraph.space_before": "Length | None",
    "Paragraph.space_after": "Length | None",
    "Paragraph.left_indent": "Length | None",
    "Paragraph.right_indent": "Length | None",
    "Paragraph.first_line_indent": "Length | None",
    "TextFrame.auto_size": "MSO_AUTO_SIZE | None",
    "TextFrame.word_wrap": "bool | None",
    "TextFrame.vertical_anchor": "MSO_ANCHOR | None",
    "TextFrame.margin_left": "Length",
    "TextFrame.margin_right": "Length",
    "TextFrame.margin_top": "Length",
    "TextFrame.margin_bottom": "Length",
    "Cell.vertical_anchor": "MSO_ANCHOR | None",
    "Table.style_id": "str | None",
    "CoreProperties.title": "str | None",
    "CoreProperties.subject": "str | None",
    "CoreProperties.author": "str | None",
    "CoreProperties.keywords": "str | None",
    "CoreProperties.comments": "str | None",
    "CoreProperties.last_modified_by": "str | None",
    "CoreProperties.revision": "str | None",
    "CoreProperties.category": "str | None",
    "CoreProperties.content_status": "str | None",
    "CoreProperties.identifier": "str | None",
    "CoreProperties.language": "str | None",
    "CoreProperties.version": "str | None",
    "CoreProperties.last_printed": "str | None",
    "CoreProperties.created": "str | None",
    "CoreProperties.modified": "str | None",
    "LineFormat.dash_style": "MSO_LINE_DASH_STYLE | None",
    "PresentationTextExport.text": "str",
    "PresentationTextExport.assets": "tuple[tuple[str, bytes], ...]",
    "PresentationTextExport.diagnostics": "_Diagnostics",
    "TextFrameLayout.diagnostics": "_Diagnostics",
    "AutofitUpdate.diagnostics": "_Diagnostics",
    "MediaInfo.diagnostics": "_Diagnostics",
    "CustomProperty.value": "str | int | float | bool | CustomFileTime",
    "CustomProperty.name": "str",
    "CustomProperty.pid": "int",
    "CustomProperty.fmtid": "str",
    "CustomProperty.kind": "str",
    "ValidationIssue.kind": "str",
    "ValidationIssue.message": "str",
    "SlideLayout.used_by_slides": "tuple[Slide, ...]",
    "Slide.media": "tuple[MediaInfo, ...]",
    "MediaInfo.slide_index": "int",
    "MediaInfo.shape_id": "int",
    "MediaInfo.kind": "str",
    "MediaInfo.part_name": "str | None",
    "MediaInfo.content_type": "str | None",
    "MediaInfo.target": "str | None",
    "MediaInfo.poster_relationship_id": "str | None",
    "MediaInfo.trim_start_ms": "int | None",
    "MediaInfo.trim_end_ms": "int | None",
    "MediaInfo.volume": "int | None",
    "MediaInfo.looped": "bool",
    "MediaInfo.show_when_stopped": "bool",
    "MediaInfo.trigger": "str | None",
    "FillFormat.fore_color": "ColorFormat",
    "FillFormat.back_color": "ColorFormat",
    "FillFormat.pattern": "MSO_PATTERN_TYPE | None",
}

# The enumerations of kavlo.enum that values are recognised as.
ENUM_MODULES = ("kavlo.enum.dml", "kavlo.enum.text", "kavlo.enum.shapes", "kavlo.enum.lang", "kavlo.enum.chart")


def tiny_png() -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)
    rows = b"".join(b"\x00" + b"\xff\x00\x00" * 2 for _ in range(2))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


class _ChartData:
    def _data(self):  # noqa: ANN202 - the chart-data protocol
        return (["A", "B"], [("S", (1.0, 2.0))], None)


def sample_roots(kavlo):  # noqa: ANN001, ANN201
    """Objects of a deck that reaches most classes, and the results of its calls."""
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[1])
    roots = [prs]

    def attempt(step):  # noqa: ANN001, ANN202 - each step is optional: a failure only narrows the sample
        try:
            result = step()
        except Exception as error:  # noqa: BLE001
            print(f"sample step failed: {error}", file=sys.stderr)
            return None
        if result is not None:
            roots.append(result)
        return result

    def text_box():  # noqa: ANN202
        box = slide.shapes.add_textbox(914400, 914400, 1828800, 914400)
        box.text_frame.text = "one"
        run = box.text_frame.paragraphs[0].add_run("two")
        run.hyperlink.address = "https://example.com/"
        box.fill.gradient()
        box.line.width = 12700
        box.shadow.visible = True
        return box

    attempt(lambda: setattr(slide.shapes.title, "text", "Title"))
    attempt(text_box)
    attempt(lambda: slide.shapes.add_table(2, 2, 0, 2743200, 1828800, 914400))
    attempt(lambda: slide.shapes.add_picture(io.BytesIO(tiny_png()), 0, 0))
    attempt(lambda: slide.shapes.add_chart(51, 2743200, 2743200, 1828800, 1828800, _ChartData()))
    attempt(lambda: slide.shapes.add_connector(1, 0, 0, 914400, 914400))
    attempt(lambda: setattr(slide, "notes_text", "notes"))
    attempt(lambda: prs.add_comment_author(id="{00000000-0000-4000-8000-0000000000a1}", name="A", user_id="a", provider_id="None"))
    attempt(lambda: slide.add_comment(id="{00000000-0000-4000-8000-000000000001}", author_id="{00000000-0000-4000-8000-0000000000a1}",
                                      created="2026-01-01T00:00:00Z", text="c"))
    attempt(lambda: slide.reply_to_comment("{00000000-0000-4000-8000-000000000001}",
                                           id="{00000000-0000-4000-8000-000000000002}",
                                           author_id="{00000000-0000-4000-8000-0000000000a1}",
                                           created="2026-01-01T00:00:00Z", text="r"))
    attempt(lambda: prs.set_sections([("S", [0])]))
    attempt(lambda: prs.custom_properties.set("k", "v"))
    fonts = sorted(Path("/usr/share/fonts").rglob("*.ttf"))
    if fonts:
        licence = kavlo.FontEmbeddingLicense(authorized=True, identity="stub sample")
        attempt(lambda: prs.embed_font("Sample", str(fonts[0]), license=licence))
        attempt(lambda: kavlo.EmbeddedFont(str(fonts[0]), license=licence))
    attempt(prs.text_layout)
    attempt(prs.fit_report)
    attempt(prs.refresh_autofit)
    attempt(prs.validate)
    attempt(lambda: kavlo.FontEmbeddingLicense(authorized=True, identity="x"))
    attempt(lambda: kavlo.CustomFileTime("2026-01-01T00:00:00Z"))
    return roots


def walk(kavlo, roots):  # noqa: ANN001, ANN201
    """Instances by class name and the types seen for each property."""
    classes = {name: getattr(kavlo, name) for name in kavlo.__all__}
    seen: dict[str, list[object]] = {}
    values: dict[str, set[str]] = {}
    queue = list(roots)
    visited = 0
    while queue and visited < 20000:
        obj = queue.pop(0)
        visited += 1
        if isinstance(obj, (list, tuple)):
            queue.extend(obj[:6])
            continue
        name = type(obj).__name__
        if classes.get(name) is not type(obj):
            continue
        bucket = seen.setdefault(name, [])
        if len(bucket) >= 12:
            continue
        bucket.append(obj)
        for attr, descr in vars(type(obj)).items():
            if type(descr).__name__ not in ("getset_descriptor", "member_descriptor") or attr.startswith("_"):
                continue
            try:
                value = getattr(obj, attr)
            except Exception:  # noqa: BLE001 - a property may refuse on this owner
                continue
            values.setdefault(f"{name}.{attr}", set()).add(annotation_of(value))
            queue.append(value)
        if hasattr(obj, "__len__") and hasattr(obj, "__getitem__"):
            try:
                queue.extend(obj[i] for i in range(min(len(obj), 4)))
            except Exception:  # noqa: BLE001
                pass
    return seen, values


def annotation_of(value: object) -> str:
    from kavlo.util import Length
    from kavlo.dml.color import RGBColor
    import enum
    if value is None:
        return "None"
    if isinstance(value, bool):
        return "bool"
    if isinstance(value, Length):
        return "Length"
    if isinstance(value, enum.Enum):
        return type(value).__name__
    if isinstance(value, RGBColor):
        return "RGBColor"
    if isinstance(value, (int, float, str, bytes)):
        return type(value).__name__
    if isinstance(value, (list, tuple)):
        inner = sorted({annotation_of(v) for v in value})
        if not inner:
            return "typing.Any"
        item = " | ".join(inner)
        return f"list[{item}]" if isinstance(value, list) else f"tuple[{item}, ...]"
    if isinstance(value, dict):
        return "dict[str, typing.Any]"
    if type(value).__module__ in ("builtins", "kavlo._kavlo") and type(value).__name__[:1].isupper():
        return type(value).__name__
    if type(value).__module__ == "datetime":
        return f"datetime.{type(value).__name__}"
    return "typing.Any"


def settable(cls, attr: str, instances) -> bool | None:  # noqa: ANN001
    """Whether the property has a setter, tried on a sample instance."""
    if not instances:
        return None
    descr = vars(cls)[attr]

    class _Probe:
        pass

    try:
        descr.__set__(instances[0], _Probe())
    except AttributeError as error:
        if "not writable" in str(error) or "readonly" in str(error):
            return False
        return True
    except Exception:  # noqa: BLE001 - the setter ran and refused the probe
        return True
    return True


def join_types(types: set[str]) -> str:
    types = set(types)
    if "typing.Any" in types or not types:
        return "typing.Any"
    none = "None" in types
    types.discard("None")
    if "Length" in types:
        types.discard("int")
    if not types:
        # Only None was seen: the type of a value is unknown.
        return "typing.Any"
    text = " | ".join(sorted(types))
    return f"{text} | None" if none else text


def parameters(owner: str, method: str, text_signature: str | None) -> tuple[str, bool]:
    """The parameter list of a stub and whether the signature was known."""
    if not text_signature:
        return "self, *args: typing.Any, **kwargs: typing.Any", False
    signature = text_signature.replace("$self", "self").replace("$type", "cls")
    try:
        sig = inspect.Signature.from_callable(eval(f"lambda {signature[1:-1]}: None"))  # noqa: S307
    except SyntaxError:
        return "self, *args: typing.Any, **kwargs: typing.Any", False
    out: list[str] = []
    star = False
    for index, param in enumerate(sig.parameters.values()):
        if index == 0 and param.name in ("self", "cls"):
            out.append(param.name)
            continue
        if param.kind is param.KEYWORD_ONLY and not star:
            out.append("*")
            star = True
        if param.kind is param.VAR_POSITIONAL:
            star = True
        kind = RESULTS.get(f"{owner}.{method}({param.name})") or COMMON_ARGS.get(param.name) or "typing.Any"
        default = "" if param.default is param.empty else " = ..."
        prefix = "*" if param.kind is param.VAR_POSITIONAL else "**" if param.kind is param.VAR_KEYWORD else ""
        out.append(f"{prefix}{param.name}: {kind}{default}")
    return ", ".join(out), True


SPECIAL = ("__len__", "__getitem__", "__setitem__", "__delitem__", "__iter__", "__repr__", "__eq__", "__ne__",
           "__lt__", "__le__", "__gt__", "__ge__", "__next__")
SPECIAL_SIGNATURES = {
    "__len__": "self",
    "__getitem__": "self, index: typing.SupportsIndex",
    "__setitem__": "self, index: typing.Any, value: typing.Any",
    "__delitem__": "self, index: typing.Any",
    "__iter__": "self",
    "__repr__": "self",
    "__eq__": "self, other: object",
    "__ne__": "self, other: object",
    "__lt__": "self, other: typing.Any",
    "__le__": "self, other: typing.Any",
    "__gt__": "self, other: typing.Any",
    "__ge__": "self, other: typing.Any",
}
# Methods whose result depends on one argument's value: one overload per
# case, the argument's annotation (and default) as given, the catch-all last.
OVERLOADS = {
    "Presentation.render_slides": ("format: str = ...", [
        ('format: typing.Literal["png", "jpeg", "jpg"] = ...', "list[bytes]"),
        ('format: typing.Literal["tiff", "tif"]', "bytes"),
        ("format: str", "list[bytes] | bytes"),
    ]),
}

# Special methods of one class that take other arguments than the above (a
# mapping by name rather than a sequence).
CLASS_SPECIAL_SIGNATURES = {
    "ThemeColors.__getitem__": "self, key: str",
    "ThemeColors.__setitem__": "self, key: str, value: RGBColor",
}
SPECIAL_RESULTS = {"__len__": "int", "__repr__": "str", "__eq__": "bool", "__ne__": "bool", "__lt__": "bool",
                   "__le__": "bool", "__gt__": "bool", "__ge__": "bool"}


def generate(kavlo) -> tuple[str, list[str]]:  # noqa: ANN001
    seen, values = walk(kavlo, sample_roots(kavlo))
    unknown: list[str] = []
    lines = [
        '"""Type stubs of the extension module kavlo._kavlo (made by tools/gen/gen_stubs.py)."""',
        "import datetime",
        "import os",
        "import typing",
        "",
        "from kavlo.dml.color import RGBColor",
        "ENUM_IMPORTS",
        "from kavlo.util import Length",
        "",
        ALIASES,
        "__all__ = [",
        *(f"    {name!r}," for name in kavlo.__all__),
        "]",
    ]
    for name in kavlo.__all__:
        cls = getattr(kavlo, name)
        lines.append("")
        lines.append(f"class {name}:")
        body: list[str] = []
        doc = cls.__doc__
        if doc:
            body.append(f"    {doc_literal(doc)}")
        text_signature = getattr(cls, "__text_signature__", None)
        if text_signature:
            params, _ = parameters(name, "__init__", "($self, " + text_signature[1:] if text_signature != "()" else "($self)")
            body.append(f"    def __init__({params}) -> None: ...")
        for attr, descr in vars(cls).items():
            kind = type(descr).__name__
            key = f"{name}.{attr}"
            if attr in SPECIAL and kind == "wrapper_descriptor" or attr in SPECIAL and kind == "method_descriptor":
                result = RESULTS.get(key) or SPECIAL_RESULTS.get(attr)
                if attr == "__iter__" and not result:
                    result = "typing.Iterator[typing.Any]"
                if not result:
                    unknown.append(key)
                    result = "typing.Any"
                signature = CLASS_SPECIAL_SIGNATURES.get(key) or SPECIAL_SIGNATURES.get(attr, "self")
                body.append(f"    def {attr}({signature}) -> {result}: ...")
                continue
            if attr.startswith("__"):
                continue
            if kind == "staticmethod":
                func = descr.__func__
                params, known = parameters(name, attr, getattr(func, "__text_signature__", None))
                params = params.replace("self, ", "", 1).replace("self", "", 1) if params.startswith("self") else params
                result = RESULTS.get(key, "typing.Any")
                if key not in RESULTS and not attr.startswith("_"):
                    unknown.append(key)
                body.append("    @staticmethod")
                body.append(f"    def {attr}({params}) -> {result}: ...")
            elif kind == "method_descriptor":
                params, known = parameters(name, attr, descr.__text_signature__)
                result = RESULTS.get(key)
                if result is None:
                    if not attr.startswith("_"):
                        unknown.append(key)
                    result = "typing.Any"
                if key in OVERLOADS:
                    argument, cases = OVERLOADS[key]
                    assert argument in params, (key, params)
                    for annotation, case_result in cases:
                        body.append("    @typing.overload")
                        body.append(f"    def {attr}({params.replace(argument, annotation)}) -> {case_result}: ...")
                    continue
                body.append(f"    def {attr}({params}) -> {result}: ...")
            elif kind in ("getset_descriptor", "member_descriptor"):
                annotation = PROPERTIES.get(key) or join_types(values.get(key, set()))
                if annotation == "typing.Any" and not attr.startswith("_"):
                    unknown.append(key)
                writable = kind == "getset_descriptor" and settable(cls, attr, seen.get(name))
                if writable is None and kind == "getset_descriptor":
                    writable = False
                body.append("    @property")
                body.append(f"    def {attr}(self) -> {annotation}: ...")
                if writable:
                    body.append(f"    @{attr}.setter")
                    body.append(f"    def {attr}(self, value: {setter_type(annotation)}) -> None: ...")
        if not body:
            body.append("    ...")
        lines.extend(body)
    text = "\n".join(lines) + "\n"
    return text.replace("ENUM_IMPORTS\n", enum_imports(text)), unknown


def enum_imports(text: str) -> str:
    """Import lines for the enumerations the stubs name, from the modules that define them."""
    import importlib
    import re
    used = set(re.findall(r"\b((?:MSO|PP|XL)_[A-Z_]+)\b", text))
    out = []
    for module_name in ENUM_MODULES:
        module = importlib.import_module(module_name)
        names = sorted(name for name in used if hasattr(module, name))
        used -= set(names)
        if names:
            out.append(f"from {module_name} import {', '.join(names)}\n")
    return "".join(out)


def setter_type(annotation: str) -> str:
    # Setters take what the getter gives and the forms the API converts.
    extra = []
    if "RGBColor" in annotation:
        extra.append("_Color")
    if "Length" in annotation:
        extra.append("int")
    if any(e in annotation for e in ("MSO_", "PP_")):
        extra.append("int")
    if annotation in ("float", "float | None"):
        extra.append("int")
    return " | ".join([annotation] + extra) if extra else annotation


def doc_literal(doc: str) -> str:
    return '"""' + doc.replace("\\", "\\\\").replace('"""', '\\"\\"\\"') + '"""'


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="fail when the committed stubs differ")
    parser.add_argument("--output", type=Path, default=OUT)
    parser.add_argument("--build", type=Path, default=OUT.parents[2] / "build",
                        help="the build tree whose python/kavlo holds the extension")
    args = parser.parse_args()
    import kavlo
    ext_dir = args.build.resolve() / "python" / "kavlo"
    if ext_dir.is_dir() and str(ext_dir) not in kavlo.__path__:
        kavlo.__path__.append(str(ext_dir))
    import kavlo._kavlo as extension
    text, unknown = generate(extension)
    for key in unknown:
        print(f"no type for {key}: Any", file=sys.stderr)
    if args.check:
        current = args.output.read_text() if args.output.exists() else ""
        if current != text:
            print(f"{args.output} is not what the extension gives: run tools/gen/gen_stubs.py", file=sys.stderr)
            return 1
        return 0
    args.output.write_text(text)
    print(f"wrote {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
