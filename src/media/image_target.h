// Whether a part reached through an image relationship really holds what
// its content type claims: the bytes are of a recognised format, the
// content type is that format's own, and a raster format decodes within
// the bounds of decode_picture_bounded. Element XML replacement runs this
// on every image its new XML refers to.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "media/image_format.h"
#include "media/picture_decode.h"

namespace kavlo::media {

enum class ImageTargetVerdict : std::uint8_t {
  Decodes,              // PNG, JPEG, GIF, BMP or TIFF under its own type, decoded within the bounds
  UnknownFormat,        // no format recognised from the bytes
  ContentTypeMismatch,  // the content type is absent or not the format's own
  NotDecodable,         // WebP, SVG, EMF or WMF under its own type: cannot be proved by decoding
  DecodeFailed,         // a raster format that fails bounded decoding (`failure` says why)
};

struct ImageTargetCheck {
  ImageTargetVerdict verdict = ImageTargetVerdict::UnknownFormat;
  std::optional<ImageFormat> format;            // as sniffed, when one was
  std::optional<PictureDecodeFailure> failure;  // with DecodeFailed
};

// Checks in that order: the sniffed format, the content type (compared
// whole, ASCII case ignored, with image_content_type of the format), then
// bounded decoding of the raster formats.
ImageTargetCheck check_image_target(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace kavlo::media
