#!/usr/bin/env bash
# Round-trip check of the XML reader over every XML part of the deck corpus.
#
#   tools/corpus/check_xml_corpus.sh [DECKS_DIR]
#
# Builds xml_corpus_check in the shared build tree (tools/build_tree.sh),
# extracts the XML parts of DECKS_DIR (default: the deck corpus) into
# its xml-corpus folder, and runs the check over them. Exits non-zero when
# any file fails. Not part of the test suite.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../build_tree.sh"
decks="${1:-$kavlo_decks}"
parts="$kavlo_tree/xml-corpus"

kavlo_build xml_corpus_check
python3 "$kavlo_repo/bench/python/extract_xml.py" "$decks" -o "$parts"
"$kavlo_tree/bench/xml_corpus_check" "$parts"
