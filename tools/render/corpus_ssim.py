#!/usr/bin/env python3
"""Renders every deck of a folder with kavlo and compares it with reference pages.

For each deck: `to_pdf_with_diagnostics()` is written out and checked with
`qpdf --check` and `pdfinfo`; the diagnostics are counted by kind (their
numbers and quoted names blanked); the slides rendered at DPI (as one TIFF)
are turned grey and compared, page by page, with the reference pages (as
`pdftoppm -r DPI -gray` writes them from LibreOffice's PDF of the deck:
`<stem>-<n>.pgm`, n from 1, zero-padded as pdftoppm pads) by the mean
windowed SSIM (7 x 7 uniform windows). One JSON object per deck is written
to the output file; `--summary` prints the totals of one or two such files.

    soffice --headless --convert-to pdf --outdir REF deck.pptx
    pdftoppm -r 60 -gray REF/deck.pdf REF/deck
    python3 tools/render/corpus_ssim.py run DECKS REF out.jsonl
    python3 tools/render/corpus_ssim.py summary before.jsonl after.jsonl
"""

from __future__ import annotations

import argparse
import collections
import concurrent.futures
import io
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

DECK_SUFFIXES = {".pptx", ".pptm", ".potx", ".potm", ".ppsx", ".ppsm"}


def read_pgm(data: bytes):
    """A binary 8-bit PGM (as `pdftoppm -gray` writes it) as a float array."""
    import numpy as np

    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P5" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit binary PGM")
    width, height = int(fields[1]), int(fields[2])
    pixels = np.frombuffer(data, dtype=np.uint8, count=width * height, offset=at + 1)
    return pixels.reshape(height, width).astype(np.float64)


def read_tiff_pages(data: bytes):
    """The pages of an uncompressed 8-bit RGB or RGBA TIFF (as kavlo writes it), as grey float arrays."""
    import struct

    import numpy as np

    order = "<" if data[:2] == b"II" else ">"
    (offset,) = struct.unpack(order + "I", data[4:8])
    pages = []
    while offset:
        (count,) = struct.unpack(order + "H", data[offset:offset + 2])
        tags = {}
        for i in range(count):
            tag, kind, n, value = struct.unpack(order + "HHII", data[offset + 2 + 12 * i:offset + 14 + 12 * i])
            size = {3: 2, 4: 4}.get(kind, 1)
            fmt = {3: "H", 4: "I"}.get(kind, "B")
            raw = data[offset + 10 + 12 * i:offset + 14 + 12 * i] if n * size <= 4 else data[value:value + n * size]
            tags[tag] = list(struct.unpack(order + fmt * n, raw[:n * size]))
        (offset,) = struct.unpack(order + "I", data[offset + 2 + 12 * count:offset + 6 + 12 * count])
        width, height = tags[256][0], tags[257][0]
        channels = tags.get(277, [1])[0]
        if tags.get(259, [1])[0] != 1 or set(tags.get(258, [8])) != {8}:
            raise ValueError("compressed or non-8-bit TIFF")
        body = b"".join(data[o:o + c] for o, c in zip(tags[273], tags[279]))
        pixels = np.frombuffer(body, dtype=np.uint8)[: width * height * channels]
        pixels = pixels.reshape(height, width, channels).astype(np.float64)
        if channels == 4:
            alpha = pixels[..., 3:] / 255.0
            pixels = pixels[..., :3] * alpha + 255.0 * (1 - alpha)
        if pixels.shape[2] == 1:
            pages.append(pixels[..., 0])
        else:
            pages.append(pixels[..., 0] * 0.299 + pixels[..., 1] * 0.587 + pixels[..., 2] * 0.114)
    return pages


def windowed_ssim(a, b, window: int = 7) -> float:
    import numpy as np

    h = min(a.shape[0], b.shape[0])
    w = min(a.shape[1], b.shape[1])
    if h < window or w < window:
        return float("nan")
    a = a[:h, :w]
    b = b[:h, :w]

    def box(x):
        c = np.cumsum(np.cumsum(np.pad(x, ((1, 0), (1, 0))), axis=0), axis=1)
        s = c[window:, window:] - c[:-window, window:] - c[window:, :-window] + c[:-window, :-window]
        return s / (window * window)

    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    ma, mb = box(a), box(b)
    va = box(a * a) - ma * ma
    vb = box(b * b) - mb * mb
    cov = box(a * b) - ma * mb
    n = window * window
    va, vb, cov = va * n / (n - 1), vb * n / (n - 1), cov * n / (n - 1)
    s = ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2))
    return float(s.mean())


def diagnostic_kind(text: str) -> str:
    text = re.sub(r"`[^`]*`", "`_`", text)
    text = re.sub(r"\"[^\"]*\"", '"_"', text)
    text = re.sub(r"\d+(\.\d+)?", "N", text)
    return text[:160]


def reference_pages(ref: Path, stem: str) -> list[Path]:
    pages = []
    for p in ref.glob(f"{glob_escape(stem)}-*.pgm"):
        m = re.fullmatch(re.escape(stem) + r"-(\d+)\.pgm", p.name)
        if m:
            pages.append((int(m.group(1)), p))
    return [p for _, p in sorted(pages)]


def glob_escape(s: str) -> str:
    return re.sub(r"([\[\]*?])", r"[\1]", s)


