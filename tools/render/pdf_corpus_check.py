#!/usr/bin/env python3
"""Checks kavlo's PDF output against outside tools and against LibreOffice.

The decks: every file of a corpus folder that kavlo opens, plus decks built
here with the kavlo API (text, bullets, tables, pictures, shapes; a few
hundred slides). All of them go to one `soffice --headless --convert-to pdf`
call; for every deck LibreOffice converts, kavlo's `to_pdf()` of the same
bytes is checked:

  qpdf       `qpdf --check` passes
  fonts      `pdffonts` lists no font that is not embedded
  words      `pdftotext` finds at least 95 % of the words of each shown
             slide on that slide's page (kavlo renders hidden slides as well,
             so its page i is slide i; LibreOffice leaves hidden slides out)
  ssim       kavlo's page of each shown slide against LibreOffice's, both
             rasterised in grey at 30 dpi by `pdftoppm`, scaled to one size,
             compared with a windowed SSIM (7x7 windows); a deck's score is
             the mean over its pages

It prints one line per deck that fails a check, the median SSIM and the ten
lowest decks. With --pictures N it writes side-by-side PNG images (kavlo left,
LibreOffice right) of the ten lowest decks and of N decks spread over the
SSIM ranking into WORK/side.

    tools/render/pdf_corpus_check.py [--build build] [--decks DIR] [--api-slides 300]
                              [--work DIR] [--reuse] [--pictures 20]

--work keeps the files (default: a temporary folder); --reuse takes
LibreOffice's PDFs from an earlier run of the same WORK instead of converting
again. A tool, not a test: it needs LibreOffice, poppler-utils, qpdf and numpy.
"""
from __future__ import annotations

import argparse
import io
import json
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ET
import zipfile
import zlib
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main"
NS_P = "http://schemas.openxmlformats.org/presentationml/2006/main"
NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
NS_MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
STRICT = {
    "http://purl.oclc.org/ooxml/drawingml/main": NS_A,
    "http://purl.oclc.org/ooxml/presentationml/main": NS_P,
    "http://purl.oclc.org/ooxml/officeDocument/relationships": NS_R,
}
WORD_BAR = 0.95
WORD = re.compile(r"\w+", re.UNICODE)


def import_kavlo(build: str):
    """kavlo from this tree, with the extension of BUILD/python/kavlo."""
    sys.path.insert(0, str(ROOT / "python"))
    import kavlo

    ext_dir = Path(build).resolve() / "python" / "kavlo"
    if ext_dir.is_dir() and str(ext_dir) not in kavlo.__path__:
        kavlo.__path__.append(str(ext_dir))
    import kavlo._kavlo  # noqa: F401  fail early when the extension is missing
    return kavlo


# --- Images ------------------------------------------------------------------

def png_bytes(pixels: np.ndarray) -> bytes:
    """A PNG file of an 8-bit grey (h, w) or RGB (h, w, 3) array."""
    if pixels.ndim == 2:
        colour, rows = 0, pixels
    else:
        colour, rows = 2, pixels.reshape(pixels.shape[0], -1)
    height, width = pixels.shape[:2]
    raw = b"".join(b"\0" + row.tobytes() for row in rows.astype(np.uint8))

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


def read_pnm(path: Path) -> np.ndarray:
    """A binary PGM (P5) or PPM (P6) file as an array."""
    data = path.read_bytes()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    kind, width, height = fields[0], int(fields[1]), int(fields[2])
    channels = 1 if kind == b"P5" else 3
    pixels = np.frombuffer(data, np.uint8, width * height * channels, pos)
    return pixels.reshape(height, width) if channels == 1 else pixels.reshape(height, width, 3)


def rasterise(pdf: Path, folder: Path, dpi: int, grey: bool) -> list[np.ndarray]:
    """The pages of `pdf` as arrays, in page order."""
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("p-*"):
        old.unlink()
    args = ["pdftoppm", "-r", str(dpi)] + (["-gray"] if grey else []) + [str(pdf), str(folder / "p")]
    subprocess.run(args, capture_output=True, timeout=600)
    pages = sorted(folder.glob("p-*"), key=lambda p: int(re.search(r"-(\d+)\.", p.name).group(1)))
    return [read_pnm(p) for p in pages]


