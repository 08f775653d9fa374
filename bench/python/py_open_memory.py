#!/usr/bin/env python3
"""Resident memory that opening a deck takes, per byte of the XML it parses.

Five decks: the largest deck of a corpus directory (by XML, when --corpus
names one that exists), a slide of 400,000 empty groups, a paragraph of
200,000 runs, a 500 x 500 table, and a theme holding a gradient of 100,000
stops. Each is written to a file and opened with Presentation(path) in a
fresh interpreter, which reports its resident memory just before the open,
its peak during it and its resident memory after it (the deck still open).
Printed per deck: the peak and the held memory over the XML bytes of the
archive (the content types, relationships and XML parts; the media of a
deck is not read at opening and does not count). Target: peak under 8
bytes per XML byte.

Then, in the same interpreter, one edit (a row added to the table of the
table deck, a text box added to the first slide of the others) and a save
to a file: printed is the peak of the whole run over the peak of the open.
Target: under 1.5.

    bench/python/py_open_memory.py [--build build] [--corpus /work/shared/corpus/decks]
"""
import argparse
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

from py_access import ROOT, import_kavlo

TARGET = 8.0
EDIT_TARGET = 1.5

# What every measuring child runs first: kavlo imported as the parent has
# it, `status(field)` reading /proc/self/status in bytes, and `reset_peak()`.
CHILD_PRELUDE = r"""
import json, sys
sys.path[:0] = json.loads(sys.argv[2])
import kavlo
kavlo.__path__.extend(json.loads(sys.argv[3]))
import kavlo._kavlo

def status(field):
    with open("/proc/self/status", encoding="ascii") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise SystemExit(field)

def reset_peak():
    # The peak becomes what is resident now, where the kernel allows it.
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass
"""

CHILD = CHILD_PRELUDE + r"""
reset_peak()
before = status("VmRSS")
prs = kavlo.Presentation(sys.argv[1])
opened = {"before": before, "peak": status("VmHWM"), "after": status("VmRSS")}
shapes = prs.slides[0].shapes
tables = [shape for shape in shapes if shape.has_table]
if tables:
    tables[0].table.rows.add_row()
else:
    shapes.add_textbox(0, 0, 914400, 914400)
prs.save(sys.argv[1] + ".saved.pptx")
opened["edit_peak"] = status("VmHWM")
print(json.dumps(opened))
"""


def xml_bytes(data):
    with zipfile.ZipFile(io.BytesIO(data)) as zf:
        return sum(i.file_size for i in zf.infolist() if i.filename.lower().endswith((".xml", ".rels")))


def slide_with(decks, body):
    """A one-slide deck whose shape tree holds `body` after its first shape."""
    data = decks.deck_bytes(1)
    return decks.edit_part(data, "ppt/slides/slide1.xml",
                           lambda xml: xml.replace(b"</p:spTree>", body + b"</p:spTree>", 1))


def empty_groups(decks, count):
    groups = b"".join(b'<p:grpSp><p:nvGrpSpPr><p:cNvPr id="%d" name="G"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
                      b"<p:grpSpPr/></p:grpSp>" % (10 + i) for i in range(count))
    return slide_with(decks, groups)


def runs(decks, count):
    body = ("<p:txBody><a:bodyPr/><a:lstStyle/><a:p>" + "".join(f"<a:r><a:t>{i}</a:t></a:r>" for i in range(count))
            + "</a:p></p:txBody>")
    return decks.edit_part(decks.deck_bytes(1), "ppt/slides/slide1.xml",
                           lambda xml: re.sub(rb"<p:txBody>.*?</p:txBody>", body.encode(), xml, count=1, flags=re.S))


def table(count):
    import table_decks
    return table_decks.table_deck_bytes(table_decks.table_xml(table_decks.grid(count, count, lambda r, c: "")),
                                        slides=1)


def gradient_stops(decks, count):
    data = decks.deck_bytes(1)
    theme = next(n for n in decks.entries(data) if re.fullmatch(r"ppt/theme/theme\d+\.xml", n))
    stops = "".join(f'<a:gs pos="{i * 100000 // count}"><a:srgbClr val="{i % 0xFFFFFF:06X}"/></a:gs>'
                    for i in range(count))
    fill = f'<a:gradFill rotWithShape="1"><a:gsLst>{stops}</a:gsLst><a:lin ang="0" scaled="0"/></a:gradFill>'
    return decks.edit_part(data, theme, lambda xml: re.sub(rb"(<a:fillStyleLst>)", rb"\1" + fill.encode(), xml,
                                                           count=1))


def largest_corpus_deck(corpus):
    if not corpus or not Path(corpus).is_dir():
        return None
    best = None
    for path in sorted(Path(corpus).rglob("*")):
        if not path.is_file():
            continue
        data = path.read_bytes()
        try:
            size = xml_bytes(data)
        except (zipfile.BadZipFile, OSError, ValueError):
            continue
        if best is None or size > best[0]:
            best = (size, path.name, data)
    return best


def run_child(kavlo, child, path):
    """What `child` (a script starting with CHILD_PRELUDE) prints as JSON,
    run on `path` in a fresh interpreter."""
    paths = [str(ROOT / "python"), str(ROOT / "tests" / "python")]
    done = subprocess.run([sys.executable, "-c", child, str(path), json.dumps(paths), json.dumps(list(kavlo.__path__))],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{path.name}: {done.stderr.strip()}")
    return json.loads(done.stdout)


def measure(kavlo, path):
    return run_child(kavlo, CHILD, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--corpus", default="/work/shared/corpus/decks")
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import decks

    cases = []
    largest = largest_corpus_deck(args.corpus)
    if largest is not None:
        cases.append((f"largest corpus deck ({largest[1]})", largest[2]))
    cases += [
        ("400,000 empty groups", empty_groups(decks, 400_000)),
        ("200,000 runs", runs(decks, 200_000)),
        ("500 x 500 table", table(500)),
        ("100,000 gradient stops", gradient_stops(decks, 100_000)),
    ]
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        for name, data in cases:
            path = Path(tmp) / "deck.pptx"
            path.write_bytes(data)
            xml = xml_bytes(data)
            m = measure(kavlo, path)
            peak = (m["peak"] - m["before"]) / xml
            held = (m["after"] - m["before"]) / xml
            edit = (m["edit_peak"] - m["before"]) / (m["peak"] - m["before"])
            verdict = "met" if peak < TARGET else "NOT MET"
            edit_verdict = "met" if edit < EDIT_TARGET else "NOT MET"
            ok &= peak < TARGET and edit < EDIT_TARGET
            print(f"{name:<48} {xml / 1e6:8.1f} MB XML  peak {peak:5.2f} B/B  held {held:5.2f} B/B  < {TARGET} {verdict}"
                  f"  edit+save peak {edit:4.2f}x open  < {EDIT_TARGET} {edit_verdict}")
            print(f"figure\tpy open peak resident bytes per XML byte, {name}\t{peak:.2f}\t< {TARGET}")
            print(f"figure\tpy edit+save peak over open peak, {name}\t{edit:.2f}\t< {EDIT_TARGET}")
            os.unlink(path)
            os.unlink(str(path) + ".saved.pptx")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
