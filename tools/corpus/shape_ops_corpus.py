#!/usr/bin/env python3
"""Runs the shape operations over every slide, layout and master of a deck corpus.

For each deck and each shape tree: moves each top-level shape to the end of
the tree and back (the shapes and, for a part the writer reproduces, the
part's bytes must come back as they were); nudges every positioned shape by
(+1, +1) EMU and back; adds one shape of each kind (auto shape, text box,
connector, group, picture); groups the first two adjacent
positioned non-placeholder top-level shapes and ungroups them again (the
shapes must read back as before), and removes every top-level shape that
can be removed. After each step the deck must save, reopen and validate
with no issue the original did not have; a refusal must be a documented
kavlo error. With --out DIR each deck's final result is written there (for
a conversion check). Prints one line per deck and a summary.

    tools/corpus/shape_ops_corpus.py [DECKS_DIR] [--build build] [--limit N] [--out DIR]
"""
import argparse
import os
import re
import struct
import sys
import traceback
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def import_kavlo(build):
    sys.path.insert(0, str(ROOT / "python"))
    import kavlo

    ext = Path(build) if Path(build).is_absolute() else ROOT / build
    ext = ext / "python" / "kavlo"
    if ext.is_dir() and str(ext) not in kavlo.__path__:
        kavlo.__path__.append(str(ext))
    return kavlo


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + b"\x80" * 3 * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


POSITIONED = re.compile(rb"<a:off [^>]*/><a:ext ")


def trees(prs):
    for slide in prs.slides:
        yield slide.shapes
    for layout in prs.slide_layouts:
        yield layout.shapes
    for master in prs.slide_masters:
        yield master.shapes


def issue_set(prs):
    return {(issue.kind, issue.message) for issue in prs.validate()}


def check(kavlo, prs, baseline):
    again = kavlo.Presentation.from_bytes(prs.to_bytes())
    issues = issue_set(again)
    new = issues - baseline
    if new:
        raise AssertionError(f"new validation issues: {sorted(new)[:3]}")


def reorder_and_back(prs):
    """Moves each top-level shape to the end and back; every shape must read
    back as it was."""
    for shapes in list(trees(prs)):
        before = [shape.xml for shape in shapes]
        last = len(before) - 1
        for i in range(last):
            shapes.move(i, last)
            shapes.move(last, i)
        after = [shape.xml for shape in shapes]
        if after != before:
            raise AssertionError("moving a shape to the end and back changed the tree")


def nudge_and_back(prs):
    for shapes in list(trees(prs)):
        for shape in list(shapes):
            xml = shape.xml
            # A glued connector follows its shapes, not its own offset.
            if not POSITIONED.search(xml) or b"Cxn id=" in xml or shape.left is None or shape.top is None:
                continue
            left, top = shape.left, shape.top
            shape.left, shape.top = left + 1, top + 1
            if (shape.left, shape.top) != (left + 1, top + 1):
                raise AssertionError("nudge did not move the shape")
            shape.left, shape.top = left, top
            if shape.xml != xml:
                raise AssertionError("nudging a shape and back changed its XML")


def run_deck(kavlo, path, out=None):
    refusals = 0
    prs = kavlo.Presentation(str(path))
    baseline = issue_set(prs)
    original = prs.to_bytes()
    reorder_and_back(prs)
    check(kavlo, prs, baseline)
    nudge_and_back(prs)
    check(kavlo, prs, baseline)
    changed = changed_parts(original, prs.to_bytes())
    if changed:
        raise AssertionError(f"parts changed by moves and nudges that were undone: {changed[:3]}")
    image = png(4, 3)
    for k, shapes in enumerate(list(trees(prs))):
        try:
            shapes.add_shape("rect", 0, 0, 100, 100)
            shapes.add_textbox(0, 0, 100, 100)
            shapes.add_connector(2, 0, 0, 100, 100)
            shapes.add_group_shape().shapes.add_shape("ellipse", 10, 10, 10, 10)
            shapes.add_picture(image, 0, 0)
        except kavlo.KavloError:
            refusals += 1
    check(kavlo, prs, baseline)
    for shapes in list(trees(prs)):
        items = list(shapes)
        for i in range(len(items) - 1):
            a, b = items[i], items[i + 1]
            xa, xb = a.xml, b.xml
            if b"<p:ph" in xa + xb or not POSITIONED.search(xa) or not POSITIONED.search(xb):
                continue
            if not (xa.startswith(b"<p:sp") and xb.startswith(b"<p:sp")):
                continue
            try:
                group = shapes.group([a, b])
            except kavlo.KavloError:
                refusals += 1
                break
            group.ungroup()
            if (a.xml, b.xml) != (xa, xb):
                raise AssertionError("group and ungroup changed a shape")
            break
    check(kavlo, prs, baseline)
    for shapes in list(trees(prs))[: len(prs.slides)]:
        for shape in list(shapes):
            try:
                shapes.remove(shape)
            except kavlo.KavloError:
                refusals += 1
    check(kavlo, prs, baseline)
    if out is not None:
        prs.save(str(Path(out) / path.name))
    return refusals


def changed_parts(before, after):
    """Names of the parts whose bytes differ, leaving out the slide and notes
    slide parts (a publication rewrites them from their models by design);
    those must read back into the same shapes, which the callers check."""
    import io
    import zipfile

    old, new = zipfile.ZipFile(io.BytesIO(before)), zipfile.ZipFile(io.BytesIO(after))
    rewritten = re.compile(r"ppt/(slides|notesSlides)/[^/]+\.xml$")
    names = set(old.namelist()) | set(new.namelist())
    return sorted(n for n in names if not rewritten.match(n)
                  and (n not in old.namelist() or n not in new.namelist() or old.read(n) != new.read(n)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default = next((str(p / "shared" / "corpus" / "decks") for p in (ROOT.parent, ROOT.parent.parent)
                    if (p / "shared" / "corpus" / "decks").is_dir()), "decks")
    parser.add_argument("decks", nargs="?", default=os.environ.get("KAVLO_DECKS", default))
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--out", default=None, help="write each deck's final result into this directory")
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    if args.out:
        os.makedirs(args.out, exist_ok=True)
    paths = sorted(p for p in Path(args.decks).iterdir()
                   if p.suffix.lower() in (".pptx", ".pptm", ".potx", ".potm", ".ppsx", ".ppsm"))
    if args.limit:
        paths = paths[: args.limit]
    failed = opened = 0
    for path in paths:
        try:
            kavlo.Presentation(str(path))
        except Exception:  # decks the library refuses to open are not this tool's business
            continue
        opened += 1
        try:
            refusals = run_deck(kavlo, path, args.out)
            print(f"ok      {path.name} ({refusals} documented refusals)")
        except Exception as error:  # noqa: BLE001  report and go on
            failed += 1
            print(f"FAILED  {path.name}: {type(error).__name__}: {error}")
            traceback.print_exc(limit=2)
    print(f"{opened} decks opened, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
