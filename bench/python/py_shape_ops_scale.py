#!/usr/bin/env python3
"""Cost of the shape operations against the size of the deck and of the slide.

Printed as ratios measured in one run:

  deck     shape.left = v on a deck of 1,000 slides against one of 10 (target:
           under 3), and against opening the 1,000-slide deck (target: under
           0.1): untouched parts are not re-serialised or re-deflated
  slide    on a slide of n shapes and n / 10 connectors glued to them, n =
           2,000 against n = 200 (target: under 15 each): moving a shape
           with glued connectors (their ends re-glue), align and distribute
           over every shape, grouping every shape and ungrouping the group

    bench/python/py_shape_ops_scale.py [--build build] [--repetitions 3]
"""
import argparse
import os
import statistics
import sys
import time

from py_access import import_kavlo, per_call_in_turns

DECK_TARGET = 3.0
OPEN_TARGET = 0.1
SLIDE_TARGET = 15.0


def deck_edit(kavlo, decks, count, repetitions):
    """shape.left = v on a deck of `count` slides, and the median seconds of
    opening that deck."""
    data = decks.deck_bytes(count, shapes=2)
    opening = []
    for _ in range(repetitions):
        start = time.perf_counter()
        prs = kavlo.Presentation.from_bytes(data)
        opening.append(time.perf_counter() - start)
    shape = prs.slides[count // 2].shapes[0]

    def edit(k):
        shape.left = 1000 + k % 2

    return edit, statistics.median(opening)


def glued_slide(decks, n):
    """A one-slide deck whose slide holds n rectangles and n / 10 connectors,
    each connector glued from rectangle 10k to rectangle 10k + 1."""
    prs = decks.open_deck(1, shapes=0)
    view = prs.slides[0].element
    xml = view.xml
    start = xml.index("<p:grpSpPr/>") + len("<p:grpSpPr/>")
    end = xml.index("</p:spTree>")
    shapes = []
    for i in range(n):
        x, y = 10000 * (i % 100), 10000 * (i // 100)
        shapes.append(
            f'<p:sp><p:nvSpPr><p:cNvPr id="{i + 2}" name="S{i}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>'
            f'<a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="8000" cy="8000"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:sp>')
    for k in range(n // 10):
        a, b = 10 * k + 2, 10 * k + 3
        shapes.append(
            f'<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="{n + k + 2}" name="C{k}"/><p:cNvCxnSpPr>'
            f'<a:stCxn id="{a}" idx="3"/><a:endCxn id="{b}" idx="1"/></p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr>'
            '<p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1" cy="1"/></a:xfrm>'
            '<a:prstGeom prst="straightConnector1"><a:avLst/></a:prstGeom></p:spPr></p:cxnSp>')
    view.replace_xml(xml[:start] + "".join(shapes) + xml[end:])
    return prs


def slide_operations(decks, n):
    """The timed operations on a glued slide of n shapes, by name."""
    prs = glued_slide(decks, n)
    shapes = prs.slides[0].shapes
    rectangles = [shapes[i] for i in range(n)]
    glued = rectangles[0]

    def move(k):
        glued.left = 1000 + k % 2

    def align(k):
        shapes.align(rectangles, "left" if k % 2 else "right")

    def distribute(k):
        shapes.distribute(rectangles, "horizontal")

    def group_and_ungroup(k):
        shapes.group(list(shapes)[:n]).ungroup()

    return {"move with glued connectors": move, "align": align, "distribute": distribute,
            "group and ungroup": group_and_ungroup}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--repetitions", type=int, default=3)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import decks

    lines = []
    # The two sizes of each figure are timed in turns, so that a change of
    # load on a shared machine meets both rather than deciding their ratio.
    (edit_small, _), (edit_large, opening) = (deck_edit(kavlo, decks, n, args.repetitions) for n in (10, 1000))
    small, large = per_call_in_turns([edit_small, edit_large], args.repetitions)
    print(f"edit left: 10 slides {small * 1e6:.1f} us, 1000 slides {large * 1e6:.1f} us, "
          f"opening 1000 slides {opening * 1e3:.1f} ms")
    lines.append(f"figure\tpy shape edit left, 1000 / 10 slides\t{large / small:.2f}\t< {DECK_TARGET}")
    lines.append(f"figure\tpy shape edit left / opening, 1000 slides\t{large / opening:.3f}\t< {OPEN_TARGET}")

    operations = {n: slide_operations(decks, n) for n in (200, 2000)}
    for name in operations[200]:
        a, b = per_call_in_turns([operations[200][name], operations[2000][name]], args.repetitions, 0.05)
        print(f"{name:<28} n=200 {a * 1e3:>9.2f} ms  n=2000 {b * 1e3:>9.2f} ms  {b / a:>6.2f}")
        lines.append(f"figure\tpy {name}, 2000 / 200 shapes\t{b / a:.2f}\t< {SLIDE_TARGET}")
    print()
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
