#!/usr/bin/env bash
# Regenerates src/base/unicode_tables.inc from the ICU on this machine
# (libicu-dev). The table is committed; rerun after an ICU upgrade and
# review the difference.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 tools/gen/gen_unicode_tables.cpp $(pkg-config --cflags --libs icu-uc) -o "$work/gen"
"$work/gen" > src/base/unicode_tables.inc
