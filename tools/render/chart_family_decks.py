#!/usr/bin/env python3
"""Writes one deck per chart family and variant, for looking at charts beside LibreOffice.

Each deck is a copy of a base deck that holds one chart part (the first
`ppt/charts/chart*.xml`), with that part replaced by a chart of one family:
clustered, stacked and percent bars, horizontal bars, lines with and without
markers, stacked lines, pie, doughnut, area, stacked area, scatter, radar and
filled radar, bars and a pie with data labels, 3-D bars (clustered, in
series rows, stacked, cylinders, pyramids, horizontal) and a 3-D pie, and
bars of several series under an empty title, a bubble and a stock chart,
and bars with a line on the same and on a secondary value axis. The cached values are three
series over four categories.

    tools/render/chart_family_decks.py BASE.pptx OUT_DIR
    soffice --headless --convert-to pdf --outdir REF OUT_DIR/*.pptx
    tools/render/chart_corpus_check.py --decks OUT_DIR --reference REF --dump PICTURES

Not part of the test suite.
"""
from __future__ import annotations

import re
import sys
import zipfile
from pathlib import Path

NS = ('xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
CATEGORIES = ["North", "South", "East", "West"]
SERIES = [("Apples", [4.3, 2.5, 3.5, 4.5]), ("Pears", [2.4, 4.4, 1.8, 2.8]), ("Plums", [2.0, 2.0, 3.0, 5.0])]


def str_cache(f: str, texts: list[str]) -> str:
    points = "".join(f'<c:pt idx="{i}"><c:v>{t}</c:v></c:pt>' for i, t in enumerate(texts))
    return f'<c:strRef><c:f>{f}</c:f><c:strCache><c:ptCount val="{len(texts)}"/>{points}</c:strCache></c:strRef>'


def num_cache(f: str, values: list[float]) -> str:
    points = "".join(f'<c:pt idx="{i}"><c:v>{v}</c:v></c:pt>' for i, v in enumerate(values))
    return (f'<c:numRef><c:f>{f}</c:f><c:numCache><c:formatCode>General</c:formatCode>'
            f'<c:ptCount val="{len(values)}"/>{points}</c:numCache></c:numRef>')


def series(k: int, name: str, values: list[float], extra: str = "", xy: bool = False) -> str:
    col = "BCD"[k]
    body = f'<c:idx val="{k}"/><c:order val="{k}"/><c:tx>{str_cache(f"Sheet1!${col}$1", [name])}</c:tx>{extra}'
    if xy:
        body += (f'<c:xVal>{num_cache("Sheet1!$A$2:$A$5", [1, 2, 3, 4])}</c:xVal>'
                 f'<c:yVal>{num_cache(f"Sheet1!${col}$2:${col}$5", values)}</c:yVal>')
    else:
        body += (f'<c:cat>{str_cache("Sheet1!$A$2:$A$5", CATEGORIES)}</c:cat>'
                 f'<c:val>{num_cache(f"Sheet1!${col}$2:${col}$5", values)}</c:val>')
    return f"<c:ser>{body}</c:ser>"


AXES = ('<c:catAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
        '<c:axPos val="{cat}"/><c:majorTickMark val="out"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>'
        '<c:crossAx val="2"/></c:catAx><c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/>'
        '</c:scaling><c:delete val="0"/><c:axPos val="{val}"/><c:majorGridlines/><c:numFmt formatCode="General" '
        'sourceLinked="1"/><c:majorTickMark val="out"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>'
        '<c:crossAx val="1"/></c:valAx>')
XY_AXES = ('<c:valAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
           '<c:axPos val="b"/><c:numFmt formatCode="General" sourceLinked="1"/><c:majorTickMark val="out"/>'
           '<c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/><c:crossAx val="2"/></c:valAx>'
           '<c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
           '<c:axPos val="l"/><c:majorGridlines/><c:numFmt formatCode="General" sourceLinked="1"/>'
           '<c:majorTickMark val="out"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>'
           '<c:crossAx val="1"/></c:valAx>')
IDS = '<c:axId val="1"/><c:axId val="2"/>'
NO_MARKER = '<c:marker><c:symbol val="none"/></c:marker>'
VALUE_LABELS = ('<c:dLbls><c:showLegendKey val="0"/><c:showVal val="1"/><c:showCatName val="0"/>'
                '<c:showSerName val="0"/><c:showPercent val="0"/><c:showBubbleSize val="0"/></c:dLbls>')
PERCENT_LABELS = ('<c:dLbls><c:dLblPos val="outEnd"/><c:showLegendKey val="0"/><c:showVal val="0"/>'
                  '<c:showCatName val="1"/><c:showSerName val="0"/><c:showPercent val="1"/>'
                  '<c:showBubbleSize val="0"/></c:dLbls>')


def all_series(extra: str = "", xy: bool = False, count: int = 3) -> str:
    return "".join(series(k, n, v, extra, xy) for k, (n, v) in enumerate(SERIES[:count]))


def bar(grouping: str, direction: str = "col", labels: str = "") -> str:
    overlap = '<c:overlap val="100"/>' if grouping != "clustered" else ""
    axes = AXES.format(cat="b", val="l") if direction == "col" else AXES.format(cat="l", val="b")
    return (f'<c:barChart><c:barDir val="{direction}"/><c:grouping val="{grouping}"/><c:varyColors val="0"/>'
            f'{all_series()}{labels}<c:gapWidth val="150"/>{overlap}{IDS}</c:barChart>{axes}')


def line(grouping: str, markers: bool) -> str:
    extra = "" if markers else NO_MARKER
    return (f'<c:lineChart><c:grouping val="{grouping}"/><c:varyColors val="0"/>{all_series(extra)}'
            f'<c:marker val="1"/>{IDS}</c:lineChart>{AXES.format(cat="b", val="l")}')


VIEW3D = '<c:view3D><c:rotX val="15"/><c:rotY val="20"/><c:rAngAx val="1"/></c:view3D>'
PIE_VIEW3D = '<c:view3D><c:rotX val="30"/><c:rotY val="0"/><c:rAngAx val="0"/></c:view3D>'


def bar3d(grouping: str, shape: str = "box", direction: str = "col") -> str:
    axes = AXES.format(cat="b", val="l") if direction == "col" else AXES.format(cat="l", val="b")
    ids = IDS + '<c:axId val="3"/>'
    series_axis = ('<c:serAx><c:axId val="3"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
                   '<c:delete val="1"/><c:axPos val="b"/><c:crossAx val="2"/></c:serAx>')
    return (f'<c:bar3DChart><c:barDir val="{direction}"/><c:grouping val="{grouping}"/><c:varyColors val="0"/>'
            f'{all_series()}<c:gapWidth val="150"/><c:shape val="{shape}"/>{ids}</c:bar3DChart>{axes}{series_axis}')


FAMILIES = {
    "bar-clustered": bar("clustered"),
    "bar-stacked": bar("stacked"),
    "bar-percent": bar("percentStacked"),
    "bar-horizontal": bar("clustered", "bar"),
    "bar-value-labels": bar("clustered", labels=VALUE_LABELS),
    "line-markers": line("standard", True),
    "line-plain": line("standard", False),
    "line-stacked": line("stacked", False),
    "pie": ('<c:pieChart><c:varyColors val="0"/>' + series(0, *SERIES[0]) + '<c:firstSliceAng val="0"/></c:pieChart>'),
    "pie-percent-labels": ('<c:pieChart><c:varyColors val="0"/>' + series(0, *SERIES[0], PERCENT_LABELS) +
                           '<c:firstSliceAng val="0"/></c:pieChart>'),
    "doughnut": ('<c:doughnutChart><c:varyColors val="0"/>' + series(0, *SERIES[0]) +
                 '<c:firstSliceAng val="0"/><c:holeSize val="50"/></c:doughnutChart>'),
    "area": (f'<c:areaChart><c:grouping val="standard"/><c:varyColors val="0"/>{all_series()}{IDS}</c:areaChart>'
             + AXES.format(cat="b", val="l")),
    "area-stacked": (f'<c:areaChart><c:grouping val="stacked"/><c:varyColors val="0"/>{all_series()}{IDS}'
                     '</c:areaChart>' + AXES.format(cat="b", val="l")),
    "scatter": (f'<c:scatterChart><c:scatterStyle val="lineMarker"/><c:varyColors val="0"/>{all_series(xy=True)}'
                f'{IDS}</c:scatterChart>{XY_AXES}'),
    "radar": (f'<c:radarChart><c:radarStyle val="marker"/><c:varyColors val="0"/>{all_series()}{IDS}'
              '</c:radarChart>' + AXES.format(cat="b", val="l")),
    "radar-filled": (f'<c:radarChart><c:radarStyle val="filled"/><c:varyColors val="0"/>{all_series(count=2)}'
                     f'{IDS}</c:radarChart>' + AXES.format(cat="b", val="l")),
    "bar3d-clustered": bar3d("clustered"),
    "bar3d-series-rows": bar3d("standard"),
    "bar3d-stacked": bar3d("stacked"),
    "bar3d-cylinder": bar3d("clustered", "cylinder"),
    "bar3d-pyramid": bar3d("clustered", "pyramid"),
    "bar3d-horizontal": bar3d("clustered", "box", "bar"),
    "pie3d": ('<c:pie3DChart><c:varyColors val="1"/>' + series(0, *SERIES[0]) + '</c:pie3DChart>'),
    "title-automatic": bar("clustered"),
    "bubble": ('<c:bubbleChart><c:varyColors val="0"/>' + "".join(
        series(k, n, v, xy=True).replace("</c:ser>", f'<c:bubbleSize>{num_cache(f"Sheet1!$E$2:$E$5", [1, 3, 2, 4])}'
                                                     '</c:bubbleSize><c:bubble3D val="0"/></c:ser>')
        for k, (n, v) in enumerate(SERIES[:2])) + f'<c:bubbleScale val="100"/><c:showNegBubbles val="0"/>{IDS}'
               f'</c:bubbleChart>{XY_AXES}'),
    "combo-bar-line": (f'<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/><c:varyColors val="0"/>'
                       f'{series(0, *SERIES[0])}{series(1, *SERIES[1])}<c:gapWidth val="150"/>{IDS}</c:barChart>'
                       f'<c:lineChart><c:grouping val="standard"/><c:varyColors val="0"/>{series(2, *SERIES[2])}'
                       f'<c:marker val="1"/>{IDS}</c:lineChart>' + AXES.format(cat="b", val="l")),
    "combo-secondary": (f'<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/><c:varyColors val="0"/>'
                        f'{series(0, *SERIES[0])}{series(1, *SERIES[1])}<c:gapWidth val="150"/>{IDS}</c:barChart>'
                        f'<c:lineChart><c:grouping val="standard"/><c:varyColors val="0"/>'
                        f'{series(2, "Share", [120, 340, 260, 410])}<c:marker val="1"/><c:axId val="3"/>'
                        f'<c:axId val="4"/></c:lineChart>' + AXES.format(cat="b", val="l") +
                        '<c:catAx><c:axId val="3"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
                        '<c:delete val="1"/><c:axPos val="b"/><c:crossAx val="4"/></c:catAx><c:valAx><c:axId val="4"/>'
                        '<c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/><c:axPos val="r"/>'
                        '<c:numFmt formatCode="General" sourceLinked="1"/><c:majorTickMark val="out"/>'
                        '<c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/><c:crossAx val="3"/>'
                        '<c:crosses val="max"/></c:valAx>'),
    "stock": ('<c:stockChart>' + "".join(series(k, n, v) for k, (n, v) in enumerate(
        [("High", [14, 13, 15, 12]), ("Low", [9, 8, 10, 7]), ("Close", [12, 9, 14, 10])])) +
        f'<c:hiLowLines/>{IDS}</c:stockChart>' + AXES.format(cat="b", val="l")),
}
HEADS = {
    "bar3d": VIEW3D,
    "pie3d": PIE_VIEW3D,
    "title-automatic": '<c:title><c:overlay val="0"/></c:title><c:autoTitleDeleted val="0"/>',
}


def chart_part(plot: str, head: str = '<c:autoTitleDeleted val="1"/>') -> str:
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<c:chartSpace {NS}><c:chart>'
            f'{head}<c:plotArea><c:layout/>{plot}</c:plotArea><c:legend>'
            '<c:legendPos val="r"/><c:overlay val="0"/></c:legend><c:plotVisOnly val="1"/>'
            '<c:dispBlanksAs val="gap"/></c:chart></c:chartSpace>')


