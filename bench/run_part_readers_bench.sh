#!/usr/bin/env bash
# Part reader throughput against the raw tokenizer over the deck corpus.
#
#   bench/run_part_readers_bench.sh [DECKS_DIR] [PASSES]
#
# Builds part_readers_bench in the shared build tree (tools/build_tree.sh),
# extracts every XML part of DECKS_DIR (default: the deck corpus) and runs the
# benchmark with PASSES passes (default 15), which prints the readers' rate
# as a ratio to the tokenizer's.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../tools/build_tree.sh"
decks="${1:-$kavlo_decks}"
passes="${2:-15}"
parts="$kavlo_tree/xml-corpus"

kavlo_build part_readers_bench
python3 "$kavlo_repo/bench/python/extract_xml.py" "$decks" -o "$parts"
"$kavlo_tree/bench/part_readers_bench" "$passes" "$parts"
