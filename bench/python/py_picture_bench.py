#!/usr/bin/env python3
"""Pictures in PDF and raster output: time, size and memory against outside
anchors measured in the same run.

1. Corpus (with --decks DIR). Every deck of DIR that kavlo opens:
   - open + `to_pdf()` of every deck, in total, against one LibreOffice batch
     conversion of the same decks (`soffice --headless --convert-to pdf`, its
     whole wall time, start-up included). Bar: LibreOffice / kavlo >= 20.
   - the total size of kavlo's PDFs against LibreOffice's PDFs of the decks
     both converted. Bar: kavlo / LibreOffice <= 1.0.
   - `qpdf --check` and `pdfinfo` of every PDF kavlo writes: the count each
     accepts.
   - `render_slides(dpi=96)` of every deck, in total, against
     `pdftoppm -r 96 -png` of kavlo's own PDF of the same decks (the PDFs made
     beforehand, pdftoppm's wall time with start-up). Bar: kavlo / pdftoppm
     <= 0.25.
2. One picture on 100 slides: the PDF's bytes, image objects and seconds.
3. 40 slides each with its own 4096 x 4096 PNG (a small deck): the peak
   resident memory of a fresh interpreter that opens it and runs `to_pdf()`,
   as `/usr/bin/time -v` reports it, and of one that runs
   `render_slides(dpi=30)`. Bar: to_pdf under 300 MB.
4. A 1 x 1 PNG whose zlib stream goes on with 4 GiB of zeros (about 4 MB
   stored): seconds of `render_slides(dpi=30)` and of `to_pdf()`. Bar: under
   one second each.

    bench/python/py_picture_bench.py [--build build] [--decks DIR] [--skip-libreoffice] [--skip-memory]

Say which build it ran on (dev or release). On a shared machine the figures
move with the load; the ratios are taken within one run.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

from py_access import ROOT, decks_kavlo_opens, import_kavlo, libreoffice_pdf_batch

PDF_SPEED_BAR = 20.0
SIZE_BAR = 1.0
RASTER_BAR = 0.25
RSS_BAR_MB = 300
BOMB_BAR_S = 1.0


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, rgb, trailing_zeros=0):
    packer = zlib.compressobj(9)
    row = b"\0" + bytes(rgb) * width
    data = b"".join(packer.compress(row) for _ in range(height))
    block = bytes(1 << 24)
    left = trailing_zeros
    while left:
        n = min(left, len(block))
        data += packer.compress(block[:n])
        left -= n
    data += packer.flush()
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data) + png_chunk(b"IEND", b"")


def picture_deck(kavlo, pictures, count):
    import decks
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(count))
    for i in range(count):
        prs.slides[i].shapes.add_picture(pictures[i % len(pictures)], 914400, 914400, 3657600, 2743200)
    return bytes(prs.to_bytes())


def tool_accepts(command):
    done = subprocess.run(command, capture_output=True, text=True)
    return done.returncode == 0 and not (command[0].endswith("pdfinfo") and done.stderr.strip())


def corpus(kavlo, folder, with_libreoffice=True):
    opened = decks_kavlo_opens(kavlo, folder)
    print(f"{len(opened)} decks of {folder} open in kavlo")
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        # --- kavlo: open + to_pdf
        pdfs, failures = {}, []
        start = time.perf_counter()
        for name, (_, data) in opened.items():
            try:
                pdfs[name] = kavlo.Presentation.from_bytes(data).to_pdf()
            except Exception as error:  # noqa: BLE001  reported below
                failures.append((name, str(error).splitlines()[0][:120]))
        kavlo_pdf_seconds = time.perf_counter() - start
        for name, message in failures:
            print(f"  kavlo to_pdf failed: {name}: {message}")
        # --- outside checks of every PDF kavlo wrote
        kavlo_dir = work / "kavlo"
        kavlo_dir.mkdir()
        qpdf_ok = pdfinfo_ok = 0
        stems = {}
        for i, (name, pdf) in enumerate(pdfs.items()):
            path = kavlo_dir / f"deck{i:04d}.pdf"
            path.write_bytes(pdf)
            stems[path.stem] = name
            qpdf_ok += tool_accepts(["qpdf", "--check", str(path)]) if shutil.which("qpdf") else 0
            pdfinfo_ok += tool_accepts(["pdfinfo", str(path)]) if shutil.which("pdfinfo") else 0
        print(f"figure\tkavlo PDFs that qpdf --check accepts\t{qpdf_ok} of {len(pdfs)}\t= {len(pdfs)}")
        print(f"figure\tkavlo PDFs that pdfinfo opens\t{pdfinfo_ok} of {len(pdfs)}\t= {len(pdfs)}")
        # --- LibreOffice: one batch conversion
        soffice = shutil.which("soffice") if with_libreoffice else None
        if soffice:
            lo_seconds, converted = libreoffice_pdf_batch(soffice, opened, work)
            both = [n for n in converted if n in pdfs]
            kavlo_total = sum(len(pdfs[n]) for n in both)
            lo_total = sum(converted[n] for n in both)
            print(f"LibreOffice, one call      {lo_seconds:9.2f} s ({len(converted)} decks)")
            print(f"kavlo open + to_pdf        {kavlo_pdf_seconds:9.2f} s ({len(pdfs)} decks)")
            print(f"figure\tcorpus PDF, LibreOffice time / kavlo time\t{lo_seconds / kavlo_pdf_seconds:.1f}"
                  f"\t>= {PDF_SPEED_BAR:.0f}")
            print(f"corpus PDF bytes of {len(both)} decks: kavlo {kavlo_total}, LibreOffice {lo_total}")
            print(f"figure\tcorpus PDF size, kavlo total / LibreOffice total\t{kavlo_total / lo_total:.2f}"
                  f"\t<= {SIZE_BAR:.1f}")
        else:
            print("LibreOffice is not installed or not asked for: its figures are skipped")
        # --- raster against poppler
        pdftoppm = shutil.which("pdftoppm")
        if pdftoppm:
            start = time.perf_counter()
            for i, path in enumerate(sorted(kavlo_dir.glob("*.pdf"))):
                subprocess.run([pdftoppm, "-r", "96", "-png", str(path), str(work / f"p{i}")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            poppler_seconds = time.perf_counter() - start
            raster_seconds = 0.0
            for name in pdfs:
                prs = kavlo.Presentation.from_bytes(opened[name][1])
                start = time.perf_counter()
                try:
                    prs.render_slides(dpi=96)
                except Exception as error:  # noqa: BLE001
                    print(f"  kavlo render_slides failed: {name}: {str(error)[:120]}")
                raster_seconds += time.perf_counter() - start
            print(f"pdftoppm -r 96             {poppler_seconds:9.2f} s")
            print(f"kavlo render_slides(96)    {raster_seconds:9.2f} s")
            print(f"figure\tcorpus raster, kavlo time / pdftoppm time\t{raster_seconds / poppler_seconds:.2f}"
                  f"\t<= {RASTER_BAR}")


def repeated_picture(kavlo):
    data = picture_deck(kavlo, [png(640, 480, (20, 120, 200))], 100)
    prs = kavlo.Presentation.from_bytes(data)
    start = time.perf_counter()
    pdf = prs.to_pdf()
    seconds = time.perf_counter() - start
    objects = len(re.findall(rb"\n\d+ 0 obj\n", pdf))
    images = len(re.findall(rb"/Subtype /Image", pdf))
    print(f"figure\t100 slides, one 640 x 480 picture: PDF bytes\t{len(pdf)}\t-")
    print(f"figure\t100 slides, one picture: objects, image objects\t{objects}, {images}\t-, 1")
    print(f"figure\t100 slides, one picture: to_pdf seconds\t{seconds:.3f}\t-")


CHILD = """
import sys
sys.path[:0] = {paths!r}
import kavlo
sys.path.insert(0, {tests!r})
kavlo.__path__.append({ext!r})
prs = kavlo.Presentation({deck!r})
{call}
"""


def peak_rss_mb(kavlo, deck, call):
    time_tool = "/usr/bin/time"
    if not os.access(time_tool, os.X_OK):
        return None
    ext = str(Path(kavlo.__path__[-1]))
    code = CHILD.format(paths=[str(ROOT / "python")], tests=str(ROOT / "tests" / "python"), ext=ext,
                        deck=str(deck), call=call)
    done = subprocess.run([time_tool, "-v", sys.executable, "-c", code], capture_output=True, text=True)
    if done.returncode != 0:
        print(done.stderr[-2000:])
        return None
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
    return int(match.group(1)) / 1024 if match else None


def memory(kavlo, work):
    pictures = [png(4096, 4096, (i * 6 % 256, 255 - i * 5 % 256, 100)) for i in range(40)]
    deck = work / "big40.pptx"
    deck.write_bytes(picture_deck(kavlo, pictures, 40))
    print(f"40 slides of 4096 x 4096 PNG: deck of {deck.stat().st_size // 1024} KB")
    pdf = peak_rss_mb(kavlo, deck, "prs.to_pdf()")
    raster = peak_rss_mb(kavlo, deck, "prs.render_slides(dpi=30)")
    if pdf is not None:
        print(f"figure\tpeak RSS, open + to_pdf of 40 4096 x 4096 PNG slides, MB\t{pdf:.0f}\t< {RSS_BAR_MB}")
    if raster is not None:
        print(f"figure\tpeak RSS, open + render_slides(dpi=30) of the same, MB\t{raster:.0f}\t-")


def bomb(kavlo, work):
    picture = png(1, 1, (255, 0, 0), trailing_zeros=4 << 30)
    data = picture_deck(kavlo, [picture], 1)
    print(f"1 x 1 PNG with 4 GiB of trailing zeros: {len(picture)} bytes stored, deck of {len(data)} bytes")
    prs = kavlo.Presentation.from_bytes(data)
    start = time.perf_counter()
    prs.render_slides(dpi=30)
    raster = time.perf_counter() - start
    start = time.perf_counter()
    prs.to_pdf()
    pdf = time.perf_counter() - start
    print(f"figure\t1 x 1 PNG over 4 GiB of stream: render_slides(dpi=30) seconds\t{raster:.3f}\t< {BOMB_BAR_S}")
    print(f"figure\t1 x 1 PNG over 4 GiB of stream: to_pdf seconds\t{pdf:.3f}\t< {BOMB_BAR_S}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--decks")
    parser.add_argument("--skip-memory", action="store_true")
    parser.add_argument("--skip-libreoffice", action="store_true", help="leave out the LibreOffice conversion")
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    if args.decks:
        corpus(kavlo, args.decks, not args.skip_libreoffice)
    repeated_picture(kavlo)
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        if not args.skip_memory:
            memory(kavlo, work)
        bomb(kavlo, work)


if __name__ == "__main__":
    main()
