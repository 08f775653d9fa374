"""Presentation.set_header_footer: the deck-wide header and footer edit."""
from __future__ import annotations

import re

import pytest

import kavlo
from decks import add_slides, edit_part, entries, layout_parts, open_deck, rels_name, template_bytes
from test_presentation import revision

SLIDE_NUMBER_CONTENT = "\u2039#\u203a"


def deck_on_layout(count: int, layout: int) -> kavlo.Presentation:
    return kavlo.Presentation.from_bytes(add_slides(template_bytes(), count, layout=layout))


def presentation_xml(prs: kavlo.Presentation) -> str:
    return entries(bytes(prs.to_bytes()))["ppt/presentation.xml"].decode()


def hf_flags(xml: str) -> dict[str, str]:
    match = re.search(r"<p:hf\b([^>]*)/?>", xml)
    assert match, xml
    return dict(re.findall(r'(\w+)="([^"]*)"', match.group(1)))


def test_defaults_number_slides_and_hide_on_title_layouts():
    prs = deck_on_layout(2, layout=1)
    prs.set_header_footer()
    slide = prs.slides[0].element.xml
    assert 'type="sldNum"' in slide
    # A slide's field stores that slide's number; layouts and masters keep
    # the placeholder text.
    assert 'type="slidenum"' in slide and "<a:t>1</a:t>" in slide and SLIDE_NUMBER_CONTENT not in slide
    assert "<a:t>2</a:t>" in prs.slides[1].element.xml
    assert 'type="ftr"' not in slide and 'type="dt"' not in slide
    assert hf_flags(prs.slide_layouts[1].element.xml) == {"sldNum": "1", "ftr": "0", "dt": "0"} or hf_flags(
        prs.slide_layouts[1].element.xml) == {"sldNum": "true", "ftr": "false", "dt": "false"}
    title_flags = hf_flags(prs.slide_layouts[0].element.xml)
    assert set(title_flags.values()) <= {"0", "false"}
    root = re.search(r"<p:presentation\b[^>]*>", presentation_xml(prs)).group(0)
    assert root.endswith('showSpecialPlsOnTitleSld="0">')


def test_title_slides_lose_their_placeholders_unless_asked_to_keep_them():
    prs = deck_on_layout(1, layout=0)
    prs.set_header_footer(footer="Team", hide_on_title=False)
    slide = prs.slides[0].element.xml
    assert 'type="ftr"' in slide and "Team" in slide and 'type="sldNum"' in slide
    assert "showSpecialPlsOnTitleSld" not in presentation_xml(prs)

    prs.set_header_footer(footer="Team")
    slide = prs.slides[0].element.xml
    assert 'type="ftr"' not in slide and 'type="sldNum"' not in slide


def test_dates_fixed_and_automatic():
    prs = deck_on_layout(1, layout=1)
    prs.set_header_footer(date="auto", date_format="datetime", date_cache="1 May")
    slide = prs.slides[0].element.xml
    assert 'type="datetime"' in slide and "1 May" in slide
    for fixed in ("Auto", ""):
        prs.set_header_footer(date=fixed, date_format="not a format")
        assert 'type="datetime' not in prs.slides[0].element.xml


def test_revision_advances_only_when_something_changes():
    changed = open_deck(2)
    changed.set_header_footer()
    assert revision(changed) == 1

    unchanged = open_deck(2)
    unchanged.set_header_footer()
    before = bytes(unchanged.to_bytes())
    unchanged.set_header_footer()
    assert bytes(unchanged.to_bytes()) == before
    assert revision(unchanged) == 1


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"footer": "a\x01b"},
         "set the header and footer failed: invalid value: footer text holds U+0001 at character 2, "
         "a character XML 1.0 cannot carry"),
        ({"date": "x\x02"},
         "set the header and footer failed: invalid value: footer text holds U+0002 at character 2, "
         "a character XML 1.0 cannot carry"),
        ({"date": "auto", "date_cache": "\x01"},
         "set the header and footer failed: invalid value: footer text holds U+0001 at character 1, "
         "a character XML 1.0 cannot carry"),
        ({"date": "auto", "date_format": "datetime14"}, "set the header and footer failed: use datetime1 to datetime13"),
        ({"date": "auto", "date_format": "DATETIME1"}, "set the header and footer failed: use datetime1 to datetime13"),
    ],
)
def test_refused_requests_change_nothing(kwargs, message):
    prs = open_deck(2)
    before = bytes(prs.to_bytes())
    with pytest.raises(kavlo.KavloError) as info:
        prs.set_header_footer(**kwargs)
    assert str(info.value) == message
    assert bytes(prs.to_bytes()) == before
    assert revision(prs) == 0


@pytest.mark.parametrize(
    "kwargs, name",
    [
        ({"slide_number": 1}, "slide_number"),
        ({"footer": b"x"}, "footer"),
        ({"date": 5}, "date"),
        ({"hide_on_title": None}, "hide_on_title"),
        ({"date_format": 1}, "date_format"),
        ({"date_cache": 1}, "date_cache"),
    ],
)
def test_argument_types(kwargs, name):
    prs = open_deck(1)
    with pytest.raises(TypeError, match=name):
        prs.set_header_footer(**kwargs)


def test_date_cache_is_keyword_only():
    with pytest.raises(TypeError):
        open_deck(1).set_header_footer(True, None, None, True, "datetime1", "cache")


def test_slide_without_layout():
    data = edit_part(add_slides(template_bytes(), 1, layout=1), "ppt/slides/_rels/slide1.xml.rels",
                     lambda rels: re.sub(rb"<Relationship [^>]*/>", b"", rels))
    prs = kavlo.Presentation.from_bytes(data)
    with pytest.raises(kavlo.XmlError) as info:
        prs.set_header_footer()
    assert str(info.value) == (
        "malformed PresentationML part /ppt/slides/slide1.xml: slide layout is not reached from a slide master")


def test_layout_without_master():
    package = add_slides(template_bytes(), 1, layout=1)
    layout = layout_parts(entries(package))[3]
    data = edit_part(package, rels_name(layout), lambda rels: re.sub(rb"<Relationship [^>]*/>", b"", rels))
    prs = kavlo.Presentation.from_bytes(data)
    with pytest.raises(kavlo.XmlError) as info:
        prs.set_header_footer()
    assert str(info.value) == f"malformed PresentationML part /{layout}: layout has no slide master relationship"
