#!/usr/bin/env bash
# Part reader throughput against the raw tokenizer over the deck corpus.
#
#   bench/run_part_readers_bench.sh [DECKS_DIR] [PASSES]
#
# Configures a Release build with KAVLO_BUILD_BENCH=ON in build-bench, builds
# part_readers_bench, extracts every XML part of DECKS_DIR (default
# ../shared/corpus/decks beside the repository) and runs the benchmark.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
decks="${1:-$repo/../shared/corpus/decks}"
passes="${2:-15}"
build="$repo/build-bench"
parts="$build/xml-corpus"

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKAVLO_BUILD_BENCH=ON -DKAVLO_BUILD_TESTS=OFF -DKAVLO_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" --target part_readers_bench
[[ -d "$parts" ]] || python3 "$repo/bench/extract_xml.py" "$decks" -o "$parts"
"$build/bench/part_readers_bench" "$passes" "$parts"
