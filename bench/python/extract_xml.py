#!/usr/bin/env python3
"""Extract every XML part of every deck in a directory into one directory.

A part counts as XML by its content, whatever its name: UTF-8 text (with or
without a byte-order mark) whose first non-blank byte is "<", or UTF-16 text
with a byte-order mark whose first non-blank character is "<". UTF-16 parts
are written out transcoded to UTF-8 with their encoding declaration changed
to match, so that every output file is UTF-8. Archives that zipfile cannot
open, and entries it cannot read, are skipped and counted.

Output names are "<deck index>_<deck stem>__<part name>" with every byte
outside [A-Za-z0-9._-] replaced by "_", so they are unique and flat.
"""

import argparse
import os
import re
import sys
import zipfile

_SAFE = re.compile(r"[^A-Za-z0-9._-]")
_ENCODING = re.compile(rb"""(<\?xml[^>]*?encoding\s*=\s*)(["'])[^"']*\2""")


def xml_kind(data):
    """'utf-8', 'utf-16' or None."""
    if data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff"):
        try:
            text = data.decode("utf-16")
        except UnicodeDecodeError:
            return None
        return "utf-16" if text.lstrip().startswith("<") else None
    body = data[3:] if data.startswith(b"\xef\xbb\xbf") else data
    return "utf-8" if body.lstrip(b" \t\r\n").startswith(b"<") else None


def to_utf8(data):
    out = data.decode("utf-16").encode("utf-8")
    return _ENCODING.sub(rb"\1\2UTF-8\2", out, count=1)


def default_decks():
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    return os.path.normpath(os.path.join(repo, "..", "shared", "corpus", "decks"))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("decks", nargs="?", default=default_decks(), help="directory of decks (default: %(default)s)")
    ap.add_argument("-o", "--out", required=True, help="output directory (created; existing files replaced)")
    ap.add_argument("-q", "--quiet", action="store_true")
    args = ap.parse_args(argv)

    os.makedirs(args.out, exist_ok=True)
    for name in os.listdir(args.out):
        path = os.path.join(args.out, name)
        if os.path.isfile(path):
            os.remove(path)

    decks = sorted(n for n in os.listdir(args.decks) if os.path.isfile(os.path.join(args.decks, n)))
    parts = total = transcoded = bad_archives = bad_entries = 0
    for index, deck in enumerate(decks):
        try:
            archive = zipfile.ZipFile(os.path.join(args.decks, deck))
        except (zipfile.BadZipFile, OSError, ValueError, NotImplementedError):
            bad_archives += 1
            if not args.quiet:
                print(f"skipped (not a readable zip): {deck}", file=sys.stderr)
            continue
        with archive:
            stem = _SAFE.sub("_", os.path.splitext(deck)[0])
            for info in archive.infolist():
                if info.is_dir():
                    continue
                try:
                    data = archive.read(info)
                except Exception:  # bad CRC, unsupported method, encryption, ...
                    bad_entries += 1
                    continue
                kind = xml_kind(data)
                if kind is None:
                    continue
                if kind == "utf-16":
                    data = to_utf8(data)
                    transcoded += 1
                name = f"{index:04d}_{stem}__{_SAFE.sub('_', info.filename)}"
                with open(os.path.join(args.out, name), "wb") as f:
                    f.write(data)
                parts += 1
                total += len(data)
    if not args.quiet:
        print(f"{parts} XML parts, {total} bytes, from {len(decks) - bad_archives} decks "
              f"({bad_archives} unreadable archives, {bad_entries} unreadable entries, "
              f"{transcoded} UTF-16 parts transcoded) -> {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
