"""SmartArt diagrams of hierarchy1, cycle1, CircleRelationship and pyramid1
in rendered pages. Their programs are not pinned by a digest: a frame
without a cached drawing is generated from its layout definition, with a
diagnostic saying that the definition is not pinned, and a frame with one
shows the cached drawing.

The layout definitions are the test fixtures written by
tests/fixtures/smartart/build_family_layouts.py, with the quick style and
colours of PowerPoint's default diagram.
"""
from __future__ import annotations

import re

import pytest

import decks
import raster_images
from test_smartart_render import NS_DGM, NS_DSP, pdf_text, smartart_deck, smartart_diagnostics

BUILT_IN = "urn:microsoft.com/office/officeart/"
TEXTS = ("One", "Two", "Three")


def tree_data(drawing: bool) -> str:
    """A root "One" under the document point with "Two" and "Three" under it,
    naming the cached drawing when `drawing`."""
    points = "".join(
        f'<dgm:pt modelId="{{{i}}}"><dgm:prSet/><dgm:spPr/><dgm:t><a:bodyPr/><a:lstStyle/><a:p><a:r>'
        f'<a:rPr lang="en-US"/><a:t>{text}</a:t></a:r></a:p></dgm:t></dgm:pt>'
        for i, text in enumerate(TEXTS, start=1))
    links = [("0", "1", 0), ("1", "2", 0), ("1", "3", 1)]
    ext = (f'<dgm:extLst><a:ext uri="{NS_DSP}"><dsp:dataModelExt xmlns:dsp="{NS_DSP}" relId="rId15" '
           f'minVer="{NS_DGM}"/></a:ext></dgm:extLst>' if drawing else "")
    connections = "".join(f'<dgm:cxn modelId="{{c{k}}}" srcId="{{{src}}}" destId="{{{dst}}}" srcOrd="{order}" '
                          'destOrd="0"/>' for k, (src, dst, order) in enumerate(links))
    return (f'<dgm:dataModel xmlns:dgm="{NS_DGM}" xmlns:a="{decks.NS_A}"><dgm:ptLst>'
            f'<dgm:pt modelId="{{0}}" type="doc"><dgm:prSet/><dgm:spPr/></dgm:pt>{points}</dgm:ptLst>'
            f'<dgm:cxnLst>{connections}</dgm:cxnLst><dgm:bg/><dgm:whole/>{ext}</dgm:dataModel>')


# (family, layout path, the node texts the diagram shows)
FAMILIES = [
    ("hierarchy1", "2005/8/layout/hierarchy1", TEXTS),
    ("cycle1", "2005/8/layout/cycle1", TEXTS),
    ("CircleRelationship", "2009/3/layout/CircleRelationship", ("One",)),  # only the centre circle has text
    ("pyramid1", "2005/8/layout/pyramid1", TEXTS),
]


def family_deck(family: str, *, drawing: bool):
    data = tree_data(drawing) if family == "hierarchy1" else None
    return smartart_deck(genuine=f"{family}-layout.xml", texts=TEXTS, drawing=drawing, data=data)


@pytest.mark.parametrize("family,path,shown", FAMILIES)
def test_a_frame_without_a_cached_drawing_is_generated(tmp_path, family, path, shown):
    data, diagnostics = family_deck(family, drawing=False).to_pdf_with_diagnostics()
    assert smartart_diagnostics(diagnostics) == [
        f"SmartArt rendered as generated from an unpinned definition: layout `{BUILT_IN}{path}`: "
        f"SmartArt `{family}` definition is not pinned: generated on its profile and topology checks alone"]
    text = pdf_text(data, tmp_path)
    assert all(word in text for word in shown), text
    assert "Unsupported SmartArt" not in text


@pytest.mark.parametrize("family,path,_shown", FAMILIES)
def test_a_frame_with_a_cached_drawing_draws_it(tmp_path, family, path, _shown):
    data, diagnostics = family_deck(family, drawing=True).to_pdf_with_diagnostics()
    assert smartart_diagnostics(diagnostics) == [
        f"unsupported SmartArt rendered as cached drawing: layout `{BUILT_IN}{path}`: "
        f"SmartArt `{family}` definition is not pinned, so its cached drawing is drawn"]
    text = pdf_text(data, tmp_path)
    assert "Alpha drawn" in text and "Beta drawn" in text
    assert not re.search(r"\bOne\b", text)


# A point of each page inside a generated shape, and the colour the
# default colours give it: (x, y) at 72 dpi on the 720 x 540 page, whose
# frame is 500 x 300 pt at (100, 100).
FILLED = [
    ("hierarchy1", (350, 110)),  # the root's box
    ("cycle1", (100 + 405.3 * 500 / 576, 100 + 215.4 * 300 / 360)),  # the middle of the first arrow's band
    ("CircleRelationship", (100 + 380 * 500 / 576, 100 + 120 * 300 / 360)),  # the centre circle
    ("pyramid1", (350, 100 + 250 * 300 / 360)),  # the bottom level
]


@pytest.mark.parametrize("family,point", FILLED)
def test_generated_shapes_are_filled_in_the_diagrams_colours(family, point):
    png = family_deck(family, drawing=False).render_all_slides(dpi=72.0)[0]
    image = raster_images.decode_png(bytes(png))
    r, g, b = image.pixel(int(point[0]), int(point[1]))[:3]
    assert (r, g, b) != (255, 255, 255), (family, point)
    assert b > r, (family, point, (r, g, b))  # the default theme's first accent is blue
