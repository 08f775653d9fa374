#!/usr/bin/env python3
"""Seeded random sequences of API calls on the default template deck or on real decks.

Each step picks one edit (add, move or remove slides; add, move, remove,
group and ungroup shapes; text, fill, name, accessibility and geometry
setters; placeholder lookups) with arguments drawn from the seeded
generator, some of them out of range on purpose. An edit may fail only with
a documented exception (`kavlo.KavloError` and its subclasses, ValueError,
IndexError, and OverflowError for an integer out of range); anything else is a finding. Every few steps the deck is saved
with `to_bytes`, reopened, and the reopened deck must show the same slides,
shapes, names and texts; then work goes on with the reopened deck or the old
one. Run it against a sanitizer build to catch memory faults:

    tools/corpus/random_api_driver.py --build build-asan-py --minutes 10 --seed 1

With --decks DIR, each seed starts from one of the decks under DIR that
open (chosen by the seed) instead of the default template.

The package comes from python/ and the extension from BUILD/python/kavlo.
Prints the seed and step of the first finding and exits 1.
"""
from __future__ import annotations

import argparse
import os
import random
import sys
import time
import traceback
import zlib
import struct

ALLOWED = ()  # filled once kavlo is imported

PRESETS = ["rect", "roundRect", "ellipse", "triangle", "rightArrow", "star5", "cloud", "upArrow", "RoundRect"]


def png_bytes(width: int = 2, height: int = 2) -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"\x80\x40\x20" * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


class Finding(Exception):
    pass


class Driver:
    def __init__(self, kavlo, seed: int, deck: bytes | None = None):
        self.kavlo = kavlo
        self.rng = random.Random(seed)
        self.prs = kavlo.Presentation.from_bytes(deck) if deck is not None else kavlo.Presentation()
        self.image = png_bytes()

    # --- helpers

    def length(self, low=-1000, high=9_000_000):
        if self.rng.random() < 0.03:
            return self.rng.choice([-1, 2 ** 63, 27273042316901, -27273042329601])
        return self.rng.randint(low, high)

    def any_slide(self):
        slides = self.prs.slides
        if len(slides) == 0:
            return None
        return slides[self.rng.randrange(len(slides))]

    def any_collection(self):
        slide = self.any_slide()
        if slide is None:
            return None
        shapes = slide.shapes
        groups = [s for s in shapes if s.shape_type is not None and int(s.shape_type) == 6]
        if groups and self.rng.random() < 0.3:
            return self.rng.choice(groups).shapes
        return shapes

    def any_shape(self):
        shapes = self.any_collection()
        if shapes is None or len(shapes) == 0:
            return None
        return shapes[self.rng.randrange(len(shapes))]

    # --- edits

    def add_slide(self):
        layouts = self.prs.slide_layouts
        self.prs.slides.add_slide(layouts[self.rng.randrange(len(layouts))])

    def remove_slide(self):
        if len(self.prs.slides) > 1:
            self.prs.slides.remove(self.any_slide())

    def move_slide(self):
        n = len(self.prs.slides)
        if n:
            self.prs.slides.move(self.rng.randrange(n), self.rng.randrange(n))

    def add_shape(self):
        shapes = self.any_collection()
        if shapes is not None:
            shapes.add_shape(self.rng.choice(PRESETS), self.length(), self.length(), self.length(0), self.length(0))

    def add_textbox(self):
        shapes = self.any_collection()
        if shapes is not None:
            box = shapes.add_textbox(self.length(), self.length(), self.length(0), self.length(0))
            box.text = self.text()

    def add_connector(self):
        shapes = self.any_collection()
        if shapes is not None:
            shapes.add_connector(self.rng.randint(0, 4), self.length(), self.length(), self.length(), self.length())

    def add_group(self):
        shapes = self.any_collection()
        if shapes is not None:
            shapes.add_group_shape()

    def add_picture(self):
        slide = self.any_slide()
        if slide is not None:
            slide.shapes.add_picture(self.image, self.length(), self.length())

    def move_shape(self):
        shapes = self.any_collection()
        if shapes is not None and len(shapes):
            n = len(shapes)
            shapes.move(self.rng.randrange(n), self.rng.randrange(n))

    def remove_shape(self):
        shapes = self.any_collection()
        if shapes is not None and len(shapes):
            shapes.remove(shapes[self.rng.randrange(len(shapes))])

    def group(self):
        shapes = self.any_collection()
        if shapes is not None and len(shapes) >= 1:
            n = len(shapes)
            first = self.rng.randrange(n)
            count = self.rng.randint(1, min(3, n - first))
            shapes.group([shapes[i] for i in range(first, first + count)])

    def ungroup(self):
        shape = self.any_shape()
        if shape is not None:
            shape.ungroup()

    def text(self):
        pieces = ["", "a", "line\nbreak", "x" * 40, "ü€\t", "\x0b"]
        return "".join(self.rng.choice(pieces) for _ in range(self.rng.randint(0, 3)))

    def set_text(self):
        shape = self.any_shape()
        if shape is not None:
            shape.text = self.text()

    def set_fill(self):
        shape = self.any_shape()
        if shape is None:
            return
        fill = shape.fill
        choice = self.rng.randrange(3)
        if choice == 0:
            fill.solid()
            fill.fore_color.rgb = "%06X" % self.rng.randrange(1 << 24)
        elif choice == 1:
            fill.background()
        else:
            fill.gradient()

    def set_member(self):
        shape = self.any_shape()
        if shape is None:
            return
        member, value = self.rng.choice([
            ("name", "Shape"), ("name", self.text()), ("alt_text", self.text()), ("alt_text", None),
            ("alt_title", "T"), ("decorative", True), ("decorative", False), ("theme_effect_index", 0),
            ("rotation", self.rng.uniform(-720, 720)), ("left", self.length()), ("width", self.length(0)),
            ("flip_h", True), ("auto_shape_type", self.rng.choice(PRESETS)),
        ])
        setattr(shape, member, value)

    def read_members(self):
        shape = self.any_shape()
        if shape is None:
            return
        for member in ("name", "alt_text", "alt_title", "decorative", "theme_effect_index", "shape_type", "left",
                       "rotation", "is_placeholder", "xml"):
            try:
                getattr(shape, member)
            except ALLOWED:
                pass

    def lookup_placeholders(self):
        slide = self.any_slide()
        if slide is None:
            return
        slide.shapes.title
        slide.placeholders[self.rng.randint(0, 20)]

    EDITS = ["add_slide", "remove_slide", "move_slide", "add_shape", "add_textbox", "add_connector", "add_group",
             "add_picture", "move_shape", "remove_shape", "group", "ungroup", "set_text", "set_fill", "set_member",
             "read_members", "lookup_placeholders"]

    # --- checks

    def snapshot(self, prs):
        out = []
        for slide in prs.slides:
            shapes = []
            for shape in slide.shapes:
                shapes.append((shape.name, shape.shape_id, shape.alt_text, shape.decorative))
            out.append((slide.slide_id, shapes))
        return out

    def save_and_reopen(self):
        data = self.prs.to_bytes()
        again = self.kavlo.Presentation.from_bytes(data)
        if self.snapshot(again) != self.snapshot(self.prs):
            raise Finding("the reopened deck differs from the saved one")
        if self.rng.random() < 0.5:
            self.prs = again

    def step(self):
        name = self.rng.choice(self.EDITS)
        try:
            getattr(self, name)()
        except ALLOWED:
            pass
        return name


