#!/usr/bin/env python3
"""Opening the deck corpus from Python against reading the same XML.

Every file of DECKS_DIR that opens (decks, templates, shows) is opened with
`kavlo.Presentation.from_bytes` (the bytes are read into memory first, so
that no disk access is timed); decks that fail to open are left out of both
sides. The anchor is what reading the same packages costs without kavlo:
Python's zipfile reads every entry of each deck and ElementTree parses every
XML part (`.xml` and `.rels`). The two sides take turns, round by round, so
that both meet the same load on a shared machine, and the figure is the
median of the rounds' own ratios.

That ratio is compared with the one recorded before the reading paths were
simplified (BASELINE_RATIO, measured the same way on the same machine; see
bench/README.md): today's ratio over the recorded one should stay at most
1.10. `--baseline 0` prints the plain ratio without a bar, which is how the
recorded figure is measured.

    bench/python/py_corpus_open.py [--build build] [--decks DIR] [--rounds 7] [--baseline R]

The extension is taken from BUILD/python/kavlo (as the tests do) unless an
installed kavlo is importable.
"""
import argparse
import gc
import io
import os
import statistics
import sys
import time
import zipfile
from pathlib import Path
from xml.etree import ElementTree

from py_access import import_kavlo

# kavlo's open of the corpus against the zipfile + ElementTree anchor, as
# measured on the code before the reading paths were simplified (127 decks
# of the shared corpus open, 84 are refused; two runs of nine rounds gave
# 0.280 and 0.288).
BASELINE_RATIO = 0.284
BAR = 1.10


def read_decks(folder):
    """The bytes of every file in `folder` (decks, templates and shows), by
    name, in name order."""
    return [(p.name, p.read_bytes()) for p in sorted(Path(folder).iterdir()) if p.is_file()]


def opening_decks(kavlo, decks):
    """The decks of `decks` that open, and the names of those that do not."""
    opened, refused = [], []
    for name, data in decks:
        try:
            kavlo.Presentation.from_bytes(data)
        except Exception:  # noqa: BLE001  a deck the reader refuses is left out of both sides
            refused.append(name)
        else:
            opened.append(data)
    return opened, refused


def open_all(kavlo, decks):
    for data in decks:
        kavlo.Presentation.from_bytes(data)


def read_all_xml(decks):
    """Reads every entry of every deck and parses each XML part."""
    for data in decks:
        with zipfile.ZipFile(io.BytesIO(data)) as package:
            for info in package.infolist():
                payload = package.read(info)
                if info.filename.endswith((".xml", ".rels")):
                    try:
                        ElementTree.fromstring(payload)
                    except ElementTree.ParseError:
                        pass


def timed(body):
    gc.collect()
    start = time.perf_counter()
    body()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--decks", default=os.environ.get("KAVLO_DECKS", ""))
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--baseline", type=float, default=BASELINE_RATIO,
                        help="the recorded ratio to compare with; 0 prints the plain ratio")
    args = parser.parse_args()

    if not args.decks or not os.path.isdir(args.decks):
        print(f"no deck corpus at {args.decks or '(none given)'}: the corpus figure is skipped")
        return 0
    kavlo = import_kavlo(args.build)
    decks, refused = opening_decks(kavlo, read_decks(args.decks))
    if not decks:
        print(f"no deck of {args.decks} opens: nothing to time", file=sys.stderr)
        return 1
    megabytes = sum(len(d) for d in decks) / 1e6
    print(f"{len(decks)} decks open ({megabytes:.1f} MB), {len(refused)} refused")

    # A first pass of each side warms the caches and the allocator.
    open_all(kavlo, decks)
    read_all_xml(decks)
    opens, anchors, ratios = [], [], []
    for _ in range(args.rounds):
        opens.append(timed(lambda: open_all(kavlo, decks)))
        anchors.append(timed(lambda: read_all_xml(decks)))
        ratios.append(opens[-1] / anchors[-1])
    ratio = statistics.median(ratios)
    print(f"open every deck         {statistics.median(opens) * 1e3:9.1f} ms")
    print(f"zipfile + ElementTree   {statistics.median(anchors) * 1e3:9.1f} ms")
    print(f"ratio                   {ratio:9.3f}   (rounds: {', '.join(f'{r:.3f}' for r in ratios)})")

    name = "py open the corpus / zipfile + ElementTree"
    if args.baseline:
        print(f"figure\t{name}, {ratio:.3f} today / {args.baseline:.3f} before"
              f"\t{ratio / args.baseline:.2f}\t<= {BAR:.2f}")
    else:
        print(f"figure\t{name}\t{ratio:.3f}\t-")
    return 0


if __name__ == "__main__":
    sys.exit(main())
