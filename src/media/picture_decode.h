// Bounded picture decoding: proves that picture bytes are a complete raster
// image of a supported kind (PNG, JPEG, GIF, BMP or TIFF) whose decoded size
// stays within fixed bounds. Every frame or page is decoded and thrown away;
// the caller learns only success or one fixed reason. Every limit is tested
// before the memory it guards is allocated, the decoders never longjmp
// through frames of ours that hold resources, and no decoder prints
// anything or ends the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "media/image_format.h"

namespace kavlo::media {

enum class PictureDecodeFailure : std::uint8_t {
  CompressedByteLimit,  // the input is longer than 128 MiB
  Dimensions,           // a side is 0 or above 16384, or above 16,777,216 pixels
  AnimatedPng,          // a PNG with acTL, fcTL or fdAT
  CompressedBmp,        // a BMP info header declaring compression
  InvalidBmp,           // BMP headers, layout or palette indexes that fail
  InvalidBody,          // everything else, decoder errors included
};

// The fixed message of a failure: "picture exceeds the compressed byte
// limit", "picture dimensions exceed the bounded decode limit", "animated PNG
// body is unsupported", "compressed BMP body is unsupported", "invalid or
// unsupported BMP pixel body", "invalid or unsupported picture body".
std::string_view picture_decode_message(PictureDecodeFailure failure);

// None when `bytes`, taken as `format` (as sniffed), decode within the
// bounds; else the first failure met. WebP, SVG, EMF and WMF always fail
// with InvalidBody.
std::optional<PictureDecodeFailure> decode_picture_bounded(std::string_view bytes, ImageFormat format);

// The dimension bound alone: each side in 1..16384 and at most 16,777,216
// pixels, products formed without overflow.
bool within_picture_dimensions(std::uint64_t width, std::uint64_t height);

}  // namespace kavlo::media
