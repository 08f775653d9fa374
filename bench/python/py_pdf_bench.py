#!/usr/bin/env python3
"""PDF output from Python: cost per slide against deck size, peak memory, and
the deck corpus against LibreOffice.

1. Scale. Two decks built from the default template, 10 and 1,000 slides
   (three text boxes a slide), each opened once; `to_pdf()` is timed on each,
   the two taking turns, and the figure is the per-slide time of the large
   deck over that of the small one (bar: under 1.3).
2. Memory. The resident memory the 1,000-slide deck takes once opened, then
   the peak resident memory added while `to_pdf()` runs on it (the kernel's
   high-water mark, reset just before the call), each in a fresh
   interpreter: cold (the process's first render) and warm (after a
   one-slide `to_pdf()`). The first render of a process pages in the
   module's code and built-in font files, the same for any deck, once per
   process; the cold line shows that file-backed part beside the anonymous
   memory. Bar, checked on the warm figure: the added peak stays under the
   deck's own memory plus three times the PDF's size.
3. Picture memory. The peak resident memory `to_pdf()` adds, warm, in a
   fresh interpreter, against the PDF's size: a 1,000-slide deck each slide
   of which holds a picture of its own (a 200 x 150 PNG of noise with an
   alpha channel, decoded and compressed again), and (with cjpeg installed,
   which makes them) a 10-slide deck of ten 4000 x 3000 JPEGs of noise,
   which pass through. Bars: at most 2.5 and 2.2 times the PDF.
4. Corpus (with --decks DIR and LibreOffice installed). Every deck of DIR
   that kavlo opens is handed to one `soffice --headless --convert-to pdf`
   call (its whole wall time, start-up included); for the decks LibreOffice
   converts, kavlo's `to_pdf()` of each (from bytes already in memory) is
   timed in total. Bars: LibreOffice's time over kavlo's at least 20, and the
   median of kavlo's PDF size over LibreOffice's at most 1.0. Decks that
   kavlo fails to render are listed.

    bench/python/py_pdf_bench.py [--build build] [--rounds 5] [--slides 10,1000] [--decks DIR]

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

from py_access import decks_kavlo_opens, import_kavlo, libreoffice_pdf_batch

SCALE_BAR = 1.3
SPEED_BAR = 20.0
SIZE_BAR = 1.0
PICTURE_DECK_BAR = 2.5
LARGE_JPEG_BAR = 2.2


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


def memory_probe(kavlo, decks, count, warm):
    """One memory measure in this (fresh) interpreter; prints one line of
    tab-separated numbers in MB: the deck's own memory, the PDF's size, the
    peak added during the call, and the anonymous and file-backed resident
    memory added across it."""
    data = decks.deck_bytes(count, shapes=3)
    if warm:
        kavlo.Presentation.from_bytes(decks.deck_bytes(1, shapes=3)).to_pdf()
    gc.collect()
    before = status_mb("VmRSS")
    prs = kavlo.Presentation.from_bytes(data)
    gc.collect()
    opened = status_mb("VmRSS")
    anon, file = status_mb("RssAnon"), status_mb("RssFile")
    reset_peak()
    pdf = prs.to_pdf()
    added = status_mb("VmHWM") - opened
    print("\t".join(f"{v:.2f}" for v in (opened - before, len(pdf) / 2 ** 20, added,
                                          status_mb("RssAnon") - anon, status_mb("RssFile") - file)))


def memory(build, count):
    """The memory figure, measured cold and warm, each in a fresh interpreter.

    Cold: `to_pdf()` is the process's first render. Warm: a one-slide
    `to_pdf()` ran first. The difference is the module's own code and
    built-in font files (file-backed pages of the extension, shared and
    clean) paged in by the first render of a process, whatever the deck: it
    shows in the file-backed resident memory added across the cold call and
    is paid once per process, not per slide or per call. The bar is checked
    against the warm figure, which is what rendering the deck itself adds;
    the cold one is shown beside it without a verdict."""
    results = {}
    for mode in ("cold", "warm"):
        command = [sys.executable, __file__, "--build", build, "--memory-probe", mode, "--slides", f"1,{count}"]
        done = subprocess.run(command, check=True, capture_output=True, text=True)
        results[mode] = [float(v) for v in done.stdout.split()]
    for mode in ("cold", "warm"):
        deck_mb, pdf_mb, added, anon, file = results[mode]
        print(f"{mode}: deck of {count} slides opened {deck_mb:.1f} MB, PDF {pdf_mb:.1f} MB, peak added "
              f"{added:.1f} MB (resident across the call: anonymous +{anon:.1f} MB, file-backed +{file:.1f} MB)")
    deck_mb, pdf_mb, added, _anon, _file = results["cold"]
    print(f"figure\tpeak memory added by to_pdf of {count} slides, first render of the process, MB\t{added:.1f}\t-")
    print(f"  (the deck's own memory plus three times the PDF: {deck_mb + 3 * pdf_mb:.1f} MB)")
    deck_mb, pdf_mb, added, _anon, _file = results["warm"]
    print(f"figure\tpeak memory added by to_pdf of {count} slides, MB\t{added:.1f}\t< {deck_mb + 3 * pdf_mb:.1f}")


def noise_jpeg(cjpeg, width, height, seed):
    """A JPEG of `width` x `height` pixels of noise, which compresses little."""
    import random
    pixels = random.Random(seed).randbytes(width * height * 3)
    ppm = f"P6 {width} {height} 255\n".encode() + pixels
    return subprocess.run([cjpeg, "-quality", "90"], input=ppm, capture_output=True, check=True).stdout


def picture_probe(kavlo, decks, path):
    """One picture memory measure in this (fresh) interpreter, warm: prints
    the PDF's size and the peak added during the call, in MB."""
    kavlo.Presentation.from_bytes(decks.deck_bytes(1, shapes=3)).to_pdf()
    prs = kavlo.Presentation(path)
    gc.collect()
    opened = status_mb("VmRSS")
    reset_peak()
    pdf = prs.to_pdf()
    print(f"{len(pdf) / 2 ** 20:.2f}\t{status_mb('VmHWM') - opened:.2f}")


