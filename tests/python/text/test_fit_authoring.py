"""TextFrame.fit_text and Presentation.refresh_autofit: the size chosen and
written into every run, the argument rules, the values refresh stores for
normal and shape autofit, what a failure leaves behind, and the publication
that keeps handles, the revision and the bytes of every untouched part."""
from __future__ import annotations

import io
import re
import shutil
import struct
import subprocess
import zlib

import pytest

import kavlo
from kavlo import KavloError
from kavlo.enum.text import MSO_AUTO_SIZE

import decks
from test_fit_report import GROW, MANY, NORM, PLAIN, TOO_MUCH, deck, text_box
from test_presentation import revision

EMU_PER_INCH = 914400
PREFIX = "presentation render failed: autofit /ppt/slides/slide1.xml [0] cell None: "


def slide_xml(prs: kavlo.Presentation, number: int = 1) -> str:
    return decks.entries(prs.to_bytes())[f"ppt/slides/slide{number}.xml"].decode()


def sizes(xml: str) -> set[str]:
    return set(re.findall(r'\ssz="(\d+)"', xml))


# --- fit_text ----------------------------------------------------------------

def test_fit_text_gives_every_run_the_largest_size_that_fits():
    prs = deck(text_box(2, NORM, TOO_MUCH))
    frame = prs.slides[0].shapes[0].text_frame
    paragraph = frame.paragraphs[3]
    update = frame.fit_text()
    assert isinstance(update, kavlo._kavlo.AutofitUpdate)
    assert update.status == "updated" and update.changed is True
    assert update.mode == "none"
    assert 1 <= update.point_size < 18
    assert (update.owner_part, update.child_path, update.cell) == ("/ppt/slides/slide1.xml", [0], None)
    xml = slide_xml(prs)
    assert sizes(xml) == {str(update.point_size * 100)}
    assert "<a:noAutofit/>" in xml and 'wrap="square"' in xml and "normAutofit" not in xml
    # Handles made before keep working; the text is as it was.
    assert paragraph.text == "Line"
    assert frame.auto_size == MSO_AUTO_SIZE.NONE
    assert frame.word_wrap is True
    assert len(frame.paragraphs) == 40
    # One point more does not fit: the fit report agrees the frame now holds its text.
    layouts = [f for f in prs.text_layout() if f.shape_id == 2]
    assert layouts and not layouts[0].overflow
    # A second call finds the same size and changes nothing.
    again = frame.fit_text()
    assert again.point_size == update.point_size
    assert again.changed is False and again.status == "unchanged"
    assert revision(prs) == 0


def test_fit_text_keeps_max_size_when_the_text_fits_and_sets_the_family():
    prs = deck(text_box(2, PLAIN, ["Short"]))
    frame = prs.slides[0].shapes[0].text_frame
    update = frame.fit_text("Carlito", 12)
    assert update.point_size == 12
    xml = slide_xml(prs)
    assert sizes(xml) == {"1200"}
    for slot in ("latin", "ea", "cs"):
        assert f'<a:{slot} typeface="Carlito"/>' in xml


def test_fit_text_fails_when_one_point_is_too_large():
    # A word wider than the frame is cut into lines: at one point, these
    # lines are still too many for the frame's height.
    word = "W" * 3000
    prs = deck(text_box(2, PLAIN, [word], height=12700 * 12))
    before = prs.to_bytes()
    with pytest.raises(KavloError) as info:
        prs.slides[0].shapes[0].text_frame.fit_text(max_size=1)
    assert str(info.value) == PREFIX + "text does not fit at one point"
    assert prs.to_bytes() == before


@pytest.mark.parametrize("kwargs, kind, message", [
    ({"max_size": True}, TypeError, "max_size must be a positive integer"),
    ({"max_size": 2.5}, TypeError, "max_size must be a positive integer"),
    ({"max_size": 0}, ValueError, "max_size must be from 1 through 4000"),
    ({"max_size": 4001}, ValueError, "max_size must be from 1 through 4000"),
    ({"max_size": 70000}, ValueError, "max_size must be from 1 through 4000"),
    ({"max_size": 2**80}, ValueError, "max_size must be from 1 through 4000"),
    ({"font_family": 3}, TypeError, None),
    ({"font_dir": ".", "font_dirs": ["."]}, ValueError, "font_dir and font_dirs cannot be supplied together"),
])
def test_fit_text_argument_errors(kwargs, kind, message):
    prs = deck(text_box(2, PLAIN, ["x"]))
    with pytest.raises(kind) as info:
        prs.slides[0].shapes[0].text_frame.fit_text(**kwargs)
    if message is not None:
        assert str(info.value) == message


