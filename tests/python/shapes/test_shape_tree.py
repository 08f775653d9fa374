"""Shape trees as the deck opens them: a tree the typed reader refuses fails
opening with XmlError naming its part, and saving an unedited deck keeps every
part's bytes."""

import pytest

import kavlo
from kavlo import KavloError, XmlError

import decks

GROUP_HEADER = b'<p:nvGrpSpPr><p:cNvPr id="9" name="G"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'


def nested_groups(levels: int) -> bytes:
    return b"<p:grpSp>" + GROUP_HEADER + (nested_groups(levels - 1) if levels > 1 else b"") + b"</p:grpSp>"


def slide_part_name(data: bytes) -> str:
    return next(name for name in decks.entries(data) if name.startswith("ppt/slides/slide") and name.endswith(".xml"))


def with_tree_change(change) -> tuple[bytes, str]:
    data = decks.deck_bytes(1)
    name = slide_part_name(data)
    return decks.edit_part(data, name, change), "/" + name


@pytest.mark.parametrize(
    "change,message",
    [
        (lambda x: x.replace(b'<p:cNvPr id="2" name="Box 0"/>', b'<p:cNvPr id="2" id="3" name="Box 0"/>'),
         "XML attribute error: "),
        (lambda x: decks.insert_before_close(x, b"</p:spTree>", b"<p:sp/>"),
         "missing required element: p:sp requires p:nvSpPr and p:spPr"),
        (lambda x: decks.insert_before_close(x, b"</p:spTree>", b'<p:sp><p:spPr/></p:sp>'),
         "invalid value: p:spPr must immediately follow p:nvSpPr"),
        (lambda x: decks.insert_before_close(x, b"</p:spTree>", nested_groups(33)),
         "invalid value: group and alternate content nesting exceeds limit 32, offending depth 33"),
        (lambda x: decks.insert_before_close(
            x, b"</p:spTree>",
            b'<p:sp><p:nvSpPr><p:cNvPr id="5" name="x"/><p:cNvSpPr/><p:nvPr><p:ph idx="4294967296"/></p:nvPr>'
            b'</p:nvSpPr><p:spPr/></p:sp>'),
         "invalid value: invalid p:ph@idx 4294967296: number too large to fit in target type"),
    ],
)
def test_a_refused_tree_fails_opening_with_xml_error_naming_its_part(change, message):
    data, part = with_tree_change(change)
    with pytest.raises(XmlError) as info:
        kavlo.Presentation.from_bytes(data)
    assert isinstance(info.value, KavloError)
    assert str(info.value).startswith(f"malformed PresentationML part {part}: {message}"), str(info.value)


def test_thirty_two_nested_groups_open():
    data, _ = with_tree_change(lambda x: decks.insert_before_close(x, b"</p:spTree>", nested_groups(32)))
    kavlo.Presentation.from_bytes(data)


def test_an_unedited_save_keeps_every_part_byte_for_byte():
    # Whitespace and comments in the tree would not survive a rewrite.
    data, _ = with_tree_change(lambda x: x.replace(b"<p:grpSpPr/>", b"<p:grpSpPr/>\n  <!-- kept -->\n  ", 1))
    saved = bytes(kavlo.Presentation.from_bytes(data).to_bytes())
    assert decks.entries(saved) == decks.entries(data)
