"""The raster entries of Presentation for slides: render_slides,
render_all_slides, render_slide_to_png and their diagnostics forms.

Each entry takes a shared claim, converts its arguments and the font
arguments, renders every slide of a written-back copy of the deck with the
interpreter lock released, and paints the pages it returns. The images are
read back here by readers of their own (raster_images) and, when installed,
by pngcheck, djpeg and tiffinfo.
"""
from __future__ import annotations

import math
import re
import shutil
import sys
import threading
import time
from pathlib import Path

import pytest

import kavlo
from kavlo import KavloError

import decks
import raster_images as ri

RENDER = "presentation render failed: "
LIMIT = 268435456
DPI_MESSAGE = "dpi must be above 0 and at most 600, got {}"
ENTRIES = ["render_slides", "render_all_slides", "render_all_slides_with_diagnostics", "render_slide_to_png",
           "render_slide_to_png_with_diagnostics"]
# Low resolutions keep the images small: a 960 x 540 point slide at 9 dpi
# is 120 x 68 pixels.
DPI = 9
SYSTEM_FONT = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")


def call(prs, entry, *args, **kwargs):
    """The entry called with the slide index it needs."""
    if entry.startswith("render_slide_to_png"):
        args = (0, *args)
    return getattr(prs, entry)(*args, **kwargs)


def images_of(entry, result):
    """The list of images an entry returned, whatever its shape."""
    if entry.endswith("_with_diagnostics"):
        result = result[0]
    return [result] if entry.startswith("render_slide_to_png") else result


def pixel_size(points: float, dpi: float) -> int:
    return math.ceil(points * (dpi / 72))


def slide_points(prs) -> tuple[float, float]:
    return prs.slide_width / 12700, prs.slide_height / 12700


# --- Signatures -------------------------------------------------------------

@pytest.mark.parametrize("entry,signature", [
    ("render_slides", '($self, *, dpi=150.0, format="png", quality=None, transparent=False, slides=None, '
                      'fonts=None, font_dir=None, font_dirs=None)'),
    ("render_all_slides", "($self, dpi=150.0, *, fonts=None, font_dir=None, font_dirs=None)"),
    ("render_all_slides_with_diagnostics", "($self, dpi=150.0, *, fonts=None, font_dir=None, font_dirs=None)"),
    ("render_slide_to_png", "($self, slide_index, dpi=150.0, *, fonts=None, font_dir=None, font_dirs=None)"),
    ("render_slide_to_png_with_diagnostics",
     "($self, slide_index, dpi=150.0, *, fonts=None, font_dir=None, font_dirs=None)"),
])
def test_entries_publish_their_signatures(entry, signature):
    assert getattr(kavlo.Presentation, entry).__text_signature__ == signature


def test_render_slides_docstring_begins_with_its_fixed_text_and_every_entry_has_one():
    assert kavlo.Presentation.render_slides.__doc__.startswith(
        "Renders slides as PNG or JPEG images, one per slide, or as one\n"
        "multi-page TIFF. `slides` picks zero-based slides, all by default.\n"
        "`quality` (JPEG, 90 by default) and `transparent` (PNG) raise for\n"
        "another format rather than being ignored.")
    for entry in ENTRIES[1:]:
        assert getattr(kavlo.Presentation, entry).__doc__, entry


def test_render_slides_takes_keywords_only():
    prs = decks.open_deck(1)
    with pytest.raises(TypeError):
        prs.render_slides(DPI)
    with pytest.raises(TypeError):
        prs.render_slides(resolution=DPI)
    with pytest.raises(TypeError):
        prs.render_all_slides(DPI, [])
    with pytest.raises(TypeError):
        prs.render_slide_to_png()


# --- Argument errors --------------------------------------------------------

