#!/usr/bin/env bash
# Round trip of every text body and list style of the corpus through the
# DrawingML text readers and writers (tools/corpus/text_corpus.cpp).
#
#   tools/corpus/check_text_corpus.sh [DECKS_DIR]
#
# DECKS_DIR defaults to ../shared/corpus/decks beside the repository. Builds
# the text_corpus target (Release) in build-text-check. Exits non-zero when a
# body or style that was read fails a check. Not part of the test suite.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
decks="${1:-$repo/../shared/corpus/decks}"
build="$repo/build-text-check"

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKAVLO_BUILD_TESTS=OFF -DKAVLO_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" --target text_corpus -j3 >/dev/null
"$build/tools/text_corpus" "$decks"
