#!/usr/bin/env bash
# Builds and installs kavlo with pip, then makes a small deck on the embedded
# template (a title, bullets, a table, a picture and a chart), saves it,
# reopens it and writes its PDF and one PNG per slide.
set -euo pipefail
# PYTHON may name an interpreter relative to the folder the script was
# started from (venv/bin/python): it is made absolute before the script
# changes folder, keeping the path itself (a venv's interpreter is a link
# that must not be resolved), and passed on to the scripts it runs.
PY=${PYTHON:-python3}
case "$PY" in */*) PY="$(cd "$(dirname "$PY")" && pwd)/$(basename "$PY")" ;; esac
export PYTHON="$PY"
cd "$(dirname "$0")/.."
OUT=${KAVLO_DEMO_DIR:-/tmp/kavlo-demo}

echo "== installing the build tools and libraries kavlo needs (tools/bootstrap.sh)"
bash tools/bootstrap.sh
echo "== building kavlo and installing it into $("$PY" -c 'import sys; print(sys.executable)')"
echo "   (a Release build of the C++ core: about 15 minutes on two cores, 8 on four)"
# pip hides the build's output unless asked: -v shows it; only the compile
# steps are shown, one line each, so the progress is visible.
"$PY" -m pip install -v --disable-pip-version-check --no-build-isolation . 2>&1 |
  grep --line-buffered -E '^\s*\[[0-9]+/[0-9]+\]|Successfully installed|ERROR|error:' |
  sed -u -E 's/^\s*(\[[0-9]+\/[0-9]+\]) .*\/([^/ ]+)\.o$/   \1 \2/'
"$PY" -c "import kavlo._kavlo" || { echo "the build did not produce an importable kavlo" >&2; exit 1; }
mkdir -p "$OUT"
cd "$OUT"
"$PY" - "$OUT" <<'PY'
import struct
import sys
import zlib
from pathlib import Path

import kavlo
from kavlo.util import Inches, Pt

out = Path(sys.argv[1])
print("== kavlo", kavlo.__version__, "from", Path(kavlo._kavlo.__file__).parent)


def gradient_png(width=96, height=64):
    """A small PNG written here, so the demo needs no picture file."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"".join(bytes((x * 255 // width, y * 255 // height, 180)) for x in range(width))
                    for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Sales:
    """Chart data: categories, then (series name, values) pairs."""
    def _data(self):
        return (["Q1", "Q2", "Q3", "Q4"], [("2025", (4.1, 5.3, 4.8, 6.2)), ("2026", (4.9, 5.8, 6.1, 7.4))], None)


prs = kavlo.Presentation()  # the embedded default template
layouts = {layout.name: layout for layout in prs.slide_layouts}
print(f"template: {len(prs.slide_layouts)} layouts, slide {prs.slide_width.inches:.2f} x {prs.slide_height.inches:.2f} in")

title = prs.slides.add_slide(layouts["Title Slide"])
title.shapes.title.text = "Made by kavlo"
title.placeholders[1].text = "A deck built, saved, reopened and rendered"

bullets = prs.slides.add_slide(layouts["Title and Content"])
bullets.shapes.title.text = "What it does"
frame = bullets.placeholders[1].text_frame
frame.text = "Opens and saves decks byte-faithfully"
for text, level in [("Edits slides, shapes, text and tables", 0), ("every edit is one transaction", 1),
                    ("Renders PDF and PNG itself", 0)]:
    paragraph = frame.add_paragraph()
    paragraph.text = text
    paragraph.level = level

table_slide = prs.slides.add_slide(layouts["Title Only"])
table_slide.shapes.title.text = "A table"
table = table_slide.shapes.add_table(3, 3, Inches(1), Inches(2), Inches(11), Inches(1.5)).table
for row, values in enumerate([("Region", "2025", "2026"), ("North", "4.1", "4.9"), ("South", "5.3", "5.8")]):
    for col, value in enumerate(values):
        table.cell(row, col).text = value

picture_slide = prs.slides.add_slide(layouts["Title Only"])
picture_slide.shapes.title.text = "A picture and a chart"
picture_slide.shapes.add_picture(gradient_png(), Inches(0.9), Inches(2), width=Inches(4.5))
chart = picture_slide.shapes.add_chart(51, Inches(6), Inches(1.8), Inches(6.5), Inches(4.8), Sales())
chart.chart.has_legend = True

print("validation issues:", len(prs.validate()))
deck = out / "kavlo-demo.pptx"
prs.save(deck)
again = kavlo.Presentation(str(deck))
print(f"saved {deck} ({deck.stat().st_size:,} bytes); reopened with {len(again.slides)} slides:",
      [slide.shapes.title.text for slide in again.slides])

pdf = out / "kavlo-demo.pdf"
pdf.write_bytes(again.to_pdf())
print(f"wrote {pdf} ({pdf.stat().st_size:,} bytes, {len(again.slides)} pages)")
for index, png in enumerate(again.render_slides(dpi=96.0), start=1):
    path = out / f"kavlo-demo-{index}.png"
    path.write_bytes(png)
    print(f"wrote {path} ({len(png):,} bytes)")
PY
