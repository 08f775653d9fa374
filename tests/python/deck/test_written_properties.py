"""What a save says about the deck it writes: a deck changed since loading
names kavlo as its producer in the application properties, counts the words
and paragraphs of its slides, and carries a thumbnail of its first slide
drawn anew whenever that slide (or what it inherits) changed; a deck saved
unchanged keeps every byte, and a signed deck whose signatures the save
keeps keeps its properties as signed."""
from __future__ import annotations

import re
import struct
import zlib

import pytest

import decks
import kavlo
import raster_images
from kavlo.dml.color import RGBColor
from decks import readme_deck

THUMBNAIL = "docProps/thumbnail.jpeg"


def app_xml(data: bytes) -> str:
    return decks.entries(data)["docProps/app.xml"].decode()


def element(xml: str, name: str) -> str | None:
    found = re.search(rf"<(?:\w+:)?{name}\b[^>]*>([^<]*)</(?:\w+:)?{name}>", xml)
    return found.group(1) if found else None


def version_text() -> str:
    major, minor = (int(part) for part in kavlo.__version__.split(".")[:2])
    return f"{major:02d}.{minor:04d}"


def jpeg_size(data: bytes) -> tuple[int, int]:
    """Width and height from the first start-of-frame segment."""
    assert data[:2] == b"\xff\xd8"
    at = 2
    while at < len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    raise AssertionError("no frame header")


def test_a_changed_deck_names_kavlo_and_counts_its_text():
    prs = readme_deck()
    xml = app_xml(prs.to_bytes())
    assert element(xml, "Application") == "kavlo"
    assert element(xml, "AppVersion") == version_text()
    assert re.fullmatch(r"\d\d\.\d{4}", element(xml, "AppVersion"))
    # "Quarterly review", "Made with kavlo", "Highlights", "Revenue up 4%",
    # "two new markets": 12 words in 5 paragraphs.
    assert (element(xml, "Words"), element(xml, "Paragraphs")) == ("12", "5")
    assert element(xml, "Slides") == "2"
    # The rest of the part stays as the template has it.
    assert "<vt:lpstr>Office Theme</vt:lpstr>" in xml
    assert element(xml, "PresentationFormat") == "On-screen Show (16:9)"
    # The Python view reads what is written.
    again = kavlo.Presentation.from_bytes(prs.to_bytes())
    props = again.app_properties
    assert (props.application, props.application_version, props.words, props.paragraphs) == (
        "kavlo", version_text(), 12, 5)


WORD_CASES = [
    # (paragraph XML of one text box, words, paragraphs)
    ('<a:p><a:r><a:t>one two</a:t></a:r><a:r><a:t>three</a:t></a:r></a:p>', 2, 1),
    ('<a:p><a:r><a:t>one </a:t></a:r><a:r><a:t>two</a:t></a:r></a:p>', 2, 1),
    ('<a:p><a:r><a:t>one</a:t></a:r><a:br/><a:r><a:t>two</a:t></a:r></a:p>', 2, 1),
    ('<a:p><a:r><a:t>  spaced\u00a0\u3000out\t</a:t></a:r></a:p>', 2, 1),
    ('<a:p><a:fld id="{5C7A2A3E-1D2B-4B6A-9E57-3F7E0A9F1C11}" type="slidenum"><a:t>7</a:t></a:fld></a:p>', 1, 1),
    ('<a:p/><a:p><a:r><a:t> </a:t></a:r></a:p><a:p><a:r><a:t>x</a:t></a:r></a:p>', 1, 1),
    ('<a:p><a:r><a:t>Gr\u00fc\u00dfe aus K\u00f6ln</a:t></a:r></a:p>', 3, 1),
]


@pytest.mark.parametrize("paragraphs, words, count", WORD_CASES)
def test_words_and_paragraphs_are_counted_as_presentation_programs_count_them(paragraphs, words, count):
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    box = slide.shapes.add_textbox(0, 0, 914400, 914400)
    box.text_frame.text = "placeholder"
    element_view = box.element
    element_view.replace_xml(re.sub(r"<a:p>.*</a:p>", paragraphs, element_view.xml, flags=re.S))
    app = app_xml(prs.to_bytes())
    assert (element(app, "Words"), element(app, "Paragraphs")) == (str(words), str(count))


def test_groups_tables_and_hidden_slides_count_and_notes_do_not():
    prs = kavlo.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    table = slide.shapes.add_table(1, 2, 0, 0, 914400, 914400).table
    table.cell(0, 0).text = "left cell"
    table.cell(0, 1).text = "right"
    group = slide.shapes.add_group_shape()
    group.shapes.add_textbox(0, 0, 100, 100).text_frame.text = "grouped words here"
    hidden = prs.slides.add_slide(prs.slide_layouts[6])
    hidden.shapes.add_textbox(0, 0, 100, 100).text_frame.text = "hidden"
    hidden.hidden = True
    slide.notes_slide.notes_text_frame.text = "notes are not counted"
    app = app_xml(prs.to_bytes())
    assert (element(app, "Words"), element(app, "Paragraphs")) == ("7", "4")


def test_what_the_caller_set_is_kept():
    prs = readme_deck()
    props = prs.app_properties
    props.application = "Another Program"
    props.application_version = "16.0000"
    props.words = 99
    app = app_xml(prs.to_bytes())
    assert (element(app, "Application"), element(app, "AppVersion"), element(app, "Words")) == (
        "Another Program", "16.0000", "99")
    # Paragraphs were not set: they are counted.
    assert element(app, "Paragraphs") == "5"


