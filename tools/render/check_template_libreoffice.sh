#!/usr/bin/env bash
# Opens the default template deck in LibreOffice Impress (headless) and
# converts it to PDF. Fails when the conversion fails, produces no PDF, or
# LibreOffice reports a warning or an error.
#
# Usage: tools/render/check_template_libreoffice.sh [deck.pptx]
# Without an argument the deck is generated into a temporary directory with
# tools/gen/make_template.py. Installs libreoffice-impress when soffice is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
PY=${PYTHON:-python3}

if ! command -v soffice >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends libreoffice-impress >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ $# -ge 1 ]; then
  deck=$(realpath "$1")
else
  deck="$work/default_template.pptx"
  "$PY" tools/gen/make_template.py --output "$deck"
fi

# A private profile: no first-start dialogs, no interference with a running
# instance, nothing left behind.
log="$work/soffice.log"
status=0
timeout 300 soffice --headless --norestore --nolockcheck \
  "-env:UserInstallation=file://$work/profile" \
  --convert-to pdf --outdir "$work/out" "$deck" >"$log" 2>&1 || status=$?
cat "$log"

pdf="$work/out/$(basename "${deck%.*}").pdf"
if [ "$status" -ne 0 ]; then
  echo "FAIL: soffice exited with status $status" >&2
  exit 1
fi
if [ ! -s "$pdf" ]; then
  echo "FAIL: no PDF was written" >&2
  exit 1
fi
# The Java launcher's notice is about the installation, not the deck.
if grep -v 'failed to launch javaldx' "$log" | grep -Eiq 'warn|error|exception|assert'; then
  echo "FAIL: LibreOffice reported a problem (see above)" >&2
  exit 1
fi
pages="unknown"
if command -v pdfinfo >/dev/null 2>&1; then
  pages=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
fi
echo "OK: converted to PDF ($(stat -c %s "$pdf") bytes, $pages page(s))"
