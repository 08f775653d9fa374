"""Pages as their authors made them, in the PNG and in the PDF (read back with
poppler's pdftoppm and pdftotext): link runs in the theme's link colour,
gradients that fade to transparent, a turned group inside an unevenly
stretched one (beside LibreOffice's page), the height a line break gives its
line, render-time fitting that agrees with the fit report, the glyph boxes of
a word drawn one fallback run per glyph, and the preview pictures of ActiveX
controls."""
from __future__ import annotations

import re
import shutil
import struct
import subprocess
import zlib

import pytest

import kavlo

import decks
from conftest import run_outside_program
import raster_images as ri
from test_text_drawing import box, installed_face_covers, para

NEEDS_POPPLER = pytest.mark.skipif(not shutil.which("pdftoppm") or not shutil.which("pdftotext"),
                                   reason="poppler-utils not installed")
EMU = 12700
DPI = 96


def slide_bytes(shapes: str, *, rels: str = "", tail: str = "", parts: dict | None = None) -> bytes:
    """A one-slide deck holding `shapes`, with extra slide relationships,
    markup after the shape tree and extra parts (name -> bytes)."""
    data = decks.add_slides(decks.template_bytes(), 1)
    entries = decks.entries(data)
    slide = entries["ppt/slides/slide1.xml"]
    slide = re.sub(rb"<p:sp>.*</p:sp>", lambda _m: shapes.encode(), slide, count=1, flags=re.S)
    entries["ppt/slides/slide1.xml"] = slide.replace(b"</p:spTree>", b"</p:spTree>" + tail.encode(), 1)
    rels_part = "ppt/slides/_rels/slide1.xml.rels"
    entries[rels_part] = entries[rels_part].replace(b"</Relationships>", rels.encode() + b"</Relationships>")
    types = entries["[Content_Types].xml"]
    for extension, content_type in (("png", "image/png"),
                                    ("vml", "application/vnd.openxmlformats-officedocument.vmlDrawing")):
        if f'Extension="{extension}"'.encode() not in types:
            types = types.replace(b"</Types>", f'<Default Extension="{extension}" ContentType="{content_type}"/>'
                                  "</Types>".encode())
    entries["[Content_Types].xml"] = types
    entries.update(parts or {})
    return decks.rezip(entries)


def open_deck(data: bytes) -> kavlo.Presentation:
    return kavlo.Presentation.from_bytes(data)


def png_page(prs: kavlo.Presentation) -> ri.Image:
    return ri.decode_png(prs.render_slides(dpi=DPI, slides=[0])[0])


def pdf_page(prs: kavlo.Presentation, tmp_path) -> ri.Image:
    path = tmp_path / "page.pdf"
    path.write_bytes(prs.to_pdf())
    subprocess.run(["pdftoppm", "-r", str(DPI), "-png", "-singlefile", str(path), str(tmp_path / "page")],
                   check=True)
    return ri.decode_png((tmp_path / "page.png").read_bytes())


def page_of(prs: kavlo.Presentation, output: str, tmp_path) -> ri.Image:
    return png_page(prs) if output == "png" else pdf_page(prs, tmp_path)


OUTPUTS = ["png", pytest.param("pdf", marks=NEEDS_POPPLER)]


def px(points: float) -> int:
    return int(round(points * DPI / 72))


def solid_png(rgb: tuple[int, int, int], width: int = 40, height: int = 20) -> bytes:
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def count(image: ri.Image, box: tuple[int, int, int, int], test) -> int:
    x0, y0, x1, y1 = box
    return sum(1 for y in range(max(y0, 0), min(y1, image.height)) for x in range(max(x0, 0), min(x1, image.width))
               if test(image.pixel(x, y)))


# ---- links -----------------------------------------------------------------------------------

