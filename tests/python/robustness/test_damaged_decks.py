"""Damaged and older decks: the work goes on and nothing is lost.

Each case makes its damaged deck here (signatures with a throw-away key
made for the session), edits it, and checks that the edit is saved, the
deck reopens and its slides are intact: a frame no slide shows does not
stop the autofit refresh, a report never fails for one owner, a signature
part that cannot be read does not keep the deck from opening, a signature
structure without signatures does not block saving, an unchanged deck is
written as it came, a face the renderer cannot load is refused at
embedding and skipped when a deck already carries it, stored ZIP entries
stay stored, and classic comments are listed.
"""
from __future__ import annotations

import io
import re
import struct
import zipfile

import pytest

import kavlo
from kavlo import KavloError

import decks
from decks import entries, rezip
from test_fit_report import NORM, text_box
from test_signatures import MARKER_TYPE, SIG_PART, rsa  # noqa: F401  (the key fixture)

EDITED = "edited before the damage mattered"


def first_box_edit(prs: kavlo.Presentation) -> None:
    prs.slides[0].shapes[0].text_frame.text = EDITED


def reopened_with_edit(data: bytes, slides: int) -> kavlo.Presentation:
    """The saved deck, reopened: its slides are all there and the edit is kept."""
    again = kavlo.Presentation.from_bytes(data)
    assert len(again.slides) == slides
    assert again.slides[0].shapes[0].text_frame.text == EDITED
    return again


# --- Autofit -------------------------------------------------------------------

def autofit_deck(layout_box: str | None) -> kavlo.Presentation:
    """Two slides on the first layout, the first with an overflowing normal
    autofit box; `layout_box` is added to the second layout, which no slide
    uses."""
    data = decks.add_slides(decks.template_bytes(), 2)
    data = decks.edit_part(data, "ppt/slides/slide1.xml", lambda xml: re.sub(
        rb"<p:sp>.*</p:sp>", lambda _m: text_box(2, NORM, ["Line"] * 8).encode(), xml, count=1, flags=re.S))
    if layout_box is not None:
        data = decks.edit_part(data, "ppt/slideLayouts/slideLayout2.xml", lambda xml: xml.replace(
            b"</p:spTree>", layout_box.encode() + b"</p:spTree>", 1))
    return kavlo.Presentation.from_bytes(data)


UNUSED_LAYOUT = "/ppt/slideLayouts/slideLayout2.xml"


@pytest.mark.parametrize("name,layout_box,unused_status", [
    ("an unused layout with an autofit frame", text_box(90, NORM, ["Unused"]), "unsupported"),
    ("an unused layout with an empty autofit frame", text_box(90, NORM, [""]), "empty"),
    ("no unused frame", None, None),
])
def test_refresh_autofit_refreshes_every_slide_whatever_unused_layouts_hold(name, layout_box, unused_status):
    prs = autofit_deck(layout_box)
    before_layout = entries(prs.to_bytes())["ppt/slideLayouts/slideLayout2.xml"]
    result = prs.refresh_autofit()
    assert result.changed, name
    by_part = {(u.owner_part, tuple(u.child_path)): u for u in result.updates}
    slide = [u for u in result.updates if u.owner_part == "/ppt/slides/slide1.xml"]
    assert [u.status for u in slide] == ["updated"], name
    assert slide[0].font_scale is not None and slide[0].font_scale < 100000
    unused = [u for key, u in by_part.items() if key[0] == UNUSED_LAYOUT and u.shape_id == 90]
    if unused_status is None:
        assert unused == []
    else:
        (frame,) = unused
        # Left as stored and listed as not refreshed.
        assert frame.status == unused_status and frame.changed is False and frame.font_scale is None
        if unused_status == "unsupported":
            assert any("not refreshed" in d for d in frame.diagnostics)
    data = prs.to_bytes()
    assert entries(data)["ppt/slideLayouts/slideLayout2.xml"] == before_layout
    again = kavlo.Presentation.from_bytes(data)
    assert len(again.slides) == 2
    assert "fontScale" in entries(data)["ppt/slides/slide1.xml"].decode()


