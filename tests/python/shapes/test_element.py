"""Element views of whole slide, layout and master parts."""
import re

import pytest

import kavlo
from kavlo import KavloError, StaleElementError

import decks
from decks import entries
from test_presentation import revision

DECLARATIONS = (
    'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"',
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"',
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"',
)


def views(prs):
    return {
        "slide": (prs.slides[0].element, "p:sld"),
        "layout": (prs.slide_layouts[1].element, "p:sldLayout"),
        "master": (prs.slide_master.element, "p:sldMaster"),
    }


@pytest.mark.parametrize("which", ["slide", "layout", "master"])
def test_xml_is_the_whole_part_standing_alone(which):
    view, root = views(decks.open_deck(1))[which]
    assert type(view) is kavlo.Element
    xml = view.xml
    assert type(xml) is str
    assert xml.startswith("<" + root + " ") and xml.endswith("</" + root + ">")
    start_tag = xml[:xml.index(">")]
    for declaration in DECLARATIONS:
        assert declaration in start_tag


def test_xml_is_read_from_the_live_model_on_each_access():
    prs = decks.open_deck(1)
    view = prs.slides[0].element
    assert "Slide 0 box 0" in view.xml
    view.replace_xml(view.xml.replace("Slide 0 box 0", "Changed"))
    assert "Changed" in prs.slides[0].element.xml and "Changed" in view.xml


def test_replacing_with_the_current_text_publishes_nothing():
    prs = decks.open_deck(2)
    before = prs.to_bytes()
    for view, _root in views(prs).values():
        view.replace_xml(view.xml)
    assert prs.to_bytes() == before
    assert revision(prs) == 0


def test_replacing_a_slide_part_is_one_transaction():
    prs = decks.open_deck(2)
    slide = prs.slides[0]
    view = slide.element
    view.replace_xml(view.xml.replace('name="Box 0"', 'name="Renamed"'))
    assert slide.slide_id == decks.FIRST_SLIDE_ID  # the slide handle survives
    written = entries(prs.to_bytes())["ppt/slides/slide1.xml"].decode()
    assert 'name="Renamed"' in written and 'name="Box 0"' not in written
    assert revision(prs) == 1


def test_replacing_layout_and_master_parts():
    prs = decks.open_deck(1)
    layout = prs.slide_layouts[1].element
    layout.replace_xml(re.sub(r'<p:cSld name="[^"]*"', '<p:cSld name="Renamed layout"', layout.xml, count=1))
    assert '<p:cSld name="Renamed layout"' in prs.slide_layouts[1].element.xml
    master = prs.slide_master.element
    master.replace_xml(master.xml.replace("<p:cSld", '<p:cSld name="Named master"', 1))
    reopened = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert '<p:cSld name="Renamed layout"' in reopened.slide_layouts[1].element.xml
    assert '<p:cSld name="Named master"' in reopened.slide_master.element.xml


@pytest.mark.parametrize("make", [
    lambda xml: xml.replace("<p:sld ", "<p:sldLayout ", 1).replace("</p:sld>", "</p:sldLayout>"),
    lambda xml: xml[:-3],
    lambda xml: xml + xml,
    lambda xml: "",
], ids=["another root", "truncated", "two roots", "empty"])
def test_refused_replacements_change_nothing(make):
    prs = decks.open_deck(1)
    view = prs.slides[0].element
    before = prs.to_bytes()
    with pytest.raises(KavloError) as info:
        view.replace_xml(make(view.xml))
    assert str(info.value).startswith("replace XML failed: ")
    assert prs.to_bytes() == before
    assert revision(prs) == 0


@pytest.mark.parametrize("value", [b"<p:sld/>", None, 1])
def test_replacement_must_be_a_str(value):
    with pytest.raises(TypeError, match="xml"):
        decks.open_deck(1).slides[0].element.replace_xml(value)


def test_a_view_of_a_removed_slide_is_stale():
    prs = decks.open_deck(2)
    view = prs.slides[1].element
    prs.slides.remove(prs.slides[1])
    for use in (lambda: view.xml, lambda: view.replace_xml("<p:sld/>")):
        with pytest.raises(StaleElementError) as info:
            use()
        assert str(info.value) == (
            "stale Element handle was created at document revision 0, but the document is now at revision 1 "
            "(a structural change invalidated it). First invalidated by SlideCollection.remove at committed "
            "revision 1. Re-fetch it with prs.slides.")


def test_a_view_follows_its_slide_through_moves():
    prs = decks.open_deck(3)
    view = prs.slides[2].element
    prs.slides.move(2, 0)
    assert "Slide 2 box 0" in view.xml
