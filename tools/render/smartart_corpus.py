#!/usr/bin/env python3
"""The SmartArt frames of a folder of decks, by layout and by outcome, and
whether each frame's node texts are found by pdftotext on its page.

For every deck that holds diagram data parts: the slides' SmartArt frames
(their data relationship, the layout's uniqueId) are read with zipfile;
`to_pdf_with_diagnostics()` renders the deck; each frame's outcome is read
from its diagnostic ("unsupported SmartArt rendered as {outcome}: layout
`{id}`: {reason}"; no diagnostic: generated); the node texts of the frame
(the a:t texts of its data part's points of type node or asst) are looked
for, white space ignored, in `pdftotext` of the frame's page.

    PYTHONPATH=python python3 tools/render/smartart_corpus.py ../shared/corpus/decks
"""
from __future__ import annotations

import collections
import io
import posixpath
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

import kavlo

NS = {
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "dgm": "http://schemas.openxmlformats.org/drawingml/2006/diagram",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
}
DIAGNOSTIC = re.compile(r"unsupported SmartArt rendered as (.*?): layout `(.*?)`: (.*)")


def rels(zf: zipfile.ZipFile, part: str) -> dict[str, str]:
    name = posixpath.join(posixpath.dirname(part), "_rels", posixpath.basename(part) + ".rels")
    if name not in zf.namelist():
        return {}
    root = ET.fromstring(zf.read(name))
    return {r.get("Id"): posixpath.normpath(posixpath.join(posixpath.dirname(part), r.get("Target")))
            for r in root.findall("rel:Relationship", NS)}


def slide_parts(zf: zipfile.ZipFile) -> list[str]:
    presentation = "ppt/presentation.xml"
    targets = rels(zf, presentation)
    root = ET.fromstring(zf.read(presentation))
    return [targets[s.get(f"{{{NS['r']}}}id")] for s in root.iterfind("p:sldIdLst/p:sldId", NS)]


def frames_of(zf: zipfile.ZipFile, slide: str):
    targets = rels(zf, slide)
    root = ET.fromstring(zf.read(slide))
    for ids in root.iter(f"{{{NS['dgm']}}}relIds"):
        data = targets.get(ids.get(f"{{{NS['r']}}}dm"))
        layout = targets.get(ids.get(f"{{{NS['r']}}}lo"))
        unique = "unknown"
        if layout in zf.namelist():
            unique = ET.fromstring(zf.read(layout)).get("uniqueId") or "unknown"
        texts = []
        if data in zf.namelist():
            for point in ET.fromstring(zf.read(data)).iter(f"{{{NS['dgm']}}}pt"):
                if point.get("type", "node") not in ("node", "asst"):
                    continue
                for paragraph in point.iterfind("dgm:t/a:p", NS):
                    line = "".join(t.text or "" for t in paragraph.iter(f"{{{NS['a']}}}t"))
                    if line.strip():
                        texts.append(line)
        yield unique, texts


def squeeze(text: str) -> str:
    return re.sub(r"\s+", "", text)


def main() -> int:
    folder = Path(sys.argv[1])
    by_layout = collections.Counter()
    by_outcome = collections.Counter()
    found_all = missing = 0
    for path in sorted(folder.iterdir()):
        try:
            zf = zipfile.ZipFile(path)
            if not any(n.startswith("ppt/diagrams/data") for n in zf.namelist()):
                continue
            slides = slide_parts(zf)
        except (zipfile.BadZipFile, KeyError, ET.ParseError):
            continue
        try:
            pdf, diagnostics = kavlo.Presentation.from_bytes(path.read_bytes()).to_pdf_with_diagnostics()
        except kavlo.KavloError as error:
            print(f"{path.name}: render failed: {error}")
            continue
        outcomes = [m.groups() for m in map(DIAGNOSTIC.match, diagnostics) if m]
        with tempfile.TemporaryDirectory() as tmp:
            pdf_path = Path(tmp) / "deck.pdf"
            pdf_path.write_bytes(pdf)
            for number, slide in enumerate(slides, start=1):
                frames = list(frames_of(zf, slide))
                if not frames:
                    continue
                page = subprocess.run(["pdftotext", "-f", str(number), "-l", str(number), str(pdf_path), "-"],
                                      capture_output=True, text=True, check=True).stdout
                for layout, texts in frames:
                    outcome = next((o for o in outcomes if o[1] == layout), None)
                    if outcome:
                        outcomes.remove(outcome)
                    label = outcome[0] if outcome else "generated"
                    reason = outcome[2] if outcome else ""
                    absent = [t for t in texts if squeeze(t) not in squeeze(page)]
                    by_layout[layout] += 1
                    by_outcome[label] += 1
                    if absent:
                        missing += 1
                    else:
                        found_all += 1
                    print(f"{path.name} slide {number}: layout {layout}: {label}"
                          f"{': ' + reason if reason else ''}; node texts {len(texts) - len(absent)}/{len(texts)} found"
                          f"{' (missing: ' + '; '.join(absent) + ')' if absent else ''}")
    print("\nby layout:")
    for layout, count in sorted(by_layout.items()):
        print(f"  {count:3d}  {layout}")
    print("by outcome:")
    for label, count in sorted(by_outcome.items()):
        print(f"  {count:3d}  {label}")
    print(f"frames whose node texts are all found: {found_all}; with some missing: {missing}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
