"""Shape members: the box, rotation and flips, connector ends and gluing,
effective geometry, name, id, text, type, placeholders, and arranging."""
import math
import re
import xml.etree.ElementTree as ET

import pytest

import kavlo
from kavlo import KavloError, Length
from kavlo.enum.shapes import MSO_SHAPE, MSO_SHAPE_TYPE, PP_PLACEHOLDER

import decks
import shape_deck
from test_presentation import revision

RECT, CONNECTOR, ROUNDED, GROUP, TEXT_BOX, BARE, TITLE, SUBTITLE, FREE, ROTATED = range(10)


@pytest.fixture
def prs():
    return shape_deck.open_deck()


def shapes_of(prs):
    return prs.slides[0].shapes


# --- Position and size --------------------------------------------------------

@pytest.mark.parametrize("index,box", [
    (RECT, (100, 200, 300, 400)),
    (CONNECTOR, (0, 0, 100, 50)),
    (GROUP, (0, 0, 1000, 1000)),
    (BARE, (None, None, None, None)),
    (TITLE, (None, None, None, None)),
])
def test_box_getters_read_the_own_transform(prs, index, box):
    shape = shapes_of(prs)[index]
    values = (shape.left, shape.top, shape.width, shape.height)
    assert values == box
    assert all(v is None or type(v) is Length for v in values)


@pytest.mark.parametrize("member,value,message", [
    ("width", -1, "width must be between 0 and 27273042316900 EMU, got -1"),
    ("height", 27273042316901, "height must be between 0 and 27273042316900 EMU, got 27273042316901"),
    ("left", -27273042329601, "left must be between -27273042329600 and 27273042316900 EMU, got -27273042329601"),
    ("top", 27273042316901, "top must be between -27273042329600 and 27273042316900 EMU, got 27273042316901"),
    ("begin_x", -27273042329601, "begin_x must be between -27273042329600 and 27273042316900 EMU, got -27273042329601"),
])
def test_out_of_range_lengths_are_refused_before_the_shape_is_looked_at(prs, member, value, message):
    shape = shapes_of(prs)[RECT]
    prs.slides.remove(prs.slides[0])  # the handle is stale now: the range comes first
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        setattr(shape, member, value)


@pytest.mark.parametrize("member,value,error", [
    ("left", 1.5, TypeError), ("left", "1", TypeError), ("left", 2 ** 64, OverflowError),
    ("flip_h", 1, TypeError), ("rotation", "90", TypeError),
])
def test_wrong_value_types(prs, member, value, error):
    with pytest.raises(error):
        setattr(shapes_of(prs)[RECT], member, value)


def test_setting_a_side_keeps_the_other_of_the_pair(prs):
    shape = shapes_of(prs)[RECT]
    shape.left = 5000
    shape.height = 0
    shape.top = True
    assert (shape.left, shape.top, shape.width, shape.height) == (5000, 1, 300, 0)
    shape.left = -27273042329600
    assert shape.left == -27273042329600


def test_a_placeholder_takes_its_inherited_box_when_one_side_is_set(prs):
    title = shapes_of(prs)[TITLE]
    inherited = title.effective_geometry()
    assert inherited is not None and title.left is None
    title.left = 914400
    assert (title.left, title.top, title.width, title.height) == (914400, *inherited[1:])


def test_a_shape_without_transform_or_inherited_box_gets_an_extent_only(prs):
    bare = shapes_of(prs)[BARE]
    bare.width = 100
    assert (bare.left, bare.top, bare.width, bare.height) == (None, None, 100, 0)
    assert "<a:off" not in shape_deck.xfrm_of(bare)


def test_resizing_a_group_leaves_its_members_and_child_space(prs):
    group = shapes_of(prs)[GROUP]
    inner_before = group.shapes[0].xml
    group.width = 2000
    assert group.shapes[0].xml == inner_before
    assert '<a:chExt cx="1000" cy="1000"/>' in shape_deck.xfrm_of(group)
    assert group.width == 2000


# --- Revisions -----------------------------------------------------------------

