#!/usr/bin/env python3
"""Do the raster output and the PDF output of kavlo draw the same slides?

Every deck of a directory that kavlo opens is rendered twice: each slide as a
PNG by `render_slides(dpi=DPI)`, and the whole deck by kavlo's own `to_pdf()`
rasterised by poppler's `pdftoppm -r DPI`. Both images go to grey and are
compared with the structural similarity index (SSIM: 7 x 7 uniform windows,
the usual constants for 8-bit data), and the script prints the median over
all slides and the ten lowest slides. A deck that does not open is skipped;
a deck that opens but does not render is listed.

    tools/render/raster_pdf_agreement.py [--build build] [--decks DIR] [--dpi 30] [--dump DIR] [--lowest 10]

With --dump, the lowest slides are written to DIR as PNG images that show
the raster output on the left and poppler's page on the right.

Needs numpy and pdftoppm (poppler-utils). Not part of the test suite.
"""
from __future__ import annotations

import argparse
import statistics
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
TARGET = 0.95


def import_kavlo(build: str):
    sys.path.insert(0, str(ROOT / "python"))
    import kavlo

    ext_dir = Path(build)
    if not ext_dir.is_absolute():
        ext_dir = ROOT / ext_dir
    ext_dir = ext_dir / "python" / "kavlo"
    if ext_dir.is_dir() and str(ext_dir) not in kavlo.__path__:
        kavlo.__path__.append(str(ext_dir))
    import kavlo._kavlo  # noqa: F401  fail early when the extension is missing
    return kavlo


# --- Images ------------------------------------------------------------------

def decode_png(data: bytes) -> np.ndarray:
    """An 8-bit RGB or RGBA PNG (no interlacing) as an H x W x C array."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, header, stream = 8, None, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            stream.append(body)
        at += 12 + length
    width, height, depth, colour, _c, _f, interlace = header
    assert depth == 8 and interlace == 0 and colour in (0, 2, 6), header
    channels = {0: 1, 2: 3, 6: 4}[colour]
    stride = width * channels
    raw = np.frombuffer(zlib.decompress(b"".join(stream)), dtype=np.uint8).reshape(height, stride + 1)
    out = np.zeros((height, stride), dtype=np.uint8)
    previous = np.zeros(stride, dtype=np.int32)
    for y in range(height):
        kind, row = raw[y, 0], raw[y, 1:].astype(np.int32)
        if kind == 0:
            line = row
        elif kind == 1:
            line = row.reshape(width, channels).cumsum(axis=0).reshape(stride) & 255
        elif kind == 2:
            line = (row + previous) & 255
        else:
            line = np.zeros(stride, dtype=np.int32)
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                if kind == 3:
                    line[i] = (row[i] + ((a + b) >> 1)) & 255
                else:
                    c = previous[i - channels] if i >= channels else 0
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                    line[i] = (row[i] + pred) & 255
        out[y] = line
        previous = line
    return out.reshape(height, width, channels)


def encode_png(image: np.ndarray) -> bytes:
    """An H x W x 3 array as an RGB PNG."""
    height, width, _ = image.shape
    raw = b"".join(b"\0" + image[y].tobytes() for y in range(height))

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def to_rgb(image: np.ndarray) -> np.ndarray:
    """RGB over white: straight alpha composited onto white."""
    if image.shape[2] == 4:
        alpha = image[:, :, 3:4].astype(np.float64) / 255
        return (image[:, :, :3] * alpha + 255 * (1 - alpha)).round().astype(np.uint8)
    if image.shape[2] == 1:
        return np.repeat(image, 3, axis=2)
    return image


def grey(image: np.ndarray) -> np.ndarray:
    rgb = to_rgb(image).astype(np.float64)
    return rgb[:, :, 0] * 0.299 + rgb[:, :, 1] * 0.587 + rgb[:, :, 2] * 0.114


def box_mean(values: np.ndarray, size: int) -> np.ndarray:
    """The mean of every size x size window that lies inside the image."""
    total = np.pad(values, ((1, 0), (1, 0))).cumsum(axis=0).cumsum(axis=1)
    sums = total[size:, size:] - total[:-size, size:] - total[size:, :-size] + total[:-size, :-size]
    return sums / (size * size)


def ssim(a: np.ndarray, b: np.ndarray, size: int = 7) -> float:
    """Mean SSIM of two grey images of equal shape over size x size windows."""
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    n = size * size
    correction = n / (n - 1)  # sample variances, as is usual
    mu_a, mu_b = box_mean(a, size), box_mean(b, size)
    var_a = (box_mean(a * a, size) - mu_a * mu_a) * correction
    var_b = (box_mean(b * b, size) - mu_b * mu_b) * correction
    cov = (box_mean(a * b, size) - mu_a * mu_b) * correction
    index = ((2 * mu_a * mu_b + c1) * (2 * cov + c2)) / ((mu_a ** 2 + mu_b ** 2 + c1) * (var_a + var_b + c2))
    return float(index.mean())


# --- Decks ---------------------------------------------------------------------

def decode_ppm(data: bytes) -> np.ndarray:
    """A binary 8-bit PPM (P6) as an H x W x 3 array."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields[:4]
    width, height = int(fields[1]), int(fields[2])
    return np.frombuffer(data[at + 1:at + 1 + width * height * 3], dtype=np.uint8).reshape(height, width, 3)


