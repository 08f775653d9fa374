// Fuzz target for image sniffing and header dimensions: any bytes give an
// answer without reading outside them; a size read from a header is never
// zero, belongs to a raster format the sniffer agrees on, and the answers
// do not change when the bytes are asked twice. The same bytes as a part
// name must not crash the part-name number reader either, and the media
// type checks answer consistently for the bytes as content and as a type.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/image_dimensions.h"
#include "media/image_format.h"
#include "media/media_types.h"
#include "media/part_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavlo::media;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto format = sniff_image_format(bytes);
  if (sniff_image_format(bytes) != format) __builtin_trap();
  const auto info = read_image_dimensions(bytes);
  if (info) {
    if (!format || info->format != *format) __builtin_trap();
    if (info->width == 0 || info->height == 0 || info->channels == 0 || info->bit_depth == 0) __builtin_trap();
    if (*format == ImageFormat::Tiff || *format == ImageFormat::Svg || *format == ImageFormat::Emf ||
        *format == ImageFormat::Wmf)
      __builtin_trap();
    for (const auto& dpi : {info->dpi_x, info->dpi_y})
      if (dpi && (!std::isfinite(*dpi) || *dpi <= 0)) __builtin_trap();
    if (read_image_dimensions(bytes) != info) __builtin_trap();
  }
  (void)image_format_from_extension(bytes.substr(0, 8));
  // The bytes as a content type: the syntax check agrees with its parts; the
  // rule a type carries does not depend on the bytes asked with it.
  if (check_mime_syntax(bytes)) {
    const std::size_t slash = bytes.find('/');
    if (slash == std::string_view::npos || !is_mime_token(bytes.substr(0, slash)) ||
        !is_mime_token(bytes.substr(slash + 1)))
      __builtin_trap();
  }
  const bool has_rule = media_bytes_match_type({}, bytes) != MediaTypeMatch::NoRule;
  if ((media_bytes_match_type(bytes, bytes) != MediaTypeMatch::NoRule) != has_rule) __builtin_trap();
  if (has_rule && media_bytes_match_type({}, bytes) != MediaTypeMatch::DoesNotMatch) __builtin_trap();
  for (std::string_view type : {"audio/mpeg", "audio/wav", "video/mp4", "video/quicktime"})
    if (media_target_accepted(bytes, type, MediaRelationship::Audio) &&
        media_bytes_match_type(bytes, type) != MediaTypeMatch::Matches)
      __builtin_trap();
  if (auto n = part_name_number(bytes, "/ppt/media", "image"); n && *n == 0) __builtin_trap();
  return 0;
}
