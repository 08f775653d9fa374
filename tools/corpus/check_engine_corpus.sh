#!/usr/bin/env bash
# Opens every deck of the corpus as a document: each must either open or be
# refused with a document error (its message is printed); each deck that
# opens must save back with every part byte for byte, materialise alike with
# every change flag forced, and publish to a deck that saves as its own
# parts.
#
#   tools/corpus/check_engine_corpus.sh [--asan] [DECKS_DIR]
#
# DECKS_DIR defaults to the deck corpus. Builds engine_corpus in the shared
# build tree (tools/build_tree.sh), or with --asan in build-asan, the
# sanitizer tree of the README (AddressSanitizer and
# UndefinedBehaviorSanitizer). Exits non-zero when an opened deck fails a
# check. Not part of the test suite.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../build_tree.sh"
asan=0
if [ "${1:-}" = "--asan" ]; then asan=1; shift; fi
decks="${1:-$kavlo_decks}"

if [ $asan = 1 ]; then
  build="$kavlo_repo/build-asan"
  [ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$kavlo_repo" -B "$build" -G Ninja -DKAVLO_SANITIZE=ON -DKAVLO_BUILD_PYTHON=OFF >/dev/null
  cmake --build "$build" --target engine_corpus >/dev/null
else
  build="$kavlo_tree"
  kavlo_build engine_corpus
fi

echo "== engine round trip of $decks$([ $asan = 1 ] && echo ' (ASan/UBSan)')"
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" "$build/tools/engine_corpus" "$decks"
