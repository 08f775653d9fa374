"""SmartArt frames in rendered pages: the cached drawing a deck holds is
drawn in the frame's place, the labelled placeholder stands in for a frame
without one, and each frame's fallback is named by one diagnostic.

The decks are the default template with one slide whose only shape is a
SmartArt graphic frame; the diagram parts are written by the test.
"""
from __future__ import annotations

import shutil
import subprocess

import pytest

import decks
import kavlo
import raster_images

NS_DGM = "http://schemas.openxmlformats.org/drawingml/2006/diagram"
NS_DSP = "http://schemas.microsoft.com/office/drawing/2008/diagram"
REL_DSP = "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing"
LIST1 = "urn:microsoft.com/office/officeart/2005/8/layout/list1"

FRAME = (
    '<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="4" name="Diagram 3"/><p:cNvGraphicFramePr/><p:nvPr/>'
    '</p:nvGraphicFramePr><p:xfrm><a:off x="1270000" y="1270000"/><a:ext cx="6350000" cy="3810000"/></p:xfrm>'
    f'<a:graphic><a:graphicData uri="{NS_DGM}"><dgm:relIds xmlns:dgm="{NS_DGM}" r:dm="rId11" r:lo="rId12" '
    'r:qs="rId13" r:cs="rId14"/></a:graphicData></a:graphic></p:graphicFrame>'
)


def data_xml(drawing: bool) -> str:
    ext = (f'<dgm:extLst><a:ext uri="{NS_DSP}"><dsp:dataModelExt xmlns:dsp="{NS_DSP}" relId="rId15" '
           f'minVer="{NS_DGM}"/></a:ext></dgm:extLst>' if drawing else "")
    points = "".join(
        f'<dgm:pt modelId="{{{i}}}"><dgm:prSet/><dgm:spPr/><dgm:t><a:bodyPr/><a:lstStyle/><a:p><a:r>'
        f'<a:rPr lang="en-US"/><a:t>{text}</a:t></a:r></a:p></dgm:t></dgm:pt>'
        for i, text in enumerate(["Alpha node", "Beta node"], start=1))
    return (f'<dgm:dataModel xmlns:dgm="{NS_DGM}" xmlns:a="{decks.NS_A}"><dgm:ptLst>'
            f'<dgm:pt modelId="{{0}}" type="doc"><dgm:prSet/><dgm:spPr/></dgm:pt>{points}</dgm:ptLst>'
            '<dgm:cxnLst><dgm:cxn modelId="{9}" srcId="{0}" destId="{1}" srcOrd="0" destOrd="0"/>'
            '<dgm:cxn modelId="{10}" srcId="{0}" destId="{2}" srcOrd="1" destOrd="0"/></dgm:cxnLst>'
            f'<dgm:bg/><dgm:whole/>{ext}</dgm:dataModel>')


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
                  frame: str = FRAME) -> kavlo.Presentation:
    package = decks.deck_bytes(1, shapes=0)
    parts = decks.entries(package)
    slide = "ppt/slides/slide1.xml"
    parts[slide] = decks.insert_before_close(parts[slide], b"</p:spTree>", frame.encode())
    files = {
        "ppt/diagrams/data1.xml": data_xml(drawing),
        "ppt/diagrams/layout1.xml": definition("layoutDef", layout_id, '<dgm:layoutNode name="root"/>'),
        "ppt/diagrams/quickStyle1.xml": definition("styleDef", "urn:style", '<dgm:styleLbl name="node1"/>'),
        "ppt/diagrams/colors1.xml": definition("colorsDef", "urn:colors", '<dgm:styleLbl name="node1"/>'),
        "ppt/diagrams/drawing1.xml": drawing_xml,
    }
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
    assert smartart_diagnostics(diagnostics) == [
        f"unsupported SmartArt rendered as cached drawing: layout `{LIST1}`: SmartArt layout `list1` is not "
        "generated: the layout program interpreter is not built"]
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
    assert found[0].startswith(
        f"unsupported SmartArt rendered as labelled placeholder: layout `{LIST1}`: SmartArt layout `list1` is not "
        f"generated: the layout program interpreter is not built; cached drawing unavailable: {why}")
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
