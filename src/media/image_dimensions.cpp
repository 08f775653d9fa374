/*
 * Sniffs the format, then hands the bytes to that format's reader, which checks the length before
 * each read and returns its ImageInfo only when every test has passed. The readers don't test the
 * signature again, so they depend on the sniffing having come first. PNG, GIF, BMP and WebP keep
 * their size at known offsets, while a JPEG is walked segment by segment until a frame header
 * turns up. The layout and resolution helpers write into the reader's ImageInfo and may leave it
 * half filled when they return false, so the reader must then drop it.
 */
#include "media/image_dimensions.h"

#include <cstddef>
#include <cstdlib>

#include "media/byte_order.h"

namespace kavlo::media {

namespace {

using Info = std::optional<ImageInfo>;

// Bounds-checked reads: every caller checks `fits` first, so the readers
// themselves never see an offset past the data.
bool fits(std::string_view b, std::size_t at, std::size_t n) { return at <= b.size() && n <= b.size() - at; }
using detail::be16;
using detail::be32;
using detail::le16;
using detail::le24;
using detail::le32;
using detail::u8;
// Reinterprets the 32 bits as two's complement, which BMP needs for its signed fields: 0xFFFFFF9C
// becomes -100.
std::int32_t le_i32(std::string_view b, std::size_t at) { return static_cast<std::int32_t>(le32(b, at)); }

// Turns pixels per metre into dots per inch: 3780 * 0.0254 = 96.012.
constexpr double kInchesPerMetre = 0.0254;

// --- PNG

bool png_layout(std::uint32_t colour, std::uint32_t depth, ImageInfo& info) {
  auto one_of = [depth](std::initializer_list<std::uint32_t> ok) {
    for (std::uint32_t d : ok)
      if (d == depth) return true;
    return false;
  };
  // Each colour type allows its own depths. Palette colour (3) counts as one channel because a
  // pixel stores one index.
  switch (colour) {
    case 0: info.channels = 1; return one_of({1, 2, 4, 8, 16});
    case 2: info.channels = 3; return one_of({8, 16});
    case 3: info.channels = 1; return one_of({1, 2, 4, 8});
    case 4: info.channels = 2; info.has_alpha = true; return one_of({8, 16});
    case 6: info.channels = 4; info.has_alpha = true; return one_of({8, 16});
    default: return false;
  }
}

// Walks the chunks after the header up to the image data for "pHYs".
bool png_resolution(std::string_view b, ImageInfo& info) {
  // The first chunk after IHDR: 8 signature bytes, 8 of length and type, 13 of data and 4 of CRC
  // make 33.
  std::size_t at = 33;
  while (fits(b, at, 1)) {
    // Data that ends exactly between two chunks is accepted by the loop's end; a partial chunk
    // header is not.
    if (!fits(b, at, 8)) return false;
    const std::uint64_t length = be32(b, at);
    const std::string_view type = b.substr(at + 4, 4);
    // Comparing the length with the whole size first keeps the + 4 for the CRC from wrapping where
    // size_t has 32 bits. The CRC must be present but its value is not compared.
    if (length > b.size() || !fits(b, at + 8, static_cast<std::size_t>(length) + 4)) return false;
    if (type == "IDAT" || type == "IEND") return true;
    if (type == "pHYs") {
      if (length != 9) return false;
      const std::size_t data = at + 8;
      const std::uint32_t unit = u8(b, data + 8);
      if (unit == 1) {
        // A zero density states no resolution (as in BMP): a 0 dpi would
        // make every later size computed from it infinite.
        const std::uint32_t x = be32(b, data);
        const std::uint32_t y = be32(b, data + 4);
        if (x != 0) info.dpi_x = x * kInchesPerMetre;
        if (y != 0) info.dpi_y = y * kInchesPerMetre;
      } else if (unit != 0) {
        // Unit 0 gives only a pixel aspect ratio and leaves the dpi unset; a unit above 1 refuses
        // the whole picture.
        return false;
      }
    }
    at += 8 + static_cast<std::size_t>(length) + 4;
  }
  return true;
}

Info read_png(std::string_view b) {
  if (!fits(b, 8, 4) || be32(b, 8) != 13) return std::nullopt;
  if (!fits(b, 12, 4) || b.substr(12, 4) != "IHDR") return std::nullopt;
  if (!fits(b, 16, 8)) return std::nullopt;
  ImageInfo info;
  info.format = ImageFormat::Png;
  info.width = be32(b, 16);
  info.height = be32(b, 20);
  if (info.width == 0 || info.height == 0) return std::nullopt;
  if (!fits(b, 24, 2)) return std::nullopt;
  const std::uint32_t depth = u8(b, 24);
  if (!png_layout(u8(b, 25), depth, info)) return std::nullopt;
  info.bit_depth = static_cast<std::uint8_t>(depth);
  // Compression and filter method have 0 as their only accepted value; the interlace byte below
  // may be 0 or 1.
  if (!fits(b, 26, 2) || u8(b, 26) != 0 || u8(b, 27) != 0) return std::nullopt;
  if (!fits(b, 28, 1) || u8(b, 28) > 1) return std::nullopt;
  // Takes in the CRC of IHDR, so that the chunk walk starts at an offset no greater than the size.
  if (!fits(b, 0, 33)) return std::nullopt;
  if (!png_resolution(b, info)) return std::nullopt;
  return info;
}

// --- JPEG

bool is_frame_marker(std::uint32_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// A JFIF segment's density; false when it breaks the rules.
bool jfif_resolution(std::string_view data, ImageInfo& info) {
  // The explicit length 5 keeps the closing NUL in the comparison; a plain literal would stop
  // before it.
  if (data.size() < 5 || data.substr(0, 5) != std::string_view("JFIF\0", 5)) return true;  // another APP0
  if (data.size() < 12) return false;
  const std::uint32_t unit = u8(data, 7);
  const double x = be16(data, 8);
  const double y = be16(data, 10);
  // Unlike PNG and BMP, where a zero density is merely left out, a zero here refuses the picture.
  if (x == 0 || y == 0) return false;
  switch (unit) {
    // Clears what an earlier JFIF segment may have set, so the last one before the frame header
    // decides.
    case 0: info.dpi_x.reset(); info.dpi_y.reset(); return true;
    case 1: info.dpi_x = x; info.dpi_y = y; return true;
    // Dots per centimetre: 118 becomes 299.72 dpi.
    case 2: info.dpi_x = x * 2.54; info.dpi_y = y * 2.54; return true;
    default: return false;
  }
}

Info read_jpeg(std::string_view b) {
  if (b.size() < 3) return std::nullopt;
  ImageInfo info;
  info.format = ImageFormat::Jpeg;
  std::size_t at = 2;
  for (;;) {
    // A marker starts with 0xFF and may be preceded by more 0xFF fill bytes, which the next loop
    // skips.
    if (!fits(b, at, 1) || u8(b, at) != 0xFF) return std::nullopt;
    while (fits(b, at, 1) && u8(b, at) == 0xFF) ++at;
    if (!fits(b, at, 1)) return std::nullopt;
    const std::uint32_t marker = u8(b, at++);
    if (marker == 0x00 || marker == 0xD9) return std::nullopt;
    // These markers stand alone with no length field, so reading one would take the following
    // marker for a length.
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (!fits(b, at, 2)) return std::nullopt;
    const std::size_t length = be16(b, at);
    // The length counts its own two bytes: 16 leaves 14 bytes of data. Below 2 the subtraction in
    // the next line would wrap.
    if (length < 2 || !fits(b, at, length)) return std::nullopt;
    const std::string_view data = b.substr(at + 2, length - 2);
    if (marker == 0xE0 && !jfif_resolution(data, info)) return std::nullopt;
    if (is_frame_marker(marker)) {
      if (data.size() < 6) return std::nullopt;
      const std::uint32_t precision = u8(data, 0);
      info.height = be16(data, 1);
      info.width = be16(data, 3);
      const std::uint32_t components = u8(data, 5);
      if (precision == 0 || info.height == 0 || info.width == 0 || components == 0) return std::nullopt;
      // Six fixed bytes and three for each component: three components need 15.
      if (data.size() < 3 * components + 6) return std::nullopt;
      info.bit_depth = static_cast<std::uint8_t>(precision);
      info.channels = static_cast<std::uint8_t>(components);
      return info;
    }
    at += length;
  }
}

// --- GIF

Info read_gif(std::string_view b) {
  // The 6 signature bytes and the 7 of the logical screen descriptor. The size read is that of the
  // screen, not of a single frame.
  if (b.size() < 13) return std::nullopt;
  ImageInfo info;
  info.format = ImageFormat::Gif;
  info.width = le16(b, 6);
  info.height = le16(b, 8);
  if (info.width == 0 || info.height == 0) return std::nullopt;
  // Bits 4 to 6 hold the colour depth less one: 0xF7 gives 7, so 8 bits.
  info.bit_depth = static_cast<std::uint8_t>(((u8(b, 10) >> 4) & 7) + 1);
  info.channels = 3;
  return info;
}

// --- BMP

Info read_bmp_core(std::string_view b) {
  // The 14-byte file header and the 12-byte core header. Sizes are unsigned 16-bit values here,
  // and no resolution is stored.
  if (b.size() < 26 || le16(b, 22) != 1) return std::nullopt;
  ImageInfo info;
  info.format = ImageFormat::Bmp;
  info.width = le16(b, 18);
  info.height = le16(b, 20);
  if (info.width == 0 || info.height == 0) return std::nullopt;
  const std::uint32_t bits = le16(b, 24);
  if (bits == 1 || bits == 4 || bits == 8) {
    info.channels = 1;
    info.bit_depth = static_cast<std::uint8_t>(bits);
  } else if (bits == 24) {
    info.channels = 3;
    info.bit_depth = 8;
  } else {
    return std::nullopt;
  }
  return info;
}

// Accepts uncompressed pixels (0), bit fields (3) and bit fields with alpha (6); run-length and
// other compressions are refused. Alpha is reported only for 32 bits with a non-zero alpha mask,
// so the fourth byte of uncompressed 32-bit pixels doesn't count as a channel.
bool bmp_layout(std::uint32_t compression, std::uint32_t bits, bool alpha_mask, ImageInfo& info) {
  auto set = [&info](std::uint8_t channels, std::uint8_t depth, bool alpha) {
    info.channels = channels;
    info.bit_depth = depth;
    info.has_alpha = alpha;
    return true;
  };
  if (compression == 0) {
    if (bits == 1 || bits == 4 || bits == 8) return set(1, static_cast<std::uint8_t>(bits), false);
    if (bits == 16) return set(3, 5, false);
    if (bits == 24 || bits == 32) return set(3, 8, false);
    return false;
  }
  if (compression == 3) {
    if (bits == 16) return set(3, 5, false);
    if (bits == 32) return alpha_mask ? set(4, 8, true) : set(3, 8, false);
    return false;
  }
  if (compression == 6 && bits == 32 && alpha_mask) return set(4, 8, true);
  return false;
}

Info read_bmp_info(std::string_view b, std::uint32_t header_size) {
  // Covers the fields up to offset 54 read below, as the smallest size read_bmp passes on is 40.
  if (!fits(b, 0, 14 + static_cast<std::size_t>(header_size))) return std::nullopt;
  ImageInfo info;
  info.format = ImageFormat::Bmp;
  const std::int32_t width = le_i32(b, 18);
  const std::int32_t height = le_i32(b, 22);
  // A negative height means rows stored top down and is valid. INT32_MIN has no positive
  // counterpart, so std::abs on it would be undefined.
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  if (le16(b, 26) != 1) return std::nullopt;
  info.width = static_cast<std::uint32_t>(width);
  info.height = static_cast<std::uint32_t>(std::abs(height));
  const std::uint32_t compression = le32(b, 30);
  // After a 40-byte header the three colour masks follow separately: 14 + 40 + 12 = 66.
  if (header_size == 40 && compression == 3 && b.size() < 66) return std::nullopt;
  const std::int32_t ppm_x = le_i32(b, 38);
  const std::int32_t ppm_y = le_i32(b, 42);
  if (ppm_x > 0) info.dpi_x = ppm_x * kInchesPerMetre;
  if (ppm_y > 0) info.dpi_y = ppm_y * kInchesPerMetre;
  // The alpha mask ends at offset 70, inside the data only when the header has at least 56 bytes,
  // so the size test must come first.
  const bool alpha_mask = header_size >= 56 && le32(b, 66) != 0;
  if (!bmp_layout(compression, le16(b, 28), alpha_mask, info)) return std::nullopt;
  return info;
}

Info read_bmp(std::string_view b) {
  if (b.size() < 18) return std::nullopt;
  const std::int32_t header_size = le_i32(b, 14);
  if (header_size == 12) return read_bmp_core(b);
  if (header_size == 40 || header_size == 52 || header_size == 56 || header_size == 108 || header_size == 124)
    return read_bmp_info(b, static_cast<std::uint32_t>(header_size));
  return std::nullopt;
}

// --- WebP

Info read_webp(std::string_view b) {
  if (b.size() < 8) return std::nullopt;
  const std::uint64_t riff = le32(b, 4);
  // The RIFF size leaves out its own first 8 bytes; 12 is the least that holds "WEBP" and one
  // chunk header. Bytes after the stated end are tolerated.
  if (riff % 2 != 0 || riff < 12 || riff + 8 > b.size()) return std::nullopt;
  const std::uint64_t limit = riff + 8;
  if (!fits(b, 12, 8)) return std::nullopt;
  const std::uint64_t c = le32(b, 16);
  // The chunk with its padding byte must end within the RIFF: c = 11 needs 11 + 1 + 20 = 32 bytes.
  // The 64-bit sum can't wrap.
  if (c + (c % 2) + 20 > limit) return std::nullopt;
  const std::string_view type = b.substr(12, 4);
  ImageInfo info;
  info.format = ImageFormat::WebP;
  info.bit_depth = 8;
  if (type == "VP8 ") {
    // The mask demands a key frame (bit 0 clear) that is shown (bit 4 set) with a version of at
    // most 3 (bit 3 clear); the start code follows the 3-byte frame tag.
    if (c < 10 || (u8(b, 20) & 0x19) != 0x10 || b.substr(23, 3) != "\x9D\x01\x2A") return std::nullopt;
    // The low 14 bits are the size; the upper two are a scaling hint.
    info.width = le16(b, 26) & 0x3FFF;
    info.height = le16(b, 28) & 0x3FFF;
  } else if (type == "VP8L") {
    if (c < 5 || u8(b, 20) != 0x2F) return std::nullopt;
    const std::uint32_t bits = le32(b, 21);
    // The top three bits are the version, which must be 0. Below it lie one alpha bit and two
    // 14-bit sides stored less one: 639 means 640.
    if (bits > 0x1FFFFFFFu) return std::nullopt;
    info.width = (bits & 0x3FFF) + 1;
    info.height = ((bits >> 14) & 0x3FFF) + 1;
    info.has_alpha = (bits >> 28 & 1) != 0;
  } else if (type == "VP8X") {
    if (c < 10) return std::nullopt;
    const std::uint32_t flags = u8(b, 20);
    if ((flags & 0xC1) != 0 || le24(b, 21) != 0) return std::nullopt;
    const std::uint64_t w = std::uint64_t{le24(b, 24)} + 1;
    const std::uint64_t h = std::uint64_t{le24(b, 27)} + 1;
    // Each side can reach 2^24, so the product is formed in 64 bits before it is held to 32.
    if (w * h > 0xFFFFFFFFull) return std::nullopt;
    info.width = static_cast<std::uint32_t>(w);
    info.height = static_cast<std::uint32_t>(h);
    info.has_alpha = (flags & 0x10) != 0;
  } else {
    return std::nullopt;
  }
  if (info.width == 0 || info.height == 0) return std::nullopt;
  // The padding byte must be 0; it is inside the data because the check against limit counted it.
  if (c % 2 != 0 && u8(b, 20 + static_cast<std::size_t>(c)) != 0) return std::nullopt;
  info.channels = info.has_alpha ? 4 : 3;
  return info;
}

}  // namespace

// The bytes alone choose the reader; no file name or extension plays a part.
std::optional<ImageInfo> read_image_dimensions(std::string_view bytes) {
  const auto format = sniff_image_format(bytes);
  if (!format) return std::nullopt;
  switch (*format) {
    case ImageFormat::Png: return read_png(bytes);
    case ImageFormat::Jpeg: return read_jpeg(bytes);
    case ImageFormat::Gif: return read_gif(bytes);
    case ImageFormat::Bmp: return read_bmp(bytes);
    case ImageFormat::WebP: return read_webp(bytes);
    default: return std::nullopt;
  }
}

}  // namespace kavlo::media
