"""SmartArt frames in rendered pages: the cached drawing a deck holds is
drawn in the frame's place, the labelled placeholder stands in for a frame
without one, and each frame's fallback is named by one diagnostic.

The decks are the default template with one slide whose only shape is a
SmartArt graphic frame; the diagram parts are written by the test.
"""
from __future__ import annotations

import re
import shutil
import struct
import subprocess
import zlib
from pathlib import Path

import pytest

import decks
import kavlo
import raster_images

NS_DGM = "http://schemas.openxmlformats.org/drawingml/2006/diagram"
NS_DSP = "http://schemas.microsoft.com/office/drawing/2008/diagram"
REL_DSP = "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing"
LIST1 = "urn:microsoft.com/office/officeart/2005/8/layout/list1"
FIXTURES = Path(__file__).resolve().parents[2] / "fixtures" / "smartart"
# The test decks' one-node list1 program is not the built-in one: its one
# layout node has a name the built-in definition does not use.
NOT_GENERATED = re.escape('unsupported SmartArt `list1` layout-node ownership name=Some("root") style=None '
                          'moveWith=None')

FRAME = (
    '<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="4" name="Diagram 3"/><p:cNvGraphicFramePr/><p:nvPr/>'
    '</p:nvGraphicFramePr><p:xfrm><a:off x="1270000" y="1270000"/><a:ext cx="6350000" cy="3810000"/></p:xfrm>'
    f'<a:graphic><a:graphicData uri="{NS_DGM}"><dgm:relIds xmlns:dgm="{NS_DGM}" r:dm="rId11" r:lo="rId12" '
    'r:qs="rId13" r:cs="rId14"/></a:graphicData></a:graphic></p:graphicFrame>'
)


def data_xml(drawing: bool, texts=("Alpha node", "Beta node")) -> str:
    ext = (f'<dgm:extLst><a:ext uri="{NS_DSP}"><dsp:dataModelExt xmlns:dsp="{NS_DSP}" relId="rId15" '
           f'minVer="{NS_DGM}"/></a:ext></dgm:extLst>' if drawing else "")
    points = "".join(
        f'<dgm:pt modelId="{{{i}}}"><dgm:prSet/><dgm:spPr/><dgm:t><a:bodyPr/><a:lstStyle/><a:p><a:r>'
        f'<a:rPr lang="en-US"/><a:t>{text}</a:t></a:r></a:p></dgm:t></dgm:pt>'
        for i, text in enumerate(texts, start=1))
    connections = "".join(f'<dgm:cxn modelId="{{c{i}}}" srcId="{{0}}" destId="{{{i}}}" srcOrd="{i - 1}" destOrd="0"/>'
                          for i in range(1, len(texts) + 1))
    return (f'<dgm:dataModel xmlns:dgm="{NS_DGM}" xmlns:a="{decks.NS_A}"><dgm:ptLst>'
            f'<dgm:pt modelId="{{0}}" type="doc"><dgm:prSet/><dgm:spPr/></dgm:pt>{points}</dgm:ptLst>'
            f'<dgm:cxnLst>{connections}</dgm:cxnLst><dgm:bg/><dgm:whole/>{ext}</dgm:dataModel>')


def drawn_shape(x: int, text: str) -> str:
    return ('<dsp:sp modelId="{s}"><dsp:nvSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvSpPr/></dsp:nvSpPr>'
            f'<dsp:spPr><a:xfrm><a:off x="{x}" y="0"/><a:ext cx="2540000" cy="1270000"/></a:xfrm>'
            '<a:prstGeom prst="roundRect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="4472C4"/>'
            '</a:solidFill></dsp:spPr><dsp:style><a:lnRef idx="2"><a:scrgbClr r="0" g="0" b="0"/></a:lnRef>'
            '<a:fillRef idx="1"><a:scrgbClr r="0" g="0" b="0"/></a:fillRef><a:effectRef idx="0">'
            '<a:scrgbClr r="0" g="0" b="0"/></a:effectRef><a:fontRef idx="minor"><a:schemeClr val="lt1"/>'
            '</a:fontRef></dsp:style><dsp:txBody><a:bodyPr anchor="ctr"/><a:lstStyle/><a:p><a:r>'
            f'<a:rPr lang="en-US" sz="2000"/><a:t>{text}</a:t></a:r></a:p></dsp:txBody>'
            f'<dsp:txXfrm><a:off x="{x}" y="0"/><a:ext cx="2540000" cy="1270000"/></dsp:txXfrm></dsp:sp>')


