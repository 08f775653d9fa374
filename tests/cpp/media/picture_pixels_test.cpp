// The one decoder of each picture format, through decode_picture_pixels:
// PNG of every depth, colour type, filter and interlacing against libpng's
// own reading of the same file, the data after the last row never needed,
// PNG streams kept as stored only where a reader can undo them, and the
// first frame or page of GIF, BMP and TIFF, and EMF, WMF and SVG drawn at
// 300 pixels per inch of their frame.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/limits.h"
#include "image_makers.h"
#include "media/picture_pixels.h"

namespace kavlo::media::pixels_test {
namespace {

using media::test::png_chunk;
using media::test::put_be32;

// Every row the decoder hands over, joined.
class Collect final : public PixelSink {
 public:
  // The header is kept because row needs the width and layout to know how many bytes it is given;
  // begin must therefore come before the first row.
  bool begin(const PictureHeader& h) override {
    header = h;
    return true;
  }
  // Copies one byte per channel and pixel, so nothing depends on the pointer after the call. The
  // row numbers are stored in order of arrival, which lets a test notice a row that is missing,
  // repeated or out of turn.
  bool row(std::uint32_t y, const std::uint8_t* samples) override {
    rows.push_back(y);
    pixels.append(reinterpret_cast<const char*>(samples), std::size_t{header.width} * layout_channels(header.layout));
    return true;
  }
  // The pixels as RGBA, whatever the layout.
  std::string rgba() const {
    // Grey is repeated into red, green and blue, and a layout without alpha becomes opaque: a
    // GrayAlpha pixel 18, 0 turns into 18, 18, 18, 0. This one form makes every layout comparable
    // with libpng_rgba.
    std::string out;
    const std::uint32_t c = layout_channels(header.layout);
    for (std::size_t i = 0; i + c <= pixels.size(); i += c) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(pixels.data() + i);
      const bool colour = layout_has_color(header.layout);
      const std::uint8_t r = p[0], g = colour ? p[1] : p[0], b = colour ? p[2] : p[0];
      // Alpha is the last channel in both layouts that have it, index 1 for GrayAlpha and 3 for
      // Rgba.
      const std::uint8_t a = layout_has_alpha(header.layout) ? p[c - 1] : 0xFF;
      out += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), static_cast<char>(a)};
    }
    return out;
  }
  PictureHeader header;
  std::vector<std::uint32_t> rows;
  std::string pixels;
};

// Predicts from the left (a), upper (b) and upper-left (c) bytes, taking the one nearest to a + b
// - c. With 10, 20 and 15 the estimate is 15, so c wins. On a tie a goes before b and b before c;
// a decoder uses the same order, and another one here would make it restore different samples.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The rows of one pass filtered with filter types cycling through 0..4.
std::string filtered(const std::vector<std::string>& rows, std::size_t bpp, int first_type) {
  std::string out;
  // The row above the first counts as zeros. The rows must have equal length, since prior is read
  // at each index of the current one.
  std::string prior(rows.empty() ? 0 : rows[0].size(), '\0');
  int type = first_type % 5;
  for (const std::string& row : rows) {
    out.push_back(static_cast<char>(type));
    for (std::size_t i = 0; i < row.size(); ++i) {
      // char may be signed, so the bytes go through uint8_t first; otherwise 0x80 would enter the
      // sums as -128.
      const int x = static_cast<std::uint8_t>(row[i]);
      const int a = i >= bpp ? static_cast<std::uint8_t>(row[i - bpp]) : 0;
      const int b = static_cast<std::uint8_t>(prior[i]);
      // The predictors read unfiltered bytes, bpp back in this row and the one above. Left of the
      // first pixel there is nothing, which counts as zero.
      const int c = i >= bpp ? static_cast<std::uint8_t>(prior[i - bpp]) : 0;
      int predicted = 0;
      switch (type) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        // The sum is formed in int, so 255 + 255 gives 255 after halving and does not wrap at 8
        // bits.
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = paeth(a, b, c); break;
        default: break;
      }
      // The difference is kept modulo 256: 5 predicted as 10 is stored as 251, and a decoder
      // adding 10 to it gets 5 again.
      out.push_back(static_cast<char>(x - predicted));
    }
    // The next row is predicted from the plain row, not from its filtered form, because that is
    // what a decoder has at hand by then.
    prior = row;
    type = (type + 1) % 5;
  }
  return out;
}

