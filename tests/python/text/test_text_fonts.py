"""Font: character formatting of runs and paragraphs, written in place."""
import re

import pytest

import kavlo
from kavlo.dml.color import RGBColor
from kavlo.enum.text import MSO_TEXT_UNDERLINE_TYPE
from kavlo.util import Pt

import decks
from test_presentation import revision
from text_decks import PLAIN_BODY, body_deck_bytes, frame_of, open_body, saved_body


def run_font(prs, paragraph=0, run=0):
    return frame_of(prs).paragraphs[paragraph].runs[run].font


@pytest.mark.parametrize(
    "member, value, read_back, xml",
    [
        ("bold", True, True, 'b="1"'),
        ("bold", False, False, 'b="0"'),
        ("italic", True, True, 'i="1"'),
        ("underline", True, True, 'u="sng"'),
        ("underline", False, False, 'u="none"'),
        ("underline", 3, MSO_TEXT_UNDERLINE_TYPE.DOUBLE_LINE, 'u="dbl"'),
        ("strike", True, True, 'strike="sngStrike"'),
        ("strike", False, False, 'strike="noStrike"'),
        ("all_caps", True, True, 'cap="all"'),
        ("small_caps", True, True, 'cap="small"'),
        ("size", 12700, 12700, 'sz="100"'),
        ("size", 50800126, 50800000, 'sz="400000"'),
        ("spacing", 0, 0, 'spc="0"'),
        ("spacing", 190, 127, 'spc="1"'),
        ("spacing", -127, -127, 'spc="-1"'),
        ("baseline", 0.3, 0.3, 'baseline="30000"'),
        ("baseline", -0.25, -0.25, 'baseline="-25000"'),
        ("baseline", 0.29, 0.28999, 'baseline="28999"'),
        ("baseline", 1, 1.0, 'baseline="100000"'),
        ("name", "Arial", "Arial", '<a:latin typeface="Arial"/>'),
        ("east_asian_name", "MS Mincho", "MS Mincho", '<a:ea typeface="MS Mincho"/>'),
        ("complex_script_name", "Arial", "Arial", '<a:cs typeface="Arial"/>'),
        ("language", "zh-Hans-CN", "zh-Hans-CN", 'lang="zh-Hans-CN"'),
    ],
)
def test_run_font_members_write_in_place_and_read_back(member, value, read_back, xml):
    prs = open_body(PLAIN_BODY)
    font = run_font(prs)
    assert getattr(font, member) is None
    setattr(font, member, value)
    assert getattr(font, member) == read_back
    assert xml in saved_body(prs)
    setattr(font, member, None)
    assert getattr(font, member) is None
    assert "<a:rPr" not in saved_body(prs) or "<a:rPr/>" in saved_body(prs)
    assert revision(prs) == 0


@pytest.mark.parametrize(
    "member, value, error, message",
    [
        ("size", 12699, ValueError, "font size must be from 1 to 4000 points, got 12699 EMU (a bare number is a length in EMU; use kavlo.util.Pt(12) or kavlo.util.Inches(0.5))"),
        ("size", 50800127, ValueError, "font size must be from 1 to 4000 points, got 50800127 EMU (a bare number is a length in EMU; use kavlo.util.Pt(12) or kavlo.util.Inches(0.5))"),
        ("size", True, ValueError, "font size must be from 1 to 4000 points, got 1 EMU (a bare number is a length in EMU; use kavlo.util.Pt(12) or kavlo.util.Inches(0.5))"),
        ("spacing", 126, ValueError,
         "character spacing bare int is EMU; storage is 0.01 point; use kavlo.util.Pt(2), with signed Length "
         "values supported"),
        ("spacing", 50800127, ValueError, "character spacing must be from -4000 to 4000 points"),
        ("spacing", True, TypeError, "character spacing rejects bool as EMU; use kavlo.util.Pt(2)"),
        ("underline", 18, ValueError, "underline must be True, False, None, or an MSO_UNDERLINE member"),
        ("underline", -1, ValueError, "underline must be True, False, None, or an MSO_UNDERLINE member"),
        ("baseline", 1.5, ValueError, "baseline must be from -1.0 to 1.0, got 1.5"),
        ("baseline", 2.0, ValueError, "baseline must be from -1.0 to 1.0, got 2"),
        ("baseline", float("nan"), ValueError, "baseline must be from -1.0 to 1.0, got NaN"),
        ("name", "", ValueError, "font name must not be empty"),
        ("name", "a\x01", ValueError, "font name must not be empty"),
        ("language", "en_US", ValueError, 'language must be a tag such as "en-US", got "en_US"'),
        ("language", "en US", ValueError, 'language must be a tag such as "en-US", got "en US"'),
        ("color", (256, 0, 0), ValueError, None),
    ],
)
def test_font_values_are_refused_before_the_handle(member, value, error, message):
    prs = open_body(PLAIN_BODY)
    font = run_font(prs)
    prs.slides.remove(prs.slides[0])
    with pytest.raises(error) as info:
        setattr(font, member, value)
    if message:
        assert str(info.value) == message
    else:
        assert "Font.color" in str(info.value)


def test_a_stale_font_fails_with_its_access_path():
    prs = open_body(PLAIN_BODY)
    font = run_font(prs)
    frame_of(prs).text = "new"
    with pytest.raises(kavlo.StaleElementError, match=r"\.font"):
        font.bold = True


