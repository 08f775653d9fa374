#!/usr/bin/env bash
# Runs the slide, layout and notes operations over the deck corpus
# (slide_ops_corpus) and, when LibreOffice Impress is at hand, converts every
# result to PDF headless and checks one page per slide.
#
# Usage: tools/check_slide_ops_corpus.sh [DECKS_DIR]
# KAVLO_SLIDE_OPS_BIN names an already built slide_ops_corpus (else it is
# built in the bench tree). Without soffice the conversion is skipped and
# said so.
set -euo pipefail
source "$(dirname "$0")/build_tree.sh"
decks="${1:-$(kavlo_find_decks)}"
bin="${KAVLO_SLIDE_OPS_BIN:-}"
if [ -z "$bin" ]; then
  kavlo_build slide_ops_corpus
  bin="$kavlo_tree/tools/slide_ops_corpus"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
"$bin" --out "$work/results" "$decks" || status=$?

if ! command -v soffice >/dev/null 2>&1; then
  echo "soffice not found: the PDF conversion was skipped"
  exit "$status"
fi
converted=0; mismatched=0
# One LibreOffice process converts the results in batches (KAVLO_SLIDE_OPS_PDF_LIMIT
# caps how many results are converted; default all).
mapfile -t results < <(ls "$work"/results/*.pptx 2>/dev/null | head -n "${KAVLO_SLIDE_OPS_PDF_LIMIT:-1000000}")
out="$work/pdf"
for ((i = 0; i < ${#results[@]}; i += 50)); do
  timeout 1800 soffice --headless --norestore --nolockcheck "-env:UserInstallation=file://$work/profile" \
    --convert-to pdf --outdir "$out" "${results[@]:i:50}" >"$work/soffice.log" 2>&1 || true
done
for deck in "${results[@]}"; do
  pdf="$out/$(basename "${deck%.*}").pdf"
  slides=$(python3 - "$deck" <<'PY'
import re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
# LibreOffice leaves hidden slides (show="0") out of the PDF.
shown = 0
for n in z.namelist():
    if re.fullmatch(r"ppt/slides/slide\d+\.xml", n):
        root = re.search(rb"<(\w+:)?sld[\s>][^>]*", z.read(n))
        hidden = root and re.search(rb"\sshow\s*=\s*[\"'](0|false)[\"']", root.group(0))
        shown += 0 if hidden else 1
print(shown)
PY
)
  if [ ! -s "$pdf" ]; then
    echo "FAIL $(basename "$deck"): no PDF"; mismatched=$((mismatched + 1)); continue
  fi
  pages=$(python3 - "$pdf" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
print(len(re.findall(rb"/Type\s*/Page(?![s\w])", data)))
PY
)
  converted=$((converted + 1))
  if [ "$pages" != "$slides" ]; then
    echo "FAIL $(basename "$deck"): $pages page(s) for $slides slide(s)"; mismatched=$((mismatched + 1))
  fi
done
echo "$converted results converted to PDF, $mismatched without one page per slide"
[ "$mismatched" -eq 0 ] || status=1
exit "$status"
