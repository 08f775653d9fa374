#!/usr/bin/env python3
"""Cost of handle access and of a structural edit against deck size.

Builds two decks from the default template, one with 10 slides and one with
1,000 (three text boxes a slide), and times on each:

  fetch+read   prs.slides[i].slide_id over every slide position in turn
  read         slide.slide_id on a handle kept from before (resolution of
               an existing handle: check, owner lookup, read)
  layout       prs.slide_layouts[5].name
  move         prs.slides.move(0, n - 1), a whole transaction: staging copy,
               core edit, proofs, reconciliation of the owner inventory and
               commit

and prints each figure per call with the ratio large/small. Handle access
should not depend on the number of slides (target: ratio under 1.5); a
structural edit copies and reconciles the whole deck, so its ratio shows
how that cost grows.

Then, on a deck of 200 slides saved to a file, it times opening that file
with Presentation(path) against an edit that is saved at once,
prs.slides.move(0, 1) followed by prs.to_bytes() on the same deck (target:
under a fifth of opening).

    bench/python/py_access.py [--build build] [--repetitions 7] [--slides 10,1000] [--edit-slides 200]

The extension is taken from BUILD/python/kavlo (as the tests do) unless an
installed kavlo is importable.
"""
import argparse
import io
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
MIN_SECONDS = 0.2
TARGET_RATIO = 1.5
EDIT_TARGET = 0.2


def import_kavlo(build):
    sys.path.insert(0, str(ROOT / "python"))
    sys.path.insert(0, str(ROOT / "tests" / "python"))
    import kavlo

    ext_dir = Path(build)
    if not ext_dir.is_absolute():
        ext_dir = ROOT / ext_dir
    ext_dir = ext_dir / "python" / "kavlo"
    if ext_dir.is_dir() and str(ext_dir) not in kavlo.__path__:
        kavlo.__path__.append(str(ext_dir))
    import kavlo._kavlo  # noqa: F401  fail early when the extension is missing
    return kavlo


def decks_kavlo_opens(kavlo, folder, keep=None):
    """{file name: (path, bytes)} of the decks of `folder` that kavlo opens,
    in name order; `keep(path)`, when given, chooses among the files first.
    A deck kavlo refuses is left out of every side of a comparison."""
    opened = {}
    for path in sorted(Path(folder).iterdir()):
        if not path.is_file() or (keep is not None and not keep(path)):
            continue
        data = path.read_bytes()
        try:
            kavlo.Presentation.from_bytes(data)
        except Exception:  # noqa: BLE001  refused decks are left out, not fatal
            continue
        opened[path.name] = (path, data)
    return opened


def libreoffice_pdf_batch(soffice, opened, work):
    """Converts the decks of `opened` ({name: (path, bytes)}) to PDF with one
    `soffice --headless --convert-to pdf` call in the folder `work`; returns
    its whole wall time (start-up included) and {name: PDF size} of the
    decks it converted. The inputs get plain names, since LibreOffice names
    each output after its input's stem."""
    work = Path(work)
    inputs = work / "lo-in"
    inputs.mkdir()
    names = {}
    for i, (name, (path, _)) in enumerate(opened.items()):
        link = inputs / f"deck{i:04d}{path.suffix}"
        shutil.copy(path, link)
        names[link.stem] = name
    out = work / "lo-out"
    profile = (work / "lo-profile").as_uri()
    command = [soffice, f"-env:UserInstallation={profile}", "--headless", "--convert-to", "pdf",
               "--outdir", str(out), *sorted(str(p) for p in inputs.iterdir())]
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=3600)
    seconds = time.perf_counter() - start
    return seconds, {names[p.stem]: p.stat().st_size for p in out.glob("*.pdf") if p.stem in names}

def per_call(body, repetitions, min_seconds=MIN_SECONDS):
    """Median seconds per call of `body(k)`; each repetition runs for min_seconds."""
    samples = []
    for _ in range(repetitions):
        calls = 0
        start = time.perf_counter()
        while True:
            for _ in range(64):
                body(calls)
                calls += 1
            elapsed = time.perf_counter() - start
            if elapsed >= min_seconds:
                break
        samples.append(elapsed / calls)
    return statistics.median(samples)


def median_in_turns(sample, inputs, repetitions):
    """The median of `sample(x)` for each of `inputs`, sampled in turns.

    Each repetition samples every input once, one after the other, so that
    the inputs compared in a ratio meet the same load on a shared machine
    rather than each its own stretch of it.
    """
    samples = [[] for _ in inputs]
    for _ in range(repetitions):
        for x, taken in zip(inputs, samples):
            taken.append(sample(x))
    return [statistics.median(taken) for taken in samples]


