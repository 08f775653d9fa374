"""Slide.transition: the five settings of a slide's p:transition, read and
written through SlideTransition, apply_to_all, and the timing refusals of
shape removal and ungrouping. LibreOffice reads what is written."""
from __future__ import annotations

import math
import re
import shutil
import zipfile

import pytest

import decks
import kavlo
from conftest import run_outside_program
from kavlo import KavloError

P = 'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"'
P14 = "http://schemas.microsoft.com/office/powerpoint/2010/main"
KINDS = "fade, push, wipe, split, cover, uncover, cut, zoom"
DIRECTIONS = ("left, up, right, down, left-up, right-up, left-down, right-down, in, out, horizontal-in, "
              "horizontal-out, vertical-in, vertical-out")


def transition_xml(prs, index=0) -> str | None:
    slide = decks.slide_part_xml(bytes(prs.to_bytes()), index).decode()
    found = re.search(r"<p:transition\b[^>]*/>|<p:transition\b[^>]*[^/]>.*?</p:transition>", slide, re.S)
    return found.group(0) if found else None


def with_transition(xml: str, count: int = 1) -> kavlo.Presentation:
    data = decks.deck_bytes(count, shapes=1)
    for i in range(count):
        data = decks.edit_part(data, f"ppt/slides/slide{i + 1}.xml",
                               lambda s: decks.insert_before_close(s, b"</p:sld>", xml.encode()))
    return kavlo.Presentation.from_bytes(data)


def test_a_slide_without_transition_reads_none():
    t = decks.open_deck(1).slides[0].transition
    assert (t.type, t.direction, t.duration, t.advance_after, t.advance_on_click) == (None,) * 5


# (type, direction, effect element written on a slide without a transition)
TABLE = [
    ("fade", None, f"<p:fade {P}/>"),
    ("push", "left", f'<p:push {P} dir="l"/>'),
    ("push", "down", f'<p:push {P} dir="d"/>'),
    ("wipe", "up", f'<p:wipe {P} dir="u"/>'),
    # The direction patches the element the type made: dir first, then orient.
    ("split", "horizontal-out", f'<p:split {P} dir="out" orient="horz"/>'),
    ("split", "vertical-in", f'<p:split {P} dir="in" orient="vert"/>'),
    ("cover", "right-down", f'<p:cover {P} dir="rd"/>'),
    ("uncover", "left-up", f'<p:pull {P} dir="lu"/>'),
    ("cut", None, f"<p:cut {P}/>"),
    ("zoom", "in", f'<p:zoom {P} dir="in"/>'),
]


@pytest.mark.parametrize("kind, direction, element", TABLE)
def test_type_and_direction_write_their_element(kind, direction, element):
    prs = decks.open_deck(1)
    t = prs.slides[0].transition
    t.type = kind
    if direction is not None:
        t.direction = direction
    assert transition_xml(prs) == f"<p:transition {P}>{element}</p:transition>"
    again = kavlo.Presentation.from_bytes(bytes(prs.to_bytes()))
    back = again.slides[0].transition
    assert (back.type, back.direction) == (kind, direction)


@pytest.mark.parametrize("kind, direction, message", [
    ("zoom", "up", "zoom does not take direction up, use one of out, in"),
    ("fade", "left", "fade takes no direction"),
    ("cut", "in", "cut takes no direction"),
    ("push", "in", "push does not take direction in, use one of left, up, right, down"),
    ("split", "left", "split does not take direction left, use one of horizontal-out, horizontal-in, vertical-out, "
                      "vertical-in"),
])
def test_directions_a_type_does_not_take_are_refused(kind, direction, message):
    prs = decks.open_deck(1)
    prs.slides[0].transition.type = kind
    before = transition_xml(prs)
    with pytest.raises(KavloError) as info:
        prs.slides[0].transition.direction = direction
    assert str(info.value) == f"set a slide transition failed: {message}"
    assert transition_xml(prs) == before


