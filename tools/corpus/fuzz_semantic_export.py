#!/usr/bin/env python3
"""Fuzzes the semantic export over mutated decks: every mutated deck that
opens must export in both formats or fail with a kavlo error, never crash,
and every HTML export must parse strictly with html5lib.

Each case takes a deck of DECK_DIR, picks one slide, notes slide or
relationship part and mutates it: bytes flipped or cut, an element span
dropped or repeated, or an attribute given a value the export must survive
(unsafe link targets, levels and spans out of range, control characters,
huge numbers). The cases run in child processes, a batch each; a child that
dies by a signal has its last case written to OUT_DIR for replay.

Usage: fuzz_semantic_export.py [--cases N] [--seed S] [--decks DIR] [--out DIR]
Exit status 1 when a child crashed or an HTML export did not parse.
"""
from __future__ import annotations

import argparse
import io
import json
import os
import pathlib
import random
import re
import subprocess
import sys
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]

VALUES = ["javascript:alert(1)", "file:///etc/passwd", "HTTP://x y", "#", "", "-1", "9", "4294967295",
          "99999999999", "0", "&#x85;", "&#xFFFE;", "<", "a\u00a0b", "rId999", "../slides/slide1.xml",
          "ppaction://hlinksldjump", "1e309", "NaN", "30%", "circleNumDbPlain", "x" * 300]
ATTRIBUTE = re.compile(rb'(\s[A-Za-z:]+=")([^"]*)(")')
ELEMENT = re.compile(rb"<(a:p|a:r|a:tc|a:tr|p:sp|p:pic|a:hlinkClick|a:buAutoNum|p:grpSp)[ >/].*?</\1>|<(a:br|a:buChar|a:buAutoNum)[^>]*/>",
                     re.S)


def mutate(data: bytes, rng: random.Random) -> bytes:
    # Mostly changes that keep the XML well-formed, so that the deck opens.
    kind = rng.choice([0, 1, 2, 2, 3, 3, 4, 4, 4, 4])
    if kind == 0 and data:
        out = bytearray(data)
        for _ in range(rng.randint(1, 8)):
            out[rng.randrange(len(out))] = rng.randrange(256)
        return bytes(out)
    if kind == 1 and data:
        return data[:rng.randrange(len(data))]
    spans = [m.span() for m in ELEMENT.finditer(data)]
    if kind in (2, 3) and spans:
        start, end = rng.choice(spans)
        return data[:start] + data[end:] if kind == 2 else data[:end] + data[start:end] + data[end:]
    attributes = list(ATTRIBUTE.finditer(data))
    if attributes:
        match = rng.choice(attributes)
        value = rng.choice(VALUES).encode().replace(b'"', b"&quot;")
        return data[:match.start(2)] + value + data[match.end(2):]
    return data


def mutated_deck(path: pathlib.Path, rng: random.Random) -> bytes:
    with zipfile.ZipFile(path) as zf:
        entries = [(info.filename, zf.read(info)) for info in zf.infolist()]
    targets = [i for i, (name, _) in enumerate(entries)
               if re.match(r"ppt/(slides|notesSlides|slideLayouts)/(_rels/)?[^/]+\.xml(\.rels)?$", name)]
    if targets:
        for _ in range(rng.randint(1, 3)):
            i = rng.choice(targets)
            entries[i] = (entries[i][0], mutate(entries[i][1], rng))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, data in entries:
            zf.writestr(name, data)
    return out.getvalue()


def child(cases: list[tuple[str, int]], out_dir: pathlib.Path, build: pathlib.Path) -> int:
    sys.path.insert(0, str(ROOT / "python"))
    sys.path.insert(0, str(ROOT / "tests" / "python"))
    import kavlo
    kavlo.__path__.append(str(build / "python" / "kavlo"))
    import export_oracles

    bad = opened = exported = 0
    for deck, seed in cases:
        data = mutated_deck(pathlib.Path(deck), random.Random(seed))
        (out_dir / "last-case.pptx").write_bytes(data)
        try:
            prs = kavlo.Presentation.from_bytes(data)
        except kavlo.KavloError:
            continue
        opened += 1
        for options in ({}, {"include_notes": True, "skip_hidden": True}):
            try:
                html = prs.to_html(**options)
                prs.export_markdown(inline_images=False, **options)
            except kavlo.KavloError:
                continue
            exported += 1
            errors = export_oracles.strict_html_errors(html)
            if errors:
                bad += 1
                name = f"unparsed-{pathlib.Path(deck).stem}-{seed}.pptx"
                (out_dir / name).write_bytes(data)
                print(f"HTML does not parse: {name}: {errors[0]}", flush=True)
    print(f"batch: {len(cases)} cases, {opened} opened, {exported} exports", flush=True)
    return 1 if bad else 0


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--cases", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--batch", type=int, default=100)
    parser.add_argument("--decks", default=str(ROOT.parent / "shared" / "corpus" / "decks"))
    parser.add_argument("--out", default="fuzz-semantic-export")
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", str(ROOT / "build")))
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    out_dir = pathlib.Path(args.out)
    out_dir.mkdir(parents=True, exist_ok=True)
    build = pathlib.Path(args.build)
    if not build.is_absolute():
        build = ROOT / build
    if args.child:
        return child(json.loads(pathlib.Path(args.child).read_text()), out_dir, build)

    sys.path.insert(0, str(ROOT / "python"))
    import kavlo
    kavlo.__path__.append(str(build / "python" / "kavlo"))

    def opens(path: pathlib.Path) -> bool:
        try:
            kavlo.Presentation(str(path))
        except kavlo.KavloError:
            return False
        return True

    decks = sorted(str(p) for p in pathlib.Path(args.decks).iterdir() if zipfile.is_zipfile(p) and opens(p))
    rng = random.Random(args.seed)
    cases = [(rng.choice(decks), rng.randrange(1 << 30)) for _ in range(args.cases)]
    failed = 0
    for start in range(0, len(cases), args.batch):
        batch_file = out_dir / "batch.json"
        batch_file.write_text(json.dumps(cases[start:start + args.batch]))
        run = subprocess.run([sys.executable, __file__, "--child", str(batch_file), "--out", str(out_dir),
                              "--build", str(build)])
        if run.returncode < 0:
            crash = out_dir / f"crash-{start}.pptx"
            (out_dir / "last-case.pptx").rename(crash)
            print(f"child died by signal {-run.returncode}: case written to {crash}", flush=True)
            failed += 1
        elif run.returncode != 0:
            failed += 1
    print(f"{len(cases)} cases, {failed} failing batches")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
