"""The shapes a chart's author drew over it (its c:userShapes drawing): a
text box and an arrow anchored by fractions of the chart space, a box
anchored at a corner with a size in EMU, a picture related through the
drawing part. They are drawn over the chart where their anchors put them
(inside the groups around its frame too), in the chart's own theme, in PNG,
PDF and the HTML and Markdown exports' chart pictures; a bad anchor or a
missing drawing is reported and left out while the chart and the other shapes
still draw; saving, duplicating, importing the slide and new chart data keep
the drawing; LibreOffice puts the text box where kavlo does."""
from __future__ import annotations

import re
import shutil
import subprocess

import pytest

import decks
import kavlo
import raster_images
from chart_decks import Data, deck_with_chart
from conftest import run_outside_program
from test_chart_drawing import (FAMILIES, IMAGE_REL, NEEDS_POPPLER, chart_deck, chart_messages, chart_part, pdf_text,
                                solid_png)
from test_chart_own_theme import CT_THEME_OVERRIDE, FONTS, FORMATS, THEME_OVERRIDE_REL, colour_scheme, theme_override

NS_CDR = "http://schemas.openxmlformats.org/drawingml/2006/chartDrawing"
NS_C = "http://schemas.openxmlformats.org/drawingml/2006/chart"
NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main"
NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
USER_SHAPES_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartUserShapes"
CT_DRAWING = "application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml"
DRAWING = "ppt/drawings/drawing1.xml"

# The chart frame of chart_deck: at 72 pt from the slide's corner, 480 by 320 pt.
FRAME = (72.0, 72.0, 480.0, 320.0)
BOX_FILL = (0x00, 0xB0, 0x50)
ARROW = (0x70, 0x30, 0xA0)
PICTURE = (255, 0, 0)


def corner(name: str, x, y) -> str:
    return f"<cdr:{name}><cdr:x>{x}</cdr:x><cdr:y>{y}</cdr:y></cdr:{name}>"


def relative(x1, y1, x2, y2, shape: str) -> str:
    return f'<cdr:relSizeAnchor xmlns:cdr="{NS_CDR}">{corner("from", x1, y1)}{corner("to", x2, y2)}{shape}</cdr:relSizeAnchor>'


def absolute(x, y, cx, cy, shape: str) -> str:
    return (f'<cdr:absSizeAnchor xmlns:cdr="{NS_CDR}">{corner("from", x, y)}<cdr:ext cx="{cx}" cy="{cy}"/>{shape}'
            "</cdr:absSizeAnchor>")


def text_box(text: str) -> str:
    return ('<cdr:sp macro="" textlink=""><cdr:nvSpPr><cdr:cNvPr id="2" name="TextBox 1"/><cdr:cNvSpPr txBox="1"/>'
            '</cdr:nvSpPr><cdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/></cdr:spPr><cdr:txBody>'
            '<a:bodyPr wrap="none" rtlCol="0"/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US" sz="1400"/>'
            f"<a:t>{text}</a:t></a:r></a:p></cdr:txBody></cdr:sp>")


def arrow() -> str:
    colour = "%02X%02X%02X" % ARROW
    return ('<cdr:cxnSp macro=""><cdr:nvCxnSpPr><cdr:cNvPr id="3" name="Straight Arrow Connector 2"/>'
            '<cdr:cNvCxnSpPr/></cdr:nvCxnSpPr><cdr:spPr><a:prstGeom prst="straightConnector1"><a:avLst/></a:prstGeom>'
            f'<a:ln w="38100"><a:solidFill><a:srgbClr val="{colour}"/></a:solidFill><a:tailEnd type="triangle"/>'
            "</a:ln></cdr:spPr></cdr:cxnSp>")


def box() -> str:
    colour = "%02X%02X%02X" % BOX_FILL
    return ('<cdr:sp macro="" textlink=""><cdr:nvSpPr><cdr:cNvPr id="4" name="Rectangle 3"/><cdr:cNvSpPr/>'
            '</cdr:nvSpPr><cdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
            f'<a:solidFill><a:srgbClr val="{colour}"/></a:solidFill><a:ln><a:noFill/></a:ln></cdr:spPr></cdr:sp>')


def picture() -> str:
    return ('<cdr:pic><cdr:nvPicPr><cdr:cNvPr id="5" name="Picture 4"/><cdr:cNvPicPr/></cdr:nvPicPr><cdr:blipFill>'
            '<a:blip r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch></cdr:blipFill><cdr:spPr>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></cdr:spPr></cdr:pic>')


