"""Slides whose shapes carry invalid or duplicate ids: structural edits on
such a slide are refused with a KavloError that names the part and the id,
and validate() reports both kinds of id."""

from __future__ import annotations

import pytest

import kavlo
import decks

SLIDE = "ppt/slides/slide1.xml"


def deck_with_ids(first: str, second: str) -> kavlo.Presentation:
    """One slide of two text boxes whose p:cNvPr ids are written as given."""
    def change(xml: bytes) -> bytes:
        xml = xml.replace(b'id="2"', b'id="@first@"', 1).replace(b'id="3"', b'id="@second@"', 1)
        return xml.replace(b"@first@", first.encode()).replace(b"@second@", second.encode())

    return kavlo.Presentation.from_bytes(decks.edit_part(decks.deck_bytes(1, shapes=2), SLIDE, change))


EDITS = {
    "add_textbox": lambda s: s.shapes.add_textbox(0, 0, 100, 100),
    "add_table": lambda s: s.shapes.add_table(2, 2, 0, 0, 100, 100),
}

CASES = [
    ("duplicate", "2", "2", "has more than one shape with id 2", "DuplicateShapeId { slide: 0, id: 2 }"),
    ("letters", "abc", "3", 'has a shape whose id "abc" is not a valid shape id',
     'InvalidShapeId { slide: 0, id: "abc" }'),
    ("negative", "-1", "3", 'has a shape whose id "-1" is not a valid shape id',
     'InvalidShapeId { slide: 0, id: "-1" }'),
    ("too large", "4294967296", "3", 'has a shape whose id "4294967296" is not a valid shape id',
     'InvalidShapeId { slide: 0, id: "4294967296" }'),
    ("empty", "", "3", "has a shape without a shape id", 'InvalidShapeId { slide: 0, id: "" }'),
]


@pytest.mark.parametrize("edit", list(EDITS), ids=list(EDITS))
@pytest.mark.parametrize("first,second,refusal,finding", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_edits_on_a_slide_with_bad_ids_fail_naming_the_part_and_the_id(edit, first, second, refusal, finding):
    prs = deck_with_ids(first, second)
    kind = "duplicate_shape_id" if finding.startswith("Duplicate") else "invalid_shape_id"
    assert [(i.kind, i.message) for i in prs.validate()] == [(kind, finding)]
    before = bytes(prs.to_bytes())
    with pytest.raises(kavlo.KavloError) as caught:
        EDITS[edit](prs.slides[0])
    assert type(caught.value) is kavlo.KavloError
    assert str(caught.value) == f"ShapeCollection.{edit} failed: /{SLIDE} {refusal}"
    assert bytes(prs.to_bytes()) == before


def test_adding_a_row_to_a_table_on_a_slide_with_a_duplicate_id_fails_the_same_way():
    prs = decks.open_deck(1, shapes=1)
    prs.slides[0].shapes.add_table(2, 2, 0, 0, 100, 100)
    data = decks.edit_part(bytes(prs.to_bytes()), SLIDE, lambda xml: xml.replace(b'id="2"', b'id="7"', 1)
                           .replace(b'id="3"', b'id="7"', 1))
    prs = kavlo.Presentation.from_bytes(data)
    table = next(s for s in prs.slides[0].shapes if s.has_table).table
    with pytest.raises(kavlo.KavloError) as caught:
        table.rows.add_row()
    assert str(caught.value).endswith(f"/{SLIDE} has more than one shape with id 7"), str(caught.value)
