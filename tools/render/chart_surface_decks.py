#!/usr/bin/env python3
"""Writes one deck per surface chart variant, for looking at them beside LibreOffice.

As chart_family_decks.py does, each deck is a copy of a base deck that holds
one chart part, that part replaced by a surface chart as the authoring
application writes one: the 2-D contour (c:surfaceChart, looked at from
above) filled and as a wireframe, the 3-D surface (c:surface3DChart) filled
and as a wireframe, each with and without c:bandFmts. The cached values are
four series over five categories, from 0 to 60.

    tools/render/chart_surface_decks.py BASE.pptx OUT_DIR

Not part of the test suite.
"""
from __future__ import annotations

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from chart_family_decks import NS, num_cache, str_cache, write_decks  # noqa: E402

CATEGORIES = ["Jan", "Feb", "Mar", "Apr", "May"]
SERIES = [("Low", [5, 12, 22, 18, 9]), ("Mid", [14, 26, 38, 30, 16]), ("High", [20, 35, 55, 41, 24]),
          ("Top", [12, 28, 44, 33, 15])]
BAND_COLOURS = ["1F4E79", "2E75B6", "9DC3E6", "FFD966", "F4B183", "C00000"]


def series() -> str:
    out = ""
    for k, (name, values) in enumerate(SERIES):
        col = "BCDE"[k]
        out += (f'<c:ser><c:idx val="{k}"/><c:order val="{k}"/><c:tx>{str_cache(f"Sheet1!${col}$1", [name])}</c:tx>'
                f'<c:cat>{str_cache("Sheet1!$A$2:$A$6", CATEGORIES)}</c:cat>'
                f'<c:val>{num_cache(f"Sheet1!${col}$2:${col}$6", values)}</c:val></c:ser>')
    return out


def band_formats(stated: bool) -> str:
    if not stated:
        return "<c:bandFmts/>"
    return "<c:bandFmts>" + "".join(
        f'<c:bandFmt><c:idx val="{k}"/><c:spPr><a:solidFill><a:srgbClr val="{c}"/></a:solidFill></c:spPr></c:bandFmt>'
        for k, c in enumerate(BAND_COLOURS)) + "</c:bandFmts>"


AXES = ('<c:catAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
        '<c:axPos val="b"/><c:numFmt formatCode="General" sourceLinked="1"/><c:majorTickMark val="out"/>'
        '<c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/><c:crossAx val="2"/><c:crosses val="autoZero"/>'
        '<c:auto val="1"/><c:lblAlgn val="ctr"/><c:lblOffset val="100"/><c:noMultiLvlLbl val="0"/></c:catAx>'
        '<c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
        '<c:axPos val="l"/><c:majorGridlines/><c:numFmt formatCode="General" sourceLinked="1"/>'
        '<c:majorTickMark val="out"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/><c:crossAx val="1"/>'
        '<c:crosses val="autoZero"/><c:crossBetween val="midCat"/></c:valAx>'
        '<c:serAx><c:axId val="3"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
        '<c:axPos val="b"/><c:majorTickMark val="out"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>'
        '<c:crossAx val="2"/><c:crosses val="autoZero"/></c:serAx>')
IDS = '<c:axId val="1"/><c:axId val="2"/><c:axId val="3"/>'
TOP_VIEW = ('<c:view3D><c:rotX val="90"/><c:rotY val="0"/><c:rAngAx val="0"/><c:perspective val="0"/></c:view3D>'
            '<c:floor><c:thickness val="0"/></c:floor><c:sideWall><c:thickness val="0"/></c:sideWall>'
            '<c:backWall><c:thickness val="0"/></c:backWall>')
VIEW3D = ('<c:view3D><c:rotX val="15"/><c:rotY val="20"/><c:rAngAx val="0"/><c:perspective val="30"/></c:view3D>'
          '<c:floor><c:thickness val="0"/></c:floor><c:sideWall><c:thickness val="0"/></c:sideWall>'
          '<c:backWall><c:thickness val="0"/></c:backWall>')


def surface(three_d: bool, wireframe: bool, bands: bool) -> str:
    family = "surface3DChart" if three_d else "surfaceChart"
    return (f'<c:{family}><c:wireframe val="{int(wireframe)}"/>{series()}{band_formats(bands)}{IDS}'
            f'</c:{family}>{AXES}')


FAMILIES = {
    "surface-contour": (TOP_VIEW, surface(False, False, False)),
    "surface-contour-bands": (TOP_VIEW, surface(False, False, True)),
    "surface-contour-wireframe": (TOP_VIEW, surface(False, True, False)),
    "surface-contour-wireframe-bands": (TOP_VIEW, surface(False, True, True)),
    "surface3d": (VIEW3D, surface(True, False, False)),
    "surface3d-bands": (VIEW3D, surface(True, False, True)),
    "surface3d-wireframe": (VIEW3D, surface(True, True, False)),
    "surface3d-wireframe-bands": (VIEW3D, surface(True, True, True)),
}


def chart_part(view: str, plot: str) -> str:
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<c:chartSpace {NS}><c:chart>'
            f'<c:autoTitleDeleted val="1"/>{view}<c:plotArea><c:layout/>{plot}</c:plotArea><c:legend>'
            '<c:legendPos val="r"/><c:overlay val="0"/></c:legend><c:plotVisOnly val="1"/>'
            '<c:dispBlanksAs val="zero"/></c:chart></c:chartSpace>')


def main() -> int:
    return write_decks(__doc__, {name: chart_part(view, plot) for name, (view, plot) in FAMILIES.items()})


if __name__ == "__main__":
    sys.exit(main())
