"""The shape lists of slides, layouts, masters and groups, and the XML views
of one shape: `Shape.xml`, `Shape.element` and the refusing `Shape._element`."""
import xml.etree.ElementTree as ET

import pytest

import kavlo
from kavlo import StaleElementError

import decks
from decks import NS_A, NS_P
from test_presentation import revision

NS_MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
FIXED = {
    "p": 'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"',
    "a": 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"',
    "r": 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"',
    "mc": f'xmlns:mc="{NS_MC}"',
}
TREE_HEADER = {f"{{{NS_P}}}nvGrpSpPr", f"{{{NS_P}}}grpSpPr", f"{{{NS_P}}}extLst"}


def sp(shape_id: int, name: str, extra: str = "") -> str:
    return (f'<p:sp{extra}><p:nvSpPr><p:cNvPr id="{shape_id}" name="{name}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
            '<p:spPr/></p:sp>')


def cxn(shape_id: int) -> str:
    return (f'<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="{shape_id}" name="Line {shape_id}"/><p:cNvCxnSpPr/><p:nvPr/>'
            '</p:nvCxnSpPr><p:spPr/></p:cxnSp>')


def group(shape_id: int, children: str) -> str:
    return (f'<p:grpSp><p:nvGrpSpPr><p:cNvPr id="{shape_id}" name="Group {shape_id}"/><p:cNvGrpSpPr/><p:nvPr/>'
            f'</p:nvGrpSpPr><p:grpSpPr/>{children}</p:grpSp>')


FRAME = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="9" name="Frame"/><p:cNvGraphicFramePr/><p:nvPr/>'
         '</p:nvGraphicFramePr><p:xfrm><a:off x="0" y="0"/><a:ext cx="10" cy="10"/></p:xfrm>'
         '<a:graphic><a:graphicData uri="urn:example:payload"><x:thing xmlns:x="urn:example:payload"/></a:graphicData></a:graphic></p:graphicFrame>')

# Its `mc` prefix is declared on the slide's root only.
ALTERNATE = ('<mc:AlternateContent>'
             f'<mc:Choice Requires="p">{sp(11, "Chosen")}</mc:Choice>'
             f'<mc:Fallback>{sp(12, "Fallback")}</mc:Fallback></mc:AlternateContent>')

# Children of the built slide's tree, in z-order, with their element names.
CHILDREN = [
    (sp(2, "Box", ' xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'), "sp"),
    (group(3, sp(4, "Inner A") + cxn(5) + group(6, sp(7, "Deep"))), "grpSp"),
    (FRAME, "graphicFrame"),
    (ALTERNATE, "AlternateContent"),
    (cxn(13), "cxnSp"),
]


def built_deck():
    """A deck of two slides; the first holds CHILDREN, set through the
    slide's element view."""
    prs = decks.open_deck(2)
    view = prs.slides[0].element
    xml = view.xml.replace("<p:sld ", f'<p:sld xmlns:mc="{NS_MC}" ', 1)
    start = xml.index("<p:grpSpPr/>") + len("<p:grpSpPr/>")
    end = xml.index("</p:spTree>")
    view.replace_xml(xml[:start] + "".join(c for c, _ in CHILDREN) + xml[end:])
    return prs


def tree_children(part_xml: str):
    root = ET.fromstring(part_xml)
    tree = root.find(f"{{{NS_P}}}cSld/{{{NS_P}}}spTree")
    return [child for child in tree if child.tag not in TREE_HEADER]


def local(tag: str) -> str:
    return tag.rsplit("}", 1)[-1]


def test_template_layouts_and_masters_list_the_children_of_their_trees():
    prs = kavlo.Presentation()
    parts = [*prs.slide_layouts, *prs.slide_masters]
    assert len(parts) > 1
    for part in parts:
        expected = tree_children(part.element.xml)
        shapes = part.shapes
        assert type(shapes) is kavlo.ShapeCollection
        assert len(shapes) == len(expected)
        listed = list(shapes)
        assert all(type(shape) is kavlo.Shape for shape in listed)
        for shape, child in zip(listed, expected):
            assert ET.fromstring(shape.xml).tag == child.tag
            assert ET.fromstring(shape.element.xml).tag == child.tag


