/*
 * Limits picture size, sends bytes to the decoder of their format and checks BMP files itself.
 * Both entry points refuse oversized input before looking at the format. decode_picture_bounded
 * only tells whether the body holds up; decode_picture_pixels also hands the decoders a sink for
 * the pixels. check_bmp_bounded serves both, as the whole answer for the first and as the gate
 * before decode_bmp_pixels for the second.
 */
#include "media/picture_decode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/limits.h"
#include "media/byte_order.h"
#include "media/decoders.h"
#include "media/picture_pixels.h"

namespace kavlo::media {

namespace {

using detail::DecodeResult;

using detail::le16;
using detail::le32;
using detail::u8;

constexpr DecodeResult kInvalidBmp = PictureDecodeFailure::InvalidBmp;

// The palette indexes of a 1-, 4- or 8-bit bitmap, every pixel of every
// row, the pixels of a byte from its most significant bits down.
bool bmp_indexes_fit(std::string_view b, std::size_t pixels, std::uint64_t stride, std::uint64_t width,
                     std::uint64_t rows, std::uint32_t bits, std::uint64_t colours) {
  // At 4 bits a byte holds 2 pixels and the mask is 15; pixel 3 is in byte 1 with shift 8 - 4 * 2
  // = 0, the low half.
  const std::uint32_t per_byte = 8 / bits;
  const std::uint32_t mask = (1u << bits) - 1;
  // The caller must first have shown that all rows lie inside b. Padding after the last pixel of a
  // row is not examined.
  for (std::uint64_t row = 0; row < rows; ++row) {
    const std::size_t start = pixels + static_cast<std::size_t>(row * stride);
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::uint32_t byte = u8(b, start + static_cast<std::size_t>(x / per_byte));
      const std::uint32_t shift = 8 - bits * static_cast<std::uint32_t>(x % per_byte + 1);
      // Indexes count from zero, so one equal to the number of colours is already past the
      // palette.
      if (((byte >> shift) & mask) >= colours) return false;
    }
  }
  return true;
}

}  // namespace

bool within_picture_dimensions(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0 || width > base::kMaxPictureSide || height > base::kMaxPictureSide) return false;
  return width * height <= base::kMaxPicturePixels;  // both at most 2^14: no overflow
}

std::string_view picture_decode_message(PictureDecodeFailure failure) {
  // Without a default label, compilers can warn when a new failure has no text; the return below
  // covers InvalidBody and values outside the enum.
  switch (failure) {
    case PictureDecodeFailure::CompressedByteLimit: return "picture exceeds the compressed byte limit";
    case PictureDecodeFailure::Dimensions: return "picture dimensions exceed the bounded decode limit";
    case PictureDecodeFailure::AnimatedPng: return "animated PNG body is unsupported";
    case PictureDecodeFailure::CompressedBmp: return "compressed BMP body is unsupported";
    case PictureDecodeFailure::InvalidBmp: return "invalid or unsupported BMP pixel body";
    case PictureDecodeFailure::InvalidBody: break;
  }
  return "invalid or unsupported picture body";
}

std::optional<PictureDecodeFailure> decode_picture_bounded(std::string_view bytes, ImageFormat format) {
  if (bytes.size() > base::kMaxPictureInputBytes) return PictureDecodeFailure::CompressedByteLimit;
  switch (format) {
    case ImageFormat::Png: return detail::decode_png_bounded(bytes);
    case ImageFormat::Jpeg: return detail::decode_jpeg_bounded(bytes);
    case ImageFormat::Gif: return detail::decode_gif_bounded(bytes);
    case ImageFormat::Bmp: return detail::check_bmp_bounded(bytes);
    case ImageFormat::Tiff: return detail::decode_tiff_bounded(bytes);
    case ImageFormat::WebP:
    case ImageFormat::Svg:
    case ImageFormat::Emf:
    case ImageFormat::Wmf: break;
  }
  // Formats without a bounded decoder fail unread. check_image_target answers NotDecodable for
  // them before it would get here.
  return PictureDecodeFailure::InvalidBody;
}

