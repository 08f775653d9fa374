"""Fills, gradient stops, colours, lines, line ends and shadows of shapes.

Shape fills are transactions (one revision each, none when nothing
changes); lines and shadows are written in place (no revision). The
revision is read by a probe that removes a spare last slide, so each deck
carries spare slides and every probe costs one revision of its own.
"""
from __future__ import annotations

import io
import re
import struct
import zipfile
import zlib

import pytest

import kavlo
from kavlo import StaleElementError
from kavlo.dml.color import RGBColor
from kavlo.enum.dml import (
    MSO_ARROWHEAD_LENGTH,
    MSO_ARROWHEAD_STYLE,
    MSO_ARROWHEAD_WIDTH,
    MSO_COLOR_TYPE,
    MSO_FILL_TYPE,
    MSO_LINE_DASH_STYLE,
    MSO_PATTERN_TYPE,
    MSO_THEME_COLOR,
)

from decks import entries, open_deck, slide_part_xml


class Revisions:
    """Reads the revision by removing the last (spare) slide."""

    def __init__(self, prs):
        self.prs = prs
        self.last = self.read()

    def read(self):
        last = self.prs.slides[-1]
        view = last.element
        self.prs.slides.remove(last)
        with pytest.raises(StaleElementError) as info:
            view.xml
        return int(re.search(r"now at revision (\d+)", str(info.value)).group(1)) - 1

    def step(self):
        """Revisions published since the last call, the probe excluded."""
        now = self.read()
        delta = now - self.last - 1
        self.last = now
        return delta


def shape_xml(prs, slide=0, shape=0) -> str:
    return prs.slides[slide].shapes[shape].xml.decode()


def png_bytes(red: int = 255) -> bytes:
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"\x00" + bytes([red, 0, 0])
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


@pytest.fixture
def prs():
    return open_deck(12, shapes=2)


# --- Fills ---------------------------------------------------------------------

def test_fill_kinds_read_and_switch(prs):
    fill = prs.slides[0].shapes[0].fill
    assert fill.type is None
    fill.solid()
    assert fill.type == MSO_FILL_TYPE.SOLID
    assert "<a:solidFill/>" in shape_xml(prs)
    fill.gradient()
    assert fill.type == MSO_FILL_TYPE.GRADIENT
    assert fill.gradient_angle == 90.0 and fill.gradient_path is None
    assert len(fill.gradient_stops) == 2
    fill.patterned()
    assert fill.pattern == MSO_PATTERN_TYPE.PERCENT_5
    assert fill.fore_color.rgb == RGBColor(0, 0, 0) and fill.back_color.rgb == RGBColor(255, 255, 255)
    fill.background()
    assert fill.type == MSO_FILL_TYPE.BACKGROUND


def test_fill_edits_publish_one_revision_and_equal_edits_none(prs):
    rev = Revisions(prs)
    fill = prs.slides[0].shapes[0].fill
    fill.solid()
    assert rev.step() == 1
    fill.solid()
    fill.fore_color.rgb = RGBColor(0x12, 0x34, 0x56)
    assert rev.step() == 1
    fill.fore_color.rgb = "123456"
    assert rev.step() == 0
    fill.transparency = 0.8
    assert rev.step() == 1
    assert "<a:alpha val=\"19999\"/>" in shape_xml(prs)
    assert fill.transparency == pytest.approx(0.80001)


@pytest.mark.parametrize("value, stored", [(0.8, 19999), (0.3, 70000), (1, 0)])
def test_transparency_truncates(prs, value, stored):
    fill = prs.slides[0].shapes[0].fill
    fill.solid()
    fill.transparency = value
    assert f'<a:alpha val="{stored}"/>' in shape_xml(prs)


def test_transparency_zero_adds_no_alpha(prs):
    fill = prs.slides[0].shapes[0].fill
    fill.solid()
    fill.fore_color.rgb = "FF0000"
    fill.transparency = 0
    assert "alpha" not in shape_xml(prs)


@pytest.mark.parametrize("angle, stored, read", [(-90, 5400000, 270.0), (90, 16200000, 90.0), (360, 0, 0.0),
                                                 (45.5, 18870000, 45.5), (720.5, 21570000, 0.5)])