LINK_REL = ('<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'hyperlink" Target="https://example.com/" TargetMode="External"/>')
LINK = '<a:hlinkClick r:id="rId9"/>'
RED_FILL = '<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>'


def link_paragraph(attributes: str = "", children: str = "") -> str:
    return f'<a:p><a:r><a:rPr lang="en-US" sz="2800"{attributes}>{children}</a:rPr><a:t>Linked words</a:t></a:r></a:p>'


def is_link_blue(p) -> bool:  # the template theme's hyperlink colour is 0000FF
    return p[2] > 150 and p[0] < 90 and p[1] < 90


def is_red(p) -> bool:
    return p[0] > 150 and p[1] < 90 and p[2] < 90


def is_dark(p) -> bool:
    return p[0] < 90 and p[1] < 90 and p[2] < 90


@pytest.mark.parametrize("output", OUTPUTS)
def test_link_runs_show_in_the_theme_link_colour_underlined(tmp_path, output):
    body = (link_paragraph(children=LINK) + link_paragraph(' u="none"', LINK) + link_paragraph(children=RED_FILL + LINK)
            + link_paragraph())
    prs = open_deck(slide_bytes(box(body), rels=LINK_REL))
    (frame,) = prs.text_layout()
    image = page_of(prs, output, tmp_path)
    bands = [(px(line.bounds.x) - 2, px(line.bounds.y), px(line.bounds.x + line.bounds.width) + 4,
              px(line.bounds.y + line.bounds.height)) for line in frame.lines]
    assert len(bands) == 4
    underlined, plain_link, own_colour, not_a_link = bands
    # Link runs without a colour of their own take the link colour; the
    # underline adds a row of it under the text, unless the run says u="none".
    assert count(image, plain_link, is_link_blue) > 200
    assert count(image, underlined, is_link_blue) > count(image, plain_link, is_link_blue) + 60
    assert count(image, underlined, is_dark) == 0
    # A run's own colour stays, underlined; a run without a link is neither.
    assert count(image, own_colour, is_link_blue) == 0
    assert count(image, own_colour, is_red) > count(image, plain_link, is_link_blue) + 60
    assert count(image, not_a_link, is_link_blue) == 0
    assert count(image, not_a_link, is_dark) > 200


# ---- gradients fading to transparent ---------------------------------------------------------------

def rect(shape_id: int, x: float, y: float, cx: float, cy: float, fill: str, xfrm_attributes: str = "") -> str:
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{shape_id}" name="Rect {shape_id}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
            f'<p:spPr><a:xfrm{xfrm_attributes}><a:off x="{int(x * EMU)}" y="{int(y * EMU)}"/>'
            f'<a:ext cx="{int(cx * EMU)}" cy="{int(cy * EMU)}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/>'
            f'</a:prstGeom>{fill}<a:ln><a:noFill/></a:ln></p:spPr></p:sp>')


def gradient(stops: list[tuple[int, str]]) -> str:
    return ("<a:gradFill><a:gsLst>" + "".join(f'<a:gs pos="{pos}">{colour}</a:gs>' for pos, colour in stops)
            + '</a:gsLst><a:lin ang="0" scaled="0"/></a:gradFill>')


BLUE_FILL = '<a:solidFill><a:srgbClr val="0000FF"/></a:solidFill>'
WHITE = '<a:srgbClr val="FFFFFF"/>'
CLEAR_BLACK = '<a:srgbClr val="000000"><a:alpha val="0"/></a:srgbClr>'


@pytest.mark.parametrize("output", OUTPUTS)
@pytest.mark.parametrize("stops", [[(0, WHITE), (100000, CLEAR_BLACK)],
                                   [(0, WHITE), (60000, CLEAR_BLACK), (100000, CLEAR_BLACK)],
                                   [(0, CLEAR_BLACK), (100000, WHITE)]], ids=["two", "three", "reversed"])
def test_a_fade_to_transparent_keeps_its_colour(tmp_path, output, stops):
    prs = open_deck(slide_bytes(rect(2, 72, 72, 576, 288, BLUE_FILL) + rect(3, 108, 108, 504, 108, gradient(stops))))
    image = page_of(prs, output, tmp_path)
    y = px(162)
    reds = []
    for fraction in (0.1, 0.3, 0.5, 0.7, 0.9):
        r, g, b = image.pixel(px(108 + 504 * fraction), y)[:3]
        # White over blue, never grey: blue stays full and red equals green.
        assert b >= 240, (fraction, r, g, b)
        assert abs(r - g) <= 6, (fraction, r, g, b)
        reds.append(r)
    assert max(reds) - min(reds) > 60
    if stops[0][1] == WHITE:
        assert reds == sorted(reds, reverse=True)
    else:
        assert reds == sorted(reds)


# ---- a turned group inside a stretched group ----------------------------------------------------

def group(shape_id: int, off: tuple[float, float], ext: tuple[float, float], child_ext: tuple[float, float],
          children: str, attributes: str = "") -> str:
    def e(v: float) -> int:
        return int(v * EMU)
    return (f'<p:grpSp><p:nvGrpSpPr><p:cNvPr id="{shape_id}" name="Group {shape_id}"/><p:cNvGrpSpPr/><p:nvPr/>'
            f'</p:nvGrpSpPr><p:grpSpPr><a:xfrm{attributes}><a:off x="{e(off[0])}" y="{e(off[1])}"/>'
            f'<a:ext cx="{e(ext[0])}" cy="{e(ext[1])}"/><a:chOff x="0" y="0"/>'
            f'<a:chExt cx="{e(child_ext[0])}" cy="{e(child_ext[1])}"/></a:xfrm></p:grpSpPr>{children}</p:grpSp>')