# Where each shape stands, as fractions of the chart space: the text box in
# the top left, the arrow across the middle, the box (at a corner, 72 by 36
# pt) in the top right, the picture in the bottom left.
TEXT_ANCHOR = relative(0.1, 0.02, 0.45, 0.12, text_box("Record high"))
ARROW_ANCHOR = relative(0.3, 0.3, 0.5, 0.5, arrow())
BOX_ANCHOR = absolute(0.6, 0.1, 914400, 457200, box())
PICTURE_ANCHOR = relative(0.05, 0.7, 0.2, 0.9, picture())
ALL = [TEXT_ANCHOR, ARROW_ANCHOR, BOX_ANCHOR, PICTURE_ANCHOR]


def drawing(anchors) -> bytes:
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<c:userShapes xmlns:c="{NS_C}" '
            f'xmlns:a="{NS_A}" xmlns:r="{NS_R}">{"".join(anchors)}</c:userShapes>').encode()


def with_user_shapes(part: str, rid: str = "rId3") -> str:
    return part.replace("</c:chartSpace>", f'<c:userShapes r:id="{rid}"/></c:chartSpace>')


def shapes_deck(anchors=ALL, drawing_bytes: bytes | None = None, with_drawing: bool = True,
                chart_targets: dict | None = None) -> kavlo.Presentation:
    """A bar chart with the drawing of `anchors` over it, its picture a red PNG;
    `chart_targets` adds relationships of the chart part."""
    targets = dict(chart_targets or {})
    extra = {}
    if with_drawing:
        targets["rId3"] = (USER_SHAPES_REL, DRAWING, CT_DRAWING,
                           drawing(anchors) if drawing_bytes is None else drawing_bytes)
        extra = {
            "ppt/drawings/_rels/drawing1.xml.rels": (None, (
                '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://schemas.'
                'openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" '
                f'Type="{IMAGE_REL}" Target="../media/shape1.png"/></Relationships>').encode()),
            "ppt/media/shape1.png": ("image/png", solid_png(PICTURE)),
        }
    else:
        # The chart names a drawing its package does not hold.
        targets["rId3"] = (USER_SHAPES_REL, "ppt/drawings/other.xml", CT_DRAWING, b"")
    prs = chart_deck(with_user_shapes(chart_part(FAMILIES["clustered bars"])), chart_targets=targets,
                     extra_parts=extra)
    if not with_drawing:
        entries = decks.entries(bytes(prs.to_bytes()))
        del entries["ppt/drawings/other.xml"]
        prs = kavlo.Presentation.from_bytes(decks.rezip(entries))
    return prs


def page_point(fx: float, fy: float, frame=FRAME) -> tuple[int, int]:
    """The pixel (at 72 dpi) of a point of the chart space."""
    x, y, w, h = frame
    return round(x + fx * w), round(y + fy * h)


def near(pixel, rgb, tolerance=24) -> bool:
    return all(abs(c - r) <= tolerance for c, r in zip(pixel, rgb))


def shows(image, rgb, fx: float, fy: float, reach: int = 2, frame=FRAME) -> bool:
    """Whether `rgb` is drawn at the point of the chart space (or a pixel or two from it)."""
    cx, cy = page_point(fx, fy, frame)
    return any(near(image.pixel(cx + dx, cy + dy)[:3], rgb)
               for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1))


# Where each shape's colour is looked for: the middle of the box, of the
# picture, and of the arrow's line.
MARKS = {"box": (BOX_FILL, 0.675, 0.15625), "picture": (PICTURE, 0.125, 0.8), "arrow": (ARROW, 0.4, 0.4)}


def drawn_marks(image, frame=FRAME) -> set[str]:
    return {name for name, (rgb, fx, fy) in MARKS.items() if shows(image, rgb, fx, fy, frame=frame)}


def slide_image(prs, index: int = 0):
    return raster_images.decode_png(bytes(prs.render_slides(dpi=72)[index]))


@NEEDS_POPPLER
def test_the_shapes_are_drawn_over_the_chart_where_their_anchors_put_them(tmp_path):
    prs = shapes_deck()
    pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []
    text = pdf_text(bytes(pdf), tmp_path)
    assert "Record high" in text and "Unsupported chart" not in text
    # The chart's own texts are still drawn.
    assert "Summer" in text
    image = slide_image(prs)
    # The picture's middle stands on Spring's first bar: the shapes are
    # painted over the chart's items.
    assert drawn_marks(image) == set(MARKS)
    # Outside its anchor the box draws nothing.
    assert not shows(image, BOX_FILL, 0.5, 0.15625, reach=0)
    # The PDF draws the same page: its raster shows the same marks.
    path = tmp_path / "shapes.pdf"
    path.write_bytes(bytes(pdf))
    subprocess.run(["pdftoppm", "-r", "72", "-png", str(path), str(tmp_path / "page")], check=True)
    page = raster_images.decode_png(next(tmp_path.glob("page*.png")).read_bytes())
    assert drawn_marks(page) == set(MARKS)


