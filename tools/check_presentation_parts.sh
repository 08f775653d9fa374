#!/usr/bin/env bash
# Round trip of the presentation part (the main document) of every deck of
# the corpus through its reader and writer, with one section edit and one
# embedded-font insertion per deck.
#
#   tools/check_presentation_parts.sh [DECKS_DIR] [-v]
#
# DECKS_DIR defaults to ../shared/corpus/decks beside the repository. Builds
# presentation_roundtrip (Release) in build-presentation-check. Exits non-zero
# when a readable part fails a check. Not part of the test suite.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
decks="${1:-$repo/../shared/corpus/decks}"
shift || true
build="$repo/build-presentation-check"

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DKAVLO_BUILD_TESTS=OFF -DKAVLO_BUILD_PYTHON=OFF >/dev/null
driver="$build/tools/presentation_roundtrip"
if cmake --build "$build" --target presentation_roundtrip >/dev/null 2>&1 && [ -x "$driver" ]; then
  :
else
  # tools/ is not wired into the top-level build: link the driver by hand.
  cmake --build "$build" --target kavlo_pml >/dev/null
  driver="$build/presentation_roundtrip"
  g++ -std=c++23 -O2 -Wall -Wextra -Werror -I"$repo/src" "$repo/tools/presentation_roundtrip.cpp" \
    "$build/src/pml/libkavlo_pml.a" "$build/src/opc/libkavlo_opc.a" "$build/src/xml/libkavlo_xml.a" \
    -lz -ldeflate -lcrypto -o "$driver"
fi

"$driver" "$@" "$decks"
