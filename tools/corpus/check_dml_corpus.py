"""Runs dml_corpus_check over a folder of decks and checks the fill edits it
writes: the edited part parses with a namespace-aware parser (every prefix
bound), every byte outside the edited p:spPr is unchanged, and the edited
element, compared with its source as a namespace-resolved tree, differs only
in its fill and in the normalisations the writers make (prefixes, attribute
order, hexadecimal case, booleans, "+" signs, schema order, white space and
comments between typed children).

    python3 tools/corpus/check_dml_corpus.py BUILD_DIR [DECKS_DIR]

Not part of the test suite.
"""

import pathlib
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

DML = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
FILLS = {DML + n for n in ("noFill", "solidFill", "gradFill", "blipFill", "pattFill")}
HEX = re.compile(r"^[0-9a-fA-F]{6}$")


def norm_value(v):
    if v == "true":
        return "1"
    if v == "false":
        return "0"
    if re.fullmatch(r"\+\d+", v):
        return v[1:]
    if HEX.match(v):
        return v.upper()
    return v


def canon(el):
    attrs = sorted((k, norm_value(v)) for k, v in el.attrib.items())
    text = (el.text or "").strip()
    kids = sorted(canon(c) for c in el if isinstance(c.tag, str))
    return f"<{el.tag} {attrs} {text!r}>" + "".join(kids) + "</>"


def wrap(element_text, part_text):
    # The element alone, under a root that declares what the part's root declares.
    root = re.search(rb"<[A-Za-z_][^\s>/]*((?:\s+[^\s=>]+\s*=\s*(?:\"[^\"]*\"|'[^']*'))*)\s*/?>",
                     re.sub(rb"^(\xef\xbb\xbf)?(<\?[^>]*\?>)?\s*", b"", part_text))
    decls = b" ".join(re.findall(rb"xmlns(?::[\w.-]+)?\s*=\s*(?:\"[^\"]*\"|'[^']*')", root.group(1)))
    return ET.fromstring(b"<wrapper " + decls + b">" + element_text + b"</wrapper>")[0]


def check_edit(base):
    before = pathlib.Path(base + ".before.xml").read_bytes()
    after = pathlib.Path(base + ".after.xml").read_bytes()
    el_before = pathlib.Path(base + ".element.before.xml").read_bytes()
    el_after = pathlib.Path(base + ".element.after.xml").read_bytes()
    name = pathlib.Path(base + ".name").read_text()
    ET.fromstring(after)  # every prefix bound, well-formed
    start = before.find(el_before)
    if start < 0 or after != before[:start] + el_after + before[start + len(el_before):]:
        return f"{name}: bytes outside the edited element changed"
    a = wrap(el_before, before)
    b = wrap(el_after, before)
    fills = [c for c in b if c.tag in FILLS]
    if len(fills) != 1 or fills[0].tag != DML + "solidFill" or \
            [(c.tag, c.get("val")) for c in fills[0]] != [(DML + "srgbClr", "123456")]:
        return f"{name}: the new fill is not the solid colour 123456"
    # The first fill of the source is the one replaced; later ones are retained.
    first = next((c for c in a if c.tag in FILLS), None)
    if first is not None:
        a.remove(first)
    b.remove(fills[0])
    if canon(a) != canon(b):
        return f"{name}: the element differs beyond its fill"
    return None


def main():
    build = pathlib.Path(sys.argv[1])
    decks = sys.argv[2] if len(sys.argv) > 2 else str(pathlib.Path(__file__).resolve().parents[3] / "shared/corpus/decks")
    with tempfile.TemporaryDirectory() as tmp:
        run = subprocess.run([str(build / "tools/dml_corpus_check"), "--edit-dir", tmp, decks],
                             capture_output=True, text=True)
        print(run.stdout.strip().splitlines()[-1])
        failures = 0
        edits = sorted({p.name.split(".")[0] for p in pathlib.Path(tmp).iterdir()})
        for n in edits:
            problem = check_edit(str(pathlib.Path(tmp) / n))
            if problem:
                failures += 1
                print(problem)
        print(f"{len(edits)} edits checked, {failures} failed")
        return 1 if failures or run.returncode else 0


if __name__ == "__main__":
    sys.exit(main())
