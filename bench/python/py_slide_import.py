#!/usr/bin/env python3
"""Cost of slide duplication and slide import.

Two figures, each a ratio of times measured in one run:

  duplicate      one `prs.slides.duplicate(slide)` on a deck of --large
                 slides against one of --small slides (default 1,000 against
                 10; target at most 1.5: a duplicate copies one slide, not
                 the deck)
  import         importing every slide of a --import-slides deck into an
                 empty deck against opening that deck from its bytes and
                 saving it (target under 3)

The decks are generated as packages (three text boxes a slide) and opened;
the sizes are sampled in turns so that both meet the same load.

    bench/python/py_slide_import.py [--build build] [--repetitions 5] [--small 10] [--large 1000]
                                    [--import-slides 100] [--deck PATH]
"""
import argparse
import statistics
import sys
import time

from py_access import import_kavlo, median_in_turns

DUPLICATE_TARGET = 1.5
IMPORT_TARGET = 3.0


def duplicate_seconds(kavlo, decks, count, calls):
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(count, shapes=3))
    times = []
    for k in range(calls):
        slide = prs.slides[(k * 7) % count]
        start = time.perf_counter()
        prs.slides.duplicate(slide)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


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
    parser.add_argument("--calls", type=int, default=9, help="duplicates timed per repetition")
    parser.add_argument("--small", type=int, default=10)
    parser.add_argument("--large", type=int, default=1000)
    parser.add_argument("--import-slides", type=int, default=100)
    parser.add_argument("--deck", help="a deck to import instead of a generated one")
    args = parser.parse_args()

    kavlo = import_kavlo(args.build)
    import decks

    small, large = median_in_turns(lambda n: duplicate_seconds(kavlo, decks, n, args.calls),
                                   [args.small, args.large], args.repetitions)
    ratio = large / small
    print(f"duplicate: {small * 1e3:.3f} ms at {args.small} slides, {large * 1e3:.3f} ms at {args.large}: "
          f"ratio {ratio:.2f} (target <= {DUPLICATE_TARGET})")
    print(f"figure\tduplicate slide {args.large}/{args.small} slides\t{ratio:.2f}\t<= {DUPLICATE_TARGET}")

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
    return 1 if ratio > DUPLICATE_TARGET or import_ratio >= IMPORT_TARGET else 0


if __name__ == "__main__":
    sys.exit(main())
