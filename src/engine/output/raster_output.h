// Raster images of a deck's slides: the render entry cores behind
// Presentation.render_slides, render_all_slides and render_slide_to_png
// (and their diagnostics forms). Each renders every slide of a written-back
// copy of the document and paints the pages it needs; the document is never
// changed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "raster/raster.h"
#include "text/fonts/font_directories.h"

namespace kavlo::engine {

// The checks render_slides makes before anything is rendered, in order: the
// DPI; the selection not empty, every index a slide of the deck
// (UnknownSlideIndex) and none repeated; the decoded size of the selection
// from the deck's slide size. Render errors otherwise.
std::expected<void, KavloError> check_slide_raster_request(const Presentation& document,
                                                           const std::vector<std::uint64_t>& selection, double dpi);

// render_slides after its argument rules: the checks above, every slide
// rendered with the caller's fonts, then the selected pages painted and
// encoded as the options say (one image per selected slide, in selection
// order, or one TIFF of them all). `selection` absent takes every slide.
std::expected<raster::RasterOutput, KavloError> render_slide_images(
    const Presentation& document, const std::vector<text::CallerFont>& caller_fonts,
    const std::optional<std::vector<std::uint64_t>>& selection, const raster::RasterOptions& options);

struct SlidePngs {
  std::vector<std::string> images;       // one PNG per slide, in slide order
  // The render's, in page order, then the characters no face covers.
  std::vector<std::string> diagnostics;
};

// Every slide as an opaque PNG at `dpi`, checked against the DPI range and
// the decoded-output limit after rendering.
std::expected<SlidePngs, KavloError> render_all_slide_pngs(const Presentation& document,
                                                           const std::vector<text::CallerFont>& caller_fonts,
                                                           double dpi);

struct SlidePng {
  std::optional<std::string> image;  // none when the index names no rendered slide
  // That slide's own diagnostics, its uncovered characters last, and the
  // deck's faces left out.
  std::vector<std::string> diagnostics;
};

// The slide at `index` as an opaque PNG; the DPI is checked after rendering
// also when the index names no slide.
std::expected<SlidePng, KavloError> render_slide_png_image(const Presentation& document,
                                                           const std::vector<text::CallerFont>& caller_fonts,
                                                           std::uint64_t index, double dpi);

}  // namespace kavlo::engine
