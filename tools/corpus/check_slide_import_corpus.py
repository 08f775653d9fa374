"""Slide duplication and slide import over a corpus of decks.

Duplication: every slide of every deck that opens is duplicated (each copy
right after its slide, in one deck per source deck); the result must
validate as the source did, reopen, and hold every slide's texts twice in
order. Refusals are counted with their reason.

Import: for pairs of decks that open (each deck into the next, and the first
into itself), every slide of one is imported into the other, with and
without source formatting. The result must pass `validate()` (no issue the
destination did not already have), reopen with the same slide texts in
order, and LibreOffice must convert it to PDF with each imported slide's
text on its page (pdftotext). With source formatting, kavlo's own PDF page
of each imported slide is compared with its page in the source deck
(windowed SSIM at 50 dpi). The source deck's bytes must not change.

    PYTHONPATH=python python tools/corpus/check_slide_import_corpus.py [DECKS_DIR] [--pairs N] [--no-office]

Not part of the test suite.
"""

import argparse
import collections
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "render"))
import kavlo  # noqa: E402

if os.environ.get("KAVLO_BUILD_DIR"):
    kavlo.__path__.append(str(pathlib.Path(os.environ["KAVLO_BUILD_DIR"]).resolve() / "python" / "kavlo"))
from raster_pdf_agreement import grey, poppler_pages, ssim  # noqa: E402

SUFFIXES = {".pptx", ".pptm", ".potx", ".potm", ".ppsx", ".ppsm"}


def words(text):
    # Case aside: a layout may show its text in capitals.
    return re.findall(r"\w+", text.lower())


def slide_texts(prs):
    out = []
    for slide in prs.slides:
        found = []
        for shape in slide.shapes:
            try:
                if shape.has_text_frame and shape.text.strip():
                    found.append(shape.text)
            except kavlo.KavloError:
                pass
        out.append(found)
    return out


def issues(prs):
    return collections.Counter(i.kind for i in prs.validate())


def new_issues(after, before):
    return {k: v for k, v in (after - before).items()}


def open_deck(path):
    try:
        return kavlo.Presentation(str(path))
    except Exception:  # noqa: BLE001  decks kavlo refuses are not part of the run
        return None


def reason(exc):
    return f"{type(exc).__name__}: {exc}"[:240]


def check_duplicates(decks):
    refusals = collections.Counter()
    counts = collections.Counter()
    failures = []
    for path in decks:
        prs = open_deck(path)
        if prs is None:
            continue
        before_issues = issues(prs)
        texts = slide_texts(prs)
        n = len(prs.slides)
        at = 0
        expected = []
        for i in range(n):
            counts["slides"] += 1
            try:
                prs.slides.duplicate(prs.slides[at])
                expected += [texts[i], texts[i]]
                at += 2
                counts["duplicated"] += 1
            except Exception as exc:  # noqa: BLE001
                refusals[reason(exc)] += 1
                expected.append(texts[i])
                at += 1
        try:
            again = kavlo.Presentation.from_bytes(prs.to_bytes())
            if slide_texts(again) != expected:
                failures.append((path.name, "texts differ after reopening"))
            extra = new_issues(issues(prs), before_issues)
            if extra:
                failures.append((path.name, f"new issues {extra}"))
        except Exception as exc:  # noqa: BLE001
            failures.append((path.name, reason(exc)))
        counts["decks"] += 1
    return counts, refusals, failures


def office_pdf(data, work, profile):
    src = work / "import.pptx"
    src.write_bytes(data)
    out = work / "out"
    out.mkdir(exist_ok=True)
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", "pdf",
                    "--outdir", str(out), str(src)], check=True, capture_output=True, timeout=300)
    return out / "import.pdf"


def pdf_page_text(pdf, page):
    done = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-layout", str(pdf), "-"],
                          capture_output=True, check=True)
    return done.stdout.decode("utf-8", "replace")


