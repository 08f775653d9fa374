"""Values of the wrong type given to setters and to single-class arguments:
the exception class, its text and the note naming the argument, as the API
documents them. Nothing changes when a conversion fails."""
import pytest

import kavlo

OVERFLOW = "out of range integral type conversion attempted"


def deck():
    prs = kavlo.Presentation()
    prs.slides.add_slide(prs.slide_layouts[1])
    return prs


def header_footer(prs):
    return prs.slides[0].header_footer


def notes(prs):
    return prs.slides[0].notes_slide.notes_text_frame


# (owner, attribute, value, exception, exact text or None, note or None)
SETTERS = [
    (lambda p: p, "slide_width", "wide", TypeError, None, None),
    (lambda p: p, "slide_width", 1.5, TypeError, None, None),
    (lambda p: p, "slide_width", 2**70, OverflowError, OVERFLOW, None),
    (lambda p: p, "slide_height", None, TypeError, None, None),
    (lambda p: p, "slide_number_start", "1", TypeError, None, None),
    (lambda p: p, "slide_number_start", -1, OverflowError, OVERFLOW, None),
    (lambda p: p, "slide_number_start", 2**32, OverflowError, OVERFLOW, None),
    (lambda p: p, "embed_true_type_fonts", 1, TypeError, None, None),
    (lambda p: p, "save_subset_fonts", "yes", TypeError, None, None),
    (header_footer, "slide_number", 1, TypeError, "'int' object is not an instance of 'bool'", "value"),
    (header_footer, "slide_number", None, TypeError, "'None' is not an instance of 'bool'", "value"),
    (header_footer, "footer", 3, TypeError, "'int' object is not an instance of 'str'", "value"),
    (header_footer, "date_format", None, TypeError, "'None' is not an instance of 'str'", "value"),
    (header_footer, "date", b"x", TypeError, "'bytes' object is not an instance of 'str'", "value"),
    (notes, "text", None, TypeError, "'None' is not an instance of 'str'", "text"),
    (notes, "text", 7, TypeError, "'int' object is not an instance of 'str'", "text"),
    (lambda p: p.slides[0].shapes[0], "alt_text", 3, TypeError, "'int' object is not an instance of 'str'", "value"),
    (lambda p: p.slides[0].shapes[0], "alt_title", 1.0, TypeError, "'float' object is not an instance of 'str'",
     "value"),
]


@pytest.mark.parametrize("owner,attribute,value,error,text,note", SETTERS,
                         ids=[f"{row[1]}={row[2]!r}" for row in SETTERS])
def test_setter_refuses_a_value_of_the_wrong_type(owner, attribute, value, error, text, note):
    prs = deck()
    target = owner(prs)  # a notes slide is made on first access
    before = bytes(prs.to_bytes())
    with pytest.raises(error) as info:
        setattr(target, attribute, value)
    if text is not None:
        assert str(info.value) == text
    if note is not None:
        assert f"while processing '{note}'" in getattr(info.value, "__notes__", [])
    assert bytes(prs.to_bytes()) == before


def test_single_class_arguments_name_the_class():
    prs = deck()
    shape = prs.slides[0].shapes[0]
    for value, text in ((None, "'None' is not an instance of 'Shape'"),
                        ("shape", "'str' object is not an instance of 'Shape'")):
        with pytest.raises(TypeError) as info:
            shape.begin_connect(value, 0)
        assert str(info.value) == text
    with pytest.raises(TypeError, match="argument 'xml'"):
        prs.slides[0].element.replace_xml(b"<p:sld/>")


def test_properties_cannot_be_deleted():
    prs = deck()
    for owner, attribute in ((prs, "slide_width"), (header_footer(prs), "footer"), (notes(prs), "text")):
        with pytest.raises(AttributeError, match="^property has no deleter$"):
            delattr(owner, attribute)
