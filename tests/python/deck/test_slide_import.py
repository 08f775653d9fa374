"""Slide duplication and slide import: SlideCollection.duplicate,
import_slide, import_slide_with_diagnostics and import_slides, with the
parts a copied slide depends on (layouts, masters, pictures, notes), slide
jumps, sections, and the refusals that leave the destination unchanged."""
from __future__ import annotations

import re
import struct
import zlib

import pytest

import kavlo
from kavlo import KavloError

import decks

EMU = 914400


def png(rgb: tuple[int, int, int]) -> bytes:
    """A 2x2 PNG of one colour."""
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(rgb) * 2 for _ in range(2))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def texts(slide) -> list[str]:
    return [s.text for s in slide.shapes if s.has_text_frame and s.text]


def deck_texts(prs) -> list[list[str]]:
    return [texts(s) for s in prs.slides]


def media_parts(prs) -> list[str]:
    return sorted(n for n in decks.entries(prs.to_bytes()) if n.startswith("ppt/media/"))


def source_deck() -> kavlo.Presentation:
    """Three slides on two layouts: a titled slide with a picture and notes,
    a text slide jumping to the first, and a blank one."""
    prs = kavlo.Presentation()
    first = prs.slides.add_slide(prs.slide_layouts[1])
    first.shapes.title.text = "Alpha"
    first.shapes.add_picture(png((200, 10, 10)), EMU, EMU)
    first.notes_text = "alpha notes"
    second = prs.slides.add_slide(prs.slide_layouts[6])
    box = second.shapes.add_textbox(EMU, EMU, 3 * EMU, EMU)
    box.text = "Beta"
    box.click_action.target_slide = prs.slides[0]
    third = prs.slides.add_slide(prs.slide_layouts[6])
    third.shapes.add_textbox(EMU, EMU, 3 * EMU, EMU).text = "Gamma"
    return prs


def reopened(prs) -> kavlo.Presentation:
    return kavlo.Presentation.from_bytes(prs.to_bytes())


# --- Duplication

def test_duplicate_copies_the_slide_with_its_notes_right_after_it():
    prs = source_deck()
    ids = [s.slide_id for s in prs.slides]
    before_media = media_parts(prs)
    copy = prs.slides.duplicate(prs.slides[0])
    assert copy == prs.slides[1]
    assert deck_texts(prs) == [["Alpha"], ["Alpha"], ["Beta"], ["Gamma"]]
    assert copy.slide_id == max(ids) + 1
    assert copy.notes_text == "alpha notes" and prs.slides[0].notes_text == "alpha notes"
    # the picture is shared by content, the layout kept
    assert media_parts(prs) == before_media
    assert copy.slide_layout == prs.slides[0].slide_layout
    assert prs.validate() == ()
    again = reopened(prs)
    assert deck_texts(again) == deck_texts(prs) and again.slides[1].notes_text == "alpha notes"
    parts = decks.entries(prs.to_bytes())
    assert "ppt/notesSlides/notesSlide2.xml" in parts
    # the copy's notes slide points back at the copy, once
    notes_rels = parts["ppt/notesSlides/_rels/notesSlide2.xml.rels"].decode()
    assert notes_rels.count("relationships/slide\"") == 1 and 'Target="../slides/slide4.xml"' in notes_rels


def test_duplicating_the_last_slide_appends_and_the_copy_keeps_its_jump():
    prs = source_deck()
    copy = prs.slides.duplicate(prs.slides[1])
    assert copy == prs.slides[2] and texts(copy) == ["Beta"]
    jump = [s for s in copy.shapes if s.text == "Beta"][0].click_action
    assert jump.target_slide.slide_id == prs.slides[0].slide_id
    last = prs.slides.duplicate(prs.slides[-1])
    assert last == prs.slides[-1] and texts(last) == ["Gamma"] and len(prs.slides) == 5


def test_duplicate_refusals_leave_the_deck_unchanged():
    prs = source_deck()
    before = prs.to_bytes()
    with pytest.raises(ValueError, match="^slide belongs to a different presentation$"):
        prs.slides.duplicate(source_deck().slides[0])
    with pytest.raises(TypeError):
        prs.slides.duplicate(0)
    assert prs.to_bytes() == before


