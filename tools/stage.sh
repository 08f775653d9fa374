# Sourced by tools/test.sh and .ci/run: `stage NAME COMMAND...` runs COMMAND
# and prints its wall time and the CPU time (user + system) of everything it
# ran; `run_total NAME` prints the same for the whole script so far.

# cpu_seconds: user + system seconds of the finished children of this shell.
cpu_seconds() {
  times | tail -n 1 | awk '{
    total = 0
    for (i = 1; i <= 2; i++) {
      split($i, p, "m"); sub("s", "", p[2]); total += p[1] * 60 + p[2]
    }
    printf "%.1f", total
  }'
}

stage() {
  local name=$1 start=$SECONDS cpu_start
  shift
  cpu_start=$(cpu_seconds)
  "$@"
  local cpu_end
  cpu_end=$(cpu_seconds)
  echo "stage ${name}: $((SECONDS - start)) s wall, $(awk -v a="$cpu_start" -v b="$cpu_end" 'BEGIN { printf "%.0f", b - a }') s CPU"
}

run_total() {
  echo "$1: $SECONDS s wall, $(awk -v b="$(cpu_seconds)" 'BEGIN { printf "%.0f", b }') s CPU"
}