def red_extent(image: ri.Image) -> tuple[int, int, int]:
    xs, ys = [], []
    for y in range(image.height):
        for x in range(image.width):
            if is_red(image.pixel(x, y)):
                xs.append(x)
                ys.append(y)
    assert xs
    return max(xs) - min(xs), max(ys) - min(ys), len(xs)


def turned_group_deck() -> bytes:
    square = rect(8, 0, 0, 100, 100, RED_FILL)
    turned = group(7, (0, 0), (100, 100), (100, 100), square, ' rot="2700000"')
    return slide_bytes(group(5, (150, 220), (400, 100), (100, 100), turned))


def test_a_turned_group_in_a_stretched_group_is_a_turned_box_not_a_shear():
    # The square's frame is stretched to 400 x 100 and then turned by 45
    # degrees: its extent on the page is (400 + 100) / sqrt(2) both ways. A
    # sheared map (turned first, stretched after) would be 566 x 141.
    width, height, _ = red_extent(png_page(open_deck(turned_group_deck())))
    side = px(500 / 2 ** 0.5)
    assert width == pytest.approx(side, abs=4)
    assert height == pytest.approx(side, abs=4)


@pytest.mark.skipif(not shutil.which("soffice") or not shutil.which("pdftoppm"),
                    reason="LibreOffice or poppler-utils not installed")
def test_a_turned_group_in_a_stretched_group_covers_what_libreoffice_covers(tmp_path):
    deck = tmp_path / "group.pptx"
    deck.write_bytes(turned_group_deck())
    done = run_outside_program(["soffice", f"-env:UserInstallation=file://{tmp_path}/lo", "--headless",
                                "--convert-to", "pdf", "--outdir", str(tmp_path), str(deck)], timeout=240)
    assert done.returncode == 0, done.stderr
    subprocess.run(["pdftoppm", "-r", str(DPI), "-png", "-singlefile", str(tmp_path / "group.pdf"),
                    str(tmp_path / "lo")], check=True)
    ours = red_extent(png_page(open_deck(deck.read_bytes())))
    theirs = red_extent(ri.decode_png((tmp_path / "lo.png").read_bytes()))
    # The same box, turned the same amount (LibreOffice turns it the other
    # way round, which leaves its extent and its area as they are).
    assert ours[0] == pytest.approx(theirs[0], rel=0.05)
    assert ours[1] == pytest.approx(theirs[1], rel=0.05)
    assert ours[2] == pytest.approx(theirs[2], rel=0.08)


def test_the_fit_report_measures_a_turned_group_s_text_in_the_box_the_page_draws():
    text = box(para("Measured where drawn", rpr='lang="en-US" sz="1800"'), cy=100 * EMU,
               body_pr="<a:bodyPr><a:normAutofit/></a:bodyPr>").replace(
        '<a:off x="914400" y="914400"/><a:ext cx="3657600" cy="1270000"/>',
        '<a:off x="0" y="0"/><a:ext cx="1270000" cy="1270000"/>')
    turned = group(7, (0, 0), (100, 100), (100, 100), text, ' rot="2700000"')
    prs = open_deck(slide_bytes(group(5, (150, 220), (400, 100), (100, 100), turned)))
    (frame,) = prs.text_layout()
    (report,) = [f for f in prs.fit_report().frames
                 if f.update.shape_id == frame.shape_id and f.update.slide_index == 0 and f.persisted_trial]
    # The text box is stretched to 400 x 100 before it is turned.
    assert frame.usable.width == pytest.approx(400 - 14.4, abs=0.01)
    assert report.persisted_trial.usable.width == pytest.approx(frame.usable.width, abs=0.01)
    assert report.persisted_trial.usable.height == pytest.approx(frame.usable.height, abs=0.01)


# ---- line breaks ---------------------------------------------------------------------------------

def break_paragraph(size: int) -> str:
    br = f'<a:br><a:rPr lang="en-US" sz="{size * 100}"/></a:br>'
    return f'<a:p>{br}{br}<a:r><a:rPr lang="en-US" sz="1800"/><a:t>After the breaks</a:t></a:r></a:p>'


