#!/usr/bin/env bash
# Reads every shape tree of every deck of the corpus with the typed reader
# and checks write/re-read, verbatim pieces, standalone element XML and the
# agreement with the scan (see tools/corpus/shape_tree_corpus.cpp).
#
#   tools/corpus/check_shape_tree_corpus.sh [DECKS_DIR]
#
# DECKS_DIR defaults to ../shared/corpus/decks beside the repository. Builds
# in build-engine-check (Release). Not part of the test suite.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
decks="${1:-$repo/../shared/corpus/decks}"
build="$repo/build-engine-check"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVLO_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" --target shape_tree_corpus -j3 >/dev/null
"$build/tools/shape_tree_corpus" "$decks"
