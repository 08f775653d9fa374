"""OpenDocument presentations: from_odp, to_odp and save_odp.

The exports are read back by zipfile, by odfpy and by LibreOffice (PDF with
pdftotext and pdfinfo); imports are made from archives written here and from
LibreOffice's own conversion of decks.
"""
from __future__ import annotations

import io
import os
import pathlib
import re
import shutil
import struct
import subprocess
import zipfile
import zlib

import pytest

import kavlo
from conftest import run_outside_program
from kavlo.util import Emu, Inches

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "presentation": "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
    "xlink": "http://www.w3.org/1999/xlink",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "manifest": "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0",
}
MIME = b"application/vnd.oasis.opendocument.presentation"
DECLS = " ".join(f'xmlns:{p}="{u}"' for p, u in NS.items())


def png(width=2, height=2, rgb=(255, 0, 0)) -> bytes:
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def odp(pages: str, extra: dict[str, bytes] | None = None, *, styles: bool = False) -> bytes:
    """An archive whose presentation holds `pages` (the XML of draw:page elements)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as zf:
        zf.writestr(zipfile.ZipInfo("mimetype"), MIME, compress_type=zipfile.ZIP_STORED)
        content = (f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {DECLS}>'
                   f"<office:body><office:presentation>{pages}</office:presentation></office:body>"
                   "</office:document-content>")
        zf.writestr("content.xml", content, compress_type=zipfile.ZIP_DEFLATED)
        if styles:
            zf.writestr("styles.xml", f"<office:document-styles {DECLS}/>")
        for name, data in (extra or {}).items():
            zf.writestr(name, data)
    return out.getvalue()


def frame(x, y, w, h, inner, attrs=""):
    return f'<draw:frame svg:x="{x}" svg:y="{y}" svg:width="{w}" svg:height="{h}" {attrs}>{inner}</draw:frame>'


def textbox(x, y, w, h, *paragraphs):
    return frame(x, y, w, h, "<draw:text-box>" + "".join(f"<text:p>{p}</text:p>" for p in paragraphs) + "</draw:text-box>")


def shapes_of(slide):
    return [(s.name, s.left, s.top, s.width, s.height, s.text if s.has_text_frame else None) for s in slide.shapes]


# --- Import


def test_import_builds_slides_with_text_boxes_rectangles_tables_pictures_and_notes():
    pages = (
        '<draw:page draw:name="First">'
        + textbox("1in", "2cm", "10cm", "20mm", "Hello", "a<text:s text:c=\"3\"/>b<text:tab/>c")
        + '<draw:custom-shape svg:x="0cm" svg:y="0cm" svg:width="1cm" svg:height="1cm"><text:p>box</text:p>'
          '<draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape>'
        + frame("0in", "3in", "4in", "1in", "<table:table><table:table-row><table:table-cell><text:p>a</text:p>"
                "</table:table-cell><table:table-cell><text:p>b</text:p></table:table-cell></table:table-row>"
                "<table:table-row><table:table-cell><text:p>c</text:p></table:table-cell></table:table-row>"
                "</table:table>")
        + frame("5in", "3in", "1in", "1in", '<draw:image xlink:href="./Pictures/p.png"/>')
        + "<presentation:notes><draw:frame><draw:text-box><text:p>first</text:p><text:p>second</text:p>"
          "</draw:text-box></draw:frame></presentation:notes>"
        "</draw:page>"
        '<draw:page draw:name="Second"/>'
    )
    prs, diagnostics = kavlo.Presentation.from_odp(odp(pages, {"Pictures/p.png": png()}, styles=True))
    assert diagnostics == [("styles.xml", "ODP document styles were not projected")]
    assert len(prs.slides) == 2
    first = prs.slides[0]
    kinds = [s.shape_type for s in first.shapes]
    assert len(kinds) == 4
    box, rect, table, picture = first.shapes
    assert (box.left, box.top, box.width, box.height) == (914400, 720000, 3600000, 720000)
    assert box.text == "Hello\na   b\tc"
    assert rect.text == "box" and rect.auto_shape_type is not None
    assert table.has_table and table.text == "a\tb\nc\t"
    assert picture.image.blob == png()
    assert (picture.left, picture.width) == (Inches(5), Inches(1))
    assert first.notes_text.split("\n") == ["first", "second"]
    assert not prs.slides[1].has_notes_slide
    assert prs.validate() == ()
    kavlo.Presentation.from_bytes(prs.to_bytes())


@pytest.mark.parametrize("value, emu", [("2.54cm", 914400), ("1in", 914400), ("72pt", 914400), ("0.5mm", 18000),
                                        ("0.35cm", 126000), (" 3cm ", 1080000)])
def test_lengths_come_to_the_nearest_emu(value, emu):
    prs, _ = kavlo.Presentation.from_odp(odp("<draw:page>" + textbox(value, "0cm", value, "1cm", "x") + "</draw:page>"))
    shape = prs.slides[0].shapes[0]
    assert (shape.left, shape.width) == (emu, emu)


@pytest.mark.parametrize("x, width, message", [
    ("1.5 cm", "1cm", "invalid ODP length"),
    ("12px", "1cm", "unsupported ODP length unit"),
    ("0cm", "-1cm", "ODP extent must be positive"),
    ("0cm", "0.00001mm", "ODP extent must be positive"),
])
def test_bad_lengths_end_the_import(x, width, message):
    with pytest.raises(kavlo.KavloError) as caught:
        kavlo.Presentation.from_odp(odp("<draw:page>" + textbox(x, "0cm", width, "1cm", "x") + "</draw:page>"))
    assert str(caught.value) == f'ODP conversion error in content.xml at byte 0: {message}'


def test_dropped_content_is_diagnosed_by_object():
    pages = ("<draw:page>"
             '<draw:custom-shape><draw:enhanced-geometry draw:type="ellipse"/></draw:custom-shape>'
             '<draw:connector/><draw:rect svg:x="0cm"/>'
             + frame("0cm", "0cm", "1cm", "1cm", '<draw:image xlink:href="Pictures/missing.png"/>')
             + frame("0cm", "0cm", "1cm", "1cm", "<table:table/>")
             + frame("0cm", "0cm", "1cm", "1cm", "<draw:object/>")
             + "</draw:page>")
    prs, diagnostics = kavlo.Presentation.from_odp(odp(pages))
    assert diagnostics == [
        ("slides/0/objects/0", "unsupported ODP custom shape was dropped"),
        ("slides/0/objects/1", "unsupported ODP presentation content was dropped"),
        ("slides/0/objects/2", "unsupported ODP rect content was dropped"),
        ("slides/0/objects/3", "unresolved ODP image was dropped"),
        ("slides/0/objects/4", "empty ODP table was dropped"),
        ("slides/0/objects/5", "unsupported ODP embedded object was dropped"),
    ]
    assert len(prs.slides[0].shapes) == 0


def test_groups_are_entered_and_other_geometries_keep_their_text():
    ellipse = ('<draw:custom-shape svg:x="1cm" svg:y="1cm" svg:width="2cm" svg:height="1cm"><text:p>round</text:p>'
               '<draw:enhanced-geometry draw:type="ellipse"/></draw:custom-shape>')
    rounded = ('<draw:custom-shape svg:x="4cm" svg:y="1cm" svg:width="2cm" svg:height="1cm"><text:p>soft</text:p>'
               '<draw:enhanced-geometry draw:type="ooxml-roundRect"/></draw:custom-shape>')
    group = "<draw:g>" + textbox("0cm", "3cm", "3cm", "1cm", "in a group") + "<draw:g>" + rounded + "</draw:g></draw:g>"
    linked = frame("0cm", "5cm", "1cm", "1cm", '<draw:image xlink:href="http://example.com/logo.gif"/>')
    prs, diagnostics = kavlo.Presentation.from_odp(odp("<draw:page>" + ellipse + group + linked + "</draw:page>"))
    shapes = prs.slides[0].shapes
    assert [s.text for s in shapes] == ["round", "in a group", "soft"]
    assert 'prst="roundRect"' in shapes[2].element.xml
    assert diagnostics == [
        ("slides/0/objects/0", "ODP custom shape geometry was not projected: its text was kept in a rectangle"),
        ("slides/0/objects/3", "linked ODP image was dropped"),
    ]


def test_a_frame_with_several_images_takes_the_first_it_can_draw():
    # LibreOffice writes an SVG picture as an SVG image and a PNG image.
    inner = '<draw:image xlink:href="Pictures/a.svg"/><draw:image xlink:href="Pictures/b.png"/>'
    data = odp("<draw:page>" + frame("0cm", "0cm", "2cm", "2cm", inner) + "</draw:page>",
               {"Pictures/a.svg": b"not an image", "Pictures/b.png": png()})
    prs, diagnostics = kavlo.Presentation.from_odp(data)
    assert prs.slides[0].shapes[0].image.blob == png()
    assert diagnostics == [("slides/0/objects/0", "additional ODP frame image was dropped")]


def test_a_rotated_shape_is_placed_from_its_transform():
    # A 4cm x 2cm frame turned 90 degrees counterclockwise about its own top
    # left corner, then moved: its centre lands at (3cm + 1cm, 5cm - 2cm).
    rotated = ('<draw:frame svg:width="4cm" svg:height="2cm" draw:transform="rotate (1.5707963267949) '
               'translate (3cm 5cm)"><draw:text-box><text:p>turned</text:p></draw:text-box></draw:frame>')
    prs, diagnostics = kavlo.Presentation.from_odp(odp("<draw:page>" + rotated + "</draw:page>"))
    shape = prs.slides[0].shapes[0]
    assert diagnostics == []
    assert shape.text == "turned"
    assert (shape.width, shape.height) == (1440000, 720000)
    assert abs(shape.left + shape.width // 2 - 1440000) <= 1
    assert abs(shape.top + shape.height // 2 - 1080000) <= 1
    assert shape.rotation == pytest.approx(270.0)


def test_space_runs_count_against_the_text_budget():
    spaces = '<text:s text:c="10000"/>' * 7000  # 70,000,000 spaces from 170 KB
    with pytest.raises(kavlo.KavloError, match="ODP XML exceeds the text limit"):
        kavlo.Presentation.from_odp(odp("<draw:page>" + textbox("0cm", "0cm", "1cm", "1cm", spaces) + "</draw:page>"))


@pytest.mark.parametrize("data, message", ids=["not-zip", "unsafe-entry", "two-boxes", "two-notes"], argvalues=[
    (b"not a zip", "invalid ODP ZIP: "),
    (odp("", {"../evil": b"x"}), "unsafe ODP archive entry name"),
    (odp("<draw:page>" + frame("0cm", "0cm", "1cm", "1cm", "<draw:text-box/><draw:text-box/>") + "</draw:page>"),
     "ODP frame has multiple payloads"),
    (odp("<draw:page><presentation:notes/><presentation:notes/></draw:page>"), "ODP page has duplicate notes"),
])
def test_refused_archives(data, message):
    with pytest.raises(kavlo.KavloError, match=re.escape(message)):
        kavlo.Presentation.from_odp(data)


def test_zip_bomb_and_symlink_entries_are_refused(tmp_path):
    bomb = io.BytesIO()
    with zipfile.ZipFile(bomb, "w") as zf:
        zf.writestr(zipfile.ZipInfo("mimetype"), MIME, compress_type=zipfile.ZIP_STORED)
        zf.writestr("content.xml", b"<a/>")
        zf.writestr("big.bin", b"\0" * (64 * 1024 * 1024 + 1), compress_type=zipfile.ZIP_DEFLATED)
    with pytest.raises(kavlo.KavloError, match='in big.bin at byte 0: ODP part exceeds the size limit'):
        kavlo.Presentation.from_odp(bomb.getvalue())
    link = io.BytesIO()
    with zipfile.ZipFile(link, "w") as zf:
        zf.writestr(zipfile.ZipInfo("mimetype"), MIME, compress_type=zipfile.ZIP_STORED)
        info = zipfile.ZipInfo("content.xml")
        info.create_system = 3
        info.external_attr = (0o120777 << 16)
        zf.writestr(info, b"/etc/passwd")
    with pytest.raises(kavlo.KavloError, match="unsupported ODP archive entry"):
        kavlo.Presentation.from_odp(link.getvalue())


def test_an_encrypted_entry_is_refused():
    data = bytearray(odp("<draw:page/>"))
    # Set the encryption flag of content.xml in its local and central headers.
    for signature, flag_offset in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        at = 0
        while (at := data.find(signature, at)) != -1:
            name_at = at + (30 if signature == b"PK\x03\x04" else 46)
            if data[name_at:name_at + 11] == b"content.xml":
                data[at + flag_offset] |= 1
            at += 4
    with pytest.raises(kavlo.KavloError, match='in content.xml at byte 0: unsupported ODP archive entry'):
        kavlo.Presentation.from_odp(bytes(data))


def test_from_odp_takes_bytes_sequences_and_paths(tmp_path):
    data = odp("<draw:page>" + textbox("0cm", "0cm", "1cm", "1cm", "x") + "</draw:page>")
    path = tmp_path / "deck.odp"
    path.write_bytes(data)
    results = [kavlo.Presentation.from_odp(v) for v in (data, bytearray(data), list(data), str(path), path)]
    texts = {tuple(s.text for s in prs.slides[0].shapes) for prs, _ in results}
    assert texts == {("x",)}
    with pytest.raises(TypeError):
        with open(path, "rb") as f:
            kavlo.Presentation.from_odp(f)
    with pytest.raises(FileNotFoundError, match="I/O error"):
        kavlo.Presentation.from_odp(str(tmp_path / "missing.odp"))


def test_a_file_over_the_input_limit_is_refused_before_conversion(tmp_path):
    path = tmp_path / "huge.odp"
    with open(path, "wb") as f:
        f.truncate(128 * 1024 * 1024 + 1)
    with pytest.raises(kavlo.KavloError, match="ODP input exceeds the size limit"):
        kavlo.Presentation.from_odp(path)


# --- Export


def deck_with_everything():
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    box = slide.shapes.add_textbox(0, 0, 914400, 457200)
    box.text = 'A & <b> "q" \'s\nsecond line'
    oval = slide.shapes.add_shape("ellipse", Inches(2), Inches(1), Inches(1), Inches(1))
    oval.fill.solid()
    oval.fill.fore_color.rgb = "FF0000"
    oval.text = "oval"
    table = slide.shapes.add_table(2, 2, Inches(1), Inches(3), Inches(4), Inches(1)).table
    table.cell(0, 0).text = "c00"
    table.cell(1, 1).text = "c11"
    slide.shapes.add_picture(io.BytesIO(png()), Inches(6), Inches(1))
    slide.notes_text = "speaker notes"
    prs.slides.add_slide(prs.slide_layouts[6])
    return prs


def test_export_writes_the_archive_in_its_order():
    data, diagnostics = deck_with_everything().to_odp()
    with zipfile.ZipFile(io.BytesIO(data)) as zf:
        names = [i.filename for i in zf.infolist()]
        assert names == ["mimetype", "content.xml", "styles.xml", "Pictures/image-1-4.png", "META-INF/manifest.xml"]
        first = zf.infolist()[0]
        assert first.compress_type == zipfile.ZIP_STORED and zf.read("mimetype") == MIME
        assert all(i.date_time == (1980, 1, 1, 0, 0, 0) for i in zf.infolist())
        content = zf.read("content.xml").decode()
        manifest = zf.read("META-INF/manifest.xml").decode()
    assert diagnostics == [("slides/0/shapes/1/appearance", "shape appearance was omitted")]
    assert 'svg:x="0.000000in" svg:y="0.000000in" svg:width="1.000000in" svg:height="0.500000in"' in content
    assert "<text:p>A &amp; &lt;b&gt; &quot;q&quot; &apos;s</text:p><text:p>second line</text:p>" in content
    assert '<draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape>' in content
    assert '<draw:image xlink:href="Pictures/image-1-4.png" xlink:type="simple"/>' in content
    assert "<text:p>c00</text:p>" in content and "<text:p>c11</text:p>" in content
    assert "<presentation:notes>" in content and "<text:p>speaker notes</text:p>" in content
    assert content.count('draw:name="Slide"') == 2
    assert 'manifest:full-path="Pictures/image-1-4.png" manifest:media-type="image/png"' in manifest
    assert data == deck_with_everything().to_odp()[0]


def test_styles_give_the_pages_the_slide_size_and_no_default_fill():
    prs = kavlo.Presentation()
    prs.slides.add_slide(prs.slide_layouts[6])
    data, _ = prs.to_odp()
    with zipfile.ZipFile(io.BytesIO(data)) as zf:
        styles = zf.read("styles.xml").decode()
        content = zf.read("content.xml").decode()
    assert 'fo:page-width="13.333333in" fo:page-height="7.500000in"' in styles
    assert '<style:graphic-properties draw:fill="none" draw:stroke="none"/>' in styles
    assert 'draw:master-page-name="Default"' in content


def test_export_then_import_keeps_texts_bounds_and_notes():
    source = deck_with_everything()
    data, _ = source.to_odp()
    back, _ = kavlo.Presentation.from_odp(data)
    for before, after in zip(source.slides, back.slides):
        kept = [(s.left, s.top, s.width, s.height, s.text if s.has_text_frame or s.has_table else None)
                for s in before.shapes]
        got = [(s.left, s.top, s.width, s.height, s.text if s.has_text_frame or s.has_table else None)
               for s in after.shapes]
        assert len(kept) == len(got)
        for a, b in zip(kept, got):
            assert all(abs(x - y) <= 1 for x, y in zip(a[:4], b[:4])), (a, b)
            assert a[4] == b[4]
    assert back.slides[0].notes_text.strip() == "speaker notes"


def test_save_odp_writes_atomically_and_leaves_the_deck_alone(tmp_path):
    prs = deck_with_everything()
    before = prs.to_bytes()
    target = tmp_path / "out.odp"
    diagnostics = prs.save_odp(target)
    assert diagnostics == prs.to_odp()[1]
    assert target.read_bytes() == prs.to_odp()[0]
    assert prs.to_bytes() == before
    assert sorted(os.listdir(tmp_path)) == ["out.odp"]
    with pytest.raises(FileNotFoundError, match="I/O error"):
        prs.save_odp(tmp_path / "no-such-dir" / "x.odp")


# --- Outside readers


def test_odfpy_reads_the_export(tmp_path):
    opendocument = pytest.importorskip("odf.opendocument", reason="odfpy is not installed (pip install odfpy)")
    from odf import draw, teletype, text
    path = tmp_path / "deck.odp"
    deck_with_everything().save_odp(path)
    doc = opendocument.load(str(path))
    pages = doc.getElementsByType(draw.Page)
    assert len(pages) == 2
    paragraphs = [teletype.extractText(p) for p in pages[0].getElementsByType(text.P)]
    assert paragraphs[:4] == ['A & <b> "q" \'s', "second line", "oval", "c00"]
    assert "speaker notes" in paragraphs
    assert len(pages[0].getElementsByType(draw.Image)) == 1


def soffice():
    return shutil.which("soffice") or shutil.which("libreoffice")


def convert(tmp_path, source: pathlib.Path, kind: str) -> pathlib.Path:
    profile = tmp_path / "profile"
    run_outside_program([soffice(), f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", kind,
                         "--outdir", str(tmp_path), str(source)], timeout=240)
    out = tmp_path / (source.stem + "." + kind.split(":")[0])
    assert out.exists(), f"LibreOffice wrote no {kind}"
    return out


@pytest.mark.skipif(soffice() is None or shutil.which("pdftotext") is None,
                    reason="LibreOffice or poppler-utils is not installed")
def test_libreoffice_shows_the_export_at_the_slide_size_with_its_text(tmp_path):
    path = tmp_path / "deck.odp"
    deck_with_everything().save_odp(path)
    pdf = convert(tmp_path, path, "pdf")
    info = run_outside_program(["pdfinfo", str(pdf)], timeout=60).stdout.decode()
    assert re.search(r"Pages:\s+2", info)
    width, height = map(float, re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", info).groups())
    assert (width, height) == (pytest.approx(960, abs=0.5), pytest.approx(540, abs=0.5))
    text = " ".join(run_outside_program(["pdftotext", "-f", "1", "-l", "1", str(pdf), "-"],
                                        timeout=60).stdout.decode().split())
    for expected in ("second line", "oval", "c00", "c11"):
        assert expected in text


@pytest.mark.skipif(soffice() is None, reason="LibreOffice is not installed")
def test_libreoffice_conversions_import_with_their_texts(tmp_path):
    prs = kavlo.Presentation()
    for i in range(3):
        slide = prs.slides.add_slide(prs.slide_layouts[1])
        slide.shapes.title.text = f"Title {i}"
        slide.placeholders[1].text = f"Body {i}\nsecond"
        slide.shapes.add_shape("rect", Inches(1), Inches(5), Inches(2), Inches(1)).text = f"rect {i}"
        slide.notes_text = f"notes {i}"
    source = tmp_path / "deck.pptx"
    prs.save(source)
    converted = convert(tmp_path, source, "odp")
    back, diagnostics = kavlo.Presentation.from_odp(converted)
    assert len(back.slides) == 3
    for i, slide in enumerate(back.slides):
        texts = " ".join(s.text for s in slide.shapes if s.has_text_frame)
        for expected in (f"Title {i}", f"Body {i}", f"rect {i}"):
            assert expected in texts, (texts, diagnostics)
        assert f"notes {i}" in slide.notes_text
    assert back.validate() == ()


def test_placeholders_are_exported_where_their_layout_places_them():
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[1])
    title = slide.shapes.title
    assert title is not None
    title.text = "Inherited title"
    expected = title.effective_geometry()
    data, diagnostics = prs.to_odp()
    assert not [d for d in diagnostics if "without bounds" in d[1]]
    back, _ = kavlo.Presentation.from_odp(data)
    shape = next(s for s in back.slides[0].shapes if s.text == "Inherited title")
    for got, want in zip((shape.left, shape.top, shape.width, shape.height), expected):
        assert abs(got - want) <= 1


def many_entries(count: int) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as zf:
        zf.writestr(zipfile.ZipInfo("mimetype"), MIME, compress_type=zipfile.ZIP_STORED)
        zf.writestr("content.xml", f"<office:document-content {DECLS}><office:body><office:presentation/>"
                                   "</office:body></office:document-content>")
        for i in range(count - 2):
            zf.writestr(f"extra/{i}", b"")
    return out.getvalue()


@pytest.mark.parametrize("cells, refused", [(65536, False), (65537, True)])
def test_the_table_cell_limit_admits_its_value(cells, refused):
    row = "<table:table-row>" + "<table:table-cell/>" * 256 + "</table:table-row>"
    rows = row * (cells // 256)
    if cells % 256:
        rows += "<table:table-row>" + "<table:table-cell/>" * (cells % 256) + "</table:table-row>"
    data = odp("<draw:page>" + frame("0cm", "0cm", "1cm", "1cm", f"<table:table>{rows}</table:table>") + "</draw:page>")
    if refused:
        with pytest.raises(kavlo.KavloError, match="ODP table exceeds the cell limit"):
            kavlo.Presentation.from_odp(data)
    else:
        prs, _ = kavlo.Presentation.from_odp(data)
        assert len(prs.slides[0].shapes[0].table.rows) == 256


@pytest.mark.parametrize("entries, refused", [(4096, False), (4097, True)])
def test_the_entry_limit_admits_its_value(entries, refused):
    if refused:
        with pytest.raises(kavlo.KavloError, match="ODP exceeds the entry limit"):
            kavlo.Presentation.from_odp(many_entries(entries))
    else:
        prs, _ = kavlo.Presentation.from_odp(many_entries(entries))
        assert len(prs.slides) == 0


# --- What LibreOffice is told to draw, fields and empty lines


def automatic_styles(content: str) -> dict[str, str]:
    return dict(re.findall(r'<style:style style:name="(gr\d+)" style:family="graphic">'
                           r'(<style:graphic-properties[^>]*/>)</style:style>', content))


def drawn_elements(content: str) -> list[tuple[str, str]]:
    """(element, style name) of every frame and custom shape of the pages."""
    return re.findall(r'<(draw:frame|draw:custom-shape) draw:style-name="(gr\d+)"', content)


def test_every_frame_and_shape_names_a_style_stating_its_fill_and_stroke():
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.shapes.add_textbox(0, 0, Inches(2), Inches(1)).text = "plain box"
    filled = slide.shapes.add_shape("rect", Inches(3), 0, Inches(1), Inches(1))
    filled.fill.solid()
    filled.fill.fore_color.rgb = "FF0000"
    filled.line.color.rgb = "0000FF"
    filled.line.width = Emu(25400)
    bare = slide.shapes.add_shape("rect", Inches(5), 0, Inches(1), Inches(1))
    bare.fill.background()
    bare.line.fill.background()
    data, _ = prs.to_odp()
    with zipfile.ZipFile(io.BytesIO(data)) as zf:
        content = zf.read("content.xml").decode()
    styles = automatic_styles(content)
    drawn = drawn_elements(content)
    assert content.count("<draw:frame") + content.count("<draw:custom-shape") - content.count(
        "<draw:frame svg:x=\"0cm\"") == len(drawn) == 3
    looks = [styles[name] for _, name in drawn]
    cases = [
        ('draw:fill="none"', 'draw:stroke="none"'),
        ('draw:fill="solid" draw:fill-color="#ff0000"',
         'draw:stroke="solid" svg:stroke-color="#0000ff" svg:stroke-width="0.027778in"'),
        ('draw:fill="none"', 'draw:stroke="none"'),
    ]
    for look, (fill, stroke) in zip(looks, cases):
        assert fill in look and stroke in look, look
    # One style per distinct look.
    assert len(styles) == 2


def test_slide_number_fields_become_page_numbers_and_store_the_number():
    prs = kavlo.Presentation()
    for _ in range(3):
        prs.slides.add_slide(prs.slide_layouts[1]).shapes.title.text = "T"
    prs.set_header_footer(slide_number=True)
    data, _ = prs.to_odp()
    with zipfile.ZipFile(io.BytesIO(data)) as zf:
        content = zf.read("content.xml").decode()
    numbers = re.findall(r'<text:page-number text:select-page="current">([^<]*)</text:page-number>', content)
    assert numbers == ["1", "2", "3"]
    assert "\u2039#\u203a" not in content
    # The stored field text is each slide's number, in the saved parts too.
    saved = zipfile.ZipFile(io.BytesIO(prs.to_bytes()))
    for k in range(3):
        xml = saved.read(f"ppt/slides/slide{k + 1}.xml").decode()
        assert re.search(r'type="slidenum"[^>]*>(?:<a:rPr[^>]*/>|<a:rPr.*?</a:rPr>)?<a:t>' + str(k + 1) + "</a:t>", xml)
    for text in (prs.to_html(), prs.to_markdown()):
        assert "\u2039#\u203a" not in text
    html = prs.to_html()
    for k in range(3):
        section = html[html.index(f'id="slide-{k + 1}"'):]
        section = section[:section.index("</section>")]
        assert f"<p>{k + 1}</p>" in section, section


@pytest.mark.parametrize("text", ["a\n\nb", "a\n\n\nb", "\nx", "x\n\ny\n\nz"])
def test_empty_paragraphs_survive_a_round_trip(text):
    prs = kavlo.Presentation()
    prs.slides.add_slide(prs.slide_layouts[6]).shapes.add_textbox(0, 0, Inches(3), Inches(2)).text = text
    back, _ = kavlo.Presentation.from_odp(prs.to_odp()[0])
    assert back.slides[0].shapes[0].text == text.lstrip("\n")


@pytest.mark.parametrize("href", ["../photo.png", "file:///etc/hosts", "/abs/pic.png", "Pictures/../../x.png"])
def test_a_picture_linked_outside_the_package_is_left_out_and_the_rest_imported(href):
    page = ('<draw:page draw:name="p">' + textbox("1in", "1in", "2in", "1in", "kept text")
            + frame("0in", "0in", "1in", "1in", f'<draw:image xlink:href="{href}" xlink:type="simple"/>')
            + "</draw:page>")
    prs, diagnostics = kavlo.Presentation.from_odp(odp(page))
    assert [s.text for s in prs.slides[0].shapes if s.has_text_frame] == ["kept text"]
    assert ("slides/0/objects/1", "ODP image linked outside the package was dropped") in diagnostics


def test_a_deck_read_from_odp_can_be_written_back_whatever_its_text():
    big = "x&<" * (8 * 1024 * 1024 // 3)
    page = '<draw:page draw:name="p">' + textbox("0in", "0in", "4in", "2in", big.replace("&", "&amp;").replace("<", "&lt;")) + "</draw:page>"
    prs, _ = kavlo.Presentation.from_odp(odp(page))
    data, _ = prs.to_odp()
    back, _ = kavlo.Presentation.from_odp(data)
    assert back.slides[0].shapes[0].text == big


def page_blue_fraction(ppm: bytes) -> float:
    """The share of a PPM page's pixels in LibreOffice's default shape blue."""
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    width, height = int(header.group(1)), int(header.group(2))
    pixels = ppm[header.end():]
    blue = sum(1 for i in range(0, len(pixels), 3)
               if abs(pixels[i] - 0x72) <= 6 and abs(pixels[i + 1] - 0x9F) <= 6 and abs(pixels[i + 2] - 0xCF) <= 6)
    return blue / (width * height)


@pytest.mark.skipif(soffice() is None or shutil.which("pdftoppm") is None,
                    reason="LibreOffice or poppler-utils is not installed")
def test_libreoffice_draws_text_boxes_without_its_default_blue(tmp_path):
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[1])
    slide.shapes.title.text = "A title"
    slide.placeholders[1].text = "Body text\nsecond line"
    slide.shapes.add_textbox(Inches(1), Inches(5), Inches(6), Inches(1.5)).text = "a text box"
    path = tmp_path / "deck.odp"
    prs.save_odp(path)
    pdf = convert(tmp_path, path, "pdf")
    run_outside_program(["pdftoppm", "-r", "30", str(pdf), str(tmp_path / "page")], timeout=60)
    pages = sorted(tmp_path.glob("page*.ppm"))
    assert pages
    for page in pages:
        assert page_blue_fraction(page.read_bytes()) < 0.01