def test_setter_refusals_name_the_value():
    t = decks.open_deck(1).slides[0].transition
    with pytest.raises(ValueError) as info:
        t.type = "dissolve"
    assert str(info.value) == f'unknown transition type "dissolve", use one of {KINDS}'
    with pytest.raises(ValueError) as info:
        t.direction = "sideways"
    assert str(info.value) == f'unknown transition direction "sideways", use one of {DIRECTIONS}'
    with pytest.raises(KavloError) as info:
        t.direction = "left"
    assert str(info.value) == "set a slide transition failed: no effect takes no direction"
    with pytest.raises(KavloError) as info:
        t.duration = 1
    assert str(info.value) == "set a slide transition failed: a duration needs an effect, set a transition type first"
    for value, shown in ((-1, "-1"), (math.nan, "NaN"), (math.inf, "inf"), (2.0 ** 64, "18446744073709552000")):
        with pytest.raises(ValueError) as info:
            t.advance_after = value
        assert str(info.value) == f"advance_after must be finite, nonnegative and fit milliseconds, got {shown}"
    with pytest.raises(TypeError):
        t.type = 3
    with pytest.raises(TypeError):
        t.advance_on_click = 1


@pytest.mark.parametrize("value, shown", [
    (1e23, "100000000000000000000000"),
    (2.0 ** 64, "18446744073709552000"),
    (1e300, "1" + "0" * 300),
    (-1e-7, "-0.0000001"),
])
def test_a_refused_time_prints_the_shortest_decimal_that_reads_back(value, shown):
    t = decks.open_deck(1).slides[0].transition
    t.type = "fade"
    for name in ("duration", "advance_after"):
        with pytest.raises(ValueError) as info:
            setattr(t, name, value)
        assert str(info.value) == f"{name} must be finite, nonnegative and fit milliseconds, got {shown}"
        assert float(shown) == value


@pytest.mark.parametrize("name", ["duration", "advance_after"])
def test_a_time_that_is_no_number_carries_its_note_once(name):
    t = decks.open_deck(1).slides[0].transition
    t.type = "fade"
    with pytest.raises(TypeError) as info:
        setattr(t, name, "soon")
    assert getattr(info.value, "__notes__", None) == ["while processing 'value'"]


@pytest.mark.parametrize("xml, message", [
    ('<p:transition advTm="-5"/>', "invalid value: invalid @advTm value -5"),
    ('<p:transition advTm="soon"/>', "invalid value: invalid @advTm value soon"),
])
def test_a_malformed_transition_is_a_read_error_of_its_slide(xml, message):
    prs = with_transition(xml)
    t = prs.slides[0].transition
    for member in ("type", "direction", "duration", "advance_after", "advance_on_click"):
        with pytest.raises(kavlo.XmlError) as info:
            getattr(t, member)
        assert str(info.value) == f"malformed PresentationML part /ppt/slides/slide1.xml: {message}"
    # A setter reads the slide's transition first: the same read error, and
    # nothing changes.
    before = prs.to_bytes()
    with pytest.raises(kavlo.XmlError):
        t.type = "fade"
    assert prs.to_bytes() == before


def test_times_are_whole_milliseconds():
    prs = decks.open_deck(1)
    t = prs.slides[0].transition
    t.type = "fade"
    t.duration = 1.005
    t.advance_on_click = False
    t.advance_after = 5
    assert (t.duration, t.advance_after, t.advance_on_click) == (1.004, 5.0, False)
    xml = transition_xml(prs)
    assert f'xmlns:fx208dur0="{P14}" fx208dur0:dur="1004" advClick="0" advTm="5000"' in xml
    t.duration = -0.0
    assert t.duration == 0.0


def test_changing_type_keeps_a_direction_it_takes():
    prs = decks.open_deck(1)
    t = prs.slides[0].transition
    t.type = "cover"
    t.direction = "left-up"
    t.type = "uncover"
    assert t.direction == "left-up"
    t.type = "push"
    assert (t.type, t.direction) == ("push", None)
    t.advance_after = 2
    t.type = None
    assert transition_xml(prs) is None
    assert t.advance_after is None