// Compresses raw, followed by the given number of zero bytes, into one zlib stream.
std::string zlib_of(const std::string& raw, std::size_t trailing_zeros = 0) {
  z_stream z{};
  deflateInit(&z, 9);
  // The output must hold the whole stream, since the calls below never hand over more space. Long
  // runs of zeros shrink by far more than 500 to 1, so for 32 MiB of them the extra 67,108 bytes
  // are ample.
  std::string out(compressBound(static_cast<uLong>(raw.size())) + 64 + trailing_zeros / 500, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  deflate(&z, Z_NO_FLUSH);
  // The zeros are fed from one 1 MiB block over and over, so a long tail never stands in memory as
  // a whole.
  const std::string zeros(1 << 20, '\0');
  for (std::size_t left = trailing_zeros; left > 0;) {
    const std::size_t n = std::min(left, zeros.size());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(n);
    deflate(&z, Z_NO_FLUSH);
    left -= n;
  }
  // Z_FINISH writes what deflate still holds back and the closing check value; until then
  // total_out is not the length of the stream.
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// What make builds. Depth and colour are the numbers that go into the header, where colour 0 is
// grey, 2 RGB, 3 palette, 4 grey with alpha and 6 RGBA. A palette picture needs a plte of at least
// one entry, because make reduces its indexes modulo the entry count.
struct Png {
  std::uint32_t width = 5, height = 4;
  int depth = 8, colour = 2;
  bool interlaced = false;
  // Raw chunk data; when empty, the chunk is left out.
  std::string plte = {}, trns = {};
  std::size_t trailing_zeros = 0;  // inflated bytes after the last row
  std::size_t idat_pieces = 1;     // IDAT chunks the stream is cut into
  // Filter type of the first row; the rows after it go on through the cycle of five.
  int first_filter = 0;
};

int png_channels(int colour) { return colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1; }

// A PNG of random samples (palette indexes within the palette).
std::string make(const Png& s, std::uint32_t seed = 7) {
  // A fixed seed gives the same samples on each run. Pictures that differ only in height also
  // share their upper rows, as the numbers are drawn row by row.
  std::mt19937 random(seed);
  const std::size_t bits = static_cast<std::size_t>(png_channels(s.colour)) * s.depth;
  // Filters look back by whole bytes, at least one: 1 for grey of 1 bit, 3 for RGB of 8 bits, 6
  // for RGB of 16 bits.
  const std::size_t bpp = std::max<std::size_t>(1, bits / 8);
  const std::size_t entries = s.plte.size() / 3;
  // Each pixel's samples as a bit string, packed per row.
  auto pack_row = [&](std::uint32_t w) {
    // A row is rounded up to whole bytes, so 13 pixels of 1 bit take 2. Starting from zeros lets
    // the samples be or-ed in and leaves the spare bits clear.
    std::string row((w * bits + 7) / 8, '\0');
    for (std::uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < png_channels(s.colour); ++c) {
        std::uint32_t v = random() & ((s.depth == 16 ? 0xFFFFu : (1u << s.depth) - 1));
        // An index past the palette would have no colour to compare.
        if (s.colour == 3) v %= entries;
        const std::size_t bit = (std::size_t{x} * png_channels(s.colour) + static_cast<std::size_t>(c)) * s.depth;
        if (s.depth == 16) {
          // PNG stores 16-bit samples with the high byte first.
          row[bit / 8] = static_cast<char>(v >> 8);
          row[bit / 8 + 1] = static_cast<char>(v);
        } else {
          // The first pixel takes the highest bits: at depth 2 the second sample has bit 2, so it
          // is shifted left by 8 - 2 - 2 = 4.
          row[bit / 8] = static_cast<char>(static_cast<std::uint8_t>(row[bit / 8]) | v << (8 - s.depth - bit % 8));
        }
      }
    }
    return row;
  };
  std::string raw;
  if (!s.interlaced) {
    std::vector<std::string> rows;
    for (std::uint32_t y = 0; y < s.height; ++y) rows.push_back(pack_row(s.width));
    raw = filtered(rows, bpp, s.first_filter);
  } else {
    // The first column and row of the seven Adam7 passes, and below them the steps between their
    // pixels.
    const std::uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    const std::uint32_t dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p) {
      // A pass that holds no pixel must add nothing at all, not even filter bytes. A 1 x 1 picture
      // has data in the first pass only.
      if (s.width <= x0[p] || s.height <= y0[p]) continue;
      // Rounds up, so a started step still counts: 11 columns give the first pass (11 + 7) / 8 = 2
      // pixels and the second (11 - 4 + 7) / 8 = 1.
      const std::uint32_t pw = (s.width - x0[p] + dx[p] - 1) / dx[p], ph = (s.height - y0[p] + dy[p] - 1) / dy[p];
      std::vector<std::string> rows;
      for (std::uint32_t y = 0; y < ph; ++y) rows.push_back(pack_row(pw));
      // Each pass is filtered on its own, with zeros above its first row again. Shifting the first
      // type by the pass number brings in different filters even where passes have a single row.
      raw += filtered(rows, bpp, s.first_filter + p);
    }
  }
  const std::string z = zlib_of(raw, s.trailing_zeros);
  std::string ihdr;
  put_be32(ihdr, s.width);
  put_be32(ihdr, s.height);
  // The two zeros are the compression and filter methods, the last byte the interlace method; with
  // the sides the header comes to 13 bytes.
  ihdr += {static_cast<char>(s.depth), static_cast<char>(s.colour), 0, 0, static_cast<char>(s.interlaced ? 1 : 0)};
  std::string b = "\x89PNG\r\n\x1A\n" + png_chunk("IHDR", ihdr);
  // The palette has to come before its transparency, and both before the image data.
  if (!s.plte.empty()) b += png_chunk("PLTE", s.plte);
  if (!s.trns.empty()) b += png_chunk("tRNS", s.trns);
  // Rounded up, so the last chunk may be shorter, and a short stream may give fewer chunks than
  // asked for: 9 bytes in 4 pieces make three chunks of 3.
  const std::size_t piece = (z.size() + s.idat_pieces - 1) / s.idat_pieces;
  for (std::size_t at = 0; at < z.size(); at += piece) b += png_chunk("IDAT", z.substr(at, piece));
  return b + png_chunk("IEND", "");
}