def test_fit_report_lists_an_unused_layout_frame_with_its_reason():
    prs = autofit_deck(text_box(90, NORM, ["Unused"]))
    report = prs.fit_report()
    (unused,) = [f for f in report.frames if f.update.owner_part == UNUSED_LAYOUT and f.update.shape_id == 90]
    assert unused.context == "uninstantiated" and unused.update.status == "unsupported"
    assert unused.update.diagnostics == ("shared flagged owner has no instantiated context",)
    assert [f.update.status for f in report.frames if f.update.owner_part == "/ppt/slides/slide1.xml"] \
        == ["unchanged"]


# --- Signatures ------------------------------------------------------------------

def signed_parts(material) -> dict[str, bytes]:
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(2))
    prs.sign(material.key_pem, material.cert_pem)
    return entries(prs.to_bytes())


def deep_signature() -> bytes:
    depth = 70  # past the signature reader's depth bound
    return (b"<ds:Signature xmlns:ds='http://www.w3.org/2000/09/xmldsig#'>" + b"<a>" * depth + b"</a>" * depth
            + b"</ds:Signature>")


SIG_ENTRY = SIG_PART.lstrip("/")


@pytest.mark.parametrize("name,damage", [
    ("cut short", lambda sig: sig[: len(sig) // 2]),
    ("a NUL byte", lambda sig: sig.replace(b"<ds:SignedInfo", b"<ds:Signed\0Info", 1)),
    ("nested past the depth bound", lambda sig: deep_signature()),
])
def test_a_signature_part_that_is_not_well_formed_is_reported_not_fatal(rsa, name, damage):  # noqa: F811
    parts = signed_parts(rsa)
    parts[SIG_ENTRY] = damage(parts[SIG_ENTRY])
    prs = kavlo.Presentation.from_bytes(rezip(parts))
    (report,) = prs.verify_signatures()
    assert report["signature_part"] == SIG_PART, name
    assert report["error"], name
    assert report["cryptographically_valid"] is False
    # Unchanged, the deck is written as it came: no marker.
    assert entries(prs.to_bytes()) == parts, name
    first_box_edit(prs)
    data = prs.to_bytes()
    assert MARKER_TYPE in entries(data)["_rels/.rels"].decode(), name
    assert entries(data)[SIG_ENTRY] == parts[SIG_ENTRY]
    reopened_with_edit(data, 2)


ORIGIN_RELS = "_xmlsignatures/_rels/origin.sigs.rels"


def without_origin_relationship(parts: dict[str, bytes]) -> None:
    parts["_rels/.rels"] = re.sub(rb'<Relationship [^>]*digital-signature/origin"[^>]*/>', b"", parts["_rels/.rels"])


def with_empty_origin_relationships(parts: dict[str, bytes]) -> None:
    parts[ORIGIN_RELS] = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                          b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>')


def without_origin_relationship_part(parts: dict[str, bytes]) -> None:
    del parts[ORIGIN_RELS]


@pytest.mark.parametrize("name,damage,message", [
    ("an origin without its package relationship", without_origin_relationship,
     "/_xmlsignatures/origin.sigs: misplaced digital-signature relationship"),
    ("an origin with an empty relationship part", with_empty_origin_relationships,
     "/_xmlsignatures/origin.sigs: digital-signature origin has no signature relationship"),
    ("an origin without a relationship part", without_origin_relationship_part,
     "/_xmlsignatures/origin.sigs: digital-signature origin has no relationship set"),
])
def test_a_signature_structure_without_signatures_saves_and_validate_names_it(rsa, name, damage, message,  # noqa: F811
                                                                               tmp_path):
    parts = signed_parts(rsa)
    damage(parts)
    prs = kavlo.Presentation.from_bytes(rezip(parts))
    issues = [(i.kind, i.message) for i in prs.validate() if i.kind == "invalid_signature_structure"]
    assert issues == [("invalid_signature_structure",
                       'SignatureStructure { message: "inventory embedded content failed: ' + message + '" }')], name
    first_box_edit(prs)
    path = tmp_path / "saved.pptx"
    prs.save(path)
    data = path.read_bytes()
    assert MARKER_TYPE not in entries(data)["_rels/.rels"].decode(), name
    # The signature parts travel unchanged.
    assert entries(data)[SIG_ENTRY] == parts[SIG_ENTRY]
    reopened_with_edit(data, 2)
    reopened_with_edit(prs.to_bytes(), 2)


def test_an_unchanged_deck_whose_signature_does_not_verify_is_written_as_it_came(rsa):  # noqa: F811
    parts = signed_parts(rsa)
    parts["ppt/slides/slide2.xml"] = parts["ppt/slides/slide2.xml"].replace(b"box 0", b"box 9", 1)
    prs = kavlo.Presentation.from_bytes(rezip(parts))
    (report,) = prs.verify_signatures()
    assert report["cryptographically_valid"] is False
    data = prs.to_bytes()
    assert entries(data) == parts
    assert kavlo.Presentation.from_bytes(data).to_bytes() == data
    # An edit invalidates it, and only then is the marker written.
    first_box_edit(prs)
    edited = prs.to_bytes()
    assert entries(edited)["_rels/.rels"].decode().count(MARKER_TYPE) == 1
    reopened_with_edit(edited, 2)


# --- Stored ZIP entries ------------------------------------------------------------

def test_an_unchanged_stored_entry_is_copied_stored_and_the_output_is_stable():
    parts = entries(decks.deck_bytes(2))
    media = bytes(range(256)) * 64
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, data in parts.items():
            zf.writestr(name, data)
        zf.writestr(zipfile.ZipInfo("ppt/media/blob.bin"), media, compress_type=zipfile.ZIP_STORED)
    prs = kavlo.Presentation.from_bytes(out.getvalue())
    first_box_edit(prs)
    data = prs.to_bytes()
    assert data == prs.to_bytes()
    with zipfile.ZipFile(io.BytesIO(data)) as zf:
        info = zf.getinfo("ppt/media/blob.bin")
        assert info.compress_type == zipfile.ZIP_STORED and info.compress_size == len(media)
        assert zf.read(info) == media
        assert zf.testzip() is None
        assert zf.getinfo("ppt/slides/slide1.xml").compress_type == zipfile.ZIP_DEFLATED
    again = reopened_with_edit(data, 2)
    assert again.to_bytes() == data


# --- Fonts -----------------------------------------------------------------------------

def sfnt(tables: dict[bytes, bytes], emptied: bytes | None = None) -> bytes:
    """The font file of `tables`; the table `emptied` keeps its bytes but is
    listed with length 0, so that the file keeps its size."""
    offset = 12 + 16 * len(tables)
    directory = b"\x00\x01\x00\x00" + struct.pack(">HHHH", len(tables), 0, 0, 0)
    body = b""
    for tag, data in sorted(tables.items()):
        directory += tag + struct.pack(">III", 0, offset + len(body), 0 if tag == emptied else len(data))
        body += data + b"\0" * (-len(data) % 4)
    return directory + body


def face_tables(family: str = "Damaged Face") -> dict[bytes, bytes]:
    """A small TrueType face: two glyphs, the first an empty outline, the
    second a square."""
    name_string = family.encode("utf-16-be")
    name = struct.pack(">HHH", 0, 1, 18) + struct.pack(">HHHHHH", 3, 1, 0x409, 1, len(name_string), 0) + name_string
    head = bytearray(54)
    head[0:4] = b"\x00\x01\x00\x00"
    head[12:16] = struct.pack(">I", 0x5F0F3CF5)
    head[18:20] = struct.pack(">H", 1000)
    head[50:52] = struct.pack(">H", 0)  # short loca offsets
    hhea = bytearray(36)
    hhea[0:4] = b"\x00\x01\x00\x00"
    hhea[4:6] = struct.pack(">h", 800)
    hhea[6:8] = struct.pack(">h", -200)
    hhea[34:36] = struct.pack(">H", 2)
    maxp = b"\x00\x00\x50\x00" + struct.pack(">H", 2)
    square = struct.pack(">hhhhh", 1, 0, 0, 500, 500) + struct.pack(">H", 3) + struct.pack(">H", 0) \
        + bytes([1, 1, 1, 1]) + struct.pack(">hhhh", 0, 0, 500, 0) + struct.pack(">hhhh", 0, 500, 0, -500)
    square += b"\0" * (len(square) % 2)
    glyf = square
    loca = struct.pack(">HHH", 0, 0, len(square) // 2)
    hmtx = struct.pack(">HhHh", 500, 0, 600, 0)
    cmap = struct.pack(">HH", 0, 1) + struct.pack(">HHI", 3, 1, 12) + struct.pack(
        ">HHHHHHH", 4, 32, 0, 4, 4, 1, 0) + struct.pack(">HH", 0x41, 0xFFFF) + b"\0\0" + struct.pack(
        ">HH", 0x41, 0xFFFF) + struct.pack(">hh", -0x41 + 1, 1) + struct.pack(">HH", 0, 0)
    os2 = struct.pack(">HhH", 0, 500, 400).ljust(78, b"\0")
    post = b"\x00\x03\x00\x00" + bytes(28)
    return {b"OS/2": os2, b"cmap": cmap, b"glyf": glyf, b"head": bytes(head), b"hhea": bytes(hhea),
            b"hmtx": hmtx, b"loca": loca, b"maxp": maxp, b"name": name, b"post": post}


def damaged_face(tag: bytes, change) -> bytes:
    tables = face_tables()
    if change is EMPTY:
        return sfnt(tables, emptied=tag)
    tables[tag] = change(tables[tag])
    return sfnt(tables)


def EMPTY(table: bytes) -> bytes:  # noqa: N802  (a marker: the table is listed empty)
    return b""


def zero_units_per_em(head: bytes) -> bytes:
    return head[:18] + b"\0\0" + head[20:]


DAMAGED_FACES = [
    ("an empty hhea", b"hhea", EMPTY, "hhea"),
    ("an empty maxp", b"maxp", EMPTY, "maxp"),
    ("unitsPerEm 0", b"head", zero_units_per_em, "units per em"),
    ("an empty glyf", b"glyf", EMPTY, "glyf"),
    ("a zeroed post", b"post", lambda t: bytes(len(t)), "post"),
]
LICENSE = kavlo.FontEmbeddingLicense(authorized=True, identity="test licence")


def test_the_sound_face_embeds_and_renders():
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(1))
    prs.embed_font("Damaged Face", sfnt(face_tables()), license=LICENSE)
    assert prs.to_pdf().startswith(b"%PDF")


@pytest.mark.parametrize("name,tag,change,table", DAMAGED_FACES)
def test_a_face_the_renderer_cannot_load_is_refused_at_embedding(name, tag, change, table):
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(1))
    first_box_edit(prs)
    before = prs.to_bytes()
    with pytest.raises(KavloError) as info:
        prs.embed_font("Damaged Face", damaged_face(tag, change), license=LICENSE)
    assert "Damaged Face" in str(info.value) and table in str(info.value), name
    assert prs.to_bytes() == before
    assert prs.to_pdf().startswith(b"%PDF")
    with pytest.raises(KavloError) as info:
        prs.to_pdf(fonts=[("Damaged Face", damaged_face(tag, change))])
    assert "Damaged Face" in str(info.value) and table in str(info.value), name
    reopened_with_edit(before, 1)


@pytest.mark.parametrize("name,tag,change,table", DAMAGED_FACES)
def test_a_deck_that_carries_such_a_face_renders_without_it(name, tag, change, table):
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(1))
    prs.embed_font("Damaged Face", sfnt(face_tables()), license=LICENSE)
    parts = entries(prs.to_bytes())
    (font_entry,) = [n for n in parts if n.startswith("ppt/fonts/")]
    # The stored part is the face behind an EOT-style header; the damaged
    # face goes behind the same header.
    sound = sfnt(face_tables())
    stored = parts[font_entry]
    assert stored.endswith(sound)
    parts[font_entry] = stored[: len(stored) - len(sound)] + damaged_face(tag, change)
    damaged = kavlo.Presentation.from_bytes(rezip(parts))
    first_box_edit(damaged)
    pdf, diagnostics = damaged.to_pdf_with_diagnostics()
    assert pdf.startswith(b"%PDF")
    notes = [d for d in diagnostics if "Damaged Face" in d]
    assert notes and "skipped" in notes[0] and table in notes[0], (name, diagnostics)
    reopened_with_edit(damaged.to_bytes(), 1)


