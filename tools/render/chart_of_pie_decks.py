#!/usr/bin/env python3
"""Writes one deck per pie-of-pie and bar-of-pie variant, for looking at them beside LibreOffice.

Each deck is a copy of a base deck that holds one chart part (the first
`ppt/charts/chart*.xml`), with that part replaced by a c:ofPieChart as the
authoring application writes it: a pie or a bar for the second plot, split
automatically, by position, by value, by percent or by a custom list of
points, with category and value labels on and the series lines drawn.

    tools/render/chart_of_pie_decks.py BASE.pptx OUT_DIR
    soffice --headless --convert-to pdf --outdir REF OUT_DIR/*.pptx

Not part of the test suite.
"""
from __future__ import annotations

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import chart_family_decks as decks  # noqa: E402

CATEGORIES = ["Rent", "Food", "Travel", "Books", "Music", "Games", "Gifts"]
VALUES = [34, 26, 18, 7, 6, 5, 4]
LABELS = ('<c:dLbls><c:showLegendKey val="0"/><c:showVal val="1"/><c:showCatName val="1"/>'
          '<c:showSerName val="0"/><c:showPercent val="0"/><c:showBubbleSize val="0"/>'
          '<c:showLeaderLines val="1"/></c:dLbls>')
SERIES_LINES = '<c:serLines><c:spPr><a:ln w="9525"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill></a:ln></c:spPr></c:serLines>'


def of_pie(kind: str, split: str, labels: str = LABELS, size: int = 75, gap: int = 100) -> str:
    ser = ('<c:ser><c:idx val="0"/><c:order val="0"/>'
           f'<c:tx>{decks.str_cache("Sheet1!$B$1", ["Spending"])}</c:tx>'
           f'<c:cat>{decks.str_cache("Sheet1!$A$2:$A$8", CATEGORIES)}</c:cat>'
           f'<c:val>{decks.num_cache("Sheet1!$B$2:$B$8", VALUES)}</c:val></c:ser>')
    return (f'<c:ofPieChart><c:ofPieType val="{kind}"/><c:varyColors val="1"/>{ser}{labels}'
            f'<c:gapWidth val="{gap}"/>{split}<c:secondPieSize val="{size}"/>{SERIES_LINES}</c:ofPieChart>')


FAMILIES = {
    "pie-of-pie-auto": of_pie("pie", ""),
    "pie-of-pie-pos": of_pie("pie", '<c:splitType val="pos"/><c:splitPos val="4"/>'),
    "pie-of-pie-cust": of_pie("pie", '<c:splitType val="cust"/><c:custSplit><c:secondPiePt val="1"/>'
                                     '<c:secondPiePt val="4"/><c:secondPiePt val="6"/></c:custSplit>'),
    "bar-of-pie-auto": of_pie("bar", ""),
    "bar-of-pie-val": of_pie("bar", '<c:splitType val="val"/><c:splitPos val="10"/>', size=60, gap=150),
    "bar-of-pie-percent": of_pie("bar", '<c:splitType val="percent"/><c:splitPos val="8"/>'),
}


def main() -> int:
    return decks.write_decks(__doc__, {name: decks.family_part(name, plot, {}) for name, plot in FAMILIES.items()})


if __name__ == "__main__":
    sys.exit(main())