OPTION_RULES = [
    # (keyword arguments, message)
    ({"format": "png", "quality": 80},
     'quality applies to JPEG only, drop it or pass format="jpeg" (format is "png")'),
    ({"format": "tiff", "quality": 80},
     'quality applies to JPEG only, drop it or pass format="jpeg" (format is "tiff")'),
    ({"format": "bmp", "quality": 80},
     'quality applies to JPEG only, drop it or pass format="jpeg" (format is "bmp")'),
    ({"format": "JPEG", "quality": 80},
     'quality applies to JPEG only, drop it or pass format="jpeg" (format is "JPEG")'),
    ({"format": "jpeg", "quality": 0}, "JPEG quality must be from 1 to 100, got 0"),
    ({"format": "jpg", "quality": 101}, "JPEG quality must be from 1 to 100, got 101"),
    ({"format": "jpeg", "quality": -5}, "JPEG quality must be from 1 to 100, got -5"),
    ({"format": "jpeg", "quality": 80, "transparent": True},
     'transparent applies to PNG only, drop it or pass format="png" (format is "jpeg")'),
    ({"format": "jpeg", "quality": 0, "transparent": True},
     'transparent applies to PNG only, drop it or pass format="png" (format is "jpeg")'),
    ({"format": "jpeg", "transparent": True},
     'transparent applies to PNG only, drop it or pass format="png" (format is "jpeg")'),
    ({"format": "tif", "transparent": True},
     'transparent applies to PNG only, drop it or pass format="png" (format is "tif")'),
    ({"format": "PNG", "transparent": True},
     'transparent applies to PNG only, drop it or pass format="png" (format is "PNG")'),
    ({"format": "PNG"}, 'unknown raster format "PNG", expected png, jpeg, or tiff'),
    ({"format": "gif"}, 'unknown raster format "gif", expected png, jpeg, or tiff'),
    ({"format": ""}, 'unknown raster format "", expected png, jpeg, or tiff'),
    ({"format": "png "}, 'unknown raster format "png ", expected png, jpeg, or tiff'),
    ({"format": 'a"b'}, 'unknown raster format "a\\"b", expected png, jpeg, or tiff'),
]


@pytest.mark.parametrize("kwargs,message", OPTION_RULES)
def test_render_slides_option_rules(kwargs, message):
    prs = decks.open_deck(1)
    with pytest.raises(ValueError) as info:
        prs.render_slides(dpi=DPI, **kwargs)
    assert type(info.value) is ValueError
    assert str(info.value) == message


@pytest.mark.parametrize("kwargs", [{"format": "bmp"}, {"format": "png", "quality": 1}])
def test_option_rules_come_before_font_directories_and_the_dpi(kwargs, tmp_path):
    prs = decks.open_deck(1)
    with pytest.raises(ValueError):
        prs.render_slides(dpi=0, font_dir=tmp_path / "missing", **kwargs)
    with pytest.raises(ValueError):
        prs.render_slides(font_dir=tmp_path, font_dirs=[tmp_path], **kwargs)
    # The conversion of the font arguments comes before the option rules.
    with pytest.raises(TypeError, match="fonts"):
        prs.render_slides(fonts="x", **kwargs)
    with pytest.raises(TypeError, match="font_dir"):
        prs.render_slides(font_dir=3, **kwargs)


CONVERSIONS = [
    # (entry, positional arguments, keyword arguments, exception, argument named)
    ("render_slides", (), {"dpi": "150"}, TypeError, "dpi"),
    ("render_slides", (), {"dpi": None}, TypeError, "dpi"),
    ("render_slides", (), {"format": b"png"}, TypeError, "format"),
    ("render_slides", (), {"format": None}, TypeError, "format"),
    ("render_slides", (), {"format": "jpeg", "quality": "80"}, TypeError, "quality"),
    ("render_slides", (), {"format": "jpeg", "quality": 80.0}, TypeError, "quality"),
    ("render_slides", (), {"format": "jpeg", "quality": 2 ** 63}, OverflowError, None),
    ("render_slides", (), {"transparent": 1}, TypeError, "transparent"),
    ("render_slides", (), {"transparent": None}, TypeError, "transparent"),
    ("render_slides", (), {"slides": "0"}, TypeError, "slides"),
    ("render_slides", (), {"slides": 0}, TypeError, "slides"),
    ("render_slides", (), {"slides": iter([0])}, TypeError, "slides"),
    ("render_slides", (), {"slides": [0, "1"]}, TypeError, "slides"),
    ("render_slides", (), {"slides": [0.0]}, TypeError, "slides"),
    ("render_slides", (), {"slides": [-1]}, OverflowError, None),
    ("render_all_slides", ("150",), {}, TypeError, "dpi"),
    ("render_all_slides_with_diagnostics", (None,), {}, TypeError, "dpi"),
    ("render_slide_to_png", ("0",), {}, TypeError, "slide_index"),
    ("render_slide_to_png", (0.0,), {}, TypeError, "slide_index"),
    ("render_slide_to_png", (-1,), {}, OverflowError, None),
    ("render_slide_to_png_with_diagnostics", (-1,), {}, OverflowError, None),
    ("render_slide_to_png", (0, "9"), {}, TypeError, "dpi"),
]


