"""OpenDocument round trips over a directory of decks, read by outside tools.

For every deck kavlo opens:
- `to_odp()` gives an archive that odfpy opens with one page per slide;
- LibreOffice converts that archive to PDF with one page per slide, at the
  deck's slide size, and pdftotext finds each exported text on its page;
- LibreOffice's own ODP conversion of the deck imports with `from_odp`,
  keeping the texts of each page (LibreOffice's slide texts as odfpy reads
  them).
Prints the counts, the diagnostics by message and every failure.

    python tools/corpus/check_odp_corpus.py [DECKS_DIR]

Run with the in-tree build (PYTHONPATH=python KAVLO_BUILD_DIR=build) or an
installed kavlo. Not part of the test suite: it converts every deck twice
in LibreOffice.
"""
import collections
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import zipfile

import kavlo

build = os.environ.get("KAVLO_BUILD_DIR")
if build:
    kavlo.__path__.append(str(pathlib.Path(build).resolve() / "python" / "kavlo"))

from kavlo import _kavlo  # noqa: E402

from odf import draw, opendocument, teletype, text  # noqa: E402


def words(value):
    return " ".join(value.split())


def soffice_convert(profile, source, kind, outdir):
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", kind,
                    "--outdir", str(outdir), str(source)], capture_output=True, timeout=300)
    out = pathlib.Path(outdir) / (pathlib.Path(source).stem + "." + kind)
    return out if out.exists() else None


def page_texts_of_pdf(pdf, pages):
    out = []
    for page in range(1, pages + 1):
        result = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), str(pdf), "-"],
                                capture_output=True, text=True)
        out.append(words(result.stdout))
    return out


def odf_page_paragraphs(path):
    doc = opendocument.load(str(path))
    pages = []
    for page in doc.getElementsByType(draw.Page):
        paragraphs = [words(teletype.extractText(p)) for p in page.getElementsByType(text.P)
                      if p.parentNode.qname[1] != "notes" and not _in_notes(p)]
        pages.append([p for p in paragraphs if p])
    return pages


def _in_notes(node):
    while node is not None:
        if getattr(node, "qname", (None, None))[1] == "notes":
            return True
        node = node.parentNode
    return False


def main():
    repo = pathlib.Path(__file__).resolve().parents[2]
    decks = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else repo.parent / "shared" / "corpus" / "decks"
    counts = collections.Counter()
    export_diagnostics = collections.Counter()
    import_diagnostics = collections.Counter()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        profile = tmp / "profile"
        for path in sorted(p for p in decks.iterdir() if p.is_file()):
            try:
                prs = _kavlo.Presentation(str(path))
            except kavlo.KavloError:
                counts["refused by kavlo"] += 1
                continue
            counts["decks"] += 1
            slides = len(prs.slides)
            data, diagnostics = prs.to_odp()
            for _, message in diagnostics:
                export_diagnostics[message] += 1
            exported = tmp / "export.odp"
            exported.write_bytes(data)
            try:
                pages = odf_page_paragraphs(exported)
            except Exception as e:  # noqa: BLE001 - a failure to read is what is reported
                failures.append(f"{path.name}: odfpy cannot read the export: {e}")
                continue
            if len(pages) != slides:
                failures.append(f"{path.name}: odfpy reads {len(pages)} pages, the deck has {slides}")
            counts["odfpy reads"] += 1
            pdf = soffice_convert(profile, exported, "pdf", tmp)
            if pdf is None:
                failures.append(f"{path.name}: LibreOffice did not convert the export")
            else:
                info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True).stdout
                page_count = int(re.search(r"Pages:\s+(\d+)", info).group(1))
                width, height = map(float, re.search(r"Page size:\s+([\d.]+) x ([\d.]+)", info).groups())
                emu_w, emu_h = prs.slide_width, prs.slide_height
                if page_count != slides:
                    failures.append(f"{path.name}: the export's PDF has {page_count} pages for {slides} slides")
                elif abs(width - emu_w / 12700) > 1 or abs(height - emu_h / 12700) > 1:
                    failures.append(f"{path.name}: page {width}x{height} pt, slide {emu_w / 12700}x{emu_h / 12700}")
                else:
                    texts = page_texts_of_pdf(pdf, page_count)
                    missing = [(i, p) for i, paragraphs in enumerate(pages) for p in paragraphs
                               if p.replace(" ", "") not in texts[i].replace(" ", "")]
                    if missing:
                        failures.append(f"{path.name}: {len(missing)} exported texts not on their PDF page, "
                                        f"first {missing[0]}")
                    else:
                        counts["LibreOffice shows the export"] += 1
                pdf.unlink()
            converted = soffice_convert(profile, path, "odp", tmp)
            if converted is None:
                counts["LibreOffice cannot convert to ODP"] += 1
                continue
            try:
                back, diagnostics = _kavlo.Presentation.from_odp(str(converted))
            except kavlo.KavloError as e:
                failures.append(f"{path.name}: from_odp refused LibreOffice's ODP: {e}")
                continue
            for _, message in diagnostics:
                import_diagnostics[message] += 1
            expected = odf_page_paragraphs(converted)
            if len(back.slides) != len(expected):
                failures.append(f"{path.name}: from_odp made {len(back.slides)} slides of {len(expected)} pages")
                continue
            lost = 0
            for slide, paragraphs in zip(back.slides, expected):
                got = words(" ".join(s.text for s in slide.shapes if s.has_text_frame or s.has_table))
                lost += sum(1 for p in paragraphs if p.replace(" ", "") not in got.replace(" ", ""))
            if lost:
                failures.append(f"{path.name}: {lost} page texts of LibreOffice's ODP not imported")
            else:
                counts["from_odp keeps LibreOffice's texts"] += 1
            converted.unlink()
    for key, value in counts.items():
        print(f"{key}: {value}")
    print("export diagnostics:")
    for message, n in export_diagnostics.most_common():
        print(f"  {n:6d}  {message}")
    print("import diagnostics:")
    for message, n in import_diagnostics.most_common():
        print(f"  {n:6d}  {message}")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
