"""Pictures in every render, and renders that ordinary decks must get through.

Each picture kind is drawn alike in the PNG output and in the PDF (read back
with poppler's pdftoppm); a picture placed on many slides is one image
object; a PNG's rows are kept as stored where the PDF reader can undo their
filters; a deck without slides still makes PDF files that poppler and qpdf
open; notes pages show their slide, its frame and their page number; and
the raster limits bound a page, not the deck.
"""
from __future__ import annotations

import io
import re
import shutil
import struct
import subprocess
import zipfile
import zlib
from pathlib import Path

import pytest

import kavlo

import decks
import raster_images as ri

RED = (230, 20, 40)
EMU = 12700


# --- Pictures made byte by byte ----------------------------------------------

def png_chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width: int, height: int, rgb=RED, *, alpha: int | None = None, trailing_zeros: int = 0) -> bytes:
    """An 8-bit RGB (or RGBA) PNG of one colour; its zlib stream may go on
    with `trailing_zeros` bytes after the rows."""
    pixel = bytes(rgb) + (bytes([alpha]) if alpha is not None else b"")
    rows = (b"\0" + pixel * width) * height
    packer = zlib.compressobj(9)
    data = packer.compress(rows)
    block = bytes(1 << 20)
    left = trailing_zeros
    while left:
        n = min(left, len(block))
        data += packer.compress(block[:n])
        left -= n
    data += packer.flush()
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha is not None else 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data) + png_chunk(b"IEND", b"")


def bmp(width: int, height: int, rgb=RED) -> bytes:
    """A 24-bit bottom-up BMP of one colour."""
    stride = (width * 3 + 3) // 4 * 4
    row = bytes(rgb[::-1]) * width + bytes(stride - width * 3)
    pixels = row * height
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(pixels), 0, 0, 54) + header + pixels


def tiff(width: int, height: int, rgb=RED) -> bytes:
    """A little-endian uncompressed RGB TIFF of one colour, one strip."""
    pixels = bytes(rgb) * (width * height)
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, 0), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, 0), (277, 3, 1, 3), (278, 4, 1, height), (279, 4, 1, len(pixels))]
    directory_at = 8
    bits_at = directory_at + 2 + 12 * len(entries) + 4
    pixels_at = bits_at + 6
    out = b"II*\0" + struct.pack("<I", directory_at) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 258:
            value = bits_at
        elif tag == 273:
            value = pixels_at
        if kind == 3 and count == 1:
            out += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, count, value)
    return out + struct.pack("<I", 0) + struct.pack("<HHH", 8, 8, 8) + pixels


def gif(width: int, height: int, rgb=RED) -> bytes:
    """A GIF89a of one colour: LZW codes of 3 bits, the table cleared after
    every two pixels so that the code width never grows."""
    codes = []
    for _ in range(width * height // 2):
        codes += [4, 0, 0]
    if width * height % 2:
        codes += [4, 0]
    codes.append(5)
    bits = 0
    count = 0
    data = bytearray()
    for code in codes:
        bits |= code << count
        count += 3
        while count >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        data.append(bits)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + bytes(data[i:i + 255]) for i in range(0, len(data), 255))
    screen = struct.pack("<HHBBB", width, height, 0x81, 0, 0)
    colours = bytes(rgb) + bytes(9)
    image = b"," + struct.pack("<HHHHB", 0, 0, width, height, 0)
    return b"GIF89a" + screen + colours + image + b"\x02" + blocks + b"\0;"


def colorref(rgb) -> int:
    return rgb[0] | rgb[1] << 8 | rgb[2] << 16


