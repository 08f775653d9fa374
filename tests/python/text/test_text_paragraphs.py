"""Paragraph: text, level, runs, alignment, indents, spacing, bullets and numbering."""
import pytest

import kavlo
from kavlo.dml.color import RGBColor
from kavlo.enum.text import PP_PARAGRAPH_ALIGNMENT
from kavlo.util import Pt

from test_presentation import revision
from text_decks import PLAIN_BODY, frame_of, open_body, saved_body

MIXED = (
    '<p:txBody><a:bodyPr/><a:lstStyle/><a:p>'
    '<a:r><a:rPr b="1"/><a:t>a</a:t></a:r><a:br/>'
    '<a:fld id="{00000000-0000-0000-0000-000000000001}" type="slidenum"><a:t>3</a:t></a:fld>'
    '<a:r><a:t>b</a:t></a:r></a:p></p:txBody>'
)


def first_paragraph(prs):
    return frame_of(prs).paragraphs[0]


def test_paragraph_text_reads_breaks_as_vertical_tabs_and_fields_by_their_text():
    assert first_paragraph(open_body(MIXED)).text == "a\v3b"


def test_paragraph_text_turns_line_ends_into_breaks_within_the_paragraph():
    prs = open_body(MIXED)
    paragraph = first_paragraph(prs)
    paragraph.text = "one\r\ntwo\nthree\rfour"
    assert paragraph.text == "one\vtwo\vthree\rfour"
    assert len(frame_of(prs).paragraphs) == 1
    assert [r.font.bold for r in paragraph.runs] == [True, True, True]
    assert revision(prs) == 1


def test_runs_count_regular_runs_only_and_add_run_appends_after_a_break():
    prs = open_body(MIXED)
    paragraph = first_paragraph(prs)
    runs = paragraph.runs
    assert len(runs) == 2
    assert [r.text for r in runs] == ["a", "b"]
    run = paragraph.add_run()
    assert run.text == "" and len(runs) == 3
    run.text = "c"
    assert [r.text for r in runs] == ["a", "b", "c"]
    # The append keeps the paragraph's own handle, which sees the new run.
    assert paragraph.text == "a\v3bc"
    with pytest.raises(TypeError):
        paragraph.add_run(None)
    with pytest.raises(IndexError, match="run index out of range"):
        runs[3]
    assert revision(prs) == 1


def test_run_text_is_written_in_place_and_keeps_handles():
    prs = open_body(MIXED)
    run = first_paragraph(prs).runs[1]
    font = run.font
    run.text = "changed"
    assert run.text == "changed" and font.bold is None
    assert "<a:t>changed</a:t>" in saved_body(prs)
    assert revision(prs) == 0


TWO_PARAGRAPHS = (
    '<p:txBody><a:bodyPr/><a:lstStyle/>'
    '<a:p><a:r><a:t>a</a:t></a:r><a:r><a:t>b</a:t></a:r></a:p>'
    '<a:p><a:r><a:t>c</a:t></a:r></a:p></p:txBody>'
)


def test_replacing_a_paragraphs_runs_leaves_its_run_handles_stale():
    # A run handle is bound to its paragraph and its run, whether it came by
    # index or by iteration: once they are replaced it is stale, rather than
    # reading whatever run holds its place; the other paragraph's runs and
    # the frame stay valid.
    prs = open_body(TWO_PARAGRAPHS)
    first, second = frame_of(prs).paragraphs
    by_index = first.runs[1]
    by_iteration = list(first.runs)
    other = second.runs[0]
    first.text = "x"
    for run in [by_index] + by_iteration:
        with pytest.raises(kavlo.StaleElementError, match="Paragraph.text") as info:
            run.text
        # The hint names what is there now: run 0 of the new text, or the
        # run list where the run's index is gone.
        hint = str(info.value).split("Re-fetch it with ")[1]
        at = "prs.slides[0].shapes[0].text_frame.paragraphs[0].runs"
        assert hint == (at + "[0]." if run is by_iteration[0] else at + "."), hint
        with pytest.raises(kavlo.StaleElementError):
            run.text = "y"
    assert other.text == "c"
    assert frame_of(prs).paragraphs[0].runs[-1].text == "x"


