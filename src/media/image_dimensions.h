// The pixel size, resolution and sample layout of a raster image, read from
// its file header alone (no pixel data is decoded). Every rule the header
// breaks, truncation anywhere included, gives none: there is no partial
// result and nothing is ever read outside the given bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "media/image_format.h"

namespace kavlo::media {

struct ImageInfo {
  std::optional<double> dpi_x;  // dots per inch, when the file states it
  std::optional<double> dpi_y;
  std::uint32_t width = 0;   // pixels, never 0
  std::uint32_t height = 0;  // pixels, never 0
  bool has_alpha = false;
  ImageFormat format = ImageFormat::Png;  // Png, Jpeg, Gif, Bmp or WebP
  std::uint8_t bit_depth = 0;  // bits per sample as the header states it
  std::uint8_t channels = 0;   // samples per pixel (JPEG: its component count)
  bool operator==(const ImageInfo&) const = default;
};

// PNG, JPEG, GIF, BMP and WebP headers; TIFF, SVG, EMF, WMF and
// unrecognised bytes give none.
std::optional<ImageInfo> read_image_dimensions(std::string_view bytes);

}  // namespace kavlo::media