def test_a_built_slide_lists_its_children_in_z_order():
    prs = built_deck()
    shapes = prs.slides[0].shapes
    assert len(shapes) == len(CHILDREN)
    assert [local(ET.fromstring(s.element.xml).tag) for s in shapes] == [name for _, name in CHILDREN]
    assert len(prs.slides[1].shapes) == 1


def test_group_shapes_list_their_own_children_and_others_list_none():
    shapes = built_deck().slides[0].shapes
    inner = shapes[1].shapes
    assert [local(ET.fromstring(s.xml).tag) for s in inner] == ["sp", "cxnSp", "grpSp"]
    deep = inner[2].shapes
    assert len(deep) == 1
    assert ET.fromstring(deep[0].xml).find(f"{{{NS_P}}}nvSpPr/{{{NS_P}}}cNvPr").get("name") == "Deep"
    for plain in (shapes[0], shapes[2], shapes[4]):
        assert len(plain.shapes) == 0
        assert list(plain.shapes) == []
        with pytest.raises(IndexError, match="^shape index out of range$"):
            plain.shapes[0]



@pytest.mark.parametrize("key,expected", [
    (-1, [4]), (-5, [0]), (0, [0]), (True, [1]),
    (slice(1, None), [1, 2, 3, 4]), (slice(None, None, -1), [4, 3, 2, 1, 0]),
    (slice(5, 9), []), (slice(-2, None), [3, 4]), (slice(None, None, 2), [0, 2, 4]),
])
def test_indexing_with_integers_and_slices(key, expected):
    shapes = built_deck().slides[0].shapes
    whole = [s.xml for s in shapes]
    got = shapes[key]
    if isinstance(key, slice):
        assert type(got) is list
        assert [s.xml for s in got] == [whole[i] for i in expected]
    else:
        assert got.xml == whole[expected[0]]


@pytest.mark.parametrize("key,error,message", [
    (5, IndexError, "shape index out of range"),
    (-6, IndexError, "shape index out of range"),
    ("0", TypeError, "shape indices must be integers or slices"),
    (1.0, TypeError, "shape indices must be integers or slices"),
    (2 ** 70, TypeError, "shape indices must be integers or slices"),
])
def test_refused_keys_name_the_fault(key, error, message):
    shapes = built_deck().slides[0].shapes
    with pytest.raises(error) as info:
        shapes[key]
    assert str(info.value) == message


def test_a_zero_slice_step_is_refused_by_the_slice():
    with pytest.raises(ValueError):
        built_deck().slides[0].shapes[::0]


def test_iteration_is_live():
    prs = built_deck()
    iterator = iter(prs.slides[0].shapes)
    first = next(iterator)
    assert ET.fromstring(first.xml).tag == f"{{{NS_P}}}sp"
    view = prs.slides[0].element
    xml = view.xml
    end = xml.index("</p:spTree>")
    view.replace_xml(xml[:end] + cxn(20) + xml[end:])
    assert len(list(iterator)) == len(CHILDREN)


def start_tag(xml: bytes) -> str:
    return xml[:xml.index(b">")].decode()


@pytest.mark.parametrize("index,name,added", [
    (0, "p:sp", ["p", "a", "r", "mc"]),  # its own xmlns:r is not repeated
    (1, "p:grpSp", ["p", "a", "r", "mc"]),
    (2, "p:graphicFrame", ["p", "a"]),
    (4, "p:cxnSp", ["p", "a", "r", "mc"]),
])
def test_xml_declares_the_fixed_prefixes_by_kind(index, name, added):
    xml = built_deck().slides[0].shapes[index].xml
    assert type(xml) is bytes
    tag = start_tag(xml)
    assert tag.startswith("<" + name + " " + " ".join(FIXED[p] for p in added))
    assert tag.count("xmlns:") == len(added)
    assert tag.count("xmlns:r=") == (0 if index == 2 else 1)
    ET.fromstring(xml)