def emf(width: int, height: int, rgb=RED) -> bytes:
    """An enhanced metafile of width x height units (96 to the inch), all one rectangle of `rgb`, no outline."""
    records = (struct.pack("<6I", 39, 24, 1, 0, colorref(rgb), 0) + struct.pack("<3I", 37, 12, 1)
               + struct.pack("<3I", 37, 12, 0x80000008) + struct.pack("<2I4i", 43, 24, 0, 0, width, height)
               + struct.pack("<5I", 14, 20, 0, 16, 20))
    frame = (width * 2540 // 96, height * 2540 // 96)
    header = struct.pack("<2I4i4i4I2H7I", 1, 88, 0, 0, width - 1, height - 1, 0, 0, *frame, 0x464D4520, 0x10000,
                         88 + len(records), 6, 2, 0, 0, 0, 0, 1024, 768, 271, 203)
    return header + records


def wmf(width: int, height: int, rgb=RED) -> bytes:
    """A placeable Windows metafile of width x height units (96 to the inch), all one rectangle of `rgb`."""
    def record(function: int, *params: int) -> bytes:
        return struct.pack("<IH", 3 + len(params), function) + struct.pack(f"<{len(params)}h", *params)
    records = (record(0x020B, 0, 0) + record(0x020C, height, width)
               + struct.pack("<IHHIH", 7, 0x02FC, 0, colorref(rgb), 0) + record(0x012D, 0)
               + struct.pack("<IHHhhI", 8, 0x02FA, 5, 0, 0, 0) + record(0x012D, 1)
               + record(0x041B, height, width, 0, 0) + record(0))
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, width, height, 96, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", placeable):
        checksum ^= word
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(records)) // 2, 2, 8, 0)
    return placeable + struct.pack("<H", checksum) + header + records


def svg(width: int, height: int, rgb=RED) -> bytes:
    return (f"<svg xmlns='http://www.w3.org/2000/svg' width='{width}' height='{height}'>"
            f"<rect width='{width}' height='{height}' fill='rgb{tuple(rgb)}'/></svg>").encode()


PICTURES = {"png": png, "bmp": bmp, "tiff": tiff, "gif": gif, "emf": emf, "wmf": wmf, "svg": svg}


def picture_deck(pictures, count: int = 1) -> kavlo.Presentation:
    """`count` slides, slide i showing pictures[i % len] at (1, 1) inch, 2 x 2 inches."""
    prs = decks.open_deck(count)
    for i in range(count):
        prs.slides[i].shapes.add_picture(pictures[i % len(pictures)], 914400, 914400, 1828800, 1828800)
    return prs


def pdftoppm(data: bytes, tmp_path: Path, dpi: int = 72) -> list[ri.Image]:
    tool = shutil.which("pdftoppm")
    if not tool:
        pytest.skip("pdftoppm is not installed")
    (tmp_path / "in.pdf").write_bytes(data)
    done = subprocess.run([tool, "-r", str(dpi), "-png", str(tmp_path / "in.pdf"), str(tmp_path / "page")],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return [ri.decode_png(path.read_bytes()) for path in sorted(tmp_path.glob("page*.png"))]


def qpdf_and_pdfinfo_open(data: bytes, tmp_path: Path) -> int:
    """The page count that pdfinfo reads from a file qpdf finds sound."""
    path = tmp_path / "check.pdf"
    path.write_bytes(data)
    if shutil.which("qpdf"):
        done = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr
    if not shutil.which("pdfinfo"):
        pytest.skip("pdfinfo is not installed")
    done = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True)
    assert done.returncode == 0 and not done.stderr, done.stderr
    return int(re.search(r"^Pages:\s+(\d+)", done.stdout, re.M).group(1))


def close(a, b, slack: int = 2) -> bool:
    return all(abs(x - y) <= slack for x, y in zip(a, b))


# --- One decoder for every output --------------------------------------------

@pytest.mark.parametrize("kind", sorted(PICTURES))
def test_every_picture_kind_is_drawn_alike_in_png_and_pdf(kind, tmp_path):
    prs = picture_deck([PICTURES[kind](6, 5)])
    # The picture covers 72..216 points of the page: its middle is at 144.
    (image,) = prs.render_slides(dpi=72)
    drawn = ri.decode_png(image)
    assert close(drawn.pixel(144, 144)[:3], RED, 2), kind
    assert drawn.pixel(40, 40)[:3] == (255, 255, 255)
    data, diagnostics = prs.to_pdf_with_diagnostics()
    assert not [d for d in diagnostics if "picture" in d], diagnostics
    (page,) = pdftoppm(data, tmp_path)
    assert close(page.pixel(144, 144)[:3], RED, 2), kind


