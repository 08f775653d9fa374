"""Merging real decks: slide import over the corpus, as users bring it.

Modes, each with and without source formatting:
- whole: every deck that opens, imported whole into a new deck of its slide size;
- pairs: PAIRS pairs of decks, each imported whole into the other (both ways).

For every import: the source's file and bytes must not change; a refused
import must leave the destination's bytes unchanged; a result must save,
reopen with the expected slide count and validate with no issue kind the
source and destination did not already have. With source formatting, kavlo's
page of each imported slide (first SSIM_SLIDES of a deck) is compared with
kavlo's page of the source slide at 50 dpi (windowed SSIM). LibreOffice
converts the first OFFICE results of the whole mode, which must give one page
per visible slide. Counts by mode, each remaining refusal with its reason,
and the diagnostics seen are printed.

    PYTHONPATH=python python3 tools/corpus/slide_import_merge_corpus.py [--decks DIR] [--build build]
        [--pairs 30] [--office 5] [--ssim-slides 3] [--dump DIR]

Not part of the test suite.
"""
from __future__ import annotations

import argparse
import collections
import hashlib
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools" / "render"))
from raster_pdf_agreement import decode_png, encode_png, grey, import_kavlo, ssim, to_rgb  # noqa: E402

import numpy as np  # noqa: E402

SUFFIXES = {".pptx", ".pptm", ".potx", ".potm", ".ppsx", ".ppsm"}


def reason(exc: BaseException) -> str:
    return f"{type(exc).__name__}: {exc}"[:300]