def resize(image: np.ndarray, height: int, width: int) -> np.ndarray:
    """Bilinear scaling of a grey image to (height, width)."""
    h, w = image.shape
    if (h, w) == (height, width):
        return image.astype(np.float64)
    ys = np.clip((np.arange(height) + 0.5) * h / height - 0.5, 0, h - 1)
    xs = np.clip((np.arange(width) + 0.5) * w / width - 0.5, 0, w - 1)
    y0, x0 = np.floor(ys).astype(int), np.floor(xs).astype(int)
    y1, x1 = np.minimum(y0 + 1, h - 1), np.minimum(x0 + 1, w - 1)
    fy, fx = (ys - y0)[:, None], (xs - x0)[None, :]
    src = image.astype(np.float64)
    top = src[y0][:, x0] * (1 - fx) + src[y0][:, x1] * fx
    bottom = src[y1][:, x0] * (1 - fx) + src[y1][:, x1] * fx
    return top * (1 - fy) + bottom * fy


def box_mean(image: np.ndarray, size: int) -> np.ndarray:
    """Means over every size x size window that lies inside the image."""
    total = np.cumsum(np.cumsum(np.pad(image, ((1, 0), (1, 0))), axis=0), axis=1)
    window = total[size:, size:] - total[:-size, size:] - total[size:, :-size] + total[:-size, :-size]
    return window / (size * size)


def ssim(a: np.ndarray, b: np.ndarray, window: int = 7) -> float:
    """Mean structural similarity of two grey images (0..255) of one size,
    uniform windows, the usual constants, sample covariances."""
    if min(a.shape) < window:
        return float(np.array_equal(a, b))
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    n = window * window
    correction = n / (n - 1)
    mu_a, mu_b = box_mean(a, window), box_mean(b, window)
    var_a = (box_mean(a * a, window) - mu_a * mu_a) * correction
    var_b = (box_mean(b * b, window) - mu_b * mu_b) * correction
    cov = (box_mean(a * b, window) - mu_a * mu_b) * correction
    value = ((2 * mu_a * mu_b + c1) * (2 * cov + c2)) / ((mu_a ** 2 + mu_b ** 2 + c1) * (var_a + var_b + c2))
    return float(value.mean())


# --- What a deck holds ----------------------------------------------------------

def strict_to_transitional(data: bytes) -> bytes:
    for strict, transitional in STRICT.items():
        data = data.replace(strict.encode(), transitional.encode())
    return data


def slide_parts(z: zipfile.ZipFile) -> list[str]:
    """The slide part names in the presentation's slide order."""
    names = set(z.namelist())
    main = None
    rels = ET.fromstring(strict_to_transitional(z.read("_rels/.rels")))
    for rel in rels:
        if rel.get("Type", "").endswith("/officeDocument"):
            main = rel.get("Target").lstrip("/")
    if main is None or main not in names:
        return []
    folder = main.rsplit("/", 1)[0]
    rel_part = f"{folder}/_rels/{main.rsplit('/', 1)[1]}.rels"
    targets = {}
    if rel_part in names:
        for rel in ET.fromstring(strict_to_transitional(z.read(rel_part))):
            target = rel.get("Target", "")
            full = target.lstrip("/") if target.startswith("/") else os.path.normpath(f"{folder}/{target}")
            targets[rel.get("Id")] = full
    root = ET.fromstring(strict_to_transitional(z.read(main)))
    out = []
    for sld in root.iter(f"{{{NS_P}}}sldId"):
        target = targets.get(sld.get(f"{{{NS_R}}}id"))
        if target in names:
            out.append(target)
    return out


def visible_words(root: ET.Element) -> list[str]:
    """The words of the slide's own text (runs, not fields), leaving out hidden
    shapes and the fallback branch of alternate content."""
    words: list[str] = []

    def walk(node: ET.Element, hidden: bool) -> None:
        tag = node.tag
        if tag == f"{{{NS_MC}}}Fallback":
            return
        if tag in (f"{{{NS_P}}}sp", f"{{{NS_P}}}grpSp", f"{{{NS_P}}}graphicFrame", f"{{{NS_P}}}pic"):
            for pr in node.iter(f"{{{NS_P}}}cNvPr"):
                if pr.get("hidden") in ("1", "true"):
                    hidden = True
                break
        if tag == f"{{{NS_A}}}p":
            # Runs of one paragraph join up: "2" and a raised "nd" are one word.
            if not hidden:
                text = "".join(" " if child.tag == f"{{{NS_A}}}br" else
                               "".join(t.text or "" for t in child.iter(f"{{{NS_A}}}t"))
                               for child in node if child.tag in (f"{{{NS_A}}}r", f"{{{NS_A}}}br"))
                words.extend(normalise_words(text))
            return
        for child in node:
            walk(child, hidden)

    walk(root, False)
    return words


