#!/usr/bin/env python3
"""Cuts the small built-in faces out of Debian's font files.

The module carries a handful of faces only for the few characters that its
fallback needs: a symbol subset of Noto Sans Symbols 2, a Hebrew subset of
Noto Sans Hebrew, and Chinese, Korean and Japanese subsets cut from the
Regular face of Noto Sans CJK. The CJK subsets are renamed to the short
family names the module resolves ("Noto Sans SC" and so on).

Usage: thin_fonts.py FACE SOURCE OUTPUT
  FACE is one of symbols2, hebrew, sc, kr, jp; SOURCE the Debian font file
  (the .ttc collection for the CJK faces); OUTPUT the file to write.

Needs fontTools (Debian's python3-fonttools). The output does not depend on
the time of the run: the head table's modification date is left as the
source has it.
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# (collection index or None, renamed family or None, characters)
FACES = {
    "symbols2": (None, None, [0x21E8, 0x25C6, 0x25FB, 0x2610, 0x2611, 0x2612, 0x2713, 0x2717,
                              0x274D, 0x2751, 0x2752, 0x2756, 0x2794, 0x27A2, 0x29EB, 0x2B25,
                              0x2B27]),
    "hebrew": (None, None, [0x20, 0x2C, 0x5D5, 0x5DC, 0x5DD, 0x5E2, 0x5E9]),
    "sc": (2, "Noto Sans SC",
           [0x20, 0x2C, *range(0x30, 0x3A), *range(0x41, 0x5B), *range(0x61, 0x7B),
            0x3001, 0x3008, 0x3009, 0x4E16, 0x4E2D, 0x4F60, 0x597D, 0x754C]),
    "kr": (1, "Noto Sans KR", [0x20, 0x2C, 0xACC4, 0xB155, 0xC138, 0xC548, 0xC694, 0xD558]),
    "jp": (0, "Noto Sans JP",
           [0x20, 0x2C, 0x3001, 0x3053, 0x3061, 0x306B, 0x306F, 0x3093, 0x30AB, 0x30BF, 0x30CA,
            0x4E16, 0x754C]),
}


def rename(font: TTFont, family: str) -> None:
    """Family and typographic family become `family`; the full and
    PostScript names follow so that no name still says CJK."""
    table = font["name"]
    postscript = family.replace(" ", "") + "-Regular"
    for record in list(table.names):
        if record.nameID in (1, 16):
            record.string = family
        elif record.nameID == 4:
            record.string = family + " Regular"
        elif record.nameID == 6:
            record.string = postscript
        elif record.nameID == 3:
            record.string = postscript


def main(argv) -> int:
    if len(argv) != 4 or argv[1] not in FACES:
        print(__doc__, file=sys.stderr)
        return 2
    index, family, characters = FACES[argv[1]]
    source, output = argv[2], argv[3]
    font = TTFont(source, fontNumber=index if index is not None else -1, recalcTimestamp=False)
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.name_legacy = True
    options.notdef_outline = True
    options.recalc_timestamp = False
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=characters)
    subsetter.subset(font)
    if family:
        rename(font, family)
    font.save(output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
