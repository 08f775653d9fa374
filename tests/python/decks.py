"""Decks for the tests, made from the module's own default template.

`kavlo.Presentation()` gives the template deck (one master, eleven layouts,
no slides). `deck_bytes` writes it out and adds slides by editing the package
with zipfile: one slide part per slide with a relationship to a layout, an
entry in the presentation part's slide list with its relationship, and a
content type override. Each slide carries `shapes` text boxes whose text
names the slide, and slide k gets the id 256 + k, so a test can tell the
slides apart by `slide_id`.
"""
from __future__ import annotations

import functools
import io
import posixpath
import re
import xml.etree.ElementTree as ET
import zipfile

import kavlo

NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main"
NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
NS_P = "http://schemas.openxmlformats.org/presentationml/2006/main"
NS_PKG_RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
REL_DOC = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
CT_SLIDE = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml"

FIRST_SLIDE_ID = 256


@functools.lru_cache(maxsize=1)
def template_bytes() -> bytes:
    """The default template deck as package bytes."""
    return bytes(kavlo.Presentation().to_bytes())


def entries(data: bytes) -> dict[str, bytes]:
    """Every entry of the archive `data`, by name, in archive order."""
    with zipfile.ZipFile(io.BytesIO(data)) as zf:
        return {info.filename: zf.read(info) for info in zf.infolist()}


def rezip(parts: dict[str, bytes]) -> bytes:
    """An archive of `parts` in their order, deflated."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, data in parts.items():
            zf.writestr(name, data)
    return out.getvalue()


def edit_part(data: bytes, part: str, change) -> bytes:
    """The archive `data` with the entry `part` replaced by `change(old bytes)`."""
    parts = entries(data)
    parts[part] = change(parts[part])
    return rezip(parts)


def rels_name(part: str) -> str:
    """The relationship part of `part` (both without a leading slash)."""
    folder, name = posixpath.split(part)
    return posixpath.join(folder, "_rels", name + ".rels")


def read_rels(entries: dict[str, bytes], part: str) -> list[tuple[str, str, str]]:
    """(Id, Type, absolute target without leading slash) of `part`'s relationships."""
    data = entries.get(rels_name(part))
    if data is None:
        return []
    out = []
    base = posixpath.dirname(part)
    for rel in ET.fromstring(data).iter(f"{{{NS_PKG_RELS}}}Relationship"):
        if rel.get("TargetMode") == "External":
            continue
        target = rel.get("Target")
        if target.startswith("/"):
            full = target.lstrip("/")
        else:
            full = posixpath.normpath(posixpath.join(base, target))
        out.append((rel.get("Id"), rel.get("Type"), full))
    return out


def main_part(entries: dict[str, bytes]) -> str:
    for _rid, rel_type, target in read_rels(entries, ""):
        if rel_type.endswith("/officeDocument"):
            return target
    raise AssertionError("package has no main document relationship")


def layout_parts(entries: dict[str, bytes]) -> list[str]:
    """The layout part names in the order of the first master's relationships."""
    presentation = main_part(entries)
    masters = [t for _i, ty, t in read_rels(entries, presentation) if ty == REL_DOC + "slideMaster"]
    return [t for _i, ty, t in read_rels(entries, masters[0]) if ty == REL_DOC + "slideLayout"]


def slide_xml(number: int, shapes: int, hidden: bool) -> bytes:
    boxes = []
    for k in range(shapes):
        shape_id = k + 2
        boxes.append(
            f'<p:sp><p:nvSpPr><p:cNvPr id="{shape_id}" name="Box {k}"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>'
            f'<p:spPr><a:xfrm><a:off x="{457200 + 100000 * k}" y="{457200 * (k + 1)}"/>'
            '<a:ext cx="3657600" cy="457200"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>'
            '<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US"/>'
            f'<a:t>Slide {number} box {k}</a:t></a:r></a:p></p:txBody></p:sp>'
        )
    show = ' show="0"' if hidden else ""
    return (
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        f'<p:sld xmlns:a="{NS_A}" xmlns:r="{NS_R}" xmlns:p="{NS_P}"{show}>'
        '<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
        '<p:grpSpPr/>' + "".join(boxes) + '</p:spTree></p:cSld>'
        '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>'
    ).encode()


def insert_before_close(data: bytes, closing: bytes, insertion: bytes) -> bytes:
    at = data.rindex(closing)
    return data[:at] + insertion + data[at:]