# --- Classic comments --------------------------------------------------------------------

P_NS = "http://schemas.openxmlformats.org/presentationml/2006/main"
OFFICE_RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
CLASSIC_AUTHORS = (f'<p:cmAuthorLst xmlns:p="{P_NS}"><p:cmAuthor id="0" name="Ann" initials="A" lastIdx="2" '
                   'clrIdx="0"/></p:cmAuthorLst>').encode()


def classic_comments(texts: list[str]) -> bytes:
    body = "".join(f'<p:cm authorId="0" dt="2020-01-0{i + 1}T10:00:00.000" idx="{i + 1}">'
                   f'<p:pos x="10" y="10"/><p:text>{t}</p:text></p:cm>' for i, t in enumerate(texts))
    return f'<p:cmLst xmlns:p="{P_NS}">{body}</p:cmLst>'.encode()


def classic_deck(lists: dict[int, list[str]]) -> kavlo.Presentation:
    """Slides whose classic comment lists are /ppt/comments/comment{N}.xml, N from 1."""
    parts = entries(decks.deck_bytes(max(lists) + 1))
    parts["ppt/commentAuthors.xml"] = CLASSIC_AUTHORS
    types = parts["[Content_Types].xml"].decode().replace("</Types>", (
        '<Override PartName="/ppt/commentAuthors.xml" ContentType="application/vnd.openxmlformats-officedocument.'
        'presentationml.commentAuthors+xml"/></Types>'))
    rels = decks.rels_name("ppt/presentation.xml")
    parts[rels] = parts[rels].replace(b"</Relationships>", (
        f'<Relationship Id="rId900" Type="{OFFICE_RELS}/commentAuthors" Target="commentAuthors.xml"/>'
        "</Relationships>").encode())
    for number, (slide, texts) in enumerate(sorted(lists.items()), start=1):
        parts[f"ppt/comments/comment{number}.xml"] = classic_comments(texts)
        types = types.replace("</Types>", (
            f'<Override PartName="/ppt/comments/comment{number}.xml" ContentType="application/vnd.'
            'openxmlformats-officedocument.presentationml.comments+xml"/></Types>'))
        rels = decks.rels_name(f"ppt/slides/slide{slide + 1}.xml")
        parts[rels] = parts[rels].replace(b"</Relationships>", (
            f'<Relationship Id="rId901" Type="{OFFICE_RELS}/comments" Target="../comments/comment{number}.xml"/>'
            "</Relationships>").encode())
    parts["[Content_Types].xml"] = types.encode()
    return kavlo.Presentation.from_bytes(rezip(parts))


