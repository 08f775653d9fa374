#!/usr/bin/env python3
"""Raster output from Python: speed against poppler, JPEG against PNG, and
peak memory.

1. Corpus against poppler (with --decks DIR and pdftoppm installed). Every
   deck of DIR that kavlo opens and renders: `render_slides(dpi=96)` is timed
   in total over all decks, against `pdftoppm -r 96 -png` of kavlo's own
   `to_pdf()` of the same decks (the PDF is made beforehand and not timed;
   pdftoppm's wall time, start-up included). Bar: kavlo / pdftoppm at most
   1.0.
2. JPEG against PNG. The same decks, `render_slides(dpi=96, format="jpeg")`
   against `render_slides(dpi=96)` (both include rendering the pages). Bar:
   JPEG / PNG at most 1.0. Without a corpus, a deck built from the template
   stands in.
3. Memory. A deck of 200 slides made with the API (a title and a text box a
   slide), `render_all_slides(dpi=150)`: the peak resident memory added
   during the call (the kernel's high-water mark, reset just before). All
   pages are checked against the 268,435,456-byte pixel budget before any is
   painted, so 200 slides of 2001 x 1126 pixels are refused without a pixel
   allocated; the figure is taken for that call and for the largest run of
   slides the budget admits (29), which paints them one after another. Bar:
   the added peak stays under 256 MiB plus the PNGs returned.

    bench/py_raster_bench.py [--build build] [--decks DIR] [--rounds 3] [--dpi 96]

Say which build it ran on (dev or release): the extension is taken from
BUILD/python/kavlo as the tests do. On a shared machine the figures move
with the load; the ratios are measured within one run.
"""
import argparse
import gc
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from py_access import import_kavlo

SPEED_BAR = 1.0
JPEG_BAR = 1.0
BUDGET_MB = 256.0


def status_mb(field):
    with open("/proc/self/status", encoding="ascii") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    raise SystemExit(f"{field} not in /proc/self/status")


def reset_peak():
    with open("/proc/self/clear_refs", "w", encoding="ascii") as f:
        f.write("5")


def timed(body):
    gc.collect()
    start = time.perf_counter()
    body()
    return time.perf_counter() - start


def corpus_decks(kavlo, folder, dpi):
    """(name, Presentation, PDF bytes) of every deck that opens and renders both ways."""
    out, refused, failed = [], 0, []
    for path in sorted(Path(folder).glob("*.pptx")):
        try:
            prs = kavlo.Presentation(str(path))
        except Exception:  # noqa: BLE001  left out of both sides
            refused += 1
            continue
        if len(prs.slides) == 0:
            continue
        try:
            prs.render_slides(dpi=dpi)
            pdf = prs.to_pdf()
        except Exception as error:  # noqa: BLE001  listed below
            failed.append(f"{path.name}: {error}")
            continue
        out.append((path.name, prs, pdf))
    print(f"{len(out)} decks compared, {refused} not opened, {len(failed)} not rendered")
    for line in failed:
        print("  " + line)
    return out


def against_poppler(decks, dpi, rounds):
    pdftoppm = shutil.which("pdftoppm")
    if not pdftoppm:
        print("pdftoppm is not installed: the poppler figure is skipped")
        return
    slides = sum(len(prs.slides) for _n, prs, _p in decks)
    ours, theirs = [], []
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        paths = []
        for i, (_name, _prs, pdf) in enumerate(decks):
            path = work / f"deck{i:04d}.pdf"
            path.write_bytes(pdf)
            paths.append(path)
        for _ in range(rounds):
            ours.append(sum(timed(lambda p=prs: p.render_slides(dpi=dpi)) for _n, prs, _p in decks))
            total = 0.0
            for path in paths:
                total += timed(lambda p=path: subprocess.run(
                    [pdftoppm, "-r", str(dpi), "-png", str(p), str(work / "page")], check=True,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                for page in work.glob("page-*.png"):
                    page.unlink()
            theirs.append(total)
    kavlo_s, poppler_s = statistics.median(ours), statistics.median(theirs)
    print(f"render_slides(dpi={dpi:g}), {slides} slides   {kavlo_s:8.2f} s")
    print(f"pdftoppm -r {dpi:g} -png, same pages     {poppler_s:8.2f} s")
    print(f"figure\tcorpus raster, kavlo time / pdftoppm time\t{kavlo_s / poppler_s:.2f}\t<= {SPEED_BAR:.1f}")


def jpeg_against_png(decks, dpi, rounds):
    png, jpeg = [], []
    for _ in range(rounds):
        png.append(sum(timed(lambda p=prs: p.render_slides(dpi=dpi)) for _n, prs, _p in decks))
        jpeg.append(sum(timed(lambda p=prs: p.render_slides(dpi=dpi, format="jpeg")) for _n, prs, _p in decks))
    png_s, jpeg_s = statistics.median(png), statistics.median(jpeg)
    print(f"render_slides PNG                         {png_s:8.2f} s")
    print(f"render_slides JPEG                        {jpeg_s:8.2f} s")
    print(f"figure\traster, JPEG time / PNG time\t{jpeg_s / png_s:.2f}\t<= {JPEG_BAR:.1f}")


def api_deck(kavlo, count):
    """A deck of `count` slides made with the API: a title and a text box on each."""
    prs = kavlo.Presentation()
    layout = prs.slide_layouts[1]
    for number in range(count):
        slide = prs.slides.add_slide(layout)
        title = slide.shapes.title
        if title is not None:
            title.text_frame.text = f"Slide {number + 1}"
        box = slide.shapes.add_textbox(914400, 2743200, 6400800, 1828800)
        box.text_frame.text = "Raster output keeps one page of pixels at a time. " * 4
    return prs


def memory(kavlo, count, dpi):
    prs = api_deck(kavlo, count)
    gc.collect()
    opened = status_mb("VmRSS")
    reset_peak()
    start = time.perf_counter()
    try:
        images = prs.render_all_slides(dpi)
        outcome = f"{len(images)} PNGs, {sum(map(len, images)) / 2 ** 20:.1f} MB"
        returned = sum(map(len, images)) / 2 ** 20
    except kavlo.KavloError as error:
        outcome, returned = f"refused: {error}", 0.0
    seconds = time.perf_counter() - start
    added = status_mb("VmHWM") - opened
    print(f"render_all_slides(dpi={dpi:g}) of {count} slides: {outcome} in {seconds:.2f} s")
    print(f"figure\tpeak memory added by render_all_slides({dpi:g}) of {count} slides, MB\t{added:.1f}"
          f"\t< {BUDGET_MB + returned:.1f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--decks", default=os.environ.get("KAVLO_DECKS", ""))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--dpi", type=float, default=96)
    parser.add_argument("--slides", type=int, default=200)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)

    memory(kavlo, args.slides, 150)
    memory(kavlo, 29, 150)
    if args.decks and os.path.isdir(args.decks):
        decks = corpus_decks(kavlo, args.decks, args.dpi)
        if decks:
            against_poppler(decks, args.dpi, args.rounds)
    else:
        print(f"no deck corpus at {args.decks or '(none given)'}: the poppler figure is skipped")
        prs = api_deck(kavlo, 20)
        decks = [("api", prs, b"")]
    if decks:
        jpeg_against_png(decks, args.dpi, args.rounds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
