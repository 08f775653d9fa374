#!/usr/bin/env python3
"""Cost of slide import.

Importing every slide of a --import-slides deck into an empty deck against
opening that deck from its bytes and saving it (target under 3), the two
timed in turns so that both meet the same load. The deck is generated as a
package (three text boxes a slide) unless --deck names one. The duplication
figure is a row of py_scaling.py.

A second table takes one slide holding --relationships hyperlinks (each its
own relationship, named by a run of the slide's text): importing it, and
duplicating it, against opening and saving that deck. Both stay linear in a
slide's relationships: the ratio at the largest count is under 1.5 times the
ratio at the smallest (a cost quadratic in the relationships grows it eightfold
from 12,500 to 100,000).

    bench/python/py_slide_import.py [--build build] [--repetitions 5] [--import-slides 100] [--deck PATH]
        [--relationships 12500,50000,100000]
"""
import argparse
import sys
import time

from py_access import import_kavlo, median_in_turns

IMPORT_TARGET = 3.0
GROWTH_TARGET = 1.5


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


def hyperlink_deck(decks, count):
    """One slide whose text holds `count` runs, each with a hyperlink of its own."""
    parts = decks.entries(decks.deck_bytes(1))
    slide = "ppt/slides/slide1.xml"
    runs = "".join(f'<a:r><a:rPr lang="en-US"><a:hlinkClick r:id="rIdH{k}"/></a:rPr><a:t>l{k}</a:t></a:r>'
                   for k in range(count))
    parts[slide] = parts[slide].replace(b'<a:r><a:rPr lang="en-US"/>', runs.encode() + b'<a:r><a:rPr lang="en-US"/>', 1)
    rels = "".join(f'<Relationship Id="rIdH{k}" Type="{decks.REL_DOC}hyperlink" Target="https://example.com/{k}" '
                   'TargetMode="External"/>' for k in range(count))
    name = decks.rels_name(slide)
    parts[name] = parts[name].replace(b"</Relationships>", rels.encode() + b"</Relationships>")
    return decks.rezip(parts)


def duplicate_seconds(kavlo, data):
    prs = kavlo.Presentation.from_bytes(data)
    start = time.perf_counter()
    prs.slides.duplicate(prs.slides[0])
    return time.perf_counter() - start


def relationship_rows(kavlo, decks, counts, repetitions):
    """Import and duplicate of one slide of many relationships, each against
    opening and saving its deck; whether each grows linearly."""
    ratios = {"import": [], "duplicate": []}
    for count in counts:
        data = hyperlink_deck(decks, count)
        imported, duplicated, baseline = median_in_turns(
            lambda which: {"import": import_seconds, "duplicate": duplicate_seconds,
                           "open-save": open_save_seconds}[which](kavlo, data),
            ["import", "duplicate", "open-save"], repetitions)
        for name, seconds in (("import", imported), ("duplicate", duplicated)):
            ratios[name].append(seconds / baseline)
            print(f"{name} a slide of {count} relationships: {seconds * 1e3:.1f} ms, open and save: "
                  f"{baseline * 1e3:.1f} ms: ratio {seconds / baseline:.2f}")
    linear = True
    for name, row in ratios.items():
        growth = row[-1] / row[0]
        linear = linear and growth < GROWTH_TARGET
        print(f"figure\t{name} of a slide's relationships, ratio at {counts[-1]} / at {counts[0]}\t{growth:.2f}"
              f"\t< {GROWTH_TARGET}")
    return linear


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--import-slides", type=int, default=100)
    parser.add_argument("--deck", help="a deck to import instead of a generated one")
    parser.add_argument("--relationships", default="12500,50000,100000",
                        help="relationship counts of the one-slide rows (empty: none)")
    args = parser.parse_args()

    kavlo = import_kavlo(args.build)
    import decks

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
    counts = [int(c) for c in args.relationships.split(",") if c]
    linear = relationship_rows(kavlo, decks, counts, max(1, args.repetitions // 2)) if len(counts) > 1 else True
    return 1 if import_ratio >= IMPORT_TARGET or not linear else 0


if __name__ == "__main__":
    sys.exit(main())
