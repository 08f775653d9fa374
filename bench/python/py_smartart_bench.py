#!/usr/bin/env python3
"""What drawing SmartArt costs a render: `to_pdf` of every deck of a folder
that holds SmartArt, against the same decks with their diagrams drawn as
placeholders, in one run.

The baseline decks are the decks themselves with every diagramDrawing
relationship removed from the slide, layout and master relationship parts
and every layout definition's uniqueId made one of no built-in layout, so
that each SmartArt frame (its parts still read) can be neither generated
nor drawn from its cached drawing and falls back to the labelled
placeholder. Each
deck is opened once; `to_pdf` is timed as the best of REPEAT runs. Prints
the total seconds of both and their ratio (the bar: at most 1.2).

    python3 bench/python/py_smartart_bench.py --build build --decks ../shared/corpus/decks
"""
from __future__ import annotations

import argparse
import io
import os
import re
import sys
import time
import zipfile
from pathlib import Path

from py_access import import_kavlo

RATIO_BAR = 1.2

DRAWING_RELATIONSHIP = re.compile(
    rb'<Relationship\b[^>]*Type="http://schemas.microsoft.com/office/2007/relationships/diagramDrawing"[^>]*/>')
LAYOUT_PART = re.compile(r"ppt/diagrams/[^/]*\.xml")


def holds_smartart(data: bytes) -> bool:
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as zf:
            return any(name.startswith("ppt/diagrams/data") for name in zf.namelist())
    except zipfile.BadZipFile:
        return False


def without_drawings(data: bytes) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(data)) as source, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for info in source.infolist():
            payload = source.read(info)
            if info.filename.endswith(".rels"):
                payload = DRAWING_RELATIONSHIP.sub(b"", payload)
            elif LAYOUT_PART.fullmatch(info.filename) and b"<dgm:layoutDef" in payload[:2000]:
                payload = payload.replace(b'uniqueId="', b'uniqueId="baseline:', 1)
            target.writestr(info.filename, payload)
    return out.getvalue()


def best_time(prs, repeat: int) -> float:
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        prs.to_pdf()
        best = min(best, time.perf_counter() - start)
    return best


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--decks", default=os.environ.get("KAVLO_DECKS", ""))
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    if not args.decks or not os.path.isdir(args.decks):
        print(f"no deck corpus at {args.decks or '(none given)'}: the SmartArt figures are skipped")
        return 0
    kavlo = import_kavlo(args.build)
    drawn = placeholders = 0.0
    count = 0
    for path in sorted(Path(args.decks).iterdir()):
        data = path.read_bytes()
        if not holds_smartart(data):
            continue
        try:
            with_art = kavlo.Presentation.from_bytes(data)
            baseline = kavlo.Presentation.from_bytes(without_drawings(data))
            drawn += best_time(with_art, args.rounds)
            placeholders += best_time(baseline, args.rounds)
        except kavlo.KavloError as error:
            print(f"{path.name}: skipped: {error}", file=sys.stderr)
            continue
        count += 1
    if count == 0:
        print("no deck with SmartArt found: the SmartArt figures are skipped")
        return 0
    print(f"decks with SmartArt: {count}; to_pdf {drawn:.4f} s with SmartArt drawn, {placeholders:.4f} s as placeholders")
    print(f"figure\tSmartArt decks PDF, drawn / placeholders\t{drawn / placeholders:.3f}\t<= {RATIO_BAR}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