def test_gradient_angle(prs, angle, stored, read):
    fill = prs.slides[0].shapes[0].fill
    fill.gradient()
    fill.gradient_angle = angle
    assert f'<a:lin ang="{stored}"' in shape_xml(prs)
    assert fill.gradient_angle == pytest.approx(read)


def test_gradient_path_round_trip(prs):
    fill = prs.slides[0].shapes[0].fill
    fill.gradient()
    fill.gradient_path = "circle"
    assert fill.gradient_path == "circle"
    with pytest.raises(ValueError, match="not a linear gradient"):
        fill.gradient_angle
    fill.gradient_path = None
    assert fill.gradient_angle == 0.0
    with pytest.raises(ValueError, match=r'got "Circle"$'):
        fill.gradient_path = "Circle"


@pytest.mark.parametrize("value", [0, 55, -2])
def test_pattern_out_of_range(prs, value):
    fill = prs.slides[0].shapes[0].fill
    fill.patterned()
    with pytest.raises(ValueError, match="pattern must be an MSO_PATTERN_TYPE member other than MIXED"):
        fill.pattern = value


def test_pattern_set_and_bool(prs):
    fill = prs.slides[0].shapes[0].fill
    fill.patterned()
    fill.pattern = MSO_PATTERN_TYPE.WAVE
    assert fill.pattern == MSO_PATTERN_TYPE.WAVE and 'prst="wave"' in shape_xml(prs)
    fill.pattern = True
    assert fill.pattern == MSO_PATTERN_TYPE.PERCENT_5


@pytest.mark.parametrize("member, setup, error, message", [
    ("fore_color", "gradient", TypeError, "fill type _GradFill has no foreground color, call .solid() or .patterned() first"),
    ("fore_color", None, TypeError, "fill type _NoneFill has no foreground color"),
    ("back_color", "solid", TypeError, "fill type _SolidFill has no pattern, call .patterned() first"),
    ("pattern", "background", TypeError, "fill type _NoFill has no pattern"),
    ("gradient_angle", "solid", TypeError, "fill type _SolidFill is not a gradient, call .gradient() first"),
    ("gradient_stops", None, TypeError, "fill type _NoneFill is not a gradient"),
])
def test_fill_type_errors(prs, member, setup, error, message):
    fill = prs.slides[0].shapes[0].fill
    if setup:
        getattr(fill, setup)()
    with pytest.raises(error, match=re.escape(message)):
        getattr(fill, member)


@pytest.mark.parametrize("value, error, message", [
    (1.5, ValueError, "transparency must be finite and from zero to one"),
    (float("nan"), ValueError, "transparency must be finite"),
    ("x", TypeError, None),
])
def test_transparency_refusals(prs, value, error, message):
    fill = prs.slides[0].shapes[0].fill
    fill.solid()
    with pytest.raises(error, match=message):
        fill.transparency = value


def test_transparency_needs_a_solid_fill(prs):
    fill = prs.slides[0].shapes[0].fill
    fill.gradient()
    assert fill.transparency is None
    with pytest.raises(TypeError, match="transparency requires a solid fill"):
        fill.transparency = 0.5


def test_two_views_see_each_other(prs):
    a = prs.slides[0].shapes[0].fill
    b = prs.slides[0].shapes[0].fill
    a.solid()
    a.fore_color.rgb = "00FF00"
    assert b.fore_color.rgb == RGBColor(0, 255, 0)


# --- Picture fills -------------------------------------------------------------------

def test_picture_fill_adds_one_image_and_releases_it(prs):
    rev = Revisions(prs)
    fill = prs.slides[0].shapes[0].fill
    fill.picture(png_bytes())
    assert rev.step() == 1
    fill.picture(io.BytesIO(png_bytes()))
    assert rev.step() == 1
    assert fill.type == MSO_FILL_TYPE.PICTURE
    data = bytes(prs.to_bytes())
    media = [n for n in entries(data) if n.startswith("ppt/media/")]
    assert len(media) == 1
    assert b"<a:blipFill" in slide_part_xml(data, 0)
    fill.solid()
    data = bytes(prs.to_bytes())
    assert not [n for n in entries(data) if n.startswith("ppt/media/")]
    assert b"image" not in entries(data)["ppt/slides/_rels/slide1.xml.rels"]


