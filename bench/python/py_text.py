#!/usr/bin/env python3
"""Cost of the text API against the size of the deck and of a paragraph.

On decks of 10 and 1,000 slides (--slides), times per call:

  bold        run.font.bold = True / False in turn on the first slide's run
              (an in-place write: the slide's text body changes, the deck
              is not copied)
  alignment   paragraph.alignment = 2 / 3 in turn on the same paragraph
  add_field   paragraph.add_field("slidenum") once a first field is there
              (a transaction: field ids are collected once per call)

and, on one paragraph of 1,000 and of 10,000 runs (--runs), the time to
iterate all its runs (`for run in paragraph.runs`). The first three should
not depend on the deck (target: ratio under 1.5); the iteration should grow
with the runs only (target: ratio under 12, that is no walk per step).

    bench/python/py_text.py [--build build] [--repetitions 7]

The extension is taken from BUILD/python/kavlo (as the tests do) unless an
installed kavlo is importable.
"""
import argparse
import os
import sys
import time

from py_access import MIN_SECONDS, import_kavlo, median_in_turns, per_call_in_turns

DECK_TARGET = 1.5
RUNS_TARGET = 12.0


def first_paragraph(prs):
    return prs.slides[0].shapes[0].text_frame.paragraphs[0]


def deck_setters(decks, slides):
    """The timed setters on a deck of `slides` slides, by name, each with the
    least time a sample runs for."""
    prs = decks.open_deck(slides)
    first_paragraph(prs).add_field("slidenum")
    paragraph = first_paragraph(prs)
    font = paragraph.runs[0].font
    return {
        "bold": (lambda k: setattr(font, "bold", k % 2 == 0), MIN_SECONDS),
        "alignment": (lambda k: setattr(paragraph, "alignment", 2 + k % 2), MIN_SECONDS),
        "add_field": (lambda k: first_paragraph(prs).add_field("slidenum"), 0.05),
    }


def runs_deck(kavlo, decks, runs):
    import re
    body = ("<p:txBody><a:bodyPr/><a:lstStyle/><a:p>" + "".join(f"<a:r><a:t>{i}</a:t></a:r>" for i in range(runs))
            + "</a:p></p:txBody>")
    data = decks.edit_part(decks.deck_bytes(1), "ppt/slides/slide1.xml",
                           lambda xml: re.sub(rb"<p:txBody>.*?</p:txBody>", body.encode(), xml, count=1, flags=re.S))
    return kavlo.Presentation.from_bytes(data)


def iterate_runs(kavlo, decks, sizes, repetitions):
    """Median seconds of one iteration over a paragraph of each size of runs;
    the sizes are iterated in turns, repetition by repetition, so that both
    meet the same load."""
    paragraphs = [first_paragraph(runs_deck(kavlo, decks, runs)) for runs in sizes]

    def iterate(sized):
        runs, paragraph = sized
        start = time.perf_counter()
        count = sum(1 for _ in paragraph.runs)
        took = time.perf_counter() - start
        assert count == runs
        return took

    return median_in_turns(iterate, list(zip(sizes, paragraphs)), repetitions)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--slides", default="10,1000")
    parser.add_argument("--runs", default="1000,10000")
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import decks

    small, large = (int(n) for n in args.slides.split(","))
    setters = {n: deck_setters(decks, n) for n in (small, large)}
    # The two decks of each figure are timed in turns, so that a change of
    # load on a shared machine meets both rather than deciding their ratio.
    results = {small: {}, large: {}}
    for name, (body, min_seconds) in setters[small].items():
        results[small][name], results[large][name] = per_call_in_turns([body, setters[large][name][0]],
                                                                       args.repetitions, min_seconds)
    print(f"{'figure':<10} {small:>8} slides {large:>8} slides   ratio")
    for name in results[small]:
        a, b = results[small][name], results[large][name]
        print(f"{name:<10} {a * 1e6:>11.2f} us {b * 1e6:>11.2f} us {b / a:>7.2f}")
    few, many = (int(n) for n in args.runs.split(","))
    it_few, it_many = iterate_runs(kavlo, decks, (few, many), args.repetitions)
    print(f"iterate    {it_few * 1e3:>8.2f} ms ({few} runs) {it_many * 1e3:>8.2f} ms ({many} runs) "
          f"{it_many / it_few:>7.2f}")
    print()
    for name in results[small]:
        print(f"figure\tpy text {name}, {large} / {small} slides\t{results[large][name] / results[small][name]:.2f}"
              f"\t< {DECK_TARGET}")
    print(f"figure\tpy text run iteration, {many} / {few} runs\t{it_many / it_few:.2f}\t< {RUNS_TARGET}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
