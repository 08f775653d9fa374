// SVG pictures drawn into pixels: librsvg draws the picture into a Cairo
// image at 300 pixels per inch of its own size (96 pixels to the inch),
// bounded in pixels, handed to the sink row by row as straight RGBA. WMF and
// EMF pictures are not drawn here: kavlo's metafile reader plays them into
// page items above this layer (render), and raster paints those into pixels.

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/limits.h"
#include "media/decoders.h"

namespace kavlo::media::detail {

namespace {

struct HandleDeleter {
  void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// The drawing's pixel size: the SVG's own size at 96 pixels to the inch,
// at the drawing resolution, scaled down to the pixel bound, each side at
// least 1.
std::optional<std::pair<std::uint32_t, std::uint32_t>> drawing_size(double svg_width, double svg_height) {
  const double width = svg_width / 96.0 * base::kMetafileDrawingDpi;
  const double height = svg_height / 96.0 * base::kMetafileDrawingDpi;
  if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0)) return std::nullopt;
  const double limit = static_cast<double>(base::kMaxPictureSide);
  double scale = std::min({1.0, limit / width, limit / height});
  const double pixels = width * height * scale * scale;
  const double most = static_cast<double>(base::kMaxMetafileDrawingPixels);
  if (pixels > most) scale *= std::sqrt(most / pixels);
  const auto side = [](double v) {
    return static_cast<std::uint32_t>(std::clamp(std::floor(v), 1.0, static_cast<double>(base::kMaxPictureSide)));
  };
  std::uint32_t w = side(width * scale), h = side(height * scale);
  while (std::uint64_t{w} * h > base::kMaxMetafileDrawingPixels) {  // rounding at the bound
    if (w >= h) --w;
    else --h;
  }
  return std::pair{w, h};
}

PixelsOutcome draw_svg(std::string_view svg, PixelSink& sink) {
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, HandleDeleter> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
  if (error) g_error_free(error);
  if (!handle) return PixelsOutcome::Undecodable;
  double svg_width = 0, svg_height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &svg_width, &svg_height)) {
    // No absolute size: the view box gives the proportions.
    gboolean has_width = false, has_height = false, has_viewbox = false;
    RsvgLength length_w{}, length_h{};
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &has_width, &length_w, &has_height, &length_h, &has_viewbox,
                                         &viewbox);
    if (!has_viewbox) return PixelsOutcome::Undecodable;
    svg_width = viewbox.width;
    svg_height = viewbox.height;
  }
  if (!std::isfinite(svg_width) || !std::isfinite(svg_height) || !(svg_width > 0) || !(svg_height > 0))
    return PixelsOutcome::Undecodable;
  const auto size = drawing_size(svg_width, svg_height);
  if (!size) return PixelsOutcome::Undecodable;
  const auto [width, height] = *size;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return PixelsOutcome::Undecodable;
  {
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), width / svg_width, height / svg_height);
    const RsvgRectangle viewport{0, 0, svg_width, svg_height};
    const gboolean drawn = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error);
    if (error) g_error_free(error);
    if (!drawn) return PixelsOutcome::Undecodable;
  }
  cairo_surface_flush(surface.get());
  if (!sink.begin(PictureHeader{width, height, PixelLayout::Rgba})) return PixelsOutcome::Refused;
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get()));
  std::vector<std::uint8_t> row(std::size_t{width} * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t p = pixels[x];
      const std::uint32_t a = p >> 24;
      std::uint8_t* out = row.data() + std::size_t{x} * 4;
      const auto straight = [a](std::uint32_t c) {
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
      };
      out[0] = straight((p >> 16) & 0xFF);
      out[1] = straight((p >> 8) & 0xFF);
      out[2] = straight(p & 0xFF);
      out[3] = static_cast<std::uint8_t>(a);
    }
    if (!sink.row(y, row.data())) return PixelsOutcome::Refused;
  }
  return PixelsOutcome::Decoded;
}

}  // namespace

PixelsOutcome decode_svg_pixels(std::string_view bytes, PixelSink& sink) {
  if (bytes.size() > base::kMaxMetafileInputBytes) return PixelsOutcome::Undecodable;
  return draw_svg(bytes, sink);
}

}  // namespace kavlo::media::detail
