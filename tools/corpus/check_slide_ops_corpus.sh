#!/usr/bin/env bash
# Runs the slide, layout and notes operations over the deck corpus
# (slide_ops_corpus) and, when LibreOffice Impress is at hand, converts every
# result to PDF headless and checks one page per slide.
#
# Usage: tools/corpus/check_slide_ops_corpus.sh [DECKS_DIR]
# KAVLO_SLIDE_OPS_BIN names an already built slide_ops_corpus (else it is
# built in the bench tree). Without soffice the conversion is skipped and
# said so.
set -euo pipefail
source "$(dirname "$0")/../build_tree.sh"
source "$(dirname "$0")/../render/pdf_pages.sh"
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

kavlo_check_pdf_pages "$work/results" "$work" || status=1
exit "$status"