@pytest.mark.parametrize("size", [6, 12, 18, 40])
def test_a_line_break_sizes_the_line_it_ends_by_its_own_run(size):
    def text_baseline(body: str) -> float:
        (frame,) = open_deck(slide_bytes(box(body))).text_layout()
        (line,) = [line for line in frame.lines if line.text.strip()]
        return line.baseline

    # Two empty lines, each as high as a single line of its break's size.
    shift = text_baseline(break_paragraph(size)) - text_baseline(break_paragraph(18))
    assert shift == pytest.approx(2 * 1.2 * (size - 18), abs=1.5)


# ---- fitting at render time ----------------------------------------------------------------------

@pytest.mark.parametrize("spacing, height, fits", [
    # Two lines' room for the line's glyphs, less than its 200 % advance.
    (200000, 77.2, True),
    (100000, 77.2, True),
    # Far less room than the glyphs need.
    (100000, 30, False),
])
def test_render_time_fitting_shrinks_only_what_the_fit_report_finds_overflowing(spacing, height, fits):
    ppr = f'<a:pPr><a:lnSpc><a:spcPct val="{spacing}"/></a:lnSpc></a:pPr>'
    body = para("Fits at full size", ppr=ppr, rpr='lang="en-US" sz="3200"')
    prs = open_deck(slide_bytes(box(body, cy=int(height * EMU), body_pr="<a:bodyPr><a:normAutofit/></a:bodyPr>")))
    (frame,) = prs.text_layout()
    (report,) = [f for f in prs.fit_report().frames
                 if f.update.shape_id == frame.shape_id and f.update.slide_index == 0 and f.needed_scale is not None]
    assert (report.needed_scale == 100000) == fits
    if fits:
        assert frame.font_scale == 1.0
        assert [line.font_size for line in frame.lines] == [32.0]
    else:
        assert frame.font_scale < 1.0


# ---- glyph boxes of fallback words ------------------------------------------------------------------

@NEEDS_POPPLER
def test_each_glyph_of_a_fallback_word_has_its_own_box(tmp_path):
    word = "\u65e5\u672c\u8a9e"
    if not all(installed_face_covers(c) for c in word):
        pytest.skip("no installed font covers " + word)

    def boxes(text: str) -> dict[str, float]:
        path = tmp_path / "words.pdf"
        path.write_bytes(open_deck(slide_bytes(box(para(f"Hello {text} world", rpr='lang="en-US" sz="2800"'))))
                         .to_pdf())
        html = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True,
                              check=True).stdout
        return {w: float(b) - float(a) for a, b, w in
                re.findall(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>', html)}

    one = boxes(word[0])[word[0]]
    three = boxes(word)[word]
    assert one > 20
    assert three == pytest.approx(3 * one, rel=0.1)


# ---- ActiveX control previews --------------------------------------------------------------------

GREEN = (0, 160, 0)
PURPLE = (200, 0, 200)
VML_DRAWING = ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
               'xmlns:x="urn:schemas-microsoft-com:office:excel"><v:shape id="_x0000_s1025" type="#_x0000_t201" '
               'style="position:absolute;left:100pt;top:80pt;width:200pt;height:60pt;z-index:1">'
               '<v:imagedata o:relid="rId1" o:title=""/><x:ClientData ObjectType="Pict"/></v:shape>'
               '<v:shape id="_x0000_s1027" style="position:absolute;left:1in;top:5in;width:0;height:1in"/></xml>')
VML_RELS = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.'
            'openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.'
            'openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/control1.png"/>'
            '</Relationships>')
CONTROL_RELS = ('<Relationship Id="rId10" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
                'vmlDrawing" Target="../drawings/vmlDrawing1.vml"/><Relationship Id="rId13" Type="http://schemas.'
                'openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/control2.png"/>')
# A control as PowerPoint 2007 writes it (its place and picture in the VML
# drawing), one as PowerPoint 2010 writes it (a p:pic in the fallback of its
# alternate content) and one whose drawing shape has no picture.
CONTROLS = ('<p:controls><p:control spid="_x0000_s1025" name="Button" r:id="rId11"/>'
            '<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">'
            '<mc:Choice xmlns:v="urn:schemas-microsoft-com:vml" Requires="v">'
            '<p:control spid="_x0000_s1026" name="Text" r:id="rId12"/></mc:Choice><mc:Fallback>'
            '<p:control name="Text" r:id="rId12"><p:pic><p:nvPicPr><p:cNvPr id="5" name="Text"/><p:cNvPicPr/>'
            '<p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="rId13"/><a:stretch><a:fillRect/></a:stretch>'
            '</p:blipFill><p:spPr><a:xfrm><a:off x="1270000" y="3810000"/><a:ext cx="2540000" cy="762000"/>'
            '</a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic></p:control></mc:Fallback>'
            '</mc:AlternateContent><p:control spid="_x0000_s1027" name="Empty" r:id="rId14"/></p:controls>')