def test_reading_another_producers_transitions():
    prs = with_transition(f'<p:transition {P} spd="slow" advTm="3000"><p:split orient="vert"/><p:sndAc><p:stSnd>'
                          '<p:snd r:embed="rId9" name="x.wav" '
                          'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"/>'
                          '</p:stSnd></p:sndAc></p:transition>')
    t = prs.slides[0].transition
    assert (t.type, t.direction, t.duration, t.advance_after, t.advance_on_click) == (
        "split", "vertical-out", None, 3.0, None)


def test_setting_the_same_value_publishes_nothing():
    prs = decks.open_deck(1)
    t = prs.slides[0].transition
    t.type = "wipe"
    shape = prs.slides[0].shapes[0]
    t.type = "wipe"
    assert shape.name  # the handle survives: nothing was published
    assert transition_xml(prs) == f"<p:transition {P}><p:wipe {P}/></p:transition>"


def test_morph_cannot_be_authored():
    p159 = "http://schemas.microsoft.com/office/powerpoint/2015/09/main"
    mc = "http://schemas.openxmlformats.org/markup-compatibility/2006"
    xml = (f'<mc:AlternateContent xmlns:mc="{mc}" {P}><mc:Choice xmlns:p159="{p159}" Requires="p159">'
           f'<p:transition spd="slow"><p159:morph option="byObject"/></p:transition></mc:Choice>'
           f'<mc:Fallback><p:transition spd="slow"><p:fade/></p:transition></mc:Fallback></mc:AlternateContent>')
    prs = with_transition(xml)
    t = prs.slides[0].transition
    assert t.type == "morph"
    with pytest.raises(KavloError) as info:
        t.duration = 1
    assert str(info.value) == (f'set a slide transition failed: transition "morph" cannot be authored, use one of '
                               f"{KINDS}")


def test_apply_to_all_gives_every_slide_the_settings():
    prs = with_transition(f'<p:transition {P}><p:fade/><p:sndAc/></p:transition>', count=3)
    first = prs.slides[0].transition
    first.type = "push"
    first.direction = "right"
    first.advance_after = 1.5
    first.apply_to_all()
    for i in range(3):
        t = prs.slides[i].transition
        assert (t.type, t.direction, t.advance_after) == ("push", "right", 1.5)
        # Each slide keeps what its own transition holds beyond the settings.
        assert "<p:sndAc/>" in transition_xml(prs, i)
    bare = decks.open_deck(2)
    bare.slides[0].transition.type = "cut"
    bare.slides[1].transition.apply_to_all()  # a slide without a transition clears them all
    assert transition_xml(bare, 0) is None


def test_apply_to_all_publishes_nothing_on_a_refusal():
    prs = with_transition(f'<p:transition {P}><p:fade thruBlk="1"/></p:transition>', count=2)
    prs.slides[1].transition.type = None
    prs.slides[1].transition.type = "cut"
    before = [transition_xml(prs, i) for i in range(2)]
    with pytest.raises(KavloError, match="transition type change cannot discard retained effect payload"):
        prs.slides[1].transition.apply_to_all()
    assert [transition_xml(prs, i) for i in range(2)] == before


# --- Timing refusals of shape edits

def animated(shape_id: int) -> str:
    return (f'<p:timing {P}><p:tnLst><p:par><p:cTn id="1" nodeType="tmRoot"><p:childTnLst><p:set><p:cBhvr>'
            f'<p:cTn id="2"/><p:tgtEl><p:spTgt spid="{shape_id}"/></p:tgtEl></p:cBhvr></p:set></p:childTnLst>'
            '</p:cTn></p:par></p:tnLst></p:timing>')


def test_removing_an_animated_shape_is_refused():
    prs = decks.open_deck(1, shapes=2)
    ids = [s.shape_id for s in prs.slides[0].shapes]
    data = decks.edit_part(bytes(prs.to_bytes()), "ppt/slides/slide1.xml",
                           lambda s: decks.insert_before_close(s, b"</p:sld>", animated(ids[1]).encode()))
    prs = kavlo.Presentation.from_bytes(data)
    with pytest.raises(KavloError) as info:
        prs.slides[0].shapes.remove(prs.slides[0].shapes[1])
    assert str(info.value) == f"remove shape failed: slide animations still target shape id {ids[1]}"
    assert len(prs.slides[0].shapes) == 2


