"""Embedding fonts into a deck, listing them and taking them out again.

The faces are tiny TrueType files assembled here (OS/2, head, hhea, hmtx,
maxp and name tables and nothing else): enough for the face checks, with no
system font needed.
"""
from __future__ import annotations

import io
import re
import struct

import pytest

import kavlo
from kavlo import KavloError

from decks import entries

LICENSE = kavlo.FontEmbeddingLicense(authorized=True, identity="test licence")
FONT_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/font"


def tiny_face(family: str = "Tiny", version: bytes = b"\x00\x01\x00\x00") -> bytes:
    """A TrueType face with the three tables the embedding check asks for,
    and the metrics tables the renderer needs to load it (one glyph, no
    outlines)."""
    name_string = family.encode("utf-16-be")
    name = struct.pack(">HHH", 0, 1, 18) + struct.pack(">HHHHHH", 3, 1, 0x409, 1, len(name_string), 0) + name_string
    os2 = struct.pack(">HhH", 0, 500, 400).ljust(78, b"\0")
    head = bytes(18) + struct.pack(">H", 1000) + bytes(34)
    hhea = b"\x00\x01\x00\x00" + struct.pack(">hh", 800, -200) + bytes(26) + struct.pack(">H", 1)
    maxp = b"\x00\x00\x50\x00" + struct.pack(">H", 1)
    hmtx = struct.pack(">Hh", 500, 0)
    tables = [(b"OS/2", os2), (b"head", head), (b"hhea", hhea), (b"hmtx", hmtx), (b"maxp", maxp), (b"name", name)]
    offset = 12 + 16 * len(tables)
    directory = version + struct.pack(">HHHH", len(tables), 0, 0, 0)
    body = b""
    for tag, data in tables:
        directory += tag + struct.pack(">III", 0, offset + len(body), len(data))
        body += data
    return directory + body


def font_parts(data: bytes) -> list[str]:
    return sorted(name for name in entries(data) if name.startswith("ppt/fonts/"))


def font_relationships(data: bytes) -> int:
    return entries(data)["ppt/_rels/presentation.xml.rels"].count(FONT_TYPE.encode())


@pytest.mark.parametrize("source", ["bytes", "path", "reader", "authored"])
def test_a_face_from_each_input_is_stored_listed_and_read_back(source, tmp_path):
    face = tiny_face()
    if source == "bytes":
        font = face
    elif source == "path":
        font = tmp_path / "tiny.ttf"
        font.write_bytes(face)
    elif source == "reader":
        font = io.BytesIO(face)
    else:
        font = kavlo.EmbeddedFont(face, "bold", license=LICENSE)
    kind = "bold" if source == "authored" else "regular"
    prs = kavlo.Presentation()
    prs.embed_font("Tiny Sans", font, kind, license=LICENSE)
    again = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert again.embed_true_type_fonts is True
    (typeface,) = again.embedded_fonts
    assert typeface.typeface == "Tiny Sans"
    (stored,) = typeface.faces
    assert (stored.kind, stored.format, stored.part_name) == (kind, "eot", "/ppt/fonts/font1.fntdata")
    assert stored.data == face
    assert stored.stored_len > len(face)
    assert font_parts(again.to_bytes()) == ["ppt/fonts/font1.fntdata"]


def test_faces_are_ordered_by_kind_and_share_nothing_they_should_not():
    prs = kavlo.Presentation()
    for kind in ("italic", "regular", "bold"):
        prs.embed_font("Tiny", tiny_face(kind), kind, license=LICENSE)
    (typeface,) = prs.embedded_fonts
    assert [f.kind for f in typeface.faces] == ["regular", "bold", "italic"]
    assert [f.data for f in typeface.faces] == [tiny_face(k) for k in ("regular", "bold", "italic")]
    xml = entries(prs.to_bytes())["ppt/presentation.xml"].decode()
    entry = re.search(r"<p:embeddedFont\b.*?</p:embeddedFont>", xml).group(0)
    assert entry.index("p:regular") < entry.index("p:bold") < entry.index("p:italic")


def test_embedding_the_stored_bytes_again_changes_nothing():
    prs = kavlo.Presentation()
    prs.embed_font("Tiny", tiny_face(), license=LICENSE)
    before = prs.to_bytes()
    prs.embed_font("Tiny", tiny_face(), license=LICENSE)
    assert prs.to_bytes() == before
    prs.embed_font("Tiny", tiny_face("Other"), license=LICENSE)
    after = prs.to_bytes()
    assert font_parts(after) == ["ppt/fonts/font1.fntdata"], "a face used once keeps its part"
    assert prs.embedded_fonts[0].faces[0].data == tiny_face("Other")


