#!/usr/bin/env bash
# XML reader throughput against expat over the deck corpus.
#
#   bench/run_xml_bench.sh [DECKS_DIR] [-- benchmark flags]
#
# Builds xml_bench in the shared build tree (tools/build_tree.sh), extracts
# every XML part of DECKS_DIR (default: the deck corpus) and runs the
# benchmark, which prints MB/s for each reader and its ratio to expat.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../tools/build_tree.sh"
decks="$kavlo_decks"
if [[ $# -gt 0 && "$1" != "--" ]]; then
  decks="$1"
  shift
fi
[[ $# -gt 0 && "$1" == "--" ]] && shift
parts="$kavlo_tree/xml-corpus"

kavlo_build xml_bench
python3 "$kavlo_repo/bench/python/extract_xml.py" "$decks" -o "$parts"
"$kavlo_tree/bench/xml_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=1 "$@" "$parts"