def test_a_picture_that_cannot_be_decoded_is_left_out_of_both():
    prs = picture_deck([gif(4, 4)[:-1]])
    (image,) = prs.render_slides(dpi=72)
    assert ri.decode_png(image).pixel(144, 144)[:3] == (255, 255, 255)
    _, diagnostics = prs.to_pdf_with_diagnostics()
    assert any("picture drawn as its rectangle" in d for d in diagnostics)


@pytest.mark.parametrize("broken", [emf(4, 4)[:-20], wmf(4, 4)[:-6]],
                         ids=["emf without end record", "wmf without end record"])
def test_a_damaged_metafile_keeps_what_it_drew_before_the_damage(broken, tmp_path):
    prs = picture_deck([broken])
    (image,) = prs.render_slides(dpi=72)
    assert close(ri.decode_png(image).pixel(144, 144)[:3], RED, 2)
    data, diagnostics = prs.to_pdf_with_diagnostics()
    assert sum("damaged" in d for d in diagnostics) == 1, diagnostics
    (page,) = pdftoppm(data, tmp_path)
    assert close(page.pixel(144, 144)[:3], RED, 2)


# --- Pictures written once ---------------------------------------------------

def image_objects(data: bytes) -> int:
    return len(re.findall(rb"/Subtype /Image", data))


@pytest.mark.parametrize("pictures,objects", [
    ([png(8, 8)], 1),
    ([png(8, 8), bmp(8, 8)], 2),
    # An RGBA picture: one image and one soft mask, shared alike.
    ([png(8, 8, alpha=128)], 2),
], ids=["one PNG", "a PNG and a BMP", "a PNG with alpha"])
def test_a_picture_on_many_slides_is_one_image_object(pictures, objects, tmp_path):
    prs = picture_deck(pictures, count=12)
    data = prs.to_pdf()
    assert image_objects(data) == objects
    assert qpdf_and_pdfinfo_open(data, tmp_path) == 12
    # The first picture over white, at its alpha.
    first = pictures[0]
    alpha = first[25] == 6 and 128 / 255 or 1.0
    seen = tuple(round(c * alpha + 255 * (1 - alpha)) for c in RED)
    pages = pdftoppm(data, tmp_path)
    assert all(close(page.pixel(144, 144)[:3], seen, 4) for page in pages[::len(pictures)])


def test_png_rows_are_kept_as_stored_where_the_reader_undoes_them(tmp_path):
    opaque = png(40, 30)
    prs = picture_deck([opaque])
    data = prs.to_pdf()
    assert b"/Predictor 15" in data
    assert b"/Columns 40" in data
    # The file holds the PNG's own compressed rows.
    stored = opaque[opaque.index(b"IDAT") + 4:-16]
    assert stored in data
    (page,) = pdftoppm(data, tmp_path)
    assert close(page.pixel(144, 144)[:3], RED)
    # A picture with alpha is decoded and split; no predictor.
    assert b"/Predictor" not in picture_deck([png(40, 30, alpha=100)]).to_pdf()


def test_a_png_stream_longer_than_its_image_is_read_only_as_far_as_needed(tmp_path):
    # One pixel, then 64 MiB more of the stream: drawn in both outputs.
    prs = picture_deck([png(1, 1, trailing_zeros=64 << 20)])
    (image,) = prs.render_slides(dpi=72)
    assert close(ri.decode_png(image).pixel(144, 144)[:3], RED)
    data = prs.to_pdf()
    assert b"/Predictor" not in data
    (page,) = pdftoppm(data, tmp_path)
    assert close(page.pixel(144, 144)[:3], RED)


# --- Decks without slides ----------------------------------------------------

