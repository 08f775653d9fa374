"""Metafile pictures drawn by kavlo as vector drawings with real text.

A Windows metafile holding a table of words (a white ground, grey cells,
ruled lines, text in Arial and a Wingdings dot in each row) is placed over a
slide. kavlo's PDF carries the words as text that pdftotext finds, at least
nine in ten of the words LibreOffice's PDF of the same deck gives, and the
Wingdings dots as the sign they show; the raster render paints the grey
cells and the lines where the metafile puts them.
"""
from __future__ import annotations

import re
import shutil
import struct
import subprocess
from pathlib import Path

import pytest

import kavlo

from conftest import run_outside_program

import decks
import raster_images as ri

WORDS = [
    ["Region", "Quarter", "Revenue", "Margin"],
    ["North", "first", "twelve", "narrow"],
    ["South", "second", "fourteen", "steady"],
    ["Eastern", "third", "nineteen", "widening"],
    ["Western", "fourth", "twentyone", "healthy"],
    ["Central", "annual", "seventy", "improved"],
]
CELL_W, CELL_H = 1800, 500  # twips
GREY = (0xC0, 0xC0, 0xC0)


def record(function: int, *params: int) -> bytes:
    return struct.pack("<IH", 3 + len(params), function) + struct.pack(f"<{len(params)}h", *params)


def raw_record(function: int, payload: bytes) -> bytes:
    if len(payload) % 2:
        payload += b"\0"
    return struct.pack("<IH", 3 + len(payload) // 2, function) + payload


def colorref(rgb) -> int:
    return rgb[0] | rgb[1] << 8 | rgb[2] << 16


def font(height: int, face: bytes, charset: int = 0) -> bytes:
    return raw_record(0x02FB, struct.pack("<5h8B", height, 0, 0, 0, 400, 0, 0, 0, charset, 0, 0, 0, 0)
                      + face.ljust(32, b"\0"))


def text_out(x: int, y: int, text: bytes) -> bytes:
    padded = text + (b"\0" if len(text) % 2 else b"")
    return raw_record(0x0521, struct.pack("<h", len(text)) + padded + struct.pack("<hh", y, x))


def table_wmf() -> bytes:
    rows, cols = len(WORDS), len(WORDS[0]) + 1
    width, height = cols * CELL_W, rows * CELL_H
    objects = 0
    out = record(0x0103, 8) + record(0x020B, 0, 0) + record(0x020C, height, width)
    out += record(0x0102, 1)  # transparent text background
    out += struct.pack("<IHHIH", 7, 0x02FC, 0, colorref((255, 255, 255)), 0) + record(0x012D, objects)
    objects += 1
    out += struct.pack("<IHHhhI", 8, 0x02FA, 5, 0, 0, 0) + record(0x012D, objects)  # null pen
    objects += 1
    out += record(0x041B, height, width, 0, 0)  # the white ground
    out += struct.pack("<IHHIH", 7, 0x02FC, 0, colorref(GREY), 0) + record(0x012D, objects)
    objects += 1
    for r in range(0, rows, 2):  # grey bands on every other row
        out += record(0x041B, (r + 1) * CELL_H, width, r * CELL_H, 0)
    out += struct.pack("<IHHhhI", 8, 0x02FA, 0, 15, 0, 0) + record(0x012D, objects)  # black ruling pen
    objects += 1
    for r in range(rows + 1):
        out += record(0x0214, r * CELL_H, 0) + record(0x0213, r * CELL_H, width)
    out += font(-220, b"Arial") + record(0x012D, objects)
    arial = objects
    objects += 1
    out += font(-220, b"Wingdings", 2)
    wingdings = objects
    objects += 1
    out += record(0x012E, 24)  # baseline
    for r, row in enumerate(WORDS):
        baseline = r * CELL_H + 340
        out += record(0x012D, wingdings) + text_out(200, baseline, b"l")
        out += record(0x012D, arial)
        for c, word in enumerate(row):
            out += text_out((c + 1) * CELL_W + 120, baseline, word.encode())
    out += record(0)
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, width, height, 1440, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", placeable):
        checksum ^= word
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(out)) // 2, objects, 64, 0)
    return placeable + struct.pack("<H", checksum) + header + out


