// PNG: the chunk structure and every chunk's CRC are checked here first
// (libpng forgives some of what is refused), then libpng's simplified API
// decodes the image into one RGBA buffer. That API catches libpng's errors
// inside libpng itself, so no longjmp ever crosses a frame of ours, and it
// keeps warnings to itself.
#include <png.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/limits.h"
#include "media/byte_order.h"
#include "media/decoders.h"
#include "media/image_dimensions.h"

namespace kavlo::media::detail {

namespace {

// CRC-32 of the PNG standard, over the chunk type and data.
std::uint32_t chunk_crc(std::string_view type_and_data) {
  uLong crc = crc32(0, nullptr, 0);
  std::size_t done = 0;
  while (done < type_and_data.size()) {
    const std::size_t step = std::min<std::size_t>(type_and_data.size() - done, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(type_and_data.data() + done), static_cast<uInt>(step));
    done += step;
  }
  return static_cast<std::uint32_t>(crc);
}

// Walks the chunks from after the signature to IEND, which must end the input.
DecodeResult check_png_chunks(std::string_view b) {
  if (b.size() < 9) return kInvalidBody;
  std::size_t at = 8;
  while (at < b.size()) {
    if (b.size() - at < 4) return kInvalidBody;
    const std::uint64_t length = be32(b, at);
    if (length + 12 > b.size() - at) return kInvalidBody;
    const std::string_view type = b.substr(at + 4, 4);
    if (type == "acTL" || type == "fcTL" || type == "fdAT") return PictureDecodeFailure::AnimatedPng;
    const std::size_t data_end = at + 8 + static_cast<std::size_t>(length);
    if (chunk_crc(b.substr(at + 4, 4 + static_cast<std::size_t>(length))) != be32(b, data_end)) return kInvalidBody;
    const std::size_t end = data_end + 4;
    if (type == "IEND") {
      if (length != 0 || end != b.size()) return kInvalidBody;
      return std::nullopt;
    }
    at = end;
  }
  return kInvalidBody;
}

}  // namespace

DecodeResult decode_png_bounded(std::string_view b) {
  const auto info = read_image_dimensions(b);
  if (!info) return kInvalidBody;
  if (!within_picture_dimensions(info->width, info->height)) return PictureDecodeFailure::Dimensions;
  if (auto failure = check_png_chunks(b)) return failure;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, b.data(), b.size())) {
    png_image_free(&image);
    return kInvalidBody;
  }
  // The header libpng read is the one checked above; test again all the same
  // before sizing the buffer from it.
  if (!within_picture_dimensions(image.width, image.height)) {
    png_image_free(&image);
    return PictureDecodeFailure::Dimensions;
  }
  image.format = PNG_FORMAT_RGBA;
  const std::uint64_t size = PNG_IMAGE_SIZE(image);
  if (size > base::kMaxPictureDecodedBytes) {
    png_image_free(&image);
    return kInvalidBody;
  }
  std::unique_ptr<png_byte[]> pixels(new (std::nothrow) png_byte[static_cast<std::size_t>(size)]);
  if (!pixels) {
    png_image_free(&image);
    return kInvalidBody;
  }
  // finish_read frees libpng's state whether it succeeds or not.
  const int ok = png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr);
  png_image_free(&image);
  return ok ? std::nullopt : kInvalidBody;
}

}  // namespace kavlo::media::detail
