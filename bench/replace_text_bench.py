#!/usr/bin/env python3
"""Cost of deck-wide text replacement against deck size.

Builds decks of 100 and 1,000 slides from the default template (one text
box a slide, every slide holding the same text) and times, per call:

  replace     prs.replace_text("box", "cell") followed by the reverse, so
              every call replaces one match on every slide
  one match   replace_text of a word found on one slide only, and back
  absent      try_replace_text of a placeholder found nowhere

It also prints, without a target, what publishing one changed slide adds to
the search (one match less absent) on decks of 10, 100 and 1,000 slides. The
instructions of the publication hardly grow with the deck; what the larger
deck adds is time spent waiting for the code and records that its search has
pushed out of the nearer caches.

The two sides of each figure are timed in alternating rounds, so that both
meet the same load. The figures are printed with their targets: replacement
on 1,000 slides at most 12 times that on 100, and one match on the
1,000-slide deck at most 1.5 times the search for an absent placeholder.

    bench/replace_text_bench.py [--build build] [--repetitions 5]
"""
import argparse
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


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
    import kavlo._kavlo  # noqa: F401
    return kavlo


def per_call(body, repetitions):
    samples = []
    for _ in range(repetitions):
        start = time.perf_counter()
        body()
        samples.append(time.perf_counter() - start)
    return statistics.median(samples)


def alternating(first, second, repetitions, rounds=5):
    """Medians of the two bodies timed in turns.

    Each round times `repetitions` calls of `first` and then of `second`, so
    that both meet the same load on a shared machine; the figure of each is
    the median over its rounds' medians.
    """
    a, b = [], []
    for _ in range(rounds):
        a.append(per_call(first, repetitions))
        b.append(per_call(second, repetitions))
    return statistics.median(a), statistics.median(b)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import decks

    small = kavlo.Presentation.from_bytes(decks.deck_bytes(100))
    large = kavlo.Presentation.from_bytes(decks.deck_bytes(1000))

    def swap(prs):
        def body():
            prs.replace_text("box", "cell")
            prs.replace_text("cell", "box")
        return body

    t_small, t_large = alternating(swap(small), swap(large), args.repetitions)

    def one_and_absent(prs, slide):
        """One match on `slide` and back (per call), and an absent placeholder, in turns."""
        def one():
            prs.replace_text(f"Slide {slide} box", f"Slide {slide} cell")
            prs.replace_text(f"Slide {slide} cell", f"Slide {slide} box")
        pair, absent = alternating(one, lambda: prs.try_replace_text("{{absent}}", "x"), args.repetitions * 4)
        return pair / 2, absent

    t_one, t_absent = one_and_absent(large, 500)
    # One match less absent on each deck, for the line without a target.
    publication = {1000: t_one - t_absent}
    for slides, prs in ((10, kavlo.Presentation.from_bytes(decks.deck_bytes(10))), (100, small)):
        one_here, absent_here = one_and_absent(prs, slides // 2)
        publication[slides] = one_here - absent_here
    print(f"replace 100 slides {t_small * 1e3:.1f} ms, 1000 slides {t_large * 1e3:.1f} ms")
    print(f"one match {t_one * 1e6:.1f} us, absent {t_absent * 1e6:.1f} us")
    print("one match less absent: " +
          ", ".join(f"{slides} slides {publication[slides] * 1e6:.1f} us" for slides in (10, 100, 1000)))
    print(f"figure\tpy replace_text, 1000 / 100 slides\t{t_large / t_small:.2f}\t<= 12")
    print(f"figure\tpy replace_text one match / try_replace_text absent, 1000 slides\t{t_one / t_absent:.2f}\t<= 1.5")


if __name__ == "__main__":
    main()
