"""Notes pages and handout pages: to_notes_pdf, to_notes_pdf_with_diagnostics,
to_handout_pdf, render_all_notes, render_all_handouts and their diagnostics
forms.

Each entry takes a shared claim on its presentation, converts its own
arguments, then the font arguments, checks slides_per_page, reads the font
directories and renders a written-back copy of the deck with the interpreter
lock released: one notes page per slide, or the slides laid out 1, 2, 3, 4,
6 or 9 to a handout page. The deck and its revision stay as they were.
"""
from __future__ import annotations

import math
import re
import shutil
import struct
import subprocess
from pathlib import Path

import pytest

import kavlo
from kavlo import KavloError, StaleElementError

import decks

PDF_ENTRIES = ["to_notes_pdf", "to_notes_pdf_with_diagnostics", "to_handout_pdf"]
RASTER_ENTRIES = ["render_all_notes", "render_all_notes_with_diagnostics", "render_all_handouts",
                  "render_all_handouts_with_diagnostics"]
ENTRIES = PDF_ENTRIES + RASTER_ENTRIES
HANDOUT_ENTRIES = ["to_handout_pdf", "render_all_handouts", "render_all_handouts_with_diagnostics"]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
FONT_ARGUMENTS = "*, fonts=None, font_dir=None, font_dirs=None)"


def notes_deck(count: int = 3) -> kavlo.Presentation:
    """A deck of `count` slides; the first has speaker notes."""
    prs = decks.open_deck(count)
    prs.slides[0].notes_text = "Words for the speaker"
    return prs


def images_of(result, entry):
    """The image list of a raster entry's result (the first element of a
    diagnostics form's pair)."""
    if entry.endswith("_with_diagnostics"):
        assert type(result) is tuple and len(result) == 2
        images, diagnostics = result
        assert type(diagnostics) is tuple
        assert all(type(text) is str for text in diagnostics)
        return images
    return result


def pdf_of(result, entry):
    if entry.endswith("_with_diagnostics"):
        assert type(result) is tuple and len(result) == 2
        data, diagnostics = result
        assert type(diagnostics) is tuple
        assert all(type(text) is str for text in diagnostics)
        return data
    return result


def check_pdf(data: bytes, tmp_path: Path) -> int:
    """The page count of a PDF file that qpdf (when installed) finds sound."""
    assert type(data) is bytes
    assert data.startswith(b"%PDF-1.7\n")
    qpdf = shutil.which("qpdf")
    path = tmp_path / "out.pdf"
    path.write_bytes(data)
    if qpdf:
        done = subprocess.run([qpdf, "--check", str(path)], capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr
        pages = subprocess.run([qpdf, "--show-npages", str(path)], capture_output=True, text=True)
        return int(pages.stdout)
    return len(re.findall(rb"/Type\s*/Page(?![s\w])", data))


def png_size(data: bytes) -> tuple[int, int]:
    assert type(data) is bytes
    assert data.startswith(PNG_SIGNATURE)
    assert data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])


# --- Signatures -------------------------------------------------------------

@pytest.mark.parametrize("entry,signature", [
    ("to_notes_pdf", "($self, " + FONT_ARGUMENTS),
    ("to_notes_pdf_with_diagnostics", "($self, " + FONT_ARGUMENTS),
    ("to_handout_pdf", "($self, slides_per_page=6, " + FONT_ARGUMENTS),
    ("render_all_notes", "($self, dpi=150.0, " + FONT_ARGUMENTS),
    ("render_all_notes_with_diagnostics", "($self, dpi=150.0, " + FONT_ARGUMENTS),
    ("render_all_handouts", "($self, slides_per_page=6, dpi=150.0, " + FONT_ARGUMENTS),
    ("render_all_handouts_with_diagnostics", "($self, slides_per_page=6, dpi=150.0, " + FONT_ARGUMENTS),
])
def test_entries_publish_their_signatures(entry, signature):
    assert getattr(kavlo.Presentation, entry).__text_signature__ == signature


def test_to_handout_pdf_docstring_begins_with_its_fixed_text_and_every_entry_has_one():
    assert kavlo.Presentation.to_handout_pdf.__doc__.startswith(
        "Audience handout PDF. Legal absent masters use read-only neutral defaults.")
    for entry in ENTRIES:
        if entry != "to_handout_pdf":
            assert getattr(kavlo.Presentation, entry).__doc__, entry


@pytest.mark.parametrize("entry", ENTRIES)
def test_font_arguments_are_keyword_only(entry):
    prs = decks.open_deck(1)
    with pytest.raises(TypeError):
        getattr(prs, entry)(6, 72, [])
    with pytest.raises(TypeError):
        getattr(prs, entry)(font=[])


# --- Argument errors --------------------------------------------------------

