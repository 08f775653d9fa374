/*
 * Turns a device-independent bitmap, given as header bytes and separate pixel bits, into top-down
 * RGBA pixels, and writes such pixels out as a PNG. read_header checks and normalises the header
 * for both dib_header_length and read_dib, so the two agree on where the colour table lies.
 * read_dib then hands embedded JPEG or PNG data on undecoded, expands run-length data through
 * palette indexes, or unpacks plain rows. A failed read gives no value and leaves its reason in
 * `problem`; the size bounds are tested before the pixel buffer is allocated.
 */
#include "metafile/dib.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/limits.h"
#include "media/byte_order.h"
#include "media/names.h"

namespace kavlo::metafile {

namespace {

using media::detail::le16;
using media::detail::le32;
using media::detail::u8;

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiJpeg = 4;
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitfields = 6;

struct Header {
  std::uint32_t size = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: top row first
  std::uint32_t bits = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t colors = 0;  // colour table entries
  std::size_t entry = 4;     // bytes of one colour table entry
  std::size_t table_at = 0;  // where the colour table (or masks) start
  std::array<std::uint32_t, 4> masks{};
  bool has_masks = false;
};

// Checks that the header and any masks after it lie within `d`, but not that the colour table
// does; a caller that reads the table must test that itself.
std::optional<Header> read_header(std::string_view d, bool palette_indexes, std::string& problem) {
  Header h;
  if (d.size() < 4) {
    problem = "bitmap header is cut short";
    return std::nullopt;
  }
  h.size = le32(d, 0);
  if (h.size == 12) {
    if (d.size() < 12) {
      problem = "bitmap header is cut short";
      return std::nullopt;
    }
    // This short header stores unsigned 16-bit sides, so its height is never negative and its rows
    // always run bottom up. Its colour entries have no fourth byte.
    h.width = le16(d, 4);
    h.height = le16(d, 6);
    h.bits = le16(d, 10);
    h.entry = 3;
  } else if (h.size == 40 || h.size == 52 || h.size == 56 || h.size == 64 || h.size == 108 || h.size == 124) {
    if (d.size() < h.size) {
      problem = "bitmap header is cut short";
      return std::nullopt;
    }
    h.width = static_cast<std::int32_t>(le32(d, 4));
    h.height = static_cast<std::int32_t>(le32(d, 8));
    h.bits = le16(d, 14);
    // The compression field of the 64-byte header is not consulted; such a bitmap is read as plain
    // rows.
    h.compression = h.size == 64 ? kBiRgb : le32(d, 16);
    h.colors = le32(d, 32);
  } else {
    problem = "bitmap header size " + std::to_string(h.size) + " is not one the format knows";
    return std::nullopt;
  }
  h.table_at = h.size;
  if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
    if (h.size >= 52) {
      // Headers of 52 bytes or more hold the masks inside themselves, so table_at stays at the
      // header's end. The 52-byte one has no alpha mask, and masks[3] stays 0.
      for (std::size_t i = 0; i < (h.size >= 56 ? 4u : 3u); ++i) h.masks[i] = le32(d, 40 + 4 * i);
    } else {
      const std::size_t count = h.compression == kBiAlphaBitfields ? 4 : 3;
      if (d.size() < h.size + 4 * count) {
        problem = "bitmap masks are cut short";
        return std::nullopt;
      }
      for (std::size_t i = 0; i < count; ++i) h.masks[i] = le32(d, h.size + 4 * i);
      // Here the masks sit between header and colour table: after a 40-byte header the table
      // starts at 52 with three masks or at 56 with four.
      h.table_at += 4 * count;
    }
    h.has_masks = true;
  }
  // Must follow the header branches, since it overrides their entry size: the table then holds
  // 16-bit indexes into the caller's palette.
  if (palette_indexes) h.entry = 2;
  if (h.bits <= 8) {
    const std::uint32_t most = 1u << h.bits;
    // A count of 0 means a full table. At 4 bits, 0 and 20 both become 16, while 10 stays 10.
    if (h.colors == 0 || h.colors > most) h.colors = most;
  } else if (h.colors > 256) {
    h.colors = 0;  // a colour table of a true-colour bitmap only hints
  }
  switch (h.bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    case 0:
      // Zero bits a pixel is accepted only for an embedded file, which states its own depth.
      if (h.compression == kBiJpeg || h.compression == kBiPng) break;
      [[fallthrough]];
    default:
      problem = "bitmap of " + std::to_string(h.bits) + " bits a pixel";
      return std::nullopt;
  }
  // The height is held in 64 bits, so even -2147483648 can be negated without overflow.
  const std::int64_t rows = h.height < 0 ? -h.height : h.height;
  // Embedded files skip this test because nothing is allocated from their header sides. For the
  // rest, both sides are known to be positive and bounded before they are multiplied.
  if (h.compression != kBiJpeg && h.compression != kBiPng &&
      (h.width <= 0 || rows <= 0 || static_cast<std::uint64_t>(h.width) > base::kMaxPictureSide ||
       static_cast<std::uint64_t>(rows) > base::kMaxPictureSide ||
       static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(rows) > base::kMaxPicturePixels)) {
    problem = "bitmap size " + std::to_string(h.width) + "x" + std::to_string(rows) + " is outside the picture bounds";
    return std::nullopt;
  }
  return h;
}

// The 8-bit value of a masked field.
std::uint8_t masked(std::uint32_t value, std::uint32_t mask) {
  // Without this return the search for the lowest set bit would find none and shift past the word.
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const std::uint64_t most = mask >> shift;
  // Scales the field so that its largest value gives 255: with mask 0x7C00 the field runs to 31,
  // so 31 becomes 255 and 16 becomes 131.
  return static_cast<std::uint8_t>(((value & mask) >> shift) * 255 / most);
}

// The RLE runs into one palette index a pixel; pixels no run reaches stay
// `kUnset` (transparent, as the device keeps what is under them).
constexpr std::uint16_t kUnset = 0xFFFF;

// Writes indexes top row first although the runs build the picture from the bottom. Data that ends
// early or is cut within a run is no error: decoding stops and the remaining pixels stay kUnset.
void decode_rle(std::string_view bits, bool four, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint16_t>& out) {
  out.assign(std::size_t{width} * height, kUnset);
  std::uint64_t x = 0, y = 0;  // y counts rows from the bottom
  std::size_t at = 0;
  const auto put = [&](std::uint32_t index) {
    // x advances even when the pixel is dropped, so a run too long for its row is cut off and does
    // not wrap into the next one.
    if (x < width && y < height) out[std::size_t(height - 1 - y) * width + x] = static_cast<std::uint16_t>(index);
    ++x;
  };
  while (at + 2 <= bits.size() && y < height) {
    const std::uint32_t count = u8(bits, at), value = u8(bits, at + 1);
    at += 2;
    if (count > 0) {
      // A 4-bit run alternates the two halves of its byte: count 5 with value 0x3A gives 3, 10, 3,
      // 10, 3.
      for (std::uint32_t i = 0; i < count && x < width; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      if (at + 2 > bits.size()) break;
      // A delta may leave the picture: put drops pixels beyond the right edge, and a y past the
      // last row ends the loop.
      x += u8(bits, at);
      y += u8(bits, at + 1);
      at += 2;
    } else {  // absolute run of `value` pixels, padded to a word
      const std::size_t bytes = four ? (value + 1) / 2 : value;
      if (at + bytes > bits.size()) break;
      for (std::uint32_t i = 0; i < value; ++i) {
        const std::uint32_t byte = u8(bits, at + (four ? i / 2 : i));
        put(four ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
      }
      // Skips the padding byte of an odd length: five 4-bit pixels take 3 bytes, and `at` moves on
      // by 4.
      at += (bytes + 1) & ~std::size_t{1};
    }
  }
}

void append_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void append_chunk(std::string& out, const char* type, std::string_view data) {
  append_be32(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, because a PNG chunk's check value covers type and data but
  // not the length.
  const std::size_t start = out.size();
  out.append(type, 4);
  out.append(data);
  const auto* p = reinterpret_cast<const Bytef*>(out.data() + start);
  append_be32(out, static_cast<std::uint32_t>(crc32(0, p, static_cast<uInt>(out.size() - start))));
}

}  // namespace

std::optional<std::size_t> dib_header_length(std::string_view info, bool palette_indexes) {
  std::string problem;
  const auto h = read_header(info, palette_indexes, problem);
  if (!h) return std::nullopt;
  // May exceed info.size(), as the table is not checked here. A 40-byte header at 8 bits with
  // count 0 gives 40 + 256 * 4 = 1064, or 552 with palette indexes.
  return h->table_at + std::size_t{h->colors} * h->entry;
}

std::optional<Bitmap> read_dib(std::string_view info, std::string_view bits, bool palette_indexes,
                               std::span<const Color> palette, bool use_alpha, std::string& problem) {
  const auto header = read_header(info, palette_indexes, problem);
  if (!header) return std::nullopt;
  const Header& h = *header;
  if (h.compression == kBiJpeg || h.compression == kBiPng) {
    if (bits.empty()) {
      problem = "embedded bitmap file is empty";
      return std::nullopt;
    }
    return Bitmap{EncodedImage{std::string(h.compression == kBiJpeg ? media::kJpegContentType : media::kPngContentType), std::string(bits)}};
  }
  if (info.size() < h.table_at + std::size_t{h.colors} * h.entry) {
    problem = "bitmap colour table is cut short";
    return std::nullopt;
  }
  std::vector<Color> table(h.colors);
  for (std::size_t i = 0; i < h.colors; ++i) {
    const std::size_t at = h.table_at + i * h.entry;
    if (h.entry == 2) {
      const std::uint32_t index = le16(info, at);
      // An index outside the palette gives opaque black, as does a pixel index outside the table
      // in colour_of.
      table[i] = index < palette.size() ? palette[index] : Color{0, 0, 0, 255};
    } else {
      // Entries are stored blue, green, red; a fourth byte, where there is one, is ignored and the
      // colour is opaque.
      table[i] = Color{static_cast<std::uint8_t>(u8(info, at + 2)), static_cast<std::uint8_t>(u8(info, at + 1)),
                       static_cast<std::uint8_t>(u8(info, at)), 255};
    }
  }
  const auto width = static_cast<std::uint32_t>(h.width);
  const bool top_down = h.height < 0;
  const auto height = static_cast<std::uint32_t>(top_down ? -h.height : h.height);
  Pixels px;
  px.width = width;
  px.height = height;
  // The zero fill is transparent black, which is what pixels that no run reaches keep.
  px.rgba.assign(std::size_t{width} * height * 4, 0);
  const auto colour_of = [&](std::uint32_t index, std::uint8_t* out) {
    const Color c = index < table.size() ? table[index] : Color{0, 0, 0, 255};
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = 255;
  };
  if (h.compression == kBiRle8 || h.compression == kBiRle4) {
    if (h.bits != (h.compression == kBiRle8 ? 8u : 4u)) {
      problem = "run-length bitmap of " + std::to_string(h.bits) + " bits a pixel";
      return std::nullopt;
    }
    std::vector<std::uint16_t> indexes;
    decode_rle(bits, h.compression == kBiRle4, width, height, indexes);
    for (std::size_t i = 0; i < indexes.size(); ++i)
      if (indexes[i] != kUnset) colour_of(indexes[i], px.rgba.data() + i * 4);
    return Bitmap{std::move(px)};
  }
  if (h.compression != kBiRgb && h.compression != kBiBitfields && h.compression != kBiAlphaBitfields) {
    problem = "bitmap compression " + std::to_string(h.compression) + " is not one the format knows";
    return std::nullopt;
  }
  // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, so (120 + 31) / 32 * 4 = 16
  // bytes.
  const std::uint64_t stride = (std::uint64_t{width} * h.bits + 31) / 32 * 4;
  // Proves once that every row is present; the loops below read without further length checks.
  if (bits.size() < stride * height) {
    problem = "bitmap bits are cut short";
    return std::nullopt;
  }
  std::array<std::uint32_t, 4> masks = h.masks;
  if (!h.has_masks) {
    // Without masks, 16-bit pixels are read as five bits a component with the top bit unused.
    if (h.bits == 16) masks = {0x7C00, 0x03E0, 0x001F, 0};
    else masks = {0xFF0000, 0x00FF00, 0x0000FF, use_alpha ? 0xFF000000u : 0u};
  }
  for (std::uint32_t row = 0; row < height; ++row) {
    // Output is top down, so a bottom-up bitmap is read from its last stored row: with height 3,
    // row 0 comes from stored row 2.
    const std::size_t src = static_cast<std::size_t>(stride * (top_down ? row : height - 1 - row));
    std::uint8_t* out = px.rgba.data() + std::size_t{row} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
      switch (h.bits) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5. The 4-bit
        // case likewise takes the high half first.
        case 1: colour_of((u8(bits, src + x / 8) >> (7 - x % 8)) & 1, out); break;
        case 4: colour_of((u8(bits, src + x / 2) >> (x % 2 == 0 ? 4 : 0)) & 15, out); break;
        case 8: colour_of(u8(bits, src + x), out); break;
        case 24:
          out[0] = static_cast<std::uint8_t>(u8(bits, src + 3 * x + 2));
          out[1] = static_cast<std::uint8_t>(u8(bits, src + 3 * x + 1));
          out[2] = static_cast<std::uint8_t>(u8(bits, src + 3 * x));
          out[3] = 255;
          break;
        default: {
          const std::uint32_t v = h.bits == 16 ? le16(bits, src + 2 * x) : le32(bits, src + 4 * x);
          out[0] = masked(v, masks[0]);
          out[1] = masked(v, masks[1]);
          out[2] = masked(v, masks[2]);
          // With no alpha mask, masked would give 0 and hide the pixel, so 255 is set instead.
          out[3] = masks[3] && use_alpha ? masked(v, masks[3]) : 255;
        }
      }
    }
  }
  return Bitmap{std::move(px)};
}

// Writes RGB when every alpha is 255, else RGBA, each row led by its filter byte. An empty string
// means that compression failed.
std::string encode_png(const Pixels& pixels) {
  bool opaque = true;
  for (std::size_t i = 3; i < pixels.rgba.size() && opaque; i += 4) opaque = pixels.rgba[i] == 255;
  const std::size_t channels = opaque ? 3 : 4;
  std::string raw;
  raw.reserve((std::size_t{pixels.width} * channels + 1) * pixels.height);
  for (std::uint32_t y = 0; y < pixels.height; ++y) {
    raw.push_back('\0');  // no filter
    const std::uint8_t* row = pixels.rgba.data() + std::size_t{y} * pixels.width * 4;
    for (std::uint32_t x = 0; x < pixels.width; ++x)
      raw.append(reinterpret_cast<const char*>(row + std::size_t{x} * 4), channels);
  }
  // compressBound gives the worst-case size. compress2 replaces packed_size with the length really
  // used, and the resize below trims to it.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 6) != Z_OK)
    return {};
  packed.resize(packed_size);
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  append_be32(ihdr, pixels.width);
  append_be32(ihdr, pixels.height);
  ihdr.push_back(8);
  // Colour type 2 is RGB and 6 is RGBA; it must agree with `channels`, or readers would split the
  // rows wrongly.
  ihdr.push_back(opaque ? 2 : 6);
  // Three zeros: deflate compression, the standard filter set and no interlacing.
  ihdr.append(3, '\0');
  append_chunk(out, "IHDR", ihdr);
  append_chunk(out, "IDAT", packed);
  append_chunk(out, "IEND", {});
  return out;
}

}  // namespace kavlo::metafile