@pytest.mark.parametrize("entry,args,kwargs,error,name", CONVERSIONS)
def test_arguments_of_the_wrong_form(entry, args, kwargs, error, name):
    prs = decks.open_deck(1)
    with pytest.raises(error) as info:
        getattr(prs, entry)(*args, **kwargs)
    assert type(info.value) is error
    if name:
        assert name in str(info.value)


def test_dpi_takes_ints_and_objects_with_a_float_conversion():
    class Resolution:
        def __float__(self):
            return 9.0

    prs = decks.open_deck(1)
    expected = prs.render_all_slides(9.0)
    assert prs.render_all_slides(9) == expected
    assert prs.render_all_slides(Resolution()) == expected
    assert prs.render_slides(dpi=Resolution()) == expected


def font_argument_cases(tmp_path: Path):
    """(keyword arguments, exception class, message pattern) for bad font arguments."""
    empty = tmp_path / "empty"
    empty.mkdir()
    a_file = tmp_path / "plain.txt"
    a_file.write_text("not a directory")
    broken = tmp_path / "broken"
    broken.mkdir()
    (broken / "bad.ttf").write_bytes(b"this is no font")
    missing = tmp_path / "missing"
    return [
        ({"fonts": "House Sans"}, TypeError, "fonts"),
        ({"fonts": [("House Sans", bytearray(b"x"))]}, TypeError, "fonts"),
        ({"font_dir": 5}, TypeError, "font_dir"),
        ({"font_dir": str(empty), "font_dirs": []}, ValueError,
         "^font_dir and font_dirs cannot be supplied together$"),
        ({"font_dirs": str(empty)}, TypeError, "^font_dirs must be a sequence of paths, not a scalar string or bytes$"),
        ({"font_dirs": [str(empty), 3]}, TypeError, "^font_dirs must be a sequence of paths$"),
        ({"font_dir": missing}, FileNotFoundError, "^font directory " + re.escape(str(missing)) + ": "),
        ({"font_dir": a_file}, NotADirectoryError,
         "^font directory " + re.escape(str(a_file)) + " is not a directory$"),
        ({"font_dir": broken}, KavloError,
         "^font parsing error: font file " + re.escape(str(broken / "bad.ttf")) + ": "),
    ]


@pytest.mark.parametrize("entry", ENTRIES)
def test_bad_font_arguments_raise_before_anything_is_rendered(entry, tmp_path):
    prs = decks.open_deck(1)
    before = prs.to_bytes()
    for kwargs, error, pattern in font_argument_cases(tmp_path):
        # dpi 0 would fail later: the font arguments are read first.
        with pytest.raises(error, match=pattern) as info:
            call(prs, entry, dpi=0, **kwargs)
        assert type(info.value) is error, kwargs
    assert prs.to_bytes() == before


# --- Errors of the pipeline ---------------------------------------------------

@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("dpi,shown", [
    (0, "0"), (-0.0, "-0"), (-1, "-1"), (600.0001, "600.0001"), (601, "601"), (1e300, "1" + "0" * 300),
    (float("nan"), "NaN"), (float("inf"), "inf"), (float("-inf"), "-inf"),
])
def test_dpi_outside_the_range(entry, dpi, shown):
    prs = decks.open_deck(1)
    with pytest.raises(ValueError) as info:
        call(prs, entry, dpi=dpi)
    assert type(info.value) is ValueError
    assert str(info.value) == DPI_MESSAGE.format(shown)


def test_dpi_600_is_accepted_when_the_pages_fit():
    prs = decks.open_deck(1)
    prs.slide_width, prs.slide_height = 914400, 457200  # 1 x 0.5 inches: 600 x 300 pixels
    (png,) = prs.render_slides(dpi=600)
    assert ri.decode_png(png).width == 600
    assert ri.decode_png(prs.render_slide_to_png(0, 600)).height == 300