// libpng's reading of the same file, as 8-bit RGBA.
std::string libpng_rgba(const std::string& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Errors come back as text in place of pixels, so the comparison with the decoder's output fails
  // and shows the reason.
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return "begin failed";
  // The output format must be set before PNG_IMAGE_SIZE, which computes the buffer size from it.
  image.format = PNG_FORMAT_RGBA;
  std::string out(PNG_IMAGE_SIZE(image), '\0');
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return std::string("finish failed: ") + image.message;
  return out;
}

// The casts wrap at 256. As 37 is odd, the reds of up to 256 entries all differ, so a wrong index
// shows in the pixels.
std::string palette(std::size_t entries) {
  std::string p;
  for (std::size_t i = 0; i < entries; ++i)
    p += {static_cast<char>(i * 37), static_cast<char>(255 - i * 11), static_cast<char>(i * 5 + 3)};
  return p;
}

TEST(PngPixels, AgreeWithLibpngForEveryKindOfEightBitsOrFewer) {
  struct Case {
    const char* what;
    Png spec;
    PixelLayout layout;
  };
  // Layouts follow from the file: a tRNS chunk adds an alpha channel, and palettes come out as
  // their colours, not as indexes. Strings with NUL bytes are given with their length. The short
  // tRNS covers entries 0 to 2 of 200, and the rest must be opaque. Odd widths leave part of the
  // last byte of a row unused, and the picture 3 wide has no pixel in the second Adam7 pass.
  const Case cases[] = {
      {"grey 1-bit", {.width = 13, .height = 3, .depth = 1, .colour = 0}, PixelLayout::Gray},
      {"grey 2-bit", {.width = 7, .height = 3, .depth = 2, .colour = 0}, PixelLayout::Gray},
      {"grey 4-bit", {.width = 5, .height = 3, .depth = 4, .colour = 0}, PixelLayout::Gray},
      {"grey 8-bit", {.depth = 8, .colour = 0}, PixelLayout::Gray},
      {"grey with a key", {.depth = 8, .colour = 0, .trns = std::string("\0\x10", 2)}, PixelLayout::GrayAlpha},
      {"RGB", {.depth = 8, .colour = 2}, PixelLayout::Rgb},
      {"RGB in three IDAT chunks", {.depth = 8, .colour = 2, .idat_pieces = 3}, PixelLayout::Rgb},
      {"RGB with a key", {.depth = 8, .colour = 2, .trns = std::string("\0\x10\0\x20\0\x30", 6)}, PixelLayout::Rgba},
      {"palette 1-bit", {.width = 11, .depth = 1, .colour = 3, .plte = palette(2)}, PixelLayout::Rgb},
      {"palette 4-bit", {.width = 9, .depth = 4, .colour = 3, .plte = palette(16)}, PixelLayout::Rgb},
      {"palette with a short tRNS",
       {.depth = 8, .colour = 3, .plte = palette(200), .trns = std::string("\x00\x80\x40", 3)},
       PixelLayout::Rgba},
      {"grey and alpha", {.depth = 8, .colour = 4}, PixelLayout::GrayAlpha},
      {"RGBA", {.depth = 8, .colour = 6}, PixelLayout::Rgba},
      {"RGBA, filters from Paeth", {.width = 9, .height = 7, .depth = 8, .colour = 6, .first_filter = 4},
       PixelLayout::Rgba},
      {"Adam7 RGB", {.width = 11, .height = 9, .depth = 8, .colour = 2, .interlaced = true}, PixelLayout::Rgb},
      {"Adam7 palette 2-bit",
       {.width = 3, .height = 10, .depth = 2, .colour = 3, .interlaced = true, .plte = palette(4)},
       PixelLayout::Rgb},
      {"Adam7 one pixel", {.width = 1, .height = 1, .depth = 8, .colour = 6, .interlaced = true}, PixelLayout::Rgba},
  };
  for (const Case& c : cases) {
    const std::string png = make(c.spec);
    Collect got;
    ASSERT_EQ(decode_picture_pixels(png, ImageFormat::Png, got), PixelsOutcome::Decoded) << c.what;
    EXPECT_EQ(got.header.width, c.spec.width) << c.what;
    EXPECT_EQ(got.header.layout, c.layout) << c.what;
    // Rows must arrive once each from the top down, for interlaced pictures too, although their
    // file holds them spread over passes.
    std::vector<std::uint32_t> order(c.spec.height);
    for (std::uint32_t y = 0; y < c.spec.height; ++y) order[y] = y;
    EXPECT_EQ(got.rows, order) << c.what;
    EXPECT_EQ(got.rgba(), libpng_rgba(png)) << c.what;
  }
}

