#!/usr/bin/env bash
# Runs the shape operations over the deck corpus (shape_ops_corpus.py) and,
# when LibreOffice Impress is at hand, converts every result to PDF
# headless and checks one page per slide.
#
# Usage: tools/corpus/check_shape_ops_corpus.sh [DECKS_DIR]
# KAVLO_BUILD_DIR names the build tree holding the extension (default build).
set -euo pipefail
here="$(dirname "$0")"
source "$here/../render/pdf_pages.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
python3 "$here/shape_ops_corpus.py" ${1:+"$1"} --out "$work/results" || status=$?
kavlo_check_pdf_pages "$work/results" "$work" || status=1
exit "$status"
