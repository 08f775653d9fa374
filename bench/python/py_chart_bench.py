#!/usr/bin/env python3
"""Native chart drawing from Python: cost per point against chart size, and the
corpus decks that hold charts against LibreOffice.

1. Scale. Decks built from the default template with one slide holding one
   line chart (markers on, a category label per point, a legend) of 100 and of
   10,000 points, and the same deck without the chart. `to_pdf()` is timed on
   each, taking turns, and the figure is the chart's own time per point
   (the deck's time less the chartless deck's, over the point count) of the
   large chart over that of the small one (bar: under 1.5). `render_slides`
   at 50 dpi is reported the same way. The large chart's slide drawn by
   `render_slides(dpi=96)` against its `to_pdf()`, both of the whole deck,
   taking turns (bar: at most 2: the raster draws the PDF's geometry, with
   no work per point beyond it).
2. Corpus (with --decks DIR and LibreOffice installed). The decks of DIR that
   hold a chart part and that kavlo opens are handed to one
   `soffice --headless --convert-to pdf` call (its whole wall time, start-up
   included); kavlo's `to_pdf()` of each (from bytes already in memory) is
   timed in total. Bar: LibreOffice's time over kavlo's at least 10.

    bench/python/py_chart_bench.py [--build build] [--rounds 5] [--points 100,10000] [--decks DIR]

The ratios are measured within one run; on a shared machine the absolute
figures move with the load.
"""
import argparse
import gc
import os
import re
import shutil
import statistics
import sys
import tempfile
import time
import zipfile

from py_access import decks_kavlo_opens, import_kavlo, libreoffice_pdf_batch

SCALE_BAR = 1.5
RASTER_BAR = 2.0
SPEED_BAR = 10.0
NS_C = "http://schemas.openxmlformats.org/drawingml/2006/chart"
CT_CHART = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"


def line_chart(points):
    cats = "".join(f'<c:pt idx="{i}"><c:v>C{i}</c:v></c:pt>' for i in range(points))
    vals = "".join(f'<c:pt idx="{i}"><c:v>{(i * 37) % 101}</c:v></c:pt>' for i in range(points))
    series = (f'<c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:strRef><c:f>S!$B$1</c:f><c:strCache>'
              f'<c:ptCount val="1"/><c:pt idx="0"><c:v>Values</c:v></c:pt></c:strCache></c:strRef></c:tx>'
              f'<c:cat><c:strRef><c:f>S!$A$2</c:f><c:strCache><c:ptCount val="{points}"/>{cats}</c:strCache>'
              f'</c:strRef></c:cat><c:val><c:numRef><c:f>S!$B$2</c:f><c:numCache><c:formatCode>General'
              f'</c:formatCode><c:ptCount val="{points}"/>{vals}</c:numCache></c:numRef></c:val></c:ser>')
    axes = ('<c:catAx><c:axId val="1"/><c:scaling/><c:axPos val="b"/><c:majorTickMark val="out"/>'
            '<c:crossAx val="2"/></c:catAx><c:valAx><c:axId val="2"/><c:scaling/><c:axPos val="l"/>'
            '<c:majorGridlines/><c:crossAx val="1"/></c:valAx>')
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<c:chartSpace xmlns:c="{NS_C}" '
            'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><c:chart><c:plotArea>'
            f'<c:layout/><c:lineChart><c:grouping val="standard"/>{series}<c:marker val="1"/><c:axId val="1"/>'
            f'<c:axId val="2"/></c:lineChart>{axes}</c:plotArea><c:legend><c:legendPos val="r"/></c:legend>'
            '</c:chart></c:chartSpace>')


def chart_deck(decks, points):
    """The template with one slide holding one chart frame over a line chart of `points` points (none: no frame)."""
    parts = decks.entries(decks.add_slides(decks.template_bytes(), 1, shapes=0))
    if points:
        parts["ppt/charts/chart1.xml"] = line_chart(points).encode()
        parts["[Content_Types].xml"] = decks.insert_before_close(
            parts["[Content_Types].xml"], b"</Types>",
            f'<Override PartName="/ppt/charts/chart1.xml" ContentType="{CT_CHART}"/>'.encode())
        rels = decks.rels_name("ppt/slides/slide1.xml")
        parts[rels] = decks.insert_before_close(
            parts[rels], b"</Relationships>",
            f'<Relationship Id="rId7" Type="{decks.REL_DOC}chart" Target="../charts/chart1.xml"/>'.encode())
        frame = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="4" name="Chart 3"/><p:cNvGraphicFramePr/>'
                 '<p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x="457200" y="457200"/><a:ext cx="8229600" '
                 f'cy="5486400"/></p:xfrm><a:graphic><a:graphicData uri="{NS_C}"><c:chart xmlns:c="{NS_C}" '
                 'r:id="rId7"/></a:graphicData></a:graphic></p:graphicFrame>')
        parts["ppt/slides/slide1.xml"] = decks.insert_before_close(parts["ppt/slides/slide1.xml"], b"</p:spTree>",
                                                                   frame.encode())
    return decks.rezip(parts)