TEST(PngPixels, SixteenBitSamplesKeepTheirHighByte) {
  struct Case {
    int colour;
    std::string trns;
    std::string rows;  // filtered, one row of two pixels
    std::string want;  // the layout's samples
  };
  // The leading NUL of each row is its filter type, none. 0x1234 and 0xFF01 become 0x12 and 0xFF,
  // the low byte being cut off without rounding: 0x12FF also gives 0x12. In the last case the
  // alpha samples 0x8000 and 0xFFFF are cut the same way.
  const Case cases[] = {
      {0, "", std::string("\0\x12\x34\xFF\x01", 5), std::string("\x12\xFF", 2)},
      // The key compares all 16 bits: 0x1234 is transparent, 0x12FF is not.
      {0, std::string("\x12\x34", 2), std::string("\0\x12\x34\x12\xFF", 5), std::string("\x12\x00\x12\xFF", 4)},
      {4, "", std::string("\0\xAA\x00\x80\x00\xBB\x00\xFF\xFF", 9), std::string("\xAA\x80\xBB\xFF", 4)},
  };
  for (const Case& c : cases) {
    std::string ihdr;
    put_be32(ihdr, 2);
    put_be32(ihdr, 1);
    ihdr += {16, static_cast<char>(c.colour), 0, 0, 0};
    std::string png = "\x89PNG\r\n\x1A\n" + png_chunk("IHDR", ihdr);
    if (!c.trns.empty()) png += png_chunk("tRNS", c.trns);
    png += png_chunk("IDAT", zlib_of(c.rows)) + png_chunk("IEND", "");
    Collect got;
    ASSERT_EQ(decode_picture_pixels(png, ImageFormat::Png, got), PixelsOutcome::Decoded) << c.colour;
    EXPECT_EQ(got.pixels, c.want) << c.colour;
  }
}