def test_alternate_content_xml_is_its_source_bytes():
    shape = built_deck().slides[0].shapes[3]
    assert shape.xml == ALTERNATE.encode()
    # Its element view declares what the source left to the part's root.
    root = ET.fromstring(shape.element.xml)
    assert root.tag == f"{{{NS_MC}}}AlternateContent"
    assert root.find(f"{{{NS_MC}}}Fallback/{{{NS_P}}}sp") is not None


def test_xml_is_stable_and_changes_nothing():
    prs = built_deck()
    shape = prs.slides[0].shapes[1]
    first = shape.xml
    assert shape.xml == first
    assert prs.slides[0].shapes[1].xml == first
    assert revision(prs) == 1  # only the edit that built the slide


def test_every_shape_parses_with_a_namespace_aware_parser():
    prs = built_deck()
    pending = list(prs.slides[0].shapes)
    seen = 0
    while pending:
        shape = pending.pop()
        texts = [shape.element.xml.encode()]
        if not shape.xml.startswith(b"<mc:"):
            texts.append(shape.xml)
        for text in texts:
            assert ET.fromstring(text).tag.startswith("{")
        pending.extend(shape.shapes)
        seen += 1
    assert seen == len(CHILDREN) + 3 + 1 + 1  # the group's three, the inner group's one, the fallback's one


def test_element_view_of_a_shape():
    prs = built_deck()
    shape = prs.slides[0].shapes[1]
    view = shape.element
    assert type(view) is kavlo.Element
    root = ET.fromstring(view.xml)
    assert root.tag == f"{{{NS_P}}}grpSp"
    start = view.xml[:view.xml.index(">")]
    for prefix in ("p", "a", "r"):
        assert FIXED[prefix] in start
    before = prs.to_bytes()
    view.replace_xml(view.xml)  # its own text: nothing changes
    assert prs.to_bytes() == before


def test_element_view_of_a_graphic_frame_declares_what_it_lacks():
    view = built_deck().slides[0].shapes[2].element
    root = ET.fromstring(view.xml)
    assert root.tag == f"{{{NS_P}}}graphicFrame"
    assert root.find(f"{{{NS_A}}}graphic") is not None


def test_private_element_refuses_with_directions():
    shape = built_deck().slides[0].shapes[0]
    with pytest.raises(NotImplementedError) as info:
        shape._element
    assert str(info.value) == (
        "Shape._element does not expose lxml; use shape.element.xml to inspect XML or "
        "shape.element.replace_xml(...) for checked replacement")


def test_handles_of_a_removed_slide_are_stale():
    prs = built_deck()
    prs.slides.move(0, 1)
    shape = prs.slides[1].shapes[1].shapes[0]
    view = shape.element
    collection = prs.slides[1].shapes
    prs.slides.remove(prs.slides[1])
    for use in (lambda: shape.xml, lambda: shape.element, lambda: shape._element, lambda: view.xml,
                lambda: len(collection), lambda: collection[0]):
        with pytest.raises(StaleElementError) as info:
            use()
        assert "SlideCollection.remove" in str(info.value)
    with pytest.raises(StaleElementError) as info:
        shape.xml
    assert str(info.value).endswith("Re-fetch it with prs.slides.")


def test_shape_handles_and_collections_follow_their_slide_through_moves():
    prs = built_deck()
    shape = prs.slides[0].shapes[1].shapes[2]
    collection = prs.slides[0].shapes
    before = shape.xml
    prs.slides.move(0, 1)
    assert shape.xml == before
    assert len(collection) == len(CHILDREN)
    assert collection[1].shapes[2].xml == before
