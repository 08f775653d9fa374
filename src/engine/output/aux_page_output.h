// Notes and handout documents: the render entry cores behind
// Presentation.to_notes_pdf, to_notes_pdf_with_diagnostics, to_handout_pdf,
// render_all_notes and render_all_handouts (and their diagnostics forms).
// Each writes the document back into a snapshot of its parts, renders the
// notes or handout pages from it and writes them as one plain PDF or as one
// PNG a page; the document is never changed.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "engine/document/error.h"
#include "engine/output/pdf_output.h"
#include "engine/document/presentation_fwd.h"
#include "text/fonts/font_directories.h"

namespace kavlo::engine {

// Page images and the render's diagnostics.
struct RasterPages {
  std::vector<std::string> images;  // one PNG a page, in page order
  std::vector<std::string> diagnostics;
};

// One notes page a slide as a plain PDF, with the render's diagnostics.
std::expected<PdfOutput, KavloError> write_notes_pdf(const Presentation& document,
                                                     const std::vector<text::CallerFont>& caller_fonts);

// The same without caller fonts and without diagnostics.
std::expected<std::string, KavloError> render_notes_pdf_document(const Presentation& document);

// The handout pages of layout `layout_index` (0 to 5 for 1, 2, 3, 4, 6 and
// 9 slides a page) as a plain PDF.
std::expected<std::string, KavloError> write_handout_pdf(const Presentation& document, std::size_t layout_index,
                                                         const std::vector<text::CallerFont>& caller_fonts);

// Every notes page as an opaque PNG at `dpi`, after the raster checks over
// all pages (Render "raster DPI must be finite and in 0..=600, found {}",
// "raster export exceeds the 268435456 byte decoded-output limit", "could
// not rasterize export page {n}").
std::expected<RasterPages, KavloError> render_notes_png(const Presentation& document,
                                                        const std::vector<text::CallerFont>& caller_fonts, double dpi);

// Every handout page of layout `layout_index` as an opaque PNG at `dpi`.
std::expected<RasterPages, KavloError> render_handout_png(const Presentation& document, std::size_t layout_index,
                                                          const std::vector<text::CallerFont>& caller_fonts,
                                                          double dpi);

}  // namespace kavlo::engine