@pytest.mark.parametrize("entry", ["to_pdf", "to_notes_pdf", "to_handout_pdf"])
def test_a_deck_without_slides_makes_a_pdf_readers_open(entry, tmp_path):
    prs = kavlo.Presentation()
    assert qpdf_and_pdfinfo_open(getattr(prs, entry)(), tmp_path) == 1
    assert prs.render_slides() == []


# --- Raster limits -----------------------------------------------------------

def test_a_slide_with_a_shadow_renders_at_600_dpi():
    prs = decks.open_deck(1)
    shape = prs.slides[0].shapes[0]
    shape.fill.solid()
    shape.fill.fore_color.rgb = "FF0000"
    shadow = shape.shadow
    shadow.visible = True
    shadow.distance = 38100
    # 8000 x 4500 pixels (the width rounds up to 8001 from 960 points), a
    # layer of the shape and a canvas of its shadow: within what one page
    # may hold while it is painted.
    (image,) = prs.render_slides(dpi=600)
    width, height = ri.png_size(image)
    assert height == 4500 and width in (8000, 8001)


# --- Notes pages -------------------------------------------------------------

def notes_master_without_slide_image(data: bytes) -> bytes:
    parts = decks.entries(data)
    name = next(n for n in parts if n.startswith("ppt/notesMasters/") and n.endswith(".xml"))
    xml = parts[name].decode()
    shapes = re.findall(r"<p:sp>.*?</p:sp>", xml, re.S)
    image = [s for s in shapes if 'type="sldImg"' in s]
    assert image
    parts[name] = xml.replace(image[0], "").encode()
    return decks.rezip(parts)


def dark(pixel) -> bool:
    return sum(pixel[:3]) < 300


def test_notes_pages_of_notes_made_here_show_the_slide_its_frame_and_the_page_number(tmp_path):
    prs = picture_deck([png(6, 6)], count=2)
    prs.slides[0].notes_text = "Spoken words"
    prs.slides[1].notes_text = "More words"
    data = prs.to_notes_pdf()
    assert qpdf_and_pdfinfo_open(data, tmp_path) == 2
    (tmp_path / "notes.pdf").write_bytes(data)
    text = subprocess.run(["pdftotext", "-layout", str(tmp_path / "notes.pdf"), "-"], capture_output=True,
                          text=True).stdout if shutil.which("pdftotext") else ""
    if text:
        pages = text.split("\f")
        assert re.search(r"\b1\b", pages[0]) and re.search(r"\b2\b", pages[1]), text
    (first, _) = pdftoppm(data, tmp_path)
    # The slide image stands in the master's placeholder box with a dark
    # frame around it, and shows the slide's picture.
    reds = [(x, y) for y in range(0, first.height, 2) for x in range(0, first.width, 2)
            if close(first.pixel(x, y)[:3], RED, 30)]
    assert reds
    row = reds[0][1]
    frame = [x for x in range(first.width) if dark(first.pixel(x, row))]
    assert frame and min(frame) < reds[0][0]


def test_a_notes_master_without_a_slide_image_gets_the_default_one(tmp_path):
    prs = picture_deck([png(6, 6)])
    prs.slides[0].notes_text = "Spoken words"
    prs = kavlo.Presentation.from_bytes(notes_master_without_slide_image(bytes(prs.to_bytes())))
    data = prs.to_notes_pdf()
    assert qpdf_and_pdfinfo_open(data, tmp_path) == 1
    (page,) = pdftoppm(data, tmp_path)
    # The default slide image spans 0.1 .. 0.9 of the page width, from 0.125
    # of its height: the slide's picture is drawn inside it.
    reds = [(x, y) for y in range(0, page.height, 2) for x in range(0, page.width, 2)
            if close(page.pixel(x, y)[:3], RED, 30)]
    assert reds
    assert all(0.1 * page.width <= x <= 0.9 * page.width for x, _ in reds)
    assert all(0.125 * page.height <= y <= 0.46 * page.height for _, y in reds)


# --- Colour effects of a picture's blip ---------------------------------------

GREY = (128, 128, 128)