TEST(PngPixels, WhatFollowsTheLastRowIsNotNeeded) {
  // A stream that goes on for 32 MiB after the image, a wrong check value
  // and no IEND: the image is decoded from what it needs.
  std::string png = make({.width = 1, .height = 1, .depth = 8, .colour = 2, .trailing_zeros = 32u << 20});
  // Takes off the 12 bytes of IEND, so the last byte is now that of the IDAT check value, which
  // the next line spoils.
  png.resize(png.size() - 12);
  png.back() = static_cast<char>(png.back() ^ 0x5A);
  Collect got;
  ASSERT_EQ(decode_picture_pixels(png, ImageFormat::Png, got), PixelsOutcome::Decoded);
  EXPECT_EQ(got.pixels.size(), 3u);
  // The pixels can be had from such a file, but its stream is not kept as stored.
  EXPECT_FALSE(stored_png_stream(png));
}

TEST(PngPixels, DamagedOrShortPicturesAreUndecodable) {
  const std::string good = make({.width = 6, .height = 6, .depth = 8, .colour = 2});
  std::string short_rows = make({.width = 6, .height = 6, .depth = 8, .colour = 2});
  // The same header over the data of a 6 x 5 image.
  const std::string five = make({.width = 6, .height = 5, .depth = 8, .colour = 2});
  // The signature and the IHDR chunk take 8 + 25 = 33 bytes. The header asks for six rows of 1 +
  // 18 bytes, or 114, while the data inflates to 95.
  short_rows = good.substr(0, 33) + five.substr(33);
  const struct {
    const char* what;
    std::string png;
    std::optional<PictureDecodeFailure> failure;
  } cases[] = {
      {"too few rows", short_rows, PictureDecodeFailure::InvalidBody},
      {"no IDAT", good.substr(0, 33) + png_chunk("IEND", ""), PictureDecodeFailure::InvalidBody},
      {"palette without PLTE", make({.depth = 8, .colour = 3, .plte = palette(4)}).replace(33, 24, ""),
       PictureDecodeFailure::InvalidBody},
      {"too large", [] {
         std::string ihdr;
         put_be32(ihdr, 16385);
         put_be32(ihdr, 1);
         ihdr += {8, 0, 0, 0, 0};
         return "\x89PNG\r\n\x1A\n" + png_chunk("IHDR", ihdr) + png_chunk("IDAT", zlib_of("")) + png_chunk("IEND", "");
       }(),
       PictureDecodeFailure::Dimensions},
  };
  for (const auto& c : cases) {
    Collect got;
    // Starts out empty for each case, so a value left by the case before cannot be taken for this
    // one's failure.
    std::optional<PictureDecodeFailure> failure;
    EXPECT_EQ(decode_picture_pixels(c.png, ImageFormat::Png, got, &failure), PixelsOutcome::Undecodable) << c.what;
    EXPECT_EQ(failure, c.failure) << c.what;
  }
}

// The sink takes row 0 and turns down row 1 of a sound picture, which must end as Refused and not
// as Undecodable.
TEST(PngPixels, ASinkCanStopTheDecoding) {
  class Refuse final : public PixelSink {
   public:
    bool begin(const PictureHeader&) override { return true; }
    bool row(std::uint32_t y, const std::uint8_t*) override { return y < 1; }
  } refuse;
  EXPECT_EQ(decode_picture_pixels(make({}), ImageFormat::Png, refuse), PixelsOutcome::Refused);
}

