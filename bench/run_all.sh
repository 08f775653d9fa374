#!/usr/bin/env bash
# Every performance figure from one command: first the user-level figures,
# each with its bar, then the XML tokenizer against expat as a diagnostic.
#
#   bench/run_all.sh [DECKS_DIR]
#
# Builds every benchmark and the extension once in the shared build tree
# (tools/build_tree.sh: build-bench, Release) and runs each bench one after
# the other with short repetitions; each bench's full output is kept in
# build-bench/bench-logs. DECKS_DIR (default: the deck corpus) feeds the
# corpus figure and the benchmarks that read decks.
#
# The first block holds what a user waits for, each figure a ratio against
# an outside anchor (LibreOffice, poppler, Python's zipfile and ElementTree,
# the figure recorded before a change) or against a smaller deck of the same
# shape in the same run, with its bar and whether the bar is met. A bar is
# "< X", "<= X", "> X" or ">= X"; "-" marks a figure shown without one. The
# second block holds the XML tokenizer against expat, shown without its
# threshold.
#
# Exits non-zero when a bar is missed or a bench printed no figures. A
# user-level script not in the tree yet is named and skipped.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../tools/build_tree.sh"
decks="${1:-$kavlo_decks}"
bench="$kavlo_repo/bench"
logs="$kavlo_tree/bench-logs"

kavlo_build xml_bench opc_bench engine_bench text_layout_bench scene_bench render_bench fit_bench chart_bench \
  media_bench _kavlo
mkdir -p "$logs"
rm -f "$logs"/*.txt

missing=()
# Every bench run or skipped, in order: each one's figures are printed and
# checked below, so none runs unseen.
ran=()
# run NAME COMMAND...: the command's output goes to NAME's log; a bench that
# prints no figure line is reported, whatever its exit status.
run() {
  local name="$1" started=$SECONDS
  shift
  ran+=("$name")
  echo "running $name ..." >&2
  "$@" >"$logs/$name.txt" 2>&1 || true
  echo "  $name took $((SECONDS - started)) s" >&2
  grep -q "^figure	" "$logs/$name.txt" || missing+=("$name")
}
# run_script NAME SCRIPT ARGS...: runs a Python bench when the tree has it.
run_script() {
  local name="$1" script="$bench/python/$2"
  shift 2
  if [ -f "$script" ]; then
    run "$name" python3 "$script" --build "$kavlo_tree" "$@"
  else
    skip "$name" "bench/python/${script##*/} is not in this tree"
  fi
}
# skip NAME WHY: NAME's log holds one line saying why it was not run, shown
# in its place among the figures.
skip() {
  ran+=("$1")
  printf 'skipped\t%s: %s, skipped\n' "$1" "$2" >"$logs/$1.txt"
}

# The user-level figures. py_scaling.py holds every figure of one Python
# call on a large side against the same call on a small side.
theme_source=()
[ -d "$decks" ] && theme_source=(--theme-source "$decks")
run_script py_scaling py_scaling.py --repetitions 5 ${theme_source[@]+"${theme_source[@]}"}
run_script slide_import py_slide_import.py
run_script thumbnail py_thumbnail.py
run_script memory py_memory_release.py
run_script open_memory py_open_memory.py --corpus "$decks"
run_script text_memory py_text_memory.py
if [ -d "$decks" ]; then
  run_script corpus py_corpus_open.py --decks "$decks" --rounds 7
else
  skip corpus "no deck corpus at $decks"
fi
run_script py_pdf py_pdf_bench.py --decks "$decks" --rounds 3
if [ -d "$decks" ]; then
  run_script py_semantic_export py_semantic_export_bench.py --decks "$decks" --rounds 3
  run_script py_odp py_odp_bench.py --decks "$decks" --rounds 3
else
  skip py_semantic_export "no deck corpus at $decks"
  skip py_odp "no deck corpus at $decks"
