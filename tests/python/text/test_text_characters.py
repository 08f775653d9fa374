"""Text setters and the characters XML 1.0 cannot carry.

Such a character (U+0000 to U+001F but tab, newline and carriage return,
U+FFFE, U+FFFF) is refused with a ValueError naming it, wherever text is
set, and the deck stays as it was; so a text that holds the escape form
itself ("_x0041_") is stored as it is and reads back the same, live and
after reopening. A vertical tab passes where the setter makes it a line
break.
"""
import io
import zipfile

import pytest

import kavlo
from kavlo.util import Inches


def deck():
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[1])
    slide.shapes.title.text = "title"
    slide.placeholders[1].text_frame.text = "body"
    slide.shapes.add_table(1, 1, Inches(1), Inches(4), Inches(2), Inches(1))
    return prs


def table_cell(prs):
    return next(s for s in prs.slides[0].shapes if s.has_table).table.cell(0, 0)


SETTERS = {
    "shape.text": (lambda p, t: setattr(p.slides[0].shapes.title, "text", t),
                   lambda p: p.slides[0].shapes.title.text),
    "text_frame.text": (lambda p, t: setattr(p.slides[0].placeholders[1].text_frame, "text", t),
                        lambda p: p.slides[0].placeholders[1].text_frame.text),
    "paragraph.text": (lambda p, t: setattr(p.slides[0].placeholders[1].text_frame.paragraphs[0], "text", t),
                       lambda p: p.slides[0].placeholders[1].text_frame.paragraphs[0].text),
    "run.text": (lambda p, t: setattr(p.slides[0].shapes.title.text_frame.paragraphs[0].runs[0], "text", t),
                 lambda p: p.slides[0].shapes.title.text_frame.paragraphs[0].runs[0].text),
    "add_run": (lambda p, t: p.slides[0].shapes.title.text_frame.paragraphs[0].add_run(t),
                lambda p: p.slides[0].shapes.title.text_frame.paragraphs[0].runs[-1].text),
    "cell.text": (lambda p, t: setattr(table_cell(p), "text", t), lambda p: table_cell(p).text),
    "notes_text": (lambda p, t: setattr(p.slides[0], "notes_text", t), lambda p: p.slides[0].notes_text),
}


@pytest.mark.parametrize("setter", SETTERS)
@pytest.mark.parametrize("text,shown,at", [("a\x00b", "0000", 2), ("\x01", "0001", 1), ("ab\ufffe", "FFFE", 3),
                                           ("x\x1fy", "001F", 2)])
def test_a_character_xml_cannot_carry_is_refused_and_nothing_changes(setter, text, shown, at):
    prs = deck()
    before = prs.to_bytes()
    set_text, _ = SETTERS[setter]
    with pytest.raises(ValueError) as caught:
        set_text(prs, text)
    assert str(caught.value).endswith(f"holds U+{shown} at character {at}, a character XML 1.0 cannot carry")
    assert prs.to_bytes() == before


@pytest.mark.parametrize("setter", SETTERS)
def test_a_text_holding_the_escape_form_reads_back_as_set(setter):
    prs = deck()
    set_text, get_text = SETTERS[setter]
    set_text(prs, "a_x0041_b _x0000_")
    assert get_text(prs) == "a_x0041_b _x0000_"
    assert get_text(kavlo.Presentation.from_bytes(prs.to_bytes())) == "a_x0041_b _x0000_"


@pytest.mark.parametrize("setter", ["shape.text", "text_frame.text", "paragraph.text", "cell.text"])
def test_a_vertical_tab_is_a_line_break_where_the_setter_makes_one(setter):
    prs = deck()
    set_text, get_text = SETTERS[setter]
    set_text(prs, "one\vtwo")
    # The break reads back as the getter shows breaks (a vertical tab within
    # a paragraph, a newline between paragraphs); it is never stored escaped.
    assert get_text(kavlo.Presentation.from_bytes(prs.to_bytes())) in ("one\vtwo", "one\ntwo")
    with zipfile.ZipFile(io.BytesIO(prs.to_bytes())) as package:
        assert not any(b"_x000B_" in package.read(name) for name in package.namelist())