def set_left_same(s): s[RECT].left = 100
def set_left(s): s[RECT].left = 101
def set_rotation_same(s): s[RECT].rotation = 0
def set_rotation(s): s[RECT].rotation = 45
def set_flip_same(s): s[RECT].flip_h = False
def set_flip(s): s[RECT].flip_v = True
def set_name_same(s): s[RECT].name = "Rect"
def set_name(s): s[RECT].name = "Renamed"
def set_end_x(s): s[CONNECTOR].end_x = 100
def set_end_x_moved(s): s[CONNECTOR].end_x = 150
def align_aligned(s): s.align([s[TEXT_BOX], s[FREE]], "left")
def align_left(s): s.align([s[RECT], s[ROUNDED]], "left")
def read_everything(s):
    for shape in s:
        shape.name, shape.shape_id, shape.left, shape.width, shape.rotation, shape.is_placeholder, shape.shape_type


@pytest.mark.parametrize("edit,advance", [
    (set_left_same, 0), (set_left, 1), (set_rotation_same, 0), (set_rotation, 1), (set_flip_same, 0),
    (set_flip, 1), (set_name_same, 0), (set_name, 1), (set_end_x, 0), (set_end_x_moved, 1),
    (align_aligned, 0), (align_left, 1), (read_everything, 0),
], ids=lambda v: getattr(v, "__name__", str(v)))
def test_revision_steps(prs, edit, advance):
    shapes = shapes_of(prs)
    kept = shapes[RECT]
    edit(shapes)
    assert kept.name in ("Rect", "Renamed")  # handles stay valid
    assert revision(prs) == advance


# --- Rotation and flips -------------------------------------------------------

@pytest.mark.parametrize("degrees,stored", [
    (45, "2700000"), (-90, "16200000"), (360, None), (720.5, "30000"), (True, "60000"),
    (1e300, str((2 ** 63 - 1) % 21600000)), (-1e300, str((-(2 ** 63)) % 21600000)),
])
def test_rotation_is_stored_in_one_turn(prs, degrees, stored):
    shape = shapes_of(prs)[RECT]
    shape.rotation = degrees
    xfrm = shape_deck.xfrm_of(shape)
    found = re.search(r'rot="(-?\d+)"', xfrm)
    assert (found.group(1) if found else None) == stored
    assert 0.0 <= shape.rotation < 360.0


def test_rotation_reads_the_euclidean_remainder(prs):
    shapes = shapes_of(prs)
    assert shapes[ROTATED].rotation == 270.0
    assert shapes[BARE].rotation == 0.0
    shapes[RECT].rotation = 720.5
    assert shapes[RECT].rotation == 0.5


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf])
def test_rotation_must_be_finite_even_on_a_stale_handle(prs, value):
    shape = shapes_of(prs)[RECT]
    prs.slides.remove(prs.slides[0])
    with pytest.raises(ValueError, match="^rotation must be a finite number of degrees$"):
        shape.rotation = value


def test_flips_keep_each_other(prs):
    shape = shapes_of(prs)[ROTATED]
    assert (shape.flip_h, shape.flip_v) == (False, True)
    shape.flip_h = True
    assert (shape.flip_h, shape.flip_v) == (True, True)
    shape.flip_v = False
    assert (shape.flip_h, shape.flip_v) == (True, False)
    bare = shapes_of(prs)[BARE]
    assert bare.flip_h is False
    bare.flip_h = True
    assert bare.flip_h is True and 'flipH="1"' in shape_deck.xfrm_of(bare)


# --- Connector ends -----------------------------------------------------------

