#!/usr/bin/env python3
"""Cost of one Python call against the size of what it stands in: a row a
figure, each the per-call time on the large side over the small side.

Every row builds its two sides once (a deck of 10 slides against one of
1,000, a slide of 100 shapes against one of 10,000, a deck without media
against one carrying --media-mb of it ...) and gives, on each side, a body
called over and over; the two sides of a row are timed in turns, repetition
by repetition, so that a change of load on a shared machine meets both
rather than deciding their ratio. Two rows set one call against another on
the same deck instead: an edit saved at once against opening the deck, and
one text match against searching for an absent placeholder. The rows:

  structural edits
                  one slides.add_slide(layout) on a freshly opened deck of
                  5,000 slides against 10 (the median of 15 calls a sample,
                  the first of which builds the deck's slide index: under
                  1.5, an addition touches the new slide, not every slide);
                  building a deck slide by slide (add_slide, a text box, its
                  text) up to 5,000 slides against up to 1,000 (at most 5.5:
                  five times the slides at a cost per slide independent of
                  the deck)
  subset render   render_slides(dpi=50, slides=[i]) of the middle slide of
                  a freshly opened 1,000-slide deck against a 10-slide deck
                  of the same slides, the first call of the deck and the
                  next call, of another slide (at most 1.5: a subset costs
                  its slides, not the deck)
  in-place        shape.left = v on the middle slide of 5,000 slides against
                  10 (under 1.5), and the same followed by to_bytes() (no
                  bar: writing grows with the deck); Presentation.from_bytes
                  of a deck carrying --media-mb of stored media against the
                  same deck without it (under 1.2)
  slide access    prs.slides[i].slide_id over every position, slide_id on a
                  kept handle and prs.slide_layouts[5].name on 1,000 slides
                  against 10 (under 1.5); prs.slides.move(0, n - 1), a whole
                  transaction, the same way (no bar: a structural edit copies
                  the whole deck); prs.slides.move(0, 1) followed by
                  to_bytes() against Presentation(path) of the same
                  200-slide deck (under 0.2)
  slide getters   slide.slide_layout, .notes_text, .header_footer.footer,
                  .follow_master_background and master.theme.name on the
                  middle slide of 1,000 slides against 10 (a getter reads
                  one slide: under 1.5)
  shape handles   shapes[i] over every position, len(shape.shapes) and
                  shape.xml on a kept handle, on a slide of 10,000 shapes
                  against 100 (under 1.5)
  shape members   shape.left, .name, .rotation, .shape_type,
                  .is_placeholder, .effective_geometry() on 1,000 slides
                  against 10 (under 1.5); shape.left = v and align on a deck
                  carrying media against none (under 1.5); placeholders[idx]
                  and title on a slide of 10,000 shapes against 1,000, the
                  placeholder last (under 12)
  formatting      shape.line.width = w on 1,000 slides against 10; a fill
                  colour transaction on a deck carrying media against none
                  (under 1.5 each)
  text            run.font.bold and paragraph.alignment set in place, and a
                  second paragraph.add_field("slidenum") (a transaction), on
                  1,000 slides against 10 (under 1.5); iterating the runs of
                  one paragraph of 10,000 runs against 1,000 (under 12: no
                  walk per step)
  additions       shapes.add_shape followed by removing the shape again, on
                  a deck carrying media against none; table.rows.add_row
                  followed by removing the row again, on the first of 200
                  table slides against a one-slide deck (under 1.5 each: an
                  addition rewrites its slide only)
  table cells     table.cell(1, 1).margin_left on 1,000 table slides against
                  10 and on a 100 x 100 table against 2 x 2; cell.text = ...
                  and a merge with its split on a deck with 199 further table
                  slides against none (under 1.5 each)
  shape operations
                  shape.left = v on 1,000 slides against 10 (under 3); on a
                  slide of n shapes and n / 10 connectors glued to them,
                  n = 2,000 against 200 (under 15 each): moving a shape with
                  glued connectors, align and distribute over every shape,
                  grouping every shape and ungrouping the group
  text replacement
                  prs.replace_text and its reverse (a match on every slide)
                  on 1,000 slides against 100 (at most 12); one match and
                  back against two try_replace_text calls of an absent
                  placeholder on 1,000 slides (at most 1.5); each round
                  times five calls of each side and the figure is the median
                  of the rounds' own ratios
  slide duplication
                  one prs.slides.duplicate(slide) on 1,000 slides against 10
                  (the median of 9 calls a sample: at most 1.5)
  slide import    one prs.slides.import_slide(slide) of a slide of another
                  ten-slide deck into a freshly opened deck of 1,000 slides
                  against 10, plain and keeping the source's formatting (the
                  median of 9 calls a sample: at most 1.5)
  apply theme     prs.apply_theme(source, import_masters=True) on a freshly
                  opened deck of 1,000 slides against 10, the source
                  --theme-source (a deck, or the first .pptx of a folder
                  that kavlo opens) or the default template (at most 1.5)
  autofit         the first refresh_autofit() on a freshly opened deck, per
                  slide, 1,000 slides against 10, one overflowing
                  normal-autofit text box a slide (under 1.3)
  chart edits     ten shapes.add_chart calls on a freshly opened deck of
                  1,000 slides against 10, per call; Chart.replace_data of a
                  10,000-point series against a 100-point one, per point
                  (under 1.5 each)
  movie           shapes.add_movie of a --video-mb video into a freshly
                  opened deck carrying --media-mb of other media against an
                  empty deck, alone and followed by save() to a file (under
                  1.5 each: an addition stores one part and rewrites its
                  slide; saving copies stored entries as they are)

A body given with a time is sampled for at least that long (the
transactions, which take milliseconds). A sampled side (Sample) times one
call after an untimed set-up, such as opening a fresh copy of its deck;
its figure is the ratio of the two sides' medians, each divided by what
the figure is per (slides, points).

    bench/python/py_scaling.py [--build build] [--repetitions 5] [--media-mb 200] [--video-mb 200]
                               [--theme-source PATH] [--only GROUP]...

The extension is taken from BUILD/python/kavlo (as the tests do) unless an
installed kavlo is importable.
"""
import argparse
import os
import re
import statistics
import struct
import sys
import tempfile
import time
import zlib
from pathlib import Path

