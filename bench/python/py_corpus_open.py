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

A deck of the size users time (200 slides of text boxes, 20 of them with a
picture of their own and 10 with a chart, built through the API and saved)
is opened the same way against zipfile inflating every entry of it, without
parsing (bar: at most 1.2; the goal is 0.8). This figure needs no corpus.

    bench/python/py_corpus_open.py [--build build] [--decks DIR] [--rounds 7] [--baseline R]

The extension is taken from BUILD/python/kavlo (as the tests do) unless an
installed kavlo is importable.
"""
import argparse
import gc
import io
import os
import statistics
import struct
import sys
import time
import zlib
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
# Opening a deck against zipfile's inflate-only read of its entries.
INFLATE_BAR = 1.2
EMU_PER_INCH = 914400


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


def png(width, height, seed):
    """A PNG of its own for every seed: a pattern that deflate does not
    reduce to nothing, as a photograph's is not."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes(v for x in range(width) for v in ((x + seed) % 256, y % 256, (x * y + seed) % 256))
                    for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class ChartData:
    def __init__(self, categories, series):
        self.categories, self.series = categories, series

    def _data(self):
        return (self.categories, self.series, None)


def perf_deck(kavlo):
    """200 slides, each a text box; every tenth a picture of its own, every
    twentieth a clustered column chart."""
    from kavlo.enum.chart import XL_CHART_TYPE

    prs = kavlo.Presentation()
    layout = prs.slide_layouts[6]
    inch = EMU_PER_INCH
    for k in range(200):
        slide = prs.slides.add_slide(layout)
        slide.shapes.add_textbox(inch, inch // 2, 8 * inch, inch).text_frame.text = f"Slide {k + 1}: quarterly figures"
        if k % 10 == 0:
            slide.shapes.add_picture(png(320, 240, k), inch, 2 * inch, width=4 * inch)
        if k % 20 == 5:
            categories = [f"Q{i + 1}" for i in range(8)]
            series = [(name, tuple((i * 7 + j * 3 + k) % 19 for i in range(8))) for j, name in enumerate("ABC")]
            slide.shapes.add_chart(XL_CHART_TYPE.COLUMN_CLUSTERED, inch, 2 * inch, 6 * inch, 4 * inch,
                                   ChartData(categories, series))
    return prs.to_bytes()


def inflate_all(data):
    with zipfile.ZipFile(io.BytesIO(data)) as package:
        for info in package.infolist():
            package.read(info)


def perf_deck_figure(kavlo, rounds):
    data = perf_deck(kavlo)
    kavlo.Presentation.from_bytes(data)
    inflate_all(data)
    opens, anchors, ratios = [], [], []
    for _ in range(rounds):
        opens.append(min(timed(lambda: kavlo.Presentation.from_bytes(data)) for _ in range(3)))
        anchors.append(min(timed(lambda: inflate_all(data)) for _ in range(3)))
        ratios.append(opens[-1] / anchors[-1])
    ratio = statistics.median(ratios)
    print(f"200-slide deck of {len(data) / 1e6:.1f} MB: open {statistics.median(opens) * 1e3:.1f} ms, "
          f"zipfile inflating its entries {statistics.median(anchors) * 1e3:.1f} ms")
    print(f"figure\tpy open of a 200-slide deck with pictures and charts / zipfile inflating its entries"
          f"\t{ratio:.2f}\t<= {INFLATE_BAR:g}")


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

    kavlo = import_kavlo(args.build)
    perf_deck_figure(kavlo, args.rounds)
    if not args.decks or not os.path.isdir(args.decks):
        print(f"no deck corpus at {args.decks or '(none given)'}: the corpus figure is skipped")
        return 0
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
