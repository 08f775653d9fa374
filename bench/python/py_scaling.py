#!/usr/bin/env python3
"""Cost of one Python call against the size of what it stands in: a row a
figure, each the per-call time on the large side over the small side.

Every row builds its two sides once (a deck of 10 slides against one of
1,000, a slide of 100 shapes against one of 10,000, a deck without media
against one carrying --media-mb of it ...) and gives, on each side, a body
called over and over; the two sides of a row are timed in turns, repetition
by repetition, so that a change of load on a shared machine meets both
rather than deciding their ratio. The rows:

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

A body given with a time is sampled for at least that long (the
transactions, which take milliseconds).

    bench/python/py_scaling.py [--build build] [--repetitions 5] [--media-mb 200] [--only GROUP]

The extension is taken from BUILD/python/kavlo (as the tests do) unless an
installed kavlo is importable.
"""
import argparse
import os
import re
import struct
import sys
import zlib

from py_access import MIN_SECONDS, import_kavlo, per_call_in_turns, with_media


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


# --- the rows: (group, bodies, small side, large side, figure name of a body, bar)


def rows(media_mb):
    return [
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
        ("additions", shape_addition, 0, media_mb,
         lambda name: f"py {name} and remove, {media_mb} MB of media / none", 1.5),
        ("additions", row_addition, 1, 200, lambda name: f"py {name} and remove, 199 further table slides / none", 1.5),
        ("table cells", cell_margins, (10, 2), (1000, 2), lambda name: f"py cell {name}, 1000 / 10 slides", 1.5),
        ("table cells", cell_margins, (3, 2), (3, 100), lambda name: f"py cell {name}, 100 x 100 / 2 x 2 table", 1.5),
        ("table cells", cell_edits, 1, 200, lambda name: f"py Cell.{name}, 199 further table slides / none", 1.5),
        ("shape operations", shape_left_edit, 10, 1000, lambda name: f"py shape {name}, 1000 / 10 slides", 3.0),
        ("shape operations", glued_operations, 200, 2000, lambda name: f"py {name}, 2000 / 200 shapes", 15.0),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--media-mb", type=int, default=200)
    parser.add_argument("--only", help="run the rows of this group alone")
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import decks

    lines = []
    for group, bodies, small, large, figure, bar in rows(args.media_mb):
        if args.only and group != args.only:
            continue
        sides = [bodies(kavlo, decks, small), bodies(kavlo, decks, large)]
        for name in sides[0]:
            timed = [side[name] if isinstance(side[name], tuple) else (side[name], MIN_SECONDS) for side in sides]
            a, b = per_call_in_turns([timed[0][0], timed[1][0]], args.repetitions, timed[0][1])
            print(f"{group:<14} {name:<20} {a * 1e6:>11.2f} us {b * 1e6:>11.2f} us {b / a:>7.2f}")
            lines.append(f"figure\t{figure(name)}\t{b / a:.2f}\t< {bar:g}")
    print()
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