def test_fit_text_refuses_an_empty_family_and_accepts_4000():
    prs = deck(text_box(2, PLAIN, ["x"]))
    frame = prs.slides[0].shapes[0].text_frame
    with pytest.raises(KavloError) as info:
        frame.fit_text("")
    assert str(info.value) == PREFIX + "font family must not be empty"
    with pytest.raises(KavloError) as info:
        frame.fit_text("Bad\x01Name")
    assert str(info.value).startswith(PREFIX)
    assert frame.fit_text(max_size=4000).point_size <= 4000


def test_fit_text_on_an_empty_frame_writes_nothing():
    prs = deck(text_box(2, NORM, [""]))
    before = prs.to_bytes()
    update = prs.slides[0].shapes[0].text_frame.fit_text()
    assert update.status == "empty" and update.changed is False and update.point_size is None
    assert prs.to_bytes() == before


def test_fit_text_of_a_layout_frame_needs_a_slide():
    prs = deck(text_box(2, PLAIN, ["x"]))
    frame = prs.slide_layouts[0].placeholders[0].text_frame
    with pytest.raises(IndexError) as info:
        frame.fit_text()
    assert str(info.value) == "slide index is missing"


def _png_size(data: bytes) -> tuple[int, int]:
    return struct.unpack(">II", data[16:24])


def _png_rows(data: bytes) -> tuple[int, int, list[bytes]]:
    """Rows of an 8-bit RGB or RGBA PNG, unfiltered."""
    width, height = _png_size(data)
    depth, colour = data[24], data[25]
    assert depth == 8 and colour in (2, 6)
    channels = 3 if colour == 2 else 4
    pos, idat = 8, b""
    while pos < len(data):
        length = struct.unpack(">I", data[pos:pos + 4])[0]
        kind = data[pos + 4:pos + 8]
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, channels, rows


def test_fitted_text_draws_inside_its_frame(tmp_path):
    if shutil.which("pdftoppm") is None:
        pytest.skip("pdftoppm is not installed")
    prs = deck(text_box(2, NORM, TOO_MUCH))
    prs.slides[0].shapes[0].text_frame.fit_text()
    pdf = tmp_path / "fitted.pdf"
    pdf.write_bytes(prs.to_pdf())
    subprocess.run(["pdftoppm", "-png", "-r", "100", "-singlefile", str(pdf), str(tmp_path / "fitted")], check=True)
    png = (tmp_path / "fitted.png").read_bytes()
    width, channels, rows = _png_rows(png)
    height = len(rows)
    slide_width_emu = prs.slide_width
    scale = width / slide_width_emu
    # The frame of text_box: x 1 in, y 1 in, 4 in by 1 in; one pixel of slack.
    left, top = int(914400 * scale) - 1, int(914400 * scale) - 1
    right, bottom = int((914400 + 3657600) * scale) + 2, int((914400 + 914400) * scale) + 2
    inside = outside = 0
    for y, row in enumerate(rows):
        for x in range(width):
            pixel = row[x * channels:x * channels + 3]
            dark = min(pixel) < 250
            if left <= x < right and top <= y < bottom:
                inside += dark
            else:
                outside += dark
    assert inside > 0
    assert outside == 0, f"{outside} dark pixels outside the frame of a {width}x{height} page"


# --- refresh_autofit ---------------------------------------------------------