def test_strike_true_keeps_double_strike_and_caps_false_stores_none_for_both():
    prs = open_body('<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr strike="dblStrike" cap="small"/>'
                    '<a:t>x</a:t></a:r></a:p></p:txBody>')
    font = run_font(prs)
    font.strike = True
    assert 'strike="dblStrike"' in saved_body(prs)
    font.all_caps = None
    assert font.small_caps is True
    font.all_caps = False
    # "none" is written; both read False at once, as after a reload.
    assert (font.all_caps, font.small_caps) == (False, False)
    assert 'cap="none"' in saved_body(prs)
    font.small_caps = False
    assert (font.all_caps, font.small_caps) == (False, False)


def test_spacing_and_baseline_stored_as_measures_read_back():
    prs = open_body('<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr spc="2pt" baseline="30%"/><a:t>x</a:t>'
                    '</a:r><a:r><a:rPr spc="1.5mm" baseline="-25000"/><a:t>y</a:t></a:r></a:p></p:txBody>')
    assert run_font(prs).spacing == 25400
    assert run_font(prs).baseline == 0.3
    assert (run_font(prs, run=1).spacing, run_font(prs, run=1).baseline) == (54000, -0.25)


def test_the_paragraph_font_writes_default_run_properties_only():
    prs = open_body(PLAIN_BODY)
    paragraph = frame_of(prs).paragraphs[0]
    paragraph.font.size = Pt(20)
    assert paragraph.font.size == Pt(20)
    assert paragraph.runs[0].font.size is None
    assert '<a:pPr><a:defRPr sz="2000"/></a:pPr>' in saved_body(prs)


def test_bold_on_one_run_changes_only_its_part_and_keeps_the_other_attributes():
    body = ('<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="fr-FR" sz="1200" dirty="0" i="1"/>'
            '<a:t>x</a:t></a:r></a:p></p:txBody>')
    original = body_deck_bytes(body, slides=3)
    prs = kavlo.Presentation.from_bytes(original)
    run_font(prs).bold = True
    before = decks.entries(original)
    after = decks.entries(bytes(prs.to_bytes()))
    changed = sorted(name for name in before if before[name] != after.get(name))
    # Beside the slide, what a save says of a changed deck: its producer and
    # the thumbnail of its first slide.
    assert changed == ["docProps/app.xml", "docProps/thumbnail.jpeg", "ppt/slides/slide1.xml"]
    rpr = re.search(r"<a:rPr[^>]*>", after["ppt/slides/slide1.xml"].decode()).group(0)
    attributes = re.findall(r'(\w+)="([^"]*)"', rpr)
    assert dict(attributes) == {"lang": "fr-FR", "sz": "1200", "dirty": "0", "i": "1", "b": "1"}
    kept = [name for name, _ in attributes if name != "b"]
    assert kept == ["lang", "sz", "dirty", "i"]


def test_setting_a_font_value_it_has_writes_nothing():
    prs = open_body('<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr b="1"/><a:t>x</a:t></a:r></a:p>'
                    '</p:txBody>')
    before = bytes(prs.to_bytes())
    run_font(prs).bold = True
    run_font(prs).italic = None
    assert bytes(prs.to_bytes()) == before


def test_colour_and_highlight_keep_transforms_of_an_srgb_colour():
    prs = open_body('<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr><a:solidFill><a:srgbClr val="000000">'
                    '<a:lumMod val="50000"/></a:srgbClr></a:solidFill></a:rPr><a:t>x</a:t></a:r></a:p></p:txBody>')
    font = run_font(prs)
    assert font.color.rgb == RGBColor(0, 0, 0)
    font.color = "#FF0000"
    assert '<a:srgbClr val="FF0000"><a:lumMod val="50000"/></a:srgbClr>' in saved_body(prs)
    font.highlight = (0, 255, 0)
    assert font.highlight.rgb == RGBColor(0, 255, 0)
    font.highlight.rgb = RGBColor(0, 0, 255)
    assert re.search(r'<a:highlight[^>]*><a:srgbClr val="0000FF"/></a:highlight>', saved_body(prs))
    font.color = None
    assert font.color.rgb is None and "solidFill" not in saved_body(prs)
    assert revision(prs) == 0


def test_a_highlight_with_opaque_colour_children_is_refused():
    prs = open_body('<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr><a:highlight><a:schemeClr val="accent1">'
                    '<a:extLst/></a:schemeClr></a:highlight></a:rPr><a:t>x</a:t></a:r></a:p></p:txBody>')
    before = bytes(prs.to_bytes())
    for member in ("highlight", "highlight_color"):
        with pytest.raises(ValueError) as info:
            setattr(run_font(prs), member, (1, 2, 3))
        assert str(info.value) == (
            "Font.highlight: DrawingML highlight has invalid @colour: opaque colour children cannot be replaced")
    assert bytes(prs.to_bytes()) == before


def test_language_id_goes_through_the_language_table():
    from kavlo.enum.lang import MSO_LANGUAGE_ID
    prs = open_body(PLAIN_BODY)
    font = run_font(prs)
    font.language_id = MSO_LANGUAGE_ID.GERMAN
    assert font.language == "de-DE"
    assert font.language_id == MSO_LANGUAGE_ID.GERMAN
    font.language_id = None
    assert font.language is None