from py_access import MIN_SECONDS, ChartData, import_kavlo, median_in_turns, per_call_in_turns, with_media


class Sample:
    """One side sampled as a whole: `take()` does its untimed set-up, times
    what the figure is about and returns those seconds. The side's figure
    is the median of its samples over `per`; `repetitions`, when given,
    replaces --repetitions for this body."""

    def __init__(self, take, per=1, repetitions=None):
        self.take, self.per, self.repetitions = take, per, repetitions


class Rounds:
    """One side timed round by round: each round times `calls` calls of
    `body()` on each side, one side right after the other, and takes the
    median call; the figure is the median of the rounds' own ratios, so that
    a slow spell of a shared machine moves a round's two sides together."""

    def __init__(self, body, rounds, calls=5, per=1):
        self.body, self.rounds, self.calls, self.per = body, rounds, calls, per


def median_call(body, calls):
    times = []
    for _ in range(calls):
        start = time.perf_counter()
        body()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


# --- the bodies of each side, by figure


def slide_getters(kavlo, decks, count):
    prs = decks.open_deck(count, shapes=3)
    slide = prs.slides[count // 2]
    slide.notes_text = "Speaker notes"
    master = prs.slide_masters[0]
    return {
        "slide_layout": lambda k: slide.slide_layout,
        "notes_text": lambda k: slide.notes_text,
        "header_footer": lambda k: slide.header_footer.footer,
        "follow_background": lambda k: slide.follow_master_background,
        "theme_name": lambda k: master.theme.name,
    }


def shape_xml(shape_id: int) -> str:
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{shape_id}" name="Shape {shape_id}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
            '<p:spPr><a:xfrm><a:off x="1" y="2"/><a:ext cx="3" cy="4"/></a:xfrm></p:spPr>'
            '<p:txBody><a:bodyPr/><a:p><a:r><a:t>Text</a:t></a:r></a:p></p:txBody></p:sp>')


def slide_of_shapes(decks, shapes_xml):
    """A one-slide deck whose slide holds `shapes_xml` alone."""
    prs = decks.open_deck(1)
    view = prs.slides[0].element
    xml = view.xml
    start = xml.index("<p:grpSpPr/>") + len("<p:grpSpPr/>")
    end = xml.index("</p:spTree>")
    view.replace_xml(xml[:start] + shapes_xml + xml[end:])
    return prs


