"""render_slides with a selection renders the selected slides alone.

The pages of a selection are those of a whole-deck render (slide-number
fields numbered by the slide's position and the deck's first slide number),
and a slide outside the selection is not read: a fault in it does not stop
the selection, while a selection that holds it meets the fault.
"""
from __future__ import annotations

import re

import pytest

import kavlo
from kavlo import KavloError

import decks

DPI = 12


def numbered_deck(count: int, first_number: int | None = None) -> kavlo.Presentation:
    """`count` slides alike but for a slide-number field in large type."""
    prs = kavlo.Presentation()
    layout = prs.slide_layouts[6]
    for _ in range(count):
        slide = prs.slides.add_slide(layout)
        box = slide.shapes.add_textbox(457200, 457200, 6400800, 2743200)
        paragraph = box.text_frame.paragraphs[0]
        paragraph.add_field("slidenum")
        for run in paragraph.runs:
            run.font.size = 9600
    data = bytes(prs.to_bytes())
    if first_number is not None:
        main = decks.main_part(decks.entries(data))
        data = decks.edit_part(data, main, lambda xml: xml.replace(
            b"<p:presentation ", b'<p:presentation firstSlideNum="%d" ' % first_number, 1))
    return kavlo.Presentation.from_bytes(data)


@pytest.mark.parametrize("first_number", [None, 5])
@pytest.mark.parametrize("selection", [[3], [5, 0], [2, 4, 1], [0, 1, 2, 3, 4, 5]])
def test_a_selection_draws_the_pages_of_the_whole_deck(first_number, selection):
    prs = numbered_deck(6, first_number)
    every = prs.render_all_slides(DPI)
    # The field is drawn: each slide's page differs from the others'.
    assert len(set(every)) == 6
    assert prs.render_slides(dpi=DPI, slides=selection) == [every[i] for i in selection]
    jpeg = prs.render_slides(dpi=DPI, slides=selection, format="jpeg")
    assert jpeg == [prs.render_slides(dpi=DPI, slides=[i], format="jpeg")[0] for i in selection]


def without_layout_relationship(data: bytes, slide_part: str) -> bytes:
    rels = slide_part.replace("slides/", "slides/_rels/") + ".rels"
    return decks.edit_part(data, rels, lambda xml: re.sub(rb'<Relationship [^>]*slideLayout"[^>]*/>', b"", xml))


def test_a_fault_outside_the_selection_is_not_met():
    intact = numbered_deck(4)
    expected = intact.render_all_slides(DPI)
    prs = kavlo.Presentation.from_bytes(without_layout_relationship(bytes(intact.to_bytes()), "ppt/slides/slide3.xml"))
    missing = "/ppt/slides/slide3.xml: missing relationship"
    for call in (lambda: prs.render_slides(dpi=DPI), lambda: prs.render_slides(dpi=DPI, slides=[3, 2])):
        with pytest.raises(KavloError, match=re.escape(missing)):
            call()
    assert prs.render_slides(dpi=DPI, slides=[3, 0]) == [expected[3], expected[0]]
    assert len(prs.render_slides(dpi=DPI, slides=[1], format="tiff")) > 0


def test_a_selection_follows_the_deck_as_it_is_edited():
    prs = numbered_deck(3)
    before = prs.render_slides(dpi=DPI, slides=[1])
    prs.slides.move(2, 0)
    box = prs.slides[1].shapes.add_textbox(0, 0, 914400, 914400)
    box.text_frame.text = "moved"
    after = prs.render_slides(dpi=DPI, slides=[1])
    assert after != before
    assert after == [prs.render_all_slides(DPI)[1]]