@pytest.mark.parametrize("attributes,begin,end", [
    ("", (0, 0), (100, 50)),
    (' flipH="1"', (100, 0), (0, 50)),
    (' flipV="1"', (0, 50), (100, 0)),
    (' rot="5400000"', (75, -25), (25, 75)),
    (' rot="5400000" flipH="1"', (75, 75), (25, -25)),
])
def test_connector_end_points(attributes, begin, end):
    data = decks.edit_part(shape_deck.deck_bytes(), "ppt/slides/slide1.xml",
                           lambda x: x.replace(b'<a:xfrm><a:off x="0" y="0"/><a:ext cx="100" cy="50"/>',
                                               f'<a:xfrm{attributes}><a:off x="0" y="0"/><a:ext cx="100" cy="50"/>'.encode()))
    connector = kavlo.Presentation.from_bytes(data).slides[0].shapes[CONNECTOR]
    assert (connector.begin_x, connector.begin_y) == begin
    assert (connector.end_x, connector.end_y) == end


def test_moving_the_begin_point_rewrites_the_transform(prs):
    connector = shapes_of(prs)[CONNECTOR]
    connector.begin_x = 150
    assert shape_deck.xfrm_of(connector) == '<a:xfrm flipH="1"><a:off x="100" y="0"/><a:ext cx="50" cy="50"/></a:xfrm>'
    assert (connector.end_x, connector.end_y) == (100, 50)


def test_end_points_of_a_rectangle_are_refused(prs):
    rect = shapes_of(prs)[RECT]
    message = "^read connector endpoint is not supported for Shape$"
    with pytest.raises(KavloError, match=message):
        rect.begin_x
    with pytest.raises(KavloError, match=message):
        rect.end_y = 5


@pytest.mark.parametrize("target,site,error,message", [
    (RECT, 4, KavloError, "connect connector failed: shape id 5 has 4 connection sites, 0 to 3, not 4"),
    (FREE, 0, KavloError, "connect connector failed: no modeled preset sites"),
    (CONNECTOR, 0, KavloError, "connect connector failed: a connector cannot connect to itself"),
    (RECT, -1, OverflowError, None),
])
def test_connect_refusals(prs, target, site, error, message):
    shapes = shapes_of(prs)
    with pytest.raises(error) as info:
        shapes[CONNECTOR].begin_connect(shapes[target], site)
    if message:
        assert str(info.value) == message
    assert revision(prs) == 0


def test_connect_glues_both_ends(prs):
    shapes = shapes_of(prs)
    connector = shapes[CONNECTOR]
    connector.begin_connect(shapes[RECT], 3)
    connector.end_connect(shape=shapes[ROUNDED], site=1)
    xml = connector.xml.decode()
    assert '<a:stCxn id="5" idx="3"/>' in xml and '<a:endCxn id="4" idx="1"/>' in xml
    assert (connector.begin_x, connector.begin_y) == (400, 400)  # right middle of the rectangle


def test_connect_to_another_presentation_or_slide(prs):
    other = shape_deck.open_deck()
    connector = shapes_of(prs)[CONNECTOR]
    with pytest.raises(ValueError, match="^shape belongs to another presentation$"):
        connector.begin_connect(shapes_of(other)[RECT], 0)
    with pytest.raises(ValueError, match="^connection target belongs to another slide$"):
        connector.begin_connect(prs.slides[1].shapes[0], 0)
    with pytest.raises(TypeError):
        connector.begin_connect(None, 0)


# --- Effective geometry --------------------------------------------------------

def test_effective_geometry(prs):
    shapes = shapes_of(prs)
    assert shapes[RECT].effective_geometry() == (100, 200, 300, 400)
    assert all(type(v) is Length for v in shapes[RECT].effective_geometry())
    assert shapes[BARE].effective_geometry() is None
    inherited = shapes[TITLE].effective_geometry()
    assert inherited is not None and len(inherited) == 4 and shapes[TITLE].left is None
    layout_titles = [s for s in prs.slide_layouts[0].shapes if s.is_placeholder and
                     s.placeholder_format.type == PP_PLACEHOLDER.CENTER_TITLE]
    if layout_titles and layout_titles[0].left is not None:
        t = layout_titles[0]
        assert inherited == (t.left, t.top, t.width, t.height)


# --- Name, id, text -------------------------------------------------------------

