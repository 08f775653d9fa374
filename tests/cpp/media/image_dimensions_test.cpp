/*
 * Builds small PNG, JPEG, GIF, BMP and WebP byte strings and checks the size, channels, depth and
 * resolution read from their headers. The put_ helpers append integers in the byte order a format
 * uses, and the builders on top of them assemble headers without real pixel data. Tests then vary
 * one field or cut the bytes short, expecting an empty result instead of a partial one. Many
 * strings contain zero bytes, so their literals need the s suffix; a plain literal would end at
 * the first zero.
 */
#include "media/image_dimensions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kavlo::media {
namespace {

using std::string_literals::operator""s;

// Most significant byte first: 640 is 0x280 and gives 00 00 02 80. The shift binds tighter than
// the mask, so each step picks one byte.
void put_be32(std::string& b, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) b.push_back(static_cast<char>(v >> shift & 0xFF));
}
void put_be16(std::string& b, std::uint32_t v) {
  b.push_back(static_cast<char>(v >> 8 & 0xFF));
  b.push_back(static_cast<char>(v & 0xFF));
}
void put_le16(std::string& b, std::uint32_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8 & 0xFF));
}
// The low half goes first: 0x01020304 gives 04 03 02 01.
void put_le32(std::string& b, std::uint32_t v) {
  put_le16(b, v & 0xFFFF);
  put_le16(b, v >> 16);
}

// A PNG signature and header chunk, then the given chunks and IDAT.
std::string png(std::uint32_t w, std::uint32_t h, int depth, int colour, const std::string& chunks = "") {
  std::string b = "\x89PNG\r\n\x1A\n"s;
  put_be32(b, 13);
  b += "IHDR";
  put_be32(b, w);
  put_be32(b, h);
  b.push_back(static_cast<char>(depth));
  b.push_back(static_cast<char>(colour));
  b += "\0\0\0"s;  // compression, filter, interlace
  // A placeholder of the right length. Files built this way are accepted, so the reader does not
  // verify checksums.
  b += "CRC!";
  b += chunks;
  // An IDAT chunk of length zero: the reader needs to reach it, not to find pixels in it.
  put_be32(b, 0);
  b += "IDAT";
  b += "CRC!";
  return b;
}

std::string phys(std::uint32_t x, std::uint32_t y, int unit) {
  std::string b;
  // The length counts the data only: two 4-byte densities and the unit byte. With length, type and
  // checksum the chunk takes 21 bytes.
  put_be32(b, 9);
  b += "pHYs";
  put_be32(b, x);
  put_be32(b, y);
  b.push_back(static_cast<char>(unit));
  b += "CRC!";
  return b;
}

TEST(ReadImageDimensions, Png) {
  auto info = read_image_dimensions(png(640, 480, 8, 6));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 640u);
  EXPECT_EQ(info->height, 480u);
  EXPECT_TRUE(info->has_alpha);
  EXPECT_EQ(info->channels, 4);
  EXPECT_EQ(info->bit_depth, 8);
  EXPECT_FALSE(info->dpi_x);

  // Unit 1 means pixels per metre, and an inch is 0.0254 m, so 3780 becomes 96.012 dpi.
  auto dpi = read_image_dimensions(png(1, 1, 8, 2, phys(3780, 3780, 1)));
  ASSERT_TRUE(dpi);
  EXPECT_DOUBLE_EQ(*dpi->dpi_x, 3780 * 0.0254);
  EXPECT_NEAR(*dpi->dpi_y, 96.012, 1e-9);

  // The axes are judged separately: a zero density leaves only its own axis without a value.
  auto zero = read_image_dimensions(png(1, 1, 8, 2, phys(0, 3780, 1)));
  ASSERT_TRUE(zero);
  EXPECT_FALSE(zero->dpi_x);
  EXPECT_TRUE(zero->dpi_y);

  // With unit 0 the two numbers give just an aspect ratio, so no dpi is reported.
  auto aspect = read_image_dimensions(png(1, 1, 8, 2, phys(3780, 3780, 0)));
  ASSERT_TRUE(aspect);
  EXPECT_FALSE(aspect->dpi_x);
}

TEST(ReadImageDimensions, PngRefusals) {
  // The last chunk announces 0x40 = 64 data bytes, but only the 12 bytes of the IDAT chunk follow
  // it.
  const std::string cases[] = {
      png(1, 1, 8, 2, phys(3780, 3780, 2)),  // unknown unit
      png(1, 1, 4, 2),                       // colour with depth 4
      png(1, 1, 8, 1),                       // colour type 1
      png(0, 1, 8, 2),                       // zero width
      png(1, 1, 8, 2).substr(0, 32),         // header cut before its checksum
      png(1, 1, 8, 2, "\0\0\0\x40tEXt"s),    // a chunk running past the end
  };
  for (const auto& bytes : cases) EXPECT_FALSE(read_image_dimensions(bytes)) << bytes.size();
  // Every prefix of a good file is refused, except those that end right
  // after a chunk (the walk stops at the end of the data), and none is read
  // past.
  const std::string whole = png(7, 9, 16, 0, phys(100, 200, 1));
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const std::string cut = whole.substr(0, n);
    // Signature 8 plus header chunk 4 + 4 + 13 + 4 makes 33; the pHYs chunk adds 21, which puts
    // the second boundary at 54.
    const bool chunk_boundary = n == 33 || n == 33 + 21;
    EXPECT_EQ(read_image_dimensions(cut).has_value(), chunk_boundary) << n;
  }
}

