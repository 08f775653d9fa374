"""Shape accessibility members (alt_text, alt_title, decorative), the theme
effect reference, placeholder lookups of slides, layouts and masters, and
the notes that argument conversion failures carry."""
import re

import pytest

import kavlo
from kavlo import KavloError

import decks
import shape_deck
from test_presentation import revision

RECT, CONNECTOR, ROUNDED, GROUP, TEXT_BOX, BARE, TITLE, SUBTITLE = range(8)
DECORATIVE_URI = "{C183D7F6-B498-43B3-948B-1728B52AA6E4}"


@pytest.fixture
def prs():
    return shape_deck.open_deck()


def shapes_of(prs):
    return prs.slides[0].shapes


def reopened(prs):
    return kavlo.Presentation.from_bytes(prs.to_bytes())


# --- Alternative text and title ---------------------------------------------------

@pytest.mark.parametrize("index", [RECT, CONNECTOR, GROUP, TITLE])
@pytest.mark.parametrize("member", ["alt_text", "alt_title"])
def test_accessibility_texts_round_trip(prs, index, member):
    shape = shapes_of(prs)[index]
    assert getattr(shape, member) is None
    setattr(shape, member, 'line one\nline "two"\t<&>')
    assert getattr(shape, member) == 'line one\nline "two"\t<&>'
    again = shapes_of(reopened(prs))[index]
    assert getattr(again, member) == 'line one\nline "two"\t<&>'
    setattr(shape, member, None)
    assert getattr(shape, member) is None


def test_alt_text_is_written_with_character_references(prs):
    shape = shapes_of(prs)[RECT]
    shape.alt_text = "a\nb\rc\td"
    assert 'descr="a&#10;b&#13;c&#9;d"' in shape_deck.slide_xml(prs)
    shape.alt_title = "T"
    xml = shape_deck.slide_xml(prs)
    assert re.search(r'<p:cNvPr id="5" name="Rect" descr="[^"]*" title="T"/>', xml)


def test_setting_the_same_text_publishes_nothing(prs):
    shapes_of(prs)[RECT].alt_text = "same"
    other = shape_deck.open_deck()
    shape = shapes_of(other)[RECT]
    shape.alt_text = "same"
    kept = other.slides[1]
    shape.alt_text = "same"
    shape.alt_title = None
    shape.decorative = False
    assert kept.slide_id  # still valid: nothing was reconciled away
    assert revision(other) == revision(prs)


@pytest.mark.parametrize("member,label", [("alt_text", "set alt text"), ("alt_title", "set title")])
def test_characters_xml_cannot_carry_are_refused(prs, member, label):
    shape = shapes_of(prs)[RECT]
    message = (f"{label} failed: invalid value: shape accessibility text holds U+0001 at character 3, "
               "a character XML 1.0 cannot carry")
    with pytest.raises(KavloError, match=f"^{re.escape(message)}$"):
        setattr(shape, member, "ab\x01")
    assert getattr(shape, member) is None


@pytest.mark.parametrize("value", [1, b"x", ["x"]])
def test_accessibility_text_type_errors(prs, value):
    with pytest.raises(TypeError) as info:
        shapes_of(prs)[RECT].alt_text = value
    assert str(info.value) == f"'{type(value).__name__}' object is not an instance of 'str'"
    assert info.value.__notes__ == ["while processing 'value'"]


def test_accessibility_property_has_no_deleter(prs):
    with pytest.raises(AttributeError, match="^property has no deleter$"):
        del shapes_of(prs)[RECT].alt_text


# --- Decorative ---------------------------------------------------------------------

@pytest.mark.parametrize("index", [RECT, CONNECTOR, GROUP])
def test_decorative_round_trip(prs, index):
    shape = shapes_of(prs)[index]
    assert shape.decorative is False
    shape.decorative = True
    assert shape.decorative is True
    xml = shape.xml.decode()
    assert DECORATIVE_URI in xml and 'val="1"' in xml
    assert shapes_of(reopened(prs))[index].decorative is True
    shape.decorative = False
    assert shape.decorative is False
    assert DECORATIVE_URI in shape.xml.decode() and 'val="0"' in shape.xml.decode()


def test_clearing_an_absent_flag_changes_nothing(prs):
    before = prs.to_bytes()
    shapes_of(prs)[RECT].decorative = False
    assert prs.to_bytes() == before


