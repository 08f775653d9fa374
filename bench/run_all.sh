#!/usr/bin/env bash
# Every performance figure with its target, from one command.
#
#   bench/run_all.sh [DECKS_DIR]
#
# Builds every benchmark and the extension once in the shared build tree
# (tools/build_tree.sh: build-bench, Release), runs run_xml_bench.sh,
# linear_check.py, run_opc_bench.sh, engine_bench, owners_bench,
# geometry_bench, dml_bench, run_part_readers_bench.sh, text_bench,
# shape_tree_bench, table_bench, text_replace_bench, slide_edits_bench,
# py_access.py, py_shapes.py, py_add_shape.py, py_shape_members.py, py_shape_ops_scale.py, py_slide_getters.py, replace_text_bench.py, py_text.py, py_formatting.py, py_table.py and py_table_cell.py one after the other with short
# repetitions, and prints one line per figure: its name, the ratio, the
# target and whether the target is met. A target is "< X", "<= X", "> X" or
# ">= X"; "-" marks a figure without one. Each bench's full output is kept in
# build-bench/bench-logs. DECKS_DIR (default: the deck corpus) feeds the
# benchmarks that read decks. Exits non-zero when a target is not met or a
# bench printed no figures.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../tools/build_tree.sh"
decks="${1:-$kavlo_decks}"
bench="$kavlo_repo/bench"
logs="$kavlo_tree/bench-logs"

kavlo_build xml_bench linear_xml_reader linear_xml_namespace opc_bench engine_bench owners_bench \
  geometry_bench dml_bench part_readers_bench text_bench shape_tree_bench table_bench text_replace_bench \
  slide_edits_bench _kavlo
mkdir -p "$logs"
rm -f "$logs"/*.txt

missing=()
# run NAME COMMAND...: the command's output goes to NAME's log; a bench that
# prints no figure line is reported, whatever its exit status.
run() {
  local name="$1" started=$SECONDS
  shift
  echo "running $name ..." >&2
  "$@" >"$logs/$name.txt" 2>&1 || true
  echo "  $name took $((SECONDS - started)) s" >&2
  grep -q "^figure	" "$logs/$name.txt" || missing+=("$name")
}

run xml bash "$bench/run_xml_bench.sh" "$decks" -- --benchmark_repetitions=3 --benchmark_min_time=0.3
run linear python3 "$bench/linear_check.py" --bin "$kavlo_tree/bench"
run opc bash "$bench/run_opc_bench.sh" "$decks" -- --benchmark_repetitions=3 --benchmark_min_time=0.2
run engine "$kavlo_tree/bench/engine_bench"
run owners "$kavlo_tree/bench/owners_bench"
run geometry "$kavlo_tree/bench/geometry_bench" "$decks"
run dml "$kavlo_tree/bench/dml_bench" "$decks"
run part_readers bash "$bench/run_part_readers_bench.sh" "$decks" 5
run text "$kavlo_tree/bench/text_bench" "$decks"
run shape_tree "$kavlo_tree/bench/shape_tree_bench" "$decks"
run table "$kavlo_tree/bench/table_bench" "$decks"
run text_replace "$kavlo_tree/bench/text_replace_bench"
run slide_edits "$kavlo_tree/bench/slide_edits_bench"
run py python3 "$bench/py_access.py" --build "$kavlo_tree" --repetitions 5
run py_shapes python3 "$bench/py_shapes.py" --build "$kavlo_tree" --repetitions 5
run py_add_shape python3 "$bench/py_add_shape.py" --build "$kavlo_tree" --repetitions 3
run py_shape_members python3 "$bench/py_shape_members.py" --build "$kavlo_tree" --repetitions 3
run py_formatting python3 "$bench/py_formatting.py" --build "$kavlo_tree" --repetitions 5
run py_replace python3 "$bench/replace_text_bench.py" --build "$kavlo_tree" --repetitions 5
run py_slide_getters python3 "$bench/py_slide_getters.py" --build "$kavlo_tree" --repetitions 5
run py_text python3 "$bench/py_text.py" --build "$kavlo_tree" --repetitions 5
run py_table python3 "$bench/py_table.py" --build "$kavlo_tree" --repetitions 3
run py_table_cell python3 "$bench/py_table_cell.py" --build "$kavlo_tree" --repetitions 3
run py_shape_ops_scale python3 "$bench/py_shape_ops_scale.py" --build "$kavlo_tree" --repetitions 3

echo
status=0
for name in xml linear opc engine owners geometry dml part_readers text shape_tree table text_replace slide_edits py py_shapes \
  py_add_shape py_shape_members py_replace py_slide_getters py_text py_formatting py_table py_table_cell py_shape_ops_scale; do
  cat "$logs/$name.txt"
done | awk -F'\t' '
  $1 != "figure" { next }
  {
    name = $2; ratio = $3; target = $4
    if (target == "-") {
      verdict = "(no target)"
    } else {
      split(target, t, " ")
      op = t[1]; r = ratio + 0; x = t[2] + 0
      if (ratio ~ /inf/) met = (op ~ /^>/)
      else if (op == "<") met = r < x
      else if (op == "<=") met = r <= x
      else if (op == ">=") met = r >= x
      else met = r > x
      verdict = met ? "met" : "NOT MET"
      if (!met) failed = 1
    }
    printf("%-78s %8s   target %-7s %s\n", name, ratio, target, verdict)
  }
  END { exit failed }
' || status=1
for name in "${missing[@]}"; do
  echo "$name: NOT MET, no figures printed (see $logs/$name.txt)"
  status=1
done
exit $status
