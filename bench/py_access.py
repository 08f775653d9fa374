#!/usr/bin/env python3
"""Cost of handle access and of a structural edit against deck size.

Builds two decks from the default template, one with 10 slides and one with
1,000 (three text boxes a slide), and times on each:

  fetch+read   prs.slides[i].slide_id over every slide position in turn
  read         slide.slide_id on a handle kept from before (resolution of
               an existing handle: check, owner lookup, read)
  layout       prs.slide_layouts[5].name
  move         prs.slides.move(0, n - 1), a whole transaction: staging copy,
               core edit, proofs, reconciliation of the owner inventory and
               commit

and prints each figure per call with the ratio large/small. Handle access
should not depend on the number of slides (target: ratio under 1.5); a
structural edit copies and reconciles the whole deck, so its ratio shows
how that cost grows.

    bench/py_access.py [--build build] [--repetitions 7] [--slides 10,1000]

The extension is taken from BUILD/python/kavlo (as the tests do) unless an
installed kavlo is importable.
"""
import argparse
import os
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
MIN_SECONDS = 0.2
TARGET_RATIO = 1.5


def import_kavlo(build):
    sys.path.insert(0, str(ROOT / "python"))
    sys.path.insert(0, str(ROOT / "tests" / "python"))
    import kavlo

    ext_dir = Path(build)
    if not ext_dir.is_absolute():
        ext_dir = ROOT / ext_dir
    ext_dir = ext_dir / "python" / "kavlo"
    if ext_dir.is_dir() and str(ext_dir) not in kavlo.__path__:
        kavlo.__path__.append(str(ext_dir))
    import kavlo._kavlo  # noqa: F401  fail early when the extension is missing
    return kavlo


def per_call(body, repetitions, min_seconds=MIN_SECONDS):
    """Median seconds per call of `body(k)`; each repetition runs for min_seconds."""
    samples = []
    for _ in range(repetitions):
        calls = 0
        start = time.perf_counter()
        while True:
            for _ in range(64):
                body(calls)
                calls += 1
            elapsed = time.perf_counter() - start
            if elapsed >= min_seconds:
                break
        samples.append(elapsed / calls)
    return statistics.median(samples)


def measure(decks, count, repetitions):
    prs = decks.open_deck(count, shapes=3)
    slides = prs.slides
    kept = prs.slides[count // 2]
    figures = {}
    figures["fetch+read"] = per_call(lambda k: prs.slides[k % count].slide_id, repetitions)
    figures["read"] = per_call(lambda k: kept.slide_id, repetitions)
    figures["layout"] = per_call(lambda k: prs.slide_layouts[5].name, repetitions)
    assert len(slides) == count
    figures["move"] = per_call(lambda k: prs.slides.move(0, count - 1), max(3, repetitions // 2),
                               min_seconds=MIN_SECONDS * 2)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--slides", default="10,1000")
    args = parser.parse_args()
    import_kavlo(args.build)
    import decks

    small, large = (int(n) for n in args.slides.split(","))
    results = {n: measure(decks, n, args.repetitions) for n in (small, large)}
    print(f"{'figure':<12} {small:>8} slides {large:>8} slides   ratio")
    worst = 0.0
    for name in results[small]:
        a, b = results[small][name], results[large][name]
        ratio = b / a
        if name != "move":
            worst = max(worst, ratio)
        print(f"{name:<12} {a * 1e6:>11.2f} us {b * 1e6:>11.2f} us {ratio:>7.2f}")
    verdict = "ok" if worst < TARGET_RATIO else "ABOVE TARGET"
    print(f"handle access: worst ratio {worst:.2f} (target under {TARGET_RATIO}): {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
