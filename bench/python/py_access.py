"""What the Python benchmarks share: importing kavlo from a build tree,
the corpus decks kavlo opens, one LibreOffice batch conversion, per-call
timing of two bodies in turns, chart data, and a deck carrying
incompressible media.

The extension is taken from BUILD/python/kavlo (as the tests do) unless an
installed kavlo is importable.
"""
import io
import os
import shutil
import statistics
import subprocess
import sys
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
MIN_SECONDS = 0.2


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


class ChartData:
    """Chart data as add_chart and replace_data take it: categories and
    (name, values) series."""

    def __init__(self, categories, series):
        self.categories, self.series = categories, series

    def _data(self):
        return (self.categories, self.series, None)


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
