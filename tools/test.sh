#!/usr/bin/env bash
# Builds the libraries, the GoogleTest suites and the extension in one tree,
# runs CTest, then pytest against the in-tree package. Prints the time of
# every stage.
#
# KAVLO_SANITIZE=ON builds that one tree with AddressSanitizer and
# UndefinedBehaviorSanitizer instead (the asan preset, in build-asan) and runs
# pytest with the ASan runtime loaded first, since the interpreter itself is
# not instrumented. CI runs it that way.
set -euo pipefail
# PYTHON may name an interpreter relative to the folder the script was
# started from (venv/bin/python): it is made absolute before the script
# changes folder, keeping the path itself (a venv's interpreter is a link
# that must not be resolved), and passed on to the scripts it runs.
PY=${PYTHON:-python3}
case "$PY" in */*) PY="$(cd "$(dirname "$PY")" && pwd)/$(basename "$PY")" ;; esac
export PYTHON="$PY"
cd "$(dirname "$0")/.."
SANITIZE=${KAVLO_SANITIZE:-OFF}
if [ "$SANITIZE" = ON ]; then
  PRESET=asan
  BUILD=${KAVLO_BUILD_DIR:-build-asan}
else
  PRESET=dev
  BUILD=${KAVLO_BUILD_DIR:-build}
fi
export KAVLO_BUILD_DIR=$BUILD
JOBS=${KAVLO_JOBS:-$(nproc)}

# stage NAME COMMAND...: runs COMMAND and prints its wall and CPU time.
source tools/stage.sh

# The extension targets the stable ABI, so one build serves every CPython
# 3.10+. The first pytest run already imports it under each of them
# (test_extension.py). Under one more interpreter, when the machine has one,
# the suites that touch what differs between versions run again against the
# same build: the module frame and its type objects, reference counts,
# argument conversions and the errors they raise, the interpreter lock and
# exit, allocation failures, the pure-Python package (its enumerations follow
# the interpreter's enum module), and whole opens, edits, saves and renders.
# The rest of the suite goes through the same entry points.
OTHER_PYTHON_SUITES=(binding/test_extension.py binding/test_module_frame.py
                     binding/test_refcounts.py binding/test_setter_types.py binding/test_threads.py
                     binding/test_exit_during_calls.py binding/test_allocation_failure.py
                     binding/test_package_shell.py binding/test_enum_dml.py
                     deck/test_presentation.py binding/test_random_api.py render/test_render_pdf.py)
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
    "$other" -c "import xdist" 2>/dev/null ||
      "$other" -m pip install -q --disable-pip-version-check pytest-xdist || true
    echo "pytest under Python $version"
    PYTHONPATH="$PWD/python" run_python "$other" -m pytest -q $(pytest_workers "$other") \
      "${OTHER_PYTHON_SUITES[@]/#/tests/python/}"
    return
  done
}

# pytest_workers PYTHON: the option that spreads the suite over one worker
# per job when pytest-xdist is there (the bootstrap installs it); nothing
# otherwise, so the suite still runs in one process.
pytest_workers() {
  if [ "$JOBS" -gt 1 ] && "$1" -c "import xdist" 2>/dev/null; then echo "-n $JOBS"; fi
}

# run_python PYTHON ARGS...: runs the interpreter; under the sanitizers with
# the ASan runtime preloaded and leak reports off (the interpreter keeps its
# objects at exit by design). The C++ runtime is preloaded with it: ASan finds
# the exception functions it wraps only in libraries present at start, and the
# interpreter does not link the C++ runtime.
run_python() {
  if [ "$SANITIZE" = ON ]; then
    LD_PRELOAD="$(${CXX:-g++} -print-file-name=libasan.so) $(${CXX:-g++} -print-file-name=libstdc++.so)" \
      ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$@"
  else
    "$@"
  fi
}

stage bootstrap bash tools/bootstrap.sh
# The dev preset (CMakePresets.json): -O1, warnings as errors, the extension
# copied where the in-tree package finds it.
# KAVLO_CPP_SUITES=OFF leaves the libraries' C++ suites out of this tree (CI
# builds and runs them under the sanitizers instead).
stage configure cmake --preset "$PRESET" -B "$BUILD" -DKAVLO_WERROR=ON -DKAVLO_BUILD_PYTHON=ON \
  -DKAVLO_INPLACE_EXTENSION=ON -DKAVLO_CPP_SUITES="${KAVLO_CPP_SUITES:-ON}" \
  -DPython_EXECUTABLE="$(command -v "$PY")" -DPython3_EXECUTABLE="$(command -v "$PY")"
[ "$SANITIZE" != ON ] || export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
stage build cmake --build "$BUILD" -j "$JOBS"
# The GoogleTest programs run in shards (tests/cpp/CMakeLists.txt), each
# writing a JUnit report: the cases they ran are counted from those.
rm -rf "$BUILD/gtest-results"
stage ctest ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"
"$PY" - "$BUILD/gtest-results" <<'COUNT'
import glob, os, sys, xml.etree.ElementTree as ET
run = skipped = 0
for path in glob.glob(os.path.join(sys.argv[1], "*.xml")):
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.get("result", "completed") == "suppressed" or case.get("status") == "notrun":
            continue
        if case.find("skipped") is not None or case.get("result") == "skipped":
            skipped += 1
        else:
            run += 1
if run or skipped:
    print(f"GoogleTest cases: {run} run, {skipped} skipped")
COUNT
PYTHONPATH="$PWD/python" stage pytest run_python "$PY" -m pytest -q $(pytest_workers "$PY") tests/python
stage "second-Python pytest" other_python_pytest