@pytest.mark.parametrize("slides,kind,message", [
    ([], KavloError, RENDER + "raster slide selection is empty"),
    ((), KavloError, RENDER + "raster slide selection is empty"),
    ([0, 0], KavloError, RENDER + "raster slide selection contains duplicate indices"),
    ([2, 1, 2], KavloError, RENDER + "raster slide selection contains duplicate indices"),
    ([5], IndexError, "slide index 5 is out of range for 3 slides"),
    ([3], IndexError, "slide index 3 is out of range for 3 slides"),
    ([0, 2 ** 64 - 1], IndexError, f"slide index {2 ** 64 - 1} is out of range for 3 slides"),
    # Each index is checked for range, then for repetition, in order.
    ([0, 0, 7], KavloError, RENDER + "raster slide selection contains duplicate indices"),
    ([0, 7, 0], IndexError, "slide index 7 is out of range for 3 slides"),
])
def test_slide_selection_errors(slides, kind, message):
    prs = decks.open_deck(3)
    with pytest.raises(kind) as info:
        prs.render_slides(dpi=DPI, slides=slides)
    assert type(info.value) is kind
    assert str(info.value) == message


def test_a_deck_without_slides_renders_no_image():
    prs = kavlo.Presentation()
    # Every slide of no slides is no image, in every format.
    for fmt in ("png", "jpeg", "tiff"):
        assert prs.render_slides(dpi=DPI, format=fmt) == []
    # A selection given empty is still refused.
    with pytest.raises(KavloError) as info:
        prs.render_slides(dpi=DPI, slides=[])
    assert str(info.value) == RENDER + "raster slide selection is empty"
    with pytest.raises(ValueError, match="^dpi "):
        prs.render_slides(dpi=0)
    # The fixed-format family has nothing to paint.
    assert prs.render_all_slides(DPI) == []
    assert prs.render_slide_to_png(0, DPI) is None
    assert prs.render_slide_to_png_with_diagnostics(0, DPI) == (None, ())


def test_the_dpi_is_checked_before_the_selection():
    with pytest.raises(ValueError, match="^dpi "):
        kavlo.Presentation().render_slides(dpi=0)
    with pytest.raises(ValueError, match="^dpi "):
        decks.open_deck(1).render_slides(dpi=0, slides=[4])


def test_slide_size_pre_check():
    # 18,288,000 EMU square at 600 dpi: 12,000 x 12,000 pixels, 576,000,000
    # bytes, over the limit for one page; nothing is rendered to find out.
    prs = decks.open_deck(2)
    prs.slide_width = prs.slide_height = 18288000
    with pytest.raises(KavloError) as info:
        prs.render_slides(dpi=600)
    assert str(info.value) == RENDER + "raster selection exceeds the decoded-output limit"
    with pytest.raises(KavloError) as info:
        prs.render_slides(dpi=600, slides=[1, 0], format="tiff")
    assert str(info.value) == RENDER + "raster selection exceeds the decoded-output limit"


def test_the_rendered_pages_are_checked_against_the_budget():
    prs = decks.open_deck(2)
    prs.slide_width = prs.slide_height = 18288000
    with pytest.raises(KavloError, match="raster selection exceeds"):
        prs.render_slides(dpi=600)
    # The fixed-format family checks the rendered pages only.
    for entry in ("render_all_slides", "render_all_slides_with_diagnostics"):
        with pytest.raises(KavloError) as info:
            getattr(prs, entry)(600)
        assert str(info.value) == RENDER + f"raster export exceeds the {LIMIT} byte decoded-output limit"


def test_the_rendered_pages_can_fail_the_budget_that_the_slide_size_passed():
    # 396 x 2440 points at 600 dpi: the slide size in EMU gives 3300 x 20,334
    # pixels (268,408,800 bytes, within the limit), the page in points rounds
    # up to 3301 x 20,334 (268,490,136 bytes, over it). Nothing is painted
    # either way.
    prs = decks.open_deck(1)
    prs.slide_width, prs.slide_height = 5029200, 30988000
    with pytest.raises(KavloError) as info:
        prs.render_slides(dpi=600)
    assert str(info.value) == RENDER + f"raster export exceeds the {LIMIT} byte decoded-output limit"


def test_the_limit_holds_for_each_page_not_for_the_deck():
    # 40 slides of 16:9 at the default 150 dpi: 2001 x 1125 pixels (960
    # points times 150 / 72 rounds up), 9,004,500 bytes a page and 360,180,000
    # for the deck. Pages are painted one at a
    # time, so the deck's length does not count.
    prs = decks.open_deck(40)
    images = prs.render_slides()
    assert len(images) == 40
    assert {ri.png_size(png) for png in images} == {(2001, 1125)}
    assert len(prs.render_all_slides(150)) == 40
    assert len(ri.tiff_pages(prs.render_slides(dpi=30, format="tiff"))) == 40


