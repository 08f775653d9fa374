"""Slide import without source formatting into a deck that lacks the source
layout's name: the slide takes the destination layout of the same type, else
the one whose placeholders are of the same kinds, else Title and Content,
and a diagnostic tells the mapping; a given layout wins."""
from __future__ import annotations

import re

import pytest

import kavlo

LAYOUT_ROOT = re.compile(r"<p:sldLayout\b[^>]*>")


def retyped(xml: str, name: str, layout_type: str | None) -> str:
    """The layout XML renamed, with its type attribute set or removed."""
    xml = re.sub(r'(<p:cSld\b[^>]*\bname=")[^"]*"', lambda m: m.group(1) + name + '"', xml, count=1)
    root = LAYOUT_ROOT.search(xml).group(0)
    new_root = re.sub(r'\stype="[^"]*"', "", root)
    if layout_type is not None:
        new_root = new_root[:-1] + f' type="{layout_type}">'
    return xml.replace(root, new_root, 1)


def only_picture_placeholder(xml: str) -> str:
    """The layout XML with each title or body placeholder made a picture one."""
    xml = re.sub(r'<p:ph type="title"/>', '<p:ph type="pic" idx="20"/>', xml)
    return re.sub(r'<p:ph (idx="\d+")', r'<p:ph type="pic" \1', xml)


# (source layout index, new name, new type (None removes it), edit, expected
# destination layout index, the mapping's wording or None for no diagnostic)
CASES = [
    pytest.param(3, None, "twoObj", None, 3, None, id="by-name"),
    pytest.param(3, "Zwei Inhalte", "twoObj", None, 3, "by its type twoObj", id="by-type"),
    pytest.param(9, "Vertikal", "vertTx", None, 9, "by its type vertTx", id="by-type-vertical"),
    pytest.param(5, "Nur Titel", None, None, 5, "by its placeholders", id="by-placeholders"),
    pytest.param(2, "Abschnitt", "cust", None, 1, "by its placeholders", id="by-placeholders-first-in-order"),
    pytest.param(1, "Bilder", None, only_picture_placeholder, 1, "as the default", id="default"),
]


@pytest.mark.parametrize("layout, name, layout_type, edit, expected, how", CASES)
def test_a_missing_layout_name_maps_by_type_then_placeholders_then_default(layout, name, layout_type, edit,
                                                                           expected, how):
    source = kavlo.Presentation()
    slide = source.slides.add_slide(source.slide_layouts[layout])
    slide.shapes.add_textbox(914400, 914400, 914400, 914400).text = "moved"
    element = source.slide_layouts[layout].element
    xml = element.xml
    if name is not None:
        xml = retyped(xml, name, layout_type)
    if edit is not None:
        xml = edit(xml)
    element.replace_xml(xml)
    source_before = source.to_bytes()
    dest = kavlo.Presentation()
    slides, diagnostics = dest.slides.import_slides(source)
    assert slides[0].slide_layout == dest.slide_layouts[expected]
    mapping = [d for d in diagnostics if "mapped to destination layout" in d]
    if how is None:
        assert mapping == []
    else:
        target = dest.slide_layouts[expected].name
        assert mapping == [f'source slide 0 layout "{name}": mapped to destination layout {expected} '
                           f'"{target}" {how}']
    assert [s.text for s in slides[0].shapes if s.has_text_frame and s.text] == ["moved"]
    assert dest.validate() == ()
    again = kavlo.Presentation.from_bytes(dest.to_bytes())
    assert len(again.slides) == 1 and again.slides[0].slide_layout.name == dest.slide_layouts[expected].name
    assert source.to_bytes() == source_before


def test_a_given_layout_wins_over_the_mapping_and_tells_nothing():
    source = kavlo.Presentation()
    source.slides.add_slide(source.slide_layouts[3])
    element = source.slide_layouts[3].element
    element.replace_xml(retyped(element.xml, "Zwei Inhalte", "twoObj"))
    dest = kavlo.Presentation()
    slides, diagnostics = dest.slides.import_slides(source, layout=dest.slide_layouts[6])
    assert slides[0].slide_layout == dest.slide_layouts[6] and diagnostics == ()
    slide, diagnostics = dest.slides.import_slide_with_diagnostics(source.slides[0])
    assert slide.slide_layout == dest.slide_layouts[3]
    assert diagnostics == ('source slide 0 layout "Zwei Inhalte": mapped to destination layout 3 "Two Content" '
                           'by its type twoObj',)


def test_a_slide_size_other_than_the_destination_is_told():
    source = kavlo.Presentation()
    source.slide_width = 9144000
    source.slide_height = 6858000
    source.slides.add_slide(source.slide_layouts[6])
    dest = kavlo.Presentation()
    _slides, diagnostics = dest.slides.import_slides(source)
    assert diagnostics == ("source slide size 9144000x6858000 EMU differs from the destination's "
                           "12192000x6858000 EMU: shapes keep their positions",)
    same = kavlo.Presentation()
    same.slides.add_slide(same.slide_layouts[6])
    assert kavlo.Presentation().slides.import_slides(same)[1] == ()