@pytest.mark.parametrize("entry", HANDOUT_ENTRIES)
@pytest.mark.parametrize("count", [0, 5, 7, 8, 10, 255])
def test_slides_per_page_outside_the_layouts_is_refused(entry, count):
    prs = decks.open_deck(2)
    with pytest.raises(ValueError) as info:
        getattr(prs, entry)(count)
    assert str(info.value) == f"slides_per_page must be 1, 2, 3, 4, 6, or 9, got {count}"
    with pytest.raises(ValueError, match=f"^slides_per_page must be 1, 2, 3, 4, 6, or 9, got {count}$"):
        getattr(prs, entry)(slides_per_page=count)


@pytest.mark.parametrize("entry", HANDOUT_ENTRIES)
def test_slides_per_page_must_be_a_byte_sized_integer(entry):
    prs = decks.open_deck(1)
    for value in (256, -1, 2**70):
        with pytest.raises(OverflowError):
            getattr(prs, entry)(value)
    for value in ("6", 6.0, None, b"\x06"):
        with pytest.raises(TypeError):
            getattr(prs, entry)(value)


@pytest.mark.parametrize("entry", RASTER_ENTRIES)
def test_dpi_must_be_a_number(entry):
    prs = decks.open_deck(1)
    args = (6,) if "handouts" in entry else ()
    with pytest.raises(TypeError):
        getattr(prs, entry)(*args, "72")
    with pytest.raises(TypeError):
        getattr(prs, entry)(dpi=None)


@pytest.mark.parametrize("entry", RASTER_ENTRIES)
@pytest.mark.parametrize("dpi,shown", [(0, "0"), (-1, "-1"), (600.0001, "600.0001"), (float("nan"), "NaN"),
                                       (float("inf"), "inf")])
def test_a_dpi_out_of_range_is_refused_before_rendering(entry, dpi, shown):
    prs = decks.open_deck(1)
    with pytest.raises(ValueError) as info:
        getattr(prs, entry)(dpi=dpi)
    assert str(info.value) == f"dpi must be above 0 and at most 600, got {shown}"


@pytest.mark.parametrize("entry", HANDOUT_ENTRIES)
def test_slides_per_page_is_checked_before_font_directories_are_read(entry, tmp_path):
    prs = decks.open_deck(1)
    with pytest.raises(ValueError, match="^slides_per_page must be"):
        getattr(prs, entry)(5, font_dir=tmp_path / "missing")
    # The font arguments are converted first.
    with pytest.raises(TypeError, match="fonts"):
        getattr(prs, entry)(5, fonts="x")


@pytest.mark.parametrize("entry", ENTRIES)
def test_bad_font_arguments_raise_their_errors(entry, tmp_path):
    prs = decks.open_deck(1)
    before = prs.to_bytes()
    a_file = tmp_path / "plain.txt"
    a_file.write_text("not a directory")
    cases = [
        ({"fonts": "House Sans"}, TypeError, "fonts"),
        ({"font_dir": 5}, TypeError, "font_dir"),
        ({"font_dir": str(tmp_path), "font_dirs": []}, ValueError,
         "^font_dir and font_dirs cannot be supplied together$"),
        ({"font_dirs": str(tmp_path)}, TypeError,
         "^font_dirs must be a sequence of paths, not a scalar string or bytes$"),
        ({"font_dir": tmp_path / "missing"}, FileNotFoundError, "^font directory "),
        ({"font_dir": a_file}, NotADirectoryError, "^font directory " + re.escape(str(a_file)) + " is not a directory$"),
    ]
    for kwargs, error, pattern in cases:
        with pytest.raises(error, match=pattern) as info:
            getattr(prs, entry)(**kwargs)
        assert type(info.value) is error, kwargs
    assert prs.to_bytes() == before


class EditingSequence:
    """A `fonts` value that edits the deck while it is converted."""

    def __init__(self, prs):
        self.prs = prs

    def __len__(self):
        return 1

    def __getitem__(self, index):
        if index:
            raise IndexError(index)
        self.prs.slide_width = 9144000
        return ("House Sans", b"x")


@pytest.mark.parametrize("entry", ENTRIES)
def test_the_shared_claim_is_held_while_arguments_convert(entry):
    prs = decks.open_deck(1)
    width = prs.slide_width
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        getattr(prs, entry)(fonts=EditingSequence(prs))
    prs.slide_width = width + 12700
    assert prs.slide_width == width + 12700


# --- Notes pages ------------------------------------------------------------

@pytest.mark.parametrize("entry", ["to_notes_pdf", "to_notes_pdf_with_diagnostics"])
def test_notes_pdf_has_one_page_per_slide(entry, tmp_path):
    prs = notes_deck(3)
    data = pdf_of(getattr(prs, entry)(), entry)
    assert check_pdf(data, tmp_path) == 3


