"""Independent readers of the images the raster entries write.

Each reader parses the file from its bytes with the standard library only
(zlib for PNG), checking the structure it walks, so a test can look at
pixels without trusting the module's own encoders. The outside decoders
(pngcheck, djpeg, tiffinfo) are run by `check_with_tool` when installed.
"""
from __future__ import annotations

import shutil
import struct
import subprocess
import zlib
from dataclasses import dataclass
from pathlib import Path

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


@dataclass
class Image:
    width: int
    height: int
    channels: int  # 4 for RGBA, 3 for RGB
    pixels: bytes  # rows top to bottom, no padding

    def pixel(self, x: int, y: int) -> tuple[int, ...]:
        at = (y * self.width + x) * self.channels
        return tuple(self.pixels[at:at + self.channels])

    def rgb(self) -> bytes:
        """The pixels as RGB triples (alpha dropped)."""
        if self.channels == 3:
            return self.pixels
        out = bytearray()
        for at in range(0, len(self.pixels), 4):
            out += self.pixels[at:at + 3]
        return bytes(out)


# --- PNG ---------------------------------------------------------------------

def png_chunks(data: bytes) -> list[tuple[bytes, bytes]]:
    """(type, body) of every chunk, each CRC checked; the file must end at IEND."""
    assert data.startswith(PNG_SIGNATURE), "no PNG signature"
    chunks, at = [], len(PNG_SIGNATURE)
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        assert len(body) == length, "truncated chunk"
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert crc == zlib.crc32(kind + body), f"bad CRC in {kind!r}"
        chunks.append((kind, body))
        at += 12 + length
        if kind == b"IEND":
            break
    assert at == len(data), "bytes after IEND"
    assert chunks[0][0] == b"IHDR" and chunks[-1][0] == b"IEND"
    return chunks


def png_size(data: bytes) -> tuple[int, int]:
    """Width and height from the IHDR of a PNG whose chunks are sound."""
    chunks = png_chunks(data)
    return struct.unpack(">II", chunks[0][1][:8])


def _paeth(a: int, b: int, c: int) -> int:
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(data: bytes) -> Image:
    """The pixels of an 8-bit RGBA or RGB PNG without interlacing."""
    chunks = png_chunks(data)
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    assert (depth, compression, filtering, interlace) == (8, 0, 0, 0)
    assert colour in (2, 6)
    channels = 4 if colour == 6 else 3
    stream = b"".join(body for kind, body in chunks if kind == b"IDAT")
    raw = zlib.decompress(stream)
    stride = width * channels
    assert len(raw) == height * (stride + 1), "decoded size does not match the header"
    out = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        row_at = y * (stride + 1)
        kind = raw[row_at]
        assert kind <= 4, f"unknown filter {kind}"
        row = bytearray(raw[row_at + 1:row_at + 1 + stride])
        for i in range(stride):
            a = row[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                row[i] = (row[i] + _paeth(a, b, c)) & 255
        out += row
        previous = row
    return Image(width, height, channels, bytes(out))


# --- JPEG --------------------------------------------------------------------

@dataclass
class JpegInfo:
    width: int
    height: int
    sof: int  # the frame marker, 0xC0 for baseline
    components: list[tuple[int, int, int]]  # (id, horizontal, vertical sampling)
    jfif: tuple[int, int, int, int, int] | None  # version major, minor, unit, x and y density
    markers: list[int]


def jpeg_info(data: bytes) -> JpegInfo:
    """The frame and JFIF header of a JPEG, walking its segments up to the scan."""
    assert data[:2] == b"\xff\xd8", "no SOI"
    assert data[-2:] == b"\xff\xd9", "no EOI"
    at, markers, jfif, frame = 2, [], None, None
    while True:
        assert data[at] == 0xFF, f"no marker at {at}"
        marker = data[at + 1]
        markers.append(marker)
        (length,) = struct.unpack(">H", data[at + 2:at + 4])
        body = data[at + 4:at + 2 + length]
        if marker == 0xE0 and body[:5] == b"JFIF\0":
            jfif = (body[5], body[6], body[7], *struct.unpack(">HH", body[8:12]))
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            precision, height, width, count = struct.unpack(">BHHB", body[:6])
            assert precision == 8
            components = [(body[6 + 3 * k], body[7 + 3 * k] >> 4, body[7 + 3 * k] & 15) for k in range(count)]
            frame = (marker, width, height, components)
        at += 2 + length
        if marker == 0xDA:
            break
    assert frame is not None, "no frame header"
    return JpegInfo(frame[1], frame[2], frame[0], frame[3], jfif, markers)


# --- TIFF --------------------------------------------------------------------

@dataclass
class TiffPage:
    tags: dict[int, list[int | tuple[int, int]]]
    image: Image


_TYPE_SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8}


