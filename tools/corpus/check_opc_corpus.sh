#!/usr/bin/env bash
# Round trip of every deck of the corpus through the package reader and
# writer, an integrity test of every written archive with `unzip -tq`, and
# the hostile-archive limit cases, with timings against Python's zipfile.
#
#   tools/corpus/check_opc_corpus.sh [DECKS_DIR]
#
# DECKS_DIR defaults to the deck corpus. Builds opc_roundtrip in the shared
# build tree (tools/build_tree.sh). Exits non-zero when a readable deck fails
# a check, a written archive fails unzip, or a limit case is not refused.
# Not part of the test suite.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../build_tree.sh"
decks="${1:-$kavlo_decks}"
status=0

command -v unzip >/dev/null || { echo "unzip is missing (apt-get install -y unzip)" >&2; exit 2; }

kavlo_build opc_roundtrip
driver="$kavlo_tree/tools/opc_roundtrip"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

echo "== round trip of $decks"
"$driver" --out "$out" "$decks" | tee "$out/report.txt" || status=1

echo
echo "== unzip -tq on every written archive"
tested=0; bad=0
for f in "$out"/*; do
  [ "$f" = "$out/report.txt" ] && continue
  tested=$((tested + 1))
  if ! unzip -tq "$f" >/dev/null 2>"$out/unzip.err"; then
    bad=$((bad + 1)); status=1
    echo "unzip FAILED: $(basename "$f"): $(cat "$out/unzip.err")"
  fi
done
echo "$tested archives tested, $bad failed"

echo
echo "== limit cases (presentation limits), one process each"
for c in honest-bomb lying-bomb many-entries; do
  "$driver" --limit-case "$c" || status=1
done

echo
echo "== the five largest readable decks against Python's zipfile (read all; rewrite all, deflate level 6)"
largest=$(grep '^ok ' "$out/report.txt" | sed -E 's/^ok (.*): [0-9]+ parts, ([0-9]+) -> .*/\2 \1/' | sort -rn | head -5 | cut -d' ' -f2-)
while IFS= read -r name; do
  [ -z "$name" ] && continue
  line=$(grep -F "ok $name:" "$out/report.txt")
  ours_read=$(sed -E 's/.*read ([0-9.]+) ms.*/\1/' <<<"$line")
  ours_write=$(sed -E 's/.*write ([0-9.]+) ms.*/\1/' <<<"$line")
  python3 - "$decks/$name" "$ours_read" "$ours_write" <<'PY'
import io, sys, time, zipfile
path, ours_read, ours_write = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
best_r = best_w = float("inf")
for _ in range(3):
    t = time.perf_counter()
    with zipfile.ZipFile(path) as z:
        entries = [(i.filename, z.read(i)) for i in z.infolist() if not i.is_dir()]
    best_r = min(best_r, (time.perf_counter() - t) * 1000)
    t = time.perf_counter()
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, data in entries:
            z.writestr(name, data)
    best_w = min(best_w, (time.perf_counter() - t) * 1000)
print(f"{path.rsplit('/', 1)[-1]}: read {ours_read:.2f} ms vs zipfile {best_r:.2f} ms; "
      f"write {ours_write:.2f} ms vs zipfile {best_w:.2f} ms ({best_w / max(ours_write, 1e-3):.0f}x)")
PY
done <<<"$largest"

exit $status