def test_every_entry_checks_the_dpi_before_rendering():
    # A deck whose presentation part cannot be rendered: a bad DPI is
    # reported before the broken part is reached, in every entry.
    data = decks.edit_part(decks.deck_bytes(1), "ppt/presentation.xml",
                           lambda xml: xml.replace(b"<p:presentation ", b'<p:presentation firstSlideNum="x" ', 1))
    prs = kavlo.Presentation.from_bytes(data)
    broken = RENDER + "invalid value: invalid firstSlideNum: x"
    for entry in ENTRIES:
        with pytest.raises(ValueError) as info:
            call(prs, entry, dpi=0)
        assert str(info.value) == DPI_MESSAGE.format("0"), entry
        with pytest.raises(KavloError) as info:
            call(prs, entry, dpi=DPI)
        assert str(info.value) == broken, entry


def test_render_slide_to_png_beyond_the_slides():
    prs = decks.open_deck(2)
    assert prs.render_slide_to_png(2, DPI) is None
    assert prs.render_slide_to_png(2 ** 64 - 1, DPI) is None
    assert prs.render_slide_to_png_with_diagnostics(2, DPI) == (None, ())
    # The DPI is checked all the same.
    with pytest.raises(ValueError) as info:
        prs.render_slide_to_png(2, 0)
    assert str(info.value) == DPI_MESSAGE.format("0")
    with pytest.raises(ValueError) as info:
        prs.render_slide_to_png_with_diagnostics(5, float("nan"))
    assert str(info.value) == DPI_MESSAGE.format("NaN")


@pytest.mark.parametrize("entry,kwargs", [
    ("render_all_slides", {}),
    ("render_slide_to_png", {}),
    ("render_slides", {}),
    ("render_slides", {"format": "jpeg"}),
    ("render_slides", {"format": "tiff"}),
])
def test_a_page_wider_than_the_surface_limit_cannot_be_painted(entry, kwargs):
    # 56 x 0.3 inches at 600 dpi: 33,600 x 180 pixels, within the budget but
    # beyond the 32,767 pixels a side the painter can draw.
    prs = decks.open_deck(1)
    prs.slide_width, prs.slide_height = 51206400, 274320
    with pytest.raises(KavloError) as info:
        call(prs, entry, dpi=600, **kwargs)
    assert str(info.value) == RENDER + "could not rasterize export page 1"
    # Below the limit it paints: 585 dpi gives 32,760 pixels.
    (png,) = prs.render_slides(dpi=585)
    assert ri.png_size(png) == (32760, 176)


# --- The images ----------------------------------------------------------------

def check_png(data: bytes, tmp_path: Path, width: int, height: int) -> ri.Image:
    """An 8-bit RGBA PNG of that size, without ancillary chunks, that pngcheck accepts."""
    assert type(data) is bytes
    kinds = [kind for kind, _body in ri.png_chunks(data)]
    assert kinds[0] == b"IHDR" and kinds[-1] == b"IEND"
    assert set(kinds[1:-1]) == {b"IDAT"}, kinds  # no pHYs or other ancillary chunk
    image = ri.decode_png(data)
    assert (image.width, image.height, image.channels) == (width, height, 4)
    report = ri.check_with_tool("png", data, tmp_path)
    if report is not None:
        assert f"{width} x {height} image, 32-bit RGB+alpha, non-interlaced" in report, report
    return image


def test_render_slides_writes_one_png_per_slide(tmp_path):
    prs = decks.open_deck(3)
    width, height = (pixel_size(side, DPI) for side in slide_points(prs))
    images = prs.render_slides(dpi=DPI)
    assert type(images) is list and len(images) == 3
    decoded = [check_png(png, tmp_path, width, height) for png in images]
    # The slides carry different texts, and the ground is opaque white.
    assert len({image.pixels for image in decoded}) == 3
    for image in decoded:
        assert image.pixel(0, 0) == (255, 255, 255, 255)
        assert all(image.pixels[at] == 255 for at in range(3, len(image.pixels), 4))
        assert any(image.pixel(x, y)[:3] != (255, 255, 255) for x in range(width) for y in range(height))