AUTHOR = "{11111111-1111-1111-1111-111111111111}"
COMMENT = "{22222222-2222-2222-2222-222222222222}"


def test_classic_comments_are_listed_and_a_modern_comment_takes_a_free_part():
    prs = classic_deck({0: ["First &amp; foremost", "Second"], 1: ["Other slide"]})
    listed = [(c.id, c.author_id, c.status, c.created, c.text) for c in prs.slides[0].comments]
    assert listed == [("0,1", "0", None, "2020-01-01T10:00:00.000", "First & foremost"),
                      ("0,2", "0", None, "2020-01-02T10:00:00.000", "Second")]
    assert [c.text for c in prs.slides[1].comments] == ["Other slide"]
    first_box_edit(prs)
    prs.add_comment_author(id=AUTHOR, name="Bea", user_id="bea", provider_id="None")
    prs.slides[0].add_comment(id=COMMENT, author_id=AUTHOR, created="2024-01-01T00:00:00.000Z", text="modern")
    data = prs.to_bytes()
    stored = entries(data)
    assert stored["ppt/comments/comment1.xml"] == classic_comments(["First &amp; foremost", "Second"])
    assert "ppt/comments/comment3.xml" in stored
    again = reopened_with_edit(data, 2)
    assert [c.text for c in again.slides[0].comments] == ["modern", "First & foremost", "Second"]