def add_slides(package: bytes, count: int, *, shapes: int = 1, hidden: frozenset[int] = frozenset(),
               layout: int = 0) -> bytes:
    """`package` with `count` slides appended (numbered from 0, ids from 256).

    The package must have no slides yet. Slides whose number is in `hidden`
    carry show="0". Every slide uses layout number `layout` of the first
    master.
    """
    parts = entries(package)
    presentation = main_part(parts)
    layout_part = layout_parts(parts)[layout]
    pres_rels = rels_name(presentation)
    used_ids = {rid for rid, _t, _p in read_rels(parts, presentation)}

    overrides, sld_ids, new_rels = [], [], []
    next_rid = 1
    for number in range(count):
        while f"rId{next_rid}" in used_ids:
            next_rid += 1
        rid = f"rId{next_rid}"
        used_ids.add(rid)
        part = f"ppt/slides/slide{number + 1}.xml"
        assert part not in parts, "add_slides expects a deck without slides"
        parts[part] = slide_xml(number, shapes, number in hidden)
        target = posixpath.relpath(layout_part, posixpath.dirname(part))
        parts[rels_name(part)] = (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f'<Relationships xmlns="{NS_PKG_RELS}"><Relationship Id="rId1" '
            f'Type="{REL_DOC}slideLayout" Target="{target}"/></Relationships>'
        ).encode()
        overrides.append(f'<Override PartName="/{part}" ContentType="{CT_SLIDE}"/>')
        sld_ids.append(f'<p:sldId id="{FIRST_SLIDE_ID + number}" r:id="{rid}"/>')
        slide_target = posixpath.relpath(part, posixpath.dirname(presentation))
        new_rels.append(f'<Relationship Id="{rid}" Type="{REL_DOC}slide" Target="{slide_target}"/>')

    parts["[Content_Types].xml"] = insert_before_close(
        parts["[Content_Types].xml"], b"</Types>", "".join(overrides).encode())
    parts[pres_rels] = insert_before_close(
        parts[pres_rels], b"</Relationships>", "".join(new_rels).encode())

    pres = parts[presentation]
    listing = "".join(sld_ids).encode()
    if re.search(rb"<p:sldIdLst\s*/>", pres):
        pres = re.sub(rb"<p:sldIdLst\s*/>", b"<p:sldIdLst>" + listing + b"</p:sldIdLst>", pres, count=1)
    elif b"</p:sldIdLst>" in pres:
        pres = insert_before_close(pres, b"</p:sldIdLst>", listing)
    else:
        at = pres.index(b"</p:sldMasterIdLst>") + len(b"</p:sldMasterIdLst>")
        pres = pres[:at] + b"<p:sldIdLst>" + listing + b"</p:sldIdLst>" + pres[at:]
    parts[presentation] = pres
    # The application properties say what the deck holds, as an authoring
    # application writes them.
    app = parts.get("docProps/app.xml")
    if app is not None:
        for name, value in (("Slides", count), ("HiddenSlides", len([n for n in hidden if n < count]))):
            app = re.sub(rb"<" + name.encode() + rb">\d+</" + name.encode() + rb">",
                         f"<{name}>{value}</{name}>".encode(), app, count=1)
        parts["docProps/app.xml"] = app

    # The content types first, as office applications write them.
    return rezip({"[Content_Types].xml": parts.pop("[Content_Types].xml"), **parts})


@functools.lru_cache(maxsize=32)
def deck_bytes(count: int, shapes: int = 1, hidden: frozenset[int] = frozenset()) -> bytes:
    """The template deck with `count` slides (see `add_slides`)."""
    return add_slides(template_bytes(), count, shapes=shapes, hidden=hidden)


def open_deck(count: int, shapes: int = 1, hidden: frozenset[int] = frozenset()) -> "kavlo.Presentation":
    """A new Presentation over `deck_bytes(count, shapes, hidden)`."""
    return kavlo.Presentation.from_bytes(deck_bytes(count, shapes, frozenset(hidden)))


def slide_part_xml(package: bytes, index: int) -> bytes:
    """The XML of the slide at position `index` of the package's slide list."""
    parts = entries(package)
    presentation = main_part(parts)
    targets = {rid: part for rid, _t, part in read_rels(parts, presentation)}
    root = ET.fromstring(parts[presentation])
    ids = root.find(f"{{{NS_P}}}sldIdLst")
    rid = list(ids)[index].get(f"{{{NS_R}}}id")
    return parts[targets[rid]]


def readme_deck(template: bytes | None = None) -> kavlo.Presentation:
    """The README's example deck, on `template` (the default template when
    none): a title slide and a title-and-content slide with a bold 28 pt
    first point, every text fitting its frame."""
    prs = kavlo.Presentation.from_bytes(template) if template is not None else kavlo.Presentation()
    title_layout, content_layout = prs.slide_layouts[0], prs.slide_layouts[1]
    slide = prs.slides.add_slide(title_layout)
    slide.shapes.title.text = "Quarterly review"
    slide.placeholders[1].text = "Made with kavlo"
    slide = prs.slides.add_slide(content_layout)
    slide.shapes.title.text = "Highlights"
    body = slide.placeholders[1].text_frame
    body.text = "Revenue up 4%"
    point = body.add_paragraph()
    point.text = "two new markets"
    point.level = 1
    run = body.paragraphs[0].runs[0]
    run.font.bold = True
    run.font.size = 28 * 12700
    return prs