def with_blip_effects(prs: kavlo.Presentation, effects: str, *, background: bool = False) -> kavlo.Presentation:
    """The deck with `effects` inside the first slide's a:blip; with
    `background`, the picture is moved into the slide's own background."""
    def change(xml: bytes) -> bytes:
        text = xml.decode()
        blip = re.search(r'<a:blip r:embed="(rId\d+)"\s*/>', text)
        assert blip, text
        rid = blip.group(1)
        if background:
            text = re.sub(r"<p:pic>.*</p:pic>", "", text, flags=re.S)
            bg = (f'<p:bg><p:bgPr><a:blipFill><a:blip r:embed="{rid}">{effects}</a:blip><a:stretch><a:fillRect/>'
                  "</a:stretch></a:blipFill><a:effectLst/></p:bgPr></p:bg>")
            return text.replace("<p:cSld>", "<p:cSld>" + bg, 1).encode()
        return text.replace(blip.group(0), f'<a:blip r:embed="{rid}">{effects}</a:blip>').encode()

    data = prs.to_bytes()
    return kavlo.Presentation.from_bytes(decks.edit_part(data, "ppt/slides/slide1.xml", change))


def srgb(hex_rgb: str, inner: str = "") -> str:
    return f'<a:srgbClr val="{hex_rgb}">{inner}</a:srgbClr>'


TRANSPARENT = '<a:alpha val="0"/>'

# (name, picture colour, effects, expected colour)
COLOUR_EFFECTS = [
    ("duotone", GREY, f"<a:duotone>{srgb('000000')}{srgb('FF0000')}</a:duotone>", (128, 0, 0)),
    # White takes the second colour: the default template's accent1.
    ("duotone of theme colours", (255, 255, 255),
     '<a:duotone><a:prstClr val="black"/><a:schemeClr val="accent1"/></a:duotone>', (0x4F, 0x81, 0xBD)),
    ("grey scale", RED, "<a:grayscl/>", (85, 85, 85)),
    ("black and white below the threshold", RED, '<a:biLevel thresh="50000"/>', (0, 0, 0)),
    ("black and white above the threshold", RED, '<a:biLevel thresh="30000"/>', (255, 255, 255)),
    ("brightness", GREY, '<a:lum bright="20000"/>', (179, 179, 179)),
    ("contrast", (160, 160, 160), '<a:lum contrast="-50000"/>', (144, 144, 144)),
    ("colour change", RED, f"<a:clrChange><a:clrFrom>{srgb('E61428')}</a:clrFrom><a:clrTo>{srgb('0000FF')}"
                          "</a:clrTo></a:clrChange>", (0, 0, 255)),
    ("colour change to transparent", RED, f"<a:clrChange><a:clrFrom>{srgb('E61428')}</a:clrFrom><a:clrTo>"
                                          f"{srgb('E61428', TRANSPARENT)}</a:clrTo></a:clrChange>", (255, 255, 255)),
    ("colour change of another colour", RED, f"<a:clrChange><a:clrFrom>{srgb('00FF00')}</a:clrFrom><a:clrTo>"
                                             f"{srgb('0000FF')}</a:clrTo></a:clrChange>", RED),
    ("grey scale, then duotone", RED, f"<a:grayscl/><a:duotone>{srgb('000000')}{srgb('00FF00')}</a:duotone>",
     (0, 85, 0)),
]


@pytest.mark.parametrize("background", [False, True], ids=["picture", "background"])
@pytest.mark.parametrize("name,colour,effects,expected", COLOUR_EFFECTS, ids=[c[0] for c in COLOUR_EFFECTS])
def test_blip_colour_effects_recolour_the_picture_in_png_and_pdf(name, colour, effects, expected, background,
                                                                 tmp_path):
    prs = with_blip_effects(picture_deck([png(6, 5, colour)]), effects, background=background)
    at = (144, 144) if not background else (400, 300)
    (image,) = prs.render_slides(dpi=72)
    drawn = ri.decode_png(image)
    assert close(drawn.pixel(*at)[:3], expected, 2), (name, drawn.pixel(*at))
    data, diagnostics = prs.to_pdf_with_diagnostics()
    assert not [d for d in diagnostics if "picture" in d], diagnostics
    (page,) = pdftoppm(data, tmp_path)
    assert close(page.pixel(*at)[:3], expected, 2), (name, page.pixel(*at))