TEST(StoredPngStream, OnlyWhereAReaderUndoesThePredictors) {
  struct Case {
    const char* what;
    std::string png;
    // Zero stands for a stream that is not kept; otherwise the count of samples per pixel, which
    // is 1 for a palette picture.
    std::uint32_t colors;  // 0: not kept as stored
    std::uint32_t bits = 8;
    std::size_t palette_bytes = 0;
  };
  std::string bad_filter = make({.width = 2, .height = 1, .depth = 8, .colour = 2, .first_filter = 0});
  {
    // Filter type 5 in the only row.
    const std::string rows = std::string("\x05", 1) + std::string(6, '\x01');
    std::string ihdr;
    put_be32(ihdr, 2);
    put_be32(ihdr, 1);
    ihdr += {8, 2, 0, 0, 0};
    bad_filter = "\x89PNG\r\n\x1A\n" + png_chunk("IHDR", ihdr) + png_chunk("IDAT", zlib_of(rows)) + png_chunk("IEND", "");
  }
  // Pictures with alpha, a tRNS chunk, interlacing or a byte after the last row are not kept,
  // while 16-bit samples and depths below 8 are. The palette is counted in bytes, three per entry,
  // so 16 colours give 48.
  const Case cases[] = {
      {"RGB", make({.depth = 8, .colour = 2, .first_filter = 3}), 3},
      {"grey in four IDAT chunks", make({.width = 40, .height = 9, .depth = 8, .colour = 0, .idat_pieces = 4}), 1},
      {"grey of 1 bit", make({.width = 13, .height = 3, .depth = 1, .colour = 0}), 1, 1},
      {"grey of 2 bits", make({.width = 5, .height = 3, .depth = 2, .colour = 0}), 1, 2},
      {"grey of 16 bits", make({.depth = 16, .colour = 0}), 1, 16},
      {"RGB of 16 bits", make({.depth = 16, .colour = 2}), 3, 16},
      {"palette", make({.depth = 8, .colour = 3, .plte = palette(4)}), 1, 8, 12},
      {"palette of 4 bits", make({.width = 7, .height = 2, .depth = 4, .colour = 3, .plte = palette(16)}), 1, 4, 48},
      {"RGBA", make({.depth = 8, .colour = 6}), 0},
      {"grey and alpha", make({.depth = 8, .colour = 4}), 0},
      {"keyed RGB", make({.depth = 8, .colour = 2, .trns = std::string(6, '\0')}), 0},
      {"palette with transparency", make({.depth = 8, .colour = 3, .plte = palette(4), .trns = std::string(1, '\0')}), 0},
      {"interlaced", make({.width = 9, .height = 9, .depth = 8, .colour = 2, .interlaced = true}), 0},
      {"data after the rows", make({.depth = 8, .colour = 2, .trailing_zeros = 1}), 0},
      {"filter type 5", bad_filter, 0},
  };
  for (const Case& c : cases) {
    const auto stored = stored_png_stream(c.png);
    ASSERT_EQ(stored.has_value(), c.colors != 0) << c.what;
    // For the cases that are not kept, the missing value was the whole check.
    if (!stored) continue;
    EXPECT_EQ(stored->colors, c.colors) << c.what;
    EXPECT_EQ(stored->bits, c.bits) << c.what;
    EXPECT_EQ(stored->palette.size(), c.palette_bytes) << c.what;
    // The kept stream inflates to the filtered rows themselves.
    std::string inflated(1 << 16, '\0');
    // Passed in as the room available and changed by uncompress to the length it wrote.
    uLongf size = static_cast<uLongf>(inflated.size());
    // Z_OK needs a complete stream with a matching check value, so the pieces of the four IDAT
    // chunks must have been joined in order.
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                         reinterpret_cast<const Bytef*>(stored->zlib.data()), static_cast<uLong>(stored->zlib.size())),
              Z_OK)
        << c.what;
    // A row is its samples rounded up to bytes plus the filter byte. For grey of 1 bit, 13 x 3,
    // that is (2 + 1) x 3 = 9.
    EXPECT_EQ(size, ((std::size_t{stored->width} * c.colors * c.bits + 7) / 8 + 1) * stored->height) << c.what;
  }
}

// giflib writes through a plain function, so the bytes collect in this shared string, which
// interlaced_gif empties before each use.
std::string gif_output;
// giflib compares the returned count with the length it asked for and takes a difference as a
// write error.
int append_gif(GifFileType*, const GifByteType* data, int length) {
  gif_output.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  return length;
}