def test_names_and_ids(prs):
    shapes = shapes_of(prs)
    assert [s.name for s in shapes][:4] == ["Rect", "Connector 3", "Rounded", "Group"]
    assert [s.shape_id for s in shapes] == [5, 3, 4, 20, 7, 8, 9, 10, 11, 12]
    assert shapes[GROUP].shapes[0].name == "Inner"


@pytest.mark.parametrize("index", [RECT, CONNECTOR, GROUP])
def test_a_rename_changes_only_the_name_bytes(prs, index):
    shapes_of(prs)[BARE].name = "Written"  # the part now stands as the writer writes it
    before = shape_deck.slide_xml(prs)
    shape = shapes_of(prs)[index]
    old = shape.name
    shape.name = "A & <b"
    after = shape_deck.slide_xml(prs)
    assert shape.name == "A & <b"
    assert after == before.replace(f'name="{old}"', 'name="A &amp; &lt;b"', 1)


def test_empty_and_invalid_names(prs):
    shape = shapes_of(prs)[RECT]
    shape.name = ""
    assert shape.name == ""
    with pytest.raises(KavloError, match=re.escape(
            "set name failed: invalid value: shape name holds U+0001 at character 3, "
            "a character XML 1.0 cannot carry")):
        shape.name = "ab\x01"
    with pytest.raises(TypeError):
        shape.name = None
    with pytest.raises(AttributeError, match="^property has no deleter$"):
        del shape.name


def test_text_and_text_frames(prs):
    shapes = shapes_of(prs)
    assert shapes[RECT].text == "one\ntwo"
    assert shapes[RECT].has_text_frame and not shapes[BARE].has_text_frame
    for index in (BARE, CONNECTOR, GROUP):
        with pytest.raises(ValueError, match="^shape has no text$"):
            shapes[index].text


# --- Type and preset --------------------------------------------------------------

@pytest.mark.parametrize("index,expected", [
    (RECT, MSO_SHAPE_TYPE.AUTO_SHAPE), (CONNECTOR, MSO_SHAPE_TYPE.LINE), (GROUP, MSO_SHAPE_TYPE.GROUP),
    (TEXT_BOX, MSO_SHAPE_TYPE.TEXT_BOX), (BARE, None), (TITLE, MSO_SHAPE_TYPE.PLACEHOLDER),
    (FREE, MSO_SHAPE_TYPE.FREEFORM),
])
def test_shape_types(prs, index, expected):
    got = shapes_of(prs)[index].shape_type
    assert got is expected


@pytest.mark.parametrize("index,expected", [
    (RECT, MSO_SHAPE.RECTANGLE), (ROUNDED, MSO_SHAPE.ROUNDED_RECTANGLE), (TEXT_BOX, ValueError),
    (FREE, ValueError), (BARE, ValueError), (GROUP, ValueError), (CONNECTOR, ValueError),
])
def test_auto_shape_types(prs, index, expected):
    shape = shapes_of(prs)[index]
    if expected is ValueError:
        with pytest.raises(ValueError, match="^shape is not an auto shape$"):
            shape.auto_shape_type
    else:
        assert shape.auto_shape_type is expected


def test_shape_enumerations():
    assert len(MSO_SHAPE) == 187
    assert MSO_SHAPE.from_xml("upArrow").xml_value == "upArrow"
    assert len({m.xml_value for m in MSO_SHAPE}) == 187
    for token in ("title", "body", "ctrTitle", "subTitle", "dt", "sldNum", "ftr", "hdr", "obj", "chart", "tbl",
                  "clipArt", "dgm", "media", "sldImg", "pic", "vertTitle", "vertBody", "vertObj"):
        assert PP_PLACEHOLDER.from_xml(token).xml_value == token
    assert [int(m) for m in kavlo.enum.shapes.MSO_CONNECTOR if m > 0] == [1, 2, 3]


# --- Placeholders -------------------------------------------------------------------