def test_a_picture_with_and_without_effects_is_two_image_objects(tmp_path):
    prs = picture_deck([png(6, 5, GREY)], count=2)
    data = prs.to_bytes()
    data = decks.edit_part(data, "ppt/slides/slide2.xml", lambda x: re.sub(
        rb'<a:blip r:embed="(rId\d+)"\s*/>', rb'<a:blip r:embed="\1"><a:grayscl/></a:blip>', x))
    prs = kavlo.Presentation.from_bytes(data)
    assert image_objects(prs.to_pdf()) == 2
    # The same effects on both slides share one object again.
    data = decks.edit_part(data, "ppt/slides/slide1.xml", lambda x: re.sub(
        rb'<a:blip r:embed="(rId\d+)"\s*/>', rb'<a:blip r:embed="\1"><a:grayscl/></a:blip>', x))
    assert image_objects(kavlo.Presentation.from_bytes(data).to_pdf()) == 1


def test_an_effect_whose_colours_do_not_resolve_is_left_out_with_a_diagnostic():
    prs = with_blip_effects(picture_deck([png(6, 5, GREY)]),
                            f'<a:duotone><a:schemeClr val="phClr"/>{srgb("FF0000")}</a:duotone>')
    (image,) = prs.render_slides(dpi=72)
    assert close(ri.decode_png(image).pixel(144, 144)[:3], GREY, 2)
    _, diagnostics = prs.to_pdf_with_diagnostics()
    assert "picture colour effect a:duotone left out: its colours do not resolve" in diagnostics


# --- Tiled pictures and theme pictures ----------------------------------------

BLUE = (20, 40, 230)


def halves_png(size: int = 8) -> bytes:
    """A square PNG whose left half is RED and right half BLUE."""
    row = b"\0" + bytes(RED) * (size // 2) + bytes(BLUE) * (size // 2)
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(row * size))
            + png_chunk(b"IEND", b""))


def tiled_background_deck(scale: int, flip: str = "none") -> kavlo.Presentation:
    """One slide whose own background tiles the halves picture at `scale`
    thousandths of a percent; at 100000 a tile is 6 points (8 pixels at 96 dpi)."""
    def change(xml: bytes) -> bytes:
        text = xml.decode()
        rid = re.search(r'<a:blip r:embed="(rId\d+)"', text).group(1)
        text = re.sub(r"<p:pic>.*</p:pic>", "", text, flags=re.S)
        bg = (f'<p:bg><p:bgPr><a:blipFill><a:blip r:embed="{rid}"/><a:tile tx="0" ty="0" sx="{scale}" '
              f'sy="{scale}" flip="{flip}" algn="tl"/></a:blipFill><a:effectLst/></p:bgPr></p:bg>')
        return text.replace("<p:cSld>", "<p:cSld>" + bg, 1).encode()

    data = picture_deck([halves_png()]).to_bytes()
    return kavlo.Presentation.from_bytes(decks.edit_part(data, "ppt/slides/slide1.xml", change))


def tile_colours(image: ri.Image, dpi: int, tile: float, columns) -> list:
    """The colours at the middle of the left and right half of each tile
    column, on the row of tiles that starts at 120 points."""
    scale = dpi / 72
    y = round((120 + tile / 2) * scale)
    return [(image.pixel(round((c * tile + tile / 4) * scale), y)[:3],
             image.pixel(round((c * tile + 3 * tile / 4) * scale), y)[:3]) for c in columns]


