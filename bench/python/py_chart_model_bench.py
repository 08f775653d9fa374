#!/usr/bin/env python3
"""What a chart read and a chart edit cost from Python.

1. replace_data: the time of one `Chart.replace_data` call that replaces a
   10,000-point line series with new values (median of the repetitions).
2. Getters: a deck of 50 slides with one clustered bar chart each (4 series
   of 12 points), saved and opened again; each `Chart` getter (`chart_type`,
   `series`, `categories`, `has_legend`, `legend_position`,
   `legend_overlay`) is read once on every chart (the first reads) and then
   once more on every chart (a second read of the same revision); the figure
   is the time per chart of each pass. Against the outside anchor of one
   ElementTree parse of the same chart parts, per chart.

    bench/python/py_chart_model_bench.py [--build build] [--repetitions 5] [--points 10000] [--charts 50]
"""
import argparse
import io
import os
import statistics
import sys
import time
import xml.etree.ElementTree as ElementTree
import zipfile

from py_access import ChartData as Data, import_kavlo

GETTERS = ("chart_type", "series", "categories", "has_legend", "legend_position", "legend_overlay")


def replace_per_point(kavlo, points: int) -> float:
    """Seconds per point of one Chart.replace_data of a `points`-point line
    series with new values."""
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    categories = [f"c{i}" for i in range(points)]
    chart = slide.shapes.add_chart(65, 0, 0, 3000000, 2000000,
                                   Data(categories, [("S", [float(i) for i in range(points)])])).chart
    fresh = Data(categories, [("S", [float(i) + 0.5 for i in range(points)])])
    start = time.perf_counter()
    chart.replace_data(fresh)
    return (time.perf_counter() - start) / points


def chart_deck(kavlo, charts: int) -> bytes:
    prs = kavlo.Presentation()
    data = Data([f"Q{i}" for i in range(12)], [(f"S{s}", [float(i * (s + 1)) for i in range(12)]) for s in range(4)])
    for _ in range(charts):
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        slide.shapes.add_chart(51, 0, 0, 6000000, 4000000, data)
    return prs.to_bytes()


def getter_passes(kavlo, deck: bytes):
    prs = kavlo.Presentation.from_bytes(deck)
    charts = [shape.chart for slide in prs.slides for shape in slide.shapes if shape.has_chart]
    first, second = {}, {}
    for name in GETTERS:
        for passes in (first, second):
            start = time.perf_counter()
            for chart in charts:
                getattr(chart, name)
            passes[name] = (time.perf_counter() - start) / len(charts)
    return first, second


def element_tree_per_chart(deck: bytes) -> float:
    with zipfile.ZipFile(io.BytesIO(deck)) as archive:
        parts = [archive.read(n) for n in archive.namelist() if n.startswith("ppt/charts/chart")]
    start = time.perf_counter()
    for part in parts:
        ElementTree.fromstring(part)
    return (time.perf_counter() - start) / len(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--points", type=int, default=10000)
    parser.add_argument("--charts", type=int, default=50)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)

    replace = statistics.median(replace_per_point(kavlo, args.points) for _ in range(args.repetitions)) * args.points
    print(f"replace_data of one {args.points:,}-point series: {replace * 1e3:.1f} ms per call")

    deck = chart_deck(kavlo, args.charts)
    runs = [getter_passes(kavlo, deck) for _ in range(args.repetitions)]
    anchor = statistics.median(element_tree_per_chart(deck) for _ in range(args.repetitions))
    print(f"ElementTree parse of one chart part: {anchor * 1e6:.1f} us")
    print(f"{'getter':<16} {'first read':>14} {'second read':>14}   (per chart, {args.charts}-chart deck)")
    for name in GETTERS:
        first = statistics.median(run[0][name] for run in runs)
        second = statistics.median(run[1][name] for run in runs)
        print(f"{name:<16} {first * 1e6:11.1f} us {second * 1e6:11.1f} us   "
              f"{first / anchor:.2f} / {second / anchor:.2f} of a parse")
    print()
    print(f"figure\tpy replace_data of {args.points} points, ms per call\t{replace * 1e3:.1f}\t-")
    for name in GETTERS:
        second = statistics.median(run[1][name] for run in runs)
        print(f"figure\tpy Chart.{name} per chart / ElementTree parse of its part\t{second / anchor:.2f}\t-")
    return 0


if __name__ == "__main__":
    sys.exit(main())
