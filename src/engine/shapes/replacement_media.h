// What a replaced element's image or media target must really hold. These
// two functions are the one place the reference check asks about media
// content, so that stronger detection can take their place unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "engine/media.h"

namespace kavlo::engine::shapes {

// Nothing when `payload`, recognised as `format` (PNG, JPEG, GIF, BMP or
// TIFF), holds a picture of that format; else the reason. Today the header
// must read as that format (TIFF is taken on its signature); bounded
// decoding, with its input and pixel limits, takes this place once the
// media library has it.
std::expected<void, std::string> check_image_decodes(ImageFormat format, std::string_view payload);

enum class MediaRole : std::uint8_t { Audio, Video };

// Whether `content_type` is an audio (or video) type the deck model plays
// and `payload` looks like such a file.
bool media_payload_accepted(MediaRole role, std::string_view content_type, std::string_view payload);

}  // namespace kavlo::engine::shapes