def _tag_values(data: bytes, kind: int, count: int, field: bytes) -> list:
    size = _TYPE_SIZES[kind] * count
    raw = field[:size] if size <= 4 else data[struct.unpack("<I", field)[0]:][:size]
    assert len(raw) == size, "tag data beyond the file"
    if kind in (1, 2):
        return list(raw)
    if kind == 3:
        return list(struct.unpack(f"<{count}H", raw))
    if kind == 4:
        return list(struct.unpack(f"<{count}I", raw))
    pairs = struct.unpack(f"<{2 * count}I", raw)
    return [(pairs[2 * k], pairs[2 * k + 1]) for k in range(count)]


def tiff_pages(data: bytes) -> list[TiffPage]:
    """Every directory of a little-endian TIFF with its strips read as one image."""
    assert data[:4] == b"II*\0", "not a little-endian TIFF"
    (offset,) = struct.unpack("<I", data[4:8])
    pages, seen = [], set()
    while offset:
        assert offset not in seen, "directory loop"
        seen.add(offset)
        (count,) = struct.unpack("<H", data[offset:offset + 2])
        tags = {}
        previous = -1
        for k in range(count):
            entry = data[offset + 2 + 12 * k:offset + 14 + 12 * k]
            tag, kind, n = struct.unpack("<HHI", entry[:8])
            assert tag > previous, "tags out of order"
            previous = tag
            tags[tag] = _tag_values(data, kind, n, entry[8:12])
        (offset,) = struct.unpack("<I", data[offset + 2 + 12 * count:offset + 6 + 12 * count])
        width, height = tags[256][0], tags[257][0]
        strips = b"".join(data[o:o + n] for o, n in zip(tags[273], tags[279]))
        assert len(strips) == width * height * 3, "strip bytes do not cover the image"
        pages.append(TiffPage(tags, Image(width, height, 3, strips)))
    return pages


# --- Outside decoders --------------------------------------------------------

TOOLS = {"png": "pngcheck", "jpeg": "djpeg", "tiff": "tiffinfo"}


def check_with_tool(kind: str, data: bytes, folder: Path) -> str | None:
    """The outside decoder's output for the image, None when it is not installed;
    the decoder must accept the file."""
    tool = shutil.which(TOOLS[kind])
    if not tool:
        return None
    path = folder / f"image.{kind}"
    path.write_bytes(data)
    if kind == "png":
        command = [tool, "-v", str(path)]
    elif kind == "jpeg":
        command = [tool, "-ppm", "-outfile", str(folder / "decoded.ppm"), str(path)]
    else:
        command = [tool, str(path)]
    done = subprocess.run(command, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    text = done.stdout + done.stderr
    # libtiff registers the Predictor tag (317) only with the codecs that use
    # it, and names it unknown in an uncompressed file that carries it as 1.
    known = "Unknown field with tag 317 (0x13d) encountered"
    lines = [line for line in text.splitlines() if "warning" in line.lower() and known not in line]
    assert not lines, text
    if kind == "jpeg":
        return (folder / "decoded.ppm").read_bytes()[:64].decode("latin-1")
    return done.stdout


def grey_levels(image: Image):
    """The image as a numpy array of grey levels (the mean of its colour
    channels). numpy is imported here: a test that compares pictures skips
    without it before calling."""
    import numpy as np

    return np.array([[sum(image.pixel(x, y)[:3]) / 3 for x in range(image.width)] for y in range(image.height)])


def windowed_ssim(a, b, size: int = 7) -> float:
    """The mean structural similarity of two grey-level arrays over
    non-overlapping size x size windows, cropped to their common extent."""
    import numpy as np

    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    a, b = a[:h, :w], b[:h, :w]
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    scores = []
    for y in range(0, h - size + 1, size):
        for x in range(0, w - size + 1, size):
            p, q = a[y:y + size, x:x + size], b[y:y + size, x:x + size]
            mp, mq = p.mean(), q.mean()
            cov = ((p - mp) * (q - mq)).mean()
            scores.append(((2 * mp * mq + c1) * (2 * cov + c2)) / ((mp * mp + mq * mq + c1) * (p.var() + q.var() + c2)))
    return float(np.mean(scores))
