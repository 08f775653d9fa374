#!/usr/bin/env python3
"""What LibreOffice draws of kavlo's OpenDocument export, page by page.

For each deck given: `to_odp()` is converted to PDF by LibreOffice and drawn
by pdftoppm at 50 dpi; every page must hold under 1 % of its pixels in
LibreOffice's default shape blue (#729fcf, the fill it gives a frame that
names no style), and pdftotext must find on it the texts kavlo exported for
that slide. kavlo's own PDF of the deck is drawn beside it, so that the two
can be looked at side by side (OUT/<deck>-lo-N.png and OUT/<deck>-kavlo-N.png).

    PYTHONPATH=python KAVLO_BUILD_DIR=build \\
        python3 tools/corpus/check_odp_look.py OUT DECK...

Exit status 1 when a page fails. Not part of the test suite: it runs
LibreOffice once per deck.
"""
from __future__ import annotations

import os
import pathlib
import re
import subprocess
import sys
import tempfile

import kavlo

build = os.environ.get("KAVLO_BUILD_DIR")
if build:
    kavlo.__path__.append(str(pathlib.Path(build).resolve() / "python" / "kavlo"))

BLUE = (0x72, 0x9F, 0xCF)


def blue_fraction(ppm: bytes) -> float:
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    width, height = int(header.group(1)), int(header.group(2))
    pixels = memoryview(ppm)[header.end():]
    blue = 0
    for i in range(0, width * height * 3, 3):
        if all(abs(pixels[i + k] - BLUE[k]) <= 6 for k in range(3)):
            blue += 1
    return blue / (width * height)


def words(value: str) -> str:
    return " ".join(value.split())


def main() -> int:
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    failures = []
    for deck in map(pathlib.Path, sys.argv[2:]):
        prs = kavlo.Presentation(str(deck))
        stem = deck.stem[:40]
        with tempfile.TemporaryDirectory() as work:
            work = pathlib.Path(work)
            odp = work / f"{stem}.odp"
            prs.save_odp(odp)
            subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless",
                            "--convert-to", "pdf", "--outdir", str(work), str(odp)],
                           check=True, capture_output=True, timeout=300)
            pdf = work / f"{stem}.pdf"
            subprocess.run(["pdftoppm", "-r", "50", str(pdf), str(work / "page")], check=True, timeout=120)
            subprocess.run(["pdftoppm", "-r", "50", "-png", str(pdf), str(out / f"{stem}-lo")], check=True,
                           timeout=120)
            own = work / "own.pdf"
            own.write_bytes(prs.to_pdf())
            subprocess.run(["pdftoppm", "-r", "50", "-png", str(own), str(out / f"{stem}-kavlo")], check=True,
                           timeout=120)
            pages = sorted(work.glob("page*.ppm"))
            worst = 0.0
            for number, page in enumerate(pages, 1):
                fraction = blue_fraction(page.read_bytes())
                worst = max(worst, fraction)
                if fraction >= 0.01:
                    failures.append(f"{deck.name} page {number}: {fraction:.1%} in the default blue")
                shown = "".join(subprocess.run(["pdftotext", "-f", str(number), "-l", str(number), str(pdf), "-"],
                                             check=True, capture_output=True, timeout=60).stdout.decode().split()).replace("-", "")
                if number <= len(prs.slides):
                    for shape in prs.slides[number - 1].shapes:
                        if not shape.has_text_frame:
                            continue
                        for word in shape.text.split():
                            # LibreOffice wraps and hyphenates at its own font sizes: words are
                            # compared without spaces and hyphens.
                            if word.replace("-", "") not in shown:
                                failures.append(f"{deck.name} page {number}: text {word!r} is missing")
            print(f"{deck.name}: {len(pages)} pages for {len(prs.slides)} slides, "
                  f"at most {worst:.2%} of a page in the default blue")
            if len(pages) != len(prs.slides):
                failures.append(f"{deck.name}: {len(pages)} pages for {len(prs.slides)} slides")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
