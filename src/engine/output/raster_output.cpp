/*
 * Turns a deck's slides into raster images by running the page renderer and handing its pages to
 * the raster library, whose failures become core errors. The selection path checks the request
 * first, then gives the renderer a sink that feeds each page to an exporter, so rendering and
 * painting interleave. The two PNG paths render the whole deck into memory, then rasterize from
 * that list and add a line for each uncovered character to the diagnostics. In those paths a
 * render failure is therefore reported ahead of a bad DPI.
 */
#include "engine/output/raster_output.h"

#include <numeric>
#include <utility>
#include <variant>

#include "base/propagate.h"
#include "engine/deck/deck_settings.h"
#include "engine/document/presentation.h"
#include "engine/output/render_pipeline.h"
#include "pdf/pdf.h"

namespace kavlo::engine {

namespace {

KavloError render_failure(std::string message) { return KavloError::Render{std::move(message)}; }

}  // namespace

std::expected<void, KavloError> check_slide_raster_request(const Presentation& document,
                                                           const std::vector<std::uint64_t>& selection, double dpi) {
  if (auto failure = raster::check_raster_dpi(dpi)) return std::unexpected(render_failure(std::move(*failure)));
  if (auto fault = raster::check_raster_selection(selection, document.slides.size())) {
    // An unknown index keeps its own error kind with the index and slide count, so a caller can
    // tell it from the other refusals, which are text only.
    if (auto* unknown = std::get_if<raster::UnknownSlideIndex>(&*fault))
      return std::unexpected(KavloError::UnknownSlideIndex{static_cast<std::size_t>(unknown->index),
                                                           static_cast<std::size_t>(unknown->slide_count)});
    return std::unexpected(render_failure(std::move(std::get<std::string>(*fault))));
  }
  // A deck that states no slide size is measured with the default one. The budget check gets the
  // size of one slide and the DPI, not the number of slides selected.
  const SlideSize size = slide_size(document).value_or(SlideSize{kDefaultSlideWidth, kDefaultSlideHeight});
  if (auto failure = raster::check_slide_size_budget(size.cx, size.cy, dpi))
    return std::unexpected(render_failure(std::move(*failure)));
  return {};
}

std::expected<raster::RasterOutput, KavloError> render_slide_images(
    const Presentation& document, const std::vector<text::CallerFont>& caller_fonts,
    const std::optional<std::vector<std::uint64_t>>& selection, const raster::RasterOptions& options) {
  std::vector<std::uint64_t> every;
  if (!selection) {
    every.resize(document.slides.size());
    // Indexes are zero-based: a deck of three slides gives 0, 1, 2.
    std::iota(every.begin(), every.end(), std::uint64_t{0});
  }
  const std::vector<std::uint64_t>& chosen = selection ? *selection : every;
  // Every slide of a deck without slides is no image at all, whatever the
  // format (the DPI is checked all the same).
  if (!selection && document.slides.empty()) {
    // This case returns before the request check, which refuses an empty selection; a caller's own
    // empty list still goes there and fails.
    if (auto failure = raster::check_raster_dpi(options.dpi)) return std::unexpected(render_failure(std::move(*failure)));
    return raster::RasterOutput(std::vector<std::string>());
  }
  KAVLO_TRY(check_slide_raster_request(document, chosen, options.dpi));
  // Only the selected slides are rendered; each page is painted as soon as
  // it is drawn and let go of, so a call holds one page at a time, not the
  // deck, and costs its selection, not the deck.
  auto exporter = raster::RasterSelectionExport::start(chosen, document.slides.size(), options);
  if (!exporter) return std::unexpected(render_failure(raster::raster_call_message(exporter.error())));
  // `position` is the slide's place in the deck, not in the selection: for a selection of 4, 1 the
  // sink gets 1 first, then 4. An error returned here stops the run before the next slide is
  // built.
  const PageSink sink = [&](std::size_t position, std::shared_ptr<const scene::PageModel> page,
                            const std::vector<scene::PageFont>& fonts) -> std::expected<void, KavloError> {
    auto painted = exporter->add_page(position, std::move(page), fonts);
    if (!painted) return std::unexpected(render_failure(raster::raster_call_message(painted.error())));
    return {};
  };
  auto pages = render_all_pages(document, caller_fonts, &sink, selection ? &chosen : nullptr);
  // The result is looked at only for failure, which may be the sink's own error passed through
  // unchanged. The render's diagnostics are not handed on.
  KAVLO_TRY(pages);
  // Finishing uses up the exporter, so it comes after the last page has been added.
  auto output = std::move(*exporter).finish();
  if (!output) return std::unexpected(render_failure(raster::raster_call_message(output.error())));
  return std::move(*output);
}

std::expected<SlidePngs, KavloError> render_all_slide_pngs(const Presentation& document,
                                                           const std::vector<text::CallerFont>& caller_fonts,
                                                           double dpi) {
  auto pages = render_all_pages(document, caller_fonts);
  KAVLO_TRY(pages);
  auto images = raster::rasterize_page_list(*pages, dpi);
  if (!images) return std::unexpected(render_failure(std::move(images.error())));
  // The search needs the pages still in place, so only the diagnostics are moved out, and last.
  for (const pdf::UncoveredCharacter& character : pdf::find_uncovered_characters(*pages))
    pages->diagnostics.push_back(pdf::format_uncovered_character(character));
  return SlidePngs{std::move(*images), std::move(pages->diagnostics)};
}

std::expected<SlidePng, KavloError> render_slide_png_image(const Presentation& document,
                                                           const std::vector<text::CallerFont>& caller_fonts,
                                                           std::uint64_t index, double dpi) {
  auto pages = render_all_pages(document, caller_fonts);
  KAVLO_TRY(pages);
  auto image = raster::render_slide_png(*pages, index, dpi);
  if (!image) return std::unexpected(render_failure(std::move(image.error())));
  // The slide's own diagnostics: every slide is rendered, but the others'
  // findings are not this image's.
  std::vector<std::string> diagnostics;
  // The index is compared at its full 64 bits before it is narrowed, so a huge value cannot wrap
  // onto a real slide. An index past the end leaves the diagnostics empty.
  if (index < pages->page_diagnostics.size()) diagnostics = std::move(pages->page_diagnostics[std::size_t(index)]);
  if (index < pages->pages.size() && pages->pages[std::size_t(index)])
    for (const pdf::UncoveredCharacter& character : pdf::find_uncovered_characters(*pages->pages[std::size_t(index)]))
      diagnostics.push_back(pdf::format_uncovered_character(character));
  return SlidePng{std::move(*image), std::move(diagnostics)};
}

}  // namespace kavlo::engine
