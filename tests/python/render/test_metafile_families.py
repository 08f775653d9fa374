"""Enhanced metafiles of each record family drawn by kavlo beside LibreOffice.

One slide a family, the picture filling most of it: mapping modes and world
transforms, pens of every style and width, brushes (solid and null),
clips (intersected and excluded), text in a Latin face and a
symbol face, and bitmaps of 1, 4, 8 and 24 bits with an AND/OR mask. kavlo's
raster page and LibreOffice's page (its PDF through pdftoppm), both at 50 dpi
in grey, agree to a windowed structural similarity of at least 0.9.
"""
from __future__ import annotations

import shutil
import struct
import subprocess
from pathlib import Path

import pytest

import decks
import raster_images as ri
from conftest import run_outside_program

pytest.importorskip("numpy", reason="numpy computes the structural similarity")

W, H = 800, 600  # device pixels of the frame, 96 to the inch


class Emf:
    def __init__(self):
        self.records = b""
        self.count = 0

    def rec(self, kind: int, *fields: int, raw: bytes = b"") -> "Emf":
        body = struct.pack(f"<{len(fields)}i", *fields) + raw
        body += b"\0" * (-len(body) % 4)
        self.records += struct.pack("<II", kind, 8 + len(body)) + body
        self.count += 1
        return self

    def bytes(self) -> bytes:
        records = self.records + struct.pack("<5I", 14, 20, 0, 16, 20)
        frame = (W * 2540 // 96, H * 2540 // 96)
        header = struct.pack("<2I4i4i4I2H7I", 1, 88, 0, 0, W - 1, H - 1, 0, 0, *frame, 0x464D4520, 0x10000,
                             88 + len(records), self.count + 2, 64, 0, 0, 0, 0, 960, 960, 254, 254)
        return header + records


def colorref(r, g, b):
    return r | g << 8 | b << 16


def pen(e, ih, style, width, rgb):
    return e.rec(38, ih, style, width, 0, colorref(*rgb)).rec(37, ih)


def brush(e, ih, style, rgb, hatch=0):
    return e.rec(39, ih, style, colorref(*rgb), hatch).rec(37, ih)


def white_ground(e):
    brush(e, 60, 0, (255, 255, 255))
    e.rec(37, 0x80000008 - (1 << 32))  # null pen
    return e.rec(43, 0, 0, W, H)


def mapping():
    e = white_ground(Emf())
    pen(e, 1, 0, 3, (0, 0, 0))
    brush(e, 2, 0, (200, 40, 40))
    e.rec(17, 3)  # hundredths of a millimetre, y up
    e.rec(43, 1000, -1000, 8000, -6000)
    e.rec(17, 8).rec(9, 100, 100).rec(11, 200, 200).rec(10, 0, 0).rec(12, 400, 50)
    brush(e, 3, 0, (40, 40, 200))
    e.rec(42, 10, 10, 90, 90)
    e.rec(17, 1)
    xform = struct.pack("<6f", 0.8, 0.6, -0.6, 0.8, 500, 300)
    e.rec(35, raw=xform)
    brush(e, 4, 0, (40, 160, 40))
    return e.rec(43, 0, 0, 200, 120)


def pens():
    e = white_ground(Emf())
    for i, style in enumerate([0, 1, 2, 3, 4]):
        pen(e, 1 + i, style, 0, (0, 0, 0))
        e.rec(27, 40, 40 + 40 * i).rec(54, 760, 40 + 40 * i)
    for i, width in enumerate([1, 3, 6, 10, 16]):
        pen(e, 10 + i, 0x10000 | [0, 0x100, 0x200, 0, 0x200][i], width, (20, 20, 160))
        e.rec(27, 80, 280 + 60 * i).rec(54, 720, 280 + 60 * i)
    return e


def brushes():
    e = white_ground(Emf())
    pen(e, 1, 0, 2, (0, 0, 0))
    # Solid and null brushes (hatches are left to the reader's own tests:
    # LibreOffice fills them solid).
    for i in range(6):
        if i % 2:
            e.rec(37, 0x80000005 - (1 << 32))
        else:
            brush(e, 2 + i, 0, (40 * i, 0, 160))
        x = 30 + 125 * i
        e.rec(43, x, 40, x + 110, 260)
    for i, rgb in enumerate([(220, 30, 30), (30, 160, 30), (240, 200, 0)]):
        brush(e, 10 + i, 0, rgb)
        e.rec(44, 40 + 250 * i, 320, 240 + 250 * i, 560, 60, 60)
    return e


def clips():
    e = white_ground(Emf())
    pen(e, 1, 5, 0, (0, 0, 0))
    brush(e, 2, 0, (180, 0, 120))
    e.rec(33)  # save
    e.rec(30, 50, 50, 380, 550)
    e.rec(42, 0, 0, 500, 600)
    e.rec(34, -1)
    e.rec(29, 550, 200, 700, 400)
    brush(e, 3, 0, (0, 120, 180))
    e.rec(43, 450, 100, 780, 500)
    return e


def text():
    e = white_ground(Emf())

    def font(ih, height, face, charset=0, weight=400):
        name = face.encode("utf-16-le").ljust(64, b"\0")
        fields = struct.pack("<6i4B4B", ih, -height, 0, 0, 0, weight, 0, 0, 0, charset, 0, 0, 0, 0) + name
        e.rec(82, raw=fields)
        return e.rec(37, ih)

    def out(x, y, s: str, wide=True):
        units = s.encode("utf-16-le" if wide else "latin-1")
        n = len(s)
        body = struct.pack("<4i i2f 2i 3I 4i I", 0, 0, 0, 0, 1, 0, 0, x, y, n, 76, 0, 0, 0, 0, 0, 0)
        e.rec(84 if wide else 83, raw=body + units)

    e.rec(18, 1).rec(22, 24)
    font(1, 48, "Liberation Sans", weight=700)
    out(40, 100, "Quarterly results")
    font(2, 36, "Liberation Serif")
    out(40, 200, "Revenue grew in every region")
    font(3, 40, "Wingdings", 2)
    out(40, 320, "lnu", wide=False)
    font(4, 36, "Liberation Sans")
    e.rec(24, colorref(200, 0, 0)).rec(22, 24 | 6)
    out(400, 450, "Centred in red")
    return e


def dib(width, height, bits, table: bytes, rows: bytes) -> bytes:
    return struct.pack("<3i2H6i", 40, width, height, 1, bits, 0, len(rows), 0, 0, len(table) // 4, 0) + table + rows


def stretch(e, x, y, w, h, bitmap: bytes, header: int, rop: int, sw: int, sh: int):
    fields = struct.pack("<4i 14i", 0, 0, 0, 0, x, y, 0, 0, sw, sh, 80, header, 80 + header, len(bitmap) - header, 0,
                         rop, w, h)
    e.rec(81, raw=fields + bitmap)


def bitmaps():
    e = white_ground(Emf())
    bw = struct.pack("<8B", 0, 0, 0, 0, 255, 255, 255, 0)
    four = b"".join(struct.pack("<4B", b, g, r, 0) for r, g, b in
                    [(255, 0, 0), (0, 160, 0), (0, 0, 255), (255, 200, 0)])
    # 1 bit: a 8 x 8 checker board.
    rows1 = b"".join(struct.pack("<B3x", 0xAA if y % 2 else 0x55) for y in range(8))
    stretch(e, 20, 20, 160, 160, dib(8, 8, 1, bw, rows1), 48, 0x00CC0020, 8, 8)
    # 4 bits: four colour stripes.
    rows4 = b"".join(bytes([0x01, 0x23]) + b"\0\0" for _ in range(4))
    stretch(e, 220, 20, 160, 160, dib(4, 4, 4, four, rows4), 56, 0x00CC0020, 4, 4)
    # 8 bits: the same stripes by byte.
    rows8 = b"".join(bytes([0, 1, 2, 3]) for _ in range(4))
    stretch(e, 420, 20, 160, 160, dib(4, 4, 8, four, rows8), 56, 0x00CC0020, 4, 4)
    # 24 bits: a gradient.
    rows24 = b"".join(b"".join(struct.pack("<3B", x * 30, y * 30, 200) for x in range(8)) for y in range(8))
    stretch(e, 620, 20, 160, 160, dib(8, 8, 24, b"", rows24), 40, 0x00CC0020, 8, 8)
    # A red disc through an AND mask (white outside it) and an OR image
    # (black outside it), over a blue band.
    brush(e, 5, 0, (0, 0, 200))
    e.rec(43, 0, 330, 800, 430)
    inside = [[(x - 7.5) ** 2 + (y - 7.5) ** 2 < 49 for x in range(16)] for y in range(16)]
    mask = b"".join(b"".join(b"\0\0\0" if inside[y][x] else b"\xff\xff\xff" for x in range(16)) for y in range(16))
    image = b"".join(b"".join(b"\0\0\xff" if inside[y][x] else b"\0\0\0" for x in range(16)) for y in range(16))
    stretch(e, 300, 230, 300, 300, dib(16, 16, 24, b"", mask), 40, 0x008800C6, 16, 16)
    stretch(e, 300, 230, 300, 300, dib(16, 16, 24, b"", image), 40, 0x00EE0086, 16, 16)
    return e


FAMILIES = {"mapping": mapping, "pens": pens, "brushes": brushes, "clips": clips, "text": text, "bitmaps": bitmaps}




@pytest.fixture(scope="module")
def libreoffice_pages(tmp_path_factory):
    soffice, pdftoppm = shutil.which("soffice"), shutil.which("pdftoppm")
    if not soffice or not pdftoppm:
        pytest.skip("LibreOffice (soffice) and poppler's pdftoppm are needed for the comparison")
    tmp = tmp_path_factory.mktemp("families")
    prs = decks.open_deck(len(FAMILIES))
    for i, make in enumerate(FAMILIES.values()):
        # 8.33 x 6.25 inches at (0.83, 0.625) inches on a 10 x 7.5 inch slide.
        prs.slides[i].shapes.add_picture(make().bytes(), 762000, 571500, W * 9525, H * 9525)
    deck = tmp / "families.pptx"
    prs.save(str(deck))
    done = run_outside_program([soffice, f"-env:UserInstallation=file://{tmp / 'profile'}", "--headless",
                                "--convert-to", "pdf", "--outdir", str(tmp), str(deck)], timeout=240)
    pdf = tmp / "families.pdf"
    if done.returncode != 0 or not pdf.exists():
        pytest.skip(f"LibreOffice did not convert the deck: {done.stderr.decode(errors='replace').strip()[:200]}")
    subprocess.run([pdftoppm, "-r", "50", "-png", str(pdf), str(tmp / "lo")], check=True)
    theirs = [ri.decode_png(p.read_bytes()) for p in sorted(tmp.glob("lo*.png"))]
    ours = [ri.decode_png(image) for image in prs.render_slides(dpi=50)]
    return ours, theirs


@pytest.mark.parametrize("index,family", list(enumerate(FAMILIES)))
def test_each_family_looks_as_libreoffice_draws_it(libreoffice_pages, index, family):
    ours, theirs = libreoffice_pages
    assert len(ours) == len(theirs) == len(FAMILIES)
    score = ri.windowed_ssim(ri.grey_levels(ours[index]), ri.grey_levels(theirs[index]))
    assert score >= 0.9, (family, score)