def digest(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def issue_kinds(prs) -> collections.Counter:
    return collections.Counter(i.kind for i in prs.validate())


def visible_slides(prs) -> int:
    return sum(1 for s in prs.slides if not s.hidden)


def diagnostic_kind(line: str) -> str:
    """The diagnostic with its numbers, names and parts taken out."""
    line = re.sub(r'"[^"]*"', '"…"', line)
    line = re.sub(r"/[\w./\-]+", "/…", line)
    line = re.sub(r"\d+", "N", line)
    line = re.sub(r"rId\w+", "rId…", line)
    return line[:160]


class Run:
    def __init__(self, kavlo, args, work: pathlib.Path):
        self.kavlo = kavlo
        self.args = args
        self.work = work
        self.counts = collections.Counter()
        self.refused = {m: collections.Counter() for m in self.modes()}
        self.failures: list[str] = []
        self.diagnostics = collections.Counter()
        self.ssim: list[tuple[float, str, int]] = []
        self.sides: dict[tuple[str, int], np.ndarray] = {}
        self.office_done = 0

    @staticmethod
    def modes():
        return [(m, k) for m in ("whole", "pairs") for k in (False, True)]

    def open(self, path: pathlib.Path):
        try:
            return self.kavlo.Presentation(str(path))
        except Exception:  # noqa: BLE001  decks kavlo does not open are not part of the run
            return None

    def one(self, mode: str, keep: bool, source_path: pathlib.Path, dest_path: pathlib.Path | None):
        kavlo = self.kavlo
        file_before = digest(source_path.read_bytes())
        source = self.open(source_path)
        dest = kavlo.Presentation() if dest_path is None else self.open(dest_path)
        if source is None or dest is None:
            return
        if dest_path is None:
            # A new deck of the source's slide size, so that its pages compare.
            dest.slide_width, dest.slide_height = source.slide_width, source.slide_height
        label = f"{mode} keep={keep} {source_path.name} -> {dest_path.name if dest_path else 'new'}"
        source_bytes = source.to_bytes()
        dest_bytes = dest.to_bytes()
        expected_issues = issue_kinds(source) + issue_kinds(dest)
        before_count = len(dest.slides)
        self.counts[(mode, keep, "tried")] += 1
        try:
            slides, diagnostics = dest.slides.import_slides(source, keep_source_formatting=keep)
        except Exception as exc:  # noqa: BLE001
            self.refused[(mode, keep)][reason(exc)] += 1
            if dest.to_bytes() != dest_bytes:
                self.failures.append(f"{label}: a refusal changed the destination")
            self.check_source(label, source, source_bytes, source_path, file_before)
            return
        self.counts[(mode, keep, "imported")] += 1
        for line in diagnostics:
            self.diagnostics[diagnostic_kind(line)] += 1
        self.check_source(label, source, source_bytes, source_path, file_before)
        try:
            data = dest.to_bytes()
            again = kavlo.Presentation.from_bytes(data)
        except Exception as exc:  # noqa: BLE001
            self.failures.append(f"{label}: save or reopen: {reason(exc)}")
            return
        if len(again.slides) != before_count + len(source.slides) or len(slides) != len(source.slides):
            self.failures.append(f"{label}: {len(again.slides)} slides after reopening")
        extra = issue_kinds(again) - expected_issues
        if extra:
            self.failures.append(f"{label}: new validation issues {dict(extra)}")
        if keep and self.args.ssim_slides:
            self.compare_pages(label, source, again, before_count)
        if mode == "whole" and self.office_done < self.args.office and len(source.slides):
            self.office(label, again, data)

    def check_source(self, label, source, source_bytes, path, file_before):
        if source.to_bytes() != source_bytes or digest(path.read_bytes()) != file_before:
            self.failures.append(f"{label}: the source changed")

    def compare_pages(self, label, source, result, first):
        count = min(len(source.slides), self.args.ssim_slides)
        if count == 0:
            return
        try:
            mine = result.render_slides(dpi=50, slides=list(range(first, first + count)))
            theirs = source.render_slides(dpi=50, slides=list(range(count)))
        except Exception as exc:  # noqa: BLE001
            self.failures.append(f"{label}: render: {reason(exc)}")
            return
        for k, (a, b) in enumerate(zip(mine, theirs)):
            pa, pb = decode_png(a), decode_png(b)
            if pa.shape != pb.shape:  # the destination's slide size differs (a pair)
                continue
            score = ssim(grey(pa), grey(pb))
            self.ssim.append((score, label, k))
            if self.args.dump:
                gap = np.full((pa.shape[0], 4, 3), (255, 0, 0), dtype=np.uint8)
                self.sides[(label, k)] = np.concatenate([to_rgb(pa), gap, to_rgb(pb)], axis=1)

    def office(self, label, result, data):
        soffice = shutil.which("soffice") or shutil.which("libreoffice")
        if soffice is None or shutil.which("pdfinfo") is None:
            return
        self.office_done += 1
        src = self.work / "result.pptx"
        src.write_bytes(data)
        out = self.work / "office"
        out.mkdir(exist_ok=True)
        profile = self.work / "lo-import"
        try:
            subprocess.run([soffice, f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", "pdf",
                            "--outdir", str(out), str(src)], check=True, capture_output=True, timeout=300)
            info = subprocess.run(["pdfinfo", str(out / "result.pdf")], check=True, capture_output=True).stdout
            pages = int(re.search(rb"Pages:\s+(\d+)", info).group(1))
        except Exception as exc:  # noqa: BLE001
            self.failures.append(f"{label}: LibreOffice: {reason(exc)}")
            return
        self.counts["office converted"] += 1
        if pages != visible_slides(result):
            self.failures.append(f"{label}: LibreOffice gave {pages} pages for {visible_slides(result)} visible slides")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--decks", default=str(ROOT.parent / "shared" / "corpus" / "decks"))
    parser.add_argument("--pairs", type=int, default=30, help="deck pairs, each imported both ways")
    parser.add_argument("--office", type=int, default=5)
    parser.add_argument("--ssim-slides", type=int, default=3)
    parser.add_argument("--dump", help="folder for side-by-side images (result left, source right) of the lowest")
    parser.add_argument("--only", help="decks whose file name contains this text")
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    decks = sorted(p for p in pathlib.Path(args.decks).iterdir() if p.suffix.lower() in SUFFIXES)
    if args.only:
        decks = [d for d in decks if args.only in d.name]

    with tempfile.TemporaryDirectory() as tmp:
        run = Run(kavlo, args, pathlib.Path(tmp))
        opening = [d for d in decks if run.open(d) is not None]
        print(f"decks: {len(decks)}, open: {len(opening)}")
        for keep in (False, True):
            for path in opening:
                run.one("whole", keep, path, None)
        with_slides = [d for d in opening if len(run.open(d).slides) > 0]
        step = max(1, len(with_slides) // (2 * args.pairs))
        chosen = with_slides[::step][: 2 * args.pairs]
        pairs = [(chosen[2 * i], chosen[2 * i + 1]) for i in range(len(chosen) // 2)]
        for keep in (False, True):
            for a, b in pairs:
                run.one("pairs", keep, a, b)
                run.one("pairs", keep, b, a)

        for mode, keep in Run.modes():
            tried = run.counts[(mode, keep, "tried")]
            done = run.counts[(mode, keep, "imported")]
            rate = 100.0 * done / tried if tried else 0.0
            print(f"{mode} keep_source_formatting={keep}: {done}/{tried} imported ({rate:.1f} %)")
            for text, n in run.refused[(mode, keep)].most_common():
                print(f"  refused {n}: {text}")
        print(f"LibreOffice converted {run.counts['office converted']} results")
        print(f"failures: {len(run.failures)}")
        for line in run.failures:
            print("  FAIL " + line)
        print("diagnostics seen:")
        for text, n in run.diagnostics.most_common(25):
            print(f"  {n:5d}  {text}")
        if run.ssim:
            scores = [s for s, _l, _k in run.ssim]
            print(f"SSIM at 50 dpi, imported slide against its source slide, {len(scores)} slides: "
                  f"median {statistics.median(scores):.4f}, min {min(scores):.4f}")
            for score, label, k in sorted(run.ssim)[:10]:
                print(f"  {score:.4f}  {label} slide {k}")
            if args.dump:
                out = pathlib.Path(args.dump)
                out.mkdir(parents=True, exist_ok=True)
                for rank, (score, label, k) in enumerate(sorted(run.ssim)[:10], 1):
                    name = re.sub(r"[^\w.-]+", "_", label)[:80]
                    (out / f"{rank:02d}-{name}-{k}.png").write_bytes(encode_png(run.sides[(label, k)]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