DRAWING = (f'<dsp:drawing xmlns:dgm="{NS_DGM}" xmlns:dsp="{NS_DSP}" xmlns:a="{decks.NS_A}"><dsp:spTree>'
           '<dsp:nvGrpSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/>'
           + drawn_shape(0, "Alpha drawn") + drawn_shape(3175000, "Beta drawn") + '</dsp:spTree></dsp:drawing>')


def definition(root: str, unique_id: str, body: str = "") -> str:
    return f'<dgm:{root} xmlns:dgm="{NS_DGM}" xmlns:a="{decks.NS_A}" uniqueId="{unique_id}">{body}</dgm:{root}>'


def smartart_deck(*, drawing: bool = True, layout_id: str = LIST1, drawing_xml: str = DRAWING,
                  frame: str = FRAME, genuine: str | None = None, texts=("Alpha node", "Beta node"),
                  drawing_rels: str | None = None, media: dict[str, bytes] | None = None,
                  data: str | None = None) -> kavlo.Presentation:
    package = decks.deck_bytes(1, shapes=0)
    parts = decks.entries(package)
    slide = "ppt/slides/slide1.xml"
    parts[slide] = decks.insert_before_close(parts[slide], b"</p:spTree>", frame.encode())
    files = {
        "ppt/diagrams/data1.xml": data if data is not None else data_xml(drawing, texts),
        "ppt/diagrams/layout1.xml": definition("layoutDef", layout_id, '<dgm:layoutNode name="root"/>'),
        "ppt/diagrams/quickStyle1.xml": definition("styleDef", "urn:style", '<dgm:styleLbl name="node1"/>'),
        "ppt/diagrams/colors1.xml": definition("colorsDef", "urn:colors", '<dgm:styleLbl name="node1"/>'),
        "ppt/diagrams/drawing1.xml": drawing_xml,
    }
    if genuine:  # a genuine layout definition with PowerPoint's quick style and colours
        files["ppt/diagrams/layout1.xml"] = (FIXTURES / genuine).read_text(encoding="utf-8")
        files["ppt/diagrams/quickStyle1.xml"] = (FIXTURES / "quick-style.xml").read_text(encoding="utf-8")
        files["ppt/diagrams/colors1.xml"] = (FIXTURES / "colors.xml").read_text(encoding="utf-8")
    for name, text in files.items():
        parts[name] = text.encode()
    types = [("diagramData", "rId11", "data1"), ("diagramLayout", "rId12", "layout1"),
             ("diagramQuickStyle", "rId13", "quickStyle1"), ("diagramColors", "rId14", "colors1")]
    rels = "".join(f'<Relationship Id="{rid}" Type="{decks.REL_DOC}{kind}" Target="../diagrams/{name}.xml"/>'
                   for kind, rid, name in types)
    rels += f'<Relationship Id="rId15" Type="{REL_DSP}" Target="../diagrams/drawing1.xml"/>'
    rels_part = decks.rels_name(slide)
    parts[rels_part] = decks.insert_before_close(parts[rels_part], b"</Relationships>", rels.encode())
    overrides = "".join(
        f'<Override PartName="/ppt/diagrams/{name}.xml" ContentType="application/vnd.openxmlformats-officedocument.'
        f'drawingml.{kind}+xml"/>'
        for name, kind in [("data1", "diagramData"), ("layout1", "diagramLayout"), ("quickStyle1", "diagramStyle"),
                           ("colors1", "diagramColors")])
    overrides += ('<Override PartName="/ppt/diagrams/drawing1.xml" '
                  'ContentType="application/vnd.ms-office.drawingml.diagramDrawing+xml"/>')
    if drawing_rels is not None:
        parts["ppt/diagrams/_rels/drawing1.xml.rels"] = (
            f'<Relationships xmlns="{decks.NS_PKG_RELS}">{drawing_rels}</Relationships>').encode()
    for name, payload in (media or {}).items():
        parts[name] = payload
        overrides += f'<Override PartName="/{name}" ContentType="image/png"/>'
    parts["[Content_Types].xml"] = decks.insert_before_close(parts["[Content_Types].xml"], b"</Types>",
                                                             overrides.encode())
    return kavlo.Presentation.from_bytes(decks.rezip(parts))


def smartart_diagnostics(diagnostics) -> list[str]:
    return [text for text in diagnostics if "SmartArt" in text]


