"""Fills as the PDF and raster outputs draw them, and what a PDF says about its deck.

Each deck is the default template with one slide whose shapes (or whose
master's background) carry the fill under test, made here with zipfile.
Pixels are read from kavlo's own PNG and, where poppler is installed, from
pdftoppm's rendering of kavlo's PDF, so both outputs are held to the same
result. pdfinfo and qpdf are the outside readers of the metadata and of the
file's syntax.
"""
from __future__ import annotations

import shutil
import struct
import subprocess
import zlib
from pathlib import Path

import pytest

import kavlo

import decks
import raster_images

A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'
EMU = 12700  # per point
DPI = 72  # one pixel per point


def slide_with_shapes(shapes: str) -> bytes:
    return (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
        'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:spTree>'
        '<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'
        + shapes + "</p:spTree></p:cSld></p:sld>"
    ).encode()


def shape(shape_id: int, x: float, y: float, w: float, h: float, fill: str, geometry: str = "") -> str:
    geometry = geometry or '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
    return (
        f'<p:sp><p:nvSpPr><p:cNvPr id="{shape_id}" name="Shape {shape_id}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
        f'<p:spPr><a:xfrm><a:off x="{int(x * EMU)}" y="{int(y * EMU)}"/><a:ext cx="{int(w * EMU)}" cy="{int(h * EMU)}"/>'
        f"</a:xfrm>{geometry}{fill}<a:ln><a:noFill/></a:ln></p:spPr></p:sp>"
    )


def gs(pos: int, rgb: str) -> str:
    return f'<a:gs pos="{pos}"><a:srgbClr val="{rgb}"/></a:gs>'


def deck_with_slide(slide: bytes, edit=None) -> kavlo.Presentation:
    parts = decks.entries(decks.deck_bytes(1))
    parts["ppt/slides/slide1.xml"] = slide
    if edit:
        edit(parts)
    return kavlo.Presentation.from_bytes(decks.rezip(parts))


def raster_page(prs: kavlo.Presentation) -> raster_images.Image:
    return raster_images.decode_png(prs.render_slides(dpi=DPI)[0])


def pdf_page(prs: kavlo.Presentation, tmp_path: Path) -> raster_images.Image | None:
    if shutil.which("pdftoppm") is None:
        return None
    pdf = tmp_path / "deck.pdf"
    pdf.write_bytes(prs.to_pdf())
    subprocess.run(["pdftoppm", "-png", "-r", str(DPI), "-singlefile", str(pdf), str(tmp_path / "page")], check=True)
    return raster_images.decode_png((tmp_path / "page.png").read_bytes())


def near(pixel, rgb, tolerance=40) -> bool:
    return all(abs(a - b) <= tolerance for a, b in zip(pixel[:3], rgb))


WHITE = (255, 255, 255)
RED = (255, 0, 0)
BLUE = (0, 0, 255)

# (name, fill XML of a 200 x 100 point rectangle at (0, 0), [(x, y, expected rgb)])
GRADIENT_CASES = [
    ("linear gradient with an empty tile rectangle",
     '<a:gradFill rotWithShape="1"><a:gsLst>' + gs(0, "FF0000") + gs(100000, "0000FF")
     + '</a:gsLst><a:lin ang="0" scaled="1"/><a:tileRect/></a:gradFill>',
     [(3, 50, RED), (196, 50, BLUE)]),
    ("linear gradient over a tile rectangle of the left half",
     '<a:gradFill rotWithShape="1"><a:gsLst>' + gs(0, "FF0000") + gs(100000, "0000FF")
     + '</a:gsLst><a:lin ang="0" scaled="1"/><a:tileRect r="50000"/></a:gradFill>',
     [(3, 50, RED), (120, 50, BLUE), (196, 50, BLUE)]),
    ("path gradient from the top left corner",
     '<a:gradFill rotWithShape="1"><a:gsLst>' + gs(0, "000000") + gs(100000, "FFFFFF")
     + '</a:gsLst><a:path path="rect"><a:fillToRect r="100000" b="100000"/></a:path></a:gradFill>',
     [(2, 2, (0, 0, 0)), (197, 97, WHITE)]),
    ("circle path gradient whose focus lies above the shape",
     '<a:gradFill rotWithShape="1"><a:gsLst>' + gs(0, "000000") + gs(100000, "FFFFFF")
     + '</a:gsLst><a:path path="circle"><a:fillToRect l="50000" t="-80000" r="50000" b="180000"/></a:path>'
     + "</a:gradFill>",
     [(100, 2, (130, 130, 130)), (2, 97, WHITE)]),
    ("coincident stops make a hard step",
     '<a:gradFill rotWithShape="1"><a:gsLst>' + gs(0, "FF0000") + gs(50000, "FF0000") + gs(50000, "0000FF")
     + gs(100000, "0000FF") + '</a:gsLst><a:lin ang="0" scaled="1"/></a:gradFill>',
     [(90, 50, RED), (97, 50, RED), (103, 50, BLUE), (110, 50, BLUE)]),
]


