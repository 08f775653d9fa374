#!/usr/bin/env python3
"""Cost of the chart edits against deck size and series length.

add_chart: a run of --adds charts added to the first slide of a 1,000-slide
deck against a 10-slide one, from a fresh deck every repetition (target:
ratio of the per-call times under 1.5). replace_data: the time per point of
replacing a 10,000-point series against a 100-point one, each replacing a
series of its own length with new values (target: ratio under 1.5).

    bench/python/py_chart_edit_bench.py [--build build] [--repetitions 3] [--adds 10]
"""
import argparse
import os
import sys
import time

from py_access import import_kavlo, median_in_turns

TARGET_RATIO = 1.5


class Data:
    def __init__(self, categories, series):
        self.categories, self.series = categories, series

    def _data(self):
        return (self.categories, self.series, None)


def add_charts(kavlo, data: bytes, adds: int) -> float:
    prs = kavlo.Presentation.from_bytes(data)
    shapes = prs.slides[0].shapes
    chart_data = Data(["a", "b", "c"], [("S", [1.0, 2.0, 3.0])])
    start = time.perf_counter()
    for k in range(adds):
        shapes.add_chart(51, 1000 * k, 1000, 3000000, 2000000, chart_data)
    return (time.perf_counter() - start) / adds


def replace_per_point(kavlo, points: int) -> float:
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    categories = [f"c{i}" for i in range(points)]
    chart = slide.shapes.add_chart(65, 0, 0, 3000000, 2000000,
                                   Data(categories, [("S", [float(i) for i in range(points)])])).chart
    fresh = Data(categories, [("S", [float(i) + 0.5 for i in range(points)])])
    start = time.perf_counter()
    chart.replace_data(fresh)
    return (time.perf_counter() - start) / points


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--adds", type=int, default=10)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import decks

    small_deck, large_deck = decks.deck_bytes(10), decks.deck_bytes(1000)
    small, large = median_in_turns(lambda data: add_charts(kavlo, data, args.adds), [small_deck, large_deck],
                                   args.repetitions)
    add_ratio = large / small
    short, long_ = median_in_turns(lambda n: replace_per_point(kavlo, n), [100, 10000], args.repetitions)
    replace_ratio = long_ / short
    for name, a, b, ratio, unit in (("add_chart", small, large, add_ratio, "per call"),
                                    ("replace_data", short, long_, replace_ratio, "per point")):
        verdict = "ok" if ratio < TARGET_RATIO else "ABOVE TARGET"
        print(f"{name}: {a * 1e6:.2f} us / {b * 1e6:.2f} us {unit}: ratio {ratio:.2f} "
              f"(target under {TARGET_RATIO}): {verdict}")
    print(f"replace_data of one 10,000-point series: {long_ * 10000 * 1e3:.1f} ms")
    print()
    print(f"figure\tpy add_chart per call, 1000 slides / 10\t{add_ratio:.2f}\t< {TARGET_RATIO}")
    print(f"figure\tpy replace_data per point, 10000 points / 100\t{replace_ratio:.2f}\t< {TARGET_RATIO}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
