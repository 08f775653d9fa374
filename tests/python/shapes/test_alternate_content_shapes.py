"""The shape collection of an `mc:AlternateContent` child lists the children
of its fallback branch (a read-only view); those children have handles of
their own that go stale like any other shape's."""
import xml.etree.ElementTree as ET

import pytest

import kavlo
from kavlo import StaleElementError

from decks import NS_P
from test_shapes import ALTERNATE, CHILDREN, built_deck, cxn, group, sp

NS_MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
ALTERNATE_INDEX = [name for _, name in CHILDREN].index("AlternateContent")


def shape_name(shape) -> str:
    root = ET.fromstring(shape.xml)
    return next(e for e in root.iter(f"{{{NS_P}}}cNvPr")).get("name")


def deck_with(children: str):
    """A deck whose first slide holds `children` after its tree header."""
    prs = built_deck()
    view = prs.slides[0].element
    xml = view.xml
    start = xml.index("<p:grpSpPr/>") + len("<p:grpSpPr/>")
    end = xml.index("</p:spTree>")
    view.replace_xml(xml[:start] + children + xml[end:])
    return prs


def test_alternate_content_lists_its_fallback_children():
    alternate = built_deck().slides[0].shapes[ALTERNATE_INDEX]
    assert len(alternate.shapes) == 1
    listed = list(alternate.shapes)
    assert [shape_name(s) for s in listed] == ["Fallback"]
    assert alternate.shapes[0].xml == listed[0].xml
    assert alternate.shapes[-1].xml == listed[0].xml
    with pytest.raises(IndexError, match="^shape index out of range$"):
        alternate.shapes[1]


@pytest.mark.parametrize("fallback,names", [
    ("", None),  # no mc:Fallback: nothing listed
    ("<mc:Fallback/>", []),
    (f"<mc:Fallback>{sp(21, 'One')}{cxn(22)}</mc:Fallback>", ["One", "Line 22"]),
    (f"<mc:Fallback>{group(23, sp(24, 'Grouped'))}</mc:Fallback>", ["Group 23"]),
])
def test_fallback_children_by_kind(fallback, names):
    alternate = (f'<mc:AlternateContent><mc:Choice Requires="p">{sp(20, "Chosen")}</mc:Choice>'
                 f'{fallback}</mc:AlternateContent>')
    shapes = deck_with(alternate).slides[0].shapes
    assert len(shapes) == 1
    listed = shapes[0].shapes
    assert [shape_name(s) for s in listed] == (names or [])


def test_a_group_inside_a_fallback_lists_its_own_children():
    alternate = (f'<mc:AlternateContent><mc:Fallback>{group(30, sp(31, "Inner") + sp(32, "Other"))}'
                 '</mc:Fallback></mc:AlternateContent>')
    inner = deck_with(alternate).slides[0].shapes[0].shapes[0].shapes
    assert [shape_name(s) for s in inner] == ["Inner", "Other"]
    ET.fromstring(inner[1].element.xml)


def test_nested_alternate_content_lists_its_fallback():
    nested = f'<mc:AlternateContent><mc:Fallback>{sp(41, "Nested")}</mc:Fallback></mc:AlternateContent>'
    outer = f'<mc:AlternateContent><mc:Fallback>{nested}</mc:Fallback></mc:AlternateContent>'
    shapes = deck_with(outer).slides[0].shapes
    assert [shape_name(s) for s in shapes[0].shapes[0].shapes] == ["Nested"]


def test_a_fallback_child_handle_goes_stale_when_its_shape_is_removed():
    prs = built_deck()
    child = prs.slides[0].shapes[ALTERNATE_INDEX].shapes[0]
    assert shape_name(child) == "Fallback"
    view = prs.slides[0].element
    xml = view.xml
    view.replace_xml(xml.replace(ALTERNATE, "", 1))
    with pytest.raises(StaleElementError):
        child.xml


def test_listing_fallback_children_changes_nothing():
    prs = built_deck()
    before = prs.to_bytes()
    for shape in prs.slides[0].shapes[ALTERNATE_INDEX].shapes:
        shape.xml
    assert prs.to_bytes() == before
    assert isinstance(prs, kavlo.Presentation)
