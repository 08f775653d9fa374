"""Pictures go into the PDF as they are stored where a reader's filters can
take them: a JPEG (baseline or progressive, colour or grey, whatever its
JFIF density says) is its own DCT stream, byte for byte, never decoded; a
PNG whose rows a predictor carries keeps its compressed rows.

JPEG files are made by libjpeg's cjpeg and the PDF is read back by poppler's
pdfimages and checked by qpdf; each test skips without the tool it needs.
"""
from __future__ import annotations

import shutil
import subprocess
from pathlib import Path

import pytest

import kavlo

import decks
from test_render_pictures import png

TOOLS = {name: shutil.which(name) for name in ("cjpeg", "pdfimages", "qpdf")}


def need(*names: str) -> None:
    for name in names:
        if TOOLS[name] is None:
            pytest.skip(f"{name} is not installed")


def ppm(width: int, height: int) -> bytes:
    """A colour gradient, so that the picture is not flat."""
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes(((x * 255) // max(width - 1, 1), (y * 255) // max(height - 1, 1), 96))
    return b"P6 %d %d 255\n" % (width, height) + bytes(pixels)


def cjpeg(tmp_path: Path, *options: str, width: int = 40, height: int = 24) -> bytes:
    source = tmp_path / "source.ppm"
    source.write_bytes(ppm(width, height))
    return subprocess.run([TOOLS["cjpeg"], "-quality", "80", *options, str(source)], check=True,
                          capture_output=True).stdout


def zero_density(jpeg: bytes) -> bytes:
    """The JFIF segment's unit and densities set to 0 (as some producers write them)."""
    at = jpeg.index(b"JFIF\0")
    return jpeg[:at + 7] + b"\0\0\0\0\0" + jpeg[at + 12:]


def deck_with(picture: bytes, name: str) -> kavlo.Presentation:
    """A one-slide deck showing `picture`, stored under `ppt/media/{name}`
    whatever kavlo's own checks of new pictures make of it."""
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.shapes.add_picture(png(4, 4) if name.endswith(".png") else _placeholder_jpeg(), 914400, 914400,
                             3657600, 2194560)
    data = bytes(prs.to_bytes())
    parts = decks.entries(data)
    stored = next(n for n in parts if n.startswith("ppt/media/"))
    parts[stored] = picture
    return kavlo.Presentation.from_bytes(decks.rezip(parts))


_PLACEHOLDER: list[bytes] = []


def _placeholder_jpeg() -> bytes:
    if not _PLACEHOLDER:
        _PLACEHOLDER.append(subprocess.run([TOOLS["cjpeg"]], input=ppm(4, 4), check=True,
                                           capture_output=True).stdout)
    return _PLACEHOLDER[0]


def image_list(pdf: Path) -> list[list[str]]:
    lines = subprocess.run([TOOLS["pdfimages"], "-list", str(pdf)], check=True, capture_output=True,
                           text=True).stdout.splitlines()[2:]
    return [line.split() for line in lines]


def checked_pdf(prs: kavlo.Presentation, tmp_path: Path) -> Path:
    data, diagnostics = prs.to_pdf_with_diagnostics()
    assert not [d for d in diagnostics if "picture" in d], diagnostics
    path = tmp_path / "out.pdf"
    path.write_bytes(bytes(data))
    subprocess.run([TOOLS["qpdf"], "--check", str(path)], check=True, capture_output=True)
    return path


@pytest.mark.parametrize("name,options,change,colour", [
    ("baseline colour", (), None, "rgb"),
    ("progressive colour", ("-progressive",), None, "rgb"),
    ("baseline grey", ("-grayscale",), None, "gray"),
    ("progressive grey", ("-grayscale", "-progressive"), None, "gray"),
    ("a JFIF density of 0", (), zero_density, "rgb"),
    ("optimised Huffman tables, restart intervals", ("-optimize", "-restart", "1"), None, "rgb"),
], ids=lambda v: v if isinstance(v, str) else None)
def test_a_jpeg_is_its_own_dct_stream(name, options, change, colour, tmp_path):
    need("cjpeg", "pdfimages", "qpdf")
    jpeg = cjpeg(tmp_path, *options)
    if change:
        jpeg = change(jpeg)
    pdf = checked_pdf(deck_with(jpeg, "image1.jpeg"), tmp_path)
    listed = image_list(pdf)
    assert [(row[2], row[3], row[4], row[5], row[7], row[8]) for row in listed] == [
        ("image", "40", "24", colour, "8", "jpeg")], name
    # The stream is the file's bytes, untouched.
    subprocess.run([TOOLS["pdfimages"], "-j", str(pdf), str(tmp_path / "x")], check=True)
    assert (tmp_path / "x-000.jpg").read_bytes() == jpeg, name


def test_a_stored_png_keeps_its_rows_and_a_png_with_alpha_splits_it_out(tmp_path):
    need("pdfimages", "qpdf")
    opaque = checked_pdf(deck_with(png(30, 20), "image1.png"), tmp_path)
    assert [(row[2], row[5], row[8]) for row in image_list(opaque)] == [("image", "rgb", "image")]
    assert b"/Predictor 15" in opaque.read_bytes()
    translucent = checked_pdf(deck_with(png(30, 20, alpha=128), "image1.png"), tmp_path)
    assert [(row[2], row[5]) for row in image_list(translucent)] == [("image", "rgb"), ("smask", "gray")]


def noise_jpeg(tmp_path: Path, width: int, height: int) -> bytes:
    """A JPEG that hardly compresses, so that the file is several MiB."""
    import random

    rng = random.Random(7)
    source = tmp_path / "noise.ppm"
    source.write_bytes(b"P6 %d %d 255\n" % (width, height) + rng.randbytes(width * height * 3))
    return subprocess.run([TOOLS["cjpeg"], "-quality", "95", str(source)], check=True, capture_output=True).stdout


def test_a_large_result_comes_back_whole(tmp_path):
    """A result of several MiB is handed to Python a piece at a time: the
    PDF carries the picture byte for byte and the other PDF entries and a
    multi-page TIFF come back whole too."""
    need("cjpeg", "pdfimages", "qpdf")
    jpeg = noise_jpeg(tmp_path, 2400, 1600)
    assert len(jpeg) > 4 * 2 ** 20
    prs = deck_with(jpeg, "image1.jpeg")
    pdf = checked_pdf(prs, tmp_path)
    assert pdf.read_bytes() == bytes(prs.to_pdf())
    subprocess.run([TOOLS["pdfimages"], "-j", str(pdf), str(tmp_path / "x")], check=True)
    assert (tmp_path / "x-000.jpg").read_bytes() == jpeg
    for entry in ("to_pdfa", "to_notes_pdf", "to_handout_pdf"):
        data = bytes(getattr(prs, entry)())
        assert data.startswith(b"%PDF-") and data.rstrip().endswith(b"%%EOF"), entry
        assert jpeg in data, entry
        path = tmp_path / f"{entry}.pdf"
        path.write_bytes(data)
        subprocess.run([TOOLS["qpdf"], "--check", str(path)], check=True, capture_output=True)
    import raster_images as ri

    tiff = prs.render_slides(dpi=150, format="tiff")
    assert len(tiff) > 4 * 2 ** 20
    (page,) = ri.tiff_pages(tiff)
    import math

    assert (page.image.width, page.image.height) == tuple(
        math.ceil(side / 12700 * (150 / 72)) for side in (prs.slide_width, prs.slide_height))
    assert page.image.pixels[:3] == b"\xff\xff\xff"
