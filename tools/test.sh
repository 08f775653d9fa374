#!/usr/bin/env bash
# Builds the libraries, the GoogleTest suites and the extension in one tree,
# runs CTest, then pytest against the in-tree package. Prints the time of
# every stage.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}
BUILD=${KAVLO_BUILD_DIR:-build}
JOBS=${KAVLO_JOBS:-$(nproc)}

# stage NAME COMMAND...: runs COMMAND and prints how long it took.
stage() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "stage ${name}: $((SECONDS - start)) s"
}

# The extension targets the stable ABI: run the suite once more under another
# CPython 3.10+ when the machine has one, against the same build.
other_python_pytest() {
  local main_version other version
  main_version=$("$PY" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  for other in python3.12 python3.13 python3.10 python3.11 \
               "$HOME"/.pyenv/versions/3.12*/bin/python "$HOME"/.pyenv/versions/3.13*/bin/python \
               "$HOME"/.pyenv/versions/3.10*/bin/python; do
    command -v "$other" >/dev/null 2>&1 || continue
    version=$("$other" -c 'import sys; print("%d.%d" % sys.version_info[:2])' 2>/dev/null) || continue
    [ "$version" != "$main_version" ] || continue
    "$other" -c 'import sys; sys.exit(sys.version_info < (3, 10))' || continue
    "$other" -c "import pytest" 2>/dev/null ||
      "$other" -m pip install -q --disable-pip-version-check pytest || continue
    echo "pytest under Python $version"
    PYTHONPATH="$PWD/python" "$other" -m pytest -q tests/python
    return
  done
}

stage bootstrap bash tools/bootstrap.sh
# The dev preset (CMakePresets.json): -O1, warnings as errors, the extension
# copied where the in-tree package finds it.
# KAVLO_CPP_SUITES=OFF leaves the libraries' C++ suites out of this tree (CI
# builds and runs them under the sanitizers instead).
stage configure cmake --preset dev -B "$BUILD" -DKAVLO_WERROR=ON -DKAVLO_INPLACE_EXTENSION=ON \
  -DKAVLO_CPP_SUITES="${KAVLO_CPP_SUITES:-ON}" -DPython_EXECUTABLE="$(command -v "$PY")"
stage build cmake --build "$BUILD" -j "$JOBS"
stage ctest ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"
PYTHONPATH="$PWD/python" stage pytest "$PY" -m pytest -q tests/python
stage "second-Python pytest" other_python_pytest
