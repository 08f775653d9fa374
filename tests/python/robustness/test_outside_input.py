"""Decks as other software writes them, and files shaped to hurt: stray
bytes after the archive, UTF-16 XML parts, Strict packages, OLE compound
files, control bytes in messages, and saving onto a FIFO."""

from __future__ import annotations

import errno
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import kavlo
from decks import deck_bytes, entries, rezip, template_bytes

STRICT_MESSAGE = (
    "presentation package uses the Strict Open XML vocabulary, which is not supported; "
    "save it as a transitional document"
)
OLE_MESSAGE = (
    "ZIP error: invalid Zip archive: file is an OLE compound document (a password-protected package or a "
    "legacy binary presentation), not an Open XML package"
)


def has_control_characters(text: str) -> bool:
    return any(ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F for c in text)


# --- Stray bytes after the end record


@pytest.mark.parametrize("stray", [b"\x00", bytes(range(100))])
def test_stray_bytes_after_the_archive_open_and_are_dropped_on_save(tmp_path, stray):
    clean = deck_bytes(2)
    prs = kavlo.Presentation.from_bytes(clean + stray)
    assert [s.slide_id for s in prs.slides] == [256, 257]
    target = tmp_path / "out.pptx"
    prs.save(str(target))
    written = target.read_bytes()
    assert written == bytes(kavlo.Presentation.from_bytes(clean).to_bytes())
    assert written[-22:-18] == b"PK\x05\x06"
    path_deck = tmp_path / "stray.pptx"
    path_deck.write_bytes(clean + stray)
    assert len(kavlo.Presentation(str(path_deck)).slides) == 2


# --- UTF-16 parts

SLIDE = "ppt/slides/slide1.xml"


def as_utf16(xml: bytes, big_endian: bool, bom: bool) -> bytes:
    text = xml.decode("utf-8").replace('encoding="UTF-8"', 'encoding="UTF-16"', 1)
    body = text.encode("utf-16-be" if big_endian else "utf-16-le")
    return ((b"\xfe\xff" if big_endian else b"\xff\xfe") if bom else b"") + body


@pytest.mark.parametrize("big_endian", [False, True], ids=["le", "be"])
@pytest.mark.parametrize("bom", [True, False], ids=["bom", "no-bom"])
def test_utf16_parts_open_round_trip_and_are_rewritten_as_utf8(big_endian, bom):
    parts = entries(deck_bytes(2))
    original = parts[SLIDE]
    parts[SLIDE] = as_utf16(original, big_endian, bom)
    layout = "ppt/slideLayouts/slideLayout1.xml"
    parts[layout] = as_utf16(parts[layout], big_endian, bom)
    data = rezip(parts)

    prs = kavlo.Presentation.from_bytes(data)
    assert [s.slide_id for s in prs.slides] == [256, 257]
    assert "Slide 0 box 0" in prs.slides[0].element.xml
    assert len(prs.slide_layouts) == 11
    assert list(prs.validate()) == []
    written = entries(bytes(prs.to_bytes()))
    assert written[SLIDE] == parts[SLIDE]
    assert written[layout] == parts[layout]

    # A structural edit that leaves the parts alone keeps their bytes.
    prs.slides.move(0, -1)
    moved = entries(bytes(prs.to_bytes()))
    assert moved[SLIDE] == parts[SLIDE]
    assert moved[layout] == parts[layout]

    # An edit of the slide rewrites its part, as UTF-8 saying so.
    slide = prs.slides[1]
    assert slide.slide_id == 256
    slide.hidden = True
    edited = entries(bytes(prs.to_bytes()))
    text = edited[SLIDE].decode("utf-8")
    assert "UTF-16" not in text
    assert not text.startswith("<?xml") or text.startswith('<?xml version="1.0" encoding="UTF-8"')
    assert 'show="0"' in text and "Slide 0 box 0" in text
    assert edited[layout] == parts[layout]
    reopened = kavlo.Presentation.from_bytes(bytes(prs.to_bytes()))
    assert [(s.slide_id, s.hidden) for s in reopened.slides] == [(257, False), (256, True)]


CHART = "ppt/charts/chart1.xml"


