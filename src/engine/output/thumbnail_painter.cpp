#include "engine/output/thumbnail_painter.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/document/presentation.h"
#include "engine/output/render_pipeline.h"
#include "raster/budget.h"
#include "raster/raster.h"

namespace kavlo::engine {

namespace {

// The message the page taker stops the run with once the first page is
// painted: the later slides are not built.
constexpr std::string_view kFirstPageTaken = "thumbnail page taken";

}  // namespace

std::expected<std::string, KavloError> paint_first_slide_thumbnail(const Presentation& document,
                                                                   const opc::Package& written,
                                                                   const ThumbnailRequest& request) {
  if (request.width == 0 || request.height == 0)
    return std::unexpected(KavloError::Render{"thumbnail size must be positive"});
  std::optional<std::string> image;
  std::optional<std::string> failure;
  const PageSink sink = [&](std::size_t, std::shared_ptr<const scene::PageModel> page,
                            const std::vector<scene::PageFont>& fonts) -> std::expected<void, KavloError> {
    if (page->width <= 0 || page->height <= 0) {
      failure = "the first slide has no size";
    } else {
      // Pixels are the page's points scaled up to the next whole pixel:
      // the scale is taken a hair below the exact one, so that the side
      // that fits exactly is not rounded past the part's size.
      const double dpi =
          std::min(request.width * 72.0 / page->width, request.height * 72.0 / page->height) * (1.0 - 1e-9);
      raster::PixelBudget budget;
      auto pixmap = raster::rasterize_page(*page, fonts, false, dpi, budget);
      if (!pixmap) failure = "the first slide cannot be painted";
      else if (auto encoded = request.jpeg ? raster::encode_jpeg(*pixmap, 90) : raster::encode_png(*pixmap))
        image = std::move(*encoded);
      else failure = "the thumbnail cannot be encoded";
    }
    return std::unexpected(KavloError::Render{std::string(kFirstPageTaken)});
  };
  auto run = render_presentation_pages(document, written, {}, &sink);
  if (image) return std::move(*image);
  if (failure) return std::unexpected(KavloError::Render{std::move(*failure)});
  if (!run) return std::unexpected(std::move(run.error()));
  return std::unexpected(KavloError::Render{"the deck has no slide to draw"});
}

ThumbnailPainter first_slide_thumbnail_painter() { return &paint_first_slide_thumbnail; }

}  // namespace kavlo::engine