@pytest.mark.parametrize("flip", ["none", "x"])
def test_a_tiled_picture_of_ten_thousand_tiles_is_drawn_in_png_and_pdf(flip, tmp_path):
    # 6-point tiles over a 960 x 540 page: 160 x 90 = 14,400 tiles.
    prs = tiled_background_deck(100000, flip)
    columns = [0, 1, 2, 51, 159]
    plain = [(RED, BLUE)] * len(columns)
    mirrored = [(BLUE, RED) if c % 2 else (RED, BLUE) for c in columns]
    expected = mirrored if flip == "x" else plain
    (image,) = prs.render_slides(dpi=144)
    drawn = tile_colours(ri.decode_png(image), 144, 6, columns)
    assert all(close(a, b, 3) and close(c, d, 3) for (a, c), (b, d) in zip(drawn, expected)), drawn
    data, diagnostics = prs.to_pdf_with_diagnostics()
    assert not [d for d in diagnostics if "picture" in d], diagnostics
    # One tiling pattern paints every tile, whatever their number.
    assert data.count(b"/PatternType 1") == 1
    assert image_objects(data) == 1
    (page,) = pdftoppm(data, tmp_path, dpi=144)
    drawn = tile_colours(page, 144, 6, columns)
    assert all(close(a, b, 3) and close(c, d, 3) for (a, c), (b, d) in zip(drawn, expected)), drawn


def test_the_pdf_of_a_tiled_picture_does_not_grow_with_its_tiles():
    sizes = [len(tiled_background_deck(scale).to_pdf()) for scale in (100000, 50000, 25000)]
    # 14,400, 57,600 and 230,400 tiles.
    assert max(sizes) - min(sizes) < 64, sizes


def test_a_tiled_picture_beyond_the_tile_limit_is_left_out_with_a_diagnostic():
    # Tiles of 0.06 points: 16,000 x 9,000 of them.
    prs = tiled_background_deck(1000)
    (image,) = prs.render_slides(dpi=36)
    assert ri.decode_png(image).pixel(100, 100)[:3] == (255, 255, 255)
    _, diagnostics = prs.to_pdf_with_diagnostics()
    assert any("above the 1048576 tile limit" in d for d in diagnostics), diagnostics


def with_theme_picture_fill(prs: kavlo.Presentation, effects: str) -> kavlo.Presentation:
    """The deck with the first slide's picture replaced by a rectangle whose
    style's fillRef names the theme's third fill style, made a picture of the
    same image with `effects` in its blip; the fillRef colour is green."""
    parts = decks.entries(prs.to_bytes())
    slide = parts["ppt/slides/slide1.xml"].decode()
    rels = parts["ppt/slides/_rels/slide1.xml.rels"].decode()
    rid = re.search(r'<a:blip r:embed="(rId\d+)"', slide).group(1)
    target = re.search(rf'Id="{rid}"[^>]*Target="([^"]+)"', rels) or re.search(
        rf'Target="([^"]+)"[^>]*Id="{rid}"', rels)
    shape = ('<p:sp><p:nvSpPr><p:cNvPr id="40" name="Themed"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>'
             f'<a:off x="{72 * EMU}" y="{72 * EMU}"/><a:ext cx="{144 * EMU}" cy="{144 * EMU}"/></a:xfrm>'
             '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:style><a:lnRef idx="0"><a:srgbClr '
             'val="000000"/></a:lnRef><a:fillRef idx="3"><a:srgbClr val="00FF00"/></a:fillRef><a:effectRef idx="0">'
             '<a:srgbClr val="000000"/></a:effectRef><a:fontRef idx="minor"/></p:style></p:sp>')
    parts["ppt/slides/slide1.xml"] = re.sub(r"<p:pic>.*</p:pic>", shape, slide, flags=re.S).encode()
    theme_name = next(n for n in parts if re.fullmatch(r"ppt/theme/theme\d+\.xml", n))
    theme = parts[theme_name].decode()
    solid = '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
    picture = (f'<a:blipFill><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/'
               f'relationships" r:embed="rIdThemePicture">{effects}</a:blip><a:stretch><a:fillRect/></a:stretch>'
               "</a:blipFill>")
    theme = re.sub(r"<a:fillStyleLst>.*?</a:fillStyleLst>", f"<a:fillStyleLst>{solid}{solid}{picture}</a:fillStyleLst>",
                   theme, count=1, flags=re.S)
    parts[theme_name] = theme.encode()
    theme_rels = theme_name.replace("theme/", "theme/_rels/") + ".rels"
    media = target.group(1)
    relationship = ('<Relationship Id="rIdThemePicture" Type="http://schemas.openxmlformats.org/officeDocument/'
                    f'2006/relationships/image" Target="{media}"/>')
    existing = parts.get(theme_rels, b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships '
                         b'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"></Relationships>')
    parts[theme_rels] = existing.replace(b"</Relationships>", relationship.encode() + b"</Relationships>")
    return kavlo.Presentation.from_bytes(decks.rezip(parts))