def pdf_text(data: bytes, tmp_path) -> str:
    if shutil.which("pdftotext") is None:
        pytest.skip("pdftotext (poppler-utils) is not installed")
    path = tmp_path / "deck.pdf"
    path.write_bytes(data)
    return subprocess.run(["pdftotext", str(path), "-"], check=True, capture_output=True, text=True).stdout


def test_cached_drawing_is_drawn_with_one_diagnostic(tmp_path):
    data, diagnostics = smartart_deck().to_pdf_with_diagnostics()
    found = smartart_diagnostics(diagnostics)
    assert len(found) == 1
    assert re.fullmatch(f"unsupported SmartArt rendered as cached drawing: layout `{LIST1}`: {NOT_GENERATED}",
                        found[0]), found
    text = pdf_text(data, tmp_path)
    assert "Alpha drawn" in text and "Beta drawn" in text
    assert "Unsupported SmartArt" not in text


def test_unknown_layout_names_its_family():
    _data, diagnostics = smartart_deck(layout_id="urn:example/custom").to_pdf_with_diagnostics()
    assert smartart_diagnostics(diagnostics) == [
        "unsupported SmartArt rendered as cached drawing: layout `urn:example/custom`: "
        "unsupported SmartArt layout family `urn:example/custom`"]


@pytest.mark.parametrize("kwargs,why", [
    ({"drawing": False}, "the data part names no cached drawing"),
    ({"drawing_xml": f'<dsp:drawing xmlns:dsp="{NS_DSP}"/>'},
     "invalid SmartArt part: /ppt/diagrams/drawing1.xml: missing required element: children of drawing"),
    ({"drawing_xml": f'<dsp:drawing xmlns:dsp="{NS_DSP}"><dsp:spTree>'},
     "invalid SmartArt part: /ppt/diagrams/drawing1.xml: "),
    ({"drawing_xml": f'<dsp:drawing xmlns:dsp="{NS_DSP}"><dsp:spTree><dsp:nvGrpSpPr><dsp:cNvPr id="0" name=""/>'
                     '<dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/></dsp:spTree></dsp:drawing>'},
     "the cached drawing /ppt/diagrams/drawing1.xml holds no shapes"),
])
def test_frame_without_a_usable_drawing_is_the_labelled_placeholder(tmp_path, kwargs, why):
    data, diagnostics = smartart_deck(**kwargs).to_pdf_with_diagnostics()
    found = smartart_diagnostics(diagnostics)
    assert len(found) == 1
    assert re.match(f"unsupported SmartArt rendered as labelled placeholder: layout `{LIST1}`: {NOT_GENERATED}"
                    f"; cached drawing unavailable: {re.escape(why)}", found[0]), found
    assert "Unsupported SmartArt" in pdf_text(data, tmp_path)


def test_frame_without_extent_stays_with_the_bounds_fallback():
    frame = FRAME.replace('<a:ext cx="6350000" cy="3810000"/>', "")
    _data, diagnostics = smartart_deck(frame=frame).to_pdf_with_diagnostics()
    assert smartart_diagnostics(diagnostics)[0] == (
        f"unsupported SmartArt rendered as bounds fallback: layout `{LIST1}`: SmartArt frame has no extent; "
        "labelled placeholder unavailable: SmartArt frame has no extent")


def test_drawn_shapes_are_clipped_to_the_frame():
    # The second shape reaches 50 pt past the frame's right edge (page x 600).
    drawing = DRAWING.replace(drawn_shape(3175000, "Beta drawn"), drawn_shape(4445000, "Beta drawn"))
    png = smartart_deck(drawing_xml=drawing).render_all_slides(dpi=72.0)[0]
    image = raster_images.decode_png(bytes(png))
    inside, outside = image.pixel(560, 180)[:3], image.pixel(620, 180)[:3]
    assert inside == (0x44, 0x72, 0xC4)
    assert outside == (255, 255, 255)


@pytest.mark.parametrize("layout,shown", [
    ("list1-layout.xml", ["One", "Two", "Three"]),
    ("matrix1-layout.xml", ["One"]),  # matrix1 shows the first node on its centre tile
])
def test_genuine_layouts_with_three_nodes_are_generated(tmp_path, layout, shown):
    deck = smartart_deck(genuine=layout, texts=("One", "Two", "Three"))
    data, diagnostics = deck.to_pdf_with_diagnostics()
    assert smartart_diagnostics(diagnostics) == []  # generated, preferred over the cached drawing
    text = pdf_text(data, tmp_path)
    assert all(word in text for word in shown), text
    assert "drawn" not in text and "Unsupported SmartArt" not in text


