#!/usr/bin/env python3
"""Feeds to_pdf decks whose slide XML has been damaged, and reports every
mutant that crashes, aborts or hangs the process.

Each mutant is a corpus deck that kavlo opens, with a few bytes of one slide
part (or of the layout or master it uses) overwritten: by a random byte, by a
character that matters to XML (< > " = / & digits), or by a copy of a
neighbouring stretch. The mutant is opened with Presentation.from_bytes and
rendered with to_pdf() in a child process of its own; a KavloError (or
another Python exception) is a clean refusal, a signal or a timeout is a
finding. Findings are saved under WORK/findings with the command that
replays them.

    tools/render/pdf_mutation_check.py [--build build] [--decks DIR] [--count 2000]
                                [--jobs 4] [--timeout 60] [--seed 1] [--work DIR]

A tool, not a test: the mutants are random (the seed makes a run repeatable).
"""
from __future__ import annotations

import argparse
import concurrent.futures
import io
import os
import random
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PART = re.compile(r"ppt/(slides|slideLayouts|slideMasters)/[^/]+\.xml$")
SPECIAL = b'<>"=/&0123456789-: '

CHILD = r"""
import sys
sys.path.insert(0, sys.argv[1])
import pdf_corpus_check
kavlo = pdf_corpus_check.import_kavlo(sys.argv[2])
data = open(sys.argv[3], "rb").read()
try:
    prs = kavlo.Presentation.from_bytes(data)
except kavlo.KavloError:
    print("refused at open"); sys.exit(0)
try:
    pdf = prs.to_pdf()
except kavlo.KavloError as error:
    print("refused: " + str(error)[:200]); sys.exit(0)
except MemoryError:
    print("MemoryError"); sys.exit(3)
except Exception as error:
    print("unexpected " + type(error).__name__ + ": " + str(error)[:200]); sys.exit(2)
if not bytes(pdf).startswith(b"%PDF-"):
    print("not a PDF"); sys.exit(2)
print("rendered")
"""


def mutate(rng: random.Random, data: bytes) -> bytes:
    """The deck with 1 to 8 byte changes in one of its slide-family parts."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        entries = [(info.filename, z.read(info)) for info in z.infolist()]
    targets = [i for i, (name, body) in enumerate(entries) if PART.match(name) and body]
    if not targets:
        return data
    index = rng.choice(targets)
    name, body = entries[index]
    body = bytearray(body)
    for _ in range(rng.randint(1, 8)):
        at = rng.randrange(len(body))
        kind = rng.random()
        if kind < 0.4:
            body[at] = rng.randrange(256)
        elif kind < 0.8:
            body[at] = SPECIAL[rng.randrange(len(SPECIAL))]
        else:
            start = rng.randrange(len(body))
            stretch = body[start:start + rng.randint(1, 16)]
            body[at:at + len(stretch)] = stretch
    entries[index] = (name, bytes(body))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for entry_name, entry_body in entries:
            z.writestr(entry_name, entry_body)
    return out.getvalue()


def run_one(args, number: int, source: str, data: bytes, folder: Path) -> tuple[int, str, str]:
    path = folder / f"mutant{number:05d}.pptx"
    path.write_bytes(data)
    command = [sys.executable, "-c", CHILD, str(ROOT / "tools" / "render"), args.build, str(path)]
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=args.timeout)
    except subprocess.TimeoutExpired:
        return number, "hang", source
    if done.returncode < 0:
        return number, f"signal {-done.returncode}", source
    if done.returncode == 0:
        path.unlink()
        return number, "ok", done.stdout.strip()
    return number, f"exit {done.returncode}: {(done.stdout + done.stderr).strip()[-300:]}", source


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--decks", default="/work/shared/corpus/decks")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--work", default="")
    args = parser.parse_args()
    args.build = str(Path(args.build).resolve())

    sys.path.insert(0, str(ROOT / "tools" / "render"))
    import pdf_corpus_check
    kavlo = pdf_corpus_check.import_kavlo(args.build)
    sources = []
    for path in sorted(Path(args.decks).iterdir()):
        if not path.is_file():
            continue
        data = path.read_bytes()
        try:
            kavlo.Presentation.from_bytes(data)
        except Exception:  # noqa: BLE001  only decks that open are mutated
            continue
        sources.append((path.name, data))
    if not sources:
        raise SystemExit(f"no deck of {args.decks} opens")

    work = Path(args.work or tempfile.mkdtemp(prefix="pdfmutants-"))
    findings = work / "findings"
    findings.mkdir(parents=True, exist_ok=True)
    rng = random.Random(args.seed)
    outcomes: dict[str, int] = {}
    found = []

    def mutants():
        for number in range(args.count):
            name, data = sources[rng.randrange(len(sources))]
            yield number, name, mutate(rng, data)

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        pending = set()
        for number, name, data in mutants():
            pending.add(pool.submit(run_one, args, number, name, data, findings))
            if len(pending) >= args.jobs * 2:
                done, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                for future in done:
                    number, status, detail = future.result()
                    key = status if status != "ok" else ("rendered" if detail == "rendered" else "refused")
                    outcomes[key.split(":")[0]] = outcomes.get(key.split(":")[0], 0) + 1
                    if status != "ok":
                        found.append((number, status, detail))
                        print(f"FINDING mutant{number:05d} of {detail}: {status}", flush=True)
        for future in concurrent.futures.as_completed(pending):
            number, status, detail = future.result()
            key = status if status != "ok" else ("rendered" if detail == "rendered" else "refused")
            outcomes[key.split(":")[0]] = outcomes.get(key.split(":")[0], 0) + 1
            if status != "ok":
                found.append((number, status, detail))
                print(f"FINDING mutant{number:05d} of {detail}: {status}", flush=True)
    print(f"{args.count} mutants of {len(sources)} decks: " +
          ", ".join(f"{k} {v}" for k, v in sorted(outcomes.items())))
    if found:
        print(f"findings kept in {findings}; replay one with:")
        print(f"  {sys.executable} -c '<child>' {ROOT / 'tools' / 'render'} {args.build} {findings}/mutantNNNNN.pptx")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
