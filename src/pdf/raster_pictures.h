// Pixels of the picture kinds that are neither JPEG nor PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/image_format.h"

namespace kavlo::pdf::detail {

struct Rgba {
  std::uint32_t width = 0, height = 0;
  std::string pixels;  // 4 bytes per pixel, rows top down
};

// GIF (first frame), BMP (uncompressed or bit fields) and TIFF (first page)
// as RGBA, for bytes the media layer's bounded decoding has accepted.
std::optional<Rgba> decode_raster_picture(std::string_view bytes, media::ImageFormat format);

}  // namespace kavlo::pdf::detail
