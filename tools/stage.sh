# Sourced by tools/test.sh and .ci/run: `stage NAME COMMAND...` runs COMMAND
# and prints its wall time and the CPU time (user + system) of everything it
# ran; `run_total NAME` prints the same for the whole script so far.

stage_times_file=$(mktemp)
trap 'rm -f "$stage_times_file"' EXIT

# Sets STAGE_CPU to the user + system seconds of the finished children of
# this shell. `times` must run in this shell itself: in a command
# substitution it would report the subshell's children.
stage_cpu() {
  times >"$stage_times_file"
  STAGE_CPU=$(awk 'NR == 2 {
    total = 0
    for (i = 1; i <= 2; i++) {
      split($i, p, "m"); sub("s", "", p[2]); total += p[1] * 60 + p[2]
    }
    printf "%.1f", total
  }' "$stage_times_file")
}

stage() {
  local name=$1 start=$SECONDS cpu_start
  shift
  stage_cpu
  cpu_start=$STAGE_CPU
  "$@"
  stage_cpu
  echo "stage ${name}: $((SECONDS - start)) s wall, $(awk -v a="$cpu_start" -v b="$STAGE_CPU" 'BEGIN { printf "%.0f", b - a }') s CPU"
}

run_total() {
  stage_cpu
  echo "$1: $SECONDS s wall, $(awk -v b="$STAGE_CPU" 'BEGIN { printf "%.0f", b }') s CPU"
}