def test_a_deck_saved_unchanged_keeps_every_byte(tmp_path):
    data = readme_deck().to_bytes()
    # Another producer's properties, as another program wrote the deck.
    foreign = decks.edit_part(data, "docProps/app.xml", lambda b: b.replace(b"<Application>kavlo", b"<Application>Other"))
    prs = kavlo.Presentation.from_bytes(data)
    assert prs.to_bytes() == data
    path = tmp_path / "same.pptx"
    prs.save(str(path))
    assert path.read_bytes() == data
    # Written by another program: every part as it was.
    assert decks.entries(kavlo.Presentation.from_bytes(foreign).to_bytes()) == decks.entries(foreign)


def test_the_thumbnail_is_the_first_slide_drawn_at_the_parts_size():
    template = decks.entries(kavlo.Presentation().to_bytes())[THUMBNAIL]
    prs = readme_deck()
    thumbnail = decks.entries(prs.to_bytes())[THUMBNAIL]
    assert thumbnail != template
    width, height = jpeg_size(template)
    assert jpeg_size(thumbnail) == (width, round(width * 9 / 16)) and height >= round(width * 9 / 16)
    # Saving again draws the same picture.
    assert decks.entries(prs.to_bytes())[THUMBNAIL] == thumbnail


def with_png_thumbnail(data: bytes, width: int, height: int) -> bytes:
    """The deck with its thumbnail a PNG of `width` by `height` pixels."""
    parts = decks.entries(data)
    del parts[THUMBNAIL]
    row = b"\x00" + b"\x80\x80\x80" * width
    parts["docProps/thumbnail.png"] = _png(width, height, row * height)
    parts["_rels/.rels"] = parts["_rels/.rels"].replace(b"docProps/thumbnail.jpeg", b"docProps/thumbnail.png")
    types = parts["[Content_Types].xml"]
    if b'Extension="png"' not in types:
        parts["[Content_Types].xml"] = types.replace(
            b"<Default ", b'<Default Extension="png" ContentType="image/png"/><Default ', 1)
    return decks.rezip(parts)


def _png(width: int, height: int, raw: bytes) -> bytes:
    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def test_a_png_thumbnail_is_drawn_as_a_png_that_looks_like_the_slide():
    source = with_png_thumbnail(kavlo.Presentation().to_bytes(), 320, 180)
    prs = kavlo.Presentation.from_bytes(source)
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    box = slide.shapes.add_shape(1, 0, 0, 6096000, 6858000)  # the left half, in the theme's accent
    box.fill.solid()
    box.fill.fore_color.rgb = RGBColor(0xC0, 0x10, 0x20)
    thumbnail = raster_images.decode_png(decks.entries(prs.to_bytes())["docProps/thumbnail.png"])
    assert (thumbnail.width, thumbnail.height) == (320, 180)
    # The slide is 960 points wide: 320 pixels at 24 dots an inch.
    page = raster_images.decode_png(bytes(prs.render_slides(dpi=24 * (1 - 1e-9))[0]))
    assert (page.width, page.height) == (320, 180)
    left = thumbnail.pixel(60, 90)[:3]
    right = thumbnail.pixel(260, 90)[:3]
    assert all(abs(a - b) <= 8 for a, b in zip(left, (0xC0, 0x10, 0x20))), left
    assert all(c >= 240 for c in right), right
    differences = [abs(a - b) for y in range(0, 180, 9) for x in range(0, 320, 16)
                   for a, b in zip(thumbnail.pixel(x, y)[:3], page.pixel(x, y)[:3])]
    assert sum(differences) / len(differences) < 6


def test_the_thumbnail_is_drawn_anew_only_when_the_first_slide_or_what_it_inherits_changed():
    data = readme_deck().to_bytes()
    first = decks.entries(data)[THUMBNAIL]

    later = kavlo.Presentation.from_bytes(data)
    later.slides[1].shapes.title.text = "Other highlights"
    saved = decks.entries(later.to_bytes())
    assert saved[THUMBNAIL] == first
    assert element(saved["docProps/app.xml"].decode(), "Words") == "13"

    for change in (
        lambda prs: setattr(prs.slides[0].shapes.title, "text", "Annual review"),
        lambda prs: prs.slides[0].slide_layout.shapes.add_shape(1, 0, 0, 2000000, 2000000),
    ):
        prs = kavlo.Presentation.from_bytes(data)
        change(prs)
        assert decks.entries(prs.to_bytes())[THUMBNAIL] != first


def test_a_deck_without_a_thumbnail_gets_none():
    parts = decks.entries(readme_deck().to_bytes())
    del parts[THUMBNAIL]
    parts["_rels/.rels"] = re.sub(rb'<Relationship [^>]*thumbnail"[^>]*/>', b"", parts["_rels/.rels"])
    prs = kavlo.Presentation.from_bytes(decks.rezip(parts))
    prs.slides[0].shapes.title.text = "Changed"
    assert not any("thumbnail" in name for name in decks.entries(prs.to_bytes()))


def test_a_signed_deck_saved_with_its_signatures_keeps_its_properties_as_signed(tmp_path):
    from test_signatures import Material, OPENSSL
    if OPENSSL is None:
        pytest.skip("the openssl command makes the test keys")
    material = Material(tmp_path / "keys", ["-newkey", "rsa:2048"])
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(2))
    prs.sign(material.key_pem, material.cert_pem)
    signed = prs.to_bytes()
    again = kavlo.Presentation.from_bytes(signed)
    assert again.to_bytes() == signed
    # The signed parts stay as signed: their texts are what the signature
    # covers, whatever the deck holds now.
    signed_app = decks.entries(signed)["docProps/app.xml"]
    assert decks.entries(again.to_bytes())["docProps/app.xml"] == signed_app
    # An edit invalidates the signatures: the save then counts the new words.
    again.slides[0].shapes.add_textbox(0, 0, 100, 100).text_frame.text = "new words here"
    assert decks.entries(again.to_bytes())["docProps/app.xml"] != signed_app
