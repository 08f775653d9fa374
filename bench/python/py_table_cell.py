#!/usr/bin/env python3
"""Cost of table cell members against the size of the deck and the table.

  margin, slides   table.cell(1, 1).margin_left on a deck of 1,000 table
                   slides against one of 10
  margin, table    the same read on a 100 x 100 table against a 2 x 2 one
  text             cell.text = ... (a transaction) on a deck with 199 further
                   table slides against a deck of that one table slide
  merge            cell.merge(...) and split() on the same two decks

Each figure is the per-call time of the large case over the small one,
measured in the same run (target: under 1.5): a cell is found through its
path, and a cell edit rewrites its own slide only.

    bench/python/py_table_cell.py [--build build] [--repetitions 5]
"""
import argparse
import os
import sys

from py_access import import_kavlo, per_call_in_turns

TARGET_RATIO = 1.5


def table_deck(slides, rows, columns):
    """`slides` slides, each holding one table of rows x columns text cells."""
    import decks
    import table_decks

    table = table_decks.table_xml(table_decks.grid(rows, columns)).encode()
    frame = table_decks.frame_xml(table.decode()).encode()
    parts = decks.entries(decks.deck_bytes(slides))
    for name in list(parts):
        if name.startswith("ppt/slides/slide") and name.endswith(".xml"):
            xml = parts[name]
            start, end = xml.index(b"<p:sp>"), xml.index(b"</p:sp>") + len(b"</p:sp>")
            parts[name] = xml[:start] + frame + xml[end:]
    import kavlo

    return kavlo.Presentation.from_bytes(decks.rezip(parts))


def margin_read(slides, size):
    prs = table_deck(slides, size, size)
    table = prs.slides[slides // 2].shapes[0].table
    return lambda k: table.cell(1, 1).margin_left


def text_edit(slides):
    prs = table_deck(slides, 3, 3)
    cell = prs.slides[0].shapes[0].table.cell(1, 1)
    return lambda k: setattr(cell, "text", "even" if k & 1 else "odd")


def merge_edit(slides):
    prs = table_deck(slides, 3, 3)
    table = prs.slides[0].shapes[0].table

    def step(k):
        if k & 1:
            table.cell(0, 0).split()
        else:
            table.cell(0, 0).merge(table.cell(1, 1))

    return step


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()
    import_kavlo(args.build)

    # The two sides of each figure are timed in turns, so that a change of
    # load on a shared machine meets both rather than deciding their ratio.
    def in_turns(small, large, *min_seconds):
        return per_call_in_turns([small, large], args.repetitions, *min_seconds)

    figures = []
    small, large = in_turns(margin_read(10, 2), margin_read(1000, 2))
    print(f"margin read  10 slides {small * 1e6:9.2f} us   1000 slides {large * 1e6:9.2f} us   {large / small:.2f}")
    figures.append(("py cell margin_left, 1000 / 10 slides", large / small))
    small, large = in_turns(margin_read(3, 2), margin_read(3, 100))
    print(f"margin read  2 x 2     {small * 1e6:9.2f} us   100 x 100   {large * 1e6:9.2f} us   {large / small:.2f}")
    figures.append(("py cell margin_left, 100 x 100 / 2 x 2 table", large / small))
    small, large = in_turns(text_edit(1), text_edit(200), 0.5)
    print(f"cell text    1 slide   {small * 1e6:9.2f} us   200 slides  {large * 1e6:9.2f} us   {large / small:.2f}")
    figures.append(("py Cell.text, 199 further table slides / none", large / small))
    small, large = in_turns(merge_edit(1), merge_edit(200), 0.5)
    print(f"merge/split  1 slide   {small * 1e6:9.2f} us   200 slides  {large * 1e6:9.2f} us   {large / small:.2f}")
    figures.append(("py Cell.merge and split, 199 further table slides / none", large / small))
    print()
    for name, ratio in figures:
        print(f"figure\t{name}\t{ratio:.2f}\t< {TARGET_RATIO}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
