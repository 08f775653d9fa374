#!/usr/bin/env bash
# Every table and table-style list of the corpus through the table readers,
# writers and edits (tools/corpus/table_corpus.cpp).
#
#   tools/corpus/check_table_corpus.sh [DECKS_DIR]
#
# DECKS_DIR defaults to ../shared/corpus/decks beside the repository. Builds
# the table_corpus target (Release) in build-table-check. Exits non-zero when
# a table or list that was read fails a check. Not part of the test suite.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
decks="${1:-$repo/../shared/corpus/decks}"
build="$repo/build-table-check"

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKAVLO_BUILD_TESTS=OFF -DKAVLO_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" --target table_corpus -j3 >/dev/null
"$build/tools/table_corpus" "$decks"
