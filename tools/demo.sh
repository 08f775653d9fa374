#!/usr/bin/env bash
# Builds and installs kavlo with pip, then runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}
bash tools/bootstrap.sh
"$PY" -m pip install -q --disable-pip-version-check --no-build-isolation .
cd /tmp
"$PY" - <<'PY'
import kavlo

print("kavlo", kavlo.__version__, "imported from", kavlo.__file__)
prs = kavlo.Presentation()  # the embedded default template
print(f"template: {len(prs.slides)} slides, {len(prs.slide_masters)} master,",
      f"{len(prs.slide_layouts)} layouts, slide size {prs.slide_width.inches:.3f} x {prs.slide_height.inches:.3f} in")
for i, layout in enumerate(prs.slide_layouts):
    print(f"  layout {i}: {layout.name}")
print("validation issues:", len(prs.validate()))
prs.save("/tmp/kavlo-demo.pptx")
again = kavlo.Presentation("/tmp/kavlo-demo.pptx")
print("saved /tmp/kavlo-demo.pptx and read it back:", again.to_bytes() == prs.to_bytes())
PY
