"""The PDF entries of Presentation: to_pdf, to_pdf_with_diagnostics, to_pdfa.

Each entry takes a shared claim on its presentation, converts its arguments
and the font arguments (fonts, font_dir, font_dirs), renders every slide of
a written-back copy of the deck with the interpreter lock released, and
returns the file; the deck and its revision stay as they were, whether the
call succeeds or fails.

Tests that look at the PDF itself need page rendering and the PDF writer;
they are skipped in a build that does not have them yet (the module-level
check below calls to_pdf once and recognises the messages of the pieces
that are missing).
"""
from __future__ import annotations

import re
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import kavlo
from kavlo import KavloError, StaleElementError

import decks

ENTRIES = ["to_pdf", "to_pdf_with_diagnostics", "to_pdfa"]
PROFILE_ERROR = "profile must be pdfa-2b or pdfa-3b"
MISSING_PIECES = (
    "presentation render failed: text layout failed: page rendering is not built yet",
    "PDF conformance error: font 0 cannot be embedded in PDF",
)
SYSTEM_FONT = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")


def _renders() -> bool:
    try:
        decks.open_deck(1).to_pdf()
    except KavloError as error:
        if str(error) in MISSING_PIECES:
            return False
        raise
    return True


RENDERS = _renders()
needs_output = pytest.mark.skipif(not RENDERS, reason="page rendering or the PDF writer is not in this build")


def call(prs, entry, *args, **kwargs):
    """The entry's result, or None when this build cannot draw pages yet
    (then the call must fail with the message of the missing piece)."""
    method = getattr(prs, entry)
    if RENDERS:
        return method(*args, **kwargs)
    with pytest.raises(KavloError) as info:
        method(*args, **kwargs)
    assert str(info.value) in MISSING_PIECES
    return None