def test_notes_pdf_renders_alike_with_and_without_an_empty_font_list():
    prs = notes_deck(2)
    data = prs.to_notes_pdf()
    assert prs.to_notes_pdf(fonts=[]) == data
    assert prs.to_notes_pdf_with_diagnostics()[0] == data


@pytest.mark.parametrize("entry", ["render_all_notes", "render_all_notes_with_diagnostics"])
def test_notes_images_are_one_png_per_slide_on_the_notes_size(entry):
    prs = notes_deck(3)
    images = images_of(getattr(prs, entry)(72), entry)
    assert type(images) is list and len(images) == 3
    # The template's notes page is 6858000 by 9144000 EMU: 540 by 720 points.
    for image in images:
        assert png_size(image) == (540, 720)
    default = images_of(getattr(prs, entry)(), entry)
    assert png_size(default[0]) == (1125, 1500)


def test_notes_text_shows_on_its_own_page_only():
    prs = decks.open_deck(2)
    before = prs.render_all_notes(36)
    prs.slides[0].notes_text = "Words for the speaker"
    after = prs.render_all_notes(36)
    assert after[0] != before[0]
    assert after[1] == before[1]


# --- Handout pages ----------------------------------------------------------

@pytest.mark.parametrize("per_page", [1, 2, 3, 4, 6, 9])
def test_handout_pdf_lays_out_the_slides(per_page, tmp_path):
    prs = decks.open_deck(7)
    data = prs.to_handout_pdf(per_page)
    assert check_pdf(data, tmp_path) == math.ceil(7 / per_page)
    assert prs.to_handout_pdf(slides_per_page=per_page) == data


def test_handout_pdf_takes_six_slides_a_page_by_default(tmp_path):
    prs = decks.open_deck(7)
    data = prs.to_handout_pdf()
    assert check_pdf(data, tmp_path) == 2
    assert data == prs.to_handout_pdf(6)


@pytest.mark.parametrize("entry", ["render_all_handouts", "render_all_handouts_with_diagnostics"])
@pytest.mark.parametrize("per_page", [1, 2, 3, 4, 6, 9])
def test_handout_images_are_one_png_per_page(entry, per_page):
    prs = decks.open_deck(7)
    images = images_of(getattr(prs, entry)(per_page, 36), entry)
    assert type(images) is list and len(images) == math.ceil(7 / per_page)
    for image in images:
        assert png_size(image) == (270, 360)


def test_handout_images_take_six_slides_a_page_by_default():
    prs = decks.open_deck(7)
    assert len(prs.render_all_handouts(dpi=36)) == 2


# --- Decks without slides ---------------------------------------------------

def test_a_deck_without_slides_has_no_pages(tmp_path):
    prs = kavlo.Presentation()
    assert prs.render_all_notes() == []
    assert prs.render_all_handouts() == []
    assert prs.render_all_notes_with_diagnostics() == ([], ())
    assert prs.render_all_handouts_with_diagnostics(9) == ([], ())
    assert prs.to_notes_pdf_with_diagnostics()[1] == ()


# --- The document stays as it was -------------------------------------------

def revision_seen_by(stale_slide):
    with pytest.raises(StaleElementError) as info:
        stale_slide.slide_id
    return int(re.search(r"now at revision (\d+)", str(info.value)).group(1))


def test_renders_leave_the_deck_and_its_revision_unchanged(tmp_path):
    prs = decks.open_deck(3, shapes=2)
    prs.slides[0].notes_text = "Spoken"
    doomed = prs.slides[1]
    before = prs.to_bytes()
    prs.to_notes_pdf()
    prs.to_notes_pdf(fonts=[])
    prs.to_notes_pdf_with_diagnostics()
    prs.to_handout_pdf(3)
    prs.render_all_notes(36)
    prs.render_all_notes_with_diagnostics(36)
    prs.render_all_handouts(9, 36)
    prs.render_all_handouts_with_diagnostics(1, 36)
    with pytest.raises(ValueError):
        prs.to_handout_pdf(5)
    assert prs.to_bytes() == before
    prs.save(tmp_path / "after.pptx")
    assert (tmp_path / "after.pptx").read_bytes() == before
    prs.slides.remove(doomed)
    # Two commits since opening (the notes and the removal): the renders
    # committed nothing.
    assert revision_seen_by(doomed) == 2


def test_core_errors_reach_python_with_their_text():
    data = decks.deck_bytes(1)
    changed = decks.edit_part(data, "ppt/presentation.xml",
                              lambda xml: xml.replace(b"<p:presentation ", b'<p:presentation firstSlideNum="x" ', 1))
    prs = kavlo.Presentation.from_bytes(changed)
    for entry in ENTRIES:
        with pytest.raises(KavloError) as info:
            getattr(prs, entry)()
        assert str(info.value) == "presentation render failed: invalid value: invalid firstSlideNum: x", entry
