"""Table cells from Python over a corpus of decks.

For every table of every slide of every deck that opens: every cell reads
(text, spans, margins, anchor, fill type, the four border widths, the text
frame's text) without error or with a documented one; assigning a margin
or the anchor the value it reads changes no byte; then, on a fresh copy,
`Cell.text` of the first cell, a merge of two free cells and its split, and
a margin and a border: the deck saves, reopens with the same values, and
`validate()` adds no issue.

    PYTHONPATH=python KAVLO_BUILD_DIR=build python tools/corpus/check_cell_corpus.py [DECKS_DIR]

Not part of the test suite.
"""

import os
import pathlib
import sys

import kavlo

build = os.environ.get("KAVLO_BUILD_DIR")
if build:
    kavlo.__path__.append(str(pathlib.Path(build).resolve() / "python" / "kavlo"))

from kavlo import _kavlo  # noqa: E402,F401

DOCUMENTED = (IndexError, ValueError, NotImplementedError, kavlo.KavloError)


def tables(prs):
    for s, slide in enumerate(prs.slides):
        for k, shape in enumerate(slide.shapes):
            if getattr(shape, "has_table", False):
                yield s, k, shape.table


def read_cell(cell):
    values = [cell.text, cell.span_height, cell.span_width, cell.is_merge_origin, cell.is_spanned,
              cell.margin_left, cell.margin_right, cell.margin_top, cell.margin_bottom, cell.vertical_anchor]
    try:
        values.append(cell.fill.type)
    except DOCUMENTED as error:
        values.append(type(error).__name__)
    for side in ("left", "right", "top", "bottom"):
        values.append(getattr(cell, "border_" + side).width)
    try:
        values.append(cell.text_frame.text)
    except ValueError:
        values.append(None)  # a cell without a text body
    return values


def cells(table):
    for r in range(len(table.rows)):
        for c in range(len(table.columns)):
            try:
                yield r, c, table.cell(r, c)
            except IndexError:
                pass


def free_pair(table):
    """Two horizontally adjacent ordinary cells, or None."""
    for r, c, cell in cells(table):
        if c + 1 >= len(table.columns):
            continue
        try:
            right = table.cell(r, c + 1)
            if not (cell.is_spanned or cell.is_merge_origin or right.is_spanned or right.is_merge_origin):
                return (r, c), (r, c + 1)
        except DOCUMENTED:
            pass
    return None


def edit(prs, s, k):
    table = prs.slides[s].shapes[k].table
    first = table.cell(0, 0)
    first.text = "corpus"
    first.margin_left = 45720
    first.border_bottom.width = 12700
    pair = free_pair(table)
    if pair:
        table.cell(*pair[0]).merge(table.cell(*pair[1]))
        table.cell(*pair[0]).split()


def check(path):
    data = path.read_bytes()
    try:
        prs = kavlo.Presentation.from_bytes(data)
    except Exception:  # noqa: BLE001 - a deck that does not open is not this check's concern
        return 0, []
    problems, count = [], 0
    before = prs.to_bytes()
    for s, k, table in tables(prs):
        count += 1
        for r, c, cell in cells(table):
            try:
                values = read_cell(cell)
                cell.margin_top = values[7]
                cell.vertical_anchor = values[9]
            except DOCUMENTED:
                continue
            except Exception as error:  # noqa: BLE001
                problems.append(f"{path.name} slide {s} shape {k} cell ({r}, {c}): {type(error).__name__}: {error}")
    if prs.to_bytes() != before:
        problems.append(f"{path.name}: assigning read values changed bytes")
    for s, k, _table in tables(kavlo.Presentation.from_bytes(data)):
        fresh = kavlo.Presentation.from_bytes(data)
        issues = len(fresh.validate())
        try:
            edit(fresh, s, k)
        except DOCUMENTED as error:
            problems.append(f"{path.name} slide {s} shape {k}: edit refused: {error}")
            continue
        saved = fresh.to_bytes()
        again = kavlo.Presentation.from_bytes(saved)
        mine = [read_cell(c) for _r, _c, c in cells(fresh.slides[s].shapes[k].table)]
        theirs = [read_cell(c) for _r, _c, c in cells(again.slides[s].shapes[k].table)]
        if mine != theirs:
            problems.append(f"{path.name} slide {s} shape {k}: values differ after reopening")
        if len(again.validate()) > issues:
            problems.append(f"{path.name} slide {s} shape {k}: validate() added issues")
    return count, problems


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "../shared/corpus/decks")
    total, problems = 0, []
    for path in sorted(folder.glob("*.pptx")):
        count, found = check(path)
        total += count
        problems += found
    for line in problems:
        print(line)
    print(f"{total} tables, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
