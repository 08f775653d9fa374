// Shared body of the bounded-decoding fuzz targets: any bytes decode or
// fail with one of the fixed reasons, never touching memory outside the
// input, and what a success implies holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/image_dimensions.h"
#include "media/image_format.h"
#include "media/picture_decode.h"

namespace kavlo::fuzz {

inline void check_bounded_decode(const std::uint8_t* data, std::size_t size, media::ImageFormat format) {
  using namespace media;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto failure = decode_picture_bounded(bytes, format);
  if (failure) {
    if (picture_decode_message(*failure).empty()) __builtin_trap();
    // The PNG and BMP reasons belong to their formats alone.
    if (*failure == PictureDecodeFailure::AnimatedPng && format != ImageFormat::Png) __builtin_trap();
    if ((*failure == PictureDecodeFailure::CompressedBmp || *failure == PictureDecodeFailure::InvalidBmp) &&
        format != ImageFormat::Bmp)
      __builtin_trap();
    return;
  }
  // A decoded picture is of a decodable format, and its header (where one
  // can be read alone) states a size within the bound.
  if (format == ImageFormat::WebP || format == ImageFormat::Svg || format == ImageFormat::Emf ||
      format == ImageFormat::Wmf)
    __builtin_trap();
  if (format == ImageFormat::Png || format == ImageFormat::Jpeg) {
    const auto info = read_image_dimensions(bytes);
    if (format == ImageFormat::Png && !info) __builtin_trap();
    if (info && !within_picture_dimensions(info->width, info->height)) __builtin_trap();
  }
  if (format == ImageFormat::Jpeg && (size < 3 || data[0] != 0xFF || data[1] != 0xD8)) __builtin_trap();
  if (format == ImageFormat::Gif && (size == 0 || data[size - 1] != 0x3B)) __builtin_trap();
}

}  // namespace kavlo::fuzz
