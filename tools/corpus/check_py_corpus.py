"""Opens every deck of a directory through the Python API and checks what a
user relies on: each deck opens or is refused with a kavlo exception; each
deck that opens gives back every part byte for byte from `to_bytes()` and
from `save()`; navigating its slides, layouts and masters, reading its
sections and validating it never fail.

    python tools/corpus/check_py_corpus.py [DECKS_DIR]

Run it against an installed kavlo (`pip install .`) or with the in-tree
build on the path (PYTHONPATH=python KAVLO_BUILD_DIR=build). DECKS_DIR
defaults to ../shared/corpus/decks beside the repository. Exits non-zero
when an opened deck fails a check. Not part of the test suite.
"""

import collections
import io
import os
import pathlib
import sys
import tempfile
import zipfile

import kavlo

build = os.environ.get("KAVLO_BUILD_DIR")
if build:
    kavlo.__path__.append(str(pathlib.Path(build).resolve() / "python" / "kavlo"))

from kavlo import _kavlo  # noqa: E402


def parts(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return {n: z.read(n) for n in z.namelist() if not n.endswith("/")}


def main():
    repo = pathlib.Path(__file__).resolve().parents[2]
    decks = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else repo.parent / "shared" / "corpus" / "decks"
    outcomes = collections.Counter()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for path in sorted(p for p in decks.iterdir() if p.is_file()):
            try:
                prs = _kavlo.Presentation(str(path))
            except kavlo.KavloError as e:
                outcomes[type(e).__name__] += 1
                continue
            source = parts(path.read_bytes())
            target = pathlib.Path(tmp) / ("copy" + (path.suffix or ".pptx"))
            prs.save(str(target))
            for label, data in (("to_bytes", prs.to_bytes()), ("save", target.read_bytes())):
                written = parts(data)
                changed = sorted(n for n in source if written.get(n) != source[n])
                if changed:
                    failures.append(f"{path.name}: {label} changed {changed[:3]}")
            for slide in prs.slides:
                slide.slide_id
                slide.element.xml
            for layout in prs.slide_layouts:
                layout.name
            for master in prs.slide_masters:
                master.slide_layouts
            prs.sections
            prs.validate()
            outcomes["opened"] += 1
    for line in failures:
        print(line)
    print(", ".join(f"{k}: {v}" for k, v in sorted(outcomes.items())), f"failures: {len(failures)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
