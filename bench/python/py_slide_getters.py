#!/usr/bin/env python3
"""Cost of the slide getters against deck size.

Builds two decks from the default template, one with 10 slides and one with
1,000, gives the middle slide of each a notes text, and times on a `Slide`
kept from before, on each deck:

  slide_layout        slide.slide_layout (the layout through the slide's
                      relationship, then its handle)
  notes_text          slide.notes_text
  header_footer       slide.header_footer.footer (a new view, then the
                      slide's own placeholders)
  follow_background   slide.follow_master_background
  theme_name          prs.slide_masters[0].theme.name (the master found
                      again by its part name, the theme read)

and prints each figure per call with the ratio large/small. A getter reads
one slide, so it should not depend on the number of slides (target: every
ratio under 1.5).

    bench/python/py_slide_getters.py [--build build] [--repetitions 7] [--slides 10,1000]
"""
import argparse
import os
import sys

from py_access import import_kavlo, per_call_in_turns

TARGET_RATIO = 1.5


def getters(decks, count):
    """The timed getters on the middle slide of a deck of `count` slides."""
    prs = decks.open_deck(count, shapes=3)
    slide = prs.slides[count // 2]
    slide.notes_text = "Speaker notes"
    master = prs.slide_masters[0]
    return {
        "slide_layout": lambda k: slide.slide_layout,
        "notes_text": lambda k: slide.notes_text,
        "header_footer": lambda k: slide.header_footer.footer,
        "follow_background": lambda k: slide.follow_master_background,
        "theme_name": lambda k: master.theme.name,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--slides", default="10,1000")
    args = parser.parse_args()
    import_kavlo(args.build)
    import decks

    small, large = (int(n) for n in args.slides.split(","))
    bodies = {n: getters(decks, n) for n in (small, large)}
    # The two decks of each figure are timed in turns, so that a change of
    # load on a shared machine meets both rather than deciding their ratio.
    results = {small: {}, large: {}}
    for name in bodies[small]:
        results[small][name], results[large][name] = per_call_in_turns(
            [bodies[small][name], bodies[large][name]], args.repetitions)
    print(f"{'getter':<18} {small:>8} slides {large:>8} slides   ratio")
    for name in results[small]:
        a, b = results[small][name], results[large][name]
        print(f"{name:<18} {a * 1e6:>11.2f} us {b * 1e6:>11.2f} us {b / a:>7.2f}")
    print()
    for name in results[small]:
        ratio = results[large][name] / results[small][name]
        print(f"figure\tpy Slide getter {name}, {large} / {small} slides\t{ratio:.2f}\t< {TARGET_RATIO}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
