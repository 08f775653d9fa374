# Converts every deck in a directory to PDF with LibreOffice Impress,
# headless, and checks one page per shown slide. Sourced by the corpus
# check scripts.
#
# kavlo_check_pdf_pages RESULTS_DIR WORK_DIR: returns non-zero when a deck
# gives no PDF or a page count other than its shown slides; without soffice
# says so and returns 0. KAVLO_PDF_LIMIT caps how many decks are converted.
kavlo_check_pdf_pages() {
  local results_dir="$1" work="$2"
  if ! command -v soffice >/dev/null 2>&1; then
    echo "soffice not found: the PDF conversion was skipped"
    return 0
  fi
  local converted=0 mismatched=0 out deck pdf slides pages i
  local -a results
  # One LibreOffice process converts the results in batches of 50.
  mapfile -t results < <(ls "$results_dir"/*.pp* "$results_dir"/*.pot* 2>/dev/null | head -n "${KAVLO_PDF_LIMIT:-1000000}")
  out="$work/pdf"
  for ((i = 0; i < ${#results[@]}; i += 50)); do
    timeout 1800 soffice --headless --norestore --nolockcheck "-env:UserInstallation=file://$work/profile" \
      --convert-to pdf --outdir "$out" "${results[@]:i:50}" >"$work/soffice.log" 2>&1 || true
  done
  for deck in "${results[@]}"; do
    pdf="$out/$(basename "${deck%.*}").pdf"
    slides=$(python3 - "$deck" <<'PY'
import re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
# LibreOffice leaves hidden slides (show="0") out of the PDF.
shown = 0
for n in z.namelist():
    if re.fullmatch(r"ppt/slides/slide\d+\.xml", n):
        root = re.search(rb"<(\w+:)?sld[\s>][^>]*", z.read(n))
        hidden = root and re.search(rb"\sshow\s*=\s*[\"'](0|false)[\"']", root.group(0))
        shown += 0 if hidden else 1
print(shown)
PY
    )
    if [ ! -s "$pdf" ]; then
      echo "FAIL $(basename "$deck"): no PDF"; mismatched=$((mismatched + 1)); continue
    fi
    pages=$(python3 - "$pdf" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
print(len(re.findall(rb"/Type\s*/Page(?![s\w])", data)))
PY
    )
    converted=$((converted + 1))
    if [ "$pages" != "$slides" ]; then
      echo "FAIL $(basename "$deck"): $pages page(s) for $slides slide(s)"; mismatched=$((mismatched + 1))
    fi
  done
  echo "$converted results converted to PDF, $mismatched without one page per slide"
  [ "$mismatched" -eq 0 ]
}
