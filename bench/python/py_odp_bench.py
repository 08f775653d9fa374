#!/usr/bin/env python3
"""OpenDocument conversion against rendering and opening, on a deck corpus.

1. Export. For every deck of DIR kavlo opens, `to_odp()` and `to_pdf()` are
   timed on the opened decks, in turns; bar: the export's total at most 0.5
   of the PDF's.
2. Import (with LibreOffice installed). LibreOffice converts each deck to
   ODP once; `Presentation.from_odp` of those archives is timed against
   `Presentation.from_bytes` of the original decks; bar: at most 2.0.

    bench/python/py_odp_bench.py [--build build] [--rounds 3] --decks DIR

On a shared machine the figures move with the load; the ratios are measured
within one run.
"""
import argparse
import shutil
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

from py_access import decks_kavlo_opens, import_kavlo

EXPORT_BAR = 0.5
IMPORT_BAR = 2.0


def total_time(call, items):
    start = time.perf_counter()
    for item in items:
        call(item)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--decks", required=True)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    opened = decks_kavlo_opens(kavlo, args.decks)
    decks = []
    for name, (path, data) in opened.items():
        prs = kavlo.Presentation.from_bytes(data)
        try:
            prs.to_pdf()
            prs.to_odp()
        except Exception:  # noqa: BLE001  a deck that fails either way is left out of both
            continue
        decks.append((name, path, data, prs))
    exports, pdfs = [], []
    for _ in range(args.rounds):
        exports.append(total_time(lambda d: d[3].to_odp(), decks))
        pdfs.append(total_time(lambda d: d[3].to_pdf(), decks))
    export, pdf = statistics.median(exports), statistics.median(pdfs)
    print(f"decks: {len(decks)}")
    print(f"to_odp {export:.3f} s, to_pdf {pdf:.3f} s: ratio {export / pdf:.3f} (bar {EXPORT_BAR})")
    print(f"figure\tto_odp / to_pdf, {len(decks)} corpus decks\t{export / pdf:.3f}\t<= {EXPORT_BAR}")

    soffice = shutil.which("soffice")
    if not soffice:
        print("LibreOffice is not installed: the import figure is skipped")
        return
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        subprocess.run([soffice, f"-env:UserInstallation=file://{work}/profile", "--headless", "--convert-to", "odp",
                        "--outdir", str(work)] + [str(d[1]) for d in decks], capture_output=True, timeout=3600)
        pairs = []
        for name, path, data, _ in decks:
            converted = work / (Path(name).stem + ".odp")
            if not converted.exists():
                continue
            odp = converted.read_bytes()
            try:
                kavlo.Presentation.from_odp(odp)
            except Exception:  # noqa: BLE001
                continue
            pairs.append((data, odp))
        imports, opens = [], []
        for _ in range(args.rounds):
            imports.append(total_time(lambda p: kavlo.Presentation.from_odp(p[1]), pairs))
            opens.append(total_time(lambda p: kavlo.Presentation.from_bytes(p[0]), pairs))
        imported, opened_time = statistics.median(imports), statistics.median(opens)
        print(f"ODP archives LibreOffice made and kavlo imports: {len(pairs)}")
        print(f"from_odp {imported:.3f} s, from_bytes of the originals {opened_time:.3f} s: "
              f"ratio {imported / opened_time:.3f} (bar {IMPORT_BAR})")
        print(f"figure\tfrom_odp of LibreOffice's ODP / from_bytes of the originals, {len(pairs)} corpus decks\t"
              f"{imported / opened_time:.3f}\t<= {IMPORT_BAR}")


if __name__ == "__main__":
    main()
