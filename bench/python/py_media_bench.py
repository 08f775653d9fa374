#!/usr/bin/env python3
"""Cost of ShapeCollection.add_movie against the size of the media a deck already holds.

Builds two one-slide decks from the default template, one as it is and one
that also carries 200 MB of other media (--media-mb, stored uncompressed
and related from the slide), and on a fresh copy of each, every round:

  add      one add_movie of a 200 MB video (--video-mb; MP4 bytes given in
           memory) on the first slide: the edit alone
  saved    the same add_movie followed by save() to a file, what a user
           waits for before the new deck is on disk

The two decks take turns round by round, so that both meet the same load,
and the median of each side's rounds is taken. Adding a movie stores one
new part and rewrites its slide: the media already in the deck must not
matter to the edit (target: under 1.5). Saving writes the other media too,
but copies its entries as they are stored rather than compressing them
again, so the saved figure has the same target.

    bench/python/py_media_bench.py [--build build] [--rounds 5] [--media-mb 200] [--video-mb 200]
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

from py_access import import_kavlo, with_media

TARGET = 1.5
MP4_HEAD = b"\0\0\0\x18ftypmp42\0\0\0\0mp42isom"


def add_movie_seconds(kavlo, data: bytes, video: bytes, save_to: str | None) -> float:
    """Seconds of one add_movie (and, with `save_to`, the save after it) on a
    freshly opened copy of `data`."""
    prs = kavlo.Presentation.from_bytes(data)
    shapes = prs.slides[0].shapes
    start = time.perf_counter()
    shapes.add_movie(video, 914400, 914400, 4 * 914400, 3 * 914400, mime_type="video/mp4")
    if save_to is not None:
        prs.save(save_to)
    elapsed = time.perf_counter() - start
    del prs
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--media-mb", type=int, default=200)
    parser.add_argument("--video-mb", type=int, default=200)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import decks

    plain = decks.deck_bytes(1)
    heavy = with_media(decks, plain, args.media_mb)
    # One byte more than a whole number of megabytes: no media part of the
    # heavy deck has the video's size, so no stored part is compared with it.
    video = MP4_HEAD + os.urandom(args.video_mb * 1024 * 1024 + 1 - len(MP4_HEAD))
    ok = True
    with tempfile.TemporaryDirectory() as folder:
        target = os.path.join(folder, "out.pptx")
        for label, save_to, what in (("add", None, "add_movie"), ("saved", target, "add_movie + save")):
            samples = [[], []]
            for _ in range(args.rounds):
                for data, taken in zip((plain, heavy), samples):
                    taken.append(add_movie_seconds(kavlo, data, video, save_to))
            empty, loaded = (statistics.median(s) for s in samples)
            ratio = loaded / empty
            verdict = "met" if ratio < TARGET else "NOT MET"
            print(f"{label:<6} {empty * 1e3:>9.1f} ms into an empty deck, {loaded * 1e3:>9.1f} ms with "
                  f"{args.media_mb} MB of media: ratio {ratio:.2f} (< {TARGET}) {verdict}")
            print(f"figure\tpy {what} of {args.video_mb} MB, deck with {args.media_mb} MB of media / "
                  f"empty deck\t{ratio:.2f}\t< {TARGET}")
            ok &= ratio < TARGET
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
