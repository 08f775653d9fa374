"""Sections: reading them as detached values and replacing the whole list."""
import re
import struct

import pytest

import kavlo
from kavlo import KavloError, StaleElementError

import decks

MAIN = "ppt/presentation.xml"
P14 = "http://schemas.microsoft.com/office/powerpoint/2010/main"
GUID_A = "{11111111-1111-4111-8111-111111111111}"
GUID_B = "{22222222-2222-4222-8222-22222222222B}"
NEW_ID = re.compile(r"^\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-8[0-9A-F]{3}-[0-9A-F]{12}\}$")
COVERAGE = "sections must take every slide once, in slide order"


def section_xml(name, guid, slide_ids):
    slides = "".join(f'<p14:sldId id="{i}"/>' for i in slide_ids)
    return f'<p14:section name="{name}" id="{guid}"><p14:sldIdLst>{slides}</p14:sldIdLst></p14:section>'


def with_sections(data, sections_xml, extra=""):
    """`data` whose presentation part holds a section list of `sections_xml`."""
    ext = ('<p:extLst><p:ext uri="{521415D9-36F7-43E2-AB2F-B90AF26B5E84}">'
           f'<p14:sectionLst xmlns:p14="{P14}">{sections_xml}{extra}</p14:sectionLst></p:ext></p:extLst>')
    return decks.edit_part(data, MAIN,
                           lambda xml: xml.replace(b"</p:presentation>", ext.encode() + b"</p:presentation>"))


def deck(slides, sections_xml=None, extra=""):
    data = decks.deck_bytes(slides)
    if sections_xml is not None:
        data = with_sections(data, sections_xml, extra)
    return kavlo.Presentation.from_bytes(data)


def summary(prs):
    return [(s.name, s.slide_indices) for s in prs.sections]


def expected_id(name, position, attempt=0):
    """A new section's id, computed here from the published rule."""
    data = name.encode() + struct.pack("<QI", position, attempt)

    def fnv(h):
        for byte in data:
            h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
        return h

    h1, h2 = fnv(0xCBF29CE484222325), fnv(0x6C62272E07BB0142)
    return "{%08X-%04X-4%03X-8%03X-%012X}" % (h1 >> 32, (h1 >> 16) & 0xFFFF, h1 & 0xFFF, (h2 >> 48) & 0xFFF,
                                             h2 & 0xFFFFFFFFFFFF)


# --- Reading -----------------------------------------------------------------

def test_a_deck_without_sections_has_none():
    assert kavlo.Presentation().sections == ()


def test_sections_read_as_detached_values():
    prs = deck(3, section_xml("Intro", GUID_A, [256, 257]) + section_xml("End", GUID_B, [258]))
    intro, end = prs.sections
    assert (intro.id, intro.name, intro.slide_ids, intro.slide_indices) == (GUID_A, "Intro", (256, 257), (0, 1))
    assert (end.id, end.name, end.slide_ids, end.slide_indices) == (GUID_B, "End", (258,), (2,))
    assert repr(intro) == f"Section(id='{GUID_A}', name='Intro', slide_indices=[0, 1])"
    prs.set_sections([])
    assert intro.name == "Intro" and intro.slide_indices == (0, 1)


def test_unknown_slide_ids_are_kept_but_not_indexed():
    prs = deck(2, section_xml("A", GUID_A, [999, 257, 256]))
    (section,) = prs.sections
    assert section.slide_ids == (999, 257, 256)
    assert section.slide_indices == (1, 0)


def test_a_shared_slide_id_stands_for_the_later_slide():
    data = with_sections(decks.deck_bytes(3), section_xml("A", GUID_A, [256, 257, 258]))
    data = decks.edit_part(data, MAIN, lambda xml: xml.replace(b'<p:sldId id="258"', b'<p:sldId id="256"', 1))
    (section,) = kavlo.Presentation.from_bytes(data).sections
    # 256 now names slides 0 and 2 (the later wins); 258 names none.
    assert section.slide_ids == (256, 257, 258)
    assert section.slide_indices == (2, 1)


def test_section_values_compare_by_value():
    prs = deck(2, section_xml("A", GUID_A, [256]) + section_xml("B", GUID_B, [257]))
    first, second = prs.sections, prs.sections
    assert first == second and first[0] is not second[0]
    assert first[0] != first[1]
    assert first[0] != "A" and not (first[0] == GUID_A)
    with pytest.raises(TypeError):
        first[0] < first[1]
    with pytest.raises(TypeError):
        sorted(first)
    assert first[0].slide_ids is not first[0].slide_ids  # a new tuple on each read
    with pytest.raises(AttributeError):
        first[0].name = "C"


def test_section_is_not_constructible():
    with pytest.raises(TypeError):
        kavlo.Section()


# --- Replacing: coverage -------------------------------------------------------

@pytest.mark.parametrize("sections", [
    [("A", [0, 1]), ("B", [2])],
    [("A", [0]), ("Empty", []), ("B", [1, 2])],
    [("All", range(3))],
    [("A", (0, 1, 2)), ("Tail", [])],
])
def test_sections_taking_every_slide_in_order_are_accepted(sections):
    prs = deck(3)
    prs.set_sections(sections)
    assert summary(prs) == [(name, tuple(indices)) for name, indices in sections]


