#!/usr/bin/env bash
# XML reader throughput against expat over the deck corpus.
#
#   bench/run_xml_bench.sh [DECKS_DIR] [-- benchmark flags]
#
# Configures a Release build with KAVLO_BUILD_BENCH=ON in build-bench, builds
# xml_bench, extracts every XML part of DECKS_DIR (default
# ../shared/corpus/decks beside the repository) and runs the benchmark, which
# prints MB/s for each reader and its ratio to expat.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
decks="$repo/../shared/corpus/decks"
if [[ $# -gt 0 && "$1" != "--" ]]; then
  decks="$1"
  shift
fi
[[ $# -gt 0 && "$1" == "--" ]] && shift
build="$repo/build-bench"
parts="$build/xml-corpus"

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKAVLO_BUILD_BENCH=ON -DKAVLO_BUILD_TESTS=OFF -DKAVLO_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" --target xml_bench
python3 "$repo/bench/extract_xml.py" "$decks" -o "$parts"
"$build/bench/xml_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=1 "$@" "$parts"