def normalise_words(text: str) -> list[str]:
    return WORD.findall(unicodedata.normalize("NFKC", text).casefold())


def deck_slides(data: bytes) -> list[tuple[bool, list[str]]]:
    """(shown, words) of every slide in order."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        out = []
        for part in slide_parts(z):
            root = ET.fromstring(strict_to_transitional(z.read(part)))
            shown = root.get("show") not in ("0", "false")
            out.append((shown, visible_words(root)))
        return out


# --- Decks made with the API ------------------------------------------------------

def gradient_png(width: int, height: int, seed: int) -> bytes:
    y, x = np.mgrid[0:height, 0:width]
    rgb = np.stack([(x * 255 // max(width - 1, 1) + seed * 40) % 256,
                    (y * 255 // max(height - 1, 1)) % 256,
                    ((x + y) * 7 + seed * 90) % 256], axis=-1)
    return png_bytes(rgb.astype(np.uint8))


LOREM = ("the quick brown fox jumps over the lazy dog while seven bold wizards quietly vex "
         "jumbo planes and grumpy sheep munch fresh green clover under a pale sky").split()


def phrase(seed: int, count: int) -> str:
    return " ".join(LOREM[(seed * 7 + i * 3) % len(LOREM)] for i in range(count))


def api_decks(kavlo, slides: int) -> dict[str, bytes]:
    """Decks built with the kavlo API, five kinds of slide in turn, 30 slides a deck."""
    from kavlo.util import Emu, Pt  # noqa: F401
    from kavlo.dml.color import RGBColor
    presets = ["rect", "roundRect", "ellipse", "triangle", "rightArrow", "star5", "hexagon", "chevron",
               "cloud", "heart", "donut", "can", "cube", "wedgeRectCallout", "flowChartDecision"]
    out = {}
    per_deck = 30
    made = 0
    deck_no = 0
    while made < slides:
        prs = kavlo.Presentation()
        for k in range(min(per_deck, slides - made)):
            n = made + k
            kind = n % 5
            if kind == 0:  # title and text
                slide = prs.slides.add_slide(prs.slide_layouts[1])
                slide.shapes.title.text = f"Slide {n} " + phrase(n, 3)
                body = slide.placeholders[1].text_frame
                body.text = phrase(n + 1, 12)
                for j in range(3):
                    p = body.add_paragraph()
                    p.text = phrase(n + j + 2, 6 + j)
            elif kind == 1:  # bullets at levels, formatted runs
                slide = prs.slides.add_slide(prs.slide_layouts[1])
                slide.shapes.title.text = f"Bullets {n}"
                body = slide.placeholders[1].text_frame
                body.text = phrase(n, 5)
                for j in range(5):
                    p = body.add_paragraph()
                    p.level = j % 4
                    run = p.add_run()
                    run.text = phrase(n + j, 4)
                    run.font.bold = j % 2 == 0
                    run.font.italic = j % 3 == 0
                    run.font.size = Pt(14 + 2 * j)
                    run.font.color.rgb = RGBColor((40 * j) % 256, 60, 200 - 30 * j)
            elif kind == 2:  # a table
                slide = prs.slides.add_slide(prs.slide_layouts[5])
                slide.shapes.title.text = f"Table {n}"
                rows, cols = 3 + n % 3, 3 + n % 2
                table = slide.shapes.add_table(rows, cols, Emu(457200), Emu(1600200),
                                               Emu(8229600), Emu(370840 * rows)).table
                for r in range(rows):
                    for c in range(cols):
                        table.cell(r, c).text = phrase(n + r * cols + c, 2)
            elif kind == 3:  # pictures
                slide = prs.slides.add_slide(prs.slide_layouts[6])
                for j in range(3):
                    image = io.BytesIO(gradient_png(64 + 32 * j, 48 + 16 * j, n + j))
                    slide.shapes.add_picture(image, Emu(457200 + j * 2743200), Emu(1371600),
                                             width=Emu(2286000))
                box = slide.shapes.add_textbox(Emu(457200), Emu(4572000), Emu(8229600), Emu(914400))
                box.text_frame.text = f"Pictures {n} " + phrase(n, 6)
            else:  # filled shapes with text
                slide = prs.slides.add_slide(prs.slide_layouts[6])
                for j in range(4):
                    name = presets[(n + j) % len(presets)]
                    shape = slide.shapes.add_shape(name, Emu(457200 + j * 2057400), Emu(1828800),
                                                   Emu(1828800), Emu(1828800))
                    shape.fill.solid()
                    shape.fill.fore_color.rgb = RGBColor((60 * j + n) % 256, 120, (200 + 20 * j) % 256)
                    shape.text_frame.text = phrase(n + j, 2)
            made += 1
        out[f"api{deck_no:02d}.pptx"] = bytes(prs.to_bytes())
        deck_no += 1
    return out


# --- The checks ----------------------------------------------------------------------

def run_libreoffice(inputs: list[Path], out: Path, profile: Path) -> None:
    out.mkdir(parents=True, exist_ok=True)
    command = ["soffice", f"-env:UserInstallation={profile.as_uri()}", "--headless", "--convert-to", "pdf",
               "--outdir", str(out), *map(str, inputs)]
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=7200)


def check_qpdf(pdf: Path) -> str | None:
    done = subprocess.run(["qpdf", "--check", str(pdf)], capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        lines = [l for l in (done.stdout + done.stderr).splitlines() if "WARNING" in l or "error" in l.lower()]
        return "qpdf: " + ("; ".join(lines[:3]) or f"exit {done.returncode}")
    return None


def check_fonts(pdf: Path) -> str | None:
    done = subprocess.run(["pdffonts", str(pdf)], capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        return f"pdffonts: exit {done.returncode}"
    lines = done.stdout.splitlines()
    if len(lines) < 2:
        return None
    header = lines[0]
    column = header.index("emb")
    bad = [l.split()[0] for l in lines[2:] if l[column:column + 3].strip() != "yes"]
    return f"fonts not embedded: {', '.join(bad[:5])}" if bad else None


def page_words(pdf: Path, page: int) -> set[str]:
    done = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-enc", "UTF-8", str(pdf), "-"],
                          capture_output=True, timeout=300)
    return set(normalise_words(done.stdout.decode("utf-8", "replace")))


def check_words(pdf: Path, slides: list[tuple[bool, list[str]]]) -> list[str]:
    faults = []
    for index, (shown, words) in enumerate(slides):
        if not shown or not words:
            continue
        found = page_words(pdf, index + 1)
        expected = set(words)
        missing = sorted(expected - found)
        share = 1 - len(missing) / len(expected)
        if share < WORD_BAR:
            faults.append(f"slide {index + 1}: {share:.0%} of {len(expected)} words, missing {' '.join(missing[:8])}")
    return faults


def compare_pages(kavlo_pdf: Path, lo_pdf: Path, shown: list[int], work: Path) -> list[float]:
    """SSIM of kavlo's page of each shown slide (0-based slide indices) against
    LibreOffice's pages in order."""
    ours = rasterise(kavlo_pdf, work / "k", 30, True)
    theirs = rasterise(lo_pdf, work / "l", 30, True)
    scores = []
    for rank, slide in enumerate(shown):
        if slide >= len(ours) or rank >= len(theirs):
            scores.append(0.0)
            continue
        a = ours[slide]
        b = resize(theirs[rank], *a.shape)
        scores.append(ssim(a.astype(np.float64), b))
    return scores


