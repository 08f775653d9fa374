#!/usr/bin/env python3
"""Runs Presentation.refresh_autofit over a folder of decks and checks what
it did: the frames it changed no longer overflow in the fit report, the
saved deck opens again, every part it did not rewrite keeps its bytes, and
(with --soffice N) LibreOffice converts the first N changed decks to PDF.

    tools/corpus/check_autofit_corpus.py [--build build] [--decks DIR] [--out DIR] [--soffice 3]

A deck that refresh_autofit refuses is listed with its error (an owner it
cannot measure or write); that is a finding, not a failure of the tool.
"""
import argparse
import io
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def import_kavlo(build):
    sys.path.insert(0, str(ROOT / "python"))
    import kavlo

    ext_dir = Path(build)
    if not ext_dir.is_absolute():
        ext_dir = ROOT / ext_dir
    ext_dir = ext_dir / "python" / "kavlo"
    if ext_dir.is_dir() and str(ext_dir) not in kavlo.__path__:
        kavlo.__path__.append(str(ext_dir))
    import kavlo._kavlo  # noqa: F401
    return kavlo


def entries(data):
    with zipfile.ZipFile(io.BytesIO(data)) as zf:
        return {i.filename: zf.read(i) for i in zf.infolist()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--decks", default="/work/shared/corpus/decks")
    parser.add_argument("--out", default="/tmp/autofit_corpus")
    parser.add_argument("--soffice", type=int, default=0)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    counts = {"decks": 0, "open failed": 0, "refused": 0, "unchanged": 0, "changed": 0, "problems": 0}
    changed_files = []
    for path in sorted(Path(args.decks).glob("*.pptx")):
        counts["decks"] += 1
        try:
            prs = kavlo.Presentation(str(path))
            before = entries(prs.to_bytes())
        except Exception as e:  # noqa: BLE001 - a deck this library does not open
            counts["open failed"] += 1
            continue
        try:
            result = prs.refresh_autofit()
        except kavlo.KavloError as e:
            counts["refused"] += 1
            print(f"refused  {path.name}: {e}")
            if prs.to_bytes() and entries(prs.to_bytes()) != before:
                counts["problems"] += 1
                print(f"PROBLEM  {path.name}: a refused refresh changed the deck")
            continue
        if not result.changed:
            counts["unchanged"] += 1
            if entries(prs.to_bytes()) != before:
                counts["problems"] += 1
                print(f"PROBLEM  {path.name}: unchanged refresh changed bytes")
            continue
        counts["changed"] += 1
        problems = []
        touched = {u.owner_part.lstrip("/") for u in result.updates if u.changed}
        after = entries(prs.to_bytes())
        for name, data in before.items():
            if name not in touched and after.get(name) != data:
                problems.append(f"part {name} changed without an update")
        changed_ids = {(u.owner_part, tuple(u.child_path), u.cell) for u in result.updates if u.changed}
        try:
            report_frames = prs.fit_report().frames
        except kavlo.KavloError as e:
            report_frames = []
            print(f"no fit report for {path.name}: {e}")
        for frame in report_frames:
            key = (frame.update.owner_part, tuple(frame.update.child_path), frame.update.cell)
            if key in changed_ids and frame.overflow:
                problems.append(f"{key} still overflows in {frame.context}")
        target = out / path.name
        prs.save(str(target))
        try:
            reopened = kavlo.Presentation(str(target))
            if len(reopened.slides) != len(prs.slides):
                problems.append("reopened deck has another slide count")
        except Exception as e:  # noqa: BLE001
            problems.append(f"saved deck does not reopen: {e}")
        changed_files.append(target)
        counts["problems"] += len(problems)
        updated = sum(1 for u in result.updates if u.changed)
        print(f"changed  {path.name}: {updated} owners" + "".join(f"\n  PROBLEM {p}" for p in problems))
    if args.soffice and changed_files:
        soffice = shutil.which("soffice")
        if soffice is None:
            print("soffice not installed: no conversion")
        for target in changed_files[: args.soffice]:
            if soffice is None:
                break
            run = subprocess.run([soffice, "--headless", "--convert-to", "pdf", "--outdir", str(out), str(target)],
                                 capture_output=True, text=True, timeout=300)
            pdf = target.with_suffix(".pdf")
            ok = run.returncode == 0 and pdf.exists() and pdf.stat().st_size > 0
            print(f"soffice  {target.name}: {'pdf ' + str(pdf.stat().st_size) + ' bytes' if ok else 'FAILED'}")
            counts["problems"] += 0 if ok else 1
    print(", ".join(f"{k} {v}" for k, v in counts.items()))
    return 1 if counts["problems"] else 0


if __name__ == "__main__":
    sys.exit(main())
