#!/usr/bin/env python3
"""How kavlo draws the charts of a folder of decks, beside LibreOffice.

For every deck that kavlo opens, the slides whose own part relates to a chart
are the chart slides. The script reports:

- per chart part of those slides, its plot family (the first child of
  c:plotArea whose name ends in "Chart") and whether kavlo drew it natively or
  fell back, with the fallback reasons counted (from
  `to_pdf_with_diagnostics()`);
- for natively drawn charts, whether every cached series name and category
  text of the chart is found by `pdftotext` on its page of kavlo's PDF;
- with --reference (a folder of LibreOffice PDFs, `<stem>.pdf`, as
  `soffice --headless --convert-to pdf` writes them), the windowed SSIM
  (7 x 7 windows, grey) at --dpi of each chart slide (`render_slides`)
  against `pdftoppm` of LibreOffice's page: median and the lowest slides;
- the raster/PDF agreement of the chart slides: `render_slides` against
  `pdftoppm` of kavlo's own PDF at --agreement-dpi.

With --dump DIR, every chart slide is written as a PNG with kavlo on the left
and LibreOffice on the right; with --dump-agreement DIR, kavlo's raster on the
left and poppler's page of kavlo's PDF on the right, at --agreement-dpi.

    tools/render/chart_corpus_check.py --decks DIR [--reference REF] [--build build] [--dump OUT] [--json out.json]

Needs numpy, pdftotext and pdftoppm (poppler-utils). Not part of the test suite.
"""
from __future__ import annotations

import argparse
import collections
import json
import posixpath
import re
import statistics
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path
from xml.etree import ElementTree as ET

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
from raster_pdf_agreement import decode_png, encode_png, grey, import_kavlo, poppler_pages, ssim, to_rgb  # noqa: E402

NS = {
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "c": "http://schemas.openxmlformats.org/drawingml/2006/chart",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
}
CHART_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart"
TYPED = {"barChart", "lineChart", "pieChart", "doughnutChart", "areaChart", "scatterChart", "radarChart",
         "bar3DChart", "line3DChart", "area3DChart", "pie3DChart", "bubbleChart", "stockChart", "ofPieChart",
         "surfaceChart", "surface3DChart"}


def typed(family: str) -> bool:
    """Whether kavlo draws a plot area of these families ("a+b" for a combination) itself."""
    return all(part in TYPED for part in family.split("+"))
DECK_SUFFIXES = {".pptx", ".pptm", ".potx", ".potm", ".ppsx", ".ppsm"}


def rels_of(z: zipfile.ZipFile, part: str) -> list[ET.Element]:
    folder, name = posixpath.split(part)
    path = posixpath.join(folder, "_rels", name + ".rels")
    try:
        return list(ET.fromstring(z.read(path)).findall("rel:Relationship", NS))
    except KeyError:
        return []


def target(part: str, rel: ET.Element) -> str:
    return posixpath.normpath(posixpath.join(posixpath.dirname(part), rel.get("Target")))


def chart_slides(deck: Path) -> list[tuple[int, list[str]]]:
    """(slide index from 0, chart part names) for every slide that relates to a chart, in slide order."""
    with zipfile.ZipFile(deck) as z:
        presentation = "ppt/presentation.xml"
        by_id = {r.get("Id"): target(presentation, r) for r in rels_of(z, presentation)}
        root = ET.fromstring(z.read(presentation))
        out = []
        for index, sld in enumerate(root.findall("p:sldIdLst/p:sldId", NS)):
            slide = by_id.get(sld.get(f"{{{NS['r']}}}id"))
            if not slide:
                continue
            charts = [target(slide, r) for r in rels_of(z, slide) if r.get("Type") == CHART_TYPE]
            if charts:
                out.append((index, charts))
        return out


