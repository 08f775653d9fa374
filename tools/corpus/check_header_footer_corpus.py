"""Presentation.set_header_footer with its defaults over a corpus of decks.

For every deck that opens: `set_header_footer()` either succeeds or raises a
documented kavlo error; a result must re-open, `validate` must show no issue
the deck did not have before, every part other than slides, notes slides,
layouts, masters, the presentation part and relationship parts must come
back byte for byte, and a second identical call must change nothing.

    PYTHONPATH=python KAVLO_BUILD_DIR=build python tools/corpus/check_header_footer_corpus.py [DECKS_DIR]

Not part of the test suite.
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

REWRITTEN = re.compile(r"^ppt/(slides|notesSlides|slideLayouts|slideMasters)/|^ppt/presentation\.xml$|_rels/|"
                       r"^\[Content_Types\]\.xml$")


def parts(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return {n: z.read(n) for n in z.namelist() if not n.endswith("/")}


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "../shared/corpus/decks")
    outcomes = collections.Counter()
    failures = []
    for path in sorted(p for p in folder.iterdir() if p.suffix.lower() in {".pptx", ".pptm", ".potx", ".potm", ".ppsx", ".ppsm"}):
        try:
            prs = kavlo.Presentation(str(path))
            before_issues = {(i.kind, i.message) for i in prs.validate()}
            before = parts(bytes(prs.to_bytes()))
        except Exception:
            outcomes["does not open"] += 1
            continue
        try:
            prs.set_header_footer()
        except kavlo.KavloError as error:
            outcomes[f"refused: {type(error).__name__}: {re.sub(r'/[^ ]*', '{part}', str(error))[:90]}"] += 1
            continue
        data = bytes(prs.to_bytes())
        try:
            again = kavlo.Presentation.from_bytes(data)
        except Exception as error:
            failures.append(f"{path.name}: result does not re-open: {error}")
            continue
        new_issues = {(i.kind, i.message) for i in again.validate()} - before_issues
        if new_issues:
            failures.append(f"{path.name}: new validation issues: {sorted(new_issues)[:3]}")
        after = parts(data)
        for name, payload in before.items():
            if not REWRITTEN.search(name) and after.get(name) != payload:
                failures.append(f"{path.name}: {name} changed")
        again.set_header_footer()
        if bytes(again.to_bytes()) != data:
            failures.append(f"{path.name}: a second identical call changed the deck")
        outcomes["changed"] += 1
    for outcome, count in sorted(outcomes.items()):
        print(f"{count:5d}  {outcome}")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
