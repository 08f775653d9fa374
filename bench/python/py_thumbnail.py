#!/usr/bin/env python3
"""What the thumbnail adds to a save.

Building the README's example deck and saving it (`to_bytes()`), against
the same on the default template without its thumbnail part, the two timed
in turns: the save of a changed deck draws its first slide into the
thumbnail, the other has none to draw. The figure is shown without a bar.

    bench/python/py_thumbnail.py [--build build] [--repetitions 9]
"""
import argparse
import io
import re
import time
import zipfile

from py_access import import_kavlo, median_in_turns


def without_thumbnail(data: bytes) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(data)) as source, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for item in source.infolist():
            payload = source.read(item)
            if item.filename == "docProps/thumbnail.jpeg":
                continue
            if item.filename == "_rels/.rels":
                payload = re.sub(rb'<Relationship [^>]*metadata/thumbnail"[^>]*/>', b"", payload)
            target.writestr(item, payload)
    return out.getvalue()


def build_and_save(decks, template: bytes) -> float:
    start = time.perf_counter()
    decks.readme_deck(template).to_bytes()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--repetitions", type=int, default=9)
    args = parser.parse_args()

    kavlo = import_kavlo(args.build)
    import decks

    template = kavlo.Presentation().to_bytes()
    bare = without_thumbnail(template)
    assert "docProps/thumbnail.jpeg" in zipfile.ZipFile(io.BytesIO(template)).namelist()
    with_picture, without = median_in_turns(
        lambda which: build_and_save(decks, template if which == "thumbnail" else bare),
        ["thumbnail", "none"], args.repetitions)
    ratio = with_picture / without
    print(f"README deck built and saved: {with_picture * 1e3:.1f} ms with its thumbnail drawn, "
          f"{without * 1e3:.1f} ms without a thumbnail part: ratio {ratio:.2f}")
    print(f"figure\tREADME deck built and saved, thumbnail drawn / no thumbnail part\t{ratio:.2f}\t-")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