# --- Import from another deck

def test_import_slides_copies_every_slide_with_pictures_once_and_leaves_the_source_alone():
    source = source_deck()
    source_bytes = source.to_bytes()
    dest = kavlo.Presentation()
    slides, diagnostics = dest.slides.import_slides(source)
    assert len(slides) == 3 and diagnostics == ()
    assert list(slides) == list(dest.slides)
    assert deck_texts(dest) == [["Alpha"], ["Beta"], ["Gamma"]]
    assert dest.slides[0].notes_text == "alpha notes"
    assert [s.slide_layout.name for s in dest.slides] == [s.slide_layout.name for s in source.slides]
    # the jump between two imported slides follows the copies
    jump = [s for s in dest.slides[1].shapes if s.text == "Beta"][0].click_action
    assert jump.target_slide.slide_id == dest.slides[0].slide_id
    assert len(media_parts(dest)) == 1
    dest.slides.import_slides(source, [0])
    assert len(media_parts(dest)) == 1, "identical picture bytes are stored once"
    assert source.to_bytes() == source_bytes
    assert dest.validate() == ()
    assert deck_texts(reopened(dest)) == deck_texts(dest)


def test_import_order_position_and_single_slide_members():
    source = source_deck()
    dest = source_deck()
    slides, _ = dest.slides.import_slides(source, [2, 0], index=1)
    assert [texts(s) for s in slides] == [["Gamma"], ["Alpha"]]
    assert deck_texts(dest) == [["Alpha"], ["Gamma"], ["Alpha"], ["Beta"], ["Gamma"]]
    new = dest.slides.import_slide(source.slides[1], index=-1)
    assert new == dest.slides[-2] and texts(new) == ["Beta"]
    front = dest.slides.import_slide(source.slides[2], index=-len(dest.slides))
    assert front == dest.slides[0]
    slide, diagnostics = dest.slides.import_slide_with_diagnostics(source.slides[2], dest.slide_layouts[0])
    assert slide == dest.slides[-1] and diagnostics == ()
    assert slide.slide_layout == dest.slide_layouts[0]


def test_dropped_and_mapped_slide_jumps():
    source = source_deck()
    dest = kavlo.Presentation()
    dest.slides.add_slide(dest.slide_layouts[6])
    slide, diagnostics = dest.slides.import_slide_with_diagnostics(source.slides[1])
    assert len(diagnostics) == 1
    assert re.fullmatch(r"source slide 1 owner /ppt/slides/slide2\.xml relationship rId\d+ "
                        r"target /ppt/slides/slide1\.xml: dropped unmapped slide jump", diagnostics[0])
    box = [s for s in slide.shapes if s.text == "Beta"][0]
    assert b'action="ppaction://noaction"' in box.xml
    assert dest.validate() == ()
    (mapped,), diagnostics = dest.slides.import_slides(source, [1], slide_map=[(0, 0)])
    assert diagnostics == ()
    jump = [s for s in mapped.shapes if s.text == "Beta"][0].click_action
    assert jump.target_slide.slide_id == dest.slides[0].slide_id


def test_importing_from_the_same_deck_keeps_the_slide_layout():
    prs = source_deck()
    copy = prs.slides.import_slide(prs.slides[0])
    assert copy.slide_layout == prs.slides[0].slide_layout and texts(copy) == ["Alpha"]
    assert len(prs.slide_layouts) == 11


def test_an_empty_selection_publishes_nothing():
    source = source_deck()
    dest = kavlo.Presentation()
    before = dest.to_bytes()
    assert dest.slides.import_slides(source, []) == ((), ())
    assert dest.slides.import_slides(kavlo.Presentation()) == ((), ())
    assert dest.to_bytes() == before


