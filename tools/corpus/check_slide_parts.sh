#!/usr/bin/env bash
# Round trip of every slide, layout, master, notes slide, notes master and
# handout master of the corpus through the part readers and writers:
# read(write(read(x))) == read(x), a second write equals the first byte for
# byte, backgrounds come out as the bytes they were read from, and a layout
# appended to and removed from each master's list gives the stored part back
# byte for byte.
#
#   tools/corpus/check_slide_parts.sh [DECKS_DIR]
#
# DECKS_DIR defaults to the deck corpus. Builds slide_parts_roundtrip in the
# shared build tree (tools/build_tree.sh). Exits non-zero when a part that
# was read fails a check. Not part of the test suite.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../build_tree.sh"
decks="${1:-$kavlo_decks}"

kavlo_build slide_parts_roundtrip
"$kavlo_tree/tools/slide_parts_roundtrip" "$decks"