@pytest.mark.parametrize("name, fill, probes", GRADIENT_CASES, ids=[c[0] for c in GRADIENT_CASES])
def test_gradients_are_painted_in_raster_and_pdf(name, fill, probes, tmp_path):
    prs = deck_with_slide(slide_with_shapes(shape(2, 0, 0, 200, 100, fill)))
    _, diagnostics = prs.to_pdf_with_diagnostics()
    assert not [d for d in diagnostics if "gradient" in d], diagnostics
    tolerance = 70 if "focus" in name else 40
    for image, output in ((raster_page(prs), "raster"), (pdf_page(prs, tmp_path), "pdf")):
        if image is None:
            continue
        for x, y, rgb in probes:
            assert near(image.pixel(x, y), rgb, tolerance), (output, x, y, image.pixel(x, y))


def gs_alpha(pos: int, rgb: str, alpha: int) -> str:
    return f'<a:gs pos="{pos}"><a:srgbClr val="{rgb}"><a:alpha val="{alpha}"/></a:srgbClr></a:gs>'


TRANSLUCENT_CASES = [
    ("linear", '<a:lin ang="0" scaled="1"/>', [(3, 50, BLUE), (100, 50, (128, 0, 128)), (196, 50, RED)]),
    ("path", '<a:path path="rect"><a:fillToRect r="100000" b="100000"/></a:path>', [(2, 2, BLUE), (197, 97, RED)]),
]


@pytest.mark.parametrize("name, shading, probes", TRANSLUCENT_CASES, ids=[c[0] for c in TRANSLUCENT_CASES])
def test_gradient_stop_alpha_shows_what_lies_beneath_in_raster_and_pdf(name, shading, probes, tmp_path):
    # A blue rectangle under a red gradient that runs from clear to opaque:
    # the clear end shows blue, not white, in both outputs.
    under = shape(2, 0, 0, 200, 100, '<a:solidFill><a:srgbClr val="0000FF"/></a:solidFill>')
    over = shape(3, 0, 0, 200, 100, '<a:gradFill rotWithShape="1"><a:gsLst>' + gs_alpha(0, "FF0000", 0)
                 + gs_alpha(100000, "FF0000", 100000) + "</a:gsLst>" + shading + "</a:gradFill>")
    prs = deck_with_slide(slide_with_shapes(under + over))
    data, diagnostics = prs.to_pdf_with_diagnostics()
    assert not [d for d in diagnostics if "gradient" in d], diagnostics
    if name == "linear":
        # A shading under a soft mask (a path gradient is a grid of cells,
        # which carry their own alpha).
        assert b"/S /Luminosity" in data
    for image, output in ((raster_page(prs), "raster"), (pdf_page(prs, tmp_path), "pdf")):
        if image is None:
            continue
        for x, y, rgb in probes:
            assert near(image.pixel(x, y), rgb, 40), (output, x, y, image.pixel(x, y))


