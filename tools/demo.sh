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
slide = prs.slides.add_slide(prs.slide_layouts[1])
slide.shapes.title.text = "Made by kavlo"
box = slide.shapes.add_shape("roundRect", 914400, 4572000, 3657600, 914400)
box.text = "a rounded rectangle"
box.fill.solid()
box.fill.fore_color.rgb = "1F6FB2"
slide.notes_text = "Speaker notes"
print(f"added a slide with {len(slide.shapes)} shapes:", [shape.name for shape in slide.shapes])
print("validation issues:", len(prs.validate()))
prs.save("/tmp/kavlo-demo.pptx")
again = kavlo.Presentation("/tmp/kavlo-demo.pptx")
print("saved /tmp/kavlo-demo.pptx and read it back:", again.to_bytes() == prs.to_bytes(),
      "| title:", again.slides[0].shapes.title.text, "| notes:", again.slides[0].notes_text.strip())
PY