@pytest.mark.parametrize("output", OUTPUTS)
def test_activex_controls_are_drawn_as_their_preview_pictures(tmp_path, output):
    data = slide_bytes(box(para("Controls")), rels=CONTROL_RELS, tail=CONTROLS, parts={
        "ppt/drawings/vmlDrawing1.vml": VML_DRAWING.encode(),
        "ppt/drawings/_rels/vmlDrawing1.vml.rels": VML_RELS.encode(),
        "ppt/media/control1.png": solid_png(GREEN),
        "ppt/media/control2.png": solid_png(PURPLE),
    })
    prs = open_deck(data)
    image = page_of(prs, output, tmp_path)

    def near(colour):
        return lambda p: all(abs(a - b) <= 12 for a, b in zip(p[:3], colour))

    # Inside each control's place its picture, all but the edge; nothing of
    # it outside.
    vml_place = (px(100) + 2, px(80) + 2, px(300) - 2, px(140) - 2)
    pic_place = (px(100) + 2, px(300) + 2, px(300) - 2, px(360) - 2)
    for place, colour in ((vml_place, GREEN), (pic_place, PURPLE)):
        area = (place[2] - place[0]) * (place[3] - place[1])
        assert count(image, place, near(colour)) >= 0.98 * area
    assert count(image, (0, 0, image.width, image.height), near(GREEN)) <= (px(200) + 2) * (px(60) + 2)
    if output == "png":
        _, diagnostics = prs.render_all_slides_with_diagnostics()
        assert list(diagnostics).count(
            "ActiveX control rendered as its static preview picture. The control is not rendered") == 2
        assert "ActiveX control without a preview picture or a place is not drawn" in diagnostics


# ---- what a placeholder takes from its layout --------------------------------------------------

def inheriting_title_deck(layout_properties: str) -> bytes:
    """A slide whose title placeholder states no shape properties, on a
    layout whose title placeholder carries `layout_properties` after its
    transform."""
    title = ('<p:sp><p:nvSpPr><p:cNvPr id="2" name="Title 1"/><p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr>'
             '<p:nvPr><p:ph type="ctrTitle"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>'
             '<a:p><a:r><a:rPr lang="en-US"/><a:t>T</a:t></a:r></a:p></p:txBody></p:sp>')
    entries = decks.entries(slide_bytes(title))
    layout = entries["ppt/slideLayouts/slideLayout1.xml"].decode()
    ctr = layout.index('<p:ph type="ctrTitle"/>')
    end = layout.index("</a:xfrm>", ctr) + len("</a:xfrm>")
    entries["ppt/slideLayouts/slideLayout1.xml"] = (layout[:end] + layout_properties + layout[end:]).encode()
    return decks.rezip(entries)


@pytest.mark.parametrize("output", OUTPUTS)
def test_a_placeholder_is_drawn_in_its_layout_placeholders_fill_and_line(tmp_path, output):
    prs = open_deck(inheriting_title_deck(
        '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>' + RED_FILL +
        '<a:ln w="76200"><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill></a:ln>'))
    page = page_of(prs, output, tmp_path)
    # The layout's title box: 1524000, 1122363 EMU, 9144000 by 2387600.
    left, top = px(1524000 / EMU), px(1122363 / EMU)
    width, height = px(9144000 / EMU), px(2387600 / EMU)
    inside = (left + width // 4, top + height // 4, left + width // 2, top + height // 2)
    assert count(page, inside, is_red) > 0.9 * (inside[2] - inside[0]) * (inside[3] - inside[1])
    edge = (left - 1, top + height // 3, left + 2, top + height // 2)
    assert count(page, edge, lambda p: p[2] > 180 and p[0] < 80 and p[1] < 80) > 0


def test_a_layout_placeholders_picture_fill_is_not_taken_from_another_part():
    """A picture fill names a picture through its own part's relationships: the
    slide draws no fill rather than whatever its own part holds under that id."""
    prs = open_deck(inheriting_title_deck(
        '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:blipFill><a:blip r:embed="rId1"/>'
        '<a:stretch><a:fillRect/></a:stretch></a:blipFill>'))
    page = png_page(prs)
    left, top = px(1524000 / EMU), px(1122363 / EMU)
    inside = (left + 40, top + 40, left + 120, top + 80)
    assert count(page, inside, lambda p: p[:3] == (255, 255, 255)) == (inside[2] - inside[0]) * (inside[3] - inside[1])