// A 3 x 4 screen holding a 2 x 4 interlaced frame at x 1 whose stored rows
// are the colours 1, 2, 3, 4 in storage order, colour 3 transparent.
std::string interlaced_gif() {
  gif_output.clear();
  int error = 0;
  GifFileType* gif = EGifOpen(nullptr, append_gif, &error);
  // Transparency needs the newer GIF version, and the signature goes out with the screen
  // descriptor, so this must be set before it.
  EGifSetGifVersion(gif, true);
  // Five colours are used, but GifMakeMapObject takes only a power of two, hence the three black
  // entries at the end.
  GifColorType colours[8] = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(8, colours);
  EGifPutScreenDesc(gif, 3, 4, 3, 0, map);
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 3;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&gcb, extension);
  // A graphics control block applies to the image that follows, so it has to be written before the
  // image descriptor.
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
  EGifPutImageDesc(gif, 1, 0, 2, 4, true, nullptr);
  // The interlace flag does not make giflib reorder lines; they are stored as they are passed
  // here, already in pass order.
  for (GifPixelType v = 1; v <= 4; ++v) {
    GifPixelType line[2] = {v, v};
    EGifPutLine(gif, line, 2);
  }
  // Closing writes the trailer, so gif_output is complete only after this call. The colour map was
  // copied by the screen descriptor and is freed separately.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return gif_output;
}

TEST(OtherPictures, FirstFrameOrPageAsRgbaOrRgb) {
  {
    Collect got;
    ASSERT_EQ(decode_picture_pixels(interlaced_gif(), ImageFormat::Gif, got), PixelsOutcome::Decoded);
    EXPECT_EQ(got.header.layout, PixelLayout::Rgba);
    // Stored rows 1, 2, 3, 4 stand at rows 0, 2, 1, 3 (passes start at 0, 4,
    // 2, 1); the screen's first column stays clear, and so does colour 3
    // (row 1).
    auto red = [&](std::uint32_t x, std::uint32_t y) { return static_cast<int>(static_cast<std::uint8_t>(got.pixels[(y * 3 + x) * 4])); };
    auto alpha = [&](std::uint32_t x, std::uint32_t y) { return static_cast<int>(static_cast<std::uint8_t>(got.pixels[(y * 3 + x) * 4 + 3])); };
    // Column 0 lies outside the frame, which starts at x 1.
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(red(1, 0), 10);
    EXPECT_EQ(alpha(1, 0), 255);
    EXPECT_EQ(red(2, 2), 20);
    EXPECT_EQ(red(1, 3), 40);
    EXPECT_EQ(alpha(2, 1), 0);  // colour 3
  }
  {
    Collect got;
    const std::string bmp = media::test::make_bmp({.width = 3, .height = -2, .bits = 24, .pixel = 0x40});
    ASSERT_EQ(decode_picture_pixels(bmp, ImageFormat::Bmp, got), PixelsOutcome::Decoded);
    EXPECT_EQ(got.header.layout, PixelLayout::Rgb);
    // 3 x 2 pixels of three samples make 18 bytes; the padding that fills each stored row of 9
    // bytes up to 12 must not appear.
    EXPECT_EQ(got.pixels, std::string(18, '\x40'));
  }
  {
    Collect got;
    // The second page has another size, so its pixels could not pass for those of the first.
    const std::string tiff = media::test::make_tiff({{3, 2, true}, {5, 5, true}});
    ASSERT_EQ(decode_picture_pixels(tiff, ImageFormat::Tiff, got), PixelsOutcome::Decoded);
    EXPECT_EQ(got.header.width, 3u);
    EXPECT_EQ(got.header.height, 2u);
    EXPECT_EQ(got.rows.size(), 2u);
  }
  {
    // A GIF that bounded decoding refuses (no trailer) is not drawn either.
    std::string cut = interlaced_gif();
    // Removes the trailer. A PNG is still decoded without its end, but a GIF is not.
    cut.pop_back();
    Collect got;
    std::optional<PictureDecodeFailure> failure;
    EXPECT_EQ(decode_picture_pixels(cut, ImageFormat::Gif, got, &failure), PixelsOutcome::Undecodable);
    EXPECT_EQ(failure, PictureDecodeFailure::InvalidBody);
  }
}