def test_genuine_layout_with_four_nodes_falls_back_to_the_cached_drawing():
    deck = smartart_deck(genuine="list1-layout.xml", texts=("One", "Two", "Three", "Four"))
    _data, diagnostics = deck.to_pdf_with_diagnostics()
    assert smartart_diagnostics(diagnostics) == [
        f"unsupported SmartArt rendered as cached drawing: layout `{LIST1}`: "
        "authentic SmartArt list requires exactly three data nodes"]


def word_heights(data: bytes, tmp_path) -> dict[str, float]:
    """The height of each word's box on the first page, by word."""
    if shutil.which("pdftotext") is None:
        pytest.skip("pdftotext (poppler-utils) is not installed")
    path = tmp_path / "deck.pdf"
    path.write_bytes(data)
    html = subprocess.run(["pdftotext", "-bbox", str(path), "-"], check=True, capture_output=True, text=True).stdout
    heights = {}
    for y_min, y_max, word in re.findall(r'<word xMin="[^"]+" yMin="([^"]+)" xMax="[^"]+" yMax="([^"]+)">([^<]*)</word>',
                                         html):
        heights[word] = float(y_max) - float(y_min)
    return heights


def test_generated_texts_of_one_kind_shrink_to_one_size(tmp_path):
    long = "Seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen eighteen"
    short = smartart_deck(genuine="list1-layout.xml", texts=("One", "Two", "Three"))
    mixed = smartart_deck(genuine="list1-layout.xml", texts=("One", "Two", long))
    alone = word_heights(short.to_pdf_with_diagnostics()[0], tmp_path)
    together = word_heights(mixed.to_pdf_with_diagnostics()[0], tmp_path)
    # The long text shrinks; the short ones, which fit at the layout's size
    # on their own, are drawn at the long one's size with it.
    assert together["One"] < alone["One"] * 0.9, (together, alone)
    assert together["One"] == pytest.approx(together["Two"], abs=0.05)
    assert together["One"] == pytest.approx(together["Seven"], abs=0.05)
    assert alone["One"] == pytest.approx(alone["Three"], abs=0.05)


def solid_png(width: int, height: int, rgb: tuple[int, int, int]) -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def drawing_of(*shapes: str) -> str:
    return (f'<dsp:drawing xmlns:dsp="{NS_DSP}" xmlns:a="{decks.NS_A}" xmlns:r="{decks.NS_R}"><dsp:spTree>'
            '<dsp:nvGrpSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/>'
            + "".join(shapes) + '</dsp:spTree></dsp:drawing>')


def page_pixels(deck: kavlo.Presentation):
    return raster_images.decode_png(bytes(deck.render_all_slides(dpi=72.0)[0]))


def test_a_drawings_picture_is_related_through_the_drawing_part():
    # The drawing's rId1 is a photo; the slide's rId1 is its layout.
    photo = ('<dsp:sp modelId="{p}"><dsp:nvSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvSpPr/></dsp:nvSpPr><dsp:spPr>'
             '<a:xfrm><a:off x="0" y="0"/><a:ext cx="2540000" cy="2540000"/></a:xfrm><a:prstGeom prst="ellipse">'
             '<a:avLst/></a:prstGeom><a:blipFill><a:blip r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch>'
             '</a:blipFill></dsp:spPr></dsp:sp>')
    rels = (f'<Relationship Id="rId1" Type="{decks.REL_DOC}image" Target="../media/photo1.png"/>')
    deck = smartart_deck(drawing_xml=drawing_of(photo), drawing_rels=rels,
                         media={"ppt/media/photo1.png": solid_png(8, 8, (200, 30, 40))})
    image = page_pixels(deck)
    # The frame starts at (100, 100) pt; the circle's centre is 100 pt in.
    assert image.pixel(200, 200)[:3] == (200, 30, 40)
    assert image.pixel(105, 105)[:3] == (255, 255, 255)  # outside the circle
    _data, diagnostics = deck.to_pdf_with_diagnostics()
    assert not [d for d in diagnostics if "image" in d], diagnostics


