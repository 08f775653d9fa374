#!/usr/bin/env bash
# Builds the libraries, the GoogleTest suites and the extension in one tree,
# runs CTest, then pytest against the in-tree package.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}
bash tools/bootstrap.sh
BUILD=${KAVLO_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAVLO_WERROR=ON -DKAVLO_INPLACE_EXTENSION=ON -DPython_EXECUTABLE="$(command -v "$PY")"
cmake --build "$BUILD" -j "$(nproc)"
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"
PYTHONPATH="$PWD/python" "$PY" -m pytest -q tests/python
