#!/usr/bin/env python3
"""Cost of RowCollection.add_row against the number of other table slides.

Builds two decks from the default template: one slide holding a 6 x 6 table,
and the same with 199 further slides holding such tables (--slides). Times a
run of --adds add_row calls on the first slide's table of each, from a fresh
deck every repetition. A row insertion rewrites only the slide that holds
the table, and its owner bookkeeping touches only that slide's owners, so
the other slides must not matter (target: ratio under 1.5).

    bench/python/py_table.py [--build build] [--repetitions 5] [--adds 40] [--slides 200]
"""
import argparse
import os
import sys
import time

from py_access import import_kavlo, median_in_turns

TARGET_RATIO = 1.5


def table_deck(kavlo, slides: int) -> bytes:
    prs = kavlo.Presentation()
    layout = prs.slide_layouts[6]
    for _ in range(slides):
        shapes = prs.slides.add_slide(layout).shapes
        shapes.add_table(6, 6, 457200, 457200, 6 * 914400, 6 * 228600)
    return prs.to_bytes()


def add_rows(kavlo, data: bytes, adds: int) -> float:
    """Seconds per add_row over `adds` rows added to the first table of a
    freshly opened copy of `data`."""
    prs = kavlo.Presentation.from_bytes(data)
    table = next(shape for shape in prs.slides[0].shapes if shape.has_table).table
    rows = table.rows
    rows.add_row()  # the first edit after opening writes every slide once
    start = time.perf_counter()
    for _ in range(adds):
        rows.add_row()
    return (time.perf_counter() - start) / adds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--adds", type=int, default=40)
    parser.add_argument("--slides", type=int, default=200)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)

    # The decks take turns, so that both meet the same load on a shared
    # machine rather than deciding their ratio by a change of it.
    decks = [table_deck(kavlo, 1), table_deck(kavlo, args.slides)]
    small, large = median_in_turns(lambda data: add_rows(kavlo, data, args.adds), decks, args.repetitions)
    ratio = large / small
    verdict = "ok" if ratio < TARGET_RATIO else "ABOVE TARGET"
    print(f"add_row: {small * 1e6:.1f} us on a one-slide deck, {large * 1e6:.1f} us with {args.slides - 1} further "
          f"table slides: ratio {ratio:.2f} (target under {TARGET_RATIO}): {verdict}")
    print()
    print(f"figure\tpy add_row, {args.slides - 1} further table slides / none\t{ratio:.2f}\t< {TARGET_RATIO}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
