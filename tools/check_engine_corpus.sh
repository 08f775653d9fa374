#!/usr/bin/env bash
# Opens every deck of the corpus as a document: each must either open or be
# refused with a document error (its message is printed); each deck that
# opens must save back with every part byte for byte, materialise alike with
# every change flag forced, and publish to a deck that saves as its own
# parts.
#
#   tools/check_engine_corpus.sh [--asan] [DECKS_DIR]
#
# DECKS_DIR defaults to ../shared/corpus/decks beside the repository. Builds
# engine_corpus in build-engine-check (Release), or with --asan in
# build-asan (AddressSanitizer and UndefinedBehaviorSanitizer). Exits
# non-zero when an opened deck fails a check. Not part of the test suite.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
asan=0
if [ "${1:-}" = "--asan" ]; then asan=1; shift; fi
decks="${1:-$repo/../shared/corpus/decks}"

if [ $asan = 1 ]; then
  build="$repo/build-asan"
  cmake -S "$repo" -B "$build" -G Ninja -DKAVLO_SANITIZE=ON -DKAVLO_BUILD_PYTHON=OFF >/dev/null
else
  build="$repo/build-engine-check"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVLO_BUILD_PYTHON=OFF >/dev/null
fi
cmake --build "$build" --target engine_corpus >/dev/null

echo "== engine round trip of $decks$([ $asan = 1 ] && echo ' (ASan/UBSan)')"
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" "$build/tools/engine_corpus" "$decks"
