#!/usr/bin/env python3
"""Peak resident memory of a render, against the size of the deck it draws.

Three families of decks, each made once in this process and written to a
temporary folder; every measurement then opens its deck in a fresh
interpreter held to an address-space limit (--limit-gb, 3 by default, so
that one call never takes the memory of a shared machine), which reports its
resident memory just before the call and its peak during it:

- 25, 50, 100 and 200 slides of one line chart of 10,000 points each (made
  with add_chart), and the deck of one such chart: to_pdf() and
  render_slides(dpi=72). The peak of each deck against the one-chart deck's
  shows whether a render holds the data of every page until it ends.
- one text box holding 3, 10 and 30 MB of text: to_pdf() and
  render_slides(dpi=72).
- one doughnut chart whose caches hold 1,000,000 points (written into the
  chart part by hand, as add_chart refuses data its reader could not read
  back): to_pdf().

Printed per deck and call: the peak over the resident memory before the
call in MB, or the failure (a MemoryError under the limit counts as one).
Targets: each chart deck within 1.5 times the one-chart deck's peak, each
text and the doughnut under 1,000 MB.

    bench/python/py_render_memory.py [--build build] [--limit-gb 3]
"""
import argparse
import io
import json
import re
import resource
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

from py_access import ROOT, import_kavlo

CHART_COUNTS = (1, 25, 50, 100, 200)
CHART_POINTS = 10_000
TEXT_MB = (3, 10, 30)
DOUGHNUT_POINTS = 1_000_000
GROWTH_TARGET = 1.5
PEAK_TARGET_MB = 1000.0

CHILD = r"""
import json, sys
sys.path[:0] = json.loads(sys.argv[1])
import kavlo
kavlo.__path__.extend(json.loads(sys.argv[2]))
import kavlo._kavlo
path, call = sys.argv[3], sys.argv[4]

def status(field):
    with open("/proc/self/status", encoding="ascii") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise SystemExit(field)

prs = kavlo.Presentation(path)
try:
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
except OSError:
    pass
before = status("VmRSS")
try:
    if call == "to_pdf":
        prs.to_pdf()
    else:
        prs.render_slides(dpi=72)
    outcome = "ok"
except MemoryError:
    outcome = "MemoryError"
except Exception as e:
    outcome = type(e).__name__ + ": " + str(e)[:160]
print(json.dumps({"before": before, "peak": status("VmHWM"), "outcome": outcome}))
"""


class Data:
    def __init__(self, categories, series):
        self.categories, self.series = categories, series

    def _data(self):
        return (self.categories, self.series, None)


def chart_deck(kavlo, count, points=CHART_POINTS):
    prs = kavlo.Presentation()
    categories = [str(i) for i in range(points)]
    values = tuple(float((i * 37) % 101) for i in range(points))
    for _ in range(count):
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        slide.shapes.add_chart(65, 457200, 457200, 8229600, 5486400, Data(categories, [("Series", values)]))
    return bytes(prs.to_bytes())