def test_a_shape_filled_by_a_theme_picture_draws_it_with_its_effects(tmp_path):
    # Grey through a duotone from the fillRef's green (phClr) to white.
    prs = with_theme_picture_fill(picture_deck([png(6, 5, GREY)]),
                                  '<a:duotone><a:schemeClr val="phClr"/><a:srgbClr val="FFFFFF"/></a:duotone>')
    expected = (128, 255, 128)
    (image,) = prs.render_slides(dpi=72)
    assert close(ri.decode_png(image).pixel(144, 144)[:3], expected, 3), ri.decode_png(image).pixel(144, 144)
    data, diagnostics = prs.to_pdf_with_diagnostics()
    assert not [d for d in diagnostics if "picture" in d], diagnostics
    (page,) = pdftoppm(data, tmp_path)
    assert close(page.pixel(144, 144)[:3], expected, 3), page.pixel(144, 144)


def with_ole_preview(prs: kavlo.Presentation, effects: str) -> kavlo.Presentation:
    """The deck with the first slide's picture turned into the preview of an
    OLE object, `effects` in its blip."""
    def change(xml: bytes) -> bytes:
        text = xml.decode()
        rid = re.search(r'<a:blip r:embed="(rId\d+)"', text).group(1)
        preview = ('<p:pic><p:nvPicPr><p:cNvPr id="0" name=""/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>'
                   f'<a:blip r:embed="{rid}">{effects}</a:blip><a:stretch><a:fillRect/></a:stretch></p:blipFill>'
                   f'<p:spPr><a:xfrm><a:off x="{72 * EMU}" y="{72 * EMU}"/><a:ext cx="{144 * EMU}" '
                   f'cy="{144 * EMU}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>')
        frame = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="41" name="Object"/><p:cNvGraphicFramePr/>'
                 f'<p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x="{72 * EMU}" y="{72 * EMU}"/><a:ext '
                 f'cx="{144 * EMU}" cy="{144 * EMU}"/></p:xfrm><a:graphic><a:graphicData '
                 'uri="http://schemas.openxmlformats.org/presentationml/2006/ole"><p:oleObj name="Sheet" '
                 f'progId="Excel.Sheet.12"><p:embed/>{preview}</p:oleObj></a:graphicData></a:graphic>'
                 "</p:graphicFrame>")
        return re.sub(r"<p:pic>.*</p:pic>", frame, text, flags=re.S).encode()

    data = prs.to_bytes()
    return kavlo.Presentation.from_bytes(decks.edit_part(data, "ppt/slides/slide1.xml", change))


def test_an_ole_preview_takes_its_blips_colour_effects(tmp_path):
    prs = with_ole_preview(picture_deck([png(6, 5, RED)]), "<a:grayscl/>")
    (image,) = prs.render_slides(dpi=72)
    assert close(ri.decode_png(image).pixel(144, 144)[:3], (85, 85, 85), 2), ri.decode_png(image).pixel(144, 144)
    data = prs.to_pdf()
    (page,) = pdftoppm(data, tmp_path)
    assert close(page.pixel(144, 144)[:3], (85, 85, 85), 2), page.pixel(144, 144)
