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
   during the call (the kernel's high-water mark, reset just before) less
   the bytes of the PNGs handed back, which is what the call holds alive at
   once: page pixels, the pages and the encoder. The decoded-output limit
   (268,435,456 bytes) counts the pixels of all pages of one call together
   and is checked from the page sizes before any pixel is painted, so 200
   slides of 2001 x 1125 pixels (9 MB each) are refused without a pixmap
   allocated; the figure is taken for that call and for the largest deck the
   limit admits (29 such slides), which paints its pages one after another.
   Bar: under 256 MiB.

    bench/python/py_raster_bench.py [--build build] [--decks DIR] [--rounds 3] [--dpi 96]

Say which build it ran on (dev or release): the extension is taken from
BUILD/python/kavlo as the tests do. On a shared machine the figures move
with the load; the ratios are measured within one run.
"""
import argparse
import gc
import math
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


LIMIT = 268_435_456  # the decoded-output limit of one call, summed over its pages


def page_pixel_bytes(prs, dpi):
    """The decoded bytes of one page of `prs` at `dpi`, as the limit counts them."""
    scale = dpi / 72.0
    width = math.ceil(prs.slide_width / 12700.0 * scale)
    height = math.ceil(prs.slide_height / 12700.0 * scale)
    return width, height, width * height * 4


def memory(kavlo, count, dpi):
    """Peak resident memory of render_all_slides(dpi) on `count` API slides.

    The figure is the peak added during the call less the PNGs handed back:
    the pixels (and whatever else the call holds) alive at once, which the
    pixel budget bounds by 256 MiB."""
    prs = api_deck(kavlo, count)
    width, height, page_bytes = page_pixel_bytes(prs, dpi)
    gc.collect()
    opened = status_mb("VmRSS")
    reset_peak()
    start = time.perf_counter()
    try:
        images = prs.render_all_slides(dpi)
        returned = sum(map(len, images)) / 2 ** 20
        drawn = (int.from_bytes(images[0][16:20], "big"), int.from_bytes(images[0][20:24], "big")) if images else ()
        outcome = f"{len(images)} PNGs of {' x '.join(map(str, drawn))}, {returned:.1f} MB"
    except kavlo.KavloError as error:
        returned = 0.0
        outcome = f"refused: {error}"
    seconds = time.perf_counter() - start
    added = status_mb("VmHWM") - opened
    alive = added - returned
    print(f"render_all_slides(dpi={dpi:g}) of {count} slides: {outcome} in {seconds:.2f} s")
    print(f"  {count} pages of {width} x {height} pixels, {page_bytes / 2 ** 20:.1f} MB each: "
          f"{count * page_bytes / 2 ** 20:.1f} MB summed, the limit {LIMIT / 2 ** 20:.0f} MiB")
    print(f"  peak added {added:.1f} MB, PNGs returned {returned:.1f} MB, alive at once {alive:.1f} MB")
    print(f"figure\tpeak memory added by render_all_slides({dpi:g}) of {count} slides less the PNGs returned, MB"
          f"\t{alive:.1f}\t< {BUDGET_MB:.1f}")


def admitted_slides(kavlo, dpi):
    """The most slides of the API deck whose pages the limit admits at `dpi`."""
    _w, _h, page_bytes = page_pixel_bytes(api_deck(kavlo, 1), dpi)
    return LIMIT // page_bytes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--decks", default=os.environ.get("KAVLO_DECKS", ""))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--dpi", type=float, default=96)
    parser.add_argument("--slides", type=int, default=200)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)

    # The limit counts the pixels of every page of the call together, so the
    # 200-slide call is refused before any pixel is painted; the figure that
    # paints pages is taken on the largest deck the limit admits.
    memory(kavlo, args.slides, 150)
    memory(kavlo, admitted_slides(kavlo, 150), 150)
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
