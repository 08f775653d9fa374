"""Handles across the structural shape edits: the text handles inside a shape
follow it through z-order moves, removals of other shapes, grouping and
ungrouping; the handles of what an edit removes or replaces go stale; a
refused edit leaves the bytes, the revision and every handle as they were."""
import struct
import zlib

import pytest

import kavlo
from kavlo import StaleElementError

import decks
from test_presentation import revision

PIC_PLACEHOLDER = (
    b'<p:sp><p:nvSpPr><p:cNvPr id="20" name="Picture Placeholder"/><p:cNvSpPr/>'
    b'<p:nvPr><p:ph type="pic" idx="13"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x="100" y="200"/>'
    b'<a:ext cx="3000" cy="2000"/></a:xfrm></p:spPr></p:sp>'
)


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + b"\0\0\xff" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def deck(shapes=4):
    data = decks.deck_bytes(2, shapes=shapes)
    data = decks.edit_part(data, "ppt/slides/slide1.xml",
                           lambda xml: decks.insert_before_close(xml, b"</p:spTree>", PIC_PLACEHOLDER))
    return kavlo.Presentation.from_bytes(data)


def runs_of(shapes):
    """The first run of every text box of the collection, by its text."""
    out = {}
    for shape in shapes:
        if shape.has_text_frame and shape.text_frame.text:
            run = shape.text_frame.paragraphs[0].runs[0]
            out[run.text] = run
    return out


def group_pair(shapes):
    return shapes.group([shapes[1], shapes[2]])


def ungroup_pair(shapes):
    group_pair(shapes).ungroup()


@pytest.mark.parametrize(
    "edit, retired",
    [
        (lambda s: s.move(0, 3), set()),
        (lambda s: s.move(3, 0), set()),
        (lambda s: s.remove(s[1]), {"Slide 0 box 1"}),
        (group_pair, set()),
        (ungroup_pair, set()),
        (lambda s: s[4].insert_picture(png(4, 4)), set()),
    ],
    ids=["move back", "move front", "remove", "group", "ungroup", "insert_picture"],
)
def test_text_handles_follow_their_shapes(edit, retired):
    prs = deck()
    shapes = prs.slides[0].shapes
    runs = runs_of(shapes)
    fonts = {text: run.font for text, run in runs.items()}
    edit(shapes)
    for text, run in runs.items():
        if text in retired:
            with pytest.raises(StaleElementError):
                run.text
            continue
        assert run.text == text
        fonts[text].bold = True
        assert run.font.bold is True
    # Every run the edit left alive still lives in one of the trees.
    alive = set(runs_of(shapes))
    for shape in shapes:
        if shape.shape_type == kavlo.enum.shapes.MSO_SHAPE_TYPE.GROUP:
            alive |= set(runs_of(shape.shapes))
    assert alive == set(runs) - retired


@pytest.mark.parametrize(
    "refused",
    [
        lambda s: s.move(0, 9),
        lambda s: s.group([s[0], s[2]]),
        lambda s: s[0].ungroup(),
        lambda s: s[0].insert_picture(png(4, 4)),
        lambda s: s.add_picture(b"not an image", 0, 0),
    ],
    ids=["move out of range", "non-contiguous group", "ungroup a shape", "insert into a text box", "bad image"],
)
def test_a_refused_edit_changes_nothing(refused):
    prs = deck()
    shapes = prs.slides[0].shapes
    handles = list(shapes)
    runs = runs_of(shapes)
    before = prs.to_bytes()
    with pytest.raises((kavlo.KavloError, IndexError, ValueError)):
        refused(shapes)
    assert prs.to_bytes() == before
    assert [h.xml for h in handles] == [s.xml for s in shapes]
    assert {text: run.text for text, run in runs.items()} == {text: text for text in runs}
    assert revision(prs) == revision(deck())


@pytest.mark.parametrize(
    "same_value",
    [
        lambda s: setattr(s[0], "left", s[0].left),
        lambda s: setattr(s[0], "name", s[0].name),
        lambda s: setattr(s[0], "rotation", s[0].rotation),
        lambda s: s.move(2, 2),
    ],
    ids=["left", "name", "rotation", "move to itself"],
)
def test_setting_a_value_to_itself_publishes_nothing(same_value):
    prs = deck()
    shapes = prs.slides[0].shapes
    paragraph = shapes[0].text_frame.paragraphs[0]
    before = prs.to_bytes()
    same_value(shapes)
    assert prs.to_bytes() == before
    assert paragraph.text == "Slide 0 box 0"
    assert revision(prs) == revision(deck())


@pytest.mark.parametrize(
    "add",
    [
        lambda s: s.add_textbox(1, 2, 3, 4),
        lambda s: s.add_shape(kavlo.enum.shapes.MSO_SHAPE.OVAL, 1, 2, 3, 4),
        lambda s: s.add_group_shape(),
    ],
    ids=["text box", "auto shape", "group"],
)
def test_handles_taken_before_an_addition_keep_their_shapes(add):
    prs = deck()
    shapes = prs.slides[0].shapes
    handles = list(shapes)
    xml = [h.xml for h in handles]
    runs = runs_of(shapes)
    add(shapes)
    assert len(shapes) == len(handles) + 1
    assert [h.xml for h in handles] == xml
    assert {text: run.text for text, run in runs.items()} == {text: text for text in runs}
    # A change through a kept handle reaches the live deck and only its shape.
    handles[0].left = 777
    assert shapes[0].left == 777
    assert [h.xml for h in handles[1:]] == xml[1:]
    again = kavlo.Presentation.from_bytes(prs.to_bytes()).slides[0].shapes
    assert again[0].left == 777
    assert [s.xml for s in list(again)[1:len(handles)]] == xml[1:]
