#!/usr/bin/env python3
"""Time and memory of one add_row on a large table, against those of opening it.

Writes a deck whose slide holds an empty --rows x --columns table (300 x 200
by default), opens it in a fresh interpreter and adds one row. Printed: the
seconds of the open and of the add_row, and the peak resident memory of the
open and of the add_row (each above the memory resident before the open).
A row insertion copies the rows it changes, not the table, so the add_row
costs a small part of the open (target: its peak growth under half the
open's).

    bench/python/py_table_edit_cost.py [--build build] [--rows 300] [--columns 200]
"""
import argparse
import sys
import tempfile
from pathlib import Path

from py_access import import_kavlo
from py_open_memory import CHILD_PRELUDE, run_child

TARGET = 0.5

CHILD = CHILD_PRELUDE + r"""
import time

reset_peak()
before = status("VmRSS")
start = time.perf_counter()
prs = kavlo.Presentation(sys.argv[1])
table = next(shape for shape in prs.slides[0].shapes if shape.has_table).table
opened = time.perf_counter() - start
open_peak = status("VmHWM")
reset_peak()
held = status("VmRSS")
start = time.perf_counter()
table.rows.add_row()
added = time.perf_counter() - start
print(json.dumps({"before": before, "open_peak": open_peak, "held": held, "add_peak": status("VmHWM"),
                  "open_s": opened, "add_s": added}))
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--rows", type=int, default=300)
    parser.add_argument("--columns", type=int, default=200)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import table_decks

    data = table_decks.table_deck_bytes(
        table_decks.table_xml(table_decks.grid(args.rows, args.columns, lambda r, c: "")), slides=1)
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / "table.pptx"
        path.write_bytes(data)
        m = run_child(kavlo, CHILD, path)
    open_growth = m["open_peak"] - m["before"]
    add_growth = max(0, m["add_peak"] - m["held"])
    ratio = add_growth / open_growth
    verdict = "ok" if ratio < TARGET else "ABOVE TARGET"
    print(f"{args.rows} x {args.columns} table: open {m['open_s']:.3f} s, peak +{open_growth / 1e6:.1f} MB; "
          f"add_row {m['add_s']:.3f} s, peak +{add_growth / 1e6:.1f} MB ({ratio:.2f} of the open, < {TARGET} {verdict})")
    print(f"figure\tpy add_row peak growth over open peak growth, {args.rows} x {args.columns} table\t{ratio:.2f}\t< {TARGET}")
    return 0 if ratio < TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
