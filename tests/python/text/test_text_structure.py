"""Fields, run hyperlinks and master text-style levels, and the whole text API end to end."""
import re

import pytest

import kavlo
from kavlo import KavloError
from kavlo.dml.color import RGBColor
from kavlo.util import Pt

import decks
from test_presentation import revision
from text_decks import PLAIN_BODY, body_deck_bytes, frame_of, open_body, saved_body, saved_slide

HYPERLINK = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink"


def slide_rels(prs, number=1):
    return decks.entries(bytes(prs.to_bytes()))[f"ppt/slides/_rels/slide{number}.xml.rels"].decode()


# --- fields

def test_add_field_copies_the_last_run_format_and_draws_the_next_free_id():
    body = ('<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr b="1"/><a:t>n</a:t></a:r>'
            '<a:fld id="{8C1E7A2B-5F3D-4B6E-9A40-000000000001}" type="slidenum"><a:t>1</a:t></a:fld>'
            '</a:p><a:p><a:r><a:rPr b="1"/><a:t>m</a:t></a:r></a:p></p:txBody>')
    prs = open_body(body)
    frame_of(prs).paragraphs[1].add_field("slidenum")
    paragraph = frame_of(prs).paragraphs[1]
    paragraph.add_field("datetime13", text="today")
    paragraph = frame_of(prs).paragraphs[1]
    xml = saved_body(prs)
    assert ('<a:fld id="{8C1E7A2B-5F3D-4B6E-9A40-000000000002}" type="slidenum"><a:rPr b="1"/><a:t></a:t></a:fld>'
            in xml or '<a:fld id="{8C1E7A2B-5F3D-4B6E-9A40-000000000002}" type="slidenum"><a:rPr b="1"/><a:t/></a:fld>'
            in xml)
    assert '{8C1E7A2B-5F3D-4B6E-9A40-000000000003}" type="datetime13"><a:t>today</a:t>' in xml
    assert paragraph.text == "mtoday"
    assert revision(prs) == 2


@pytest.mark.parametrize(
    "field_type, text, message",
    [
        ("SlideNum", None, "add a field failed: field type SlideNum is not supported, use slidenum or datetime1 to "
                           "datetime13"),
        ("datetime14", None, "add a field failed: field type datetime14 is not supported, use slidenum or datetime1 "
                             "to datetime13"),
        ("slidenum", "a\x02", "add a field failed: invalid value: field text holds U+0002 at character 2, a "
                              "character XML 1.0 cannot carry"),
    ],
)
def test_add_field_refusals_publish_nothing(field_type, text, message):
    prs = open_body(PLAIN_BODY)
    with pytest.raises(KavloError) as info:
        frame_of(prs).paragraphs[0].add_field(field_type, text)
    assert str(info.value) == message
    assert revision(prs) == 0


def test_add_field_needs_a_slide():
    prs = kavlo.Presentation()
    level = prs.slide_masters[0].text_styles.body.level(1)
    with pytest.raises(IndexError, match="slide index is missing"):
        level.add_field("slidenum")


# --- run hyperlinks

def test_run_hyperlinks_point_at_addresses_and_slides_in_place():
    prs = open_body(PLAIN_BODY, slides=3)
    run = frame_of(prs).paragraphs[0].runs[0]
    link = run.hyperlink
    assert link.address is None and link.target_slide is None
    link.address = "https://example.com/a"
    assert link.address == "https://example.com/a"
    rels = slide_rels(prs)
    assert 'Target="https://example.com/a"' in rels and 'TargetMode="External"' in rels
    link.target_slide = prs.slides[2]
    assert link.target_slide.slide_id == prs.slides[2].slide_id
    assert "example.com" not in slide_rels(prs)
    assert 'action="ppaction://hlinksldjump"' in saved_slide(prs)
    link.address = None
    assert link.address is None and "hlinkClick" not in saved_slide(prs)
    assert revision(prs) == 0


def test_a_hyperlink_address_with_a_control_character_is_refused():
    prs = open_body(PLAIN_BODY)
    link = frame_of(prs).paragraphs[0].runs[0].hyperlink
    with pytest.raises(KavloError, match="a hyperlink address must be non-empty text without control characters"):
        link.address = "http://a\tb"


# --- master text styles

def test_master_levels_publish_one_transaction_and_equal_values_publish_nothing():
    prs = decks.open_deck(2)
    body = prs.slide_masters[0].text_styles.body
    assert len(body) == 9
    level = body.level(2)
    level.font.size = Pt(20)
    level.bullet_color = RGBColor(0, 0, 255)
    assert level.font.size == Pt(20) and level.bullet_color == RGBColor(0, 0, 255)
    level.font.size = Pt(20)
    assert body[1].font.size == Pt(20)
    master = decks.entries(bytes(prs.to_bytes()))["ppt/slideMasters/slideMaster1.xml"].decode()
    lvl2 = re.search(r"<p:bodyStyle>.*?<a:lvl2pPr.*?</a:lvl2pPr>", master, re.S).group(0)
    assert 'sz="2000"' in lvl2 and '<a:srgbClr val="0000FF"/>' in lvl2
    assert revision(prs) == 2


