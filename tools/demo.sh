#!/usr/bin/env bash
# Builds and installs kavlo with pip, then runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}
bash tools/bootstrap.sh
"$PY" -m pip install -q --disable-pip-version-check --no-build-isolation .
cd /tmp
"$PY" -c "import kavlo, kavlo._kavlo; print('kavlo', kavlo.__version__, 'imported from', kavlo.__file__)"