std::string jpeg(const std::string& segments) { return "\xFF\xD8"s + segments; }

std::string jfif(int unit, std::uint32_t x, std::uint32_t y) {
  std::string b = "\xFF\xE0"s;
  // The segment length includes its own two bytes: 2 + 5 for the name + 2 version + 1 unit + 4
  // densities + 2 thumbnail = 16.
  put_be16(b, 16);
  b += "JFIF\0\x01\x02"s;
  b.push_back(static_cast<char>(unit));
  put_be16(b, x);
  put_be16(b, y);
  b += "\0\0"s;
  return b;
}

std::string sof(std::uint32_t w, std::uint32_t h, int components) {
  std::string b = "\xFF\xC0"s;
  // Three bytes per component on top of 8 fixed ones, so 17 for three components. Height is stored
  // before width, the reverse of the parameters.
  put_be16(b, static_cast<std::uint32_t>(8 + 3 * components));
  b.push_back(8);
  put_be16(b, h);
  put_be16(b, w);
  b.push_back(static_cast<char>(components));
  for (int i = 0; i < components; ++i) b += "\x01\x11\x00"s;
  return b;
}

TEST(ReadImageDimensions, Jpeg) {
  EXPECT_FALSE(read_image_dimensions("\xFF\xD8"s));
  auto plain = read_image_dimensions(jpeg(sof(300, 200, 3)));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->width, 300u);
  EXPECT_EQ(plain->height, 200u);
  EXPECT_EQ(plain->channels, 3);
  EXPECT_FALSE(plain->dpi_x);

  // Unit 2 is dots per centimetre: 100 * 2.54 = 254 dpi.
  auto cm = read_image_dimensions(jpeg(jfif(2, 100, 100) + sof(1, 1, 1)));
  ASSERT_TRUE(cm);
  EXPECT_DOUBLE_EQ(*cm->dpi_x, 254.0);
  auto none = read_image_dimensions(jpeg(jfif(0, 100, 100) + sof(1, 1, 1)));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->dpi_x);
  std::string exif = "\xFF\xE1"s;
  put_be16(exif, 8);
  exif += "Exif\0\0"s;
  // Extra FF bytes may pad the space before a marker; the reader has to skip them to find the
  // frame header.
  auto with_exif = read_image_dimensions(jpeg(exif + "\xFF\xFF"s + sof(5, 6, 1)));
  ASSERT_TRUE(with_exif);
  EXPECT_EQ(with_exif->width, 5u);
  EXPECT_FALSE(with_exif->dpi_x);

  // An unknown density unit, an end-of-image marker ahead of the frame header and a zero width are
  // each refused.
  EXPECT_FALSE(read_image_dimensions(jpeg(jfif(3, 1, 1) + sof(1, 1, 1))));
  EXPECT_FALSE(read_image_dimensions(jpeg("\xFF\xD9"s + sof(1, 1, 1))));
  EXPECT_FALSE(read_image_dimensions(jpeg(sof(0, 1, 1))));
  const std::string whole = jpeg(jfif(1, 72, 72) + sof(10, 10, 3));
  // The bound stops at prefixes two bytes short of the whole, so the one lacking just the last
  // byte is not covered.
  for (std::size_t n = 0; n + 1 < whole.size(); ++n) EXPECT_FALSE(read_image_dimensions(whole.substr(0, n))) << n;
}

TEST(ReadImageDimensions, Gif) {
  // Sizes are little-endian. Bits 4 to 6 of 0x70 hold the colour depth minus one: 7 + 1 = 8.
  auto info = read_image_dimensions("GIF89a\x10\x00\x20\x00\x70\x00\x00"s);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 16u);
  EXPECT_EQ(info->height, 32u);
  EXPECT_EQ(info->bit_depth, 8);
  EXPECT_FALSE(read_image_dimensions("GIF89a\x10\x00\x20\x00\x70\x00"s));
  EXPECT_FALSE(read_image_dimensions("GIF89a\x00\x00\x20\x00\x70\x00\x00"s));
}

std::string bmp(std::int32_t w, std::int32_t h, int bits, std::uint32_t compression, std::int32_t ppm,
                std::uint32_t header = 40, std::uint32_t alpha_mask = 0) {
  std::string b = "BM"s + std::string(12, '\0');
  put_le32(b, header);
  // The cast keeps the bit pattern, so a negative height is stored in two's complement.
  put_le32(b, static_cast<std::uint32_t>(w));
  put_le32(b, static_cast<std::uint32_t>(h));
  put_le16(b, 1);
  put_le16(b, static_cast<std::uint32_t>(bits));
  put_le32(b, compression);
  put_le32(b, 0);
  put_le32(b, static_cast<std::uint32_t>(ppm));
  put_le32(b, static_cast<std::uint32_t>(ppm));
  // Pads the header to its declared size and adds 12 more bytes, so that short headers are not
  // refused for lack of data.
  b.resize(14 + header + 12, '\0');
  // The alpha mask sits at 14 + 52 = 66 and ends at 70, so only headers of 56 bytes or more
  // contain it. Just the low byte of the argument is used.
  if (header >= 56) b.replace(66, 4, std::string{static_cast<char>(alpha_mask & 0xFF), 0, 0, 0});
  return b;
}

