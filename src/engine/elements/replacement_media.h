// What a replaced element's image or media target must really hold. These
// two functions are the one place the reference check asks about media
// content, so that stronger detection can take their place unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "engine/document/media.h"

namespace kavlo::engine::shapes {

// Nothing when `payload`, recognised as `format` (PNG, JPEG, GIF, BMP or
// TIFF), decodes as that format within the bounded decoder's input and pixel
// limits; else the decoder's message.
std::expected<void, std::string> check_image_decodes(ImageFormat format, std::string_view payload);

enum class MediaRole : std::uint8_t { Audio, Video };

// Whether `content_type` is an audio (or video) type the deck model plays
// and `payload` looks like such a file.
bool media_payload_accepted(MediaRole role, std::string_view content_type, std::string_view payload);

}  // namespace kavlo::engine::shapes