def best(call, rounds):
    times = []
    for _ in range(rounds):
        gc.collect()
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def scale(kavlo, decks, sizes, rounds):
    small, large = sizes
    prs = {n: kavlo.Presentation.from_bytes(chart_deck(decks, n)) for n in (0, small, large)}
    for n in (small, large):
        _pdf, diagnostics = prs[n].to_pdf_with_diagnostics()
        charts = [d for d in diagnostics if "chart" in d]
        if charts:
            raise SystemExit(f"the {n}-point chart is not drawn natively: {charts[0]}")
    pdf_seconds, raster_seconds = [], []
    for _ in range(rounds):
        pdf_seconds.append(best(lambda: prs[large].to_pdf(), 1))
        raster_seconds.append(best(lambda: prs[large].render_slides(dpi=96), 1))
    pdf, raster = min(pdf_seconds), min(raster_seconds)
    print(f"{large} points: to_pdf {pdf * 1e3:8.2f} ms, render_slides 96 dpi {raster * 1e3:8.2f} ms")
    print(f"figure\tchart slide of {large} points, render_slides 96 dpi / to_pdf\t{raster / pdf:.2f}\t<= {RASTER_BAR:g}")
    for label, call in (("to_pdf", lambda p: p.to_pdf()), ("render_slides 50 dpi", lambda p: p.render_slides(dpi=50))):
        seconds = {n: [] for n in prs}
        for _ in range(rounds):  # taking turns, so the load of the machine falls on all alike
            for n, p in prs.items():
                seconds[n].append(best(lambda: call(p), 1))
        t = {n: min(v) for n, v in seconds.items()}
        per_small = (t[small] - t[0]) / small
        per_large = (t[large] - t[0]) / large
        print(f"{label}: no chart {t[0] * 1e3:8.2f} ms, {small} points {t[small] * 1e3:8.2f} ms, "
              f"{large} points {t[large] * 1e3:8.2f} ms")
        print(f"  per point: {small} points {per_small * 1e6:8.2f} us, {large} points {per_large * 1e6:8.2f} us")
        if per_small > 0:
            print(f"figure\tchart {label}, per point {large} / {small}\t{per_large / per_small:.2f}\t< {SCALE_BAR}")


def has_chart(path):
    try:
        with zipfile.ZipFile(path) as z:
            return any(re.fullmatch(r"ppt/charts/chart\d+\.xml", n) for n in z.namelist())
    except zipfile.BadZipFile:
        return False


def corpus(kavlo, folder, rounds):
    soffice = shutil.which("soffice")
    if not soffice:
        print("LibreOffice is not installed: the corpus figures are skipped")
        return
    opened = decks_kavlo_opens(kavlo, folder, has_chart)
    if not opened:
        print(f"no deck of {folder} with a chart opens: nothing to compare")
        return
    with tempfile.TemporaryDirectory() as work:
        libreoffice_seconds, sizes = libreoffice_pdf_batch(soffice, opened, work)
    converted = sorted(sizes)
    presentations = [kavlo.Presentation.from_bytes(opened[name][1]) for name in converted]
    kavlo_seconds = best(lambda: [p.to_pdf() for p in presentations], rounds)
    print(f"{len(opened)} chart decks open in kavlo, {len(converted)} converted by LibreOffice")
    print(f"LibreOffice, one call      {libreoffice_seconds:9.2f} s")
    print(f"kavlo to_pdf, in total     {kavlo_seconds:9.2f} s (best of {rounds})")
    if kavlo_seconds > 0:
        print(f"figure\tchart decks PDF, LibreOffice time / kavlo time\t{libreoffice_seconds / kavlo_seconds:.1f}"
              f"\t>= {SPEED_BAR:.0f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--points", default="100,10000")
    parser.add_argument("--decks", default=os.environ.get("KAVLO_DECKS", ""))
    args = parser.parse_args()
    sizes = tuple(int(n) for n in args.points.split(","))
    if len(sizes) != 2 or min(sizes) < 1:
        parser.error("--points takes two positive counts, small then large")
    kavlo = import_kavlo(args.build)
    import decks  # tests/python, on the path from import_kavlo

    scale(kavlo, decks, sizes, args.rounds)
    if args.decks and os.path.isdir(args.decks):
        corpus(kavlo, args.decks, args.rounds)
    else:
        print(f"no deck corpus at {args.decks or '(none given)'}: the corpus figures are skipped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