def write_decks(doc: str, parts: dict[str, str]) -> int:
    """The command line of a deck generator: BASE.pptx OUT_DIR, then one copy
    of BASE per entry of `parts` (deck name to chart part text), its first
    chart part replaced by that text."""
    if len(sys.argv) != 3:
        print(doc)
        return 2
    base, out = Path(sys.argv[1]), Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(base) as z:
        names = z.namelist()
        chart = next(n for n in names if re.fullmatch(r"ppt/charts/chart\d+\.xml", n))
        entries = {n: z.read(n) for n in names}
    for name, part in parts.items():
        with zipfile.ZipFile(out / f"{name}.pptx", "w", zipfile.ZIP_DEFLATED) as z:
            for n, data in entries.items():
                z.writestr(n, part.encode() if n == chart else data)
    print(f"{len(parts)} decks in {out}")
    return 0


def family_part(name: str, plot: str, heads: dict[str, str]) -> str:
    head = next((h for prefix, h in heads.items() if name.startswith(prefix)), None)
    if head is None:
        return chart_part(plot)
    return chart_part(plot, head + ("" if name.startswith("title") else '<c:autoTitleDeleted val="1"/>'))


def main() -> int:
    return write_decks(__doc__, {name: family_part(name, plot, HEADS) for name, plot in FAMILIES.items()})


if __name__ == "__main__":
    sys.exit(main())