def test_picture_fill_refusals(prs, tmp_path):
    with pytest.raises(TypeError, match="a line cannot take a picture fill"):
        prs.slides[0].shapes[0].line.fill.picture(png_bytes())
    with pytest.raises(ValueError, match="image_file must name a regular file"):
        prs.slides[0].shapes[0].fill.picture(str(tmp_path))
    with pytest.raises(kavlo.KavloError):
        prs.slides[0].shapes[0].fill.picture(b"not an image")
    path = tmp_path / "red.png"
    path.write_bytes(png_bytes())
    prs.slides[0].shapes[0].fill.picture(path)
    assert prs.slides[0].shapes[0].fill.type == MSO_FILL_TYPE.PICTURE


# --- Gradient stops ----------------------------------------------------------------

def test_gradient_stops_append_delete_and_staleness(prs):
    fill = prs.slides[0].shapes[0].fill
    fill.gradient()
    stops = fill.gradient_stops
    first, second = stops[0], stops[-1]
    added = stops.append(0.29)
    assert len(stops) == 3
    assert added.position == pytest.approx(0.28999)
    assert [s.position for s in stops] == pytest.approx([0.0, 0.28999, 1.0])
    assert 'pos="28999"' in shape_xml(prs)
    with pytest.raises(NotImplementedError, match="can't set item"):
        stops[0] = first
    with pytest.raises(IndexError, match="gradient stop index out of range"):
        stops[3]
    with pytest.raises(TypeError):
        stops[0:1]
    del stops[1]
    with pytest.raises(ValueError, match="gradient stop is stale after deletion or fill replacement"):
        added.position
    assert second.position == 1.0
    with pytest.raises(ValueError, match="a gradient keeps at least two stops"):
        del stops[0]
    second.color.rgb = "0000FF"
    assert second.color.rgb == RGBColor(0, 0, 255)
    fill.gradient()  # unchanged: the stops stay valid
    assert first.position == 0.0
    fill.solid()
    fill.gradient()
    with pytest.raises(ValueError, match="stale after deletion or fill replacement"):
        first.color


@pytest.mark.parametrize("value", [1.0000001, -0.0001, float("nan")])
def test_gradient_stop_position_range(prs, value):
    fill = prs.slides[0].shapes[0].fill
    fill.gradient()
    with pytest.raises(ValueError, match="gradient stop position must be finite and from 0.0 to 1.0"):
        fill.gradient_stops.append(value)


# --- Colours -------------------------------------------------------------------------

def test_theme_color_and_brightness_worked_numbers(prs):
    fill = prs.slides[0].shapes[0].fill
    fill.solid()
    colour = fill.fore_color
    assert colour.brightness is None
    with pytest.raises(ValueError, match=re.escape("FillFormat.fore_color.brightness requires a modeled explicit colour")):
        colour.brightness = 0.5
    colour.theme_color = MSO_THEME_COLOR.ACCENT_1
    assert colour.type == MSO_COLOR_TYPE.SCHEME and colour.theme_color == MSO_THEME_COLOR.ACCENT_1
    colour.brightness = 0.25
    xml = shape_xml(prs)
    assert '<a:lumMod val="75000"/><a:lumOff val="25000"/>' in xml
    assert colour.brightness == 0.25
    colour.brightness = -0.25
    assert colour.brightness == -0.25
    colour.theme_color = "accent2"
    assert '<a:schemeClr val="accent2"><a:lumMod val="75000"/>' in shape_xml(prs)
    colour.rgb = RGBColor(1, 2, 3)
    assert colour.theme_color == MSO_THEME_COLOR.NOT_THEME_COLOR
    assert colour.brightness == 0.0