@pytest.mark.parametrize("append", [
    lambda frame, first: first.add_run("x"),
    lambda frame, first: (first.add_run("x"), first.add_run("y")),
    lambda frame, first: first.add_field("slidenum"),
    lambda frame, first: frame.add_paragraph(),
])
def test_appending_text_keeps_every_earlier_handle(append):
    # An append adds after what is there: the frame, its paragraphs, their
    # runs and fonts, and the collections all stay usable and read the same.
    prs = open_body(TWO_PARAGRAPHS)
    frame = frame_of(prs)
    paragraphs = frame.paragraphs
    first, second = paragraphs
    runs = first.runs
    a, b = runs
    font = a.font
    append(frame, first)
    assert [a.text, b.text, second.text] == ["a", "b", "c"]
    assert first.text.startswith("ab") and len(runs) >= 2 and len(paragraphs) >= 2
    assert font.bold is None
    a.text = "A"
    first.level = 1
    assert frame_of(prs).paragraphs[0].runs[0].text == "A"
    assert frame.text.startswith("Ab")
    assert a.element.xml.startswith("<a:r")
    assert revision(prs) >= 1


def test_a_run_iterator_visits_runs_added_meanwhile_in_place():
    prs = open_body(MIXED)
    paragraph = first_paragraph(prs)
    seen = []
    for run in paragraph.runs:
        seen.append(run.text)
        run.text = run.text.upper()
    assert seen == ["a", "b"]
    assert [r.text for r in paragraph.runs] == ["A", "B"]


def test_level_writes_in_place_and_checks_its_range():
    prs = open_body(PLAIN_BODY)
    paragraph = first_paragraph(prs)
    assert paragraph.level == 0
    paragraph.level = 8
    assert paragraph.level == 8
    paragraph.level = True
    assert paragraph.level == 1
    with pytest.raises(ValueError, match="paragraph level must be from 0 to 8"):
        paragraph.level = 9
    with pytest.raises(OverflowError):
        paragraph.level = -1
    assert '<a:pPr lvl="1"/>' in saved_body(prs)
    assert revision(prs) == 0


@pytest.mark.parametrize(
    "member, value, read_back, xml",
    [
        ("alignment", 2, PP_PARAGRAPH_ALIGNMENT.CENTER, 'algn="ctr"'),
        ("alignment", 7, PP_PARAGRAPH_ALIGNMENT.JUSTIFY_LOW, 'algn="justLow"'),
        ("left_indent", 457200, 457200, 'marL="457200"'),
        ("first_line_indent", -228600, -228600, 'indent="-228600"'),
        ("space_before", Pt(6), 76200, '<a:spcBef><a:spcPts val="600"/></a:spcBef>'),
        ("space_before", 128, 127, '<a:spcPts val="1"/>'),
        ("space_after", 0.5, 0.5, '<a:spcAft><a:spcPct val="50000"/></a:spcAft>'),
        ("line_spacing", 1.5, 1.5, '<a:lnSpc><a:spcPct val="150000"/></a:lnSpc>'),
        ("line_spacing", 2, 2.0, '<a:spcPct val="200000"/>'),
        ("line_spacing", Pt(18), 228600, '<a:lnSpc><a:spcPts val="1800"/></a:lnSpc>'),
        ("bullet", "\u2022", "\u2022", '<a:buChar char="\u2022"/>'),
        ("bullet", False, False, "<a:buNone/>"),
        ("auto_number", "arabicPeriod", "arabicPeriod", '<a:buAutoNum type="arabicPeriod"/>'),
        ("bullet_size", 1.15, 1.14999, '<a:buSzPct val="114999"/>'),
        ("bullet_font", "Wingdings", "Wingdings", '<a:buFont typeface="Wingdings"/>'),
        ("bullet_color", RGBColor(255, 0, 0), RGBColor(255, 0, 0), '<a:buClr><a:srgbClr val="FF0000"/></a:buClr>'),
    ],
)
def test_paragraph_formats_write_in_place_and_read_back(member, value, read_back, xml):
    prs = open_body(PLAIN_BODY)
    paragraph = first_paragraph(prs)
    assert getattr(paragraph, member) is None
    setattr(paragraph, member, value)
    assert getattr(paragraph, member) == read_back
    assert xml in saved_body(prs)
    setattr(paragraph, member, None)
    assert getattr(paragraph, member) is None
    assert "<a:pPr" not in saved_body(prs) or "<a:pPr/>" in saved_body(prs)
    assert revision(prs) == 0