def in_half_size_group(prs) -> kavlo.Presentation:
    """The deck with its chart frame in a group that draws its children at half their size."""
    parts = decks.entries(bytes(prs.to_bytes()))
    slide = parts["ppt/slides/slide1.xml"].decode()
    start, end = slide.index("<p:graphicFrame>"), slide.index("</p:graphicFrame>") + len("</p:graphicFrame>")
    group = ('<p:grpSp><p:nvGrpSpPr><p:cNvPr id="9" name="Group 8"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
             '<p:grpSpPr><a:xfrm><a:off x="914400" y="914400"/><a:ext cx="3048000" cy="2032000"/>'
             '<a:chOff x="914400" y="914400"/><a:chExt cx="6096000" cy="4064000"/></a:xfrm></p:grpSpPr>'
             f"{slide[start:end]}</p:grpSp>")
    parts["ppt/slides/slide1.xml"] = (slide[:start] + group + slide[end:]).encode()
    return kavlo.Presentation.from_bytes(decks.rezip(parts))


def test_the_shapes_follow_a_chart_in_a_scaled_group():
    image = slide_image(in_half_size_group(shapes_deck()))
    assert drawn_marks(image, frame=(72.0, 72.0, 240.0, 160.0)) == set(MARKS)
    # Nothing of them stands where the unscaled chart would have put them.
    assert drawn_marks(image) == set()


@pytest.mark.parametrize("name, anchors, drawing_bytes, with_drawing, message, marks", [
    ("a corner past the edge", [absolute(1.5, 0.1, 914400, 457200, box()), PICTURE_ANCHOR], None, True,
     "chart user shape 1 left out: cdr:from lies outside the chart space (1.5, 0.1)", {"picture"}),
    ("a negative size", [absolute(0.6, 0.1, -914400, 457200, box()), PICTURE_ANCHOR], None, True,
     "chart user shape 1 left out: cdr:ext has a negative or too large size (-914400, 457200)", {"picture"}),
    ("not a number", [relative("NaN", 0.1, 0.8, 0.2, box()), BOX_ANCHOR], None, True,
     "chart user shape 1 left out: cdr:from/cdr:x is not a finite number: NaN", {"box"}),
    ("a drawing that is no XML", [], b"<c:userShapes", True,
     "chart user shapes of `/ppt/charts/chart1.xml` not drawn: /ppt/drawings/drawing1.xml: ", set()),
    ("a missing drawing", [], None, False,
     "chart user shapes of `/ppt/charts/chart1.xml` not drawn: missing drawing part `/ppt/drawings/other.xml`", set()),
])
def test_a_bad_anchor_or_drawing_is_reported_and_the_chart_still_draws(name, anchors, drawing_bytes, with_drawing,
                                                                       message, marks):
    prs = shapes_deck(anchors, drawing_bytes, with_drawing)
    _pdf, diagnostics = prs.to_pdf_with_diagnostics()
    messages = chart_messages(diagnostics)
    assert len(messages) == 1 and messages[0].startswith(message), (name, messages)
    image = slide_image(prs)
    assert drawn_marks(image) == marks, name
    # The chart is drawn, not its placeholder: the first accent fills its bars.
    accent = tuple(bytes.fromhex(str(prs.slide_master.theme.colors["accent1"])))
    assert any(near(image.pixel(x, y)[:3], accent, 3) for x in range(72, 552, 4) for y in range(72, 392, 4)), name


def test_the_shapes_take_the_charts_own_theme():
    themed = box().replace('<a:srgbClr val="%02X%02X%02X"/>' % BOX_FILL, '<a:schemeClr val="accent1"/>')
    override = theme_override(colour_scheme("%02X%02X%02X" % BOX_FILL, "C0504D") + FONTS + FORMATS)
    prs = shapes_deck([BOX_ANCHOR.replace(box(), themed)],
                      chart_targets={"rId8": (THEME_OVERRIDE_REL, "ppt/theme/themeOverride1.xml", CT_THEME_OVERRIDE,
                                              override)})
    _pdf, diagnostics = prs.to_pdf_with_diagnostics()
    assert chart_messages(diagnostics) == []
    # The slide's theme would fill it with its own first accent.
    assert drawn_marks(slide_image(prs)) == {"box"}


def drawing_of(prs, slide_index: int = 0) -> bytes:
    """The bytes of the drawing part the chart of the slide relates to."""
    data = bytes(prs.to_bytes())
    entries = decks.entries(data)
    slide = decks.slide_part_xml(data, slide_index)
    slide_name = next(n for n in entries if n.startswith("ppt/slides/slide") and entries[n] == slide)
    chart = next(t for _i, kind, t in decks.read_rels(entries, slide_name) if kind.endswith("/chart"))
    drawings = [t for _i, kind, t in decks.read_rels(entries, chart) if kind == USER_SHAPES_REL]
    assert len(drawings) == 1
    return entries[drawings[0]]


