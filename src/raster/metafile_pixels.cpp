/*
 * Turns a metafile into a one-page scene, rasterises that page, and hands the pixels to the sink
 * as straight RGBA rows from the top down. The sink hears nothing until the whole page is painted:
 * begin comes once, then the rows in order, and a false from either ends the decode as Refused.
 * Painting draws on a pixel budget local to the call. Other formats go on to the media decoder.
 */
#include "raster/metafile_pixels.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/limits.h"
#include "metafile/reader.h"
#include "raster/raster.h"
#include "render/metafile_drawing.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"

namespace kavlo::raster {

media::PixelsOutcome decode_metafile_pixels(std::string_view bytes, media::ImageFormat format, media::PixelSink& sink) {
  if (format != media::ImageFormat::Wmf && format != media::ImageFormat::Emf) return media::PixelsOutcome::Undecodable;
  const metafile::Picture picture = metafile::read_metafile(bytes, format);
  // The frame in inches: the bounds in device units of 96 to the inch.
  const double unit = picture.pixel * 96;
  const double inches_w = picture.bounds.width() / unit, inches_h = picture.bounds.height() / unit;
  // A zero unit gives infinity or NaN and empty bounds give 0; both stop here, so the divisions by
  // inches below have a positive divisor.
  if (!std::isfinite(inches_w) || !std::isfinite(inches_h) || !(inches_w > 0) || !(inches_h > 0))
    return media::PixelsOutcome::Undecodable;
  double dpi = base::kMetafileDrawingDpi;
  const double side = static_cast<double>(base::kMaxPictureSide);
  dpi = std::min({dpi, side / inches_w, side / inches_h});
  const double most = static_cast<double>(base::kMaxMetafileDrawingPixels);
  // Pixels grow with the square of the DPI, hence the root: were the bound 2,000,000, a 20 by 10
  // inch frame would get sqrt(2000000 / 200) = 100 DPI, or 2000 by 1000.
  if (inches_w * inches_h * dpi * dpi > most) dpi = std::sqrt(most / (inches_w * inches_h));
  auto fonts = text::build_font_database({}, {});
  if (!fonts) return media::PixelsOutcome::Undecodable;
  text::LayoutWorkspace workspace;
  std::vector<std::string> notes;
  scene::PageModel page;
  // Whole pixels: the page is as wide as the pixels it gives at the DPI.
  const double w_px = std::max(1.0, std::floor(inches_w * dpi)), h_px = std::max(1.0, std::floor(inches_h * dpi));
  page.width = w_px * 72 / dpi;
  page.height = h_px * 72 / dpi;
  page.items = render::metafile_page_items(picture, {0, 0, page.width, page.height}, *fonts, workspace, notes);
  const auto page_fonts = text::collect_page_fonts(*fonts);
  PixelBudget budget;
  auto pixmap = rasterize_page(page, page_fonts, true, dpi, budget);
  if (!pixmap) return media::PixelsOutcome::Undecodable;
  const std::uint32_t width = pixmap->width(), height = pixmap->height();
  if (!sink.begin(media::PictureHeader{width, height, media::PixelLayout::Rgba})) return media::PixelsOutcome::Refused;
  std::string row;
  std::vector<std::uint8_t> straight(std::size_t{width} * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    // append_rgba_row adds to the string, so the previous row has to go first.
    row.clear();
    pixmap->append_rgba_row(y, row);
    for (std::size_t i = 0; i + 3 < row.size() && i + 3 < straight.size(); i += 4) {
      const std::uint32_t a = static_cast<unsigned char>(row[i + 3]);
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t v = static_cast<unsigned char>(row[i + c]);
        // Undoes the premultiplication, rounding to nearest: v 64 at alpha 128 gives (16320 + 64)
        // / 128 = 128. Alpha 0 is split off to avoid dividing by zero.
        straight[i + c] = static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (v * 255 + a / 2) / a));
      }
      straight[i + 3] = static_cast<std::uint8_t>(a);
    }
    if (!sink.row(y, straight.data())) return media::PixelsOutcome::Refused;
  }
  return media::PixelsOutcome::Decoded;
}

media::PixelsOutcome decode_any_picture_pixels(std::string_view bytes, media::ImageFormat format,
                                               media::PixelSink& sink,
                                               std::optional<media::PictureDecodeFailure>* failure) {
  if (format == media::ImageFormat::Wmf || format == media::ImageFormat::Emf) {
    const auto outcome = decode_metafile_pixels(bytes, format, sink);
    // A refusal by the sink leaves `failure` untouched.
    if (outcome == media::PixelsOutcome::Undecodable && failure) *failure = media::PictureDecodeFailure::InvalidBody;
    return outcome;
  }
  return media::decode_picture_pixels(bytes, format, sink, failure);
}

}  // namespace kavlo::raster