def test_duplicate_decorative_extensions_are_refused():
    ext = (f'<a:ext uri="{DECORATIVE_URI}"><adec:decorative xmlns:adec="http://schemas.microsoft.com/office/'
           'drawing/2017/decorative" val="1"/></a:ext>')
    cnvpr = f'<p:cNvPr id="30" name="Twice"><a:extLst>{ext}{ext}</a:extLst></p:cNvPr>'
    prs = shape_deck.open_deck()
    view = prs.slides[0].element
    xml = view.xml
    at = xml.index("</p:spTree>")
    view.replace_xml(xml[:at] + f'<p:sp><p:nvSpPr>{cnvpr}<p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>'
                     + xml[at:])
    shape = shapes_of(prs)[-1]
    assert shape.decorative is False
    with pytest.raises(KavloError, match="^set decorative failed: invalid value: duplicate decorative extension URI$"):
        shape.decorative = True


@pytest.mark.parametrize("value", [1, None, "yes"])
def test_decorative_takes_a_bool_only(prs, value):
    with pytest.raises(TypeError) as info:
        shapes_of(prs)[RECT].decorative = value
    assert info.value.__notes__ == ["while processing 'value'"]


# --- Theme effect index ---------------------------------------------------------------

def test_theme_effect_index_of_added_shapes():
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    box = slide.shapes.add_shape("rect", 0, 0, 100, 100)
    line = slide.shapes.add_connector(1, 0, 0, 100, 100)
    text = slide.shapes.add_textbox(0, 0, 100, 100)
    assert (box.theme_effect_index, line.theme_effect_index, text.theme_effect_index) == (2, 1, None)
    line.theme_effect_index = 0
    box.theme_effect_index = 4294967295
    again = reopened(prs).slides[0].shapes
    assert (again[0].theme_effect_index, again[1].theme_effect_index) == (4294967295, 0)
    assert "<p:style>" in again[1].xml.decode()


def test_theme_effect_index_refusals():
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    text = slide.shapes.add_textbox(0, 0, 100, 100)
    group = slide.shapes.add_group_shape()
    with pytest.raises(KavloError, match="^set theme effect index failed: the shape has no p:style with typed "
                                         "theme references$"):
        text.theme_effect_index = 1
    with pytest.raises(KavloError, match="^set theme effect index is not supported for Group$"):
        group.theme_effect_index = 1
    for value, error in ((None, TypeError), (-1, OverflowError), (4294967296, OverflowError), (1.0, TypeError)):
        with pytest.raises(error) as info:
            text.theme_effect_index = value
        assert info.value.__notes__ == ["while processing 'value'"]


# --- Placeholder views of parts ---------------------------------------------------------

def test_slide_layout_and_master_placeholders():
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[1])
    assert slide.placeholders[0] == slide.shapes.title or slide.placeholders[0].name == slide.shapes.title.name
    assert slide.placeholders[1].name == slide.shapes[1].name
    layout = prs.slide_layouts[1]
    assert layout.placeholders[0].name == layout.shapes.title.name
    master = prs.slide_masters[0]
    assert master.placeholders[1].placeholder_format.idx == 1
    with pytest.raises(IndexError, match="^placeholder index out of range$"):
        slide.placeholders[99]


def test_placeholder_lookup_follows_edits():
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[1])
    placeholders = slide.placeholders
    first_title = slide.shapes.title.shape_id
    slide.shapes.move(0, 1)  # the title moves behind the body
    assert slide.shapes.title.shape_id == first_title
    assert placeholders[0].shape_id == first_title
    slide.shapes.remove(slide.shapes.title)
    assert slide.shapes.title is None
    with pytest.raises(IndexError, match="^placeholder index out of range$"):
        placeholders[0]
    assert placeholders[1].shape_id == slide.shapes[0].shape_id


def test_placeholders_of_a_removed_slide_are_stale():
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[1])
    placeholders = slide.placeholders
    prs.slides.remove(slide)
    with pytest.raises(kavlo.StaleElementError):
        placeholders[0]


# --- Argument notes ----------------------------------------------------------------------

@pytest.mark.parametrize("call,name,error", [
    (lambda s: setattr(s, "left", "1"), "value", TypeError),
    (lambda s: setattr(s, "left", 2 ** 64), "value", OverflowError),
    (lambda s: setattr(s, "name", 5), "value", TypeError),
    (lambda s: s.begin_connect(s, "x"), "site", TypeError),
])
def test_conversion_failures_carry_the_argument_note(prs, call, name, error):
    shape = shapes_of(prs)[CONNECTOR]
    with pytest.raises(error) as info:
        call(shape)
    assert info.value.__notes__ == [f"while processing '{name}'"]


def test_placeholder_key_failures_carry_the_note(prs):
    with pytest.raises(OverflowError) as info:
        shapes_of(prs).placeholders[-1]
    assert str(info.value) == "out of range integral type conversion attempted"
    assert info.value.__notes__ == ["while processing 'placeholder_idx'"]


def test_errors_after_conversion_carry_no_note(prs):
    with pytest.raises(IndexError) as info:
        shapes_of(prs).placeholders[99]
    assert not hasattr(info.value, "__notes__")
