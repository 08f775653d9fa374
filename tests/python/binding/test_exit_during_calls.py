"""Interpreter exit while a daemon thread is inside a call that runs without
the interpreter lock.

The interpreter ends such a thread when it tries to take the lock back
(a forced unwind through the module's frames); the exit must stay clean, and
a save cut short by the exit must not leave its staging file beside the
target. Each case runs in a child process that starts a daemon thread
calling the operation over and over, sleeps for a while and exits; the
sleeps are spread over the length of one call, so that the exit lands in
every phase of it (serialising, writing the staging file, renaming, taking
the lock back).
"""
import os
import struct
import subprocess
import sys
import time
import zlib
from pathlib import Path

import pytest

import kavlo

import decks
from conftest import EXT_DIR

PACKAGE_ROOT = Path(kavlo.__file__).resolve().parents[1]

# Exits per operation: the save, whose staging file is at stake, gets most,
# and the renders, which hash on their own threads while the process's
# libraries tear down their state at exit.
RUNS = {"save": 20, "validate": 8, "open": 8, "to_pdf": 30}

CHILD = r"""
import sys, threading, time
import kavlo
kavlo.__path__.append(sys.argv[1])
what, path, target, delay, threads = sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5]), int(sys.argv[6])
prs = kavlo.Presentation(path)
call = {
    "save": lambda: prs.save(target),
    "validate": prs.validate,
    "open": lambda: kavlo.Presentation(path),
    "to_pdf": prs.to_pdf,
}[what]

def again():
    while True:
        call()

for _ in range(threads):
    threading.Thread(target=again, daemon=True).start()
time.sleep(delay)
"""


@pytest.fixture(scope="module")
def sizeable_deck(tmp_path_factory):
    """A deck whose save takes tens of milliseconds, and that time."""
    path = tmp_path_factory.mktemp("deck") / "deck.pptx"
    path.write_bytes(decks.deck_bytes(80, shapes=20))
    prs = kavlo.Presentation(str(path))
    started = time.perf_counter()
    prs.save(str(path.parent / "probe.pptx"))
    return path, time.perf_counter() - started


def small_png(seed):
    """A 16 x 16 RGB PNG whose pixels differ with `seed`."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + b"".join(bytes(((x * seed) & 255, (y * 3) & 255, seed & 255)) for x in range(16))
                   for y in range(16))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


@pytest.fixture(scope="module")
def render_deck(tmp_path_factory):
    """A deck of pictures to render (each picture is hashed as it is placed), and the time of its to_pdf."""
    path = tmp_path_factory.mktemp("render") / "deck.pptx"
    prs = kavlo.Presentation()
    for i in range(6):
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        for j in range(4):
            slide.shapes.add_picture(small_png(i * 4 + j + 1), 100000 * j, 100000, 500000, 500000)
    prs.save(str(path))
    started = time.perf_counter()
    prs.to_pdf()
    return path, time.perf_counter() - started


@pytest.mark.parametrize("what", ["save", "validate", "open", "to_pdf"])
def test_exit_with_a_daemon_thread_inside_a_lock_free_call_is_clean(what, sizeable_deck, render_deck, tmp_path):
    deck, call_seconds = render_deck if what == "to_pdf" else sizeable_deck
    threads = 8 if what == "to_pdf" else 1
    target = tmp_path / "out" / "saved.pptx"
    target.parent.mkdir()
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
    runs = RUNS[what]
    for run in range(runs):
        delay = call_seconds * 2 * run / runs
        out = subprocess.run(
            [sys.executable, "-c", CHILD, str(EXT_DIR), what, str(deck), str(target), repr(delay), str(threads)],
            capture_output=True, text=True, env=env, timeout=120,
        )
        assert out.returncode == 0, f"run {run} (exit after {delay:.3f} s): rc {out.returncode}\n{out.stderr}"
        assert "terminate called" not in out.stderr, out.stderr
        left = sorted(p.name for p in target.parent.iterdir() if p.name != target.name)
        assert left == [], f"run {run}: staging files left: {left}"
