"""Decks for the semantic export tests: slides given as shape-tree XML.

`semantic_deck` starts from the module's default template (`decks`), gives
each slide the shapes it is handed, and adds the relationships and parts the
shapes refer to: images under /ppt/media, hyperlinks and jumps to other
slides.
"""
from __future__ import annotations

import posixpath
import re
import struct
import zlib
from xml.sax.saxutils import escape

import kavlo

import decks

REL_IMAGE = decks.REL_DOC + "image"
REL_HYPERLINK = decks.REL_DOC + "hyperlink"
REL_SLIDE = decks.REL_DOC + "slide"

def png(red: int = 255, green: int = 0, blue: int = 0) -> bytes:
    """A 1 x 1 RGB PNG of one colour."""
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    pixels = zlib.compress(bytes([0, red, green, blue]))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


PNG = png()


def text_run(text: str, props: str = "", inner: str = "") -> str:
    """An a:r of `text` (escaped here); `props` are a:rPr attributes, `inner` its children."""
    rpr = f"<a:rPr lang=\"en-US\"{props}>{inner}</a:rPr>" if inner else f"<a:rPr lang=\"en-US\"{props}/>"
    return f"<a:r>{rpr}<a:t>{escape(text)}</a:t></a:r>"


def para(*runs: str, ppr: str = "") -> str:
    return f"<a:p>{ppr}{''.join(runs)}</a:p>"


def sp(shape_id: int, paragraphs: str | None, *, ph: str = "", name: str = "Shape", cnv: str = "",
       lst: str = "") -> str:
    """A p:sp; `paragraphs` None gives one without a text body; `ph` the p:ph attributes."""
    placeholder = f"<p:ph{ph}/>" if ph else ""
    body = "" if paragraphs is None else (
        f"<p:txBody><a:bodyPr/><a:lstStyle>{lst}</a:lstStyle>{paragraphs}</p:txBody>")
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{shape_id}" name="{name} {shape_id}"{cnv}/><p:cNvSpPr/>'
            f'<p:nvPr>{placeholder}</p:nvPr></p:nvSpPr><p:spPr/>{body}</p:sp>')


def title(shape_id: int, *paragraphs: str) -> str:
    return sp(shape_id, "".join(paragraphs), ph=' type="title"', name="Title")


def pic(shape_id: int, rid: str, cnv: str = "") -> str:
    return (f'<p:pic><p:nvPicPr><p:cNvPr id="{shape_id}" name="Picture {shape_id}"{cnv}/><p:cNvPicPr/><p:nvPr/>'
            f'</p:nvPicPr><p:blipFill><a:blip r:embed="{rid}"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>'
            '<p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>')


def semantic_deck_bytes(slides: list[str], *, rels: dict[int, list[tuple[str, str, str, bool]]] | None = None,
                        media: dict[str, tuple[bytes, str]] | None = None,
                        hidden: frozenset[int] = frozenset(), layout: int = 0) -> bytes:
    """A deck whose slide k holds the shapes `slides[k]`.

    `rels[k]` adds (Id, Type, Target, external) relationships to slide k;
    `media` adds parts by name (under ppt/media) with their content types;
    every slide uses the template's layout number `layout`.
    """
    data = decks.add_slides(decks.template_bytes(), len(slides), hidden=frozenset(hidden), layout=layout)
    parts = decks.entries(data)
    for k, shapes in enumerate(slides):
        name = f"ppt/slides/slide{k + 1}.xml"
        xml = parts[name].decode()
        xml = re.sub(r"(<p:grpSpPr/>).*(</p:spTree>)", lambda m: m.group(1) + shapes + m.group(2), xml, flags=re.S)
        parts[name] = xml.encode()
        extra = ""
        for rid, rel_type, target, external in (rels or {}).get(k, []):
            mode = ' TargetMode="External"' if external else ""
            target = target.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;")
            extra += f'<Relationship Id="{rid}" Type="{rel_type}" Target="{target}"{mode}/>'
        rel_part = decks.rels_name(name)
        parts[rel_part] = decks.insert_before_close(parts[rel_part], b"</Relationships>", extra.encode())
    overrides = ""
    for file_name, (payload, content_type) in (media or {}).items():
        parts[posixpath.join("ppt/media", file_name)] = payload
        overrides += f'<Override PartName="/ppt/media/{file_name}" ContentType="{content_type}"/>'
    parts["[Content_Types].xml"] = decks.insert_before_close(
        parts["[Content_Types].xml"], b"</Types>", overrides.encode())
    return decks.rezip({"[Content_Types].xml": parts.pop("[Content_Types].xml"), **parts})


def semantic_deck(slides: list[str], **kwargs) -> kavlo.Presentation:
    return kavlo.Presentation.from_bytes(semantic_deck_bytes(slides, **kwargs))
