#include "engine/output/pdf_output.h"

#include <memory>
#include <utility>
#include <variant>

#include "base/propagate.h"
#include "engine/deck/deck_settings.h"
#include "engine/document/presentation.h"
#include "engine/output/render_pipeline.h"

namespace kavlo::engine {

namespace {

bool archival(pdf::PdfProfile profile) { return profile != pdf::PdfProfile::Plain; }

// The slide size in points (the default 4:3 page when the deck states none).
std::pair<double, double> slide_page_size(const Presentation& document) {
  const SlideSize size = slide_size(document).value_or(SlideSize{kDefaultSlideWidth, kDefaultSlideHeight});
  return {static_cast<double>(size.cx) / 12700.0, static_cast<double>(size.cy) / 12700.0};
}

}  // namespace

void add_blank_page_if_empty(scene::RenderedDocument& pages, double width, double height) {
  if (!pages.pages.empty()) return;
  auto page = std::make_shared<scene::PageModel>();
  page->width = width > 0 ? width : 720;
  page->height = height > 0 ? height : 540;
  page->page_number = 1;
  pages.pages.push_back(std::move(page));
}

KavloError pdf_error_to_core(const pdf::PdfError& error) {
  return KavloError::Pdf{PdfError{error}};
}

std::optional<pdf::PdfError> check_structure_for_pdfa(const scene::RenderedDocument& pages) {
  if (pages.structure && !pdf::validate_structure(*pages.structure, pages.pages)) return pdf::InvalidStructure{};
  return std::nullopt;
}

std::optional<pdf::PdfError> preflight_pdfa_pages(const scene::RenderedDocument& pages) {
  for (const std::shared_ptr<const scene::PageModel>& page : pages.pages) {
    if (page->background) {
      if (auto refused = pdf::preflight_pdfa_paint(*page->background)) return refused;
    }
    if (auto refused = pdf::preflight_pdfa_items(page->items)) return refused;
  }
  return std::nullopt;
}

std::expected<std::string, KavloError> write_rendered_pdf(const scene::RenderedDocument& pages,
                                                          pdf::PdfProfile profile,
                                                          std::vector<std::string>* diagnostics) {
  if (archival(profile)) {
    if (auto refused = check_structure_for_pdfa(pages)) return std::unexpected(pdf_error_to_core(*refused));
  }
  // Characters no face covers are drawn as glyph 0 (.notdef). An archival
  // file may not show it, so PDF/A refuses the first one; a plain PDF keeps
  // drawing it and says so among the diagnostics.
  const std::vector<pdf::UncoveredCharacter> uncovered = pdf::find_uncovered_characters(pages);
  if (archival(profile) && !uncovered.empty()) {
    return std::unexpected(KavloError::Render{pdf::format_uncovered_character(uncovered.front())});
  }
  if (diagnostics) {
    for (const pdf::UncoveredCharacter& character : uncovered) {
      diagnostics->push_back(pdf::format_uncovered_character(character));
    }
  }
  auto fonts = pdf::prepare_pdf_fonts(pages);
  if (!fonts) return std::unexpected(pdf_error_to_core(fonts.error()));
  if (archival(profile)) {
    if (auto refused = preflight_pdfa_pages(pages)) return std::unexpected(pdf_error_to_core(*refused));
  }
  if (diagnostics) return pdf::write_pdf_document(pages, profile, *fonts, *diagnostics);
  return pdf::write_pdf_document(pages, profile, *fonts);
}

std::expected<PdfOutput, KavloError> write_slides_pdf(const Presentation& document,
                                                      const std::vector<text::CallerFont>& caller_fonts) {
  auto pages = render_all_pages(document, caller_fonts);
  KAVLO_TRY(pages);
  const auto [width, height] = slide_page_size(document);
  add_blank_page_if_empty(*pages, width, height);
  std::vector<std::string> diagnostics = std::move(pages->diagnostics);
  auto bytes = write_rendered_pdf(*pages, pdf::PdfProfile::Plain, &diagnostics);
  KAVLO_TRY(bytes);
  return PdfOutput{std::move(*bytes), std::move(diagnostics)};
}

std::expected<std::string, KavloError> render_pdf_document(const Presentation& document) {
  // The snapshot, the font database and the scenes are released before the
  // file is written.
  auto pages = render_all_pages(document, {});
  KAVLO_TRY(pages);
  const auto [width, height] = slide_page_size(document);
  add_blank_page_if_empty(*pages, width, height);
  return write_rendered_pdf(*pages, pdf::PdfProfile::Plain);
}

std::expected<std::string, KavloError> write_slides_pdfa(const Presentation& document,
                                                         const std::vector<text::CallerFont>& caller_fonts,
                                                         pdf::PdfProfile profile) {
  auto pages = render_all_pages(document, caller_fonts);
  KAVLO_TRY(pages);
  const auto [width, height] = slide_page_size(document);
  add_blank_page_if_empty(*pages, width, height);
  return write_rendered_pdf(*pages, profile);
}

}  // namespace kavlo::engine
