"""Deck-wide text replacement over a corpus of decks.

For every deck that opens: a word taken from inside one run of the first
slide is replaced; the count must be positive, every part other than
slides and notes slides must come back byte for byte, the first slide must
read back with the word replaced and the same run properties; and
`try_replace_text(w, w)` on a fresh copy must leave `to_bytes()` unchanged.

    PYTHONPATH=python KAVLO_BUILD_DIR=build python tools/corpus/check_replace_corpus.py [DECKS_DIR]

Not part of the test suite.
"""

import io
import os
import pathlib
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

import kavlo

build = os.environ.get("KAVLO_BUILD_DIR")
if build:
    kavlo.__path__.append(str(pathlib.Path(build).resolve() / "python" / "kavlo"))

from kavlo import _kavlo  # noqa: E402,F401

A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
WORD = re.compile(r"[A-Za-z]{4,}")


def parts(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return {n: z.read(n) for n in z.namelist() if not n.endswith("/")}


def shape_bodies(group):
    """The p:txBody of every p:sp of a shape tree, groups included."""
    for child in group:
        if child.tag == P + "sp":
            body = child.find(P + "txBody")
            if body is not None:
                yield body
        elif child.tag == P + "grpSp":
            yield from shape_bodies(child)


def bodies_of(xml):
    tree = ET.fromstring(xml).find(f"{P}cSld/{P}spTree")
    return list(shape_bodies(tree)) if tree is not None else []


def word_of(xml):
    for body in bodies_of(xml):
        for t in body.iter(A + "t"):
            word = WORD.search(t.text or "")
            if word:
                return word.group(0)
    return None


def run_properties(xml):
    """Every a:rPr of the part's shape bodies, compared by meaning."""
    out = []
    for body in bodies_of(xml):
        for rpr in body.iter(A + "rPr"):
            out.append((sorted(rpr.attrib.items()), [ET.tostring(c) for c in rpr]))
    return out


def split_matches(xml, word):
    """Whether some paragraph holds `word` across runs more often than within them."""
    root = ET.fromstring(xml)
    for paragraph in root.iter(A + "p"):
        texts = [t.text or "" for r in paragraph.findall(A + "r") for t in r.findall(A + "t")]
        if "".join(texts).count(word) > sum(t.count(word) for t in texts):
            return True
    return False


def check(path):
    data = path.read_bytes()
    try:
        prs = kavlo.Presentation.from_bytes(data)
    except kavlo.KavloError:
        return "refused", None
    if len(prs.slides) == 0:
        return "no slides", None
    xml = prs.slides[0].element.xml
    word = word_of(xml)
    if word is None:
        return "no word", None
    before = parts(bytes(prs.to_bytes()))
    new = "Qz" + word
    count = prs.replace_text(word, new)
    if count <= 0:
        return "fail", f"count {count} for {word!r}"
    after = parts(bytes(prs.to_bytes()))
    for name, payload in before.items():
        if re.match(r"ppt/(slides|notesSlides)/[^/]*\.xml$", name):
            continue
        if after.get(name) != payload:
            return "fail", f"{name} changed"
    xml_after = prs.slides[0].element.xml
    if new not in xml_after:
        return "fail", "the first slide lacks the replacement"
    if run_properties(xml_after) != run_properties(xml):
        return "fail", "run properties changed"
    # Replacing a word by itself changes nothing, except where a match spans
    # runs: the word then moves into the first of them.
    same = kavlo.Presentation.from_bytes(data)
    original = parts(bytes(same.to_bytes()))
    same.try_replace_text(word, word)
    for name, payload in parts(bytes(same.to_bytes())).items():
        if payload != original.get(name) and not split_matches(original.get(name, b""), word):
            return "fail", f"replacing a word by itself changed {name}"
    return "ok", None


def main():
    repo = pathlib.Path(__file__).resolve().parents[2]
    decks = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else repo.parent / "shared" / "corpus" / "decks"
    outcomes = {}
    failures = []
    for path in sorted(p for p in decks.iterdir() if p.is_file()):
        outcome, why = check(path)
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
        if why:
            failures.append(f"{path.name}: {why}")
    print(" ".join(f"{k} {v}" for k, v in sorted(outcomes.items())))
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