def test_saving_duplicating_importing_and_new_data_keep_the_drawing():
    prs = shapes_deck()
    original = drawing_of(prs)
    reopened = kavlo.Presentation.from_bytes(bytes(prs.to_bytes()))
    assert drawing_of(reopened) == original
    assert drawn_marks(slide_image(reopened)) == set(MARKS)
    # New data rewrites the chart part of a chart with a workbook; its
    # drawing stays related to it.
    made, _made_frame = deck_with_chart()
    entries = decks.entries(bytes(made.to_bytes()))
    entries.update({name: payload for name, payload in decks.entries(bytes(prs.to_bytes())).items()
                    if name.startswith(("ppt/drawings/", "ppt/media/"))})
    entries["ppt/charts/chart1.xml"] = with_user_shapes(entries["ppt/charts/chart1.xml"].decode(), "rId9").encode()
    entries["ppt/charts/_rels/chart1.xml.rels"] = decks.insert_before_close(
        entries["ppt/charts/_rels/chart1.xml.rels"], b"</Relationships>",
        f'<Relationship Id="rId9" Type="{USER_SHAPES_REL}" Target="../drawings/drawing1.xml"/>'.encode())
    entries["[Content_Types].xml"] = decks.insert_before_close(
        entries["[Content_Types].xml"], b"</Types>",
        f'<Override PartName="/{DRAWING}" ContentType="{CT_DRAWING}"/>'
        '<Override PartName="/ppt/media/shape1.png" ContentType="image/png"/>'.encode())
    edited = kavlo.Presentation.from_bytes(decks.rezip(entries))
    frame = edited.slides[0].shapes[0]
    frame.chart.replace_data(Data(["Spring", "Summer"], [("Oranges", (1.0, 2.0))]))
    assert frame.chart.categories == ("Spring", "Summer")
    assert drawing_of(edited) == original
    image = slide_image(kavlo.Presentation.from_bytes(bytes(edited.to_bytes())))
    assert drawn_marks(image, frame=(36.0, 36.0, 480.0, 320.0)) == set(MARKS)
    reopened.slides.duplicate(reopened.slides[0])
    assert drawing_of(reopened, 1) == original
    assert drawn_marks(slide_image(reopened, 1)) == set(MARKS)
    target = kavlo.Presentation()
    target.slides.import_slide(prs.slides[0])
    assert drawing_of(target) == original
    assert drawn_marks(slide_image(target)) == set(MARKS)


@pytest.mark.parametrize("export", ["export_html", "export_markdown"])
def test_the_text_exports_draw_the_shapes_in_the_chart_picture(export):
    exported = getattr(shapes_deck(), export)(inline_images=False)
    pictures = [raster_images.decode_png(data) for name, data in exported.assets if name.endswith(".png")]
    assert pictures
    # The chart's picture is drawn at its own scale: look for the box's and
    # the picture's colours anywhere in it.
    found = set()
    for image in pictures:
        colours = {image.pixel(x, y)[:3] for x in range(0, image.width, 2) for y in range(0, image.height, 2)}
        for name in ("box", "picture"):
            if any(near(c, MARKS[name][0], 3) for c in colours):
                found.add(name)
    assert found == {"box", "picture"}


def words_with_boxes(pdf: bytes, tmp_path, name: str) -> dict[str, tuple[float, float]]:
    path = tmp_path / name
    path.write_bytes(pdf)
    html = subprocess.run(["pdftotext", "-bbox", str(path), "-"], check=True, capture_output=True, text=True).stdout
    out = {}
    for x_min, y_min, word in re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([^<]+)</word>', html):
        out.setdefault(word, (float(x_min), float(y_min)))
    return out


@pytest.mark.skipif(shutil.which("soffice") is None or shutil.which("pdftotext") is None,
                    reason="LibreOffice or pdftotext is not installed")
def test_libreoffice_puts_the_text_box_where_kavlo_does(tmp_path):
    prs = shapes_deck()
    deck = tmp_path / "shapes.pptx"
    prs.save(str(deck))
    out = tmp_path / "lo"
    done = run_outside_program(["soffice", f"-env:UserInstallation=file://{tmp_path / 'profile'}", "--headless",
                                "--convert-to", "pdf", "--outdir", str(out), str(deck)], timeout=300)
    assert done.returncode == 0, done.stderr
    theirs = words_with_boxes((out / "shapes.pdf").read_bytes(), tmp_path, "theirs.pdf")
    pdf, _diagnostics = prs.to_pdf_with_diagnostics()
    ours = words_with_boxes(bytes(pdf), tmp_path, "ours.pdf")
    for word in ("Record", "high"):
        assert word in theirs and word in ours, word
        assert abs(theirs[word][0] - ours[word][0]) <= 8 and abs(theirs[word][1] - ours[word][1]) <= 8, (
            word, theirs[word], ours[word])
