"""Slide import carries every internal relationship of an imported slide with
the parts it reaches, as opaque parts where kavlo has no model of them (OLE
objects and their previews, ActiveX controls and their binaries, tags,
custom XML with its properties, VML drawings, HD photos, 3-D models,
internal hyperlinks to package parts), named by the part-naming rule and
with their content types; fragment and external targets stand as written.
A relationship that cannot be carried soundly is dropped with a diagnostic
and its references neutralised."""
from __future__ import annotations

import posixpath
import re
import xml.etree.ElementTree as ET

import pytest

import kavlo

import decks

R = decks.REL_DOC
M7 = "http://schemas.microsoft.com/office/2007/relationships/"
NS_CT = "http://schemas.openxmlformats.org/package/2006/content-types"
SLIDE = "ppt/slides/slide1.xml"

# (Id, Type, Target from the slide, {part: (content type, bytes)},
#  nested relationships of the target: [(Type, Target from it)])
CARRIED = [
    ("rIdOle", R + "oleObject", "../embeddings/oleObject1.bin",
     {"ppt/embeddings/oleObject1.bin": ("application/vnd.openxmlformats-officedocument.oleObject", b"\xd0\xcf\x11OLE")},
     []),
    ("rIdPreview", R + "image", "../media/image9.emf", {"ppt/media/image9.emf": ("image/x-emf", b"\x01\x00\x00\x00EMF")},
     []),
    ("rIdCtl", R + "control", "../activeX/activeX1.xml",
     {"ppt/activeX/activeX1.xml": ("application/vnd.ms-office.activeX+xml",
                                   b'<ax:ocx xmlns:ax="http://schemas.microsoft.com/office/2006/activeX" '
                                   b'ax:classid="{8BD21D40-EC42-11CE-9E0D-00AA006002F3}" ax:persistence="persistStorage" '
                                   b'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
                                   b'r:id="rId1"/>'),
      "ppt/activeX/activeX1.bin": ("application/vnd.ms-office.activeX", b"\x00ACTIVEX")},
     [("http://schemas.microsoft.com/office/2006/relationships/activeXControlBinary", "activeX1.bin")]),
    ("rIdTag", R + "tags", "../tags/tag1.xml",
     {"ppt/tags/tag1.xml": ("application/vnd.openxmlformats-officedocument.presentationml.tags+xml",
                            b'<p:tagLst xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">'
                            b'<p:tag name="K" val="v"/></p:tagLst>')},
     []),
    ("rIdXml", R + "customXml", "../../customXml/item1.xml",
     {"customXml/item1.xml": ("application/xml", b"<data>one</data>"),
      "customXml/itemProps1.xml": ("application/vnd.openxmlformats-officedocument.customXmlProperties+xml",
                                   b'<ds:datastoreItem xmlns:ds="http://schemas.openxmlformats.org/officeDocument/'
                                   b'2006/customXml" ds:itemID="{00000000-0000-0000-0000-000000000001}"/>')},
     [(R + "customXmlProps", "itemProps1.xml")]),
    ("rIdVml", R + "vmlDrawing", "../drawings/vmlDrawing1.vml",
     {"ppt/drawings/vmlDrawing1.vml": ("application/vnd.openxmlformats-officedocument.vmlDrawing", b"<xml/>")}, []),
    ("rIdWdp", M7 + "hdphoto", "../media/hdphoto1.wdp", {"ppt/media/hdphoto1.wdp": ("image/vnd.ms-photo", b"II\xbc\x01")},
     []),
    ("rId3d", "http://schemas.microsoft.com/office/2017/06/relationships/model3d", "../media/model3d1.glb",
     {"ppt/media/model3d1.glb": ("model/gltf-binary", b"glTF\x02\x00\x00\x00")}, []),
    ("rIdDoc", R + "hyperlink", "../embeddings/Document1.docx",
     {"ppt/embeddings/Document1.docx": ("application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                                        b"PK\x03\x04docx")},
     []),
]

# Relationships carried with their Target unchanged: (Id, Type, Target, external)
AS_WRITTEN = [
    ("rIdFtn", R + "hyperlink", "#_ftn1", False),
    ("rIdWeb", R + "hyperlink", "https://example.com/a?b=1", True),
]

# (Id, Type, Target, {part: (content type, bytes)}, nested, the reason's words)
DROPPED = [
    ("rIdMain", R + "hyperlink", "../presentation.xml", {}, [], "it reaches the presentation part"),
    ("rIdBack", R + "tags", "../tags/tag2.xml",
     {"ppt/tags/tag2.xml": ("application/vnd.openxmlformats-officedocument.presentationml.tags+xml",
                            b'<p:tagLst xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>')},
     [(R + "slide", "../slides/slide2.xml")], "it reaches /ppt/slides/slide2.xml"),
    ("rIdProps", R + "presProps", "../presProps.xml", {}, [], "it reaches /ppt/presProps.xml"),
    ("rIdGone", R + "oleObject", "../embeddings/missing.bin", {}, [], "which the source does not hold"),
    ("rIdNoPic", R + "image", "NULL", {}, [], "it reaches /ppt/slides/NULL, which the source does not hold"),
    ("rIdNoClip", R + "video", "../media/gone.mp4", {}, [], "which the source does not hold"),
]


CANONICAL = {"image/x-emf": "image/emf"}


def rels_xml(rels: list[tuple[str, str, str, bool]]) -> bytes:
    body = "".join(f'<Relationship Id="{i}" Type="{t}" Target="{target}"'
                   + (' TargetMode="External"' if external else "") + "/>" for i, t, target, external in rels)
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f'<Relationships xmlns="{decks.NS_PKG_RELS}">{body}</Relationships>').encode()


def source_package() -> bytes:
    """Two slides; the first holds every relationship of the tables, a
    hyperlink to the presentation part and a tag list reference that must
    be dropped."""
    parts = decks.entries(decks.deck_bytes(2))
    slide_rels = [(i, t, target, False) for i, t, target, _parts, _nested in CARRIED]
    slide_rels += list(AS_WRITTEN)
    slide_rels += [(i, t, target, False) for i, t, target, _parts, _nested, _why in DROPPED]
    overrides = []
    for rid, _t, target, new_parts, nested, *_ in CARRIED + DROPPED:
        for name, (content_type, data) in new_parts.items():
            parts[name] = data
            overrides.append(f'<Override PartName="/{name}" ContentType="{content_type}"/>')
        if nested:
            owner = posixpath.normpath(posixpath.join(posixpath.dirname(SLIDE), target))
            parts[decks.rels_name(owner)] = rels_xml(
                [(f"rId{k + 1}", t, to, False) for k, (t, to) in enumerate(nested)])
    old = decks.read_rels(parts, SLIDE)
    parts[decks.rels_name(SLIDE)] = rels_xml([(i, t, posixpath.relpath(p, "ppt/slides"), False) for i, t, p in old]
                                              + slide_rels)
    xml = parts[SLIDE].decode()
    xml = xml.replace('<a:rPr lang="en-US"/>', '<a:rPr lang="en-US"><a:hlinkClick r:id="rIdMain"/></a:rPr>', 1)
    picture = ('<p:pic><p:nvPicPr><p:cNvPr id="40" name="Lost"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>'
               '<p:blipFill><a:blip r:embed="rIdNoPic"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>'
               '<p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/></a:xfrm>'
               '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>')
    xml = xml.replace("</p:spTree>", picture + "</p:spTree><p:custDataLst><p:tags r:id=\"rIdBack\"/></p:custDataLst>",
                      1)
    parts[SLIDE] = xml.encode()
    parts["[Content_Types].xml"] = decks.insert_before_close(parts["[Content_Types].xml"], b"</Types>",
                                                             "".join(overrides).encode())
    return decks.rezip(parts)


def content_type(parts: dict[str, bytes], name: str) -> str | None:
    root = ET.fromstring(parts["[Content_Types].xml"])
    for o in root.iter(f"{{{NS_CT}}}Override"):
        if o.get("PartName").lstrip("/").lower() == name.lower():
            return o.get("ContentType")
    ext = name.rsplit(".", 1)[-1].lower()
    for d in root.iter(f"{{{NS_CT}}}Default"):
        if d.get("Extension").lower() == ext:
            return d.get("ContentType")
    return None


def raw_rels(parts: dict[str, bytes], part: str) -> dict[str, tuple[str, str, str | None]]:
    """Id -> (Type, Target as written, TargetMode) of `part`."""
    data = parts.get(decks.rels_name(part))
    if data is None:
        return {}
    return {r.get("Id"): (r.get("Type"), r.get("Target"), r.get("TargetMode"))
            for r in ET.fromstring(data).iter(f"{{{decks.NS_PKG_RELS}}}Relationship")}


def new_slide_part(parts: dict[str, bytes], index: int) -> str:
    presentation = decks.main_part(parts)
    targets = {rid: part for rid, _t, part in decks.read_rels(parts, presentation)}
    ids = ET.fromstring(parts[presentation]).find(f"{{{decks.NS_P}}}sldIdLst")
    return targets[list(ids)[index].get(f"{{{decks.NS_R}}}id")]


@pytest.fixture(scope="module")
def imported():
    data = source_package()
    source = kavlo.Presentation.from_bytes(data)
    dest = kavlo.Presentation()
    first = dest.slides.import_slides(source, [0])
    second = dest.slides.import_slides(source, [0])
    assert source.to_bytes() == kavlo.Presentation.from_bytes(data).to_bytes()
    return decks.entries(data), dest, first[1], second[1]


@pytest.mark.parametrize("rid, rel_type, target, parts, nested", CARRIED, ids=[c[0] for c in CARRIED])
def test_every_internal_relationship_kind_is_carried_with_its_closure(imported, rid, rel_type, target, parts,
                                                                      nested):
    source_parts, dest, _first, _second = imported
    out = decks.entries(dest.to_bytes())
    copies = []
    for index in (0, 1):
        slide = new_slide_part(out, index)
        kind, written, mode = raw_rels(out, slide)[rid]
        assert (kind, mode) == (rel_type, None)
        copy = posixpath.normpath(posixpath.join(posixpath.dirname(slide), written))
        source_name = posixpath.normpath(posixpath.join("ppt/slides", target))
        assert out[copy] == source_parts[source_name]
        # pictures are stored through the media store, under its name for the type
        assert content_type(out, copy) == CANONICAL.get(parts[source_name][0], parts[source_name][0])
        # named after the source part: same folder, stem and extension
        stem = re.sub(r"\d*\.[^.]*$", "", source_name)
        assert copy.startswith(stem) and copy.rsplit(".", 1)[1] == source_name.rsplit(".", 1)[1]
        for k, (nested_type, nested_target) in enumerate(nested):
            n_type, n_written, _ = raw_rels(out, copy)[f"rId{k + 1}"]
            inner = posixpath.normpath(posixpath.join(posixpath.dirname(copy), n_written))
            source_inner = posixpath.normpath(posixpath.join(posixpath.dirname(source_name), nested_target))
            assert n_type == nested_type and out[inner] == source_parts[source_inner]
            assert content_type(out, inner) == parts[source_inner][0]
        copies.append(copy)
    if rel_type == R + "image":
        assert copies[0] == copies[1]  # pictures are stored once by content
    else:
        assert copies[0] != copies[1]  # each import brings its own part


@pytest.mark.parametrize("rid, rel_type, target, external", AS_WRITTEN, ids=[a[0] for a in AS_WRITTEN])
def test_fragment_and_external_targets_stand_as_written(imported, rid, rel_type, target, external):
    _source, dest, _first, _second = imported
    out = decks.entries(dest.to_bytes())
    assert raw_rels(out, new_slide_part(out, 0))[rid] == (rel_type, target, "External" if external else None)


@pytest.mark.parametrize("rid, rel_type, target, parts, nested, why", DROPPED, ids=[d[0] for d in DROPPED])
def test_a_relationship_that_cannot_be_carried_is_dropped_with_a_diagnostic(imported, rid, rel_type, target, parts,
                                                                           nested, why):
    _source, dest, first, second = imported
    out = decks.entries(dest.to_bytes())
    assert rid not in raw_rels(out, new_slide_part(out, 0))
    lines = [d for d in first if f" relationship {rid} " in d]
    assert len(lines) == 1 and lines[0].startswith(f"/{SLIDE} relationship {rid} of type {rel_type} to {target}: dropped, ")
    assert why in lines[0]
    assert first == second


def test_references_to_dropped_relationships_are_neutralised(imported):
    _source, dest, _first, _second = imported
    out = decks.entries(dest.to_bytes())
    xml = out[new_slide_part(out, 0)].decode()
    assert '<a:hlinkClick r:id="" action="ppaction://noaction"/>' in xml
    assert '<p:tags r:id=""/>' in xml and '<a:blip r:embed=""/>' in xml
    assert "rIdMain" not in xml and "rIdBack" not in xml and "rIdNoPic" not in xml
    # the picture keeps its place, drawn without an image
    assert [s.name for s in dest.slides[0].shapes] == ["Box 0", "Lost"]
    assert len(dest.render_slides(dpi=10, slides=[0])) == 1


def issue_keys(prs, part: str) -> set[tuple[str, str]]:
    """(kind, relationship id) of the validation issues that name `part`."""
    out = set()
    for issue in prs.validate():
        if f'part: "/{part}"' in issue.message:
            rid = re.search(r'r_id: "([^"]*)"', issue.message)
            out.add((issue.kind, rid.group(1) if rid else ""))
    return out


def test_the_result_validates_with_no_new_issue_saves_and_reopens(imported):
    source_parts, dest, _first, _second = imported
    source = kavlo.Presentation.from_bytes(source_package())
    dropped = {d[0] for d in DROPPED}
    expected = {(kind, rid) for kind, rid in issue_keys(source, SLIDE) if rid not in dropped}
    out = decks.entries(dest.to_bytes())
    for index in (0, 1):
        assert issue_keys(dest, new_slide_part(out, index)) == expected
    # and nothing anywhere else in the deck
    slides = [f'part: "/{new_slide_part(out, i)}"' for i in (0, 1)]
    assert all(any(s in issue.message for s in slides) for issue in dest.validate())
    again = kavlo.Presentation.from_bytes(dest.to_bytes())
    assert len(again.slides) == 2
    assert sorted(i.message for i in again.validate()) == sorted(i.message for i in dest.validate())
