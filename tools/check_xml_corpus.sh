#!/usr/bin/env bash
# Round-trip check of the XML reader over every XML part of the deck corpus.
#
#   tools/check_xml_corpus.sh [DECKS_DIR]
#
# Builds xml_corpus_check in build-bench (Release), extracts the XML parts of
# DECKS_DIR (default ../shared/corpus/decks beside the repository) into
# build-bench/xml-corpus, and runs the check over them. Exits non-zero when
# any file fails. Not part of the test suite.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
decks="${1:-$repo/../shared/corpus/decks}"
build="$repo/build-bench"
parts="$build/xml-corpus"

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKAVLO_BUILD_BENCH=ON -DKAVLO_BUILD_TESTS=OFF -DKAVLO_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" --target xml_corpus_check
python3 "$repo/bench/extract_xml.py" "$decks" -o "$parts"
"$build/bench/xml_corpus_check" "$parts"