def test_the_entries_agree_on_every_png():
    prs = decks.open_deck(3, hidden=frozenset({1}))
    images = prs.render_slides(dpi=DPI)
    assert prs.render_slides(dpi=DPI, format="png") == images
    assert prs.render_slides(dpi=DPI, slides=[0, 1, 2]) == images
    assert prs.render_all_slides(DPI) == images
    assert prs.render_all_slides(dpi=DPI) == images
    listed, diagnostics = prs.render_all_slides_with_diagnostics(DPI)
    assert listed == images and type(diagnostics) is tuple
    assert all(type(text) is str for text in diagnostics)
    for index, png in enumerate(images):
        assert prs.render_slide_to_png(index, DPI) == png
        result = prs.render_slide_to_png_with_diagnostics(index, dpi=DPI)
        assert type(result) is tuple and len(result) == 2
        assert result[0] == png and type(result[1]) is tuple


def test_a_selection_comes_back_in_its_order():
    prs = decks.open_deck(3)
    images = prs.render_all_slides(DPI)
    assert prs.render_slides(dpi=DPI, slides=[2, 0]) == [images[2], images[0]]
    assert prs.render_slides(dpi=DPI, slides=(1,)) == [images[1]]


def test_the_default_resolution_is_150_dpi():
    prs = decks.open_deck(1)
    prs.slide_width, prs.slide_height = 457200, 228600  # 36 x 18 points
    for png in (prs.render_slides()[0], prs.render_all_slides()[0], prs.render_slide_to_png(0)):
        image = ri.decode_png(png)
        assert (image.width, image.height) == (75, 38)


@pytest.mark.parametrize("width_emu,dpi,pixels", [
    (130810, 72, 11),     # 10.3 points at 72 dpi round up
    (12192000, 150, 2001),  # 960 points x (150 / 72) lies just above 2000
    (914400, 96, 96),
])
def test_pixel_widths_round_up(width_emu, dpi, pixels):
    prs = decks.open_deck(1)
    prs.slide_width, prs.slide_height = width_emu, 12700
    (png,) = prs.render_slides(dpi=dpi)
    assert ri.decode_png(png).width == pixels
    assert ri.decode_png(prs.render_slide_to_png(0, dpi)).width == pixels


def blank_master_deck(slides: int = 1) -> kavlo.Presentation:
    """A deck whose master has no background, so the page has no ground of its own."""
    data = decks.deck_bytes(slides)
    parts = decks.entries(data)
    master = next(name for name in parts if re.fullmatch(r"ppt/slideMasters/slideMaster\d+\.xml", name))
    parts[master] = re.sub(rb"<p:bg>.*?</p:bg>", b"", parts[master], count=1, flags=re.S)
    return kavlo.Presentation.from_bytes(decks.rezip(parts))


def test_a_transparent_png_leaves_uncovered_pixels_clear(tmp_path):
    prs = blank_master_deck()
    width, height = (pixel_size(side, DPI) for side in slide_points(prs))
    (png,) = prs.render_slides(dpi=DPI, transparent=True)
    image = check_png(png, tmp_path, width, height)
    assert image.pixel(0, 0) == (0, 0, 0, 0)
    assert image.pixel(width - 1, height - 1) == (0, 0, 0, 0)
    # The text is drawn: some pixels are covered.
    assert any(image.pixels[at] for at in range(3, len(image.pixels), 4))
    # Without the flag the same page lies on opaque white, and so do JPEG and TIFF.
    opaque = ri.decode_png(prs.render_slides(dpi=DPI, transparent=False)[0])
    assert opaque.pixel(0, 0) == (255, 255, 255, 255)
    (page,) = ri.tiff_pages(prs.render_slides(dpi=DPI, format="tiff"))
    assert page.image.pixel(0, 0) == (255, 255, 255)
    assert page.image.rgb() == opaque.rgb()


def check_jpeg(data: bytes, tmp_path: Path, width: int, height: int) -> ri.JpegInfo:
    """A baseline JFIF 1.02 JPEG of that size that djpeg decodes."""
    assert type(data) is bytes
    info = ri.jpeg_info(data)
    assert info.sof == 0xC0  # baseline sequential
    assert (info.width, info.height) == (width, height)
    assert info.jfif == (1, 2, 0, 1, 1)  # version 1.02, no unit, 1:1
    assert 0xDD not in info.markers  # no restart interval
    header = ri.check_with_tool("jpeg", data, tmp_path)
    if header is not None:
        assert header.startswith(f"P6\n{width} {height}\n255\n"), header
    return info