@pytest.mark.parametrize("sections", [
    [("A", [1, 0]), ("B", [2])],
    [("A", [0]), ("B", [0, 1])],
    [("A", [0, 1])],
    [("A", [0, 1, 2, 3])],
    [("A", [])],
], ids=["wrong order", "slide twice", "slide missing", "fourth slide", "no slide"])
def test_coverage_is_strict(sections):
    prs = deck(3, section_xml("Old", GUID_A, [256, 257, 258]))
    with pytest.raises(ValueError) as info:
        prs.set_sections(sections)
    assert str(info.value) == COVERAGE
    assert summary(prs) == [("Old", (0, 1, 2))]


def test_an_empty_list_removes_the_sections():
    prs = deck(2, section_xml("A", GUID_A, [256, 257]))
    prs.set_sections([])
    assert prs.sections == ()
    assert b"sectionLst" not in decks.entries(prs.to_bytes())[MAIN]


def test_a_deck_without_slides_takes_empty_sections():
    prs = kavlo.Presentation()
    prs.set_sections([("One", []), ("Two", [])])
    assert summary(prs) == [("One", ()), ("Two", ())]


# --- Replacing: ids ------------------------------------------------------------

def test_names_keep_the_ids_of_current_sections():
    prs = deck(3, section_xml("A", GUID_A, [256]) + section_xml("B", GUID_B, [257, 258]))
    prs.set_sections([("B", [0]), ("A", [1]), ("A", [2])])
    ids = [s.id for s in prs.sections]
    assert ids[:2] == [GUID_B, GUID_A]
    assert ids[2] == expected_id("A", 2) and NEW_ID.match(ids[2])


def test_new_ids_are_deterministic_and_kept_on_the_next_call():
    sections = [("Intro", [0]), ("Rest", [1, 2])]
    first, second = deck(3), deck(3)
    first.set_sections(sections)
    second.set_sections(sections)
    ids = [s.id for s in first.sections]
    assert ids == [s.id for s in second.sections] == [expected_id("Intro", 0), expected_id("Rest", 1)]
    first.set_sections(sections)
    assert [s.id for s in first.sections] == ids
    # The same name at another position gets another id.
    fresh = deck(3)
    fresh.set_sections([("Rest", [0]), ("Intro", [1, 2])])
    assert [s.id for s in fresh.sections] == [expected_id("Rest", 0), expected_id("Intro", 1)]


def test_a_lower_case_id_is_kept_as_it_is():
    lower = "{abcdefab-cdef-4abc-8def-abcdefabcdef}"
    prs = deck(1, section_xml("A", lower, [256]))
    prs.set_sections([("A", [0])])
    assert prs.sections[0].id == lower


def test_a_name_xml_cannot_carry_is_refused():
    prs = deck(1)
    with pytest.raises(KavloError) as info:
        prs.set_sections([("ab\x01", [0])])
    assert str(info.value) == (
        "invalid value: section name holds U+0001 at character 3, a character XML 1.0 cannot carry")
    assert prs.sections == ()


def test_non_ascii_names_round_trip():
    prs = deck(1)
    prs.set_sections([("Résumé ✓ \U0001F600", [0])])
    reopened = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert reopened.sections[0].name == "Résumé ✓ \U0001F600"
    assert reopened.sections[0].id == expected_id("Résumé ✓ \U0001F600", 0)


def test_retained_list_content_cannot_be_cleared():
    prs = deck(1, section_xml("A", GUID_A, [256]), extra="<!-- kept -->")
    with pytest.raises(KavloError) as info:
        prs.set_sections([])
    assert str(info.value) == ("set sections failed: invalid value: cannot clear sections while preserving "
                               "direct section-list raw payload")
    assert summary(prs) == [("A", (0,))]


# --- Replacing: arguments and state --------------------------------------------

@pytest.mark.parametrize("sections", [
    "A", 3, None, [["A", [0]]], [("A",)], [("A", [0], 1)], [(1, [0])], [("A", "0")], [("A", [0.0])],
    [("A", None)], [("A", [None])],
], ids=["str", "int", "None", "list item", "one item", "three items", "name not str", "indices str",
        "float index", "indices None", "None index"])
def test_argument_shape_is_checked(sections):
    with pytest.raises(TypeError, match="sections"):
        deck(1).set_sections(sections)


@pytest.mark.parametrize("index", [-1, 2**64])
def test_indices_out_of_integer_range(index):
    with pytest.raises(OverflowError):
        deck(1).set_sections([("A", [index])])


def test_keyword_argument_and_tuple_subclasses():
    class Pair(tuple):
        pass

    prs = deck(2)
    prs.set_sections(sections=[Pair(("A", [0, 1]))])
    assert summary(prs) == [("A", (0, 1))]


def test_replacing_sections_keeps_the_revision_and_every_handle():
    prs = deck(2, section_xml("A", GUID_A, [256, 257]))
    slide, collection = prs.slides[1], prs.slides
    view = slide.element
    prs.set_sections([("X", [0]), ("Y", [1])])
    assert slide.slide_id == 257 and len(collection) == 2
    prs.slides.remove(slide)
    with pytest.raises(StaleElementError) as info:
        view.xml
    assert "created at document revision 0, but the document is now at revision 1" in str(info.value)
