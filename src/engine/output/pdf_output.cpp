#include "engine/output/pdf_output.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <variant>

#include "base/propagate.h"
#include "engine/deck/deck_settings.h"
#include "engine/deck/document_info.h"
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

// One PDF call's pages written as they come, with the checks an archival
// file makes of each: characters no face covers (drawn as glyph 0, which an
// archival file may not show), and the background paint and items of every
// page. Failures are reported at the end in the order the checks stand in
// a call: an uncovered character, a face that cannot be embedded, then the
// first page the profile cannot carry.
class RenderedPdfWriter {
 public:
  RenderedPdfWriter(pdf::PdfProfile profile, std::optional<scene::DocumentInfo> info, std::size_t expected_pages,
                    const scene::StructureTree* structure = nullptr)
      : profile_(profile), writer_(profile, std::move(info), expected_pages, {}, structure) {}

  void add_page(const scene::PageModel& page, const std::vector<scene::PageFont>& fonts) {
    pdf::collect_uncovered_characters(page, uncovered_);
    if (archival(profile_) && !refused_) {
      if (page.background) refused_ = pdf::preflight_pdfa_paint(*page.background);
      if (!refused_) refused_ = pdf::preflight_pdfa_items(page.items);
    }
    writer_.add_page(page, fonts, notes_);
  }
  std::size_t page_count() const { return writer_.page_count(); }

  // `diagnostics`, when given, gets the uncovered characters and what the
  // writer could not draw as the pages ask.
  std::expected<std::string, KavloError> finish(std::vector<std::string>* diagnostics) && {
    if (archival(profile_) && !uncovered_.empty())
      return std::unexpected(KavloError::Render{pdf::format_uncovered_character(uncovered_.front())});
    auto bytes = std::move(writer_).finish();
    if (!bytes) return std::unexpected(pdf_error_to_core(bytes.error()));
    if (refused_) return std::unexpected(pdf_error_to_core(*refused_));
    if (diagnostics) {
      for (const pdf::UncoveredCharacter& character : uncovered_)
        diagnostics->push_back(pdf::format_uncovered_character(character));
      for (std::string& note : notes_) diagnostics->push_back(std::move(note));
    }
    return std::move(*bytes);
  }

 private:
  pdf::PdfProfile profile_;
  pdf::PdfFileWriter writer_;
  std::vector<pdf::UncoveredCharacter> uncovered_;
  std::optional<pdf::PdfError> refused_;
  std::vector<std::string> notes_;
};

std::expected<std::string, KavloError> write_rendered_pdf(const scene::RenderedDocument& pages,
                                                          pdf::PdfProfile profile,
                                                          std::vector<std::string>* diagnostics) {
  if (archival(profile)) {
    if (auto refused = check_structure_for_pdfa(pages)) return std::unexpected(pdf_error_to_core(*refused));
  }
  const bool tagged = pages.structure && pdf::validate_structure(*pages.structure, pages.pages);
  RenderedPdfWriter writer(profile, pages.info, pages.pages.size(), tagged ? &*pages.structure : nullptr);
  static const scene::PageModel& kEmpty = *new scene::PageModel();
  for (const auto& page : pages.pages) writer.add_page(page ? *page : kEmpty, pages.font_uses);
  return std::move(writer).finish(diagnostics);
}

namespace {

// Every slide rendered and each page written as soon as it is drawn, so that
// no page is kept past its own writing.
std::expected<std::string, KavloError> write_slide_pages(const Presentation& document,
                                                         const std::vector<text::CallerFont>& caller_fonts,
                                                         pdf::PdfProfile profile,
                                                         std::vector<std::string>* diagnostics) {
  // A deck without slides gets one blank page.
  RenderedPdfWriter writer(profile, document_info_of(document), std::max<std::size_t>(document.slides.size(), 1));
  const PageSink sink = [&writer](std::size_t, std::shared_ptr<const scene::PageModel> page,
                                  const std::vector<scene::PageFont>& fonts) -> std::expected<void, KavloError> {
    writer.add_page(*page, fonts);
    return {};
  };
  auto pages = render_all_pages(document, caller_fonts, &sink);
  KAVLO_TRY(pages);
  if (writer.page_count() == 0) {
    const auto [width, height] = slide_page_size(document);
    add_blank_page_if_empty(*pages, width, height);
    writer.add_page(*pages->pages.front(), pages->font_uses);
  }
  if (diagnostics) *diagnostics = std::move(pages->diagnostics);
  return std::move(writer).finish(diagnostics);
}

}  // namespace

std::expected<PdfOutput, KavloError> write_slides_pdf(const Presentation& document,
                                                      const std::vector<text::CallerFont>& caller_fonts) {
  std::vector<std::string> diagnostics;
  auto bytes = write_slide_pages(document, caller_fonts, pdf::PdfProfile::Plain, &diagnostics);
  KAVLO_TRY(bytes);
  return PdfOutput{std::move(*bytes), std::move(diagnostics)};
}

std::expected<std::string, KavloError> render_pdf_document(const Presentation& document) {
  return write_slide_pages(document, {}, pdf::PdfProfile::Plain, nullptr);
}

std::expected<std::string, KavloError> write_slides_pdfa(const Presentation& document,
                                                         const std::vector<text::CallerFont>& caller_fonts,
                                                         pdf::PdfProfile profile) {
  return write_slide_pages(document, caller_fonts, profile, nullptr);
}

}  // namespace kavlo::engine
