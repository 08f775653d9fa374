"""TextFrame.try_replace_text on a shape's frame, and Font.color and
Font.highlight as full ColorFormat views read and written through the font."""
import re

import pytest

import kavlo
from kavlo.dml.color import RGBColor
from kavlo.enum.dml import MSO_COLOR_TYPE, MSO_THEME_COLOR

from test_presentation import revision
from text_decks import PLAIN_BODY, frame_of, open_body, saved_body

TWO_RUNS = ('<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr b="1"/><a:t>Dear {</a:t></a:r>'
            '<a:r><a:t>n}, {n}</a:t></a:r></a:p></p:txBody>')


# --- try_replace_text ----------------------------------------------------------

def test_try_replace_text_replaces_across_runs_in_one_frame():
    prs = open_body(TWO_RUNS)
    frame = frame_of(prs)
    other = prs.slides[1].shapes[0].text_frame
    assert frame.try_replace_text("{n}", "Ann") == 2
    assert frame.text == "Dear Ann, Ann"
    assert '<a:rPr b="1"/><a:t>Dear Ann</a:t>' in saved_body(prs)
    assert other.try_replace_text("{n}", "Ann") == 0
    assert revision(prs) == 1


@pytest.mark.parametrize("placeholder,expect,outcome", [
    ("{n}", 2, 2),
    ("{n}", None, 2),
    ("zzz", 0, 0),
    ("zzz", None, 0),
])
def test_try_replace_text_counts(placeholder, expect, outcome):
    prs = open_body(TWO_RUNS)
    assert frame_of(prs).try_replace_text(placeholder, "x", expect=expect) == outcome
    assert revision(prs) == (1 if outcome else 0)


def test_try_replace_text_refusals_change_nothing():
    prs = open_body(TWO_RUNS)
    frame = frame_of(prs)
    with pytest.raises(kavlo.KavloError) as info:
        frame.try_replace_text("", "x")
    assert str(info.value) == "replace text failed: placeholder must not be empty"
    with pytest.raises(Exception) as info:
        frame.try_replace_text("{n}", "x", expect=1)
    assert type(info.value).__name__ == "ReplacementCountError"
    assert str(info.value) == 'expected 1 replacement(s) of "{n}", found 2'
    with pytest.raises(TypeError):
        frame.try_replace_text("{n}", 3)
    with pytest.raises(TypeError):
        frame.try_replace_text("{n}", "x", 2)  # expect is keyword-only
    assert frame.text == "Dear {n}, {n}"
    assert revision(prs) == 0


# --- Font.color as a ColorFormat ---------------------------------------------------

def font_of(prs):
    return frame_of(prs).paragraphs[0].runs[0].font


def test_font_color_is_a_colour_format_with_theme_and_brightness():
    prs = open_body(PLAIN_BODY)
    colour = font_of(prs).color
    assert type(colour).__name__ == "ColorFormat"
    assert colour.type is None and colour.rgb is None
    colour.theme_color = MSO_THEME_COLOR.ACCENT_2
    assert colour.type == MSO_COLOR_TYPE.SCHEME and colour.theme_color == MSO_THEME_COLOR.ACCENT_2
    colour.brightness = 0.25
    assert '<a:solidFill><a:schemeClr val="accent2"><a:lumMod val="75000"/><a:lumOff val="25000"/>' in saved_body(prs)
    colour.rgb = RGBColor(1, 2, 3)
    assert colour.type == MSO_COLOR_TYPE.RGB and font_of(prs).color.rgb == RGBColor(1, 2, 3)
    colour.rgb = None
    assert "solidFill" not in saved_body(prs)
    assert revision(prs) == 0


def test_font_highlight_is_a_colour_format_too():
    prs = open_body(PLAIN_BODY)
    highlight = font_of(prs).highlight
    highlight.theme_color = "accent1"
    assert re.search(r'<a:highlight[^>]*><a:schemeClr val="accent1"/></a:highlight>', saved_body(prs))
    assert font_of(prs).highlight_color.theme_color == MSO_THEME_COLOR.ACCENT_1


def test_a_font_colour_view_of_a_stale_font_fails_with_the_font_path():
    prs = open_body(PLAIN_BODY)
    colour = font_of(prs).color
    frame_of(prs).text = "new"
    with pytest.raises(kavlo.StaleElementError, match=r"\.font\."):
        colour.rgb
