"""The class and text of the errors a caller's own mistakes raise.

Argument values out of range are ValueError with the range in plain words,
indexes IndexError, wrong types TypeError naming what is expected, a path the
system cannot open the OSError subclass of its error; problems of the
document stay KavloError and its subclasses. No message carries the
implementation's notation.
"""
import math
import os
import re

import pytest

import kavlo


class Values:
    """Chart data as add_chart takes it: an object with a _data() method."""

    def __init__(self, values):
        self.values = values

    def _data(self):
        return (["a", "b"], [("s", self.values)], None)


@pytest.fixture
def prs():
    deck = kavlo.Presentation()
    slide = deck.slides.add_slide(deck.slide_layouts[1])
    title = slide.shapes.title
    assert title is not None
    title.text = "x"
    return deck


def first_font(deck):
    return deck.slides[0].shapes.title.text_frame.paragraphs[0].runs[0].font


CASES = [
    ("dpi zero", lambda d, p: d.render_slides(dpi=0), ValueError, "dpi must be above 0 and at most 600, got 0"),
    ("dpi too high", lambda d, p: d.render_all_slides(dpi=601), ValueError,
     "dpi must be above 0 and at most 600, got 601"),
    ("slide past the end", lambda d, p: d.render_slides(slides=[99]), IndexError,
     "slide index 99 is out of range for 1 slides"),
    ("missing deck", lambda d, p: kavlo.Presentation(os.path.join(p, "missing.pptx")), FileNotFoundError,
     "I/O error: {p}/missing.pptx: No such file or directory"),
    ("NaN chart value", lambda d, p: d.slides[0].shapes.add_chart(51, 0, 0, 100, 100, Values((1.0, math.nan))),
     ValueError, "chart values must be finite numbers: series 's' value 1 is NaN"),
    ("chart data of the wrong type", lambda d, p: d.slides[0].shapes.add_chart(51, 0, 0, 100, 100, {"a": 1}),
     TypeError, "chart data must be an object with a _data() method returning (categories, series, "
     "number_format), got dict"),
    ("junk signing material", lambda d, p: d.sign(b"junk", b"junk"), ValueError, None),
    ("ODP reader given a pptx", lambda d, p: kavlo.Presentation.from_odp(d.to_bytes()), kavlo.KavloError,
     "ODP conversion error in mimetype at byte 0: ODP mimetype must be the first stored entry"),
    ("save under a Word name", lambda d, p: d.save(os.path.join(p, "deck.docx")), ValueError,
     "deck.docx names a Word document: a presentation is saved as .pptx, .pptm, .potx, .potm, .ppsx or .ppsm"),
    ("font size as a bare number", lambda d, p: setattr(first_font(d), "size", 12), ValueError,
     "font size must be from 1 to 4000 points, got 12 EMU (a bare number is a length in EMU; use "
     "kavlo.util.Pt(12) or kavlo.util.Inches(0.5))"),
]


@pytest.mark.parametrize("call, kind, message", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_caller_mistakes_raise_by_their_kind(prs, tmp_path, call, kind, message):
    with pytest.raises(Exception) as caught:
        call(prs, str(tmp_path))
    assert type(caught.value) is kind or (kind is kavlo.KavloError and isinstance(caught.value, kind)), \
        (type(caught.value), str(caught.value))
    text = caught.value.strerror if isinstance(caught.value, OSError) else str(caught.value)
    if message is not None:
        assert text == message.format(p=tmp_path)
    assert not re.search(r"Some\(|None\b|\.\.=", text), text


def test_a_missing_file_is_file_not_found_for_every_call_that_reads_one(prs, tmp_path):
    missing = str(tmp_path / "missing")
    for call in (lambda: kavlo.Presentation(missing), lambda: kavlo.Presentation.from_odp(missing),
                 lambda: prs.apply_theme(missing)):
        with pytest.raises(FileNotFoundError) as caught:
            call()
        assert caught.value.errno == 2


def test_a_save_into_a_missing_folder_is_file_not_found(prs, tmp_path):
    with pytest.raises(FileNotFoundError):
        prs.save(str(tmp_path / "no such folder" / "deck.pptx"))


@pytest.mark.parametrize("name", ["deck.pptx", "deck.PPTM", "deck.tmp", "deck", "deck.txt"])
def test_names_that_no_other_program_claims_still_save(prs, tmp_path, name):
    prs.save(str(tmp_path / name))
    assert kavlo.Presentation(str(tmp_path / name)).slides[0].shapes.title.text == "x"