@pytest.mark.parametrize("call, error, message", [
    (lambda d, s: d.slides.import_slides(s, [1, 1]), KavloError,
     "import slide failed: duplicate selected source slide"),
    (lambda d, s: d.slides.import_slides(s, [1], slide_map=[(1, 0)]), KavloError,
     "import slide failed: duplicate or selected existing slide mapping"),
    (lambda d, s: d.slides.import_slides(s, [1], slide_map=[(0, 0), (0, 0)]), KavloError,
     "import slide failed: duplicate or selected existing slide mapping"),
    (lambda d, s: d.slides.import_slide(s.slides[0], d.slide_layouts[0], keep_source_formatting=True), KavloError,
     "import slide failed: a destination layout and keep_source_formatting exclude each other"),
    (lambda d, s: d.slides.import_slides(s, [3]), IndexError, "source slide index out of range"),
    (lambda d, s: d.slides.import_slides(s, [0], slide_map=[(1, 5)]), IndexError,
     "destination slide index out of range"),
    (lambda d, s: d.slides.import_slide(s.slides[0], index=3), IndexError, "slide index out of range"),
    (lambda d, s: d.slides.import_slide(s.slides[0], s.slide_layouts[0]), ValueError,
     "layout is not a layout of this presentation"),
    (lambda d, s: d.slides.import_slides(s, "01"), TypeError, None),
    (lambda d, s: d.slides.import_slides(s, [0], slide_map=[[1, 0]]), TypeError, "slide_map"),
    (lambda d, s: d.slides.import_slides(s, [0], slide_map=[(1, 0, 2)]), ValueError,
     "expected tuple of length 2, but got tuple of length 3"),
    (lambda d, s: d.slides.import_slides(d.slides[0]), TypeError, "Presentation"),
    (lambda d, s: d.slides.import_slide(s), TypeError, None),
])
def test_refusals_leave_both_decks_unchanged(call, error, message):
    source = source_deck()
    dest = kavlo.Presentation()
    dest.slides.add_slide(dest.slide_layouts[0])
    before, source_before = dest.to_bytes(), source.to_bytes()
    with pytest.raises(error) as raised:
        call(dest, source)
    if message is not None:
        assert message in str(raised.value)
    assert dest.to_bytes() == before and source.to_bytes() == source_before


def test_a_layout_name_the_destination_lacks_maps_to_the_layout_of_its_type():
    source = source_deck()
    layout = source.slide_layouts[6]
    layout.element.replace_xml(layout.element.xml.replace('name="Blank"', 'name="Only here"', 1))
    dest = kavlo.Presentation()
    copy, diagnostics = dest.slides.import_slide_with_diagnostics(source.slides[2])
    assert texts(copy) == ["Gamma"] and copy.slide_layout == dest.slide_layouts[6]
    assert diagnostics == ('source slide 2 layout "Only here": mapped to destination layout 6 "Blank" '
                           'by its type blank',)
    # given a layout, or keeping the source formatting, it imports as before
    assert texts(dest.slides.import_slide(source.slides[2], dest.slide_layouts[6])) == ["Gamma"]
    assert texts(dest.slides.import_slide(source.slides[2], keep_source_formatting=True)) == ["Gamma"]


# --- Source formatting

def test_keep_source_formatting_reuses_equivalent_layouts_and_carries_the_others():
    source = source_deck()
    dest = kavlo.Presentation()
    layouts, masters = len(dest.slide_layouts), len(dest.slide_masters)
    dest.slides.import_slides(source, keep_source_formatting=True)
    # the same template on both sides: nothing new
    assert (len(dest.slide_layouts), len(dest.slide_masters)) == (layouts, masters)
    # a changed layout is copied under the equivalent master
    layout = source.slide_layouts[6]
    layout.element.replace_xml(layout.element.xml.replace('name="Blank"', 'name="Blank copy"', 1))
    dest.slides.import_slide(source.slides[2], keep_source_formatting=True)
    assert (len(dest.slide_layouts), len(dest.slide_masters)) == (layouts + 1, masters)
    assert dest.slides[-1].slide_layout.name == "Blank copy"
    # a changed master is copied with its theme
    master = source.slide_master
    master.element.replace_xml(master.element.xml.replace("<p:cSld>", '<p:cSld name="Other master">', 1))
    dest.slides.import_slide(source.slides[0], keep_source_formatting=True)
    assert len(dest.slide_masters) == masters + 1
    assert dest.validate() == ()
    parts = decks.entries(dest.to_bytes())
    assert "ppt/slideMasters/slideMaster2.xml" in parts and "ppt/theme/theme3.xml" in parts
    assert deck_texts(reopened(dest)) == deck_texts(dest)