@pytest.mark.parametrize("big_endian", [False, True], ids=["le", "be"])
@pytest.mark.parametrize("bom", [True, False], ids=["bom", "no-bom"])
def test_utf16_chart_parts_read_when_asked_for_and_keep_their_bytes(big_endian, bom):
    # A chart part is read only when its chart is asked for: stored as
    # UTF-16, it still reads, draws, and goes back as stored until edited.
    made = kavlo.Presentation()
    slide = made.slides.add_slide(made.slide_layouts[6])
    chart_data = type("Data", (), {"_data": lambda self: (["North", "South"], [("Sales", (1.0, 2.5))], None)})()
    slide.shapes.add_chart(51, 457200, 457200, 6096000, 4064000, chart_data)
    parts = entries(bytes(made.to_bytes()))
    original = parts[CHART]
    if not original.startswith(b"<?xml"):
        original = b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n' + original
    parts[CHART] = as_utf16(original, big_endian, bom)
    data = rezip(parts)

    prs = kavlo.Presentation.from_bytes(data)
    assert entries(bytes(prs.to_bytes()))[CHART] == parts[CHART]
    chart = prs.slides[0].shapes[-1].chart
    assert chart.chart_type == 51
    assert chart.categories == ("North", "South")
    assert [(s.name, tuple(s.values)) for s in chart.series] == [("Sales", (1.0, 2.5))]
    assert list(prs.validate()) == []
    assert bytes(prs.to_pdf()).startswith(b"%PDF-")
    # Read, and after a structural edit, the part keeps its bytes.
    assert entries(bytes(prs.to_bytes()))[CHART] == parts[CHART]
    prs.slides.add_slide(prs.slide_layouts[6])
    assert entries(bytes(prs.to_bytes()))[CHART] == parts[CHART]

    # New data rewrites the chart part as UTF-8.
    new_data = type("Data", (), {"_data": lambda self: (["A", "B", "C"], [("Costs", (3.0, 2.0, 1.0))], None)})()
    prs.slides[0].shapes[-1].chart.replace_data(new_data)
    edited = entries(bytes(prs.to_bytes()))
    text = edited[CHART].decode("utf-8")
    assert "UTF-16" not in text and "Costs" in text
    reopened = kavlo.Presentation.from_bytes(bytes(prs.to_bytes()))
    assert reopened.slides[0].shapes[-1].chart.categories == ("A", "B", "C")


# --- Packages of the wrong kind

CONTENT_TYPES = (
    b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    b'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    b'<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    b'<Default Extension="xml" ContentType="application/xml"/>'
    b'<Override PartName="/ppt/presentation.xml" '
    b'ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>'
    b"</Types>"
)


def strict_package() -> bytes:
    rels = (
        b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        b'<Relationship Id="rId1" Type="http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument" '
        b'Target="ppt/presentation.xml"/></Relationships>'
    )
    presentation = b'<p:presentation xmlns:p="http://purl.oclc.org/ooxml/presentationml/main"/>'
    return rezip({"[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": rels, "ppt/presentation.xml": presentation})


@pytest.mark.parametrize(
    "data, message",
    [
        (strict_package(), STRICT_MESSAGE),
        (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(504), OLE_MESSAGE),
    ],
    ids=["strict", "ole"],
)
def test_packages_of_the_wrong_kind_say_what_they_are(tmp_path, data, message):
    with pytest.raises(kavlo.PackageError) as caught:
        kavlo.Presentation.from_bytes(data)
    assert str(caught.value) == message
    path = tmp_path / "deck.pptx"
    path.write_bytes(data)
    with pytest.raises(kavlo.PackageError) as caught:
        kavlo.Presentation(str(path))
    assert str(caught.value) == message


# --- Control bytes in messages


@pytest.mark.parametrize(
    "change",
    [
        lambda xml: xml.replace(b"<p:cSld>", b"<p:cSld a\x01b\x00>", 1),
        lambda xml: xml.replace(b"<p:cSld>", b"<p:cSld \x1b[31m>", 1),
        lambda xml: xml.replace(b"</p:sld>", b"</p:sl\x07d>", 1),
    ],
    ids=["attribute name", "escape sequence", "end tag"],
)
def test_error_messages_carry_no_control_bytes(change):
    parts = entries(deck_bytes(1))
    parts[SLIDE] = change(parts[SLIDE])
    with pytest.raises(kavlo.KavloError) as caught:
        kavlo.Presentation.from_bytes(rezip(parts))
    assert not has_control_characters(str(caught.value)), repr(str(caught.value))


# --- Saving onto special files


def test_save_onto_a_fifo_without_reader_fails_at_once(tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    prs = kavlo.Presentation.from_bytes(template_bytes())
    with pytest.raises(OSError) as caught:
        prs.save(str(fifo))
    assert caught.value.errno == errno.ENXIO


def test_open_a_fifo_without_writer_fails_at_once(tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    with pytest.raises(kavlo.PackageError) as caught:
        kavlo.Presentation(str(fifo))
    assert str(caught.value) == f"I/O error: {fifo}: not a regular file"


FIFO_READER = textwrap.dedent(
    """
    import fcntl, os, sys, threading
    import kavlo

    fifo = sys.argv[1]
    kavlo.__path__.extend(p for p in sys.argv[2:] if p not in kavlo.__path__)
    read_end = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    os.set_blocking(read_end, True)
    fcntl.fcntl(read_end, fcntl.F_SETPIPE_SZ, 4096)
    # A writer of our own keeps the reader from seeing the end of the data
    # before the save has opened the pipe.
    keep_open = os.open(fifo, os.O_WRONLY)
    received = bytearray()

    def drain():
        while chunk := os.read(read_end, 1024):
            received.extend(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    prs = kavlo.Presentation()
    prs.save(fifo)  # blocks on the full pipe until the reader thread drains it
    os.close(keep_open)
    reader.join()
    assert bytes(received) == bytes(prs.to_bytes()), "content differs"
    print("ok", len(received))
    """
)


def test_save_onto_a_fifo_lets_other_threads_run(tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    # A separate interpreter, so that a save holding the interpreter lock
    # fails this test (by the guard's timeout) instead of hanging the run.
    done = subprocess.run([sys.executable, "-c", FIFO_READER, str(fifo), *kavlo.__path__], env=env, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("ok ")
    assert int(done.stdout.split()[1]) > 4096
