#!/usr/bin/env python3
"""Cost of slide import.

Importing every slide of a --import-slides deck into an empty deck against
opening that deck from its bytes and saving it (target under 3), the two
timed in turns so that both meet the same load. The deck is generated as a
package (three text boxes a slide) unless --deck names one. The duplication
figure is a row of py_scaling.py.

    bench/python/py_slide_import.py [--build build] [--repetitions 5] [--import-slides 100] [--deck PATH]
"""
import argparse
import sys
import time

from py_access import import_kavlo, median_in_turns

IMPORT_TARGET = 3.0


def import_seconds(kavlo, data):
    source = kavlo.Presentation.from_bytes(data)
    dest = kavlo.Presentation()
    start = time.perf_counter()
    dest.slides.import_slides(source)
    return time.perf_counter() - start


def open_save_seconds(kavlo, data):
    start = time.perf_counter()
    prs = kavlo.Presentation.from_bytes(data)
    prs.to_bytes()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--import-slides", type=int, default=100)
    parser.add_argument("--deck", help="a deck to import instead of a generated one")
    args = parser.parse_args()

    kavlo = import_kavlo(args.build)
    import decks

    if args.deck:
        with open(args.deck, "rb") as f:
            data = f.read()
    else:
        data = decks.deck_bytes(args.import_slides, shapes=3)
    slides = len(kavlo.Presentation.from_bytes(data).slides)
    imported, baseline = median_in_turns(
        lambda which: import_seconds(kavlo, data) if which == "import" else open_save_seconds(kavlo, data),
        ["import", "open-save"], args.repetitions)
    import_ratio = imported / baseline
    print(f"import all {slides} slides: {imported * 1e3:.1f} ms, open and save the source: {baseline * 1e3:.1f} ms: "
          f"ratio {import_ratio:.2f} (target < {IMPORT_TARGET})")
    print(f"figure\timport {slides} slides / open and save\t{import_ratio:.2f}\t< {IMPORT_TARGET}")
    return 1 if import_ratio >= IMPORT_TARGET else 0


if __name__ == "__main__":
    sys.exit(main())
