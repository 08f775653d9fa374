"""Reads every shape of every slide, layout and master of a directory of
decks (groups included) through every Shape getter, and checks two edits:

- each getter answers or raises one of the documented exceptions
  (ValueError, IndexError, KavloError, NotImplementedError);
- renaming a shape to its own name leaves `to_bytes()` unchanged;
- moving a shape by 1 EMU changes only the part that holds it.

    python tools/corpus/check_shape_members_corpus.py [DECKS_DIR] [--edits N]

Run it with the in-tree build on the path (PYTHONPATH=python
KAVLO_BUILD_DIR=build). DECKS_DIR defaults to ../shared/corpus/decks beside
the repository. The edits are tried on the first N shapes of each deck's
first slide (default 3). Exits non-zero on a failed check. Not part of the
test suite.
"""

import collections
import io
import os
import pathlib
import sys
import zipfile

import kavlo

build = os.environ.get("KAVLO_BUILD_DIR")
if build:
    kavlo.__path__.append(str(pathlib.Path(build).resolve() / "python" / "kavlo"))

GETTERS = ["name", "shape_id", "text", "has_text_frame", "is_placeholder", "placeholder_format", "shape_type",
           "auto_shape_type", "left", "top", "width", "height", "rotation", "flip_h", "flip_v", "begin_x",
           "begin_y", "end_x", "end_y", "xml", "has_chart", "adjustments", "alt_text", "alt_title", "decorative",
           "theme_effect_index"]
DOCUMENTED = (ValueError, IndexError, kavlo.KavloError, NotImplementedError)


def parts(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return {n: z.read(n) for n in z.namelist() if not n.endswith("/")}


def walk(collection):
    for shape in collection:
        yield shape
        yield from walk(shape.shapes)


def read_all(shape, outcomes, failures, where):
    for name in GETTERS:
        try:
            value = getattr(shape, name)
            if name == "adjustments":
                list(value)
            outcomes["answered"] += 1
        except DOCUMENTED as e:
            outcomes[type(e).__name__] += 1
        except Exception as e:  # noqa: BLE001 - reported
            failures.append(f"{where}: {name} raised {type(e).__name__}: {e}")
    for call in ("effective_geometry",):
        try:
            getattr(shape, call)()
        except DOCUMENTED as e:
            outcomes[type(e).__name__] += 1
        except Exception as e:  # noqa: BLE001
            failures.append(f"{where}: {call}() raised {type(e).__name__}: {e}")


def check_edits(path, limit, failures):
    data = path.read_bytes()
    prs = kavlo.Presentation.from_bytes(data)
    if not len(prs.slides):
        return
    base = prs.to_bytes()
    before = parts(base)
    for index, shape in enumerate(list(prs.slides[0].shapes)[:limit]):
        name = shape.name
        if name is None or "&" in name:
            continue
        try:
            shape.name = name
        except DOCUMENTED:
            continue
        if prs.to_bytes() != base:
            failures.append(f"{path.name}: renaming shape {index} to its own name changed the package")
    for index in range(min(limit, len(prs.slides[0].shapes))):
        fresh = kavlo.Presentation.from_bytes(data)
        shape = fresh.slides[0].shapes[index]
        try:
            if shape.left is None:
                continue
            shape.left = shape.left + 1
        except DOCUMENTED:
            continue
        after = parts(fresh.to_bytes())
        changed = sorted(n for n in after if after[n] != before.get(n))
        if len(changed) != 1 or not changed[0].startswith("ppt/slides/slide"):
            failures.append(f"{path.name}: moving shape {index} changed {changed[:4]}")


def main():
    repo = pathlib.Path(__file__).resolve().parents[2]
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    limit = 3
    if "--edits" in sys.argv:
        limit = int(sys.argv[sys.argv.index("--edits") + 1])
        args = [a for a in args if a != str(limit)]
    decks = pathlib.Path(args[0]) if args else repo.parent / "shared" / "corpus" / "decks"
    outcomes = collections.Counter()
    failures = []
    opened = 0
    for path in sorted(p for p in decks.iterdir() if p.is_file()):
        try:
            prs = kavlo.Presentation(str(path))
        except kavlo.KavloError:
            continue
        opened += 1
        owners = [("slide", prs.slides), ("layout", prs.slide_layouts), ("master", prs.slide_masters)]
        for kind, listing in owners:
            for number, owner in enumerate(listing):
                for shape in walk(owner.shapes):
                    read_all(shape, outcomes, failures, f"{path.name} {kind} {number}")
        check_edits(path, limit, failures)
    print(f"{opened} decks opened; getter outcomes: {dict(outcomes)}")
    for line in failures[:50]:
        print(line)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