def test_ungrouping_an_animated_group_is_refused():
    prs = decks.open_deck(1, shapes=2)
    shapes = prs.slides[0].shapes
    group = shapes.group([shapes[0], shapes[1]])
    group_id = group.shape_id
    data = decks.edit_part(bytes(prs.to_bytes()), "ppt/slides/slide1.xml",
                           lambda s: decks.insert_before_close(s, b"</p:sld>", animated(group_id).encode()))
    prs = kavlo.Presentation.from_bytes(data)
    group = prs.slides[0].shapes[0]
    with pytest.raises(KavloError) as info:
        group.ungroup()
    assert str(info.value) == f"ungroup shapes failed: slide animations target group id {group_id}; remove them first"


# --- LibreOffice reads what is written

@pytest.mark.skipif(shutil.which("soffice") is None, reason="LibreOffice is not installed")
def test_libreoffice_names_a_transition_on_every_page(tmp_path):
    prs = decks.open_deck(len(TABLE))
    for i, (kind, direction, _) in enumerate(TABLE):
        t = prs.slides[i].transition
        t.type = kind
        if direction is not None:
            t.direction = direction
        t.duration = 0.75
    deck = tmp_path / "transitions.pptx"
    prs.save(str(deck))
    profile = tmp_path / "lo-profile"
    for target in ("odp", "pdf"):
        done = run_outside_program(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                                    target, "--outdir", str(tmp_path / target), str(deck)], timeout=300)
        assert done.returncode == 0, done.stderr
    with zipfile.ZipFile(tmp_path / "odp" / "transitions.odp") as odp:
        content = odp.read("content.xml").decode()
        styles = content + odp.read("styles.xml").decode()
    pages = re.findall(r"<draw:page\s[^>]*>", content)
    assert len(pages) == len(TABLE)
    for page, (kind, _, _) in zip(pages, TABLE):
        style = re.search(r'draw:style-name="([^"]+)"', page).group(1)
        definition = re.search(r'<style:style style:name="' + re.escape(style) + r'".*?</style:style>', styles, re.S)
        assert definition, page
        # LibreOffice keeps a cut as a page transition of its own (a speed and
        # no animation type); every other effect names its type.
        named = r"presentation:transition-speed=" if kind == "cut" else r"smil:type="
        assert re.search(named, definition.group(0)), (kind, definition.group(0))
    assert (tmp_path / "pdf" / "transitions.pdf").stat().st_size > 0


def test_removing_a_media_shape_takes_its_playback_timing(tmp_path):
    from test_media import EMU, MP3, MP4

    prs = decks.open_deck(2)
    shapes = prs.slides[0].shapes
    video = shapes.add_movie(MP4, EMU, EMU, 4 * EMU, 3 * EMU, mime_type="video/mp4")
    audio = shapes.add_movie(MP3, 0, 0, EMU, EMU, mime_type="audio/mpeg")
    video_id, audio_id = video.shape_id, audio.shape_id
    shapes.remove(video)  # its p:video and p:cmd go; the audio's stay
    prs.slides[1].transition.type = "wipe"
    prs.slides[1].transition.apply_to_all()
    path = tmp_path / "timing.pptx"
    prs.save(str(path))
    again = kavlo.Presentation(str(path))
    (info,) = again.slides[0].media
    assert (info.shape_id, info.trigger) == (audio_id, "on_click")
    slide = decks.slide_part_xml(path.read_bytes(), 0).decode()
    assert f'spid="{video_id}"' not in slide and f'spid="{audio_id}"' in slide
    assert [s.transition.type for s in again.slides] == ["wipe", "wipe"]
    if shutil.which("soffice") is None:
        pytest.skip("LibreOffice is not installed")
    profile = tmp_path / "lo-profile"
    done = run_outside_program(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                                "pdf", "--outdir", str(tmp_path), str(path)], timeout=300)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "timing.pdf").read_bytes().startswith(b"%PDF")