@pytest.mark.parametrize("kwargs,luma", [
    ({"format": "jpeg"}, (1, 1)),           # quality 90 by default: 4:4:4 from 90 on
    ({"format": "jpg", "quality": 90}, (1, 1)),
    ({"format": "jpeg", "quality": 100}, (1, 1)),
    ({"format": "jpeg", "quality": 89}, (2, 2)),
    ({"format": "jpg", "quality": 1}, (2, 2)),
])
def test_jpeg_output(kwargs, luma, tmp_path):
    prs = decks.open_deck(2)
    width, height = (pixel_size(side, DPI * 4) for side in slide_points(prs))
    images = prs.render_slides(dpi=DPI * 4, **kwargs)
    assert type(images) is list and len(images) == 2
    for data in images:
        info = check_jpeg(data, tmp_path, width, height)
        assert [c[0] for c in info.components] == [1, 2, 3]
        assert info.components[0][1:] == luma
        assert info.components[1][1:] == info.components[2][1:] == (1, 1)


def test_jpeg_is_smaller_at_lower_quality():
    prs = decks.open_deck(1)
    (low,) = prs.render_slides(dpi=36, format="jpeg", quality=10)
    (high,) = prs.render_slides(dpi=36, format="jpeg", quality=95)
    assert len(low) < len(high)


@pytest.mark.parametrize("name", ["tiff", "tif"])
def test_tiff_holds_the_selection_in_order(name, tmp_path):
    prs = decks.open_deck(3)
    width, height = (pixel_size(side, DPI) for side in slide_points(prs))
    pngs = prs.render_all_slides(DPI)
    data = prs.render_slides(dpi=DPI, format=name, slides=[2, 0])
    assert type(data) is bytes
    pages = ri.tiff_pages(data)
    assert len(pages) == 2
    for page, source in zip(pages, (pngs[2], pngs[0])):
        tags = page.tags
        assert (tags[256], tags[257]) == ([width], [height])
        assert tags[258] == [8, 8, 8] and tags[277] == [3]
        assert tags[259] == [1] and tags[262] == [2] and tags[284] == [1]
        assert tags[278] == [max(1, math.ceil(1_000_000 / (3 * width)))]
        assert tags[282] == [(1, 1)] and tags[283] == [(1, 1)] and tags[296] == [1]
        # The pixels are those of the opaque PNG of the same slide.
        assert page.image.rgb() == ri.decode_png(source).rgb()
    report = ri.check_with_tool("tiff", data, tmp_path)
    if report is not None:
        assert report.count("TIFF Directory") == 2, report
        assert report.count(f"Image Width: {width} Image Length: {height}") == 2, report


def test_every_slide_is_one_tiff_page():
    prs = decks.open_deck(4, hidden=frozenset({2}))
    assert len(ri.tiff_pages(prs.render_slides(dpi=DPI, format="tiff"))) == 4


# --- Fonts -------------------------------------------------------------------------

@pytest.mark.skipif(not SYSTEM_FONT.is_file(), reason="DejaVu Sans is not installed")
def test_caller_fonts_change_the_pixels(tmp_path):
    prs = decks.open_deck(1)
    prs.slides[0].shapes[0].text_frame.paragraphs[0].runs[0].font.name = "House Sans"
    plain = prs.render_slides(dpi=36)
    folder = tmp_path / "fonts"
    folder.mkdir()
    shutil.copy(SYSTEM_FONT, folder / "House Sans.ttf")
    pair = [("House Sans", SYSTEM_FONT.read_bytes())]
    with_pair = prs.render_slides(dpi=36, fonts=pair)
    assert with_pair != plain
    assert prs.render_slides(dpi=36, font_dir=folder) == with_pair
    assert prs.render_slides(dpi=36, font_dirs=[folder]) == with_pair
    assert prs.render_all_slides(36, fonts=pair) == with_pair
    assert prs.render_slide_to_png(0, 36, font_dir=str(folder)) == with_pair[0]
    # An empty font list renders as no font argument.
    assert prs.render_slides(dpi=36, fonts=[]) == plain