@pytest.mark.parametrize("value, error, message", [
    ("ACCENT1", ValueError, "FillFormat.fore_color.theme_color is not a supported theme token"),
    (0, ValueError, "FillFormat.fore_color.theme_color is not a supported MSO_THEME_COLOR"),
    (17, ValueError, "is not a supported MSO_THEME_COLOR"),
    (True, TypeError, "accepts a supported theme string or MSO_THEME_COLOR, got bool"),
])
def test_theme_color_refusals(prs, value, error, message):
    fill = prs.slides[0].shapes[0].fill
    fill.solid()
    with pytest.raises(error, match=re.escape(message)):
        fill.fore_color.theme_color = value


@pytest.mark.parametrize("value, error", [(1.5, ValueError), (True, TypeError), ("x", TypeError)])
def test_brightness_refusals(prs, value, error):
    fill = prs.slides[0].shapes[0].fill
    fill.solid()
    fill.fore_color.rgb = "FFFFFF"
    with pytest.raises(error):
        fill.fore_color.brightness = value


def test_rgb_none_refused_outside_fonts(prs):
    fill = prs.slides[0].shapes[0].fill
    fill.solid()
    with pytest.raises(TypeError, match="FillFormat.fore_color.rgb"):
        fill.fore_color.rgb = None


# --- Lines ---------------------------------------------------------------------------

def test_line_edits_are_in_place(prs):
    rev = Revisions(prs)
    shape = prs.slides[0].shapes[0]
    line = shape.line
    assert line.width == 0
    line.width = 12700
    assert '<a:ln w="12700"/>' in shape_xml(prs)
    line.dash_style = MSO_LINE_DASH_STYLE.DASH
    line.head_end.type = MSO_ARROWHEAD_STYLE.TRIANGLE
    line.tail_end.width = MSO_ARROWHEAD_WIDTH.WIDE
    line.tail_end.length = MSO_ARROWHEAD_LENGTH.SHORT
    line.color.rgb = "FF0000"
    line.fill.solid()
    assert rev.step() == 0
    assert shape.line.width == 12700 and isinstance(shape.line.width, kavlo.Length)
    assert line.dash_style == MSO_LINE_DASH_STYLE.DASH
    assert line.head_end.type == MSO_ARROWHEAD_STYLE.TRIANGLE
    assert line.tail_end.width == MSO_ARROWHEAD_WIDTH.WIDE and line.tail_end.length == MSO_ARROWHEAD_LENGTH.SHORT
    assert line.color.rgb == RGBColor(255, 0, 0)
    xml = shape_xml(prs)
    assert '<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill><a:prstDash val="dash"/>' in xml
    line.head_end.type = None
    assert "headEnd" not in shape_xml(prs)
    line.dash_style = None
    assert "prstDash" not in shape_xml(prs)


@pytest.mark.parametrize("value, message", [(-1, "got -1"), (20116801, "got 20116801")])
def test_line_width_range(prs, value, message):
    with pytest.raises(ValueError, match="line width must be between 0 and 20116800 EMU, " + message):
        prs.slides[0].shapes[0].line.width = value


@pytest.mark.parametrize("value", [9, 10, 11, MSO_LINE_DASH_STYLE.DASH_STYLE_MIXED])
def test_dash_style_refusals(prs, value):
    with pytest.raises(ValueError, match="DASH_STYLE_MIXED"):
        prs.slides[0].shapes[0].line.dash_style = value


def test_line_setter_details(prs):
    line = prs.slides[0].shapes[0].line
    line.dash_style = None
    assert "<a:ln" not in shape_xml(prs)
    line.width = True
    assert line.width == 1
    with pytest.raises(TypeError):
        line.width = 1.5
    line.width = None
    assert '<a:ln w="0"/>' in shape_xml(prs)
    with pytest.raises(ValueError, match="line end size must be an MSO_ARROWHEAD_LENGTH member"):
        line.tail_end.length = 4
    with pytest.raises(ValueError, match="line end type must be an MSO_ARROWHEAD_STYLE member"):
        line.head_end.type = 7


# --- Shadows ---------------------------------------------------------------------------