fi
run_script py_raster py_raster_bench.py --decks "$decks" --rounds 3
run_script py_chart py_chart_bench.py --decks "$decks" --rounds 3
run_script py_chart_model py_chart_model_bench.py --repetitions 3
run_script py_timing_open py_timing_open.py --decks "$decks" --rounds 5
if [ -d "$decks" ]; then
  run_script py_smartart py_smartart_bench.py --decks "$decks" --rounds 3
else
  skip py_smartart "no deck corpus at $decks"
fi
# The package benches against zipfile (the package reads and writes take
# the corpus and a package generated beside it).
if [ -d "$decks" ]; then
  run opc bash "$bench/run_opc_bench.sh" "$decks" -- --benchmark_repetitions=3 --benchmark_min_time=0.2
else
  skip opc "no deck corpus at $decks"
fi
run engine "$kavlo_tree/bench/engine_bench"
run media "$kavlo_tree/bench/media_bench"
# Text layout against HarfBuzz and against a smaller body; the corpus figure
# is skipped when there is no corpus.
run text_layout "$kavlo_tree/bench/text_layout_bench" "$decks" --rounds 3
# Scenes, page models, the fit report and the chart parts of the corpus
# (their corpus figures are skipped without a corpus; the scene's per-shape
# figure is not).
run scene "$kavlo_tree/bench/scene_bench" "$decks" --rounds 3
if [ -d "$decks" ]; then
  run render "$kavlo_tree/bench/render_bench" "$decks" --rounds 3
  run fit "$kavlo_tree/bench/fit_bench" "$decks" 3
  run chart "$kavlo_tree/bench/chart_bench" --rounds 3 "$decks"
else
  skip render "no deck corpus at $decks"
  skip fit "no deck corpus at $decks"
  skip chart "no deck corpus at $decks"
fi
# The diagnostics.
if [ -d "$decks" ]; then
  run xml bash "$bench/run_xml_bench.sh" "$decks" -- --benchmark_repetitions=3 --benchmark_min_time=0.3
else
  skip xml "no deck corpus at $decks"
fi

# The logs in the order the benches ran: the diagnostics apart, every other
# one is a user-level log.
diagnostic_logs=(xml)
user_logs=()
for name in "${ran[@]}"; do
  [[ " ${diagnostic_logs[*]} " == *" $name "* ]] || user_logs+=("$name")
done

# figures MODE LOG...: prints the figure lines of the logs that exist, MODE
# "user" with bar and verdict (exiting non-zero when a bar is missed),
# "diagnostic" with the figure alone.
figures() {
  local mode="$1" name files=()
  shift
  for name in "$@"; do
    [ -f "$logs/$name.txt" ] && files+=("$logs/$name.txt")
  done
  [ ${#files[@]} -gt 0 ] || return 0
  awk -F'\t' -v mode="$mode" '
    $1 == "skipped" { print $2; next }
    $1 != "figure" { next }
    {
      name = $2; ratio = $3; bar = $4
      if (mode == "diagnostic") { printf("%-86s %8s\n", name, ratio); next }
      if (bar == "-") {
        verdict = "(no bar)"
      } else {
        split(bar, t, " ")
        op = t[1]; r = ratio + 0; x = t[2] + 0
        if (ratio ~ /inf/) met = (op ~ /^>/)
        else if (op == "<") met = r < x
        else if (op == "<=") met = r <= x
        else if (op == ">=") met = r >= x
        else met = r > x
        verdict = met ? "met" : "MISSED"
        if (!met) failed = 1
      }
      printf("%-86s %8s   bar %-7s %s\n", name, ratio, bar, verdict)
    }
    END { exit failed }
  ' "${files[@]}"
}

status=0
echo
echo "== user-level figures (each against an outside anchor or a smaller deck, with its bar)"
figures user "${user_logs[@]}" || status=1
echo
echo "== diagnostics (the XML tokenizer against expat, no bars)"
figures diagnostic "${diagnostic_logs[@]}"
echo
for name in "${missing[@]}"; do
  echo "$name: MISSED, no figures printed (see $logs/$name.txt)"
  status=1
done
exit $status
