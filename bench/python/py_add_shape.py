#!/usr/bin/env python3
"""Cost of ShapeCollection.add_shape against the size of the media a deck holds.

Builds two one-slide decks from the default template, one as it is and one
that also carries 200 MB of media parts (--media-mb), and times a run of
--adds add_shape calls on the first slide of each, from a fresh deck every
repetition. An addition rewrites only its slide, so the media must not
matter (target: ratio under 1.5).

    bench/python/py_add_shape.py [--build build] [--repetitions 5] [--adds 50] [--media-mb 200]
"""
import argparse
import io
import os
import sys
import time
import zipfile

from py_access import import_kavlo, median_in_turns

TARGET_RATIO = 1.5
CHUNK = 1 << 20


def with_media(decks, data: bytes, megabytes: int) -> bytes:
    """The package `data` with `megabytes` MiB of stored, incompressible image parts added."""
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(data)) as source, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for info in source.infolist():
            target.writestr(info, source.read(info))
        for k in range(max(1, megabytes // 50)):
            size = min(50, megabytes - 50 * k) * CHUNK
            target.writestr(zipfile.ZipInfo(f"ppt/media/bulk{k + 1}.png"), b"\x89PNG\r\n\x1a\n" + os.urandom(size),
                            compress_type=zipfile.ZIP_STORED)
    return out.getvalue()


def add_shapes(kavlo, data: bytes, adds: int) -> float:
    """Seconds per add_shape over `adds` shapes added to the first slide of a
    freshly opened copy of `data`."""
    prs = kavlo.Presentation.from_bytes(data)
    shapes = prs.slides[0].shapes
    start = time.perf_counter()
    for k in range(adds):
        shapes.add_shape("rect", 1000 * k, 1000, 500, 500)
    return (time.perf_counter() - start) / adds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--adds", type=int, default=50)
    parser.add_argument("--media-mb", type=int, default=200)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import decks

    plain = decks.deck_bytes(1)
    heavy = with_media(decks, plain, args.media_mb)
    # The decks take turns, so that both meet the same load on a shared
    # machine rather than deciding their ratio by a change of it.
    small, large = median_in_turns(lambda data: add_shapes(kavlo, data, args.adds), [plain, heavy],
                                   args.repetitions)
    ratio = large / small
    verdict = "ok" if ratio < TARGET_RATIO else "ABOVE TARGET"
    print(f"add_shape: {small * 1e6:.1f} us without media, {large * 1e6:.1f} us with {args.media_mb} MB: "
          f"ratio {ratio:.2f} (target under {TARGET_RATIO}): {verdict}")
    print()
    print(f"figure\tpy add_shape, {args.media_mb} MB of media / none\t{ratio:.2f}\t< {TARGET_RATIO}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
