"""Adding, moving, removing, grouping, ungrouping and cropping shapes, and
the pictures they show: the ShapeCollection add methods, group, move and
remove, and Shape.ungroup, crop_*, insert_picture and replace_image."""
import io
import math
import os
import re
import struct
import zlib

import pytest

import kavlo
from kavlo import StaleElementError

import decks
from test_presentation import revision

PIC_PLACEHOLDER = (
    '<p:sp><p:nvSpPr><p:cNvPr id="20" name="Picture Placeholder"/><p:cNvSpPr/>'
    '<p:nvPr><p:ph type="pic" idx="13"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x="100" y="200"/>'
    '<a:ext cx="3000" cy="2000"/></a:xfrm></p:spPr></p:sp>'
)


def png(width: int, height: int) -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + b"\xff\0\0" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def deck(shapes: int = 3, placeholder: bool = False) -> kavlo.Presentation:
    data = decks.deck_bytes(2, shapes=shapes)
    if placeholder:
        data = decks.edit_part(data, "ppt/slides/slide1.xml",
                               lambda xml: decks.insert_before_close(xml, b"</p:spTree>", PIC_PLACEHOLDER.encode()))
    return kavlo.Presentation.from_bytes(data)


def xml_of(shape) -> str:
    return shape.xml.decode()


def reopened(prs, tmp_path):
    path = tmp_path / "out.pptx"
    prs.save(str(path))
    again = kavlo.Presentation(str(path))
    assert not again.validate()
    return again


def test_add_methods_append_typed_children(tmp_path):
    prs = deck(shapes=1)
    shapes = prs.slides[0].shapes
    auto = shapes.add_shape("roundRect", 100, 200, 300, 400)
    box = shapes.add_textbox(kavlo.util.Emu(10), 20, 30, 40)
    line = shapes.add_connector(1, 500, 400, 100, 100)
    group = shapes.add_group_shape()
    inner = group.shapes.add_shape("ellipse", 100, 200, 300, 400)
    assert len(shapes) == 5 and len(group.shapes) == 1
    assert 'name="Shape 3"' in xml_of(auto) and 'prst="roundRect"' in xml_of(auto)
    assert '<a:fontRef idx="minor"><a:schemeClr val="lt1"/>' in xml_of(auto)
    assert 'txBox="1"' in xml_of(box) and "<a:noFill/>" in xml_of(box) and "p:style" not in xml_of(box)
    assert 'flipH="1" flipV="1"' in xml_of(line) and 'prst="line"' in xml_of(line)
    assert '<a:off x="100" y="100"/><a:ext cx="400" cy="300"/>' in xml_of(line)
    assert 'name="Group 6"' in xml_of(group)
    assert '<a:chOff x="100" y="200"/><a:chExt cx="300" cy="400"/>' in xml_of(group)
    assert 'name="Shape 7"' in xml_of(inner)
    again = reopened(prs, tmp_path)
    assert [xml_of(s) for s in again.slides[0].shapes] == [xml_of(s) for s in prs.slides[0].shapes]


def test_add_picture_reads_every_image_input(tmp_path):
    prs = deck(shapes=0)
    image = png(96, 48)
    path = tmp_path / "logo.png"
    path.write_bytes(image)
    handle = open(path, "rb")
    handle.read()

    class OnlyRead:
        def read(self):
            return list(image)

    shapes = prs.slides[0].shapes
    sources = [image, bytearray(image), handle, OnlyRead(), path, str(path)]
    added = [shapes.add_picture(source, 0, 0) for source in sources]
    handle.close()
    for picture in added:
        assert '<a:ext cx="1219200" cy="609600"/>' in xml_of(picture)
    assert 'name="Picture 2"' in xml_of(added[0])
    scaled = shapes.add_picture(image, 0, 0, width=914400)
    assert '<a:ext cx="914400" cy="457200"/>' in xml_of(scaled)
    again = reopened(prs, tmp_path)
    media = [name for name in decks.entries(again.to_bytes()) if name.startswith("ppt/media/")]
    assert media == ["ppt/media/image1.png"]


