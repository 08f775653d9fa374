"""Element XML replaced by itself over a corpus of decks.

For every deck that opens: every slide, layout and master part root, and
on each of them every shape (through groups), table, cell, text frame and
paragraph that has an element view, gets `element.replace_xml(element.xml)`.
Each call must succeed, and `to_bytes()` afterwards must equal the bytes
of the deck before any call. A view that cannot be had (a text frame the
view does not reach yet, say) is counted, not failed.

    PYTHONPATH=python KAVLO_BUILD_DIR=build python tools/corpus/check_replace_xml_corpus.py [DECKS_DIR]

Not part of the test suite; the test suite runs the same walk over its own
fixtures.
"""

import os
import pathlib
import sys
import time
from collections import Counter

import kavlo

build = os.environ.get("KAVLO_BUILD_DIR")
if build:
    kavlo.__path__.append(str(pathlib.Path(build).resolve() / "python" / "kavlo"))

from kavlo import _kavlo  # noqa: E402,F401

# Alternate content is no owner the replacement takes.
ALTERNATE = "raw alternate shape owner is read only"
UNAVAILABLE = (NotImplementedError, ValueError, AttributeError, IndexError, TypeError)


def views_of_shapes(shapes):
    """The element views under one shape collection, through groups."""
    for shape in shapes:
        yield "shape", lambda s=shape: s.element
        if getattr(shape, "has_table", False):
            table = shape.table
            yield "table", lambda t=table: t.element
            for r in range(len(table.rows)):
                for c in range(len(table.columns)):
                    yield "cell", lambda t=table, r=r, c=c: t.cell(r, c).element
                    yield "cell text", lambda t=table, r=r, c=c: t.cell(r, c).text_frame.element
        if getattr(shape, "has_text_frame", False):
            yield "text frame", lambda s=shape: s.text_frame.element
            try:
                count = len(shape.text_frame.paragraphs)
            except UNAVAILABLE:
                count = 0
            for p in range(count):
                yield "paragraph", lambda s=shape, p=p: s.text_frame.paragraphs[p].element
        inner = getattr(shape, "shapes", None)
        if inner is not None and getattr(shape, "shape_type", None) is not None:
            try:
                yield from views_of_shapes(list(inner))
            except UNAVAILABLE:
                pass


def owners(prs):
    parts = [("slide", s) for s in prs.slides]
    parts += [("layout", layout) for layout in prs.slide_layouts]
    for master in prs.slide_masters:
        parts.append(("master", master))
        parts += [("layout", layout) for layout in master.slide_layouts if layout not in prs.slide_layouts]
    return parts


def check_deck(data, counts, failures, name):
    try:
        prs = kavlo.Presentation.from_bytes(data)
        before = prs.to_bytes()
    except Exception:  # decks that do not open or save are not this check's business
        counts["deck not opened"] += 1
        return
    counts["deck"] += 1
    for kind, owner in owners(prs):
        views = [(kind, lambda o=owner: o.element)]
        try:
            views += list(views_of_shapes(owner.shapes))
        except UNAVAILABLE as error:
            counts["shapes unavailable"] += 1
        for what, get in views:
            try:
                view = get()
                xml = view.xml
            except UNAVAILABLE + (kavlo.KavloError,):
                counts[what + " view unavailable"] += 1
                continue
            try:
                view.replace_xml(xml)
                counts[what] += 1
            except Exception as error:  # a refusal of the deck's own XML is a finding
                if str(error).endswith(ALTERNATE):
                    counts["alternate content (read only)"] += 1
                    continue
                failures.append(f"{name}: {what}: {type(error).__name__}: {error}"[:400])
    if prs.to_bytes() != before:
        failures.append(f"{name}: to_bytes() changed")


def main():
    decks = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "/work/shared/corpus/decks")
    counts, failures = Counter(), []
    started = time.perf_counter()
    for path in sorted(decks.iterdir()):
        if path.is_file():
            check_deck(path.read_bytes(), counts, failures, path.name)
    for key in sorted(counts):
        print(f"{key}: {counts[key]}")
    print(f"{len(failures)} failures in {time.perf_counter() - started:.0f} s")
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