def per_call_in_turns(bodies, repetitions, min_seconds=MIN_SECONDS):
    """Median seconds per call of each of `bodies`, timed in turns."""
    return median_in_turns(lambda body: per_call(body, 1, min_seconds), bodies, repetitions)


def with_media(decks, data, megabytes):
    """`data` with a media part of `megabytes` MB of incompressible bytes, related from the first slide."""
    parts = decks.entries(data)
    rels = "ppt/slides/_rels/slide1.xml.rels"
    parts[rels] = parts[rels].replace(
        b"</Relationships>",
        b'<Relationship Id="rId90" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        b'image" Target="../media/big.png"/></Relationships>')
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        b"</Types>", b'<Default Extension="png" ContentType="image/png"/></Types>', 1)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as zf:
        for name, body in parts.items():
            zf.writestr(name, body, zipfile.ZIP_DEFLATED)
        zf.writestr("ppt/media/big.png", os.urandom(megabytes * 1024 * 1024), zipfile.ZIP_STORED)
    return out.getvalue()


def access_bodies(decks, count):
    """The timed accesses on a deck of `count` slides, by name, each with its
    repetitions factor and the least time a sample runs for."""
    prs = decks.open_deck(count, shapes=3)
    slides = prs.slides
    kept = prs.slides[count // 2]
    assert len(slides) == count
    return {
        "fetch+read": (lambda k: prs.slides[k % count].slide_id, 1, MIN_SECONDS),
        "read": (lambda k: kept.slide_id, 1, MIN_SECONDS),
        "layout": (lambda k: prs.slide_layouts[5].name, 1, MIN_SECONDS),
        "move": (lambda k: prs.slides.move(0, count - 1), 0.5, MIN_SECONDS * 2),
    }


def measure(decks, sizes, repetitions):
    """Per-call seconds of each access on decks of each of `sizes` slides, by
    size and name. The sizes of each figure are timed in turns, so that a
    change of load on a shared machine meets both rather than deciding their
    ratio."""
    bodies = {n: access_bodies(decks, n) for n in sizes}
    results = {n: {} for n in sizes}
    for name, (_, factor, min_seconds) in bodies[sizes[0]].items():
        times = per_call_in_turns([bodies[n][name][0] for n in sizes], max(3, int(repetitions * factor)), min_seconds)
        for n, t in zip(sizes, times):
            results[n][name] = t
    return results


def measure_edit(kavlo, decks, count, repetitions):
    """Seconds per Presentation(path), and per move(0, 1) + to_bytes() on one
    deck, timed in turns."""
    with tempfile.TemporaryDirectory(prefix="kavlo-bench-") as tmp:
        path = os.path.join(tmp, "deck.pptx")
        with open(path, "wb") as f:
            f.write(decks.deck_bytes(count, shapes=3))
        prs = kavlo.Presentation(path)

        def edit(k):
            prs.slides.move(0, 1)
            prs.to_bytes()

        open_s, edit_s = per_call_in_turns([lambda k: kavlo.Presentation(path), edit], repetitions)
    return open_s, edit_s


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--slides", default="10,1000")
    parser.add_argument("--edit-slides", type=int, default=200)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import decks

    small, large = (int(n) for n in args.slides.split(","))
    results = measure(decks, (small, large), args.repetitions)
    print(f"{'figure':<12} {small:>8} slides {large:>8} slides   ratio")
    worst = 0.0
    for name in results[small]:
        a, b = results[small][name], results[large][name]
        ratio = b / a
        if name != "move":
            worst = max(worst, ratio)
        print(f"{name:<12} {a * 1e6:>11.2f} us {b * 1e6:>11.2f} us {ratio:>7.2f}")
    verdict = "ok" if worst < TARGET_RATIO else "ABOVE TARGET"
    print(f"handle access: worst ratio {worst:.2f} (target under {TARGET_RATIO}): {verdict}")

    open_s, edit_s = measure_edit(kavlo, decks, args.edit_slides, args.repetitions)
    edit_ratio = edit_s / open_s
    print(f"{args.edit_slides} slides: Presentation(path) {open_s * 1e3:.2f} ms, "
          f"move(0, 1) + to_bytes() {edit_s * 1e3:.2f} ms = {edit_ratio:.3f} of opening "
          f"(target under {EDIT_TARGET})")

    # The figures with their targets, in the form bench/run_all.sh collects;
    # the growth of a structural edit has none.
    print()
    for name in results[small]:
        ratio = results[large][name] / results[small][name]
        target = "-" if name == "move" else f"< {TARGET_RATIO}"
        print(f"figure\tpy {name}, {large} / {small} slides\t{ratio:.2f}\t{target}")
    print(f"figure\tpy move(0, 1) + to_bytes() / Presentation(path), {args.edit_slides} slides\t"
          f"{edit_ratio:.3f}\t< {EDIT_TARGET}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
