// TIFF: the chain of image directories is walked here first, so that the
// page count and the size of every entry's values are bounded before
// libtiff reads any of them; then libtiff decodes page after page, each
// into its own RGBA buffer, while the running total of those buffers is
// kept here. libtiff's errors and warnings go to handlers of this decoding
// that stay silent; they return normally, never jump.
#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "base/limits.h"
#include "media/decoders.h"
#include "media/memory_codecs.h"

namespace kavlo::media::detail {

namespace {

// --- The directory walk

struct TiffLayout {
  bool little = true;
  bool big = false;  // BigTIFF: 64-bit counts and offsets
};

std::uint64_t read_uint(std::string_view b, std::size_t at, std::size_t width, bool little) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const std::uint64_t byte = static_cast<unsigned char>(b[at + i]);
    value |= little ? byte << (8 * i) : byte << (8 * (width - 1 - i));
  }
  return value;
}

// Bytes per value of a field type; 0 for a type libtiff skips unread.
std::uint64_t type_size(std::uint64_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;   // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                   // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4; // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // RATIONAL, SRATIONAL, DOUBLE, LONG8, SLONG8, IFD8
    default: return 0;
  }
}

// The header and every directory of the chain: each inside the input, no
// directory visited twice, at most the page bound, and no entry whose
// values exceed the entry bound.
DecodeResult check_tiff_directories(std::string_view b) {
  if (b.size() < 8) return kInvalidBody;
  TiffLayout layout;
  if (b.starts_with("II")) layout.little = true;
  else if (b.starts_with("MM")) layout.little = false;
  else return kInvalidBody;
  const std::uint64_t magic = read_uint(b, 2, 2, layout.little);
  std::uint64_t next = 0;
  if (magic == 42) {
    next = read_uint(b, 4, 4, layout.little);
  } else if (magic == 43) {
    if (b.size() < 16 || read_uint(b, 4, 2, layout.little) != 8 || read_uint(b, 6, 2, layout.little) != 0)
      return kInvalidBody;
    layout.big = true;
    next = read_uint(b, 8, 8, layout.little);
  } else {
    return kInvalidBody;
  }
  const std::size_t count_width = layout.big ? 8 : 2;
  const std::size_t entry_width = layout.big ? 20 : 12;
  const std::size_t offset_width = layout.big ? 8 : 4;
  std::unordered_set<std::uint64_t> seen;
  std::size_t directories = 0;
  while (next != 0) {
    if (++directories > base::kMaxPictureFrames || !seen.insert(next).second) return kInvalidBody;
    if (next > b.size() || b.size() - next < count_width) return kInvalidBody;
    const auto at = static_cast<std::size_t>(next);
    const std::uint64_t entries = read_uint(b, at, count_width, layout.little);
    const std::size_t first = at + count_width;
    if (entries > (b.size() - first) / entry_width) return kInvalidBody;
    const std::size_t after = first + static_cast<std::size_t>(entries) * entry_width;
    if (b.size() - after < offset_width) return kInvalidBody;
    for (std::uint64_t i = 0; i < entries; ++i) {
      const std::size_t entry = first + static_cast<std::size_t>(i) * entry_width;
      const std::uint64_t size = type_size(read_uint(b, entry + 2, 2, layout.little));
      const std::uint64_t count = read_uint(b, entry + 4, layout.big ? 8 : 4, layout.little);
      if (size != 0 && count > base::kMaxTiffEntryValueBytes / size) return kInvalidBody;
    }
    next = read_uint(b, after, offset_width, layout.little);
  }
  return directories == 0 ? kInvalidBody : std::nullopt;
}

// Decodes the page libtiff stands on into its own RGBA buffer; `keep`, when
// given, receives the buffer (rows top down) instead of its being dropped.
DecodeResult decode_page(TIFF* tif, std::uint64_t& total, std::unique_ptr<std::uint32_t[]>* keep,
                         std::uint32_t* kept_width, std::uint32_t* kept_height) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1)
    return kInvalidBody;
  if (!within_picture_dimensions(width, height)) return PictureDecodeFailure::Dimensions;
  const std::uint64_t size = std::uint64_t{width} * height * 4;
  if (size > base::kMaxPictureDecodedBytes - total) return kInvalidBody;
  total += size;
  char message[1024];
  if (TIFFRGBAImageOK(tif, message) != 1) return kInvalidBody;
  std::unique_ptr<std::uint32_t[]> rgba(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(size / 4)]);
  if (!rgba) return kInvalidBody;
  if (TIFFReadRGBAImageOriented(tif, width, height, rgba.get(), ORIENTATION_TOPLEFT, 1) != 1) return kInvalidBody;
  if (keep) {
    *keep = std::move(rgba);
    *kept_width = width;
    *kept_height = height;
  }
  return std::nullopt;
}

// Every page in directory order; the first one's pixels kept when asked.
DecodeResult walk_tiff(std::string_view b, std::unique_ptr<std::uint32_t[]>* first, std::uint32_t* width,
                       std::uint32_t* height) {
  if (auto failure = check_tiff_directories(b)) return failure;
  codec::MemoryInput file{b};
  const codec::TiffHandle tif = codec::open_tiff(file);
  if (!tif) return kInvalidBody;
  std::uint64_t total = 0;
  std::size_t pages = 0;
  for (;;) {
    if (++pages > base::kMaxPictureFrames) return kInvalidBody;
    if (auto failure = decode_page(tif.get(), total, pages == 1 ? first : nullptr, width, height)) return failure;
    if (TIFFLastDirectory(tif.get())) return std::nullopt;
    if (TIFFReadDirectory(tif.get()) != 1) return kInvalidBody;
  }
}

}  // namespace

DecodeResult decode_tiff_bounded(std::string_view b) { return walk_tiff(b, nullptr, nullptr, nullptr); }

PixelsOutcome decode_tiff_pixels(std::string_view b, PixelSink& sink, std::optional<PictureDecodeFailure>* failure) {
  std::unique_ptr<std::uint32_t[]> rgba;
  std::uint32_t width = 0, height = 0;
  if (auto refused = walk_tiff(b, &rgba, &width, &height)) {
    if (failure) *failure = *refused;
    return PixelsOutcome::Undecodable;
  }
  if (!rgba) return PixelsOutcome::Undecodable;
  if (!sink.begin({width, height, PixelLayout::Rgba})) return PixelsOutcome::Refused;
  std::vector<std::uint8_t> row(std::size_t{width} * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t* in = rgba.get() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      row[4 * x] = static_cast<std::uint8_t>(TIFFGetR(in[x]));
      row[4 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(in[x]));
      row[4 * x + 2] = static_cast<std::uint8_t>(TIFFGetB(in[x]));
      row[4 * x + 3] = static_cast<std::uint8_t>(TIFFGetA(in[x]));
    }
    if (!sink.row(y, row.data())) return PixelsOutcome::Refused;
  }
  return PixelsOutcome::Decoded;
}

}  // namespace kavlo::media::detail