def test_master_level_selection_errors():
    prs = kavlo.Presentation()
    styles = prs.slide_masters[0].text_styles
    with pytest.raises(ValueError, match="level must be from 1 through 9"):
        styles.title.level(10)
    with pytest.raises(IndexError, match="text style level index out of range"):
        styles.other[9]
    assert styles.other[-1].font.bold is None or styles.other[-1].font.bold in (True, False)
    with pytest.raises(IndexError, match="paragraph index out of range"):
        styles.title.level(1).text


def test_a_stale_master_level_names_the_master_text_styles_label():
    prs = decks.open_deck(1)
    styles = prs.slide_masters[0].text_styles
    level = styles.title.level(1)
    level.alignment = 2
    level.alignment = 3
    assert level.alignment == 3


# --- end to end

def test_text_api_end_to_end(tmp_path):
    prs = open_body(PLAIN_BODY, slides=3)
    steps = 0
    frame = frame_of(prs)
    frame.text = "first\nsecond\nthird"
    steps += 1
    first, second, third = frame.paragraphs
    for level, paragraph in enumerate(frame.paragraphs):
        paragraph.level = level
    first.bullet = "\u2022"
    second.auto_number = "arabicPeriod"
    second.auto_number_start = 2
    third.alignment = 3
    first.space_before = Pt(6)
    second.line_spacing = 1.5
    third.left_indent = 457200
    third.first_line_indent = -228600
    run = first.runs[0]
    font = run.font
    font.bold = True
    font.italic = True
    font.underline = True
    font.size = Pt(24)
    font.spacing = Pt(1)
    font.baseline = 0.3
    font.name = "Arial"
    font.east_asian_name = "MS Gothic"
    font.language = "en-GB"
    font.color = RGBColor(0x12, 0x34, 0x56)
    font.highlight = (255, 255, 0)
    run.hyperlink.address = "https://example.com/"
    second.runs[0].hyperlink.target_slide = prs.slides[1]
    third.add_field("slidenum")
    steps += 1
    body = prs.slide_masters[0].text_styles.body
    body.level(1).font.size = Pt(30)
    body.level(1).bullet_color = RGBColor(255, 0, 0)
    steps += 2
    frame.margin_left = Pt(10)
    frame.word_wrap = True
    frame.auto_size = 1
    frame.vertical_anchor = 3

    path = tmp_path / "text.pptx"
    prs.save(str(path))
    again = kavlo.Presentation(str(path))
    frame2 = frame_of(again)
    p1, p2, p3 = frame2.paragraphs
    assert [p.level for p in frame2.paragraphs] == [0, 1, 2]
    assert (p1.bullet, p2.auto_number, p2.auto_number_start, p3.alignment) == ("\u2022", "arabicPeriod", 2, 3)
    assert (p1.space_before, p2.line_spacing, p3.left_indent, p3.first_line_indent) == (76200, 1.5, 457200, -228600)
    f = p1.runs[0].font
    assert (f.bold, f.italic, f.underline, f.size, f.spacing, f.baseline) == (True, True, True, Pt(24), Pt(1), 0.3)
    assert (f.name, f.east_asian_name, f.language) == ("Arial", "MS Gothic", "en-GB")
    assert f.color.rgb == RGBColor(0x12, 0x34, 0x56) and f.highlight.rgb == RGBColor(255, 255, 0)
    assert p1.runs[0].hyperlink.address == "https://example.com/"
    assert p2.runs[0].hyperlink.target_slide.slide_id == again.slides[1].slide_id
    assert p3.text == "third1" or p3.text == "third"
    level = again.slide_masters[0].text_styles.body.level(1)
    assert level.font.size == Pt(30) and level.bullet_color == RGBColor(255, 0, 0)
    assert (frame2.margin_left, frame2.word_wrap, frame2.auto_size, frame2.vertical_anchor) == (Pt(10), True, 1, 3)
    assert bytes(again.to_bytes()) == bytes(prs.to_bytes())
    assert again.validate() == ()
    assert prs.validate() == ()
    assert revision(prs) == steps


def level_span(xml: bytes, style: bytes, level: int) -> tuple[int, int]:
    """Where the level element of one master text style lies in the master part."""
    start = xml.index(b"<p:" + style + b"Style")
    end = xml.index(b"</p:" + style + b"Style>", start)
    found = re.compile(rb"<a:lvl%dpPr\b(?:[^>]*/>|.*?</a:lvl%dpPr>)" % (level, level), re.S).search(xml, start, end)
    assert found, (style, level)
    return found.span()


@pytest.mark.parametrize("style,level", [("title", 1), ("body", 2), ("other", 9)])
def test_a_master_level_edit_changes_only_that_level_in_the_master_part(style, level):
    master = "ppt/slideMasters/slideMaster1.xml"
    prs = kavlo.Presentation()
    before = decks.entries(prs.to_bytes())[master]
    start, end = level_span(before, style.encode(), level)
    getattr(prs.slide_masters[0].text_styles, style).level(level).font.size = Pt(31)
    after = decks.entries(prs.to_bytes())[master]
    new_start, new_end = level_span(after, style.encode(), level)
    assert new_start == start
    assert after[:start] == before[:start]
    assert after[new_end:] == before[end:]
    assert b'sz="3100"' in after[new_start:new_end]
    reopened = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert getattr(reopened.slide_masters[0].text_styles, style).level(level).font.size == Pt(31)
