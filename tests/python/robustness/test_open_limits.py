"""What a package can make kavlo hold at opening: only regular files are
read, media and entries nothing refers to are read when first needed (and a
damaged one fails then), the caller's bytes are read where they lie, and no
compression ratio keeps a deck kavlo wrote from opening again."""

from __future__ import annotations

import gc
import io
import os
import sys
import zipfile

import pytest

import kavlo
from decks import deck_bytes, entries, template_bytes

NOT_REGULAR = "I/O error: not a regular file"
BAD_CRC = "I/O error: Invalid checksum"
MEDIA = "ppt/media/image1.png"
PNG = b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 8


def with_stored_entry(data: bytes, name: str, payload: bytes) -> bytes:
    """The archive `data` with one more entry, stored (not deflated)."""
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(data)) as src, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            dst.writestr(info, src.read(info))
        dst.writestr(name, payload, compress_type=zipfile.ZIP_STORED)
    return out.getvalue()


def with_damaged_data(data: bytes, name: str) -> bytes:
    """The archive `data` with the first data byte of the stored entry `name` changed."""
    with zipfile.ZipFile(io.BytesIO(data)) as zf:
        info = zf.getinfo(name)
    assert info.compress_type == zipfile.ZIP_STORED
    header = info.header_offset
    name_length = int.from_bytes(data[header + 26:header + 28], "little")
    extra_length = int.from_bytes(data[header + 28:header + 30], "little")
    at = header + 30 + name_length + extra_length
    return data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]


# --- Only regular files are read


@pytest.mark.parametrize("kind", ["fifo", "device"])
def test_what_is_not_a_regular_file_is_refused_at_once(tmp_path, kind):
    if kind == "fifo":
        path = tmp_path / "pipe"
        os.mkfifo(path)
    else:
        path = "/dev/zero"  # would never end
    with pytest.raises(kavlo.PackageError) as caught:
        kavlo.Presentation(str(path))
    # The message names the file.
    assert str(caught.value) == NOT_REGULAR.replace("I/O error: ", f"I/O error: {path}: ")


# --- Media is read when first needed


def test_damaged_media_opens_and_fails_where_its_bytes_are_needed(tmp_path):
    sound = with_stored_entry(template_bytes(), MEDIA, PNG)
    damaged = with_damaged_data(sound, MEDIA)
    path = tmp_path / "damaged.pptx"
    path.write_bytes(damaged)
    for prs in (kavlo.Presentation.from_bytes(damaged), kavlo.Presentation(str(path))):
        assert len(prs.slide_layouts) > 0  # the deck itself is there
        for needs_bytes in (prs.to_bytes, prs.validate, lambda: prs.save(str(tmp_path / "out.pptx"))):
            with pytest.raises(kavlo.PackageError) as caught:
                needs_bytes()
            assert str(caught.value) == BAD_CRC
    assert not (tmp_path / "out.pptx").exists()
    # The same deck undamaged saves, validates and reads back as it was.
    prs = kavlo.Presentation.from_bytes(sound)
    assert "orphan_media" in [i.kind for i in prs.validate()]
    saved = bytes(prs.to_bytes())
    assert entries(saved)[MEDIA] == PNG
    assert bytes(kavlo.Presentation.from_bytes(saved).to_bytes()) == saved


def picture_deck_with_damaged_media() -> tuple[bytes, bytes]:
    """A deck whose slide shows a picture, its image entry stored and then
    damaged; and the image's bytes."""
    from test_replace_xml import png
    prs = kavlo.Presentation.from_bytes(deck_bytes(1))
    prs.slides[0].shapes.add_picture(png(), 0, 0)
    parts = entries(bytes(prs.to_bytes()))
    media = next(name for name in parts if name.startswith("ppt/media/"))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, payload in parts.items():
            zf.writestr(name, payload, compress_type=zipfile.ZIP_STORED if name == media else zipfile.ZIP_DEFLATED)
    return with_damaged_data(out.getvalue(), media), png()


def add_same_picture(prs, image):
    prs.slides[0].shapes.add_picture(image, 0, 0)


def fill_with_same_picture(prs, image):
    prs.slides[0].shapes[0].fill.picture(image)


def replace_picture_xml(prs, image):
    picture = next(s for s in prs.slides[0].shapes if s.name.startswith("Picture"))
    picture.element.replace_xml(picture.element.xml)


@pytest.mark.parametrize("call", [add_same_picture, fill_with_same_picture, replace_picture_xml],
                         ids=["add_picture of the same bytes", "picture fill of the same bytes",
                              "replace_xml referring to the image"])
def test_calls_that_read_damaged_media_fail_with_its_error(call):
    # Each of these compares or checks the unread image's bytes: a damaged
    # entry fails the call instead of reading as empty bytes.
    damaged, image = picture_deck_with_damaged_media()
    prs = kavlo.Presentation.from_bytes(damaged)
    shapes = [s.element.xml for s in prs.slides[0].shapes]
    with pytest.raises(kavlo.PackageError) as caught:
        call(prs, image)
    assert str(caught.value) == BAD_CRC
    assert [s.element.xml for s in prs.slides[0].shapes] == shapes


def test_entries_nothing_refers_to_are_not_read_at_opening():
    # A damaged entry no relationship reaches opens; an edit that publishes
    # the deck again leaves it alone too.
    data = with_damaged_data(with_stored_entry(template_bytes(), "customXml/loose.xml", b"<loose/>"),
                             "customXml/loose.xml")
    prs = kavlo.Presentation.from_bytes(data)
    prs.slides.add_slide(prs.slide_layouts[0])
    assert len(prs.slides) == 1
    with pytest.raises(kavlo.PackageError) as caught:
        prs.to_bytes()
    assert str(caught.value) == BAD_CRC


# --- The caller's bytes


def test_from_bytes_reads_the_callers_bytes_where_they_lie():
    data = with_stored_entry(template_bytes(), MEDIA, PNG)
    before = sys.getrefcount(data)
    prs = kavlo.Presentation.from_bytes(data)
    assert sys.getrefcount(data) == before + 1, "the package holds the bytes object, not a copy"
    saved = bytes(prs.to_bytes())
    del prs
    gc.collect()
    assert sys.getrefcount(data) == before
    assert entries(saved)[MEDIA] == PNG


# --- Decks kavlo writes open again


def test_a_long_text_saved_by_kavlo_opens_again(tmp_path):
    # A slide part of more than 64 MiB that deflates far beyond 100:1, its
    # first run alone longer than the XML reader's limit on other tokens.
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    box = slide.shapes.add_textbox(0, 0, 914400, 914400)
    text = "a" * ((64 << 20) + 1) + "\n" + "b" * 16
    box.text_frame.text = text
    path = tmp_path / "long.pptx"
    prs.save(str(path))
    del prs, slide, box
    assert os.path.getsize(path) < (1 << 20)
    again = kavlo.Presentation(str(path))
    assert len(again.slides[0].shapes[0].text_frame.text) == len(text)
