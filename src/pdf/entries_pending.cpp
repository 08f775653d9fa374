#include "pdf/pdf.h"

// Placeholders until the writer lands: no font can be embedded and the file
// is empty.
namespace kavlo::pdf {

std::string format_pdf_error(const PdfError&) { return "PDF output is not built yet"; }

std::expected<PreparedFontSet, PdfError> prepare_pdf_fonts(const scene::RenderedDocument&) {
  return std::unexpected(MissingEmbeddedFont{0});
}

std::optional<PdfError> preflight_pdfa_items(const std::vector<scene::PageItem>&) { return std::nullopt; }

bool validate_structure(const scene::StructureTree&, const std::vector<std::shared_ptr<const scene::PageModel>>&) {
  return false;
}

std::string write_pdf_document(const scene::RenderedDocument&, PdfProfile, const PreparedFontSet&) { return {}; }

}  // namespace kavlo::pdf