def test_a_drawings_connector_path_without_size_runs_in_the_shapes_extents():
    # An elbow: down to the middle, across, down; 20 pt wide line so the
    # pixels are easy to find. The shape is 200 by 100 pt at the frame's
    # corner (100, 100).
    elbow = ('<dsp:sp modelId="{e}"><dsp:nvSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvSpPr/></dsp:nvSpPr><dsp:spPr>'
             '<a:xfrm><a:off x="0" y="0"/><a:ext cx="2540000" cy="1270000"/></a:xfrm><a:custGeom><a:avLst/>'
             '<a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l="0" t="0" r="0" b="0"/><a:pathLst><a:path>'
             '<a:moveTo><a:pt x="0" y="0"/></a:moveTo><a:lnTo><a:pt x="0" y="635000"/></a:lnTo>'
             '<a:lnTo><a:pt x="2540000" y="635000"/></a:lnTo><a:lnTo><a:pt x="2540000" y="1270000"/></a:lnTo>'
             '</a:path></a:pathLst></a:custGeom><a:noFill/><a:ln w="254000"><a:solidFill><a:srgbClr val="10A040"/>'
             '</a:solidFill></a:ln></dsp:spPr></dsp:sp>')
    image = page_pixels(smartart_deck(drawing_xml=drawing_of(elbow)))
    green = (0x10, 0xA0, 0x40)
    assert image.pixel(200, 150)[:3] == green  # the horizontal run, in the middle
    assert image.pixel(104, 125)[:3] == green  # the first vertical run (the frame clips its left half)
    assert image.pixel(300, 175)[:3] == green  # the last vertical run
    assert image.pixel(200, 120)[:3] == (255, 255, 255)


@pytest.mark.parametrize("change,reason", [
    # The connection list before the point list.
    (lambda text: text.replace("<dgm:ptLst>", "<dgm:cxnLst/><dgm:ptLst>", 1),
     "dgm:cxnLst is duplicated or out of schema order"),
    (lambda text: text.replace(' srcId="{0}" destId="{1}"', ' destId="{1}"', 1), "missing required element: srcId"),
    (lambda text: text + "<trailing/>", "content is not allowed after the diagram root"),
    (lambda text: text.replace('srcOrd="0"', 'srcOrd="x"', 1), "invalid diagram srcOrd value x"),
])
def test_a_refused_data_part_still_draws_its_cached_drawing(tmp_path, change, reason):
    deck = smartart_deck(data=change(data_xml(True)))
    data, diagnostics = deck.to_pdf_with_diagnostics()
    found = smartart_diagnostics(diagnostics)
    assert len(found) == 1
    assert found[0].startswith("unsupported SmartArt rendered as cached drawing: layout "), found
    assert "invalid SmartArt part: /ppt/diagrams/data1.xml: " in found[0] and reason in found[0], found
    text = pdf_text(data, tmp_path)
    assert "Alpha drawn" in text and "Beta drawn" in text


def test_an_order_with_a_plus_sign_reads_as_its_number():
    deck = smartart_deck(data=data_xml(True).replace('srcOrd="0"', 'srcOrd="+0"').replace('srcOrd="1"', 'srcOrd="+1"'))
    _data, diagnostics = deck.to_pdf_with_diagnostics()
    assert smartart_diagnostics(diagnostics) == [
        f"unsupported SmartArt rendered as cached drawing: layout `{LIST1}`: "
        + NOT_GENERATED.replace("\\", "")]


def test_a_duplicated_slide_renames_only_the_drawing_extension_of_its_data_part():
    # The same relId stands also inside dgm:whole, where it names nothing.
    nested = (f'<dgm:whole><a:ext uri="u"><dsp:dataModelExt xmlns:dsp="{NS_DSP}" relId="rId15"/></a:ext>'
              '</dgm:whole>')
    deck = smartart_deck(data=data_xml(True).replace("<dgm:whole/>", nested))
    deck.slides.duplicate(deck.slides[0])
    parts = decks.entries(bytes(deck.to_bytes()))
    drawing_ids = [rid for rid, kind, target in decks.read_rels(parts, "ppt/slides/slide2.xml")
                   if kind == REL_DSP]
    assert len(drawing_ids) == 1 and drawing_ids[0] != "rId15"
    data = next(text for name, text in parts.items() if name.startswith("ppt/diagrams/data")
                and name != "ppt/diagrams/data1.xml").decode()
    assert re.findall(r'relId="([^"]*)"', data) == ["rId15", drawing_ids[0]]
    _pdf, diagnostics = deck.to_pdf_with_diagnostics()
    found = smartart_diagnostics(diagnostics)
    assert len(found) == 2 and all(text.startswith("unsupported SmartArt rendered as cached drawing") for text in found)