def test_placeholder_lookup(prs):
    shapes = shapes_of(prs)
    assert shapes.title.name == "Title"
    assert shapes.placeholders[0].name == "Title"
    assert shapes.placeholders[1].name == "Subtitle"
    with pytest.raises(IndexError, match="^placeholder index out of range$"):
        shapes.placeholders[7]  # inside the group only
    assert shapes[GROUP].shapes.placeholders[7].name == "Inner"
    with pytest.raises(IndexError, match="^placeholder index out of range$"):
        shapes.placeholders[4294967295]
    for key, error in ((-1, OverflowError), (4294967296, OverflowError), ("1", TypeError)):
        with pytest.raises(error):
            shapes.placeholders[key]
    assert prs.slides[1].shapes.title is None


def test_placeholder_format(prs):
    shapes = shapes_of(prs)
    assert shapes[TITLE].is_placeholder and not shapes[RECT].is_placeholder
    title = shapes[TITLE].placeholder_format
    assert (title.idx, title.type) == (0, PP_PLACEHOLDER.CENTER_TITLE)
    sub = shapes[SUBTITLE].placeholder_format
    assert (sub.idx, sub.type) == (1, PP_PLACEHOLDER.SUBTITLE)
    with pytest.raises(ValueError, match="^shape is not a placeholder$"):
        shapes[RECT].placeholder_format


# --- Arranging ----------------------------------------------------------------------

@pytest.mark.parametrize("call,error,message", [
    (lambda s: s.align([], "left"), KavloError, "align shapes failed: no shapes were given"),
    (lambda s: s.align([s[0]], "Left"), ValueError, "unknown alignment"),
    (lambda s: s.distribute([s[0]], "diagonal"), ValueError, "unknown direction"),
    (lambda s: s.align([s[0]], "left", "slide", relative_to="selection"), ValueError,
     "reference and relative_to disagree"),
    (lambda s: s.align([s[0]], "left", "page"), ValueError, "unknown reference"),
    (lambda s: s.align([s[0], s[0]], "left"), ValueError, "shape selection contains duplicates"),
    (lambda s: s.align([s[GROUP].shapes[0], s[0]], "left"), ValueError,
     "shape owner is not in this presentation collection"),
    (lambda s: s.distribute([s[0], s[2]], "horizontal"), KavloError,
     "distribute shapes failed: too few selected shapes: selection reference requires at least 3, got 2"),
])
def test_arranging_refusals(prs, call, error, message):
    with pytest.raises(error) as info:
        call(shapes_of(prs))
    assert str(info.value) == message
    assert revision(prs) == 0


def test_align_and_distribute_move_the_boxes(prs):
    shapes = shapes_of(prs)
    shapes.align([shapes[RECT], shapes[ROUNDED]], "right", relative_to="selection")
    assert shapes[RECT].left + shapes[RECT].width == shapes[ROUNDED].left + shapes[ROUNDED].width == 2000
    shapes.align([shapes[RECT]], "top", "slide", relative_to="slide")
    assert shapes[RECT].top == 0
    shapes.distribute([shapes[RECT], shapes[ROUNDED], shapes[TEXT_BOX]], "vertical")
    assert revision(prs) == 3


def test_untouched_parts_keep_their_bytes_after_an_edit(prs, tmp_path):
    before = decks.entries(prs.to_bytes())
    shapes_of(prs)[RECT].left = 7
    shapes_of(prs)[RECT].name = "Moved"
    target = tmp_path / "out.pptx"
    prs.save(target)
    after = decks.entries(target.read_bytes())
    changed = {name for name in after if after[name] != before.get(name)}
    # Beside the slide, what a save says of a changed deck: its producer and
    # the thumbnail of its first slide.
    assert changed - {"docProps/app.xml", "docProps/thumbnail.jpeg"} == {"ppt/slides/slide1.xml"}
    assert b"<Application>kavlo</Application>" in after.get("docProps/app.xml", b"<Application>kavlo</Application>")