def test_shadow_defaults_and_in_place_edits(prs):
    rev = Revisions(prs)
    shadow = prs.slides[0].shapes[0].shadow
    assert shadow.inherit is True and shadow.visible is False
    assert shadow.alpha is None and shadow.distance is None and shadow.align is None
    shadow.distance = 12700
    assert rev.step() == 0
    xml = shape_xml(prs)
    assert ('<a:effectLst><a:outerShdw blurRad="50800" dist="12700" dir="2700000" algn="tl" rotWithShape="0">'
            '<a:prstClr val="black"><a:alpha val="40000"/></a:prstClr></a:outerShdw></a:effectLst>') in xml
    assert shadow.alpha == 0.4 and shadow.align == "tl" and shadow.visible and not shadow.inherit
    shadow.direction = -45
    assert shadow.direction == 315.0
    shadow.alpha = 1.0
    assert "alpha" not in shape_xml(prs)
    shadow.alpha = 0.5
    assert shadow.alpha == 0.5
    shadow.color.rgb = "00FF00"
    assert '<a:srgbClr val="00FF00"><a:alpha val="50000"/></a:srgbClr>' in shape_xml(prs)
    shadow.visible = False
    assert "<a:effectLst/>" in shape_xml(prs)
    shadow.inherit = True
    assert "effectLst" not in shape_xml(prs)
    assert rev.step() == 0


@pytest.mark.parametrize("member, value, error, message", [
    ("align", "TL", ValueError, 'shadow align must be one of tl, t, tr, l, ctr, r, bl, b, br, got "TL"'),
    ("alpha", 1.5, ValueError, "shadow alpha must be between 0.0 and 1.0, got 1.5"),
    ("alpha", 2.0, ValueError, "got 2"),
    ("distance", -1, ValueError, "shadow distance must be between 0 and 27273042316900 EMU, got -1"),
    ("blur_radius", 27273042316901, ValueError, "shadow blur_radius must be between"),
    ("direction", float("inf"), ValueError, "shadow direction must be a finite number of degrees"),
    ("rotate_with_shape", 1, TypeError, None),
    ("inherit", 0, TypeError, None),
])
def test_shadow_refusals(prs, member, value, error, message):
    with pytest.raises(error, match=re.escape(message) if message else None):
        setattr(prs.slides[0].shapes[0].shadow, member, value)


def test_shadow_colour_on_a_shape_without_shadow(prs):
    colour = prs.slides[0].shapes[0].shadow.color
    assert colour.rgb is None and colour.type is None and colour.brightness is None
    with pytest.raises(AttributeError, match="ShadowFormat.color.theme_color has no direct color"):
        colour.theme_color
    colour.rgb = "112233"
    assert '<a:srgbClr val="112233"><a:alpha val="40000"/></a:srgbClr>' in shape_xml(prs)


# --- End to end -------------------------------------------------------------------------

def test_every_formatting_edit_survives_save_and_reopen(tmp_path):
    prs = open_deck(8, shapes=3)
    rev = Revisions(prs)
    shapes = prs.slides[0].shapes
    solid, gradient, pattern = shapes[0].fill, shapes[1].fill, shapes[2].fill
    solid.solid()
    solid.fore_color.rgb = "336699"
    solid.transparency = 0.25
    gradient.gradient()
    gradient.gradient_stops.append(0.5).color.rgb = "FF8800"
    gradient.gradient_angle = 30
    pattern.patterned()
    pattern.pattern = MSO_PATTERN_TYPE.DIAGONAL_CROSS
    assert rev.step() == 9
    line = shapes[0].line
    line.width = 25400
    line.dash_style = MSO_LINE_DASH_STYLE.LONG_DASH
    line.tail_end.type = MSO_ARROWHEAD_STYLE.OVAL
    line.color.theme_color = MSO_THEME_COLOR.ACCENT_2
    shapes[1].shadow.blur_radius = 63500
    assert rev.step() == 0
    shapes[2].line.fill.background()
    assert rev.step() == 0
    before = [shapes[k].xml for k in range(3)]
    path = tmp_path / "formatted.pptx"
    prs.save(path)
    again = kavlo.Presentation(path)
    assert [again.slides[0].shapes[k].xml for k in range(3)] == before
    assert again.slides[0].shapes[1].fill.gradient_angle == pytest.approx(30.0)
    assert [s.position for s in again.slides[0].shapes[1].fill.gradient_stops] == [0.0, 0.5, 1.0]
    assert again.slides[0].shapes[0].line.dash_style == MSO_LINE_DASH_STYLE.LONG_DASH
    assert list(again.validate()) == []


