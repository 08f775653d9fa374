#!/usr/bin/env python3
"""Cost of structural slide edits against the number of slides.

Two figures, each a ratio of times measured in one run:

  add_slide      one `prs.slides.add_slide(layout)` on a deck of --large
                 slides against one of --small slides (default 1,000 against
                 10; target under 1.5: an addition touches the new slide, not
                 every slide)
  build          building a deck slide by slide (add_slide, a text box, its
                 text) up to --build-large slides against up to --build-small
                 (default 5,000 against 1,000; target under 6: five times the
                 slides at a cost per slide independent of the deck)

Beside them, without targets, the per-call time of `add_slide_at(0)`,
`slides.remove`, `slides.move` and a first `notes_text = ...` on each deck
size, so that a cost that grows with the deck shows where it lives.

The decks of the first figure are generated as packages (three text boxes a
slide) and opened; the sizes are sampled in turns so that both meet the same
load. The build figure runs each build once per repetition, smaller first.

    bench/python/py_structural_edits.py [--build build] [--repetitions 5] [--small 10] [--large 1000]
                                 [--build-small 1000] [--build-large 5000] [--sizes 10,1000,5000]
"""
import argparse
import statistics
import sys
import time

from py_access import import_kavlo, median_in_turns

ADD_TARGET = 1.5
BUILD_TARGET = 6.0


def edit_seconds(kavlo, decks, count, edit, calls):
    """Median seconds of one `edit(prs, k)` over `calls` calls on a freshly
    opened deck of `count` slides."""
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(count, shapes=3))
    layout = prs.slide_layouts[6]
    times = []
    # A deck of a few slides gives as many removals as it can.
    for k in range(min(calls, max(1, count // 2))):
        start = time.perf_counter()
        edit(prs, layout, k)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


EDITS = {
    "add_slide": lambda prs, layout, k: prs.slides.add_slide(layout),
    "add_slide_at(0)": lambda prs, layout, k: prs.slides.add_slide_at(layout, 0),
    "remove": lambda prs, layout, k: prs.slides.remove(prs.slides[len(prs.slides) // 2]),
    "move": lambda prs, layout, k: prs.slides.move(k % 7, len(prs.slides) - 1 - k % 5),
    "notes_text": lambda prs, layout, k: setattr(prs.slides[k], "notes_text", "notes"),
}


def build_seconds(kavlo, count):
    """Seconds to build a deck of `count` slides, one text box each with text."""
    prs = kavlo.Presentation()
    layout = prs.slide_layouts[6]
    start = time.perf_counter()
    for k in range(count):
        slide = prs.slides.add_slide(layout)
        box = slide.shapes.add_textbox(914400, 914400, 4572000, 914400)
        box.text_frame.text = f"slide {k + 1}"
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--calls", type=int, default=15, help="edits timed per repetition")
    parser.add_argument("--small", type=int, default=10)
    parser.add_argument("--large", type=int, default=1000)
    parser.add_argument("--sizes", default="10,1000,5000", help="deck sizes of the per-edit table")
    parser.add_argument("--build-small", type=int, default=1000)
    parser.add_argument("--build-large", type=int, default=5000)
    parser.add_argument("--build-repetitions", type=int, default=1)
    parser.add_argument("--skip-build", action="store_true", help="leave out the build figure")
    args = parser.parse_args()

    kavlo = import_kavlo(args.build)
    import decks

    sizes = [int(s) for s in args.sizes.split(",") if s]
    print("per-call median (ms) by deck size:")
    print(f"  {'edit':<18}" + "".join(f"{n:>12,}" for n in sizes))
    for name, edit in EDITS.items():
        times = median_in_turns(lambda n: edit_seconds(kavlo, decks, n, edit, args.calls), sizes,
                                max(1, args.repetitions // 2))
        print(f"  {name:<18}" + "".join(f"{t * 1e3:>12.3f}" for t in times))

    small, large = median_in_turns(lambda n: edit_seconds(kavlo, decks, n, EDITS["add_slide"], args.calls),
                                   [args.small, args.large], args.repetitions)
    add_ratio = large / small
    print(f"add_slide: {small * 1e3:.3f} ms at {args.small} slides, {large * 1e3:.3f} ms at {args.large}: "
          f"ratio {add_ratio:.2f} (target < {ADD_TARGET})")
    print(f"figure\tstructural add_slide {args.large}/{args.small} slides\t{add_ratio:.2f}\t< {ADD_TARGET}")

    failed = add_ratio >= ADD_TARGET
    if not args.skip_build:
        built_small, built_large = median_in_turns(lambda n: build_seconds(kavlo, n),
                                                   [args.build_small, args.build_large], args.build_repetitions)
        build_ratio = built_large / built_small
        print(f"build slide by slide: {built_small:.2f} s for {args.build_small} slides, {built_large:.2f} s for "
              f"{args.build_large}: ratio {build_ratio:.2f} (target < {BUILD_TARGET})")
        print(f"figure\tstructural build {args.build_large}/{args.build_small} slides\t{build_ratio:.2f}\t< {BUILD_TARGET}")
        failed = failed or build_ratio >= BUILD_TARGET
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