def poppler_pages(pdf: bytes, dpi: float, folder: Path) -> list[np.ndarray]:
    """The pages of the PDF as poppler draws them (PPM output: no decoding cost)."""
    path = folder / "deck.pdf"
    path.write_bytes(pdf)
    for old in folder.glob("page-*.ppm"):
        old.unlink()
    subprocess.run(["pdftoppm", "-r", str(dpi), str(path), str(folder / "page")], check=True,
                   capture_output=True)
    pages = sorted(folder.glob("page-*.ppm"), key=lambda p: int(p.stem.rsplit("-", 1)[1]))
    return [decode_ppm(p.read_bytes()) for p in pages]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    # The corpus beside the repository, or beside the folder of worktrees.
    beside = [p / "shared" / "corpus" / "decks" for p in (ROOT.parent, ROOT.parent.parent)]
    parser.add_argument("--decks", default=str(next((p for p in beside if p.is_dir()), beside[0])))
    parser.add_argument("--dpi", type=float, default=30)
    parser.add_argument("--dump", help="folder for side-by-side images of the lowest slides")
    parser.add_argument("--lowest", type=int, default=10)
    parser.add_argument("--only", help="decks whose file name contains this text")
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)

    decks = sorted(Path(args.decks).glob("*.pptx"))
    if args.only:
        decks = [d for d in decks if args.only in d.name]
    scores: list[tuple[float, str, int]] = []
    pairs: dict[tuple[str, int], tuple[np.ndarray, np.ndarray]] = {}
    skipped, failed, mismatched = 0, [], []
    with tempfile.TemporaryDirectory() as tmp:
        folder = Path(tmp)
        for deck in decks:
            try:
                prs = kavlo.Presentation(str(deck))
            except Exception:
                skipped += 1
                continue
            if len(prs.slides) == 0:
                continue
            try:
                pngs = prs.render_slides(dpi=args.dpi)
                pdf = prs.to_pdf()
            except Exception as error:  # listed below
                failed.append(f"{deck.name}: {error}")
                continue
            pages = poppler_pages(pdf, args.dpi, folder)
            if len(pages) != len(pngs):
                mismatched.append(f"{deck.name}: {len(pngs)} images, {len(pages)} PDF pages")
                continue
            for index, (png, page) in enumerate(zip(pngs, pages)):
                ours = decode_png(png)
                # pdftoppm and the rasteriser may round a side differently.
                h = min(ours.shape[0], page.shape[0])
                w = min(ours.shape[1], page.shape[1])
                ours, page = ours[:h, :w], page[:h, :w]
                score = ssim(grey(ours), grey(page))
                scores.append((score, deck.name, index))
                if args.dump:
                    pairs[(deck.name, index)] = (to_rgb(ours), to_rgb(page))

    print(f"decks: {len(decks)}, not opened: {skipped}, not rendered: {len(failed)}, "
          f"page count differs: {len(mismatched)}, slides compared: {len(scores)}")
    for line in failed + mismatched:
        print("  " + line)
    if not scores:
        return 1
    median = statistics.median(s for s, _d, _i in scores)
    print(f"median SSIM at {args.dpi:g} dpi: {median:.4f} (target at least {TARGET})")
    print(f"lowest {args.lowest}:")
    lowest = sorted(scores)[:args.lowest]
    for score, deck, index in lowest:
        print(f"  {score:.4f}  {deck} slide {index + 1}")
    if args.dump:
        out = Path(args.dump)
        out.mkdir(parents=True, exist_ok=True)
        for rank, (score, deck, index) in enumerate(lowest, 1):
            ours, page = pairs[(deck, index)]
            gap = np.full((ours.shape[0], 4, 3), (255, 0, 0), dtype=np.uint8)
            side = np.concatenate([ours, gap, page], axis=1)
            name = f"{rank:02d}-{Path(deck).stem[:60]}-slide{index + 1}.png"
            (out / name).write_bytes(encode_png(side))
        print(f"side-by-side images (raster left, PDF right) in {out}")
    return 0 if median >= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
