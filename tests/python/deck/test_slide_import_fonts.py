"""Embedded fonts carried with imported slides: a source font travels when
the imported text uses its typeface, is recognised when the destination
stores the same program, and the activation of either deck's stored fonts
never changes silently."""
from __future__ import annotations

import re

import pytest

import kavlo
from kavlo import KavloError

import decks
from test_embedded_fonts import LICENSE, font_parts, font_relationships, tiny_face

EMU = 914400


def set_flag(prs: kavlo.Presentation, value: str | None) -> kavlo.Presentation:
    """The deck with embedTrueTypeFonts set to `value` (None: removed)."""
    def change(xml: bytes) -> bytes:
        text = re.sub(r' embedTrueTypeFonts="[^"]*"', "", xml.decode())
        if value is not None:
            text = text.replace("<p:presentation ", f'<p:presentation embedTrueTypeFonts="{value}" ', 1)
        return text.encode()
    return kavlo.Presentation.from_bytes(decks.edit_part(prs.to_bytes(), "ppt/presentation.xml", change))


def font_deck(typeface: str | None, embedded: dict[str, bytes]) -> kavlo.Presentation:
    """One slide whose text is set in `typeface`, and the faces `embedded`."""
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    box = slide.shapes.add_textbox(EMU, EMU, 4 * EMU, EMU)
    box.text = "typeset"
    if typeface is not None:
        box.text_frame.paragraphs[0].runs[0].font.name = typeface
    for name, face in embedded.items():
        prs.embed_font(name, face, license=LICENSE)
    return prs


def flag_of(prs: kavlo.Presentation) -> str | None:
    found = re.search(rb'embedTrueTypeFonts="([^"]*)"', decks.entries(prs.to_bytes())["ppt/presentation.xml"])
    return found.group(1).decode() if found else None


def test_a_used_font_travels_with_its_slide_and_activates_the_fonts():
    source = font_deck("TINY", {"Tiny": tiny_face()})
    dest = set_flag(kavlo.Presentation(), None)
    dest.slides.import_slides(source)
    data = dest.to_bytes()
    assert font_parts(data) == ["ppt/fonts/font1.fntdata"]
    assert decks.entries(data)["ppt/fonts/font1.fntdata"] == decks.entries(source.to_bytes())["ppt/fonts/font1.fntdata"]
    assert font_relationships(data) == 1
    assert [f.typeface for f in dest.embedded_fonts] == ["Tiny"]
    assert flag_of(dest) in ("1", "true")
    assert dest.validate() == ()


def test_an_unused_font_stays_behind():
    source = font_deck("Other", {"Tiny": tiny_face()})
    dest = set_flag(kavlo.Presentation(), None)
    dest.slides.import_slides(source)
    assert font_parts(dest.to_bytes()) == []
    assert flag_of(dest) is None


def test_the_same_stored_program_is_recognised_and_not_copied_again():
    source = font_deck("Tiny", {"Tiny": tiny_face()})
    dest = font_deck(None, {"Tiny": tiny_face()})
    before = font_parts(dest.to_bytes())
    dest.slides.import_slides(source)
    data = dest.to_bytes()
    assert font_parts(data) == before
    assert font_relationships(data) == 1
    assert dest.validate() == ()


@pytest.mark.parametrize("case, source_flag, dest, message", [
    ("another stored program", None, lambda: font_deck(None, {"Tiny": tiny_face(version=b"true")}),
     "imported font Tiny face Regular conflicts with destination stored program"),
    ("inactive destination fonts would be activated", None,
     lambda: set_flag(font_deck(None, {"Other": tiny_face("Other")}), "0"),
     "activating imported fonts would activate unrelated inactive destination programs"),
    ("an inactive source over an active destination font", "0", lambda: font_deck(None, {"tiny": tiny_face()}),
     "inactive source font appearance conflicts with destination active stored program"),
    ("a destination that refuses embedded fonts", None, lambda: set_flag(kavlo.Presentation(), "0"),
     "destination disables retaining imported embedded fonts"),
    ("a flag that is not a Boolean", "maybe", lambda: kavlo.Presentation(),
     "invalid value: invalid embedded font Boolean embedTrueTypeFonts: maybe"),
])
def test_font_refusals_leave_the_destination_unchanged(case, source_flag, dest, message):
    source = font_deck("Tiny", {"Tiny": tiny_face()})
    if source_flag is not None:
        source = set_flag(source, source_flag)
    target = dest()
    before = target.to_bytes()
    with pytest.raises(KavloError) as raised:
        target.slides.import_slides(source)
    assert str(raised.value) == message, case
    assert target.to_bytes() == before