def test_add_picture_reuses_media_the_deck_was_opened_with(tmp_path):
    first, second = png(96, 48), png(48, 96)
    prs = deck(shapes=0)
    prs.slides[0].shapes.add_picture(first, 0, 0)
    again = reopened(prs, tmp_path)
    # Bytes already stored when the deck was opened are found, on any slide;
    # other bytes get a part of their own, found in turn by the next addition.
    for slide, image in [(1, first), (0, second), (1, second), (0, first)]:
        again.slides[slide].shapes.add_picture(image, 0, 0)
    parts = decks.entries(again.to_bytes())
    assert sorted(name for name in parts if name.startswith("ppt/media/")) == [
        "ppt/media/image1.png", "ppt/media/image2.png"]
    assert parts["ppt/media/image1.png"] == first and parts["ppt/media/image2.png"] == second
    for rels in ("ppt/slides/_rels/slide1.xml.rels", "ppt/slides/_rels/slide2.xml.rels"):
        targets = set(re.findall(r'Target="\.\./media/([^"]+)"', parts[rels].decode()))
        assert targets == {"image1.png", "image2.png"}, rels


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda s: s.add_shape("RoundRect", 0, 0, 10, 10), kavlo.KavloError,
         "add shape failed: unknown DrawingML preset geometry: RoundRect"),
        (lambda s: s.add_shape("rect", 0, 0, -1, 10), ValueError,
         "width must be between 0 and 27273042316900 EMU, got -1"),
        (lambda s: s.add_textbox(-27273042329601, 0, 1, 1), ValueError,
         "left must be between -27273042329600 and 27273042316900 EMU, got -27273042329601"),
        (lambda s: s.add_textbox(0, 0, 1, 27273042316901), ValueError,
         "height must be between 0 and 27273042316900 EMU, got 27273042316901"),
        (lambda s: s.add_connector(4, 0, 0, 1, 1), ValueError, "unsupported MSO_CONNECTOR value"),
        (lambda s: s.add_connector(1, -27273042329600, 0, 27273042316900, 0), kavlo.KavloError,
         "add connector failed: horizontal endpoint span exceeds the EMU range"),
        (lambda s: s.add_connector(2, 0, 27273042316900, 0, -1), kavlo.KavloError,
         "add connector failed: vertical endpoint span exceeds the EMU range"),
        (lambda s: s.add_picture(b"not an image", 0, 0, 10, 10), kavlo.KavloError,
         "picture image has unsupported image bytes"),
        (lambda s: s.add_picture(png(1, 100000), 0, 0, width=27273042316900), kavlo.KavloError,
         "picture image has an inferred height outside the EMU range"),
        (lambda s: s.add_picture(b"<svg/>", 0, 0), kavlo.KavloError,
         "picture image has no usable native dimensions"),
        (lambda s: s.group([s[0], s[2]]), kavlo.KavloError, "group shapes failed: group selection must be contiguous"),
        (lambda s: s.group([]), ValueError, "empty group selection"),
        (lambda s: s.group([s[1], s[1]]), ValueError, "shape selection contains duplicates"),
        (lambda s: s[0].ungroup(), kavlo.KavloError, "ungroup shapes is not supported for Shape"),
        (lambda s: s.move(5, 0), IndexError, "shape index out of range"),
        (lambda s: s.add_shape(3.5, 0, 0, 1, 1), TypeError, None),
        (lambda s: s.add_shape("rect", 2**63, 0, 1, 1), OverflowError, None),
        (lambda s: s.add_picture(png(2, 2), 0, 0, height=-1), ValueError,
         "height must be between 0 and 27273042316900 EMU, got -1"),
    ],
)
def test_refusals_change_nothing(call, error, message):
    prs = deck()
    before = prs.to_bytes()
    with pytest.raises(error) as info:
        call(prs.slides[0].shapes)
    if message is not None:
        assert str(info.value) == message
    assert prs.to_bytes() == before


def test_layout_and_master_collections_take_shapes(tmp_path):
    prs = deck()
    for shapes in (prs.slide_layouts[0].shapes, prs.slide_master.shapes):
        count = len(shapes)
        added = shapes.add_textbox(0, 0, 100, 100)
        assert len(shapes) == count + 1
        assert xml_of(added) == xml_of(shapes[-1])
    reopened(prs, tmp_path)


