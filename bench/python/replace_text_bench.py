#!/usr/bin/env python3
"""Cost of deck-wide text replacement against deck size.

Builds decks of 100 and 1,000 slides from the default template (one text
box a slide, every slide holding the same text) and times, per call:

  replace     prs.replace_text("box", "cell") followed by the reverse, so
              every call replaces one match on every slide
  one match   replace_text of a word found on one slide only, and back
  absent      try_replace_text of a placeholder found nowhere

It also prints, without a target, two lines. First, a full replacement's
time per changed slide on decks of 100 to 1,000 slides, each against the
100-slide deck's: it stays level while what one call touches fits the
caches this machine gives the process, and rises where the deck outgrows
them, so it shows how much of the first figure is the deck's size in memory
rather than work that grows with it. Second, what publishing one changed
slide adds to the search (one match less absent) on decks of 10, 100 and
1,000 slides. The instructions of the publication hardly grow with the
deck; what the larger deck adds is time spent waiting for the code and
records that its search has pushed out of the nearer caches.

The two sides of each figure are timed in alternating rounds, one right
after the other, so that both meet the same load: each round gives the ratio
of its two times, and a figure is the median of its rounds' ratios (a slow
spell of a shared machine then moves a round's two sides together instead
of deciding one side's median alone). The figures are printed with their
targets: replacement on 1,000 slides at most 12 times that on 100, and one
match on the 1,000-slide deck at most 1.5 times the search for an absent
placeholder.

    bench/python/replace_text_bench.py [--build build] [--repetitions 5]
"""
import argparse
import statistics
import time

from py_access import import_kavlo

def per_call(body, repetitions):
    samples = []
    for _ in range(repetitions):
        start = time.perf_counter()
        body()
        samples.append(time.perf_counter() - start)
    return statistics.median(samples)


class Turns:
    """Two bodies timed in turns, with the time of each and their ratio.

    Each round times `repetitions` calls of `first` and then of `second`
    (the median call of each), so that both meet the same load on a shared
    machine. `first` and `second` are the medians of the rounds' times;
    `ratio` is the median of the rounds' own ratios, second over first.
    """

    def __init__(self, first, second, repetitions, rounds):
        a, b = [], []
        for _ in range(rounds):
            a.append(per_call(first, repetitions))
            b.append(per_call(second, repetitions))
        self.first = statistics.median(a)
        self.second = statistics.median(b)
        self.ratio = statistics.median(y / x for x, y in zip(a, b))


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

    replace = Turns(swap(small), swap(large), args.repetitions, rounds=15)

    def one_and_absent(prs, slide, rounds):
        """One match on `slide` and back, and two searches for an absent placeholder, in turns."""
        def one():
            prs.replace_text(f"Slide {slide} box", f"Slide {slide} cell")
            prs.replace_text(f"Slide {slide} cell", f"Slide {slide} box")

        def absent():
            prs.try_replace_text("{{absent}}", "x")
            prs.try_replace_text("{{absent}}", "x")
        # Both bodies make two calls; the times are per call.
        turns = Turns(absent, one, args.repetitions, rounds)
        return turns.second / 2, turns.first / 2, turns.ratio

    t_one, t_absent, one_ratio = one_and_absent(large, 500, rounds=60)
    # One match less absent on each deck, for the line without a target.
    publication = {1000: t_one - t_absent}
    for slides, prs in ((10, kavlo.Presentation.from_bytes(decks.deck_bytes(10))), (100, small)):
        one_here, absent_here, _ = one_and_absent(prs, slides // 2, rounds=20)
        publication[slides] = one_here - absent_here
    # Per changed slide, by deck size, the sizes timed in turns round after
    # round; each size's time is the median of its rounds. Timed after the
    # figures, so that the decks made for it leave the figures' heap alone.
    sizes = (100, 300, 500, 700, 1000)
    by_size = {100: small, 1000: large}
    for slides in sizes:
        if slides not in by_size:
            by_size[slides] = kavlo.Presentation.from_bytes(decks.deck_bytes(slides))
    per_slide = {slides: [] for slides in sizes}
    for _ in range(7):
        for slides in sizes:
            calls = max(args.repetitions, 3000 // slides)
            # Two replacements a body: per replacement and changed slide.
            per_slide[slides].append(per_call(swap(by_size[slides]), calls) / 2 / slides)
    per_slide = {slides: statistics.median(times) for slides, times in per_slide.items()}

    print(f"replace 100 slides {replace.first * 1e3:.1f} ms, 1000 slides {replace.second * 1e3:.1f} ms")
    print(f"one match {t_one * 1e6:.1f} us, absent {t_absent * 1e6:.1f} us")
    print("replace per changed slide: " +
          ", ".join(f"{slides} slides {per_slide[slides] * 1e6:.2f} us (x{per_slide[slides] / per_slide[100]:.2f})"
                    for slides in sizes))
    print("one match less absent: " +
          ", ".join(f"{slides} slides {publication[slides] * 1e6:.1f} us" for slides in (10, 100, 1000)))
    print(f"figure\tpy replace_text, 1000 / 100 slides\t{replace.ratio:.2f}\t<= 12")
    print(f"figure\tpy replace_text one match / try_replace_text absent, 1000 slides\t{one_ratio:.2f}\t<= 1.5")


if __name__ == "__main__":
    main()
