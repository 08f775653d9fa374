# The one build tree of the benchmarks and the corpus checks, sourced by
# bench/run_*.sh and tools/corpus/check_*.sh.
#
#   source tools/build_tree.sh
#   kavlo_build TARGET...       # configure once if needed, then build targets
#   "$kavlo_tree/bench/..."     # where the programs land
#   "$kavlo_decks"              # the deck corpus (KAVLO_DECKS overrides)
#
# The tree is build-bench beside the sources (KAVLO_BENCH_BUILD_DIR
# overrides): Release, with the benchmarks, the extension placed in
# build-bench/python/kavlo, and no test suites. It is configured only when it
# has no cache yet or its cache holds other options; every later run only
# builds what changed. Parallel jobs: KAVLO_BUILD_JOBS (default: all cores).

kavlo_repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kavlo_tree="${KAVLO_BENCH_BUILD_DIR:-$kavlo_repo/build-bench}"

# The corpus lies beside the main checkout; from a worktree it is found
# through the shared git directory.
kavlo_find_decks() {
  local common
  if [ -n "${KAVLO_DECKS:-}" ]; then echo "$KAVLO_DECKS"; return; fi
  if [ -d "$kavlo_repo/../shared/corpus/decks" ]; then echo "$kavlo_repo/../shared/corpus/decks"; return; fi
  common="$(git -C "$kavlo_repo" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)"
  if [ -n "$common" ] && [ -d "$common/../../shared/corpus/decks" ]; then
    echo "$(cd "$common/../../shared/corpus/decks" && pwd)"
    return
  fi
  echo "$kavlo_repo/../shared/corpus/decks"
}
kavlo_decks="$(kavlo_find_decks)"

kavlo_tree_options=(
  -DCMAKE_BUILD_TYPE=Release
  -DKAVLO_BUILD_BENCH=ON
  -DKAVLO_BUILD_TESTS=OFF
  -DKAVLO_BUILD_PYTHON=ON
  -DKAVLO_INPLACE_EXTENSION=ON
)

# Whether the cache already holds every option above.
kavlo_tree_configured() {
  local cache="$kavlo_tree/CMakeCache.txt" option name value
  [ -f "$cache" ] || return 1
  for option in "${kavlo_tree_options[@]}"; do
    option="${option#-D}"
    name="${option%%=*}"
    value="${option#*=}"
    grep -q "^$name:[A-Z]*=$value\$" "$cache" || return 1
  done
}

kavlo_build() {
  if ! kavlo_tree_configured; then
    cmake -S "$kavlo_repo" -B "$kavlo_tree" -G Ninja "${kavlo_tree_options[@]}" \
      -DPython_EXECUTABLE="$(command -v "${PYTHON:-python3}")" >/dev/null
  fi
  # The build's own output is shown only when it fails.
  local log status=0
  log="$(mktemp)"
  echo "building $* in $kavlo_tree" >&2
  cmake --build "$kavlo_tree" -j "${KAVLO_BUILD_JOBS:-$(nproc)}" --target "$@" >"$log" 2>&1 || status=$?
  [ $status -eq 0 ] || cat "$log" >&2
  rm -f "$log"
  return $status
}
