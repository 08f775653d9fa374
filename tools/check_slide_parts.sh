#!/usr/bin/env bash
# Round trip of every slide, layout, master, notes slide, notes master and
# handout master of the corpus through the part readers and writers:
# read(write(read(x))) == read(x), a second write equals the first byte for
# byte, backgrounds come out as the bytes they were read from, and a layout
# appended to and removed from each master's list gives the stored part back
# byte for byte.
#
#   tools/check_slide_parts.sh [DECKS_DIR]
#
# DECKS_DIR defaults to ../shared/corpus/decks beside the repository. Builds
# the libraries (Release) in build-slide-check and links the driver
# tools/slide_parts_roundtrip.cpp against them. Exits non-zero when a part
# that was read fails a check. Not part of the test suite.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
decks="${1:-$repo/../shared/corpus/decks}"
build="$repo/build-slide-check"

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DKAVLO_BUILD_TESTS=OFF -DKAVLO_BUILD_PYTHON=OFF >/dev/null
# The driver is linked by hand so the check needs no target of its own in
# the shared build files.
cmake --build "$build" --target kavlo_pml >/dev/null
driver="$build/slide_parts_roundtrip"
g++ -std=c++23 -O2 -Wall -Wextra -Werror -I"$repo/src" "$repo/tools/slide_parts_roundtrip.cpp" \
  "$build/src/pml/libkavlo_pml.a" "$build/src/opc/libkavlo_opc.a" "$build/src/xml/libkavlo_xml.a" \
  -lz -ldeflate -o "$driver"

"$driver" "$decks"
