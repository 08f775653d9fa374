"""Timing and transitions over a corpus of decks.

For every deck that opens, every slide, layout and master gets a text box
added (so that its part is written again) and removed again (which reads
its timing into the typed tree and takes the media timing of the removed
shape out of it), and every slide's transition settings are read. Each
p:timing and p:transition element (a transition wrapped in
mc:AlternateContent counts once, as its wrapper) of the original parts must
come back byte for byte in the saved deck. Prints the counts.

    PYTHONPATH=python KAVLO_BUILD_DIR=build python tools/corpus/check_timing_corpus.py [DECKS_DIR]

Exits non-zero on a difference. Not part of the test suite: the pytest
check tests/python/deck/test_timing_corpus.py runs it when the corpus is there.
"""

import collections
import io
import os
import pathlib
import re
import sys
import zipfile

import kavlo

build = os.environ.get("KAVLO_BUILD_DIR")
if build:
    kavlo.__path__.append(str(pathlib.Path(build).resolve() / "python" / "kavlo"))

from kavlo import _kavlo  # noqa: E402,F401

PARTS = re.compile(r"^ppt/(slides/slide|slideLayouts/slideLayout|slideMasters/slideMaster)\d+\.xml$")
TIMING = re.compile(rb"<((?:[\w.-]+:)?)timing\b[^>]*?(?:/>|>.*?</\1timing\s*>)", re.S)
TRANSITION = re.compile(rb"<((?:[\w.-]+:)?)transition\b[^>]*?(?:/>|>.*?</\1transition\s*>)", re.S)
WRAPPER = re.compile(rb"<((?:[\w.-]+:)?)AlternateContent\b[^>]*>(?:(?!</\1AlternateContent).)*?<(?:[\w.-]+:)?transition\b"
                     rb".*?</\1AlternateContent\s*>", re.S)


def parts(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return {n: z.read(n) for n in z.namelist() if PARTS.match(n)}


def elements(xml: bytes):
    """The p:timing and p:transition texts of one part (wrapped transitions as their wrapper)."""
    wrapped = [m.group(0) for m in WRAPPER.finditer(xml)]
    rest = WRAPPER.sub(b"", xml)
    return [m.group(0) for m in TIMING.finditer(xml)], wrapped + [m.group(0) for m in TRANSITION.finditer(rest)]


def owners(prs):
    for slide in prs.slides:
        yield slide
    for master in prs.slide_masters:
        yield master
        yield from master.slide_layouts


def check(folder: pathlib.Path):
    counts = collections.Counter()
    failures = []
    for path in sorted(p for p in folder.iterdir() if p.suffix.lower() in {".pptx", ".pptm", ".potx", ".potm", ".ppsx", ".ppsm"}):
        try:
            prs = kavlo.Presentation(str(path))
            before = parts(bytes(prs.to_bytes()))
        except Exception:
            counts["decks that do not open"] += 1
            continue
        counts["decks"] += 1
        for slide in prs.slides:
            try:
                t = slide.transition
                (t.type, t.direction, t.duration, t.advance_after, t.advance_on_click)
            except kavlo.KavloError as error:
                failures.append(f"{path.name}: transition does not read: {error}")
        for owner in list(owners(prs)):
            try:
                box = owner.shapes.add_textbox(0, 0, 914400, 914400)
                owner.shapes.remove(box)
            except kavlo.KavloError as error:
                counts[f"edit refused: {re.sub(r'/[^ ]*', '{part}', str(error))[:100]}"] += 1
        after = parts(bytes(prs.to_bytes()))
        for name, xml in before.items():
            timings, transitions = elements(xml)
            if not timings and not transitions:
                continue
            new_timings, new_transitions = elements(after.get(name, b""))
            counts["p:timing"] += len(timings)
            counts["p:transition"] += len(transitions)
            counts["parts rewritten"] += after.get(name) != xml
            if timings != new_timings or transitions != new_transitions:
                failures.append(f"{path.name}: {name}: timing or transition changed")
    return counts, failures


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "../shared/corpus/decks")
    counts, failures = check(folder)
    for key, value in sorted(counts.items()):
        print(f"{value:6d}  {key}")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