def table_deck() -> kavlo.Presentation:
    prs = decks.open_deck(1)
    rows, cols = len(WORDS), len(WORDS[0]) + 1
    # 635 EMU a twip: the picture at its own size, 1 inch in.
    prs.slides[0].shapes.add_picture(table_wmf(), 914400, 914400, cols * CELL_W * 635, rows * CELL_H * 635)
    return prs


def pdftotext(pdf: bytes, tmp_path: Path, name: str) -> str:
    tool = shutil.which("pdftotext")
    if not tool:
        pytest.skip("pdftotext is not installed")
    path = tmp_path / f"{name}.pdf"
    path.write_bytes(pdf)
    done = subprocess.run([tool, "-enc", "UTF-8", str(path), "-"], capture_output=True)
    assert done.returncode == 0, done.stderr
    return done.stdout.decode("utf-8")


def words_of(text: str) -> set[str]:
    return {w.strip(".,;:") for w in text.split() if w.strip(".,;:").isalpha()}


def test_the_table_text_is_searchable_text_in_the_pdf(tmp_path):
    data, diagnostics = table_deck().to_pdf_with_diagnostics()
    assert not [d for d in diagnostics if "metafile" in d], diagnostics
    text = pdftotext(data, tmp_path, "kavlo")
    found = words_of(text)
    for row in WORDS:
        for word in row:
            assert word in found, (word, text)
    # Wingdings "l" is a black circle.
    assert text.count("\u25CF") == len(WORDS), text


def test_the_raster_render_paints_the_cells_and_rules():
    (image,) = table_deck().render_slides(dpi=72)
    page = ri.decode_png(image)
    # Twips to points: a twentieth. The picture starts at 72 points.
    def at(x_twips: float, y_twips: float):
        return page.pixel(round(72 + x_twips / 20), round(72 + y_twips / 20))[:3]
    assert at(CELL_W * 0.5, CELL_H * 0.15) == GREY  # row 0 is grey
    assert at(CELL_W * 0.5, CELL_H * 1.15) == (255, 255, 255)  # row 1 is white
    ruled = [at(CELL_W * 2.5 + dx, CELL_H * 3) for dx in range(0, 200, 20)]
    assert all(max(p) < 90 for p in ruled), ruled


def test_kavlo_finds_the_words_libreoffice_finds(tmp_path):
    soffice = shutil.which("soffice")
    if not soffice:
        pytest.skip("LibreOffice (soffice) is not installed")
    prs = table_deck()
    deck = tmp_path / "table.pptx"
    prs.save(str(deck))
    profile = tmp_path / "lo-profile"
    done = run_outside_program([soffice, f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                                "pdf", "--outdir", str(tmp_path / "lo"), str(deck)], timeout=240)
    produced = tmp_path / "lo" / "table.pdf"
    if done.returncode != 0 or not produced.exists():
        pytest.skip(f"LibreOffice did not convert the deck: {done.stderr.decode(errors='replace').strip()[:200]}")
    theirs = words_of(pdftotext(produced.read_bytes(), tmp_path, "theirs"))
    ours = words_of(pdftotext(prs.to_pdf(), tmp_path, "ours"))
    assert theirs, "LibreOffice's PDF holds no words"
    assert len(theirs & ours) >= 0.9 * len(theirs), (sorted(theirs - ours), sorted(ours))


def bitmap_wmf() -> bytes:
    """A placeable WMF of one 2 x 2 24-bit bitmap stretched over its box."""
    rows = bytes([0, 0, 255, 0, 255, 0, 0, 0]) + bytes([255, 0, 0, 255, 255, 255, 0, 0])
    dib = struct.pack("<3i2H6i", 40, 2, 2, 1, 24, 0, len(rows), 0, 0, 0, 0) + rows
    out = raw_record(0x0F43, struct.pack("<I9h", 0x00CC0020, 0, 2, 2, 0, 0, 100, 100, 0, 0) + dib) + record(0)
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 100, 100, 96, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", placeable):
        checksum ^= word
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(out)) // 2, 0, 64, 0)
    return placeable + struct.pack("<H", checksum) + header + out


def test_a_metafile_bitmap_on_many_slides_is_one_image_object():
    prs = decks.open_deck(6)
    picture = bitmap_wmf()
    for slide in prs.slides:
        slide.shapes.add_picture(picture, 914400, 914400, 914400, 914400)
    data = prs.to_pdf()
    assert len(re.findall(rb"/Subtype\s*/Image", data)) == 1
