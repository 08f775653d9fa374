#!/usr/bin/env python3
"""Writes one deck per 3-D chart variant, for looking at them beside LibreOffice.

As chart_family_decks.py, each deck is a copy of a base deck holding one
chart part, that part replaced by a 3-D chart as the authoring application
writes it: columns clustered and in series rows turned in perspective,
stacked, clustered and series-row columns with right-angle axes, horizontal bars,
cylinders, cones and pyramids, a pie with an exploded slice and labels,
a line and an area.

    tools/render/chart_depth_decks.py BASE.pptx OUT_DIR
    soffice --headless --convert-to pdf --outdir REF OUT_DIR/*.pptx

Not part of the test suite.
"""
from __future__ import annotations

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from chart_family_decks import AXES, IDS, SERIES, all_series, chart_part, series, write_decks  # noqa: E402

PERSPECTIVE = '<c:view3D><c:rotX val="15"/><c:rotY val="20"/><c:rAngAx val="0"/><c:perspective val="30"/></c:view3D>'
RIGHT_ANGLES = '<c:view3D><c:rotX val="15"/><c:rotY val="20"/><c:rAngAx val="1"/></c:view3D>'
PIE = '<c:view3D><c:rotX val="30"/><c:rotY val="0"/><c:rAngAx val="0"/></c:view3D>'
SERIES_AXIS = ('<c:serAx><c:axId val="3"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
               '<c:delete val="0"/><c:axPos val="b"/><c:majorTickMark val="out"/><c:minorTickMark val="none"/>'
               '<c:tickLblPos val="nextTo"/><c:crossAx val="2"/></c:serAx>')
PIE_LABELS = ('<c:dLbls><c:showLegendKey val="0"/><c:showVal val="1"/><c:showCatName val="1"/>'
              '<c:showSerName val="0"/><c:showPercent val="1"/><c:showBubbleSize val="0"/>'
              '<c:separator>; </c:separator><c:showLeaderLines val="1"/></c:dLbls>')


def bar3d(grouping: str, shape: str = "box", direction: str = "col") -> str:
    axes = AXES.format(cat="b", val="l") if direction == "col" else AXES.format(cat="l", val="b")
    # Only series in rows have a depth axis to label.
    depth_axis = SERIES_AXIS if grouping == "standard" else SERIES_AXIS.replace('"0"/><c:axPos', '"1"/><c:axPos')
    return (f'<c:bar3DChart><c:barDir val="{direction}"/><c:grouping val="{grouping}"/><c:varyColors val="0"/>'
            f'{all_series()}<c:gapWidth val="150"/><c:shape val="{shape}"/>{IDS}<c:axId val="3"/></c:bar3DChart>'
            f'{axes}{depth_axis}')


def category3d(family: str, grouping: str) -> str:
    return (f'<c:{family}><c:grouping val="{grouping}"/><c:varyColors val="0"/>{all_series()}'
            f'{IDS}<c:axId val="3"/></c:{family}>{AXES.format(cat="b", val="l")}{SERIES_AXIS}')


EXPLODED = series(0, *SERIES[0], '<c:explosion val="0"/><c:dPt><c:idx val="1"/><c:bubble3D val="0"/>'
                  '<c:explosion val="25"/></c:dPt>' + PIE_LABELS)

VARIANTS = {
    "col3d-clustered-perspective": (PERSPECTIVE, bar3d("clustered")),
    "col3d-rows-perspective": (PERSPECTIVE, bar3d("standard")),
    "col3d-clustered-right-angles": (RIGHT_ANGLES, bar3d("clustered")),
    "col3d-stacked-right-angles": (RIGHT_ANGLES, bar3d("stacked")),
    "col3d-rows-right-angles": (RIGHT_ANGLES, bar3d("standard")),
    "col3d-stacked-perspective": (PERSPECTIVE, bar3d("stacked")),
    "bar3d-horizontal": (RIGHT_ANGLES, bar3d("clustered", "box", "bar")),
    "col3d-cylinder": (RIGHT_ANGLES, bar3d("clustered", "cylinder")),
    "col3d-cone": (PERSPECTIVE, bar3d("standard", "cone")),
    "col3d-pyramid": (RIGHT_ANGLES, bar3d("clustered", "pyramid")),
    "pie3d-exploded-labels": (PIE, f'<c:pie3DChart><c:varyColors val="1"/>{EXPLODED}</c:pie3DChart>'),
    "line3d": (PERSPECTIVE, category3d("line3DChart", "standard")),
    "area3d": (PERSPECTIVE, category3d("area3DChart", "standard")),
    "area3d-stacked-right-angles": (RIGHT_ANGLES, category3d("area3DChart", "stacked")),
}


def main() -> int:
    return write_decks(__doc__, {name: chart_part(plot, '<c:autoTitleDeleted val="1"/>' + view)
                                 for name, (view, plot) in VARIANTS.items()})


if __name__ == "__main__":
    sys.exit(main())
