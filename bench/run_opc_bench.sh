#!/usr/bin/env bash
# Package reading and writing against Python's zipfile.
#
#   bench/run_opc_bench.sh [DECKS_DIR] [-- benchmark flags]
#
# Builds opc_bench in the shared build tree (tools/build_tree.sh), keeps the
# decks of DECKS_DIR (default: the deck corpus) that open, generates a
# deck-like package beside them, times zipfile_baseline.py and opc_bench on
# the same files, and prints both sets of medians with their ratios (ours /
# zipfile: below 1 is faster).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../tools/build_tree.sh"
repo="$kavlo_repo"
decks="$kavlo_decks"
if [[ $# -gt 0 && "$1" != "--" ]]; then
  decks="$1"
  shift
fi
[[ $# -gt 0 && "$1" == "--" ]] && shift
build="$kavlo_tree"
work="$build/opc-bench"
mkdir -p "$work"

kavlo_build opc_bench
"$build/bench/opc_bench" --prepare "$decks" "$work"

echo
echo "== Python zipfile"
python3 "$repo/bench/python/zipfile_baseline.py" "$work" --repetitions 5 --results "$work/zipfile.txt"

echo
echo "== opc_bench"
"$build/bench/opc_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.5 "$@" --results="$work/kavlo.txt" "$work"

echo
echo "== Ratios (time per pass, ours / zipfile; below 1 means ours is faster)"
awk '
  FNR == NR { zipfile[$1] = $2; next }
  { ours[$1] = $2 }
  END {
    n = split("read_package:read read_entries:read write_unchanged:write write_changed:write", rows, " ")
    printf("  %-26s %12s %12s %8s %9s\n", "", "ours ms", "zipfile ms", "ratio", "speed-up")
    split("corpus generated", inputs, " ")
    for (i = 1; i <= 2; i++)
      for (r = 1; r <= n; r++) {
        split(rows[r], pair, ":")
        a = pair[1] "/" inputs[i]; b = pair[2] "/" inputs[i]
        if (!(a in ours) || !(b in zipfile)) continue
        printf("  %-26s %12.3f %12.3f %8.3f %8.1fx\n", a, ours[a] * 1e3, zipfile[b] * 1e3, ours[a] / zipfile[b],
               zipfile[b] / ours[a])
      }

    # The figures with their targets, in the form bench/run_all.sh collects.
    print ""
    for (i = 1; i <= 2; i++)
      for (r = 1; r <= n; r++) {
        split(rows[r], pair, ":")
        a = pair[1] "/" inputs[i]; b = pair[2] "/" inputs[i]
        if ((a in ours) && (b in zipfile))
          printf("figure\topc %s / zipfile\t%.3f\t< 1\n", a, ours[a] / zipfile[b])
      }
  }
' "$work/zipfile.txt" "$work/kavlo.txt"
