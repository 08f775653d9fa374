#!/usr/bin/env bash
# Round trip of the presentation part (the main document) of every deck of
# the corpus through its reader and writer, with one section edit and one
# embedded-font insertion per deck.
#
#   tools/corpus/check_presentation_parts.sh [DECKS_DIR] [-v]
#
# DECKS_DIR defaults to the deck corpus. Builds presentation_roundtrip in
# the shared build tree (tools/build_tree.sh). Exits non-zero when a
# readable part fails a check. Not part of the test suite.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../build_tree.sh"
decks="${1:-$kavlo_decks}"
shift || true

kavlo_build presentation_roundtrip
"$kavlo_tree/tools/presentation_roundtrip" "$@" "$decks"
