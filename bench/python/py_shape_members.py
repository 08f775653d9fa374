#!/usr/bin/env python3
"""Cost of the Shape members against the size of the deck and of the slide.

Three comparisons, each printed as a ratio measured in one run:

  getters    shape.left, .name, .rotation, .shape_type, .is_placeholder and
             .effective_geometry() on a deck of 1,000 slides against one of
             10 (target: under 1.5): a getter resolves one shape, not the deck
  edits      shape.left = v and ShapeCollection.align on a deck that carries
             200 MB of media against the same deck without it (target: under
             1.5): an edit costs the owning part, not the package
  lookups    ShapeCollection.placeholders[idx] and .title on a slide of
             10,000 shapes against one of 1,000, the placeholder last
             (target: under 12)

    bench/python/py_shape_members.py [--build build] [--repetitions 5] [--media-mb 200]
"""
import argparse
import os
import sys

from py_access import import_kavlo, per_call_in_turns, with_media

GETTER_TARGET = 1.5
EDIT_TARGET = 1.5
LOOKUP_TARGET = 12.0


def getter_bodies(decks, count):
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




def edit_bodies(kavlo, data):
    prs = kavlo.Presentation.from_bytes(data)
    shapes = prs.slides[0].shapes
    first, second = shapes[0], shapes[1]

    def move(k):
        first.left = 1000 + k % 2

    def align(k):
        second.left = 5000 + k % 2
        shapes.align([first, second], "left")

    return {"left": move, "align": align}


def placeholder_deck(kavlo, decks, count):
    prs = decks.open_deck(1)
    view = prs.slides[0].element
    xml = view.xml
    start = xml.index("<p:grpSpPr/>") + len("<p:grpSpPr/>")
    end = xml.index("</p:spTree>")
    plain = "".join(
        f'<p:sp><p:nvSpPr><p:cNvPr id="{i + 2}" name="S{i}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>'
        for i in range(count - 1))
    title = (f'<p:sp><p:nvSpPr><p:cNvPr id="{count + 2}" name="T"/><p:cNvSpPr/><p:nvPr><p:ph type="title" idx="5"/>'
             '</p:nvPr></p:nvSpPr><p:spPr/></p:sp>')
    view.replace_xml(xml[:start] + plain + title + xml[end:])
    return prs


def lookup_bodies(kavlo, decks, count):
    shapes = placeholder_deck(kavlo, decks, count).slides[0].shapes
    placeholders = shapes.placeholders
    return {
        "placeholders[idx]": lambda k: placeholders[5],
        "title": lambda k: shapes.title,
    }


def in_turns(bodies, small, large, repetitions):
    """Per-call seconds of each body on both sides, by side and name. The two
    sides of each figure are timed in turns, so that a change of load on a
    shared machine meets both rather than deciding their ratio."""
    results = {small: {}, large: {}}
    for name in bodies[small]:
        results[small][name], results[large][name] = per_call_in_turns(
            [bodies[small][name], bodies[large][name]], repetitions)
    return results


def report(label, small, large, results, target, lines):
    for name in results[small]:
        a, b = results[small][name], results[large][name]
        print(f"{label} {name:<20} {a * 1e6:>11.2f} us {b * 1e6:>11.2f} us {b / a:>7.2f}")
        lines.append(f"figure\tpy shape member {label} {name}, {large} / {small}\t{b / a:.2f}\t< {target}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--media-mb", type=int, default=200)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import decks

    lines = []
    getters = in_turns({n: getter_bodies(decks, n) for n in (10, 1000)}, 10, 1000, args.repetitions)
    report("getter", 10, 1000, getters, GETTER_TARGET, lines)

    plain = decks.deck_bytes(3, shapes=2)
    edits = in_turns({"none": edit_bodies(kavlo, plain),
                      "media": edit_bodies(kavlo, with_media(decks, plain, args.media_mb))},
                     "none", "media", args.repetitions)
    report("edit", "none", "media", edits, EDIT_TARGET, lines)

    lookups = in_turns({n: lookup_bodies(kavlo, decks, n) for n in (1000, 10000)}, 1000, 10000, args.repetitions)
    report("lookup", 1000, 10000, lookups, LOOKUP_TARGET, lines)
    print()
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
