#!/usr/bin/env python3
"""Cost of shape handles against the number of shapes on a slide.

Builds two one-slide decks from the default template, one whose slide holds
100 shapes and one with 10,000 (the count is --shapes), and times on each:

  fetch      prs.slides[0].shapes[i] over every position in turn (a new
             handle: collection check, owner lookup, token capture)
  resolve    len(shape.shapes) on a handle kept from before (resolution of
             an existing handle: check, owner lookup, tree walk)
  xml        shape.xml on a kept handle (resolution and the writing of one
             shape)

and prints each figure per call with the ratio large/small. None should
depend on how many shapes share the slide (target: ratio under 1.5). The
two slides of a figure are timed in turns, repetition by repetition, so
that both meet the same load.

    bench/python/py_shapes.py [--build build] [--repetitions 7] [--shapes 100,10000]

The extension is taken from BUILD/python/kavlo (as the tests do) unless an
installed kavlo is importable.
"""
import argparse
import os
import sys

from py_access import import_kavlo, per_call_in_turns

TARGET_RATIO = 1.5


def shape_xml(shape_id: int) -> str:
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{shape_id}" name="Shape {shape_id}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
            '<p:spPr><a:xfrm><a:off x="1" y="2"/><a:ext cx="3" cy="4"/></a:xfrm></p:spPr>'
            '<p:txBody><a:bodyPr/><a:p><a:r><a:t>Text</a:t></a:r></a:p></p:txBody></p:sp>')


def deck_with_shapes(decks, count):
    prs = decks.open_deck(1)
    view = prs.slides[0].element
    xml = view.xml
    start = xml.index("<p:grpSpPr/>") + len("<p:grpSpPr/>")
    end = xml.index("</p:spTree>")
    view.replace_xml(xml[:start] + "".join(shape_xml(i + 2) for i in range(count)) + xml[end:])
    assert len(prs.slides[0].shapes) == count
    return prs


def bodies(decks, count):
    """The timed bodies on a slide of `count` shapes, by figure."""
    prs = deck_with_shapes(decks, count)
    shapes = prs.slides[0].shapes
    kept = shapes[count // 2]
    return {
        "fetch": lambda k: shapes[k % count],
        "resolve": lambda k: len(kept.shapes),
        "xml": lambda k: kept.xml,
    }


def measure(decks, sizes, repetitions):
    """Seconds per call of each figure at each size; the sizes of one figure
    are timed in turns, so that a ratio between them meets one load."""
    by_size = {n: bodies(decks, n) for n in sizes}
    results = {n: {} for n in sizes}
    for name in by_size[sizes[0]]:
        times = per_call_in_turns([by_size[n][name] for n in sizes], repetitions)
        for n, t in zip(sizes, times):
            results[n][name] = t
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--shapes", default="100,10000")
    args = parser.parse_args()
    import_kavlo(args.build)
    import decks

    small, large = (int(n) for n in args.shapes.split(","))
    results = measure(decks, (small, large), args.repetitions)
    print(f"{'figure':<10} {small:>8} shapes {large:>8} shapes   ratio")
    worst = 0.0
    for name in results[small]:
        a, b = results[small][name], results[large][name]
        worst = max(worst, b / a)
        print(f"{name:<10} {a * 1e6:>11.2f} us {b * 1e6:>11.2f} us {b / a:>7.2f}")
    verdict = "ok" if worst < TARGET_RATIO else "ABOVE TARGET"
    print(f"shape handles: worst ratio {worst:.2f} (target under {TARGET_RATIO}): {verdict}")
    print()
    for name in results[small]:
        print(f"figure\tpy shape {name}, {large} / {small} shapes\t{results[large][name] / results[small][name]:.2f}"
              f"\t< {TARGET_RATIO}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