def text_deck(kavlo, megabytes):
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    box = slide.shapes.add_textbox(914400, 914400, 7315200, 4572000)
    words = "lorem ipsum dolor sit amet consectetur "
    size = megabytes * 1_000_000
    box.text_frame.text = (words * (size // len(words) + 1))[:size]
    return bytes(prs.to_bytes())


def doughnut_deck(kavlo):
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.shapes.add_chart(-4120, 457200, 457200, 8229600, 5486400, Data(["a", "b", "c"], [("Share", (1.0, 2.0, 3.0))]))
    with zipfile.ZipFile(io.BytesIO(bytes(prs.to_bytes()))) as z:
        parts = {info.filename: z.read(info) for info in z.infolist()}
    name = next(n for n in parts if n.startswith("ppt/charts/chart") and n.endswith(".xml"))
    xml = parts[name].decode()
    n = DOUGHNUT_POINTS
    texts = "".join(f'<c:pt idx="{i}"><c:v>{i}</c:v></c:pt>' for i in range(n))
    numbers = "".join(f'<c:pt idx="{i}"><c:v>{1 + i % 7}</c:v></c:pt>' for i in range(n))
    xml = re.sub(r"(<c:cat>.*?<c:strCache>).*?(</c:strCache>)",
                 lambda m: f'{m.group(1)}<c:ptCount val="{n}"/>{texts}{m.group(2)}', xml, count=1, flags=re.S)
    xml = re.sub(r"(<c:val>.*?<c:numCache>.*?</c:formatCode>).*?(</c:numCache>)",
                 lambda m: f'{m.group(1)}<c:ptCount val="{n}"/>{numbers}{m.group(2)}', xml, count=1, flags=re.S)
    parts[name] = xml.encode()
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in parts.items():
            z.writestr(entry, data)
    return out.getvalue()


def measure(kavlo, path, call, limit_bytes):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit_bytes, limit_bytes))

    paths = [str(ROOT / "python")]
    done = subprocess.run([sys.executable, "-c", CHILD, json.dumps(paths), json.dumps(list(kavlo.__path__)),
                           str(path), call], capture_output=True, text=True, preexec_fn=limit)
    if done.returncode != 0:
        return None, (done.stderr.strip().splitlines() or ["killed"])[-1]
    m = json.loads(done.stdout)
    return (m["peak"] - m["before"]) / 1e6, m["outcome"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--limit-gb", type=float, default=3.0)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    limit_bytes = int(args.limit_gb * (1 << 30))
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        folder = Path(tmp)
        for call in ("to_pdf", "render_slides"):
            one = None
            for count in CHART_COUNTS:
                path = folder / f"charts-{count}.pptx"
                if not path.exists():
                    path.write_bytes(chart_deck(kavlo, count))
                mb, outcome = measure(kavlo, path, call, limit_bytes)
                if count == 1:
                    one = mb
                    print(f"{call:<14} 1 chart of {CHART_POINTS} points: peak {mb:8.1f} MB  {outcome}")
                    continue
                ratio = mb / one if mb is not None and one else float("inf")
                ok &= outcome == "ok" and ratio <= GROWTH_TARGET
                shown = f"{mb:8.1f} MB" if mb is not None else "  failed"
                print(f"{call:<14} {count:3} charts: peak {shown}  {ratio:5.2f}x one chart  {outcome}")
                print(f"figure\tpy render peak, {count} charts of {CHART_POINTS} points over one, {call}\t{ratio:.2f}"
                      f"\t<= {GROWTH_TARGET}")
        for megabytes in TEXT_MB:
            path = folder / f"text-{megabytes}.pptx"
            path.write_bytes(text_deck(kavlo, megabytes))
            for call in ("to_pdf", "render_slides"):
                mb, outcome = measure(kavlo, path, call, limit_bytes)
                ok &= outcome == "ok" and mb is not None and mb < PEAK_TARGET_MB
                shown = f"{mb:8.1f} MB" if mb is not None else "  failed"
                print(f"{call:<14} {megabytes:3} MB of text in one box: peak {shown}  {outcome}")
                print(f"figure\tpy render peak MB, {megabytes} MB of text, {call}\t{mb if mb is not None else -1:.1f}"
                      f"\t< {PEAK_TARGET_MB:g}")
        path = folder / "doughnut.pptx"
        path.write_bytes(doughnut_deck(kavlo))
        mb, outcome = measure(kavlo, path, "to_pdf", limit_bytes)
        ok &= outcome == "ok" and mb is not None and mb < PEAK_TARGET_MB
        shown = f"{mb:8.1f} MB" if mb is not None else "  failed"
        print(f"to_pdf         doughnut of {DOUGHNUT_POINTS} points ({path.stat().st_size / 1e6:.1f} MB deck): "
              f"peak {shown}  {outcome}")
        print(f"figure\tpy render peak MB, doughnut of {DOUGHNUT_POINTS} points, to_pdf\t"
              f"{mb if mb is not None else -1:.1f}\t< {PEAK_TARGET_MB:g}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
