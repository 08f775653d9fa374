"""A deck whose first slide holds one shape of each kind the shape members
read and edit, written straight into the slide part of `decks.deck_bytes`."""
from __future__ import annotations

import functools
import re

import kavlo

import decks


def sp(shape_id: int, name: str, *, xfrm: str = "", geometry: str = '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>',
       ph: str = "", nv_sp: str = "<p:cNvSpPr/>", body: str = "") -> str:
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{shape_id}" name="{name}"/>{nv_sp}<p:nvPr>{ph}</p:nvPr></p:nvSpPr>'
            f'<p:spPr>{xfrm}{geometry}</p:spPr>{body}</p:sp>')


def box(x: int, y: int, cx: int, cy: int, extra: str = "") -> str:
    return f'<a:xfrm{extra}><a:off x="{x}" y="{y}"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm>'


def cxn(shape_id: int, xfrm: str, connection: str = "") -> str:
    return (f'<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="{shape_id}" name="Connector {shape_id}"/>'
            f'<p:cNvCxnSpPr>{connection}</p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr>'
            f'<p:spPr>{xfrm}<a:prstGeom prst="straightConnector1"><a:avLst/></a:prstGeom></p:spPr></p:cxnSp>')


BODY = '<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US"/><a:t>one</a:t></a:r></a:p><a:p><a:r><a:t>two</a:t></a:r></a:p></p:txBody>'
CUSTOM = ('<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l="0" t="0" r="r" b="b"/>'
          '<a:pathLst><a:path w="10" h="10"><a:moveTo><a:pt x="0" y="0"/></a:moveTo><a:lnTo><a:pt x="10" y="10"/></a:lnTo>'
          '</a:path></a:pathLst></a:custGeom>')
GROUP = ('<p:grpSp><p:nvGrpSpPr><p:cNvPr id="20" name="Group"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
         '<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1000" cy="1000"/><a:chOff x="0" y="0"/>'
         '<a:chExt cx="1000" cy="1000"/></a:xfrm></p:grpSpPr>'
         + sp(21, "Inner", xfrm=box(10, 10, 100, 100), ph='<p:ph type="body" idx="7"/>') + '</p:grpSp>')

# Index: what the shape is. Ids are unique in the part.
CHILDREN = [
    sp(5, "Rect", xfrm=box(100, 200, 300, 400), body=BODY),                                   # 0 rectangle
    cxn(3, box(0, 0, 100, 50)),                                                                # 1 connector
    sp(4, "Rounded", xfrm=box(1000, 1000, 1000, 1000),
       geometry='<a:prstGeom prst="roundRect"><a:avLst/></a:prstGeom>'),                        # 2 round rect
    GROUP,                                                                                     # 3 group
    sp(7, "TextBox 7", xfrm=box(0, 0, 10, 10), nv_sp='<p:cNvSpPr txBox="1"/>'),                # 4 text box
    sp(8, "Bare", geometry=""),                                                                # 5 no geometry
    sp(9, "Title", geometry="", ph='<p:ph type="ctrTitle"/>', body=BODY),                      # 6 title, inherits
    sp(10, "Subtitle", geometry="", ph='<p:ph type="subTitle" idx="1"/>'),                     # 7 subtitle idx 1
    sp(11, "Free", xfrm=box(0, 0, 10, 10), geometry=CUSTOM),                                   # 8 freeform
    sp(12, "Rotated", xfrm=box(0, 0, 10, 10, ' rot="-5400000" flipV="1"')),                    # 9 rotated
]


@functools.lru_cache(maxsize=4)
def deck_bytes(slides: int = 2) -> bytes:
    base = decks.deck_bytes(slides)

    def fill(xml: bytes) -> bytes:
        start = xml.index(b"<p:grpSpPr/>") + len(b"<p:grpSpPr/>")
        end = xml.index(b"</p:spTree>")
        return xml[:start] + "".join(CHILDREN).encode() + xml[end:]

    return decks.edit_part(base, "ppt/slides/slide1.xml", fill)


def open_deck(slides: int = 2) -> kavlo.Presentation:
    return kavlo.Presentation.from_bytes(deck_bytes(slides))


def slide_xml(prs: kavlo.Presentation, index: int = 0) -> str:
    return decks.entries(prs.to_bytes())[f"ppt/slides/slide{index + 1}.xml"].decode()


def xfrm_of(shape) -> str:
    """The a:xfrm (or p:xfrm) start tag and children of the shape's XML."""
    found = re.search(r"<(a|p):xfrm.*?</\1:xfrm>|<a:xfrm[^>]*/>", shape.xml.decode())
    return found.group(0) if found else ""