def test_stale_fill_view_of_a_removed_slide_names_the_slide_list():
    prs = open_deck(3, shapes=1)
    fill = prs.slides[1].shapes[0].fill
    prs.slides.remove(prs.slides[1])
    with pytest.raises(StaleElementError, match=re.escape("Re-fetch it with prs.slides.") + "$"):
        fill.type


# --- Backgrounds ---------------------------------------------------------------------

def test_background_fills_of_slides_layouts_and_masters(prs):
    rev = Revisions(prs)
    slide_fill = prs.slides[0].background.fill
    assert slide_fill.type is None
    slide_fill.solid()
    slide_fill.fore_color.rgb = "FFEEDD"
    assert rev.step() == 2
    assert b'<p:bg><p:bgPr><a:solidFill><a:srgbClr val="FFEEDD"/>' in slide_part_xml(bytes(prs.to_bytes()), 0)
    slide_fill.solid()
    assert rev.step() == 0
    layout_fill = prs.slide_layouts[0].background.fill
    layout_fill.patterned()
    assert layout_fill.pattern == MSO_PATTERN_TYPE.PERCENT_5
    master_fill = prs.slide_master.background.fill
    master_fill.gradient()
    assert master_fill.type == MSO_FILL_TYPE.GRADIENT
    assert rev.step() == 2
    with pytest.raises(StaleElementError, match=re.escape("Re-fetch it with prs.slides.") + "$"):
        removed = prs.slides[-1]
        view = removed.background.fill
        prs.slides.remove(removed)
        view.type


def test_background_picture_fill(prs):
    fill = prs.slides[0].background.fill
    fill.picture(png_bytes(7))
    assert fill.type == MSO_FILL_TYPE.PICTURE
    again = kavlo.Presentation.from_bytes(bytes(prs.to_bytes()))
    assert again.slides[0].background.fill.type == MSO_FILL_TYPE.PICTURE
    assert list(again.validate()) == []


# --- Groups and refusals ---------------------------------------------------------------

GROUP = ('<p:grpSp><p:nvGrpSpPr><p:cNvPr id="20" name="Group"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
         '<p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id="21" name="Inner"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
         '<p:spPr/></p:sp></p:grpSp>'
         '<p:sp><p:nvSpPr><p:cNvPr id="22" name="Dag"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
         '<p:spPr><a:effectDag/></p:spPr></p:sp>')


def deck_with_group():
    prs = open_deck(4)
    view = prs.slides[0].element
    xml = view.xml
    at = xml.index("</p:spTree>")
    view.replace_xml(xml[:at] + GROUP + xml[at:])
    return prs


def test_groups_take_no_fill_or_line_but_a_shadow():
    prs = deck_with_group()
    group = prs.slides[0].shapes[1]
    assert group.fill.type is None
    with pytest.raises(kavlo.KavloError, match="set fill is not supported for Group"):
        group.fill.solid()
    with pytest.raises(ValueError, match="shape has no line"):
        group.line
    group.shadow.distance = 12700
    assert group.shadow.visible
    assert "<p:grpSpPr><a:effectLst><a:outerShdw" in prs.slides[0].shapes[1].xml.decode()
    inner = group.shapes[0]
    inner.fill.solid()
    assert inner.fill.type == MSO_FILL_TYPE.SOLID


def test_an_effect_dag_excludes_an_effect_list():
    prs = deck_with_group()
    dag = prs.slides[0].shapes[2].shadow
    assert dag.inherit is True
    dag.inherit = True
    with pytest.raises(kavlo.KavloError,
                       match="set effects failed: the shape carries an a:effectDag, which excludes an a:effectLst"):
        dag.visible = True
    assert "effectLst" not in prs.slides[0].shapes[2].xml.decode()