def noise_png(width, height, seed):
    """A PNG of `width` x `height` pixels of noise with an alpha channel."""
    import random
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = random.Random(seed)
    raw = b"".join(b"\0" + rows.randbytes(width * 4) for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6))
            + chunk(b"IEND", b""))


def picture_memory(kavlo, decks, build):
    cases = [("1000-slide picture deck", [noise_png(200, 150, i) for i in range(1000)], 1000, PICTURE_DECK_BAR)]
    cjpeg = shutil.which("cjpeg")
    if cjpeg:
        cases.append(("ten large pass-through JPEGs", [noise_jpeg(cjpeg, 4000, 3000, 100 + i) for i in range(10)], 10,
                      LARGE_JPEG_BAR))
    else:
        print("cjpeg is not installed: the large JPEG memory figure is skipped")
    with tempfile.TemporaryDirectory() as work:
        for label, pictures, count, bar in cases:
            prs = kavlo.Presentation.from_bytes(decks.deck_bytes(count))
            for i in range(count):
                prs.slides[i].shapes.add_picture(pictures[i], 914400, 914400, 3657600, 2743200)
            path = os.path.join(work, f"pictures{count}.pptx")
            with open(path, "wb") as f:
                f.write(bytes(prs.to_bytes()))
            del prs
            command = [sys.executable, __file__, "--build", build, "--picture-probe", path]
            done = subprocess.run(command, check=True, capture_output=True, text=True)
            pdf_mb, added = (float(v) for v in done.stdout.split())
            print(f"{label}: PDF {pdf_mb:.1f} MB, peak added {added:.1f} MB")
            print(f"figure\tpeak memory added by to_pdf, {label}, over the PDF\t{added / pdf_mb:.2f}\t<= {bar}")


def corpus(kavlo, folder):
    soffice = shutil.which("soffice")
    if not soffice:
        print("LibreOffice is not installed: the corpus figures are skipped")
        return
    opened = decks_kavlo_opens(kavlo, folder)
    if not opened:
        print(f"no deck of {folder} opens: nothing to compare")
        return
    with tempfile.TemporaryDirectory() as work:
        libreoffice_seconds, converted = libreoffice_pdf_batch(soffice, opened, work)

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
    parser.add_argument("--memory-probe", choices=("cold", "warm"), help=argparse.SUPPRESS)
    parser.add_argument("--picture-probe", help=argparse.SUPPRESS)
    args = parser.parse_args()
    sizes = tuple(int(n) for n in args.slides.split(","))
    if len(sizes) != 2 or min(sizes) < 1:
        parser.error("--slides takes two positive counts, small then large")

    kavlo = import_kavlo(args.build)
    import decks  # tests/python, on the path from import_kavlo

    if args.memory_probe:
        memory_probe(kavlo, decks, sizes[1], args.memory_probe == "warm")
        return 0
    if args.picture_probe:
        picture_probe(kavlo, decks, args.picture_probe)
        return 0
    memory(args.build, sizes[1])
    picture_memory(kavlo, decks, args.build)
    scale(kavlo, decks, sizes, args.rounds)
    if args.decks and os.path.isdir(args.decks):
        corpus(kavlo, args.decks)
    else:
        print(f"no deck corpus at {args.decks or '(none given)'}: the corpus figures are skipped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