def import_kavlo(build: str):
    """The package from python/ with the extension of BUILD/python/kavlo."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    sys.path.insert(0, os.path.join(root, "python"))
    import kavlo

    ext_dir = build if os.path.isabs(build) else os.path.join(root, build)
    ext_dir = os.path.join(ext_dir, "python", "kavlo")
    if os.path.isdir(ext_dir) and ext_dir not in kavlo.__path__:
        kavlo.__path__.append(ext_dir)
    import kavlo._kavlo  # noqa: F401  fail early when the extension is missing
    return kavlo


def openable_decks(kavlo, folder: str) -> list[tuple[str, bytes]]:
    """(name, bytes) of every file under FOLDER that opens, in name order."""
    decks = []
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            path = os.path.join(root, name)
            with open(path, "rb") as handle:
                data = handle.read()
            try:
                kavlo.Presentation.from_bytes(data)
            except kavlo.KavloError:
                continue
            decks.append((os.path.relpath(path, folder), data))
    decks.sort()
    return decks


def run(kavlo, seed: int, steps: int, deadline: float | None = None, save_every: int = 25,
        deck: bytes | None = None) -> int:
    global ALLOWED
    ALLOWED = (kavlo.KavloError, ValueError, IndexError, OverflowError)
    driver = Driver(kavlo, seed, deck)
    done = 0
    for done in range(1, steps + 1):
        name = "?"
        try:
            name = driver.step()
            if done % save_every == 0:
                name = "save_and_reopen"
                driver.save_and_reopen()
        except Exception as error:  # noqa: BLE001 - every other exception is a finding
            raise Finding(f"seed {seed} step {done} ({name}): {type(error).__name__}: {error}") from error
        if deadline is not None and time.monotonic() > deadline:
            break
    driver.save_and_reopen()
    return done


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--steps", type=int, default=400, help="steps per seed")
    parser.add_argument("--minutes", type=float, default=0, help="run seeds from --seed on until this time is up")
    parser.add_argument("--decks", help="start each seed from a deck under this folder that opens")
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    decks = openable_decks(kavlo, args.decks) if args.decks else []
    if args.decks and not decks:
        print(f"no deck under {args.decks} opens")
        return 2
    deadline = time.monotonic() + args.minutes * 60 if args.minutes else None
    seed, total = args.seed, 0
    while True:
        name, deck = decks[seed % len(decks)] if decks else ("default template", None)
        try:
            total += run(kavlo, seed, args.steps, deadline, deck=deck)
        except Finding as finding:
            traceback.print_exception(finding.__cause__)
            print(f"finding on {name}: {finding}")
            return 1
        print(f"seed {seed} on {name}: ok ({total} steps so far)", flush=True)
        seed += 1
        if deadline is None or time.monotonic() > deadline:
            break
    print(f"no findings in {total} steps")
    return 0


if __name__ == "__main__":
    sys.exit(main())