def test_removing_faces_and_typefaces_leaves_no_orphan_part():
    prs = kavlo.Presentation()
    prs.embed_font("A", tiny_face("A"), license=LICENSE)
    prs.embed_font("A", tiny_face("A bold"), "bold", license=LICENSE)
    prs.embed_font("B", tiny_face("B"), license=LICENSE)
    assert len(font_parts(prs.to_bytes())) == 3

    face = prs.remove_embedded_font("A", "bold")
    assert (face.kind, face.data) == ("bold", tiny_face("A bold"))
    assert prs.remove_embedded_font("A", "bold") is None
    assert [f.kind for f in prs.embedded_fonts[0].faces] == ["regular"]

    removed = prs.remove_font("B")
    assert removed.typeface == "B" and removed.faces[0].data == tiny_face("B")
    assert prs.remove_font("B") is None
    assert prs.remove_embedded_font("A") is not None
    assert [t.typeface for t in prs.embedded_fonts] == ["A"]
    assert prs.embedded_fonts[0].faces == ()
    data = prs.to_bytes()
    assert font_parts(data) == []
    assert font_relationships(data) == 0
    assert b"fonts/font" not in entries(data)["[Content_Types].xml"]


def test_special_characters_in_typeface_names_round_trip():
    name = 'A & <B> "q" \'a\'\tline\nend'
    prs = kavlo.Presentation()
    prs.embed_font(name, tiny_face(), license=LICENSE)
    again = kavlo.Presentation.from_bytes(prs.to_bytes())
    assert [t.typeface for t in again.embedded_fonts] == [name]


@pytest.mark.parametrize("call, error, message", [
    (lambda p: p.embed_font("T", tiny_face(), license=kavlo.FontEmbeddingLicense(authorized=False, identity="x")),
     ValueError, "font embedding requires explicit authorization and nonempty license identity"),
    (lambda p: p.embed_font("T", tiny_face(), license=kavlo.FontEmbeddingLicense(authorized=True, identity="  ")),
     ValueError, "font embedding requires explicit authorization and nonempty license identity"),
    (lambda p: p.embed_font("T", tiny_face(), "Bold", license=LICENSE),
     ValueError, "font kind must be regular, bold, italic or bold_italic"),
    (lambda p: p.embed_font("T", kavlo.EmbeddedFont(tiny_face(), "bold", license=LICENSE), license=LICENSE),
     ValueError, "authored font kind and license must match the embedding request"),
    (lambda p: p.embed_font("T", tiny_face(), license=kavlo.FontEmbeddingLicense(authorized=True, identity="a\tb")),
     KavloError, "font embedding requires an exact nonempty license identity of at most 4096 bytes"),
    (lambda p: p.embed_font("T", tiny_face(), license=kavlo.FontEmbeddingLicense(authorized=True, identity="x" * 4097)),
     KavloError, "font embedding requires an exact nonempty license identity of at most 4096 bytes"),
    (lambda p: p.embed_font("T", b"ttcf" + bytes(20), license=LICENSE),
     KavloError, "a font collection cannot be embedded, pass one TrueType or OpenType face"),
    (lambda p: p.embed_font("T", b"not a font", license=LICENSE),
     KavloError, "embedded font bytes are not a supported sfnt font"),
    (lambda p: p.embed_font(" ", tiny_face(), license=LICENSE),
     KavloError, "invalid value: embedded font typeface is empty"),
    (lambda p: p.embed_font("a\x01", tiny_face(), license=LICENSE),
     KavloError, "invalid value: embedded font typeface holds U+0001 at character 2, a character XML 1.0 cannot carry"),
    (lambda p: p.embed_font("T", 42, license=LICENSE), TypeError, None),
])
def test_refusals_change_nothing(call, error, message):
    prs = kavlo.Presentation()
    before = prs.to_bytes()
    with pytest.raises(error) as caught:
        call(prs)
    if message is not None:
        assert str(caught.value) == message
    assert prs.to_bytes() == before


def test_a_license_identity_of_4096_bytes_is_accepted():
    prs = kavlo.Presentation()
    prs.embed_font("T", tiny_face(), license=kavlo.FontEmbeddingLicense(authorized=True, identity="x" * 4096))
    assert len(prs.embedded_fonts) == 1


def test_a_deck_without_fonts_lists_none():
    assert kavlo.Presentation().embedded_fonts == ()