@pytest.mark.parametrize(
    "member, value, error, message",
    [
        ("alignment", 8, ValueError, "paragraph alignment must be a PP_ALIGN member"),
        ("left_indent", -1, ValueError, "left indent must be from 0 to 51206400 EMU"),
        ("first_line_indent", 51206401, ValueError, "first line indent must be from -51206400 to 51206400 EMU"),
        ("space_before", 6, ValueError,
         "spacing bare int is EMU; storage is 0.01 point; use kavlo.util.Pt(6) or an explicit float line multiple"),
        ("space_before", True, TypeError,
         "spacing rejects bool as EMU; use kavlo.util.Pt(6) or an explicit float line multiple"),
        ("space_after", 133.0, ValueError, "spacing must be from 0 to 132 lines"),
        ("space_after", 20116801, ValueError, "spacing must be from 0 to 1584 points"),
        ("line_spacing", 0.0, ValueError,
         "line_spacing must store a positive value; use a positive line multiple such as 1.5 or kavlo.util.Pt(18)"),
        ("line_spacing", False, TypeError,
         "line_spacing rejects bool; use a positive line multiple such as 1.5 or kavlo.util.Pt(18)"),
        ("bullet", True, ValueError, "assign a bullet character, False for no bullet, or None"),
        ("bullet", "", ValueError, "bullet character must not be empty"),
        ("bullet", "a\x01", ValueError,
         "bullet character holds U+0001 at character 2, a character XML 1.0 cannot carry"),
        ("bullet_char", "\uffff", ValueError,
         "bullet character holds U+FFFF at character 1, a character XML 1.0 cannot carry"),
        ("auto_number", "ArabicPeriod", ValueError,
         'auto number scheme must be an ST_TextAutonumberScheme token such as "arabicPeriod", got "ArabicPeriod"'),
        ("auto_number_start", 0, ValueError, "auto number start must be from 1 to 32767"),
        ("bullet_size", 4.5, ValueError, "bullet size must be from 0.25 to 4.0"),
        ("bullet_font", "", ValueError, "font name must not be empty"),
    ],
)
def test_paragraph_format_values_are_refused_before_the_handle(member, value, error, message):
    prs = open_body(PLAIN_BODY)
    paragraph = first_paragraph(prs)
    prs.slides.remove(prs.slides[0])  # stale: the value error still wins
    with pytest.raises(error) as info:
        setattr(paragraph, member, value)
    assert str(info.value) == message


def test_auto_number_start_needs_numbering_and_keeps_it_across_schemes():
    prs = open_body(PLAIN_BODY)
    paragraph = first_paragraph(prs)
    with pytest.raises(ValueError, match="the paragraph is not numbered, set auto_number first"):
        paragraph.auto_number_start = 3
    paragraph.auto_number = "arabicPeriod"
    paragraph.auto_number_start = 3
    paragraph.auto_number = "romanUcPeriod"
    assert (paragraph.auto_number, paragraph.auto_number_start, paragraph.bullet) == ("romanUcPeriod", 3, True)
    assert '<a:buAutoNum type="romanUcPeriod" startAt="3"/>' in saved_body(prs)


def test_spacing_stored_in_percent_texts_reads_as_lines():
    prs = open_body('<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:lnSpc><a:spcPct val="150%"/></a:lnSpc>'
                    '</a:pPr><a:r><a:t>x</a:t></a:r></a:p></p:txBody>')
    assert first_paragraph(prs).line_spacing == 1.5


def test_a_paragraph_beyond_the_body_is_out_of_range():
    prs = open_body(PLAIN_BODY)
    frame = frame_of(prs)
    paragraph = frame.add_paragraph()
    frame.text = "only one"
    with pytest.raises(kavlo.StaleElementError):
        paragraph.alignment = 2


def test_text_element_views_of_a_shape():
    # A shape's frame, a paragraph and a run each give the element they
    # stand for, read from the live text.
    prs = open_body(TWO_PARAGRAPHS)
    frame = frame_of(prs)
    paragraph = frame.paragraphs[0]
    run = paragraph.runs[1]
    assert type(frame.element) is kavlo.Element
    xml = frame.element.xml
    assert xml.startswith("<p:txBody") and xml.endswith("</p:txBody>") and xml.count("<a:p>") == 2
    assert paragraph.element.xml.startswith("<a:p") and paragraph.element.xml.count("<a:r>") == 2
    assert run.element.xml.startswith("<a:r") and "<a:t>b</a:t>" in run.element.xml
    paragraph.add_run("z")
    assert "<a:t>b</a:t>" in run.element.xml
    assert frame.element.xml.count("<a:r>") == 4