# --- Pictures ----------------------------------------------------------------------------

@pytest.mark.parametrize("name,width,height,source_rect", [
    # The placeholder is 3000 x 2000 EMU (3:2).
    ("a square image loses a sixth at top and bottom", 8, 8, '<a:srcRect t="16667" b="16667"/>'),
    ("a wide image loses a quarter at each side", 6, 2, '<a:srcRect l="25000" r="25000"/>'),
    ("an image of the same shape is not cropped", 6, 4, None),
])
def test_insert_picture_crops_to_keep_the_aspect_ratio(name, width, height, source_rect, tmp_path):
    from test_shape_ops import deck, png, xml_of
    prs = deck(shapes=1, placeholder=True)
    first_box_edit(prs)
    picture = prs.slides[0].shapes[1].insert_picture(png(width, height))
    xml = xml_of(picture)
    if source_rect is None:
        assert "srcRect" not in xml, name
    else:
        assert source_rect in xml, name
    again = reopened_with_edit(prs.to_bytes(), 2)
    assert xml_of(again.slides[0].shapes[1]) == xml


def test_replace_image_of_a_picture_whose_part_is_missing_fails_with_missing_part():
    from test_shape_ops import png
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(1, shapes=1))
    prs.slides[0].shapes.add_picture(png(4, 4), 0, 0)
    first_box_edit(prs)
    parts = entries(prs.to_bytes())
    (media,) = [n for n in parts if n.startswith("ppt/media/")]
    del parts[media]
    damaged = kavlo.Presentation.from_bytes(rezip(parts))
    before = damaged.to_bytes()
    with pytest.raises(KavloError) as info:
        damaged.slides[0].shapes[1].replace_image(png(8, 8))
    assert str(info.value) == f"package part is missing: /{media}"
    assert damaged.to_bytes() == before
    reopened_with_edit(before, 1)


