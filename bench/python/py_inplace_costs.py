#!/usr/bin/env python3
"""What an in-place edit, opening and iteration cost against the size of the deck.

Printed as ratios measured in one run, the two sides of each timed in turns
so that both meet the same load:

  edit     shape.left = v and to_bytes() on a deck of 5,000 slides against one
           of 10: the edit alone (target: under 1.5), and with the save
           beside it (no target: writing grows with the deck)
  open     Presentation.from_bytes on a deck carrying 200 MB of stored
           (uncompressed) media against the same deck without it (target:
           under 1.2)
  runs     iterating the runs of one paragraph of 10,000 runs against one of
           1,000 (target: under 12, linear growth gives 10)

    bench/python/py_inplace_costs.py [--build build] [--repetitions 5] [--slides 10,5000] [--media-mb 200]
"""
import argparse
import re
import sys
import time

from py_access import import_kavlo, per_call_in_turns, median_in_turns, with_media

EDIT_TARGET = 1.5
OPEN_TARGET = 1.2
RUNS_TARGET = 12.0


def edit_bodies(kavlo, decks, count):
    """shape.left = v on the middle slide of a deck of `count` slides, and
    the same followed by to_bytes()."""
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(count, shapes=2))
    shape = prs.slides[count // 2].shapes[0]

    def edit(k):
        shape.left = 1000 + k % 2

    def edit_and_save(k):
        shape.left = 1000 + k % 2
        prs.to_bytes()

    return edit, edit_and_save




def open_seconds(kavlo, data):
    start = time.perf_counter()
    kavlo.Presentation.from_bytes(data)
    return time.perf_counter() - start


def runs_paragraph(kavlo, decks, runs):
    body = ("<p:txBody><a:bodyPr/><a:lstStyle/><a:p>" + "".join(f"<a:r><a:t>{i}</a:t></a:r>" for i in range(runs))
            + "</a:p></p:txBody>")
    data = decks.edit_part(decks.deck_bytes(1), "ppt/slides/slide1.xml",
                           lambda xml: re.sub(rb"<p:txBody>.*?</p:txBody>", body.encode(), xml, count=1, flags=re.S))
    prs = kavlo.Presentation.from_bytes(data)
    return prs, prs.slides[0].shapes[0].text_frame.paragraphs[0]


def iterate_seconds(sized):
    runs, (_prs, paragraph) = sized
    start = time.perf_counter()
    count = sum(1 for _ in paragraph.runs)
    elapsed = time.perf_counter() - start
    assert count == runs
    return elapsed


def report(name, what, small, large, target):
    ratio = large / small
    verdict = "" if target is None else ("met" if ratio < target else "NOT MET")
    shown = "-" if target is None else f"< {target}"
    print(f"{name:<6} {small * 1e3:>9.3f} ms {large * 1e3:>9.3f} ms  ratio {ratio:6.2f}  {shown:<6} {verdict}")
    print(f"figure\t{what}\t{ratio:.2f}\t{shown}")
    return target is None or ratio < target


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--slides", default="10,5000")
    parser.add_argument("--media-mb", type=int, default=200)
    parser.add_argument("--runs", default="1000,10000")
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import decks

    ok = True
    few, many = (int(n) for n in args.slides.split(","))
    small_edit, small_saved = edit_bodies(kavlo, decks, few)
    large_edit, large_saved = edit_bodies(kavlo, decks, many)
    edit = per_call_in_turns([small_edit, large_edit], args.repetitions)
    ok &= report("edit", f"py shape.left = v, {many} / {few} slides", *edit, EDIT_TARGET)
    saved = per_call_in_turns([small_saved, large_saved], args.repetitions, min_seconds=0.5)
    report("saved", f"py shape.left = v with to_bytes(), {many} / {few} slides", *saved, None)

    plain = decks.deck_bytes(10, shapes=2)
    heavy = with_media(decks, plain, args.media_mb)
    opened = median_in_turns(lambda data: open_seconds(kavlo, data), [plain, heavy], max(args.repetitions, 7))
    ok &= report("open", f"py open with {args.media_mb} MB of stored media / without", *opened, OPEN_TARGET)
    del heavy

    few_runs, many_runs = (int(n) for n in args.runs.split(","))
    paragraphs = [(n, runs_paragraph(kavlo, decks, n)) for n in (few_runs, many_runs)]
    iterated = median_in_turns(iterate_seconds, paragraphs, args.repetitions)
    ok &= report("runs", f"py paragraph.runs iteration, {many_runs} / {few_runs} runs", *iterated, RUNS_TARGET)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