TEST(JpegPixels, GreyAndColourRows) {
  for (const int components : {1, 3}) {
    Collect got;
    const std::string jpeg = media::test::make_jpeg({.width = 16, .height = 8, .components = components});
    ASSERT_EQ(decode_picture_pixels(jpeg, ImageFormat::Jpeg, got), PixelsOutcome::Decoded) << components;
    EXPECT_EQ(got.header.layout, components == 1 ? PixelLayout::Gray : PixelLayout::Rgb);
    EXPECT_EQ(got.rows.size(), 8u);
  }
}

// The straight RGBA samples of pixel (x, y) of a decoded RGBA picture.
std::array<int, 4> rgba_at(const Collect& got, std::uint32_t x, std::uint32_t y) {
  // Fits only the RGBA layout, four bytes to a pixel, and does not check the position, so the
  // caller must know that the row was delivered.
  const std::size_t at = (std::size_t{y} * got.header.width + x) * 4;
  std::array<int, 4> out{};
  for (std::size_t c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(got.pixels[at + c]);
  return out;
}

constexpr std::string_view kHalfRedSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='96' height='48'>"
    "<rect x='0' y='0' width='48' height='48' fill='#FF0000'/></svg>";

TEST(SvgPixels, DrawnAtThreeHundredPixelsPerInchOfTheirSize) {
  // One inch by half an inch, its left half filled red: 300 x 150 pixels,
  // the right half left transparent.
  const std::string svg(kHalfRedSvg);
  ASSERT_EQ(sniff_image_format(svg), ImageFormat::Svg);
  Collect got;
  ASSERT_EQ(decode_picture_pixels(svg, ImageFormat::Svg, got), PixelsOutcome::Decoded);
  EXPECT_EQ(got.header.layout, PixelLayout::Rgba);
  // The few pixels of tolerance leave room for rounding in the drawn size.
  EXPECT_NEAR(got.header.width, 300, 4);
  EXPECT_NEAR(got.header.height, 150, 4);
  // An ASSERT, because the reads below need the rows to be there.
  ASSERT_EQ(got.rows.size(), got.header.height);
  // The columns 70 and 230 are both 80 pixels from the edge of the red half at 150, so neither the
  // tolerance nor a softened edge can change them.
  EXPECT_EQ(rgba_at(got, 70, 75), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(rgba_at(got, 230, 75)[3], 0);
}

TEST(SvgPixels, DamagedSvgIsUndecodable) {
  // The cut after 40 characters leaves the opening tag unfinished. Spaces behind the closing tag
  // are valid XML, so the padded drawing has nothing wrong but its length, which exceeds the bound
  // by the length of the drawing itself.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"svg not closed", std::string(kHalfRedSvg.substr(0, 40))},
      {"svg of no size", "<svg xmlns='http://www.w3.org/2000/svg' width='0' height='0'/>"},
      {"svg over the input bound", std::string(kHalfRedSvg) + std::string(base::kMaxMetafileInputBytes, ' ')},
  };
  for (const auto& c : cases) {
    Collect got;
    std::optional<PictureDecodeFailure> failure;
    EXPECT_EQ(decode_picture_pixels(c.bytes, ImageFormat::Svg, got, &failure), PixelsOutcome::Undecodable) << c.name;
    EXPECT_EQ(failure, PictureDecodeFailure::InvalidBody) << c.name;
    // No row may reach the sink before the refusal.
    EXPECT_TRUE(got.rows.empty()) << c.name;
  }
}

TEST(MetafilePixels, MetafilesAreNotDecodedInTheMediaLayer) {
  // The metafile reader above this layer plays them; here they are
  // Undecodable, as a picture kind without a decoder is.
  for (const auto& [bytes, format] : {std::pair{media::test::make_emf({}), ImageFormat::Emf},
                                      std::pair{media::test::make_wmf({}), ImageFormat::Wmf}}) {
    Collect got;
    // The reason for the failure is an optional argument and is left out here; the outcome alone
    // is checked.
    EXPECT_EQ(decode_picture_pixels(bytes, format, got), PixelsOutcome::Undecodable);
    EXPECT_TRUE(got.rows.empty());
  }
}

}  // namespace
}  // namespace kavlo::media::pixels_test