# --- Small truths --------------------------------------------------------------------------

def test_file_errors_name_the_path(tmp_path):
    missing = tmp_path / "no such folder" / "deck.pptx"
    with pytest.raises(FileNotFoundError) as info:
        kavlo.Presentation(missing)
    assert str(missing) in str(info.value)
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(1))
    first_box_edit(prs)
    with pytest.raises(FileNotFoundError) as info:
        prs.save(missing)
    assert str(missing) in str(info.value)
    # The deck is untouched and still saves where it can.
    saved = tmp_path / "deck.pptx"
    prs.save(saved)
    reopened_with_edit(saved.read_bytes(), 1)


def test_a_new_deck_is_dated_now():
    import datetime
    before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    core = entries(kavlo.Presentation().to_bytes())["docProps/core.xml"].decode()
    after = datetime.datetime.now(datetime.timezone.utc)
    for element in ("created", "modified"):
        text = re.search(rf"<dcterms:{element} [^>]*>([^<]*)</dcterms:{element}>", core).group(1)
        stamp = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
        assert before <= stamp <= after, (element, text)


def test_shape_image_gives_the_bytes_content_type_and_extension():
    from test_shape_ops import png
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(1, shapes=1))
    picture = prs.slides[0].shapes.add_picture(png(4, 4), 0, 0)
    image = picture.image
    assert (image.blob, image.content_type, image.ext) == (png(4, 4), "image/png", "png")
    assert picture.image.blob == image.blob and picture.image is not image
    with pytest.raises(ValueError, match="^shape is not a picture$"):
        prs.slides[0].shapes[0].image
    picture.replace_image(png(8, 8))
    assert picture.image.blob == png(8, 8) and image.blob == png(4, 4)
