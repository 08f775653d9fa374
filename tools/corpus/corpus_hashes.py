"""Records, for every deck of a directory, a hash of every part kavlo writes:
once for the deck saved unchanged and once after a fixed run of edits (a
shape moved, a run made bold, run text replaced, a slide with notes added,
slides moved and removed). Two records taken with two builds show whether a
change altered any written byte.

    python tools/corpus/corpus_hashes.py OUT.json [DECKS_DIR]
    python tools/corpus/corpus_hashes.py --compare A.json B.json

Run it with the in-tree build on the path (PYTHONPATH=python
KAVLO_BUILD_DIR=build) or against an installed kavlo. DECKS_DIR defaults to
../shared/corpus/decks beside the repository. --compare prints every deck
whose hashes differ and exits non-zero when one does. Not part of the test
suite.
"""

import hashlib
import io
import json
import os
import pathlib
import sys
import zipfile


def load_extension():
    import kavlo

    build = os.environ.get("KAVLO_BUILD_DIR")
    if build:
        kavlo.__path__.insert(0, str(pathlib.Path(build).resolve() / "python" / "kavlo"))
    from kavlo import _kavlo

    return _kavlo


def part_hashes(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return {n: hashlib.sha256(z.read(n)).hexdigest()[:20] for n in z.namelist()}


def failure(error):
    return f"{type(error).__name__}: {str(error)[:120]}"


def edit(prs):
    """The fixed run of edits; returns what each step did or the error it met."""
    steps = []

    def step(name, action):
        try:
            action()
            steps.append(name)
        except Exception as error:  # a refusal is part of the record
            steps.append(f"{name}: {failure(error)}")

    slides = prs.slides
    if len(slides):
        shapes = list(slides[0].shapes)
        if shapes:
            step("move", lambda: setattr(shapes[0], "left", (shapes[0].left or 0) + 12700))
        runs = [
            run
            for shape in shapes
            if getattr(shape, "has_text_frame", False)
            for paragraph in shape.text_frame.paragraphs
            for run in paragraph.runs
        ]
        if runs:
            step("bold", lambda: setattr(runs[0].font, "bold", True))
            step("text", lambda: setattr(runs[-1], "text", runs[-1].text + " & <edited>"))
    if len(prs.slide_layouts):

        def add():
            slide = prs.slides.add_slide(prs.slide_layouts[0])
            slide.notes_slide.notes_text_frame.text = "notes"

        step("add", add)
    if len(prs.slides) > 1:
        step("move slide", lambda: prs.slides.move(0, -1))
        step("remove", lambda: prs.slides.remove(prs.slides[0]))
    return steps


def record(decks):
    _kavlo = load_extension()
    out = {}
    for path in sorted(pathlib.Path(decks).iterdir()):
        try:
            prs = _kavlo.Presentation(str(path))
        except Exception as error:
            out[path.name] = {"refused": failure(error)}
            continue
        entry = {"plain": part_hashes(bytes(prs.to_bytes()))}
        try:
            entry["steps"] = edit(prs)
            entry["edited"] = part_hashes(bytes(prs.to_bytes()))
        except Exception as error:
            entry["edit_error"] = failure(error)
        out[path.name] = entry
    return out


def compare(a_path, b_path):
    a = json.loads(pathlib.Path(a_path).read_text())
    b = json.loads(pathlib.Path(b_path).read_text())
    differing = sorted(name for name in a.keys() | b.keys() if a.get(name) != b.get(name))
    for name in differing:
        left, right = a.get(name) or {}, b.get(name) or {}
        keys = sorted(k for k in left.keys() | right.keys() if left.get(k) != right.get(k))
        print(f"{name}: {', '.join(keys)}")
    print(f"{len(differing)} of {len(a.keys() | b.keys())} decks differ")
    return 1 if differing else 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--compare":
        return compare(sys.argv[2], sys.argv[3])
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    repo = pathlib.Path(__file__).resolve().parents[2]
    decks = pathlib.Path(sys.argv[2]) if len(sys.argv) == 3 else repo.parent / "shared" / "corpus" / "decks"
    result = record(decks)
    pathlib.Path(sys.argv[1]).write_text(json.dumps(result, indent=0, sort_keys=True))
    print(f"{len(result)} decks recorded")
    return 0


if __name__ == "__main__":
    sys.exit(main())
