#!/usr/bin/env python3
"""PDF output from Python: cost per slide against deck size, peak memory, and
the deck corpus against LibreOffice.

1. Scale. Two decks built from the default template, 10 and 1,000 slides
   (three text boxes a slide), each opened once; `to_pdf()` is timed on each,
   the two taking turns, and the figure is the per-slide time of the large
   deck over that of the small one (bar: under 1.3).
2. Memory. After a one-slide `to_pdf()` has loaded the module's fonts, the
   resident memory the 1,000-slide deck takes once opened, then the peak
   resident memory added while `to_pdf()` runs on it (the kernel's
   high-water mark, reset just before the call). Bar: the added peak stays
   under the deck's own memory plus three times the PDF's size.
3. Corpus (with --decks DIR and LibreOffice installed). Every deck of DIR
   that kavlo opens is handed to one `soffice --headless --convert-to pdf`
   call (its whole wall time, start-up included); for the decks LibreOffice
   converts, kavlo's `to_pdf()` of each (from bytes already in memory) is
   timed in total. Bars: LibreOffice's time over kavlo's at least 20, and the
   median of kavlo's PDF size over LibreOffice's at most 1.0. Decks that
   kavlo fails to render are listed.

    bench/py_pdf_bench.py [--build build] [--rounds 5] [--slides 10,1000] [--decks DIR]

The extension is taken from BUILD/python/kavlo (as the tests do) unless an
installed kavlo is importable. On a shared machine the figures move with the
load; the ratios are measured within one run.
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

SCALE_BAR = 1.3
SPEED_BAR = 20.0
SIZE_BAR = 1.0


def status_mb(field):
    """A size of /proc/self/status (VmRSS, VmHWM) in MB."""
    with open("/proc/self/status", encoding="ascii") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    raise SystemExit(f"{field} not in /proc/self/status")


def reset_peak():
    """Sets the high-water mark of resident memory to the current size."""
    with open("/proc/self/clear_refs", "w", encoding="ascii") as f:
        f.write("5")


def timed(body):
    gc.collect()
    start = time.perf_counter()
    body()
    return time.perf_counter() - start


def scale(kavlo, decks, sizes, rounds):
    small_count, large_count = sizes
    small = kavlo.Presentation.from_bytes(decks.deck_bytes(small_count, shapes=3))
    large = kavlo.Presentation.from_bytes(decks.deck_bytes(large_count, shapes=3))
    small.to_pdf()  # warms the font tables and the allocator
    small_times, large_times = [], []
    for _ in range(rounds):
        small_times.append(timed(small.to_pdf) / small_count)
        large_times.append(timed(large.to_pdf) / large_count)
    per_small = statistics.median(small_times)
    per_large = statistics.median(large_times)
    ratio = per_large / per_small
    print(f"to_pdf per slide, {small_count:5d} slides  {per_small * 1e3:9.3f} ms")
    print(f"to_pdf per slide, {large_count:5d} slides  {per_large * 1e3:9.3f} ms")
    print(f"figure\tto_pdf per slide, {large_count} slides / {small_count} slides\t{ratio:.2f}\t< {SCALE_BAR}")


def memory(kavlo, decks, count):
    data = decks.deck_bytes(count, shapes=3)
    # A one-slide call first: the module's font data is paged in and its
    # font tables built once per process, whatever the deck; the figure is
    # what rendering the large deck adds on top.
    kavlo.Presentation.from_bytes(decks.deck_bytes(1, shapes=3)).to_pdf()
    gc.collect()
    before = status_mb("VmRSS")
    prs = kavlo.Presentation.from_bytes(data)
    gc.collect()
    opened = status_mb("VmRSS")
    deck_mb = opened - before
    reset_peak()
    pdf = prs.to_pdf()
    added = status_mb("VmHWM") - opened
    pdf_mb = len(pdf) / (1024.0 * 1024.0)
    bar = deck_mb + 3 * pdf_mb
    print(f"deck of {count} slides opened   {deck_mb:9.1f} MB")
    print(f"PDF                          {pdf_mb:9.1f} MB")
    print(f"peak added while rendering   {added:9.1f} MB")
    print(f"figure\tpeak memory added by to_pdf of {count} slides, MB\t{added:.1f}\t< {bar:.1f}")


def corpus(kavlo, folder):
    soffice = shutil.which("soffice")
    if not soffice:
        print("LibreOffice is not installed: the corpus figures are skipped")
        return
    opened = {}
    for path in sorted(Path(folder).iterdir()):
        if not path.is_file():
            continue
        data = path.read_bytes()
        try:
            kavlo.Presentation.from_bytes(data)
        except Exception:  # noqa: BLE001  a deck kavlo refuses is left out of both sides
            continue
        opened[path.name] = (path, data)
    if not opened:
        print(f"no deck of {folder} opens: nothing to compare")
        return
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        inputs = work / "in"
        inputs.mkdir()
        # Plain names: LibreOffice names each output after its input's stem.
        names = {}
        for i, (name, (path, _)) in enumerate(opened.items()):
            link = inputs / f"deck{i:04d}{path.suffix}"
            shutil.copy(path, link)
            names[link.stem] = name
        out = work / "out"
        profile = (work / "profile").as_uri()
        command = [soffice, f"-env:UserInstallation={profile}", "--headless", "--convert-to", "pdf",
                   "--outdir", str(out), *sorted(str(p) for p in inputs.iterdir())]
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=3600)
        libreoffice_seconds = time.perf_counter() - start
        converted = {names[p.stem]: p.stat().st_size for p in out.glob("*.pdf") if p.stem in names}

    decks = [(name, opened[name][1]) for name in sorted(converted)]
    failures, sizes = [], []
    kavlo_seconds = 0.0
    for name, data in decks:
        prs = kavlo.Presentation.from_bytes(data)
        gc.collect()
        start = time.perf_counter()
        try:
            pdf = prs.to_pdf()
        except Exception as error:  # noqa: BLE001  reported below
            failures.append((name, str(error)))
            continue
        kavlo_seconds += time.perf_counter() - start
        sizes.append(len(pdf) / converted[name])
    print(f"{len(opened)} decks open in kavlo, {len(converted)} converted by LibreOffice, "
          f"{len(failures)} failed in kavlo")
    for name, message in failures:
        print(f"  kavlo failed: {name}: {message}")
    print(f"LibreOffice, one call      {libreoffice_seconds:9.2f} s")
    print(f"kavlo to_pdf, in total     {kavlo_seconds:9.2f} s")
    if kavlo_seconds > 0:
        print(f"figure\tcorpus PDF, LibreOffice time / kavlo time\t{libreoffice_seconds / kavlo_seconds:.1f}"
              f"\t>= {SPEED_BAR:.0f}")
    if sizes:
        print(f"figure\tcorpus PDF size, median kavlo / LibreOffice\t{statistics.median(sizes):.2f}"
              f"\t<= {SIZE_BAR:.1f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--slides", default="10,1000")
    parser.add_argument("--decks", default=os.environ.get("KAVLO_DECKS", ""))
    args = parser.parse_args()
    sizes = tuple(int(n) for n in args.slides.split(","))
    if len(sizes) != 2 or min(sizes) < 1:
        parser.error("--slides takes two positive counts, small then large")

    kavlo = import_kavlo(args.build)
    import decks  # tests/python, on the path from import_kavlo

    memory(kavlo, decks, sizes[1])
    scale(kavlo, decks, sizes, args.rounds)
    if args.decks and os.path.isdir(args.decks):
        corpus(kavlo, args.decks)
    else:
        print(f"no deck corpus at {args.decks or '(none given)'}: the corpus figures are skipped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