# --- The deck stays as it was, claims and the interpreter lock ---------------------

def test_renders_leave_the_deck_unchanged(tmp_path):
    prs = decks.open_deck(2)
    before = prs.to_bytes()
    for entry in ENTRIES:
        call(prs, entry, dpi=DPI)
    prs.render_slides(dpi=DPI, format="tiff")
    with pytest.raises(ValueError):
        prs.render_slides(dpi=0)
    assert prs.to_bytes() == before


class EditingSequence:
    """A `slides` or `fonts` value that edits the deck while it is converted."""

    def __init__(self, prs, item):
        self.prs, self.item = prs, item

    def __len__(self):
        return 1

    def __getitem__(self, index):
        if index:
            raise IndexError(index)
        self.prs.slide_width = 9144000
        return self.item


@pytest.mark.parametrize("entry,kwargs", [
    ("render_slides", {"slides": None}),
    ("render_slides", {"fonts": None}),
    ("render_all_slides", {"fonts": None}),
    ("render_slide_to_png", {"fonts": None}),
])
def test_the_shared_claim_is_held_while_arguments_convert(entry, kwargs):
    prs = decks.open_deck(1)
    width = prs.slide_width
    name = next(iter(kwargs))
    kwargs = {name: EditingSequence(prs, 0 if name == "slides" else ("House Sans", b"x"))}
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        call(prs, entry, dpi=DPI, **kwargs)
    prs.slide_width = width + 12700
    assert prs.slide_width == width + 12700


@pytest.mark.parametrize("entry", ["render_slides", "render_all_slides"])
def test_an_edit_meets_the_claim_while_the_render_runs_unlocked(entry):
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    stop, failures = threading.Event(), []
    prs = decks.open_deck(20, shapes=3)

    def render():
        try:
            while not stop.is_set():
                call(prs, entry, dpi=DPI)
        except BaseException as exc:  # reported below
            failures.append(exc)

    thread = threading.Thread(target=render, daemon=True)
    try:
        width = prs.slide_width
        conflict = None
        thread.start()
        for _ in range(10_000):
            assert prs.slide_height > 0  # reading alongside is allowed
            try:
                prs.slide_width = width
            except RuntimeError as exc:
                conflict = exc
                break
            time.sleep(0)
    finally:
        stop.set()
        thread.join()
        sys.setswitchinterval(old)
    assert not failures, failures
    assert conflict is not None, "no edit met the render's claim"
    assert str(conflict) == "Already borrowed"


# ---- diagnostics of one slide --------------------------------------------------------------------

def two_slide_deck(first_text: str, second_text: str) -> kavlo.Presentation:
    data = decks.add_slides(decks.template_bytes(), 2)
    for number, text in ((1, first_text), (2, second_text)):
        box = ('<p:sp><p:nvSpPr><p:cNvPr id="2" name="Box"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr>'
               '<a:xfrm><a:off x="914400" y="914400"/><a:ext cx="3657600" cy="914400"/></a:xfrm>'
               '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>'
               f'<a:p><a:r><a:rPr lang="en-US" sz="1800"><a:latin typeface="Aptos"/></a:rPr><a:t>{text}</a:t>'
               '</a:r></a:p></p:txBody></p:sp>')
        data = decks.edit_part(data, f"ppt/slides/slide{number}.xml",
                               lambda xml, box=box: re.sub(rb"<p:sp>.*</p:sp>", lambda _m: box.encode(), xml,
                                                           count=1, flags=re.S))
    return kavlo.Presentation.from_bytes(data)


def test_a_slide_rendered_alone_reports_its_own_diagnostics():
    prs = two_slide_deck("Plain", "Private \ue000")
    _, first = prs.render_slide_to_png_with_diagnostics(0, DPI)
    _, second = prs.render_slide_to_png_with_diagnostics(1, DPI)
    uncovered = "character U+E000 on page 2: no face covers it"
    covered_here = any("U+E000" in d for d in second)
    if not covered_here:
        pytest.skip("an installed font covers U+E000")
    assert uncovered in second
    assert not [d for d in first if "U+E000" in d]
    # Both slides ask for Aptos: each reports the approximate face.
    for own in (first, second):
        assert any(d.startswith("Font 'Aptos' is approximate: ") for d in own)
    _, every = prs.render_all_slides_with_diagnostics(DPI)
    assert uncovered in every