def check_deck(deck: Path, ref: Path, dpi: float) -> dict:
    import kavlo

    out: dict = {"deck": deck.name}
    try:
        prs = kavlo.Presentation(str(deck))
    except Exception as e:  # noqa: BLE001 - the kind of failure is the result
        out["open_error"] = type(e).__name__
        return out
    try:
        pdf, diagnostics = prs.to_pdf_with_diagnostics()
    except Exception as e:  # noqa: BLE001
        out["pdf_error"] = f"{type(e).__name__}: {e}"[:300]
        pdf, diagnostics = None, ()
    out["diagnostics"] = dict(collections.Counter(diagnostic_kind(d) for d in diagnostics))
    if pdf is not None:
        out["pdf_bytes"] = len(pdf)
        with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
            f.write(pdf)
            f.flush()
            q = subprocess.run(["qpdf", "--check", f.name], capture_output=True, text=True)
            out["qpdf_ok"] = q.returncode == 0 and "No syntax or stream encoding errors" in q.stdout
            if not out["qpdf_ok"]:
                out["qpdf"] = (q.stdout + q.stderr)[-500:]
            i = subprocess.run(["pdfinfo", f.name], capture_output=True, text=True)
            out["pdfinfo_ok"] = i.returncode == 0
            info = {}
            for line in i.stdout.splitlines():
                key, _, value = line.partition(":")
                if key in ("Title", "Author", "Producer", "CreationDate", "ModDate"):
                    info[key] = value.strip()
            out["info"] = info
    refs = reference_pages(ref, deck.stem)
    out["reference_pages"] = len(refs)
    if refs:
        try:
            pages = read_tiff_pages(prs.render_slides(dpi=dpi, format="tiff"))
        except Exception as e:  # noqa: BLE001
            out["raster_error"] = f"{type(e).__name__}: {e}"[:300]
            pages = []
        scores = []
        for page, ref_page in zip(pages, refs):
            scores.append(windowed_ssim(page, read_pgm(ref_page.read_bytes())))
        out["ssim_pages"] = scores
        finite = [s for s in scores if s == s]
        out["ssim"] = sum(finite) / len(finite) if finite else None
    return out


def run(args) -> int:
    decks = sorted(p for p in Path(args.decks).iterdir() if p.suffix.lower() in DECK_SUFFIXES)
    if args.only:
        decks = [d for d in decks if re.search(args.only, d.name)]
    results = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(check_deck, d, Path(args.reference), args.dpi): d for d in decks}
        for fut in concurrent.futures.as_completed(futures):
            try:
                results.append(fut.result())
            except Exception as e:  # noqa: BLE001 - a crashed worker is a result too
                results.append({"deck": futures[fut].name, "worker_error": repr(e)[:300]})
    results.sort(key=lambda r: r["deck"])
    with open(args.output, "w") as f:
        for r in results:
            f.write(json.dumps(r) + "\n")
    return 0


def load(path: str) -> dict:
    with open(path) as f:
        return {r["deck"]: r for r in map(json.loads, f)}


def summary(args) -> int:
    runs = [load(p) for p in args.files]
    for name, r in zip(args.files, runs):
        pdfs = [x for x in r.values() if "pdf_bytes" in x]
        print(f"== {name}: {len(r)} decks, {len(pdfs)} PDFs, "
              f"qpdf failures {sum(not x['qpdf_ok'] for x in pdfs)}, "
              f"pdfinfo failures {sum(not x['pdfinfo_ok'] for x in pdfs)}")
        for x in pdfs:
            if not x["qpdf_ok"]:
                print("   qpdf:", x["deck"], x.get("qpdf", "")[-200:].replace("\n", " | "))
    kinds = [collections.Counter() for _ in runs]
    for counter, r in zip(kinds, runs):
        for x in r.values():
            counter.update(x.get("diagnostics", {}))
    print("== diagnostics by kind" + (" (before -> after)" if len(runs) == 2 else ""))
    for kind in sorted(set().union(*kinds), key=lambda k: -max(c[k] for c in kinds)):
        print("  ", " -> ".join(str(c[kind]) for c in kinds), kind)
    if len(runs) == 2:
        before, after = runs
        rows = []
        for deck in sorted(set(before) & set(after)):
            b, a = before[deck].get("ssim"), after[deck].get("ssim")
            if b is not None and a is not None:
                rows.append((a - b, b, a, deck))
        rows.sort(reverse=True)
        if rows:
            print(f"== SSIM over {len(rows)} decks: mean {sum(r[1] for r in rows) / len(rows):.4f} -> "
                  f"{sum(r[2] for r in rows) / len(rows):.4f}; improved {sum(r[0] > 1e-4 for r in rows)}, "
                  f"worse {sum(r[0] < -1e-4 for r in rows)}")
            print("== ten decks that gained most")
            for d, b, a, deck in rows[:10]:
                print(f"   {b:.4f} -> {a:.4f} ({d:+.4f}) {deck}")
            print("== decks that lost")
            for d, b, a, deck in [r for r in rows if r[0] < -1e-4][::-1]:
                print(f"   {b:.4f} -> {a:.4f} ({d:+.4f}) {deck}")
        if args.all:
            for d, b, a, deck in sorted(rows, key=lambda r: r[3]):
                print(f"   {b:.4f} -> {a:.4f} {deck}")
    return 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("run")
    r.add_argument("decks")
    r.add_argument("reference")
    r.add_argument("output")
    r.add_argument("--dpi", type=float, default=60.0)
    r.add_argument("--jobs", type=int, default=3)
    r.add_argument("--only", help="regular expression on deck file names")
    s = sub.add_parser("summary")
    s.add_argument("files", nargs="+")
    s.add_argument("--all", action="store_true")
    args = parser.parse_args()
    return run(args) if args.command == "run" else summary(args)


if __name__ == "__main__":
    sys.exit(main())
