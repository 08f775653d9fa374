"""Placeholders of the default template, on a slide made from every layout.

A slide placeholder takes what it lacks from its layout placeholder, and
that one from the master placeholder of its kind: the second content
placeholder of "Two Content" (idx 2, as the master's date placeholder is)
still takes the master's body text, at its size and in its place.
"""

from __future__ import annotations

import pytest

import kavlo

# Layout name -> the first-line text size of each placeholder of a slide made from
# it, in the order text_layout() reports them (the template's own sizes: titles
# 44 pt, or 60 pt on title and section slides, body text 28 pt, the layouts'
# own captions and headings as they set them).
EXPECTED_SIZES = {
    "Title Slide": [60, 24],
    "Title and Content": [44, 28],
    "Section Header": [60, 24],
    "Two Content": [44, 28, 28],
    "Comparison": [44, 24, 28, 24, 28],
    "Title Only": [44],
    "Content with Caption": [32, 32, 16],
    "Picture with Caption": [32, 32, 16],
    "Title and Vertical Text": [44, 28],
    "Vertical Title and Text": [44, 28],
}


def test_every_layout_places_its_placeholders_with_the_masters_text_sizes():
    prs = kavlo.Presentation()
    layouts = list(prs.slide_layouts)
    for layout in layouts:
        slide = prs.slides.add_slide(layout)
        for placeholder in slide.placeholders:
            if placeholder.has_text_frame:
                placeholder.text_frame.text = "Probe"
    frames = prs.text_layout()
    seen = {}
    for frame in frames:
        seen.setdefault(frame.slide_index, []).append(frame)
    assert {layouts[i].name for i in seen} <= set(EXPECTED_SIZES)
    for index, layout in enumerate(layouts):
        expected = EXPECTED_SIZES.get(layout.name)
        got = seen.get(index, [])
        if expected is None:
            assert not got, layout.name
            continue
        assert [round(f.lines[0].font_size) for f in got] == expected, layout.name
        # Each frame stands where a placeholder of its layout, or of the master
        # for one that the layout leaves in the master's place, stands.
        boxes = {(p.left, p.top, p.width, p.height) for p in [*layout.placeholders, *prs.slide_masters[0].placeholders]}
        boxes = {b for b in boxes if None not in b}
        for f in got:
            box = tuple(round(v * 12700) for v in (f.frame.x, f.frame.y, f.frame.width, f.frame.height))
            assert any(all(abs(a - b) <= 12700 for a, b in zip(box, b_)) for b_ in boxes), (layout.name, f.name)
