/*
 * Turns a document into notes or handout output, as one PDF or as page images. Each entry point
 * takes the same path: write the document into a package, render the pages from it, then pass them
 * to the PDF writer or the rasterizer. The first step that fails ends the call with its error. The
 * PDF paths add a blank page to an empty result before writing, while the PNG paths pass an empty
 * page list on as it is.
 */
#include "engine/output/aux_page_output.h"

#include <utility>

#include "base/propagate.h"
#include "engine/output/handout_pages.h"
#include "engine/document/materialize.h"
#include "engine/output/notes_pages.h"
#include "engine/document/presentation.h"
#include "raster/raster.h"

namespace kavlo::engine {

namespace {

// A deck without slides has no notes or handout pages; its PDF gets one
// blank page of the notes size, so that it is a file readers open.
void ensure_a_pdf_page(const Presentation& document, scene::RenderedDocument& pages) {
  const pml::SizeElement& size = document.presentation->notes_size;
  // The size is stored in EMU, 12700 to a point, and pages are measured in points: 6858000 by
  // 9144000 gives 540 by 720.
  add_blank_page_if_empty(pages, static_cast<double>(size.cx) / 12700.0, static_cast<double>(size.cy) / 12700.0);
}

// The package is a local of this call, so it lasts just as long as the rendering that reads it.
std::expected<scene::RenderedDocument, KavloError> notes_pages_of(const Presentation& document,
                                                                  const std::vector<text::CallerFont>& caller_fonts) {
  auto package = materialize_document_parts(document, true);
  KAVLO_TRY(package);
  return render_notes_pages(document, *package, caller_fonts);
}

// `layout_index` is passed on unchecked; an index out of range is left to the renderer.
std::expected<scene::RenderedDocument, KavloError> handout_pages_of(const Presentation& document,
                                                                    std::size_t layout_index,
                                                                    const std::vector<text::CallerFont>& caller_fonts) {
  auto package = materialize_document_parts(document, true);
  KAVLO_TRY(package);
  return render_handout_pages(document, *package, layout_index, caller_fonts);
}

// Takes the pages by value so that their diagnostics can be moved into the result, which is done
// only after the rasterizer has read the pages. Its error becomes a Render error.
std::expected<RasterPages, KavloError> rasterize(scene::RenderedDocument pages, double dpi) {
  auto images = raster::rasterize_page_list(pages, dpi);
  if (!images) return std::unexpected(KavloError::Render{std::move(images.error())});
  return RasterPages{std::move(*images), std::move(pages.diagnostics)};
}

}  // namespace

std::expected<PdfOutput, KavloError> write_notes_pdf(const Presentation& document,
                                                     const std::vector<text::CallerFont>& caller_fonts) {
  auto pages = notes_pages_of(document, caller_fonts);
  KAVLO_TRY(pages);
  ensure_a_pdf_page(document, *pages);
  // Moved into a list of their own, so that the writer can be given the pages to read and a
  // separate list for its diagnostics. The result is built from this list after writing.
  std::vector<std::string> diagnostics = std::move(pages->diagnostics);
  auto bytes = write_rendered_pdf(*pages, pdf::PdfProfile::Plain, &diagnostics);
  KAVLO_TRY(bytes);
  return PdfOutput{std::move(*bytes), std::move(diagnostics)};
}

std::expected<std::string, KavloError> render_notes_pdf_document(const Presentation& document) {
  auto pages = notes_pages_of(document, {});
  KAVLO_TRY(pages);
  ensure_a_pdf_page(document, *pages);
  // No list is passed to the writer here, and the diagnostics of the page render are dropped with
  // `pages`.
  return write_rendered_pdf(*pages, pdf::PdfProfile::Plain);
}

std::expected<std::string, KavloError> write_handout_pdf(const Presentation& document, std::size_t layout_index,
                                                         const std::vector<text::CallerFont>& caller_fonts) {
  auto pages = handout_pages_of(document, layout_index, caller_fonts);
  KAVLO_TRY(pages);
  ensure_a_pdf_page(document, *pages);
  // Only the bytes are returned; diagnostics from rendering the handout pages end with this call.
  return write_rendered_pdf(*pages, pdf::PdfProfile::Plain);
}

std::expected<RasterPages, KavloError> render_notes_png(const Presentation& document,
                                                        const std::vector<text::CallerFont>& caller_fonts, double dpi) {
  auto pages = notes_pages_of(document, caller_fonts);
  KAVLO_TRY(pages);
  // `pages` is not used again, so the whole list is moved instead of copied.
  return rasterize(std::move(*pages), dpi);
}

std::expected<RasterPages, KavloError> render_handout_png(const Presentation& document, std::size_t layout_index,
                                                          const std::vector<text::CallerFont>& caller_fonts,
                                                          double dpi) {
  auto pages = handout_pages_of(document, layout_index, caller_fonts);
  KAVLO_TRY(pages);
  return rasterize(std::move(*pages), dpi);
}

}  // namespace kavlo::engine
