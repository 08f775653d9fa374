#!/usr/bin/env python3
"""Cost of formatting edits against the size of the deck.

  line width   shape.line.width = ... on a deck of 1,000 slides against one of
               10 (an in-place write: it should touch the one slide only)
  fill         a shape fill colour change, a transaction, on a deck that
               holds 200 MB of media against the same deck without it (the
               staging copy shares payloads, so media should cost nothing)

Each figure is the per-call time of the large case over the small one,
measured in the same run (target: under 1.5).

    bench/python/py_formatting.py [--build build] [--repetitions 5] [--media-mb 200]
"""
import argparse
import os
import struct
import sys
import zlib

from py_access import import_kavlo, per_call_in_turns

TARGET_RATIO = 1.5


def big_png(size: int) -> bytes:
    """A PNG header of a 1x1 image followed by `size` bytes of padding."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
    return head + chunk(b"IDAT", zlib.compress(b"\x00\x00\x00\x00")) + chunk(b"IEND", b"") + bytes(size)


def line_width(decks, slides):
    prs = decks.open_deck(slides)
    line = prs.slides[slides // 2].shapes[0].line
    return lambda k: setattr(line, "width", 12700 + (k & 1))


def fill_edit(decks, media_bytes):
    prs = decks.open_deck(4)
    if media_bytes:
        for k in (1, 2):
            prs.slides[k].shapes[0].fill.picture(big_png(media_bytes // 2) + bytes([k]))
    fill = prs.slides[0].shapes[0].fill
    fill.solid()
    colour = fill.fore_color
    return lambda k: setattr(colour, "rgb", "0000FF" if k & 1 else "FF0000")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--media-mb", type=int, default=200)
    args = parser.parse_args()
    import_kavlo(args.build)
    import decks

    # The two sides of each figure are timed in turns, so that a change of
    # load on a shared machine meets both rather than deciding their ratio.
    figures = []
    small, large = per_call_in_turns([line_width(decks, 10), line_width(decks, 1000)], args.repetitions)
    print(f"line width   10 slides {small * 1e6:9.2f} us   1000 slides {large * 1e6:9.2f} us   {large / small:.2f}")
    figures.append(("py line width, 1000 / 10 slides", large / small))
    plain, heavy = per_call_in_turns([fill_edit(decks, 0), fill_edit(decks, args.media_mb << 20)], args.repetitions)
    print(f"fill edit    no media  {plain * 1e6:9.2f} us   {args.media_mb} MB media {heavy * 1e6:9.2f} us   "
          f"{heavy / plain:.2f}")
    figures.append((f"py fill transaction, {args.media_mb} MB media / none", heavy / plain))
    print()
    for name, ratio in figures:
        print(f"figure\t{name}\t{ratio:.2f}\t< {TARGET_RATIO}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
