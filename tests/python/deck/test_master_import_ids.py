"""Master import (`apply_theme(import_masters=True)`) copies the source
master with its theme, layouts and pictures through the same part copy as
slide import: master and layout ids stay unique across the deck, pictures
keep the content types the source declares; `validate()` reports a master or
layout id held twice in any deck."""
from __future__ import annotations

import re
import struct
import zlib

import pytest

import kavlo

import decks

LAYOUT = "ppt/slideLayouts/slideLayout2.xml"


def master_and_layout_ids(data: bytes) -> list[int]:
    parts = decks.entries(data)
    ids = [int(i) for i in re.findall(rb'<p:sldMasterId [^>]*id="(\d+)"', parts["ppt/presentation.xml"])]
    for name in sorted(n for n in parts if re.fullmatch(r"ppt/slideMasters/slideMaster\d+\.xml", n)):
        ids += [int(i) for i in re.findall(rb'<p:sldLayoutId [^>]*id="(\d+)"', parts[name])]
    return ids


def png() -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + chunk(b"IEND", b""))


JPEG = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9"
EMF = struct.pack("<II", 1, 108) + b"\x00" * 32 + b" EMF" + b"\x00" * 64


def with_layout_picture(name: str, data: bytes, content_type: str, as_default: bool) -> bytes:
    """The template with a picture on layout 2, declared with `content_type`
    (as a Default of its extension, or as an Override)."""
    parts = decks.entries(decks.template_bytes())
    parts["ppt/media/" + name] = data
    rels = parts[decks.rels_name(LAYOUT)].decode()
    parts[decks.rels_name(LAYOUT)] = rels.replace(
        "</Relationships>", f'<Relationship Id="rId7" Type="{decks.REL_DOC}image" Target="../media/{name}"/>'
        "</Relationships>").encode()
    xml = parts[LAYOUT].decode()
    picture = ('<p:pic><p:nvPicPr><p:cNvPr id="90" name="Logo"/><p:cNvPicPr/><p:nvPr userDrawn="1"/></p:nvPicPr>'
               '<p:blipFill><a:blip r:embed="rId7"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>'
               '<p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/></a:xfrm>'
               '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>')
    parts[LAYOUT] = xml.replace("</p:spTree>", picture + "</p:spTree>", 1).encode()
    ext = name.rsplit(".", 1)[1]
    entry = (f'<Default Extension="{ext}" ContentType="{content_type}"/>' if as_default
             else f'<Override PartName="/ppt/media/{name}" ContentType="{content_type}"/>')
    types = parts["[Content_Types].xml"].decode()
    types = re.sub(rf'<Default Extension="{ext}"[^>]*/>', "", types)
    parts["[Content_Types].xml"] = types.replace("</Types>", entry + "</Types>").encode()
    return decks.rezip({"[Content_Types].xml": parts.pop("[Content_Types].xml"), **parts})


def test_imported_masters_and_layouts_take_ids_no_other_master_or_layout_holds():
    prs = kavlo.Presentation()
    prs.apply_theme(decks.template_bytes(), import_masters=True)
    prs.apply_theme(decks.template_bytes(), import_masters=True)
    ids = master_and_layout_ids(prs.to_bytes())
    assert len(prs.slide_masters) == 3 and len(ids) == 3 + 3 * 11
    assert len(set(ids)) == len(ids)
    assert prs.validate() == ()
    # a slide imported with its formatting afterwards takes a fresh one too
    source = kavlo.Presentation()
    layout = source.slide_layouts[3]
    layout.element.replace_xml(layout.element.xml.replace('name="Two Content"', 'name="Two Content, moved"', 1))
    source.slides.add_slide(source.slide_layouts[3])
    prs.slides.import_slides(source, keep_source_formatting=True)
    ids = master_and_layout_ids(prs.to_bytes())
    assert len(set(ids)) == len(ids) and len(ids) == 3 + 3 * 11 + 1
    assert prs.validate() == ()


@pytest.mark.parametrize("name, data, content_type, as_default", [
    ("logo.emf", EMF, "image/x-emf", True),
    ("logo.emf", EMF, "image/x-emf", False),
    ("logo.jpg", JPEG, "image/jpg", True),
    ("logo.jpeg", JPEG, "image/pjpeg", False),
    ("logo.png", png(), "image/png", True),
])
def test_master_import_accepts_the_picture_types_slide_import_accepts(name, data, content_type, as_default):
    source = with_layout_picture(name, data, content_type, as_default)
    prs = kavlo.Presentation()
    prs.apply_theme(source, import_masters=True)
    parts = decks.entries(prs.to_bytes())
    stored = [n for n, v in parts.items() if n.startswith("ppt/media/") and v == data]
    assert len(stored) == 1
    imported = [n for n in parts if re.fullmatch(r"ppt/slideLayouts/_rels/slideLayout\d+\.xml\.rels", n)
                and b"../media/" + stored[0].split("/")[-1].encode() in parts[n]]
    assert len(imported) == 1
    assert prs.validate() == ()
    # and slide import with the source formatting carries the same picture
    deck = kavlo.Presentation.from_bytes(source)
    deck.slides.add_slide(deck.slide_layouts[1])
    dest = kavlo.Presentation()
    dest.slides.import_slides(deck, keep_source_formatting=True)
    assert any(v == data for n, v in decks.entries(dest.to_bytes()).items() if n.startswith("ppt/media/"))


@pytest.mark.parametrize("edit, duplicate", [
    (lambda p: p.replace(b'id="2147483649"', b'id="2147483648"', 1), 2147483648),
    (lambda p: p.replace(b'id="2147483650"', b'id="2147483649"', 1), 2147483649),
])
def test_validate_reports_a_master_or_layout_id_held_twice(edit, duplicate):
    data = decks.edit_part(decks.template_bytes(), "ppt/slideMasters/slideMaster1.xml", edit)
    prs = kavlo.Presentation.from_bytes(data)
    found = [(i.kind, i.message) for i in prs.validate()]
    assert found == [("duplicate_master_or_layout_id", f"DuplicateMasterOrLayoutId {{ id: {duplicate} }}")]