TEST(ReadImageDimensions, Bmp) {
  // A negative height marks rows stored top to bottom; the size reported is its absolute value.
  auto top_down = read_image_dimensions(bmp(800, -600, 24, 0, 0));
  ASSERT_TRUE(top_down);
  EXPECT_EQ(top_down->height, 600u);
  EXPECT_FALSE(top_down->dpi_x);
  // 32 bits per pixel alone do not mean alpha: without a mask the fourth byte is not counted as a
  // channel.
  auto plain32 = read_image_dimensions(bmp(1, 1, 32, 0, 2835));
  ASSERT_TRUE(plain32);
  EXPECT_EQ(plain32->channels, 3);
  EXPECT_FALSE(plain32->has_alpha);
  EXPECT_DOUBLE_EQ(*plain32->dpi_x, 2835 * 0.0254);
  auto alpha = read_image_dimensions(bmp(1, 1, 32, 3, 0, 108, 0xFF));
  ASSERT_TRUE(alpha);
  EXPECT_TRUE(alpha->has_alpha);
  EXPECT_EQ(alpha->channels, 4);
  EXPECT_FALSE(read_image_dimensions(bmp(1, 1, 8, 1, 0)));  // run-length
  EXPECT_FALSE(read_image_dimensions(bmp(0, 1, 8, 0, 0)));
  // INT32_MIN has no positive counterpart in 32 bits, so negating it would overflow.
  EXPECT_FALSE(read_image_dimensions(bmp(1, INT32_MIN, 8, 0, 0)));
  EXPECT_FALSE(read_image_dimensions(bmp(1, 1, 8, 0, 0, 44)));  // unknown header size
}

std::string webp(const std::string& chunk_type, const std::string& payload) {
  std::string b = "RIFF"s;
  std::string body = "WEBP" + chunk_type;
  put_le32(body, static_cast<std::uint32_t>(payload.size()));
  body += payload;
  // Chunks are padded to even length. The pad byte counts in the RIFF size below but not in the
  // chunk's own size above.
  if (payload.size() % 2) body.push_back('\0');
  put_le32(b, static_cast<std::uint32_t>(body.size()));
  return b + body;
}

TEST(ReadImageDimensions, WebP) {
  // VP8X stores width and height minus one, so an all-zero payload describes a 1 x 1 image.
  auto extended = read_image_dimensions(webp("VP8X", std::string(10, '\0')));
  ASSERT_TRUE(extended);
  EXPECT_EQ(extended->width, 1u);
  EXPECT_EQ(extended->height, 1u);
  std::string lossless = "\x2F"s;
  // Packed fields of 14 bits each, again minus one: 99 gives width 100, 49 shifted by 14 gives
  // height 50, and bit 28 is the alpha flag.
  put_le32(lossless, (1u << 28) | (49u << 14) | 99u);
  auto vp8l = read_image_dimensions(webp("VP8L", lossless));
  ASSERT_TRUE(vp8l);
  EXPECT_EQ(vp8l->width, 100u);
  EXPECT_EQ(vp8l->height, 50u);
  EXPECT_TRUE(vp8l->has_alpha);
  // A 3-byte frame tag whose lowest bit 0 marks a key frame, then the start code 9D 01 2A. The
  // sizes that follow are stored as they are, without the minus one.
  std::string lossy = "\x10\x00\x00\x9D\x01\x2A"s;
  put_le16(lossy, 320);
  put_le16(lossy, 240);
  auto vp8 = read_image_dimensions(webp("VP8 ", lossy));
  ASSERT_TRUE(vp8);
  EXPECT_EQ(vp8->width, 320u);
  EXPECT_EQ(vp8->channels, 3);
  // The 24-bit fields at their maximum give more pixels than fit in 32 bits.
  EXPECT_FALSE(read_image_dimensions(webp("VP8X", "\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF"s)));
  EXPECT_FALSE(read_image_dimensions(webp("ALPH", std::string(10, '\0'))));
  std::string truncated = webp("VP8X", std::string(10, '\0'));
  // The payload has even length, so this drops a real byte and the declared sizes no longer fit
  // the data.
  truncated.pop_back();
  EXPECT_FALSE(read_image_dimensions(truncated));
}

TEST(ReadImageDimensions, OtherFormatsGiveNone) {
  // TIFF and SVG are images too, but this reader gives an empty result for them, just as for plain
  // text.
  EXPECT_FALSE(read_image_dimensions("II*\0rest of a tiff"s));
  EXPECT_FALSE(read_image_dimensions("<svg width='10' height='10'/>"));
  EXPECT_FALSE(read_image_dimensions("not an image"));
}

}  // namespace
}  // namespace kavlo::media