def check_pair(source_path, dest_path, keep, office, work, profile, record):
    source = open_deck(source_path)
    dest = open_deck(dest_path)
    source_bytes = source.to_bytes()
    before_issues = issues(dest)
    before_texts = slide_texts(dest)
    source_texts = slide_texts(source)
    first = len(dest.slides)
    try:
        slides, _diagnostics = dest.slides.import_slides(source, keep_source_formatting=keep)
    except Exception as exc:  # noqa: BLE001
        record["refused"][reason(exc)] += 1
        if dest.to_bytes() != open_deck(dest_path).to_bytes():
            record["failures"].append((source_path.name, dest_path.name, keep, "refusal changed the destination"))
        return
    record["imports"] += 1
    if source.to_bytes() != source_bytes:
        record["failures"].append((source_path.name, dest_path.name, keep, "source changed"))
    extra = new_issues(issues(dest), before_issues)
    if extra:
        record["failures"].append((source_path.name, dest_path.name, keep, f"validate: {extra}"))
    data = dest.to_bytes()
    again = kavlo.Presentation.from_bytes(data)
    if slide_texts(again) != before_texts + source_texts:
        record["failures"].append((source_path.name, dest_path.name, keep, "texts differ after reopening"))
    if office:
        try:
            pdf = office_pdf(data, work, profile)
            for k in range(len(slides)):
                want = [w for t in source_texts[k] for w in words(t)][:12]
                if not want:
                    continue
                got = set(words(pdf_page_text(pdf, first + k + 1)))
                record["office_pages"] += 1
                if not all(w in got for w in want):
                    record["office_misses"].append((source_path.name, dest_path.name, keep, k))
        except Exception as exc:  # noqa: BLE001
            record["failures"].append((source_path.name, dest_path.name, keep, "LibreOffice: " + reason(exc)))
    if keep and len(slides) > 0:
        try:
            mine = poppler_pages(bytes(dest.to_pdf()), 50, work)
            theirs = poppler_pages(bytes(source.to_pdf()), 50, work)
            for k in range(len(slides)):
                a, b = grey(mine[first + k]), grey(theirs[k])
                if a.shape == b.shape:
                    record["ssim"].append(ssim(a, b))
        except Exception as exc:  # noqa: BLE001
            record["failures"].append((source_path.name, dest_path.name, keep, "render: " + reason(exc)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("decks", nargs="?", default="../shared/corpus/decks")
    parser.add_argument("--pairs", type=int, default=20)
    parser.add_argument("--max-slides", type=int, default=40)
    parser.add_argument("--no-office", action="store_true")
    parser.add_argument("--no-duplicates", action="store_true")
    args = parser.parse_args()
    decks = sorted(p for p in pathlib.Path(args.decks).iterdir() if p.suffix.lower() in SUFFIXES)

    if not args.no_duplicates:
        counts, refusals, failures = check_duplicates(decks)
        print(f"duplicate: {counts['decks']} decks, {counts['slides']} slides, {counts['duplicated']} duplicated")
        for text, n in refusals.most_common():
            print(f"  refused {n}: {text}")
        for f in failures:
            print(f"  FAIL {f}")

    usable = []
    for path in decks:
        prs = open_deck(path)
        if prs is not None and 0 < len(prs.slides) <= args.max_slides:
            usable.append(path)
    step = max(1, len(usable) // (args.pairs + 1))
    chosen = usable[::step][: args.pairs + 1]
    pairs = [(chosen[i], chosen[i + 1]) for i in range(len(chosen) - 1)] + [(chosen[0], chosen[0])]
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        profile = work / "lo-profile"
        for keep in (False, True):
            record = {"imports": 0, "refused": collections.Counter(), "failures": [], "office_pages": 0,
                      "office_misses": [], "ssim": []}
            for source_path, dest_path in pairs:
                check_pair(source_path, dest_path, keep, not args.no_office, work, profile, record)
            print(f"import keep_source_formatting={keep}: {len(pairs)} pairs, {record['imports']} imported")
            for text, n in record["refused"].most_common():
                print(f"  refused {n}: {text}")
            for f in record["failures"]:
                print(f"  FAIL {f}")
            if not args.no_office:
                print(f"  LibreOffice pages checked {record['office_pages']}, missing text on "
                      f"{len(record['office_misses'])}: {record['office_misses'][:10]}")
            if record["ssim"]:
                print(f"  SSIM at 50 dpi over {len(record['ssim'])} slides: median {statistics.median(record['ssim']):.4f}, "
                      f"min {min(record['ssim']):.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