def test_image_input_bounds(tmp_path):
    shapes = deck().slides[0].shapes
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    with pytest.raises(ValueError, match="^image_file must name a regular file$"):
        shapes.add_picture(str(fifo), 0, 0)
    with pytest.raises(FileNotFoundError):
        shapes.add_picture(str(tmp_path / "missing.png"), 0, 0)
    with pytest.raises(ValueError, match="^image_file must name a regular file$"):
        shapes.add_picture(tmp_path, 0, 0)

    class Text:
        def read(self):
            return "text"

    with pytest.raises(TypeError):
        shapes.add_picture(Text(), 0, 0)


def test_emf_bytes_take_the_type_of_their_file_name(tmp_path):
    prs = deck()
    path = tmp_path / "drawing.emf"
    path.write_bytes(b"\x01\x00\x00\x00 not really an emf")
    prs.slides[0].shapes.add_picture(path, 0, 0, 100, 100)
    with pytest.raises(kavlo.KavloError, match="^picture image has unsupported image bytes$"):
        deck().slides[0].shapes.add_picture(b"\x01\x00\x00\x00 not really an emf", 0, 0, 100, 100)
    names = decks.entries(prs.to_bytes())
    assert "ppt/media/image1.emf" in names


def test_move_and_remove_follow_handles(tmp_path):
    prs = deck(shapes=3)
    shapes = prs.slides[0].shapes
    first, second, third = list(shapes)
    shapes.move(0, 2)
    assert xml_of(first) == xml_of(shapes[2])
    shapes.remove(second)
    assert len(shapes) == 2
    assert xml_of(third) == xml_of(shapes[0])
    with pytest.raises(StaleElementError, match="ShapeCollection.remove"):
        second.xml
    with pytest.raises(ValueError, match="^shape owner is not in this presentation collection$"):
        prs.slides[1].shapes.remove(third)
    reopened(prs, tmp_path)


def test_remove_drops_images_only_it_used(tmp_path):
    prs = deck(shapes=0)
    shapes = prs.slides[0].shapes
    a = shapes.add_picture(png(4, 4), 0, 0)
    b = shapes.add_picture(png(4, 4), 0, 0)
    shapes.remove(a)
    assert "ppt/media/image1.png" in decks.entries(prs.to_bytes())
    shapes.remove(b)
    assert "ppt/media/image1.png" not in decks.entries(prs.to_bytes())
    reopened(prs, tmp_path)


def test_group_and_ungroup_keep_places(tmp_path):
    prs = deck(shapes=4)
    shapes = prs.slides[0].shapes
    before = [xml_of(s) for s in shapes]
    second = shapes[2]
    group = shapes.group([shapes[2], shapes[1]])
    assert len(shapes) == 3 and len(group.shapes) == 2
    assert xml_of(second) == xml_of(group.shapes[1])
    assert 'name="Group 6"' in xml_of(group)
    members = group.ungroup()
    assert len(members) == 2 and len(shapes) == 4
    assert [xml_of(s) for s in shapes] == before
    with pytest.raises(StaleElementError, match="Shape.ungroup"):
        group.xml
    assert xml_of(second) == before[2]
    reopened(prs, tmp_path)


def test_crop_properties():
    prs = deck(shapes=1)
    picture = prs.slides[0].shapes.add_picture(png(4, 4), 0, 0)
    assert (picture.crop_left, picture.crop_top, picture.crop_right, picture.crop_bottom) == (0.0, 0.0, 0.0, 0.0)
    picture.crop_left = 0.25
    assert '<a:srcRect l="25000"/>' in xml_of(picture)
    assert picture.crop_left == 0.25
    picture.crop_left = 0.0
    assert "<a:srcRect/>" in xml_of(picture)
    for value, text in [(math.nan, "NaN"), (math.inf, "inf"), (-math.inf, "-inf"), (21474.83648, "21474.83648")]:
        with pytest.raises(ValueError) as info:
            picture.crop_right = value
        assert str(info.value) == f"crop must be a finite fraction from -21474.83648 to 21474.83647, got {text}"
    picture.crop_bottom = 21474.83647
    picture.crop_top = 0.000025
    assert 't="2"' in xml_of(picture)
    with pytest.raises(ValueError, match="^shape is not a picture$"):
        prs.slides[0].shapes[0].crop_left