# --- Sections

def test_keep_sections_places_imported_slides_in_their_source_sections():
    source = source_deck()
    source.set_sections([("Opening", [0, 1]), ("Closing", [2])])
    dest = kavlo.Presentation()
    for _ in range(3):
        dest.slides.add_slide(dest.slide_layouts[6])
    dest.slides.import_slides(source, [0, 1], index=1, keep_sections=True)
    assert [(s.name, s.slide_indices) for s in dest.sections] == [
        ("Default Section", (0,)), ("Opening", (1, 2)), ("Default Section", (3, 4))]
    ids = [s.id for s in dest.sections]
    assert len(set(ids)) == 3
    plain = kavlo.Presentation()
    plain.slides.import_slides(source, [2])
    assert plain.sections == ()


# --- Comments

A1 = "{AAAAAAAA-1111-4111-8111-111111111111}"
C1 = "{11111111-1111-4111-8111-111111111111}"
R1 = "{44444444-4444-4444-8444-444444444444}"
T = "2024-02-29T10:00:00Z"


def commented_deck():
    prs = source_deck()
    prs.add_comment_author(id=A1, name="Ann", user_id="ann", provider_id="None", initials="AN")
    prs.slides[0].add_comment(id=C1, author_id=A1, created=T, text="look here")
    prs.slides[0].reply_to_comment(C1, id=R1, author_id=A1, created=T, text="done")
    return prs


def test_duplicating_a_slide_with_modern_comments_is_refused():
    prs = commented_deck()
    before = prs.to_bytes()
    with pytest.raises(KavloError, match="^duplicate slide failed: slides with modern comments require "
                                         "caller-supplied fresh comment ids$"):
        prs.slides.duplicate(prs.slides[0])
    assert prs.to_bytes() == before


def test_imported_modern_comments_keep_their_authors_and_take_fresh_ids_when_taken():
    source = commented_deck()
    dest = kavlo.Presentation()
    first = dest.slides.import_slide(source.slides[0])
    [thread] = first.comments
    assert (thread.id, thread.author_id, thread.text) == (C1, A1, "look here")
    assert [(r.id, r.text) for r in thread.replies] == [(R1, "done")]
    assert [a.id for a in dest.comment_authors] == [A1]
    # the same slide again: every id is taken, the author is found
    second = dest.slides.import_slide(source.slides[0])
    [again] = second.comments
    assert again.id == "{00000000-0000-4000-8000-000000000001}"
    assert [r.id for r in again.replies] == ["{00000000-0000-4000-8000-000000000002}"]
    assert again.author_id == A1 and [a.id for a in dest.comment_authors] == [A1]
    assert dest.validate() == ()
    assert [c.id for c in reopened(dest).slides[1].comments] == [again.id]


def classic_source():
    import test_comments
    return test_comments.classic_deck(2)


def test_imported_classic_comments_are_renumbered_for_the_destination():
    dest = classic_source()
    source = classic_source()
    dest.slides.import_slides(source, [0])
    parts = decks.entries(dest.to_bytes())
    assert [c.text for c in dest.slides[-1].comments] == ["Classic"]
    # the same author: its numbering continues in the destination
    assert b'idx="2"' in parts["ppt/comments/comment3.xml"]
    assert b'lastIdx="2"' in parts["ppt/commentAuthors.xml"]
    into_plain = kavlo.Presentation()
    into_plain.slides.import_slides(classic_source(), [0])
    plain = decks.entries(into_plain.to_bytes())
    assert "ppt/commentAuthors1.xml" in plain and [c.text for c in into_plain.slides[0].comments] == ["Classic"]