def check_pdf(data: bytes, tmp_path: Path) -> None:
    """A PDF file that qpdf (when installed) finds sound."""
    assert type(data) is bytes
    assert data.startswith(b"%PDF-1.7\n")
    qpdf = shutil.which("qpdf")
    if qpdf:
        path = tmp_path / "out.pdf"
        path.write_bytes(data)
        done = subprocess.run([qpdf, "--check", str(path)], capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr


def with_presentation_attribute(name: str, value: str) -> kavlo.Presentation:
    """A one-slide deck whose p:presentation carries `name`="`value`"."""
    data = decks.deck_bytes(1)
    main = "ppt/presentation.xml"
    changed = decks.edit_part(data, main, lambda xml: xml.replace(b"<p:presentation ", f'<p:presentation {name}="{value}" '.encode(), 1))
    return kavlo.Presentation.from_bytes(changed)


# --- Signatures -------------------------------------------------------------

@pytest.mark.parametrize("entry,signature", [
    ("to_pdf", "($self, *, fonts=None, font_dir=None, font_dirs=None)"),
    ("to_pdf_with_diagnostics", "($self, *, fonts=None, font_dir=None, font_dirs=None)"),
    ("to_pdfa", '($self, profile="pdfa-2b", *, fonts=None, font_dir=None, font_dirs=None)'),
])
def test_entries_publish_their_signatures(entry, signature):
    assert getattr(kavlo.Presentation, entry).__text_signature__ == signature


def test_to_pdfa_docstring_begins_with_its_fixed_text_and_every_entry_has_one():
    assert kavlo.Presentation.to_pdfa.__doc__.startswith(
        "Archival PDF from one caller-font bundle with the selected exact profile.")
    assert kavlo.Presentation.to_pdf.__doc__
    assert kavlo.Presentation.to_pdf_with_diagnostics.__doc__


@pytest.mark.parametrize("entry", ENTRIES)
def test_font_arguments_are_keyword_only(entry):
    prs = decks.open_deck(1)
    positional = ("pdfa-2b", []) if entry == "to_pdfa" else ([],)
    with pytest.raises(TypeError):
        getattr(prs, entry)(*positional)
    with pytest.raises(TypeError):
        getattr(prs, entry)(font=[])


# --- Argument errors --------------------------------------------------------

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
        ({"fonts": [["House Sans", b"x"]]}, TypeError, "fonts"),
        ({"fonts": [("House Sans", bytearray(b"x"))]}, TypeError, "fonts"),
        ({"fonts": [(b"House Sans", b"x")]}, TypeError, "fonts"),
        ({"fonts": [("House Sans", b"x", b"y")]}, TypeError, "fonts"),
        ({"fonts": iter([])}, TypeError, "fonts"),
        ({"font_dir": 5}, TypeError, "font_dir"),
        ({"font_dir": b"/tmp"}, TypeError, "font_dir"),
        ({"font_dir": str(empty), "font_dirs": []}, ValueError,
         "^font_dir and font_dirs cannot be supplied together$"),
        ({"font_dirs": str(empty)}, TypeError, "^font_dirs must be a sequence of paths, not a scalar string or bytes$"),
        ({"font_dirs": b"/tmp"}, TypeError, "^font_dirs must be a sequence of paths, not a scalar string or bytes$"),
        ({"font_dirs": [str(empty), 3]}, TypeError, "^font_dirs must be a sequence of paths$"),
        ({"font_dirs": 3}, TypeError, "^font_dirs must be a sequence of paths$"),
        ({"font_dir": missing}, FileNotFoundError, "^font directory " + re.escape(str(missing)) + ": "),
        ({"font_dirs": [empty, missing]}, FileNotFoundError, "^font directory " + re.escape(str(missing)) + ": "),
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
        with pytest.raises(error, match=pattern) as info:
            getattr(prs, entry)(**kwargs)
        assert type(info.value) is error, kwargs
    assert prs.to_bytes() == before


@pytest.mark.parametrize("profile", ["PDFA-2B", "pdfa-2B", "pdfa-1b", "pdfa-2u", "PDF/A-2b", "", "pdfa-3b "])
def test_to_pdfa_refuses_other_profiles(profile):
    with pytest.raises(ValueError) as info:
        decks.open_deck(1).to_pdfa(profile)
    assert str(info.value) == PROFILE_ERROR
    with pytest.raises(ValueError, match=f"^{PROFILE_ERROR}$"):
        decks.open_deck(1).to_pdfa(profile=profile)


def test_to_pdfa_checks_the_profile_after_converting_fonts_and_before_reading_directories(tmp_path):
    prs = decks.open_deck(1)
    # The directory is never looked at: the profile fails first.
    with pytest.raises(ValueError, match=f"^{PROFILE_ERROR}$"):
        prs.to_pdfa("pdfa-1b", font_dir=tmp_path / "missing")
    with pytest.raises(ValueError, match=f"^{PROFILE_ERROR}$"):
        prs.to_pdfa("pdfa-1b", font_dir=tmp_path, font_dirs=[tmp_path])
    # Conversion of `fonts` and `font_dir` comes first.
    with pytest.raises(TypeError, match="fonts"):
        prs.to_pdfa("pdfa-1b", fonts="x")
    with pytest.raises(TypeError, match="font_dir"):
        prs.to_pdfa("pdfa-1b", font_dir=1)
    with pytest.raises(TypeError, match="profile"):
        prs.to_pdfa(2)
    with pytest.raises(TypeError, match="profile"):
        prs.to_pdfa(b"pdfa-2b")


# --- Errors of the render ---------------------------------------------------

@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("name,value,error,message", [
    ("firstSlideNum", "x", KavloError, "presentation render failed: invalid value: invalid firstSlideNum: x"),
    ("embedTrueTypeFonts", "maybe", KavloError, "invalid embedded font Boolean embedTrueTypeFonts: maybe"),
])
def test_core_errors_reach_python_with_their_text(entry, name, value, error, message):
    prs = with_presentation_attribute(name, value)
    before = prs.to_bytes()
    with pytest.raises(KavloError) as info:
        getattr(prs, entry)()
    assert type(info.value) is error
    assert str(info.value) == message
    assert prs.to_bytes() == before


# --- Claims and the interpreter lock ------------------------------------------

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
    # The claim was given up on the failure path: editing works again.
    prs.slide_width = width + 12700
    assert prs.slide_width == width + 12700


class Renderer:
    """Calls one PDF entry on another thread over and over until stopped."""

    def __init__(self, prs, entry):
        self.prs, self.entry = prs, entry
        self.stop = threading.Event()
        self.started = threading.Event()
        self.error = None
        self.thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        self.started.set()
        try:
            while not self.stop.is_set():
                try:
                    getattr(self.prs, self.entry)()
                except KavloError as error:
                    if RENDERS or str(error) not in MISSING_PIECES:
                        raise
        except BaseException as exc:  # reported by __exit__
            self.error = exc

    def __enter__(self):
        self.thread.start()
        self.started.wait()
        return self

    def __exit__(self, *exc_info):
        self.stop.set()
        self.thread.join()
        if self.error is not None:
            raise AssertionError(f"{self.entry} failed on its thread: {self.error!r}") from self.error


@pytest.mark.parametrize("entry", ENTRIES)
def test_an_edit_meets_the_claim_while_the_render_runs_unlocked(entry):
    """The main thread runs while the other thread renders (the interpreter
    lock is released), and its edit fails at once instead of waiting."""
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    try:
        prs = decks.open_deck(30, shapes=4)
        width = prs.slide_width
        conflict = None
        with Renderer(prs, entry):
            for _ in range(10_000):
                assert prs.slide_height > 0  # reading alongside is allowed
                try:
                    prs.slide_width = width
                except RuntimeError as exc:
                    conflict = exc
                    break
                time.sleep(0)
        assert conflict is not None, "no edit met the render's claim"
        assert str(conflict) == "Already borrowed"
    finally:
        sys.setswitchinterval(old)


# --- The document stays as it was -------------------------------------------

def revision_seen_by(stale_slide):
    with pytest.raises(StaleElementError) as info:
        stale_slide.slide_id
    return int(re.search(r"now at revision (\d+)", str(info.value)).group(1))


def test_renders_leave_the_deck_and_its_revision_unchanged(tmp_path):
    prs = decks.open_deck(3, shapes=2)
    doomed = prs.slides[1]
    before = prs.to_bytes()
    call(prs, "to_pdf")
    call(prs, "to_pdf", fonts=[])
    call(prs, "to_pdf_with_diagnostics")
    call(prs, "to_pdfa")
    call(prs, "to_pdfa", "pdfa-3b")
    assert prs.to_bytes() == before
    prs.save(tmp_path / "after.pptx")
    assert (tmp_path / "after.pptx").read_bytes() == before
    prs.slides.remove(doomed)
    # One commit since opening: the renders committed nothing.
    assert revision_seen_by(doomed) == 1


def test_a_render_sees_edits_made_before_it(tmp_path):
    prs = decks.open_deck(1)
    prs.slides[0].shapes[0].text_frame.text = "Edited before the render"
    out = call(prs, "to_pdf")
    if out is not None:
        check_pdf(out, tmp_path)


# --- The files (need page rendering and the PDF writer) ----------------------

@needs_output
def test_to_pdf_writes_a_pdf_file(tmp_path):
    prs = decks.open_deck(3, shapes=2)
    data = prs.to_pdf()
    check_pdf(data, tmp_path)
    # No font argument and an empty font list render alike.
    assert prs.to_pdf(fonts=[]) == data
    assert prs.to_pdf(fonts=None, font_dir=None, font_dirs=None) == data


@needs_output
def test_to_pdf_with_diagnostics_returns_the_file_and_a_tuple_of_texts(tmp_path):
    prs = decks.open_deck(2)
    result = prs.to_pdf_with_diagnostics()
    assert type(result) is tuple and len(result) == 2
    data, diagnostics = result
    check_pdf(data, tmp_path)
    assert data == prs.to_pdf()
    assert type(diagnostics) is tuple
    assert all(type(text) is str for text in diagnostics)


@needs_output
@pytest.mark.parametrize("args,part", [((), b"2"), (("pdfa-2b",), b"2"), (("pdfa-3b",), b"3")])
def test_to_pdfa_writes_the_part_of_its_profile(args, part, tmp_path):
    data = decks.open_deck(2).to_pdfa(*args)
    check_pdf(data, tmp_path)
    assert b"<pdfaid:part>" + part + b"</pdfaid:part>" in data
    assert b"<pdfaid:conformance>B</pdfaid:conformance>" in data


@needs_output
@pytest.mark.skipif(not SYSTEM_FONT.is_file(), reason="DejaVu Sans is not installed")
@pytest.mark.parametrize("entry", ENTRIES)
def test_caller_fonts_are_drawn_with(entry, tmp_path):
    prs = decks.open_deck(1)
    prs.slides[0].shapes[0].text_frame.paragraphs[0].runs[0].font.name = "House Sans"
    folder = tmp_path / "fonts"
    folder.mkdir()
    shutil.copy(SYSTEM_FONT, folder / "House Sans.ttf")
    data = SYSTEM_FONT.read_bytes()
    for kwargs in ({"fonts": [("House Sans", data)]}, {"font_dir": folder}, {"font_dir": str(folder)},
                   {"font_dirs": [folder]}, {"font_dirs": (str(folder), str(folder))}):
        out = getattr(prs, entry)(**kwargs)
        pdf = out[0] if entry == "to_pdf_with_diagnostics" else out
        check_pdf(pdf, tmp_path)
        assert b"DejaVuSans" in pdf, kwargs