def test_insert_picture_fills_a_slide_placeholder(tmp_path):
    prs = deck(shapes=1, placeholder=True)
    placeholder = prs.slides[0].shapes[1]
    picture = placeholder.insert_picture(png(8, 8))
    assert xml_of(picture).startswith("<p:pic")
    assert '<p:ph type="pic" idx="13"/>' in xml_of(picture)
    with pytest.raises(StaleElementError, match="Shape.insert_picture"):
        placeholder.xml
    with pytest.raises(kavlo.KavloError, match="^fill picture placeholder failed: owner is not an unfilled picture placeholder$"):
        picture.insert_picture(png(8, 8))
    with pytest.raises(kavlo.KavloError, match="^fill picture placeholder failed: owner is not a picture placeholder$"):
        prs.slides[0].shapes[0].insert_picture(png(8, 8))
    layout_shape = next(iter(prs.slide_layouts[1].shapes))
    with pytest.raises(ValueError, match="^picture insertion requires a physical slide placeholder$"):
        layout_shape.insert_picture(png(8, 8))
    reopened(prs, tmp_path)


@pytest.mark.parametrize("owner, message", [
    ("group", "owner is not an unfilled picture placeholder"),
    ("picture", "owner is not an unfilled picture placeholder"),
    ("connector", "owner is not an unfilled picture placeholder"),
    ("table", "owner is not an unfilled picture placeholder"),
    ("text box", "owner is not a picture placeholder"),
])
def test_insert_picture_into_what_is_no_unfilled_placeholder(owner, message):
    prs = deck(shapes=0)
    shapes = prs.slides[0].shapes
    made = {
        "group": lambda: shapes.add_group_shape(),
        "picture": lambda: shapes.add_picture(png(4, 4), 0, 0),
        "connector": lambda: shapes.add_connector(1, 0, 0, 100, 100),
        "table": lambda: shapes.add_table(1, 1, 0, 0, 100, 100),
        "text box": lambda: shapes.add_textbox(0, 0, 100, 100),
    }[owner]()
    before = prs.to_bytes()
    with pytest.raises(kavlo.KavloError) as info:
        made.insert_picture(png(8, 8))
    assert str(info.value) == f"fill picture placeholder failed: {message}"
    assert prs.to_bytes() == before


def test_replace_image_keeps_the_picture(tmp_path):
    prs = deck(shapes=0)
    picture = prs.slides[0].shapes.add_picture(png(4, 4), 0, 0)
    picture.crop_left = 0.1
    before = xml_of(picture)
    picture.replace_image(io.BytesIO(png(8, 8)))
    assert xml_of(picture) == before
    assert decks.entries(prs.to_bytes())["ppt/media/image1.png"] == png(8, 8)
    with pytest.raises(kavlo.KavloError, match="replacement bytes are not a supported image"):
        picture.replace_image(b"nothing")
    reopened(prs, tmp_path)


@pytest.mark.parametrize(
    "edit, steps",
    [
        (lambda s: s.add_shape("rect", 0, 0, 1, 1), 1),
        (lambda s: s.add_textbox(0, 0, 1, 1), 1),
        (lambda s: s.add_connector(2, 0, 0, 1, 1), 1),
        (lambda s: s.add_group_shape(), 1),
        (lambda s: s.add_picture(png(2, 2), 0, 0), 1),
        (lambda s: s.group([s[0]]), 1),
        (lambda s: s.remove(s[0]), 1),
        (lambda s: s.move(0, 1), 1),
        (lambda s: s.move(1, 1), 0),
        (lambda s: setattr(s[2], "crop_left", 0.0), 0),
        (lambda s: setattr(s[2], "crop_left", 0.5), 1),
        (lambda s: s[2].replace_image(png(3, 3)), 0),
    ],
)
def test_revisions(edit, steps):
    def prepared():
        prs = deck(shapes=2)
        prs.slides[0].shapes.add_picture(png(2, 2), 0, 0)
        return prs

    base = revision(prepared())
    prs = prepared()
    edit(prs.slides[0].shapes)
    assert revision(prs) == base + steps


def test_every_mso_shape_member_adds_a_shape():
    shapes_module = pytest.importorskip("kavlo.enum.shapes")
    mso_shape = getattr(shapes_module, "MSO_SHAPE", None)
    if mso_shape is None:
        pytest.skip("MSO_SHAPE is not defined")
    prs = deck(shapes=0)
    collection = prs.slides[0].shapes
    for member in mso_shape:
        collection.add_shape(member, 0, 0, 100, 100)
    assert len(collection) == len(list(mso_shape))
