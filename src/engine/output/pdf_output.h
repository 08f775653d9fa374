// PDF files of a deck's slides: the render entry cores behind
// Presentation.to_pdf, to_pdf_with_diagnostics and to_pdfa. Each renders
// every slide of a written-back copy of the document, prepares the fonts the
// pages use and writes the file; the document is never changed.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "pdf/pdf.h"
#include "scene/page_model.h"
#include "text/fonts/font_directories.h"

namespace kavlo::engine {

// The PDF writer's error as the core error's Pdf variant, which displays
// as "PDF conformance error: " and the writer's text.
KavloError pdf_error_to_core(const pdf::PdfError& error);

struct PdfOutput {
  std::string bytes;
  std::vector<std::string> diagnostics;  // the render's, in page order
};

// The plain PDF of every slide with the caller's fonts.
std::expected<PdfOutput, KavloError> write_slides_pdf(const Presentation& document,
                                                      const std::vector<text::CallerFont>& caller_fonts);

// The plain PDF of every slide without caller fonts.
std::expected<std::string, KavloError> render_pdf_document(const Presentation& document);

// The PDF/A-2b or PDF/A-3b file of every slide with the caller's fonts. A
// structure table the writer cannot tag is InvalidStructure; the first page
// background or item the profile cannot carry ends the call with its PDF
// error. The render's diagnostics are dropped.
std::expected<std::string, KavloError> write_slides_pdfa(const Presentation& document,
                                                         const std::vector<text::CallerFont>& caller_fonts,
                                                         pdf::PdfProfile profile);

// The checks an archival file makes of rendered pages before any font is
// prepared: the structure table, then page by page the background paint and
// the items. Nothing, or the first refusal.
std::optional<pdf::PdfError> check_structure_for_pdfa(const scene::RenderedDocument& pages);
std::optional<pdf::PdfError> preflight_pdfa_pages(const scene::RenderedDocument& pages);

// A document without pages gets one blank page of `width` × `height` points
// (a page tree must hold a page for readers to open the file).
void add_blank_page_if_empty(scene::RenderedDocument& pages, double width, double height);

// Fonts prepared and the file written with `profile`; for an archival
// profile after the preflight of every page, and refused when a character
// no face covers is drawn. `diagnostics`, when given, gets the uncovered
// characters and what the writer could not draw as the pages ask.
std::expected<std::string, KavloError> write_rendered_pdf(const scene::RenderedDocument& pages,
                                                          pdf::PdfProfile profile,
                                                          std::vector<std::string>* diagnostics = nullptr);

}  // namespace kavlo::engine
