// Pictures made ready for image objects: JPEG passed through with the colour
// space its component count gives (CMYK decoded to RGB where only RGB may
// stand), every PNG decoded to 8-bit samples with a
// separate alpha channel, within the bounded-decoding limits.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kavlo::pdf::detail {

struct PreparedImage {
  std::string samples;               // JPEG: the file bytes; else 8-bit samples, rows top down
  std::optional<std::string> alpha;  // one byte per pixel; absent when opaque
  std::string color_space;           // "DeviceRGB", "DeviceGray" or "DeviceCMYK"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool is_jpeg = false;
  bool inverted_cmyk = false;  // Adobe CMYK JPEG data, stored inverted
};

// The image, or the text of the diagnostic that says why it is drawn as its
// rectangle instead. With `rgb_only` (files under an sRGB output intent) a
// CMYK JPEG is decoded and its samples converted to RGB instead of being
// passed through.
std::expected<PreparedImage, std::string> prepare_image(std::string_view bytes, std::string_view content_type,
                                                        bool rgb_only = false);

}  // namespace kavlo::pdf::detail