def side_by_side(kavlo_pdf: Path, lo_pdf: Path, shown: list[int], target: Path, work: Path, pages: int) -> None:
    ours = rasterise(kavlo_pdf, work / "kc", 40, False)
    theirs = rasterise(lo_pdf, work / "lc", 40, False)
    rows = []
    for rank, slide in enumerate(shown[:pages]):
        if slide >= len(ours) or rank >= len(theirs):
            break
        a, b = ours[slide], theirs[rank]
        height = max(a.shape[0], b.shape[0])
        pad = lambda m: np.pad(m, ((0, height - m.shape[0]), (0, 0), (0, 0)), constant_values=255)
        gap = np.full((height, 6, 3), (255, 0, 0), np.uint8)
        rows.append(np.concatenate([pad(a), gap, pad(b)], axis=1))
    if not rows:
        return
    width = max(r.shape[1] for r in rows)
    rows = [np.pad(r, ((0, 6), (0, width - r.shape[1]), (0, 0)), constant_values=128) for r in rows]
    target.write_bytes(png_bytes(np.concatenate(rows, axis=0)))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", str(ROOT / "build")))
    parser.add_argument("--decks", default="/work/shared/corpus/decks")
    parser.add_argument("--api-slides", type=int, default=300)
    parser.add_argument("--work", default="")
    parser.add_argument("--reuse", action="store_true")
    parser.add_argument("--pictures", type=int, default=0)
    parser.add_argument("--only", default="", help="a regular expression over deck names")
    args = parser.parse_args()
    for tool in ("soffice", "qpdf", "pdffonts", "pdftotext", "pdftoppm"):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is not installed")
    kavlo = import_kavlo(args.build)

    work = Path(args.work or tempfile.mkdtemp(prefix="pdfcheck-"))
    inputs, lo_out, kavlo_out = work / "in", work / "lo", work / "kavlo"
    decks: dict[str, bytes] = {}
    folder = Path(args.decks)
    if folder.is_dir():
        for path in sorted(folder.iterdir()):
            if path.is_file():
                decks[path.name] = path.read_bytes()
    decks.update(api_decks(kavlo, args.api_slides))
    if args.only:
        decks = {k: v for k, v in decks.items() if re.search(args.only, k)}

    opened = {}
    for name, data in decks.items():
        try:
            kavlo.Presentation.from_bytes(data)
        except Exception:  # noqa: BLE001  a deck kavlo refuses is left out
            continue
        opened[name] = data
    # Plain input names: LibreOffice names each output after its input's stem.
    names_file = work / "names.json"
    names = {f"d{i:04d}": name for i, name in enumerate(sorted(opened))}
    if not (args.reuse and names_file.exists() and json.loads(names_file.read_text()) == names):
        shutil.rmtree(inputs, ignore_errors=True)
        shutil.rmtree(lo_out, ignore_errors=True)
        inputs.mkdir(parents=True)
        for stem, name in names.items():
            (inputs / (stem + Path(name).suffix)).write_bytes(opened[name])
        run_libreoffice(sorted(inputs.iterdir()), lo_out, work / "profile")
        names_file.write_text(json.dumps(names))
    kavlo_out.mkdir(exist_ok=True)

    results = []  # (deck score, name, stem, shown)
    failures = 0
    for stem, name in names.items():
        lo_pdf = lo_out / f"{stem}.pdf"
        if not lo_pdf.exists():
            continue
        data = opened[name]
        faults = []
        ours = kavlo_out / f"{stem}.pdf"
        try:
            ours.write_bytes(bytes(kavlo.Presentation.from_bytes(data).to_pdf()))
        except Exception as error:  # noqa: BLE001  reported
            print(f"FAIL {name}: to_pdf: {error}")
            failures += 1
            continue
        slides = deck_slides(data)
        for check in (check_qpdf(ours), check_fonts(ours)):
            if check:
                faults.append(check)
        faults.extend(check_words(ours, slides))
        shown = [i for i, (visible, _) in enumerate(slides) if visible]
        scores = compare_pages(ours, lo_pdf, shown, work / "raster")
        score = statistics.mean(scores) if scores else 1.0
        results.append((score, name, stem, shown, scores))
        for fault in faults:
            print(f"FAIL {name}: {fault}")
        failures += bool(faults)
    results.sort()
    print(f"{len(opened)} decks open in kavlo, {len(results)} checked against LibreOffice, "
          f"{failures} with a fault")
    if results:
        print(f"median SSIM over decks: {statistics.median(r[0] for r in results):.3f}")
        print("ten lowest:")
        for score, name, stem, _, scores in results[:10]:
            low = min(range(len(scores)), key=scores.__getitem__) if scores else 0
            print(f"  {score:.3f}  {name} ({stem}, {len(scores)} pages, lowest page {low + 1}: "
                  f"{scores[low] if scores else 0:.3f})")
    if args.pictures and results:
        side = work / "side"
        shutil.rmtree(side, ignore_errors=True)
        side.mkdir()
        step = max(1, len(results) // args.pictures)
        chosen = {r[2]: r for r in results[:10] + results[::step][:args.pictures]}
        for score, name, stem, shown, _ in chosen.values():
            side_by_side(kavlo_out / f"{stem}.pdf", lo_out / f"{stem}.pdf", shown,
                         side / f"{score:.3f}_{stem}.png", work / "raster", 4)
        print(f"side-by-side images in {side}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
