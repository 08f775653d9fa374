"""Parts whose XML cannot be read or cannot be written again: the deck is
refused where the part is read, naming the part, instead of opening half-read
or opening with content no save could write back."""

from __future__ import annotations

import re

import pytest

import kavlo
from decks import deck_bytes, entries, rezip

SLIDE = "ppt/slides/slide1.xml"
LAYOUT = "ppt/slideLayouts/slideLayout1.xml"
MASTER = "ppt/slideMasters/slideMaster1.xml"


def open_changed(part: str, change) -> kavlo.Presentation:
    parts = entries(deck_bytes(1))
    parts[part] = change(parts[part])
    return kavlo.Presentation.from_bytes(rezip(parts))


def mismatch_end_tag(xml: bytes) -> bytes:
    """The part with an end tag that does not close its element."""
    return xml.replace(b"</p:cSld>", b"</p:cSldX>", 1)


def drop_common_data(xml: bytes) -> bytes:
    """The part without its required p:cSld element."""
    return re.sub(rb"<p:cSld\b.*</p:cSld>", b"", xml, count=1, flags=re.S)


def with_geometry(geometry: bytes):
    """The part with one more shape whose shape properties hold `geometry`."""
    shape = (b'<p:sp><p:nvSpPr><p:cNvPr id="90" name="G"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>' + geometry +
             b"</p:spPr></p:sp>")
    return lambda xml: xml.replace(b"</p:spTree>", shape + b"</p:spTree>", 1)


NO_PATHS = with_geometry(b"<a:custGeom><a:avLst/></a:custGeom>")
BAD_GUIDE = with_geometry(b'<a:custGeom><a:gdLst><a:gd name="g" fmla="bogus 1"/></a:gdLst><a:pathLst/></a:custGeom>')
NO_PRESET_NAME = with_geometry(b"<a:prstGeom/>")


@pytest.mark.parametrize("part", [SLIDE, LAYOUT, MASTER], ids=["slide", "layout", "master"])
@pytest.mark.parametrize(
    "change,reason",
    [(mismatch_end_tag, "XML error: "), (drop_common_data, "missing required element: "),
     (NO_PATHS, "invalid value: custom geometry requires a path list"),
     (BAD_GUIDE, "invalid value: unknown guide operation: bogus"),
     (NO_PRESET_NAME, "invalid value: DrawingML prstGeom requires @prst")],
    ids=["not well-formed", "element missing", "custom geometry without paths", "unknown guide operation",
         "preset without a name"],
)
def test_a_part_that_does_not_read_is_refused_at_open_naming_it(part, change, reason):
    with pytest.raises(kavlo.KavloError) as caught:
        open_changed(part, change)
    assert type(caught.value) is kavlo.XmlError
    prefix = f"malformed PresentationML part /{part}: {reason}"
    assert str(caught.value).startswith(prefix), str(caught.value)


def test_a_preset_name_outside_the_table_opens_and_saves_as_it_was():
    prs = open_changed(SLIDE, with_geometry(b'<a:prstGeom prst="notAPreset"><a:avLst/></a:prstGeom>'))
    saved = entries(prs.to_bytes())[SLIDE]
    assert b'<a:prstGeom prst="notAPreset"><a:avLst/></a:prstGeom>' in saved
    assert prs.slides[0].shapes[-1].name == "G"


# --- Characters XML 1.0 does not allow


def forbidden_cases():
    """(id, part, change of the part's bytes, the offending bytes inserted)."""
    def in_text(bad):
        return lambda xml: xml.replace(b" box 0</a:t>", b" box" + bad + b"0</a:t>", 1)

    def in_tag_name(bad):
        return lambda xml: xml.replace(b"<p:cSld>", b"<p:cSld" + bad + b">", 1)

    def in_attribute(bad):
        return lambda xml: xml.replace(b'name="Box 0"', b'name="Box' + bad + b'0"', 1)

    def between_elements(bad):
        return lambda xml: xml.replace(b"</p:cSld>", b"</p:cSld>" + bad, 1)

    def in_comment(bad):
        return lambda xml: xml.replace(b"<p:cSld>", b"<p:cSld><!--" + bad + b"-->", 1)

    def master_text(bad):
        return lambda xml: xml.replace(b"<p:cSld", b"<!--" + bad + b"--><p:cSld", 1)

    return [
        ("vertical tab in run text", SLIDE, in_text, b"\x0b"),
        ("NUL in run text", SLIDE, in_text, b"\x00"),
        ("U+FFFF in run text", SLIDE, in_text, b"\xef\xbf\xbf"),
        ("control byte in a tag name", SLIDE, in_tag_name, b"\x01"),
        ("escape in an attribute value", SLIDE, in_attribute, b"\x1b"),
        ("U+FFFE in an attribute value", SLIDE, in_attribute, b"\xef\xbf\xbe"),
        ("form feed between elements", SLIDE, between_elements, b"\x0c"),
        ("control byte in a comment", SLIDE, in_comment, b"\x07"),
        ("control byte in a master", MASTER, master_text, b"\x02"),
        ("control byte in a layout", LAYOUT, master_text, b"\x02"),
    ]


@pytest.mark.parametrize("part,change,bad", [c[1:] for c in forbidden_cases()],
                         ids=[c[0] for c in forbidden_cases()])
def test_a_forbidden_character_is_refused_at_open_with_its_part_and_offset(part, change, bad):
    parts = entries(deck_bytes(1))
    changed = change(bad)(parts[part])
    assert changed != parts[part]
    offset = changed.index(bad)
    parts[part] = changed
    with pytest.raises(kavlo.XmlError) as caught:
        kavlo.Presentation.from_bytes(rezip(parts))
    code_point = bad.decode("utf-8")
    assert str(caught.value) == (
        f"malformed PresentationML part /{part}: XML error: ill-formed document: character "
        f"U+{ord(code_point):04X} is not allowed in XML 1.0 at byte {offset}")


def test_characters_xml_allows_open_and_survive_an_edit_and_a_save():
    allowed = "tab\tline\nU+FFFD\ufffd U+10000\U00010000 U+E000\ue000 \u0085"
    parts = entries(deck_bytes(1))
    parts[SLIDE] = parts[SLIDE].replace(b" box 0</a:t>", (" " + allowed + "</a:t>").encode(), 1)
    prs = kavlo.Presentation.from_bytes(rezip(parts))
    run = prs.slides[0].shapes[0].text_frame.paragraphs[0].runs[0]
    assert run.text.endswith(allowed)
    prs.slides[0].shapes.add_textbox(0, 0, 100, 100)
    again = kavlo.Presentation.from_bytes(bytes(prs.to_bytes()))
    assert again.slides[0].shapes[0].text_frame.paragraphs[0].runs[0].text == run.text