def test_setting_text_always_publishes(prs):
    shapes = shapes_of(prs)
    shapes[RECT].text = "a\r\nb\nc"
    assert shapes[RECT].text == "a\nb\nc"
    assert shapes[RECT].xml.decode().count("<a:p>") + shapes[RECT].xml.decode().count("<a:p ") == 3
    shapes[RECT].text = "a\nb\nc"
    shapes[BARE].text = "new"
    assert shapes[BARE].has_text_frame and shapes[BARE].text == "new"
    with pytest.raises(KavloError, match="^set text is not supported for Connector$"):
        shapes[CONNECTOR].text = "x"
    with pytest.raises(TypeError):
        shapes[RECT].text = None
    assert revision(prs) == 3


# --- Adjustments ----------------------------------------------------------------------

def test_adjustments_read_the_preset_defaults_and_own_values(prs):
    shapes = shapes_of(prs)
    rounded = shapes[ROUNDED].adjustments
    assert type(rounded) is kavlo.AdjustmentCollection
    assert (len(rounded), list(rounded), rounded[-1]) == (1, [0.16667], 0.16667)
    for index in (RECT, FREE, TEXT_BOX):
        assert len(shapes[index].adjustments) == 0 and list(shapes[index].adjustments) == []
        with pytest.raises(IndexError, match="^adjustment index out of range$"):
            shapes[index].adjustments[0]
    with pytest.raises(ValueError, match="^shape has no adjustments$"):
        shapes[GROUP].adjustments


@pytest.mark.parametrize("value,formula", [
    (0.25, "val 25000"), (-0.25, "val -25000"), (0.123456, "val 12345"), (0.29, "val 28999"), (True, "val 100000"),
])
def test_setting_an_adjustment_in_place(prs, value, formula):
    shape = shapes_of(prs)[ROUNDED]
    kept = shape.adjustments
    snapshot = iter(kept)
    kept[0] = value
    assert f'<a:gd name="adj" fmla="{formula}"/>' in shape.xml.decode()
    assert next(snapshot) == 0.16667
    assert kept[0] == int(formula.split()[1]) / 100000
    assert revision(prs) == 0


@pytest.mark.parametrize("index,value,error,message", [
    (0, "0.5", ValueError, "adjustment value must be numeric, got '0.5'"),
    (0, None, ValueError, "adjustment value must be numeric, got None"),
    (0, math.nan, KavloError, "adjustment adj requires a finite value"),
    (5, "0.5", IndexError, "adjustment index out of range"),
])
def test_adjustment_refusals(prs, index, value, error, message):
    shape = shapes_of(prs)[ROUNDED]
    with pytest.raises(error) as info:
        shape.adjustments[index] = value
    assert str(info.value) == message
    assert "<a:gd" not in shape.xml.decode()
    with pytest.raises(NotImplementedError, match="^can't delete item$"):
        del shape.adjustments[0]


def test_setting_the_preset(prs):
    shapes = shapes_of(prs)
    shapes[FREE].auto_shape_type = MSO_SHAPE.OVAL
    assert shapes[FREE].shape_type is MSO_SHAPE_TYPE.AUTO_SHAPE and "custGeom" not in shapes[FREE].xml.decode()
    assert shapes[FREE].auto_shape_type is MSO_SHAPE.OVAL
    shapes[ROUNDED].adjustments[0] = 0.3
    shapes[ROUNDED].auto_shape_type = "roundRect"  # resets the adjustment: publishes
    assert shapes[ROUNDED].adjustments[0] == 0.16667
    shapes[ROUNDED].auto_shape_type = 5  # ROUNDED_RECTANGLE again: nothing changes
    for value, error, message in (
            (MSO_SHAPE.OVAL, ValueError, "shape is not an auto shape"),
    ):
        with pytest.raises(error, match=f"^{message}$"):
            shapes[TEXT_BOX].auto_shape_type = value
    with pytest.raises(ValueError, match="^unsupported MSO_SHAPE value$"):
        shapes[RECT].auto_shape_type = 99999
    with pytest.raises(KavloError, match="^set auto shape type failed: unknown DrawingML preset geometry: RoundRect$"):
        shapes[RECT].auto_shape_type = "RoundRect"
    assert revision(prs) == 2