def chart_facts(deck: Path, part: str) -> tuple[str, list[str]]:
    """The plot family of a chart part and its cached series and category texts."""
    with zipfile.ZipFile(deck) as z:
        root = ET.fromstring(z.read(part))
    area = root.find("c:chart/c:plotArea", NS)
    families = [child.tag.split("}")[1] for child in (area if area is not None else [])
                if child.tag.endswith("Chart")]
    family = "+".join(families) or "none"
    texts = []
    # A pie or doughnut legend names its categories, not its series.
    slices = family in {"pieChart", "pie3DChart", "doughnutChart"}
    paths = ("c:cat/c:strRef/c:strCache/c:pt/c:v",) if slices else (
        "c:tx/c:strRef/c:strCache/c:pt/c:v", "c:cat/c:strRef/c:strCache/c:pt/c:v")
    for ser in root.iter(f"{{{NS['c']}}}ser"):
        for path in paths:
            for v in ser.findall(path, NS):
                if v.text and v.text.strip():
                    texts.append(v.text.strip())
    return family, list(dict.fromkeys(texts))


def page_text(pdf: Path, page: int) -> str:
    run = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), str(pdf), "-"], capture_output=True,
                         text=True)
    return re.sub(r"\s+", " ", run.stdout)


def fit(a: np.ndarray, shape) -> np.ndarray:
    h, w = shape
    out = np.full((h, w), 255.0)
    out[: min(h, a.shape[0]), : min(w, a.shape[1])] = a[:h, :w]
    return out


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--decks", required=True)
    parser.add_argument("--reference")
    parser.add_argument("--build", default="build")
    parser.add_argument("--dpi", type=float, default=50)
    parser.add_argument("--agreement-dpi", type=float, default=30)
    parser.add_argument("--dump")
    parser.add_argument("--dump-agreement")
    parser.add_argument("--json")
    parser.add_argument("--lowest", type=int, default=5)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    dump = Path(args.dump) if args.dump else None
    if dump:
        dump.mkdir(parents=True, exist_ok=True)
    dump_agreement = Path(args.dump_agreement) if args.dump_agreement else None
    if dump_agreement:
        dump_agreement.mkdir(parents=True, exist_ok=True)
    families = collections.Counter()
    native = collections.Counter()
    reasons = collections.Counter()
    text_misses = []
    ssims, agreements = [], []
    records = []
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        for deck in sorted(p for p in Path(args.decks).iterdir() if p.suffix.lower() in DECK_SUFFIXES):
            try:
                prs = kavlo.Presentation(str(deck))
            except Exception as exc:  # noqa: BLE001  a deck kavlo refuses is counted, not fatal
                try:
                    names = zipfile.ZipFile(deck).namelist()
                except (zipfile.BadZipFile, OSError):
                    names = []  # not a ZIP at all (an encrypted or legacy binary file): no chart to count
                reasons[f"deck not opened: {type(exc).__name__}"] += len(
                    [p for p in names if re.fullmatch(r"ppt/charts/chart\d+\.xml", p)])
                continue
            slides = chart_slides(deck)
            if not slides:
                continue
            pdf, diagnostics = prs.to_pdf_with_diagnostics()
            pdf_path = work / "kavlo.pdf"
            pdf_path.write_bytes(pdf)
            fallbacks = [d for d in diagnostics if d.startswith("unsupported chart rendered as")]
            for d in fallbacks:
                reasons[re.sub(r"`[^`]*`", "`...`", d.split(": ", 1)[1] if ": " in d else d)] += 1
            own = poppler_pages(pdf, args.agreement_dpi, work)
            reference = None
            if args.reference:
                ref_pdf = Path(args.reference) / (deck.stem + ".pdf")
                if ref_pdf.is_file():
                    reference = poppler_pages(ref_pdf.read_bytes(), args.dpi, work)
            indexes = [i for i, _ in slides]
            rasters = prs.render_slides(dpi=args.dpi, slides=indexes)
            low_rasters = prs.render_slides(dpi=args.agreement_dpi, slides=indexes)
            deck_charts = [(i, part, *chart_facts(deck, part)) for i, parts in slides for part in parts]
            for index, part, family, texts in deck_charts:
                families[family] += 1
                text = page_text(pdf_path, index + 1)
                # A chart that falls back without a cached picture shows the labelled placeholder; a slide
                # whose placeholders outnumber its charts of other families has a typed chart among them.
                others = sum(1 for i, _, f, _ in deck_charts if i == index and not typed(f))
                drawn = typed(family) and text.count("Unsupported chart") <= others
                if drawn:
                    native[family] += 1
                    missing = [t for t in texts if re.sub(r"\s+", " ", t) not in text]
                    if missing:
                        text_misses.append((deck.stem, index + 1, missing[:5]))
                record = {"deck": deck.stem, "slide": index + 1, "part": part, "family": family, "native": drawn}
                records.append(record)
                if any(r["deck"] == deck.stem and r["slide"] == index + 1 and "agreement" in r for r in records):
                    continue  # a slide's pictures are compared once, with its first chart
                slot = indexes.index(index)
                mine = grey(decode_png(rasters[slot]))
                if reference is not None and index < len(reference):
                    theirs = grey(reference[index])
                    value = ssim(mine, fit(theirs, mine.shape))
                    record["ssim"] = value
                    ssims.append((value, deck.stem, index + 1, family))
                    if dump:
                        left = to_rgb(decode_png(rasters[slot]))
                        right = reference[index][: left.shape[0], : left.shape[1]]
                        if right.shape != left.shape:
                            right = np.full_like(left, 255)
                        side = np.concatenate([left, np.full((left.shape[0], 6, 3), 128, np.uint8), right], axis=1)
                        (dump / f"{deck.stem[:60]}-{index + 1}.png").write_bytes(encode_png(side))
                if index < len(own):
                    low = grey(decode_png(low_rasters[slot]))
                    agreement = ssim(low, fit(grey(own[index]), low.shape))
                    record["agreement"] = agreement
                    agreements.append(agreement)
                    if dump_agreement:
                        left = to_rgb(decode_png(low_rasters[slot]))
                        right = own[index][: left.shape[0], : left.shape[1]]
                        if right.shape != left.shape:
                            right = np.full_like(left, 255)
                        side = np.concatenate([left, np.full((left.shape[0], 4, 3), 128, np.uint8), right], axis=1)
                        (dump_agreement / f"{agreement:.3f}-{deck.stem[:50]}-{index + 1}.png").write_bytes(
                            encode_png(side))
    total = sum(families.values())
    print(f"chart parts on chart slides: {total}")
    for family, n in families.most_common():
        print(f"  {family}: {n}, drawn natively {native[family]}")
    print(f"natively drawn: {sum(native.values())}")
    print("fallbacks by reason:")
    for reason, n in reasons.most_common():
        print(f"  {n} {reason}")
    print(f"native charts with texts missing from pdftotext: {len(text_misses)}")
    for miss in text_misses:
        print(f"  {miss}")
    if ssims:
        values = [v for v, *_ in ssims]
        native_values = [r["ssim"] for r in records if "ssim" in r and any(
            o["native"] for o in records if o["deck"] == r["deck"] and o["slide"] == r["slide"])]
        print(f"SSIM against LibreOffice at {args.dpi:g} dpi: median {statistics.median(values):.4f} over "
              f"{len(values)} chart slides")
        if native_values:
            print(f"  slides with a native chart: median {statistics.median(native_values):.4f} over "
                  f"{len(native_values)}")
        for value, stem, page, family in sorted(ssims)[: args.lowest]:
            print(f"  {value:.4f} {stem} slide {page} ({family})")
    if agreements:
        print(f"raster/PDF agreement at {args.agreement_dpi:g} dpi: median {statistics.median(agreements):.4f}, "
              f"lowest {min(agreements):.4f} over {len(agreements)} chart slides")
        native_agreements = [r["agreement"] for r in records if "agreement" in r and any(
            o["native"] for o in records if o["deck"] == r["deck"] and o["slide"] == r["slide"])]
        if native_agreements:
            print(f"  slides with a native chart: median {statistics.median(native_agreements):.4f}, "
                  f"lowest {min(native_agreements):.4f} over {len(native_agreements)}")
    if args.json:
        Path(args.json).write_text(json.dumps(records, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