def png_bytes(rgb: tuple[int, int, int], size: int = 4) -> bytes:
    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    rows = b"".join(b"\0" + bytes(rgb) * size for _ in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def with_theme_picture_background(owner: str):
    """An edit that makes the theme's third background fill style a picture
    (related through the theme part) and points `owner`'s background at it."""

    def edit(parts):
        theme = "ppt/theme/theme1.xml"
        parts[theme] = parts[theme].replace(
            b"</a:bgFillStyleLst>",
            b'<a:blipFill xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            b'<a:blip r:embed="rIdBackdrop"/><a:stretch><a:fillRect/></a:stretch></a:blipFill></a:bgFillStyleLst>')
        parts["ppt/theme/_rels/theme1.xml.rels"] = (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rIdBackdrop" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/image" Target="../media/backdrop.png"/></Relationships>').encode()
        parts["ppt/media/backdrop.png"] = png_bytes((0, 160, 0))
        types = parts["[Content_Types].xml"]
        if b'Extension="png"' not in types:
            parts["[Content_Types].xml"] = types.replace(
                b"</Types>", b'<Default Extension="png" ContentType="image/png"/></Types>')
        reference = b'<p:bg><p:bgRef idx="1004"><a:schemeClr val="bg1"/></p:bgRef></p:bg>'
        if owner == "master":
            master = "ppt/slideMasters/slideMaster1.xml"
            parts[master] = parts[master].replace(b'<p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg>',
                                                  reference)
            assert reference in parts[master]
        else:
            slide = "ppt/slides/slide1.xml"
            parts[slide] = parts[slide].replace(b"<p:cSld>", b"<p:cSld>" + reference)

    return edit


@pytest.mark.parametrize("owner", ["master", "slide"])
def test_theme_background_pictures_are_drawn(owner, tmp_path):
    prs = deck_with_slide(slide_with_shapes(""), with_theme_picture_background(owner))
    _, diagnostics = prs.to_pdf_with_diagnostics()
    assert not [d for d in diagnostics if "background" in d], diagnostics
    for image, output in ((raster_page(prs), "raster"), (pdf_page(prs, tmp_path), "pdf")):
        if image is None:
            continue
        for x, y in ((5, 5), (480, 270), (950, 530)):
            assert near(image.pixel(x, y), (0, 160, 0), 12), (output, x, y, image.pixel(x, y))


def pdfinfo(data: bytes, tmp_path: Path) -> dict[str, str]:
    path = tmp_path / "info.pdf"
    path.write_bytes(data)
    done = subprocess.run(["pdfinfo", "-isodates", str(path)], capture_output=True, text=True, check=True)
    return {k.strip(): v.strip() for k, _, v in (line.partition(":") for line in done.stdout.splitlines())}


def test_pdf_files_carry_the_core_properties(tmp_path):
    prs = decks.open_deck(1)
    core = prs.core_properties
    core.title = "Quarterly <review> & plans"
    core.author = "Ada Lovelace"
    core.subject = "Engines"
    core.keywords = "numbers; notes"
    core.created = "2013-01-27T09:14:16Z"
    core.modified = "2024-05-01T09:30:15+02:00"
    producer = "kavlo " + kavlo.__version__
    plain, pdfa = prs.to_pdf(), prs.to_pdfa()
    for data in (plain, pdfa):
        assert b"Untitled document" not in data
        assert data.count(producer.encode()) == (1 if data is plain else 3)
    if shutil.which("pdfinfo"):
        for data in (plain, pdfa):
            info = pdfinfo(data, tmp_path)
            assert info["Title"] == "Quarterly <review> & plans"
            assert info["Author"] == "Ada Lovelace"
            assert info["Subject"] == "Engines"
            assert info["Keywords"] == "numbers; notes"
            assert info["Producer"] == producer
            assert info["CreationDate"] == "2013-01-27T09:14:16Z"
            assert info["ModDate"] == "2024-05-01T09:30:15+02"
    # The XMP packet of PDF/A says the same.
    for text in ("<rdf:li xml:lang=\"x-default\">Quarterly &lt;review&gt; &amp; plans</rdf:li>",
                 "<dc:creator><rdf:Seq><rdf:li>Ada Lovelace</rdf:li></rdf:Seq></dc:creator>",
                 "<pdf:Keywords>numbers; notes</pdf:Keywords>",
                 "<xmp:CreateDate>2013-01-27T09:14:16Z</xmp:CreateDate>",
                 "<xmp:ModifyDate>2024-05-01T09:30:15+02:00</xmp:ModifyDate>",
                 f"<pdf:Producer>{producer}</pdf:Producer>"):
        assert text.encode() in pdfa, text


def test_a_deck_without_a_title_keeps_its_other_properties(tmp_path):
    prs = decks.open_deck(1)
    prs.core_properties.author = "Ada"
    data = prs.to_pdf()
    if shutil.which("pdfinfo"):
        info = pdfinfo(data, tmp_path)
        assert info["Author"] == "Ada"
        assert info["Producer"] == "kavlo " + kavlo.__version__
        assert "Title" not in info or info["Title"] == ""


CUSTOM_GEOMETRY = (
    '<a:custGeom><a:avLst/><a:gdLst><a:gd name="far" fmla="val {far}"/></a:gdLst><a:ahLst/><a:cxnLst/>'
    '<a:rect l="0" t="0" r="r" b="b"/><a:pathLst><a:path w="100" h="100"><a:moveTo><a:pt x="0" y="0"/></a:moveTo>'
    '<a:lnTo><a:pt x="far" y="0"/></a:lnTo><a:lnTo><a:pt x="0" y="100"/></a:lnTo><a:close/></a:path></a:pathLst>'
    "</a:custGeom>"
)


@pytest.mark.parametrize("far, drawn", [("100", True), ("100000000", True), ("100000000000000000", False)])
def test_path_numbers_stay_within_what_readers_parse(far, drawn, tmp_path):
    fill = '<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>'
    prs = deck_with_slide(slide_with_shapes(shape(2, 10, 10, 100, 100, fill, CUSTOM_GEOMETRY.format(far=far))))
    data, diagnostics = prs.to_pdf_with_diagnostics()
    dropped = [d for d in diagnostics if "beyond the range of PDF numbers" in d]
    assert bool(dropped) != drawn, diagnostics
    if shutil.which("qpdf"):
        path = tmp_path / "far.pdf"
        path.write_bytes(data)
        done = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr
    # The raster output draws what it can either way.
    assert raster_page(prs).width == 960
