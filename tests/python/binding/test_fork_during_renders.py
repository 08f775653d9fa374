"""A process that forks while other threads render.

The child gets a copy of every lock as it stood at the fork; a lock that a
rendering thread held would never be released there. Each run starts
threads rendering decks of pictures of every format kavlo draws, forks
while they run, and has the child render a deck of its own and exit; the
child must finish, and the parent's renders must go on.
"""
import os
import subprocess
import sys

import pytest

import kavlo

from conftest import EXT_DIR

PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(kavlo.__file__)))
RUNS = 30

CHILD = r"""
import io, os, signal, sys, threading, time, zlib, struct
import kavlo
kavlo.__path__.append(sys.argv[1])
runs = int(sys.argv[2])


def png(seed):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + b"".join(bytes(((x * seed) & 255, (y * 5) & 255, seed & 255)) for x in range(24))
                   for y in range(24))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 24, 24, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def bmp(seed):
    row = b"".join(bytes(((x * seed) & 255, 40, 200)) for x in range(8))
    pixels = row * 8
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, 8, 8, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def gif():
    return (b"GIF89a\x02\x00\x02\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff"
            b",\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x02D\x01\x00;")


def wmf():
    # A placeable WMF drawing one filled rectangle.
    words = lambda *ws: struct.pack("<%dH" % len(ws), *ws)
    records = (words(7, 0, 0x02FC, 0, 0x00FF, 0x0000, 0)  # CREATEBRUSHINDIRECT: solid red
               + words(4, 0, 0x012D, 0)                    # SELECTOBJECT 0
               + words(7, 0, 0x041B, 80, 90, 10, 10)       # RECTANGLE bottom, right, top, left
               + words(3, 0, 0))                           # EOF
    size_words = (18 + len(records)) // 2
    header = words(1, 9, 0x0300) + struct.pack("<I", size_words) + words(1) + struct.pack("<I", 7) + words(0)
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 100, 100, 1440, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", placeable):
        checksum ^= word
    return placeable + words(checksum) + header + records


def deck(pictures):
    prs = kavlo.Presentation()
    for i, data in enumerate(pictures):
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        slide.shapes.add_picture(data, 200000, 200000, 2000000, 2000000)
        slide.shapes.add_textbox(200000, 2400000, 4000000, 500000).text = f"picture {i}"
    return prs


pictures = [png(3), wmf(), png(7), wmf(), bmp(5), wmf(), gif(), wmf()]
try:
    from PIL import Image  # JPEG and TIFF when Pillow is there to make them
    for fmt in ("JPEG", "TIFF"):
        out = io.BytesIO()
        Image.new("RGB", (16, 16), (200, 30, 90)).save(out, fmt)
        pictures.append(out.getvalue())
except ImportError:
    pass
shared = deck(pictures)
stop = False


def render():
    while not stop:
        shared.to_pdf()
        shared.render_slides(dpi=20)


threads = [threading.Thread(target=render, daemon=True) for _ in range(6)]
for t in threads:
    t.start()
for run in range(runs):
    time.sleep(0.002 * (run % 7))
    pid = os.fork()
    if pid == 0:
        # The child: render something of its own, and leave at once.
        try:
            own = deck(pictures[:4])
            own.to_pdf()
            own.render_slides(dpi=20)
            os._exit(0)
        except BaseException:
            os._exit(3)
    deadline = time.monotonic() + 30
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            print(f"run {run}: the forked child hung", flush=True)
            sys.exit(1)
        time.sleep(0.01)
    if os.waitstatus_to_exitcode(status) != 0:
        print(f"run {run}: the forked child failed with {os.waitstatus_to_exitcode(status)}", flush=True)
        sys.exit(1)
stop = True
for t in threads:
    t.join()
print("ok", flush=True)
"""


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs os.fork")
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the AddressSanitizer runtime loaded here keeps its allocator's locks across fork, so a "
                           "child forked while another thread allocates hangs inside the sanitizer itself; the "
                           "plain build runs this test")
def test_a_fork_while_threads_render_pictures_leaves_a_working_child():
    env = dict(os.environ, PYTHONPATH=PACKAGE_ROOT)
    done = subprocess.run([sys.executable, "-W", "ignore::DeprecationWarning", "-c", CHILD, str(EXT_DIR), str(RUNS)],
                          capture_output=True, text=True, env=env, timeout=600)
    assert done.returncode == 0 and done.stdout.strip().endswith("ok"), done.stdout[-2000:] + done.stderr[-2000:]