def shape_handles(kavlo, decks, count):
    prs = slide_of_shapes(decks, "".join(shape_xml(i + 2) for i in range(count)))
    assert len(prs.slides[0].shapes) == count
    shapes = prs.slides[0].shapes
    kept = shapes[count // 2]
    return {
        "fetch": lambda k: shapes[k % count],
        "resolve": lambda k: len(kept.shapes),
        "xml": lambda k: kept.xml,
    }


def shape_getters(kavlo, decks, count):
    prs = decks.open_deck(count)
    shape = prs.slides[count // 2].shapes[0]
    return {
        "left": lambda k: shape.left,
        "name": lambda k: shape.name,
        "rotation": lambda k: shape.rotation,
        "shape_type": lambda k: shape.shape_type,
        "is_placeholder": lambda k: shape.is_placeholder,
        "effective_geometry": lambda k: shape.effective_geometry(),
    }


def shape_edits(kavlo, decks, media_mb):
    data = decks.deck_bytes(3, shapes=2)
    if media_mb:
        data = with_media(decks, data, media_mb)
    prs = kavlo.Presentation.from_bytes(data)
    shapes = prs.slides[0].shapes
    first, second = shapes[0], shapes[1]

    def move(k):
        first.left = 1000 + k % 2

    def align(k):
        second.left = 5000 + k % 2
        shapes.align([first, second], "left")

    return {"left": move, "align": align}


def placeholder_lookups(kavlo, decks, count):
    plain = "".join(
        f'<p:sp><p:nvSpPr><p:cNvPr id="{i + 2}" name="S{i}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>'
        for i in range(count - 1))
    title = (f'<p:sp><p:nvSpPr><p:cNvPr id="{count + 2}" name="T"/><p:cNvSpPr/><p:nvPr><p:ph type="title" idx="5"/>'
             '</p:nvPr></p:nvSpPr><p:spPr/></p:sp>')
    shapes = slide_of_shapes(decks, plain + title).slides[0].shapes
    placeholders = shapes.placeholders
    return {
        "placeholders[idx]": lambda k: placeholders[5],
        "title": lambda k: shapes.title,
    }


def big_png(size: int) -> bytes:
    """A PNG header of a 1x1 image followed by `size` bytes of padding."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
    return head + chunk(b"IDAT", zlib.compress(b"\x00\x00\x00\x00")) + chunk(b"IEND", b"") + bytes(size)


def line_width(kavlo, decks, slides):
    prs = decks.open_deck(slides)
    line = prs.slides[slides // 2].shapes[0].line
    return {"line width": lambda k: setattr(line, "width", 12700 + (k & 1))}


def fill_edit(kavlo, decks, media_mb):
    prs = decks.open_deck(4)
    if media_mb:
        for k in (1, 2):
            prs.slides[k].shapes[0].fill.picture(big_png((media_mb << 20) // 2) + bytes([k]))
    fill = prs.slides[0].shapes[0].fill
    fill.solid()
    colour = fill.fore_color
    return {"fill transaction": lambda k: setattr(colour, "rgb", "0000FF" if k & 1 else "FF0000")}


def first_paragraph(prs):
    return prs.slides[0].shapes[0].text_frame.paragraphs[0]


def text_setters(kavlo, decks, slides):
    prs = decks.open_deck(slides)
    first_paragraph(prs).add_field("slidenum")
    paragraph = first_paragraph(prs)
    font = paragraph.runs[0].font
    return {
        "bold": lambda k: setattr(font, "bold", k % 2 == 0),
        "alignment": lambda k: setattr(paragraph, "alignment", 2 + k % 2),
        "add_field": (lambda k: first_paragraph(prs).add_field("slidenum"), 0.05),
    }


def run_iteration(kavlo, decks, runs):
    body = ("<p:txBody><a:bodyPr/><a:lstStyle/><a:p>" + "".join(f"<a:r><a:t>{i}</a:t></a:r>" for i in range(runs))
            + "</a:p></p:txBody>")
    data = decks.edit_part(decks.deck_bytes(1), "ppt/slides/slide1.xml",
                           lambda xml: re.sub(rb"<p:txBody>.*?</p:txBody>", body.encode(), xml, count=1, flags=re.S))
    paragraph = first_paragraph(kavlo.Presentation.from_bytes(data))
    assert sum(1 for _ in paragraph.runs) == runs
    return {"run iteration": (lambda k: sum(1 for _ in paragraph.runs), 0.5)}


def shape_addition(kavlo, decks, media_mb):
    data = decks.deck_bytes(1)
    if media_mb:
        data = with_media(decks, data, media_mb)
    shapes = kavlo.Presentation.from_bytes(data).slides[0].shapes

    def add_and_remove(k):
        shapes.remove(shapes.add_shape("rect", 1000 * (k % 7), 1000, 500, 500))

    return {"add_shape": (add_and_remove, 0.5)}


def table_slides(kavlo, slides, rows=6, columns=6):
    prs = kavlo.Presentation()
    layout = prs.slide_layouts[6]
    for _ in range(slides):
        prs.slides.add_slide(layout).shapes.add_table(rows, columns, 457200, 457200, 6 * 914400, 6 * 228600)
    return kavlo.Presentation.from_bytes(prs.to_bytes())


def first_table(prs, slide=0):
    return next(shape for shape in prs.slides[slide].shapes if shape.has_table).table


def row_addition(kavlo, decks, slides):
    prs = table_slides(kavlo, slides)
    rows = first_table(prs).rows
    rows.add_row()  # the first edit after opening writes every slide once

    def add_and_remove(k):
        rows.remove(rows.add_row())

    return {"add_row": (add_and_remove, 0.5)}


def cell_margins(kavlo, decks, shape):
    slides, size = shape
    prs = table_slides(kavlo, slides, size, size)
    table = first_table(prs, slides // 2)
    return {"margin_left": lambda k: table.cell(1, 1).margin_left}


def cell_edits(kavlo, decks, slides):
    prs = table_slides(kavlo, slides, 3, 3)
    table = first_table(prs)
    cell = table.cell(1, 1)

    def merge_and_split(k):
        if k & 1:
            table.cell(0, 0).split()
        else:
            table.cell(0, 0).merge(table.cell(1, 1))

    return {
        "text": (lambda k: setattr(cell, "text", "even" if k & 1 else "odd"), 0.5),
        "merge and split": (merge_and_split, 0.5),
    }


def shape_left_edit(kavlo, decks, count):
    shape = kavlo.Presentation.from_bytes(decks.deck_bytes(count, shapes=2)).slides[count // 2].shapes[0]

    def edit(k):
        shape.left = 1000 + k % 2

    return {"edit left": edit}


def glued_slide(decks, n):
    """A one-slide deck whose slide holds n rectangles and n / 10 connectors,
    each connector glued from rectangle 10k to rectangle 10k + 1."""
    shapes = []
    for i in range(n):
        x, y = 10000 * (i % 100), 10000 * (i // 100)
        shapes.append(
            f'<p:sp><p:nvSpPr><p:cNvPr id="{i + 2}" name="S{i}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>'
            f'<a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="8000" cy="8000"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:sp>')
    for k in range(n // 10):
        a, b = 10 * k + 2, 10 * k + 3
        shapes.append(
            f'<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="{n + k + 2}" name="C{k}"/><p:cNvCxnSpPr>'
            f'<a:stCxn id="{a}" idx="3"/><a:endCxn id="{b}" idx="1"/></p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr>'
            '<p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1" cy="1"/></a:xfrm>'
            '<a:prstGeom prst="straightConnector1"><a:avLst/></a:prstGeom></p:spPr></p:cxnSp>')
    return slide_of_shapes(decks, "".join(shapes))


def glued_operations(kavlo, decks, n):
    shapes = glued_slide(decks, n).slides[0].shapes
    rectangles = [shapes[i] for i in range(n)]
    glued = rectangles[0]

    def move(k):
        glued.left = 1000 + k % 2

    def align(k):
        shapes.align(rectangles, "left" if k % 2 else "right")

    def distribute(k):
        shapes.distribute(rectangles, "horizontal")

    def group_and_ungroup(k):
        shapes.group(list(shapes)[:n]).ungroup()

    return {name: (body, 0.05) for name, body in (("move with glued connectors", move), ("align", align),
                                                  ("distribute", distribute), ("group and ungroup", group_and_ungroup))}


def add_slide_calls(kavlo, decks, count):
    data = decks.deck_bytes(count, shapes=3)

    def take():
        prs = kavlo.Presentation.from_bytes(data)
        layout = prs.slide_layouts[6]
        return median_call(lambda: prs.slides.add_slide(layout), 15)

    return {"add_slide": Sample(take)}


def subset_render(kavlo, decks, count):
    """One slide of the deck rendered alone, as a viewer paging through it
    asks for it; the same slides on both sides (a title and three text
    boxes each), the deck opened freshly for every sample, its first call
    timed (nothing of the deck rendered before) and then a second call of
    another slide (what paging costs once the deck's own work is done)."""
    data = decks.deck_bytes(count, shapes=3)

    def take(which):
        prs = kavlo.Presentation.from_bytes(data)
        first = time.perf_counter()
        prs.render_slides(dpi=50, slides=[count // 2])
        second = time.perf_counter()
        prs.render_slides(dpi=50, slides=[count // 2 - 1])
        third = time.perf_counter()
        return second - first if which == 0 else third - second

    return {"render_slides(slides=[i]) first": Sample(lambda: take(0)),
            "render_slides(slides=[i]) next": Sample(lambda: take(1))}


def deck_building(kavlo, decks, count):
    def take():
        prs = kavlo.Presentation()
        layout = prs.slide_layouts[6]
        start = time.perf_counter()
        for k in range(count):
            box = prs.slides.add_slide(layout).shapes.add_textbox(914400, 914400, 4572000, 914400)
            box.text_frame.text = f"slide {k + 1}"
        return time.perf_counter() - start

    return {"build": Sample(take, repetitions=1)}


def inplace_edit(kavlo, decks, count):
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(count, shapes=2))
    shape = prs.slides[count // 2].shapes[0]

    def edit(k):
        shape.left = 1000 + k % 2

    def edit_and_save(k):
        shape.left = 1000 + k % 2
        prs.to_bytes()

    return {"shape.left = v": edit, "shape.left = v with to_bytes()": (edit_and_save, 0.5)}


def media_open(kavlo, decks, media_mb):
    data = decks.deck_bytes(10, shapes=2)
    if media_mb:
        data = with_media(decks, data, media_mb)

    def take():
        start = time.perf_counter()
        kavlo.Presentation.from_bytes(data)
        return time.perf_counter() - start

    return {"open": Sample(take, repetitions=7)}


def slide_access(kavlo, decks, count):
    prs = decks.open_deck(count, shapes=3)
    kept = prs.slides[count // 2]
    assert len(prs.slides) == count
    return {
        "fetch+read": lambda k: prs.slides[k % count].slide_id,
        "read": lambda k: kept.slide_id,
        "layout": lambda k: prs.slide_layouts[5].name,
        "move": (lambda k: prs.slides.move(0, count - 1), 2 * MIN_SECONDS),
    }


def edit_against_opening(kavlo, decks, side):
    """Presentation(path) of a 200-slide deck on the "open" side;
    slides.move(0, 1) and to_bytes() on that deck opened on the "edit" side."""
    folder = tempfile.TemporaryDirectory(prefix="kavlo-bench-")
    path = os.path.join(folder.name, "deck.pptx")
    with open(path, "wb") as f:
        f.write(decks.deck_bytes(200, shapes=3))
    prs = kavlo.Presentation(path)

    def open_deck(k, folder=folder):
        kavlo.Presentation(path)

    def edit(k, folder=folder):
        prs.slides.move(0, 1)
        prs.to_bytes()

    return {"move(0, 1) + to_bytes()": open_deck if side == "open" else edit}


_replace_decks = {}


def replace_deck(kavlo, decks, count):
    """The opened deck of `count` slides the replacement rows share (each
    replacement is undone by its reverse, so the deck stays as made)."""
    if count not in _replace_decks:
        _replace_decks[count] = kavlo.Presentation.from_bytes(decks.deck_bytes(count))
    return _replace_decks[count]


def replace_everywhere(kavlo, decks, count):
    prs = replace_deck(kavlo, decks, count)

    def swap():
        prs.replace_text("box", "cell")
        prs.replace_text("cell", "box")

    return {"replace_text": Rounds(swap, 15)}


def replace_one_or_absent(kavlo, decks, side):
    prs = replace_deck(kavlo, decks, 1000)

    def one():
        prs.replace_text("Slide 500 box", "Slide 500 cell")
        prs.replace_text("Slide 500 cell", "Slide 500 box")

    def absent():
        prs.try_replace_text("{{absent}}", "x")
        prs.try_replace_text("{{absent}}", "x")

    return {"replace_text one match": Rounds(one if side == "one" else absent, 60)}


def duplication(kavlo, decks, count):
    data = decks.deck_bytes(count, shapes=3)

    def take():
        prs = kavlo.Presentation.from_bytes(data)
        slides = prs.slides
        calls = iter(range(9))
        return median_call(lambda: slides.duplicate(slides[(next(calls) * 7) % count]), 9)

    return {"duplicate": Sample(take, repetitions=3)}


def slide_import(kavlo, decks, count):
    """One slides.import_slide of a slide of a separate ten-slide deck into a
    freshly opened deck of `count` slides, plain and keeping the source's
    formatting (the median of 9 calls a sample, each of another source
    slide)."""
    data = decks.deck_bytes(count, shapes=3)
    source = kavlo.Presentation.from_bytes(decks.deck_bytes(10, shapes=3))

    def take(keep):
        prs = kavlo.Presentation.from_bytes(data)
        slides = prs.slides
        calls = iter(range(9))
        return median_call(lambda: slides.import_slide(source.slides[next(calls)], keep_source_formatting=keep), 9)

    return {"import_slide": Sample(lambda: take(False), repetitions=3),
            "import_slide keeping source formatting": Sample(lambda: take(True), repetitions=3)}


def theme_application(source):
    def bodies(kavlo, decks, count):
        data = decks.deck_bytes(count)
        theme = source if source is not None else kavlo.Presentation().to_bytes()

        def take():
            prs = kavlo.Presentation.from_bytes(data)
            start = time.perf_counter()
            prs.apply_theme(theme, import_masters=True)
            return time.perf_counter() - start

        return {"apply_theme": Sample(take, repetitions=3)}

    return bodies


def autofit_deck(decks, count):
    """A deck of `count` slides, each with one normal-autofit text box whose
    12 lines overflow it."""
    paragraphs = "".join(f'<a:p><a:r><a:rPr lang="en-US" sz="1800"/><a:t>Line {i}</a:t></a:r></a:p>' for i in range(12))
    shape = ('<p:sp><p:nvSpPr><p:cNvPr id="2" name="Box"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>'
             '<p:spPr><a:xfrm><a:off x="914400" y="914400"/><a:ext cx="3657600" cy="1828800"/></a:xfrm>'
             '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>'
             f'<p:txBody><a:bodyPr><a:normAutofit/></a:bodyPr><a:lstStyle/>{paragraphs}</p:txBody></p:sp>').encode()
    parts = decks.entries(decks.add_slides(decks.template_bytes(), count))
    for name in list(parts):
        if re.fullmatch(r"ppt/slides/slide\d+\.xml", name):
            parts[name] = re.sub(rb"<p:sp>.*</p:sp>", lambda _m: shape, parts[name], count=1, flags=re.S)
    return decks.rezip(parts)


def autofit_refresh(kavlo, decks, count):
    data = autofit_deck(decks, count)

    def take():
        prs = kavlo.Presentation.from_bytes(data)
        start = time.perf_counter()
        result = prs.refresh_autofit()
        elapsed = time.perf_counter() - start
        assert result.changed
        return elapsed

    return {"refresh_autofit": Sample(take, per=count, repetitions=3)}


def chart_additions(kavlo, decks, count):
    data = decks.deck_bytes(count)
    chart_data = ChartData(["a", "b", "c"], [("S", [1.0, 2.0, 3.0])])

    def take():
        shapes = kavlo.Presentation.from_bytes(data).slides[0].shapes
        start = time.perf_counter()
        for k in range(10):
            shapes.add_chart(51, 1000 * k, 1000, 3000000, 2000000, chart_data)
        return time.perf_counter() - start

    return {"add_chart": Sample(take, per=10, repetitions=3)}


def data_replacement(kavlo, decks, points):
    categories = [f"c{i}" for i in range(points)]
    fresh = ChartData(categories, [("S", [float(i) + 0.5 for i in range(points)])])

    def take():
        prs = kavlo.Presentation()
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        chart = slide.shapes.add_chart(65, 0, 0, 3000000, 2000000,
                                       ChartData(categories, [("S", [float(i) for i in range(points)])])).chart
        start = time.perf_counter()
        chart.replace_data(fresh)
        return time.perf_counter() - start

    return {"replace_data": Sample(take, per=points, repetitions=3)}


MP4_HEAD = b"\0\0\0\x18ftypmp42\0\0\0\0mp42isom"


def movie_addition(video_mb):
    # One byte more than a whole number of megabytes: no media part of the
    # deck carrying media has the video's size, so no stored part is
    # compared with it.
    video = []

    def bodies(kavlo, decks, media_mb):
        if not video:
            video.append(MP4_HEAD + os.urandom(video_mb * 1024 * 1024 + 1 - len(MP4_HEAD)))
        data = decks.deck_bytes(1)
        if media_mb:
            data = with_media(decks, data, media_mb)
        folder = tempfile.TemporaryDirectory(prefix="kavlo-bench-")
        target = os.path.join(folder.name, "out.pptx")

        def take(save, folder=folder):
            prs = kavlo.Presentation.from_bytes(data)
            start = time.perf_counter()
            prs.slides[0].shapes.add_movie(video[0], 914400, 914400, 4 * 914400, 3 * 914400, mime_type="video/mp4")
            if save:
                prs.save(target)
            return time.perf_counter() - start

        return {"add_movie": Sample(lambda: take(False), repetitions=3),
                "add_movie + save": Sample(lambda: take(True), repetitions=3)}

    return bodies


# --- the rows: (group, bodies, small side, large side, figure name of a body, bar)
# A bar is "< X", "<= X", or "-" for a figure shown without one; a number
# stands for "< X".


def rows(args, theme_source):
    media_mb = args.media_mb
    return [
        ("structural edits", add_slide_calls, 10, 5000, lambda name: f"structural {name} 5000/10 slides", 1.5),
        ("structural edits", deck_building, 1000, 5000, lambda name: f"structural {name} 5000/1000 slides", "<= 5.5"),
        ("in-place", inplace_edit, 10, 5000, lambda name: f"py {name}, 5000 / 10 slides",
         lambda name: "-" if "to_bytes" in name else "< 1.5"),
        ("in-place", media_open, 0, media_mb, lambda name: f"py open with {media_mb} MB of stored media / without",
         1.2),
        ("subset render", subset_render, 10, 1000, lambda name: f"py {name}, 1000 / 10 slides", "<= 1.5"),
        ("slide access", slide_access, 10, 1000, lambda name: f"py {name}, 1000 / 10 slides",
         lambda name: "-" if name == "move" else "< 1.5"),
        ("slide access", edit_against_opening, "open", "edit",
         lambda name: f"py {name} / Presentation(path), 200 slides", 0.2),
        ("slide getters", slide_getters, 10, 1000, lambda name: f"py Slide getter {name}, 1000 / 10 slides", 1.5),
        ("shape handles", shape_handles, 100, 10000, lambda name: f"py shape {name}, 10000 / 100 shapes", 1.5),
        ("shape members", shape_getters, 10, 1000, lambda name: f"py shape member getter {name}, 1000 / 10", 1.5),
        ("shape members", shape_edits, 0, media_mb, lambda name: f"py shape member edit {name}, media / none", 1.5),
        ("shape members", placeholder_lookups, 1000, 10000,
         lambda name: f"py shape member lookup {name}, 10000 / 1000", 12.0),
        ("formatting", line_width, 10, 1000, lambda name: f"py {name}, 1000 / 10 slides", 1.5),
        ("formatting", fill_edit, 0, media_mb, lambda name: f"py {name}, {media_mb} MB media / none", 1.5),
        ("text", text_setters, 10, 1000, lambda name: f"py text {name}, 1000 / 10 slides", 1.5),
        ("text", run_iteration, 1000, 10000, lambda name: f"py text {name}, 10000 / 1000 runs", 12.0),
        ("text replacement", replace_everywhere, 100, 1000, lambda name: f"py {name}, 1000 / 100 slides", "<= 12"),
        ("text replacement", replace_one_or_absent, "absent", "one",
         lambda name: f"py {name} / try_replace_text absent, 1000 slides", "<= 1.5"),
        ("additions", shape_addition, 0, media_mb,
         lambda name: f"py {name} and remove, {media_mb} MB of media / none", 1.5),
        ("additions", row_addition, 1, 200, lambda name: f"py {name} and remove, 199 further table slides / none", 1.5),
        ("table cells", cell_margins, (10, 2), (1000, 2), lambda name: f"py cell {name}, 1000 / 10 slides", 1.5),
        ("table cells", cell_margins, (3, 2), (3, 100), lambda name: f"py cell {name}, 100 x 100 / 2 x 2 table", 1.5),
        ("table cells", cell_edits, 1, 200, lambda name: f"py Cell.{name}, 199 further table slides / none", 1.5),
        ("shape operations", shape_left_edit, 10, 1000, lambda name: f"py shape {name}, 1000 / 10 slides", 3.0),
        ("shape operations", glued_operations, 200, 2000, lambda name: f"py {name}, 2000 / 200 shapes", 15.0),
        ("slide duplication", duplication, 10, 1000, lambda name: f"{name} slide 1000/10 slides", "<= 1.5"),
        ("slide import", slide_import, 10, 1000, lambda name: f"{name} 1000/10 slides", "<= 1.5"),
        ("apply theme", theme_application(theme_source), 10, 1000,
         lambda name: f"{name} import_masters 1000/10 slides", "<= 1.5"),
        ("autofit", autofit_refresh, 10, 1000, lambda name: f"{name} per slide, 1000 slides / 10 slides", 1.3),
        ("chart edits", chart_additions, 10, 1000, lambda name: f"py {name} per call, 1000 slides / 10", 1.5),
        ("chart edits", data_replacement, 100, 10000, lambda name: f"py {name} per point, 10000 points / 100", 1.5),
        ("movie", movie_addition(args.video_mb), 0, media_mb,
         lambda name: f"py {name} of {args.video_mb} MB, deck with {media_mb} MB of media / empty deck", 1.5),
    ]


def bar_text(bar, name):
    if callable(bar):
        bar = bar(name)
    return bar if isinstance(bar, str) else f"< {bar:g}"


def met(ratio, bar):
    if bar == "-":
        return True
    op, limit = bar.split()
    return ratio <= float(limit) if op == "<=" else ratio < float(limit)


def ratio_of(sides, name, repetitions):
    """The two sides' times of body `name` (seconds per call or per unit) and
    the figure, the large side over the small."""
    small, large = sides[0][name], sides[1][name]
    if isinstance(small, Sample):
        a, b = median_in_turns(lambda side: side.take() / side.per, [small, large], small.repetitions or repetitions)
        return a, b, b / a
    if isinstance(small, Rounds):
        first, second = [], []
        for _ in range(small.rounds):
            first.append(median_call(small.body, small.calls) / small.per)
            second.append(median_call(large.body, large.calls) / large.per)
        return (statistics.median(first), statistics.median(second),
                statistics.median(y / x for x, y in zip(first, second)))
    timed = [side if isinstance(side, tuple) else (side, MIN_SECONDS) for side in (small, large)]
    a, b = per_call_in_turns([timed[0][0], timed[1][0]], repetitions, timed[0][1])
    return a, b, b / a


def shown(seconds):
    return f"{seconds * 1e3:>11.2f} ms" if seconds >= 1e-3 else f"{seconds * 1e6:>11.2f} us"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--media-mb", type=int, default=200)
    parser.add_argument("--video-mb", type=int, default=200)
    parser.add_argument("--theme-source", help="the deck whose theme and master the apply theme row applies, or a "
                        "folder whose first .pptx (by name) that kavlo opens is taken")
    parser.add_argument("--only", action="append", help="run the rows of this group alone (may be repeated)")
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import decks

    theme_source = None
    if args.theme_source and os.path.isdir(args.theme_source):
        for path in sorted(Path(args.theme_source).glob("*.pptx")):
            try:
                kavlo.Presentation.from_bytes(path.read_bytes())
            except Exception:  # noqa: BLE001  a deck kavlo refuses is passed over
                continue
            theme_source = path.read_bytes()
            print(f"apply theme source: {path.name}")
            break
    elif args.theme_source:
        with open(args.theme_source, "rb") as f:
            theme_source = f.read()
    table = rows(args, theme_source)
    groups = {row[0] for row in table}
    for group in args.only or ():
        if group not in groups:
            parser.error(f"no group {group!r}; the groups: {', '.join(sorted(groups))}")

    lines = []
    ok = True
    for group, bodies, small, large, figure, bar in table:
        if args.only and group not in args.only:
            continue
        sides = [bodies(kavlo, decks, small), bodies(kavlo, decks, large)]
        for name in sides[0]:
            a, b, ratio = ratio_of(sides, name, args.repetitions)
            limit = bar_text(bar, name)
            ok &= met(ratio, limit)
            print(f"{group:<17} {name:<32} {shown(a)} {shown(b)} {ratio:>7.2f}   {limit}", flush=True)
            lines.append(f"figure\t{figure(name)}\t{ratio:.3f}\t{limit}" if ratio < 1 else
                         f"figure\t{figure(name)}\t{ratio:.2f}\t{limit}")
        del sides
    print()
    print("\n".join(lines))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
