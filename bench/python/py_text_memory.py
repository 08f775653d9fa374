#!/usr/bin/env python3
"""Resident memory that laying out a long text takes, per byte of the text.

One slide with one text box (Presentation() and the Python API, wrapped
lines) holding --large bytes of text, either as one run or as paragraphs of
80 bytes; each deck is made and laid out in a fresh interpreter, which
reports its resident memory just before the call and its peak during it.
The calls: to_pdf(), render_slides(), fit_report() and text_layout(), each
of which lays the text out. Printed per call and shape: the peak over the
resident memory before the call, in MB and per byte of text, and the same
per byte for --small bytes of text against the large one (how the cost
grows with the text: a constant per byte keeps it near 1).

Targets: the peak of each call on the large text (3 MB by default) under
500 MB, and the large text's bytes per byte within 1.3 times the small
one's (300 KB by default).

    bench/python/py_text_memory.py [--build build] [--large 3000000] [--small 300000]
"""
import argparse
import json
import subprocess
import sys

from py_access import ROOT, import_kavlo

PEAK_TARGET_MB = 500.0
GROWTH_TARGET = 1.3
CALLS = ("to_pdf", "render_slides", "fit_report", "text_layout")
SHAPES = ("one run", "paragraphs")

CHILD = r"""
import json, sys
sys.path[:0] = json.loads(sys.argv[1])
import kavlo
kavlo.__path__.extend(json.loads(sys.argv[2]))
import kavlo._kavlo
size, shape, call = int(sys.argv[3]), sys.argv[4], sys.argv[5]

def status(field):
    with open("/proc/self/status", encoding="ascii") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise SystemExit(field)

prs = kavlo.Presentation()
slide = prs.slides.add_slide(prs.slide_layouts[6])
box = slide.shapes.add_textbox(914400, 914400, 7315200, 4572000)
words = "lorem ipsum dolor sit amet consectetur "
if shape == "one run":
    text = (words * (size // len(words) + 1))[:size]
else:
    line = (words * 3)[:79]
    text = "\n".join([line] * (size // 80))
box.text_frame.text = text
del text
# The peak becomes what is resident now, where the kernel allows it.
try:
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
except OSError:
    pass
before = status("VmRSS")
getattr(prs, call)()
print(json.dumps({"before": before, "peak": status("VmHWM")}))
"""


def measure(kavlo, size, shape, call):
    paths = [str(ROOT / "python")]
    done = subprocess.run([sys.executable, "-c", CHILD, json.dumps(paths), json.dumps(list(kavlo.__path__)), str(size),
                           shape, call], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{call} on {shape}: {done.stderr.strip()}")
    m = json.loads(done.stdout)
    return m["peak"] - m["before"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--large", type=int, default=3_000_000)
    parser.add_argument("--small", type=int, default=300_000)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    ok = True
    for shape in SHAPES:
        for call in CALLS:
            large = measure(kavlo, args.large, shape, call)
            small = measure(kavlo, args.small, shape, call)
            mb = large / 1e6
            per_byte = large / args.large
            growth = per_byte / max(small / args.small, 1e-9)
            ok &= mb < PEAK_TARGET_MB and growth < GROWTH_TARGET
            name = f"{call}, {shape}"
            print(f"{name:<28} {args.large / 1e6:.1f} MB text: peak {mb:7.1f} MB  {per_byte:6.1f} B/B"
                  f"  (against {args.small / 1e6:.1f} MB: {growth:4.2f}x per byte)")
            print(f"figure\tpy text layout peak MB, {args.large / 1e6:g} MB of text, {name}\t{mb:.1f}\t< {PEAK_TARGET_MB:g}")
            print(f"figure\tpy text layout peak per byte, {args.large / 1e6:g} MB over {args.small / 1e6:g} MB of text,"
                  f" {name}\t{growth:.2f}\t< {GROWTH_TARGET}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