PixelsOutcome decode_picture_pixels(std::string_view bytes, ImageFormat format, PixelSink& sink,
                                    std::optional<PictureDecodeFailure>* failure) {
  if (bytes.size() > base::kMaxPictureInputBytes) {
    if (failure) *failure = PictureDecodeFailure::CompressedByteLimit;
    return PixelsOutcome::Undecodable;
  }
  // The JPEG and SVG calls take no reason, so their failures are reported as InvalidBody below.
  std::optional<PictureDecodeFailure> reason;
  PixelsOutcome outcome = PixelsOutcome::Undecodable;
  switch (format) {
    case ImageFormat::Png: outcome = detail::decode_png_pixels(bytes, sink, &reason); break;
    case ImageFormat::Jpeg: outcome = detail::decode_jpeg_pixels(bytes, sink); break;
    case ImageFormat::Gif: outcome = detail::decode_gif_pixels(bytes, sink, &reason); break;
    case ImageFormat::Bmp:
      // The pixel reader relies on the checks having passed.
      reason = detail::check_bmp_bounded(bytes);
      if (!reason) outcome = detail::decode_bmp_pixels(bytes, sink);
      break;
    case ImageFormat::Tiff: outcome = detail::decode_tiff_pixels(bytes, sink, &reason); break;
    case ImageFormat::Svg: outcome = detail::decode_svg_pixels(bytes, sink); break;
    // Metafiles are played by the metafile reader above this layer.
    case ImageFormat::Emf:
    case ImageFormat::Wmf:
    case ImageFormat::WebP: break;
  }
  // The caller's failure is written only for Undecodable and keeps its old value on other
  // outcomes; the pointer may be null.
  if (outcome == PixelsOutcome::Undecodable && failure) *failure = reason.value_or(PictureDecodeFailure::InvalidBody);
  return outcome;
}

// A BMP has no decoder here: its headers, layout and palette indexes are
// checked directly, which is all decoding an uncompressed bitmap could fail on.
DecodeResult detail::check_bmp_bounded(std::string_view b) {
  // 14 bytes of file header and the 4-byte size that opens the info header, which selects the
  // layout.
  if (b.size() < 18) return kInvalidBmp;
  const std::uint32_t header = le32(b, 14);
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t bits = 0;
  std::uint64_t colours = 0;
  std::uint64_t entry = 0;
  // The oldest header has 16-bit sides, 3-byte palette entries and no colour count, so colours
  // stays 0 and means a full palette.
  if (header == 12) {
    if (b.size() < 26) return kInvalidBmp;
    width = le16(b, 18);
    height = le16(b, 20);
    planes = le16(b, 22);
    bits = le16(b, 24);
    entry = 3;
  } else if (header == 40 || header == 52 || header == 56 || header == 108 || header == 124) {
    if (b.size() < 34) return kInvalidBmp;
    // Every non-zero compression value is refused, bit-field masks included, not just run-length
    // coding.
    if (le32(b, 30) != 0) return PictureDecodeFailure::CompressedBmp;
    const auto signed_width = static_cast<std::int32_t>(le32(b, 18));
    const auto signed_height = static_cast<std::int32_t>(le32(b, 22));
    // INT32_MIN has no positive counterpart, so std::abs on it would be undefined. A height of
    // zero passes here and fails as Dimensions.
    if (signed_width <= 0 || signed_height == INT32_MIN) return kInvalidBmp;
    // The colour count read below occupies bytes 46 to 49.
    if (b.size() < 50) return kInvalidBmp;
    width = static_cast<std::uint64_t>(signed_width);
    height = static_cast<std::uint64_t>(std::abs(signed_height));  // negative: stored top-down
    planes = le16(b, 26);
    bits = le16(b, 28);
    colours = le32(b, 46);
    entry = 4;
  } else {
    return kInvalidBmp;
  }
  if (!within_picture_dimensions(width, height)) return PictureDecodeFailure::Dimensions;
  if (planes != 1) return kInvalidBmp;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return kInvalidBmp;
  const bool indexed = bits <= 8;
  if (indexed) {
    // Zero stands for the full palette: an 8-bit file with count 0 has 256 colours.
    const std::uint64_t most = std::uint64_t{1} << bits;
    if (colours > most) return kInvalidBmp;
    if (colours == 0) colours = most;
  }
  // For a 40-byte header and 256 colours this is 40 + 4 * 256 + 14 = 1078. The count is not capped
  // above 8 bits, but 64-bit arithmetic holds any 32-bit count.
  const std::uint64_t palette_end = header + entry * colours + 14;
  const std::uint64_t pixels = le32(b, 10);
  // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so 16
  // bytes.
  const std::uint64_t stride = (width * bits + 31) / 32 * 4;
  const std::uint64_t pixel_end = pixels + stride * height;
  const std::uint64_t file_size = le32(b, 2);
  // Bytes after the declared file size are tolerated, but a file shorter than it is not, and the
  // pixels must end within both.
  if (palette_end > pixels || pixel_end > file_size || pixel_end > b.size() || b.size() < file_size)
    return kInvalidBmp;
  // Must follow the layout test, which proves that the rows read here lie inside b.
  if (indexed && !bmp_indexes_fit(b, static_cast<std::size_t>(pixels), stride, width, height, bits, colours))
    return kInvalidBmp;
  return std::nullopt;
}

}  // namespace kavlo::media