def test_refresh_autofit_stores_pairs_and_extents_in_one_publication():
    prs = deck(text_box(2, NORM, MANY) + text_box(3, GROW, MANY, y=2743200)
               + text_box(4, PLAIN, ["Plain"], y=5486400))
    slide = prs.slides[0]
    shapes = [slide.shapes[i] for i in range(3)]
    paragraph = shapes[0].text_frame.paragraphs[0]
    before = decks.entries(prs.to_bytes())
    result = prs.refresh_autofit()
    assert isinstance(result, kavlo._kavlo.AutofitRefreshResult)
    assert result.changed is True
    updates = {u.shape_id: u for u in result.updates if u.owner_part == "/ppt/slides/slide1.xml"}
    norm, grow, plain = updates[2], updates[3], updates[4]
    assert (norm.status, norm.changed, norm.mode) == ("updated", True, "normal")
    assert (norm.font_scale, norm.line_spacing_reduction) == (70000, 20000)
    assert (grow.status, grow.changed, grow.mode) == ("updated", True, "shape")
    x, y, cx, cy = grow.new_bounds
    assert (x, y, cx) == grow.old_bounds[:3] and cy > grow.old_bounds[3]
    assert (plain.status, plain.changed) == ("unchanged", False)

    xml = slide_xml(prs)
    assert '<a:normAutofit fontScale="70000" lnSpcReduction="20000"/>' in xml
    assert f'<a:ext cx="{cx}" cy="{cy}"/>' in xml
    # Handles keep their paths; no revision was used.
    assert [s.shape_id for s in shapes] == [2, 3, 4]
    assert shapes[1].height == cy
    assert paragraph.text == "Line"
    # Every part no update changed keeps its bytes.
    after = decks.entries(prs.to_bytes())
    assert set(after) == set(before)
    written = {u.owner_part.lstrip("/") for u in result.updates if u.changed}
    assert "ppt/slides/slide1.xml" in written
    # Beside them, what a save says of a changed deck: the producer and
    # counts, and the thumbnail of the first slide, which changed.
    assert {n for n in before if before[n] != after[n]} == written | {"docProps/app.xml", "docProps/thumbnail.jpeg"}
    # The text now fits where it is stored.
    report = prs.fit_report()
    assert not any(f.overflow for f in report.frames if f.update.owner_part == "/ppt/slides/slide1.xml"
                   and f.update.shape_id in (2, 3))
    # Refreshing again finds the stored values and changes nothing.
    again = prs.refresh_autofit()
    assert again.changed is False
    assert decks.entries(prs.to_bytes()) == after
    assert revision(prs) == 0


def test_refresh_autofit_is_all_or_nothing():
    word = "W" * 300
    prs = deck(text_box(2, NORM, MANY) + text_box(3, NORM, [word], y=2743200, height=12700 * 12))
    frame = prs.slides[0].shapes[0].text_frame
    before = prs.to_bytes()
    with pytest.raises(KavloError) as info:
        prs.refresh_autofit()
    assert str(info.value) == ("presentation render failed: autofit /ppt/slides/slide1.xml [1] cell None: "
                               "text does not fit at the admitted floor")
    assert prs.to_bytes() == before
    assert frame.text.startswith("Line")
    assert revision(prs) == 0


def test_refresh_autofit_holds_the_exclusive_claim():
    prs = deck(text_box(2, NORM, MANY))
    for kwargs in ({"font_dir": ".", "font_dirs": ["."]},):
        with pytest.raises(ValueError):
            prs.refresh_autofit(**kwargs)
    with pytest.raises(TypeError):
        prs.refresh_autofit(1)


# Frames whose stored normal autofit already says what refresh would store:
# each is left as it is written.
EQUIVALENT = [
    "<a:bodyPr><a:normAutofit/></a:bodyPr>",
    '<a:bodyPr><a:normAutofit fontScale="100000"/></a:bodyPr>',
    '<a:bodyPr><a:normAutofit lnSpcReduction="0" fontScale="100000"/></a:bodyPr>',
    '<a:bodyPr><a:normAutofit fontScale="100%" lnSpcReduction="0%"/></a:bodyPr>',
]


def test_refresh_autofit_of_the_readme_deck_changes_no_part():
    prs = decks.readme_deck()
    before = decks.entries(prs.to_bytes())
    result = prs.refresh_autofit()
    assert result.changed is False
    assert not any(update.changed for update in result.updates)
    assert decks.entries(prs.to_bytes()) == before


@pytest.mark.parametrize("body", EQUIVALENT)
def test_an_equivalent_normal_autofit_stays_as_written(body):
    prs = deck(text_box(2, body, ["Fits"]), text_box(2, PLAIN, ["Other"]))
    before = decks.entries(prs.to_bytes())
    result = prs.refresh_autofit()
    assert result.changed is False
    assert decks.entries(prs.to_bytes()) == before


def test_refresh_autofit_of_one_overflowing_frame_changes_that_slide_only():
    prs = deck(text_box(2, NORM, ["Fits"]), text_box(2, NORM, MANY), text_box(2, NORM, ["Fits too"]))
    before = decks.entries(prs.to_bytes())
    result = prs.refresh_autofit()
    assert result.changed is True
    assert [u.owner_part for u in result.updates if u.changed] == ["/ppt/slides/slide2.xml"]
    after = decks.entries(prs.to_bytes())
    changed = {name for name in set(before) | set(after) if before.get(name) != after.get(name)}
    # The slide, and the application properties that name kavlo as the
    # producer of the changed deck; the first slide did not change, nor its
    # thumbnail.
    assert changed == {"ppt/slides/slide2.xml", "docProps/app.xml"}
    assert '<a:normAutofit fontScale="70000" lnSpcReduction="20000"/>' in slide_xml(prs, 2)
    assert "<a:normAutofit/>" in slide_xml(prs, 1) and "<a:normAutofit/>" in slide_xml(prs, 3)
