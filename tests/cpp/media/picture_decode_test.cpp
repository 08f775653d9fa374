/*
 * Decodes pictures built in memory, whole or damaged on purpose, and compares the message of the
 * failure with a fixed text, where an empty string means that the picture decoded. The
 * one-argument outcome sniffs the format and passes it on to the two-argument one, which runs the
 * decoder; expect_cases sends a table of named pictures through the first. Tests that need bytes
 * no sniffer would know, or a format that does not match them, name the format themselves. Many
 * cases patch a good picture at a fixed offset, so they depend on the exact layout that the makers
 * in image_makers.h write.
 */
#include "media/picture_decode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "image_makers.h"

namespace kavlo::media {
namespace {

using namespace test;
using std::string_literals::operator""s;

// The texts are written out again here, so a change of wording in picture_decode_message fails the
// first test until both sides agree.
constexpr std::string_view kLimitText = "picture exceeds the compressed byte limit";
constexpr std::string_view kDimensionsText = "picture dimensions exceed the bounded decode limit";
constexpr std::string_view kAnimatedText = "animated PNG body is unsupported";
constexpr std::string_view kCompressedBmpText = "compressed BMP body is unsupported";
constexpr std::string_view kBmpText = "invalid or unsupported BMP pixel body";
constexpr std::string_view kInvalidText = "invalid or unsupported picture body";

// The message of decoding `bytes` as `format`, empty on success.
std::string outcome(const std::string& bytes, ImageFormat format) {
  const auto failure = decode_picture_bounded(bytes, format);
  return failure ? std::string(picture_decode_message(*failure)) : std::string();
}

// Bytes that no format claims give "unrecognised", which equals none of the expected texts, so a
// table case that never reached the decoder fails instead of passing unnoticed.
std::string outcome(const std::string& bytes) {
  const auto format = sniff_image_format(bytes);
  return format ? outcome(bytes, *format) : "unrecognised";
}

// The bytes are owned, since most cases build them from temporaries; the expected text is a view
// and must point at something that outlives the table, here a literal or one of the constants
// above.
struct Case {
  const char* name;
  std::string bytes;
  std::string_view expected;  // empty: decodes
};

// EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the name tells
// which row of the table failed.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(outcome(c.bytes), c.expected) << c.name;
}

TEST(PictureDecodeMessages, AreTheFixedTexts) {
  EXPECT_EQ(picture_decode_message(PictureDecodeFailure::CompressedByteLimit), kLimitText);
  EXPECT_EQ(picture_decode_message(PictureDecodeFailure::Dimensions), kDimensionsText);
  EXPECT_EQ(picture_decode_message(PictureDecodeFailure::AnimatedPng), kAnimatedText);
  EXPECT_EQ(picture_decode_message(PictureDecodeFailure::CompressedBmp), kCompressedBmpText);
  EXPECT_EQ(picture_decode_message(PictureDecodeFailure::InvalidBmp), kBmpText);
  EXPECT_EQ(picture_decode_message(PictureDecodeFailure::InvalidBody), kInvalidText);
}

TEST(PictureDimensionBound, SidesAndPixelCount) {
  struct Bound {
    std::uint64_t width, height;
    bool within;
  };
  // Both limits are met at their edge: 16384 x 1024 and 4096 x 4096 are 16,777,216 pixels and
  // pass, while 1 x 16385 has few pixels but too long a side. In the last entry the product of the
  // sides is 2^80, which wraps to 0 in 64 bits, so a check that only multiplied would let it
  // through.
  const Bound cases[] = {{1, 1, true},          {16384, 1024, true}, {1024, 16384, true}, {4096, 4096, true},
                         {16384, 1025, false},  {1, 16385, false},   {16385, 1, false},   {0, 5, false},
                         {5, 0, false},         {1ull << 40, 1ull << 40, false}};
  for (const auto& c : cases)
    EXPECT_EQ(within_picture_dimensions(c.width, c.height), c.within) << c.width << "x" << c.height;
}

TEST(PictureDecode, InputByteLimitComesFirst) {
  // Exactly 128 MiB passes the byte limit (and then fails as the BMP it is
  // not); one byte more fails on the limit before the format is looked at.
  std::string bytes;
  // Room for the extra byte is taken now, so that the push_back below does not move 128 MiB to a
  // new buffer.
  bytes.reserve(134'217'729);
  bytes.resize(134'217'728, '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  EXPECT_EQ(outcome(bytes, ImageFormat::Bmp), kBmpText);
  bytes.push_back('\0');
  EXPECT_EQ(outcome(bytes, ImageFormat::Bmp), kLimitText);
  // WebP gets the invalid-body text at normal sizes, so the limit text here shows that the size is
  // checked before the format.
  EXPECT_EQ(outcome(bytes, ImageFormat::WebP), kLimitText);
}

TEST(PictureDecode, FormatsWithoutADecoderAreRefused) {
  for (ImageFormat format : {ImageFormat::WebP, ImageFormat::Svg, ImageFormat::Emf, ImageFormat::Wmf})
    EXPECT_EQ(outcome("<svg/>", format), kInvalidText) << image_format_name(format);
  // Without a given format the SVG is sniffed first; getting the invalid-body text and not
  // "unrecognised" shows that it was recognised and still refused.
  EXPECT_EQ(outcome("<svg xmlns='http://www.w3.org/2000/svg'/>"), kInvalidText);
  // A valid PNG handed over as WebP is still refused: the format given decides.
  EXPECT_EQ(outcome(make_png({}), ImageFormat::WebP), kInvalidText);
}

// Works on its own copy, so the picture passed in can serve further cases. The offset must lie
// inside the string.
std::string with_byte(std::string bytes, std::size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

TEST(PictureDecode, Png) {
  const std::string good = make_png({});
  // The s suffix keeps the NUL bytes; a plain literal would end at the first one and leave the
  // chunk without data.
  const std::string actl = png_chunk("acTL", "\0\0\0\x01\0\0\0\0"s);
  std::string bad_crc_actl = actl;
  bad_crc_actl.back() ^= 0x55;
  // The IEND chunk that ends the file takes 12 bytes: length, type and CRC of four bytes each, and
  // no data.
  const std::size_t idat_crc = good.size() - 12 - 1;  // last byte of the IDAT CRC
  // Offset 29 is the first byte of the IHDR CRC: 8 bytes of signature, 8 of length and type, 13 of
  // data. The animation chunks are reported as such even with a wrong CRC, so their type counts
  // before their check value. The chunk past the end declares 16 bytes of data and has none.
  expect_cases({
      {"rgba", good, ""},
      {"grey 1-bit", make_png({.width = 9, .height = 5, .bit_depth = 1, .colour_type = 0}), ""},
      {"grey 16-bit", make_png({.bit_depth = 16, .colour_type = 0}), ""},
      {"palette", make_png({.colour_type = 3}), ""},
      {"grey alpha", make_png({.colour_type = 4}), ""},
      {"16384 x 1 side", make_png({.width = 16384, .height = 1, .bit_depth = 1, .colour_type = 0}), ""},
      {"16384 x 1025", make_png({.width = 16384, .height = 1025, .bit_depth = 1, .colour_type = 0, .idat_rows = 1}),
       kDimensionsText},
      {"1 x 16385", make_png({.width = 1, .height = 16385, .bit_depth = 1, .colour_type = 0}), kDimensionsText},
      // A zero width leaves the header unread, so the body is what fails.
      {"zero width", make_png({.width = 0}), kInvalidText},
      {"acTL", make_png({.before_idat = actl}), kAnimatedText},
      {"acTL with a wrong CRC", make_png({.before_idat = bad_crc_actl}), kAnimatedText},
      {"fcTL", make_png({.before_idat = png_chunk("fcTL", std::string(26, '\0'))}), kAnimatedText},
      {"fdAT", make_png({.before_idat = png_chunk("fdAT", "\0\0\0\0"s)}), kAnimatedText},
      {"IHDR CRC", with_byte(good, 29, static_cast<char>(good[29] ^ 1)), kInvalidText},
      {"IDAT CRC", with_byte(good, idat_crc, static_cast<char>(good[idat_crc] ^ 1)), kInvalidText},
      {"byte after IEND", good + "\0"s, kInvalidText},
      {"IEND with data", good.substr(0, good.size() - 12) + png_chunk("IEND", "x"), kInvalidText},
      {"no IEND", good.substr(0, good.size() - 12), kInvalidText},
      {"chunk past the end", good.substr(0, good.size() - 12) + "\0\0\0\x10IEND"s, kInvalidText},
      {"rows missing", make_png({.height = 40, .idat_rows = 20}), kInvalidText},
      {"signature only", "\x89PNG\r\n\x1A\n"s, kInvalidText},
  });
}

// One bit of grey per pixel keeps a stored row at 2,048 bytes plus its filter byte, while the same
// row takes 65,536 bytes as RGBA.
TEST(PictureDecode, PngAtThePixelBoundDecodes) {
  // 16384 x 1024 is exactly 16,777,216 pixels: the whole RGBA buffer (64 MiB)
  // is allowed.
  EXPECT_EQ(outcome(make_png({.width = 16384, .height = 1024, .bit_depth = 1, .colour_type = 0})), "");
}

// The format is named because a prefix too short to be sniffed would give "unrecognised", which is
// not empty either and would pass without the decoder having run.
TEST(PictureDecode, PngEveryTruncationFails) {
  const std::string good = make_png({.width = 5, .height = 4, .colour_type = 2});
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_NE(outcome(good.substr(0, n), ImageFormat::Png), "") << n;
}

// The offset of the first SOF0 marker of a baseline JPEG.
std::size_t frame_marker(const std::string& jpeg) { return jpeg.find("\xFF\xC0"s); }

// Behind the two marker bytes stand a two-byte length and one byte of precision, so height starts
// at offset 5 and width at 7, high byte first: a height of 1025 becomes 04 01. The JPEG must be
// baseline, as frame_marker looks for SOF0; npos would make these offsets wrap round to the start
// of the file.
std::string with_frame_size(std::string jpeg, std::uint32_t width, std::uint32_t height) {
  const std::size_t sof = frame_marker(jpeg);
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width);
  return jpeg;
}

TEST(PictureDecode, Jpeg) {
  const std::string good = make_jpeg({});
  const std::size_t sos = good.find("\xFF\xDA"s);
  const std::string no_scan = good.substr(0, sos) + "\xFF\xD9"s;
  const std::string restarts = make_jpeg({.width = 64, .height = 32, .restart_interval = 1});
  // Makes sure that the maker really wrote a restart marker; without one the case below would pass
  // while testing nothing new.
  ASSERT_NE(restarts.find("\xFF\xD0"s), std::string::npos);
  // Cases that add bytes at the front bring their own SOI and take the rest from good.substr(2),
  // so there is still one SOI. A segment length counts its own two bytes, which makes 1
  // impossible. The oversize frames differ in their text: 16384 x 1025 gives the dimensions text,
  // but a side of 16385 gives the invalid-body one, unlike in PNG.
  expect_cases({
      {"baseline colour", good, ""},
      {"grey", make_jpeg({.components = 1}), ""},
      {"progressive", make_jpeg({.width = 40, .height = 24, .progressive = true}), ""},
      {"restart markers in the scan data", restarts, ""},
      {"headers then EOI, no scan", no_scan, kInvalidText},
      {"no EOI", good.substr(0, good.size() - 2), kInvalidText},
      {"trailing bytes after EOI are not walked", good + "junk", ""},
      {"SOI only", "\xFF\xD8"s, kInvalidText},
      {"SOI then EOI", "\xFF\xD8\xFF\xD9"s, kInvalidText},
      {"a restart marker outside scan data", "\xFF\xD8\xFF\xD0"s + good.substr(2), kInvalidText},
      {"marker 00", "\xFF\xD8\xFF\x00"s + good.substr(2), kInvalidText},
      {"not a marker", "\xFF\xD8\x12"s + good.substr(2), kInvalidText},
      {"segment longer than the input", "\xFF\xD8\xFF\xE1\xFF\xFF"s, kInvalidText},
      {"segment length 1", "\xFF\xD8\xFF\xE1\x00\x01"s + good.substr(2), kInvalidText},
      {"16384 x 1025 in the frame header", with_frame_size(good, 16384, 1025), kDimensionsText},
      {"16385 wide: refused by the decoder", with_frame_size(good, 16385, 1), kInvalidText},
      {"zero height", with_frame_size(good, 16, 0), kInvalidText},
  });
}

TEST(PictureDecode, JpegEveryTruncationFails) {
  const std::string good = make_jpeg({.width = 24, .height = 16});
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_EQ(outcome(good.substr(0, n), ImageFormat::Jpeg), kInvalidText) << n;
}

TEST(PictureDecode, JpegScanCountIsBounded) {
  // The first scan of a progressive image repeated: a thousand scans pass
  // (the decoder takes a repeated scan as a harmless refinement); one more
  // fails before the decoder sees any of them.
  const std::string good = make_jpeg({.components = 1, .progressive = true});
  const std::size_t sos = good.find("\xFF\xDA"s);
  // The scan header's length includes its own two bytes but not the marker, so this lands on the
  // first byte of the compressed data.
  std::size_t end = sos + 2 + (static_cast<unsigned char>(good[sos + 2]) << 8 | static_cast<unsigned char>(good[sos + 3]));
  for (;;) {
    end = good.find('\xFF', end);
    ASSERT_NE(end, std::string::npos);
    const auto code = static_cast<unsigned char>(good[end + 1]);
    // Inside scan data FF 00 stands for a plain FF byte and FF D0 to FF D7 are restart markers;
    // any other code is a real marker and ends the scan, with end left on its FF.
    if (code != 0x00 && (code < 0xD0 || code > 0xD7)) break;
    end += 2;
  }
  const std::string headers = good.substr(0, sos);
  const std::string scan = good.substr(sos, end - sos);
  // Puts n copies of the first scan between the headers and a new EOI; the later scans of the
  // original are dropped.
  auto with_scans = [&](std::size_t n) {
    std::string b = headers;
    for (std::size_t i = 0; i < n; ++i) b += scan;
    return b + "\xFF\xD9"s;
  };
  EXPECT_EQ(outcome(with_scans(1000)), "");
  EXPECT_EQ(outcome(with_scans(1001)), kInvalidText);
}

std::string without_trailer(std::string gif) {
  gif.pop_back();
  return gif;
}

// The same GIF with its two-entry global colour table taken out.
std::string without_global_colours(std::string gif) {
  // Offset 10 follows the 6-byte signature and the two 2-byte screen sides. Its top bit announces
  // the global table, which starts at 13 and takes 2 x 3 bytes; clearing the bit without removing
  // them would make the colours be read as blocks.
  gif[10] = static_cast<char>(gif[10] & 0x7F);
  return gif.erase(13, 6);
}

TEST(PictureDecode, Gif) {
  const std::string one = make_gif(4, 4, {{4, 4}});
  // The second frame's descriptor alone: it is refused before its data.
  std::string big_second = make_gif(4096, 4096, {{1, 1}});
  // The trailer moves to the new end, because a GIF with another last byte is refused for that
  // alone. The first frame has already used 4 bytes of the total, so the 64 MiB of a 4096 x 4096
  // frame no longer fit.
  big_second.pop_back();
  big_second += "\x2C\0\0\0\0\0\x10\0\x10\0\x3B"s;  // 4096 x 4096 at 0,0; no data
  // Two frames of 4096 x 2048 need exactly the 64 MiB the total allows.
  const std::string exactly = make_gif(4096, 4096, {{4096, 2048}, {4096, 2048}});
  // A zero side of the screen gives the dimensions text here, whereas a zero width in a PNG counts
  // as an invalid body.
  expect_cases({
      {"one frame", one, ""},
      {"local colour table only", make_gif(3, 3, {{3, 3, true}}, false), ""},
      {"no colour table", without_global_colours(make_gif(3, 3, {{3, 3}})), kInvalidText},
      {"animated", make_gif(4, 4, {{4, 4}, {2, 2}, {1, 3}}), ""},
      {"no frame", make_gif(4, 4, {}), kInvalidText},
      {"last byte not the trailer", one + "\0"s, kInvalidText},
      {"no trailer", without_trailer(one), kInvalidText},
      {"cut in the pixel data", one.substr(0, one.size() - 4), kInvalidText},
      {"screen 16385 wide", make_gif(16385, 1, {{1, 1}}), kDimensionsText},
      {"screen 0 high", make_gif(4, 0, {{1, 1}}), kDimensionsText},
      {"frames at the total", exactly, ""},
      {"frames past the total", big_second, kInvalidText},
      {"header only", "GIF89a"s, kInvalidText},
  });
}

TEST(PictureDecode, GifFrameCountIsBounded) {
  // Frames of one pixel need 4,096 bytes of RGBA together, so the refusal of the 1,025th comes
  // from the count and not from the memory total.
  const std::vector<GifFrame> frames(1024, GifFrame{1, 1});
  EXPECT_EQ(outcome(make_gif(1, 1, frames)), "");
  std::vector<GifFrame> more = frames;
  more.push_back({1, 1});
  EXPECT_EQ(outcome(make_gif(1, 1, more)), kInvalidText);
}

TEST(PictureDecode, Bmp) {
  std::string short_file = make_bmp({});
  short_file.pop_back();
  std::string wrong_declared = make_bmp({});
  // Byte 2 is the low byte of the file size declared in the header, so the header now claims one
  // byte less than the file has.
  wrong_declared[2] = static_cast<char>(wrong_declared[2] - 1);
  // 17 bytes are one short of the 14-byte file header plus the size field of the next header, and
  // the cut at 40 falls inside a header that ends at 54. A negative height means rows stored from
  // the top, but INT32_MIN has no positive counterpart in 32 bits.
  expect_cases({
      {"24-bit", make_bmp({}), ""},
      {"32-bit top-down", make_bmp({.height = -2, .bits = 32}), ""},
      {"16-bit", make_bmp({.bits = 16}), ""},
      {"1-bit", make_bmp({.width = 13, .bits = 1, .pixel = 0xFF}), ""},
      {"4-bit", make_bmp({.bits = 4, .pixel = 0xF0}), ""},
      {"8-bit with two colours, indexes 0 and 1", make_bmp({.bits = 8, .colours = 2, .pixel = 1}), ""},
      {"8-bit with two colours, index 2", make_bmp({.bits = 8, .colours = 2, .pixel = 2}), kBmpText},
      {"4-bit with 17 colours", make_bmp({.bits = 4, .colours = 17}), kBmpText},
      {"OS/2 core header, 24-bit", make_bmp({.header_size = 12}), ""},
      {"OS/2 core header, 8-bit", make_bmp({.header_size = 12, .bits = 8, .pixel = 200}), ""},
      {"V4 header", make_bmp({.header_size = 108}), ""},
      {"V5 header", make_bmp({.header_size = 124, .bits = 32}), ""},
      {"bit fields", make_bmp({.bits = 32, .compression = 3}), kCompressedBmpText},
      {"run-length", make_bmp({.bits = 8, .compression = 1}), kCompressedBmpText},
      {"height 0", make_bmp({.height = 0}), kDimensionsText},
      {"16385 wide", make_bmp({.width = 16385, .height = 1}), kDimensionsText},
      {"negative width", make_bmp({.width = -3}), kBmpText},
      {"most negative height", make_bmp({.height = INT32_MIN}), kBmpText},
      {"2-bit", make_bmp({.bits = 2}), kBmpText},
      {"header size 64", make_bmp({.header_size = 64}), kBmpText},
      {"pixels cut short", short_file, kBmpText},
      {"declared size below the pixels", wrong_declared, kBmpText},
      {"17 bytes", "BM"s + std::string(15, '\0'), kBmpText},
      {"40-byte header cut at 40", make_bmp({}).substr(0, 40), kBmpText},
  });
}

TEST(PictureDecode, BmpPlanesAndPaletteLayout) {
  std::string planes = make_bmp({});
  // The plane count stands at 14 + 12, behind the size, width and height of the info header.
  planes[26] = 2;
  EXPECT_EQ(outcome(planes), kBmpText);
  // A pixel-data offset inside the palette.
  std::string overlap = make_bmp({.bits = 8});
  // The pixel offset moves back by four bytes, the size of one palette entry, so the pixels would
  // begin in the last entry.
  overlap[10] = static_cast<char>(overlap[10] - 4);
  EXPECT_EQ(outcome(overlap), kBmpText);
}

TEST(PictureDecode, Tiff) {
  std::string bad_magic = make_tiff({{}});
  bad_magic[2] = 41;
  std::string loop = make_tiff({{}, {}});
  // Point the second directory's next offset back at the first.
  const std::size_t second = loop.find("\x09\x00\x00\x01"s, 10) - 0;  // entry count then tag 256
  ASSERT_NE(second, std::string::npos);
  // The next offset follows the 2-byte count and nine entries of 12 bytes; the value 8 leads back
  // to the first directory.
  loop.replace(second + 2 + 9 * 12, 4, "\x08\0\0\0"s);
  std::string huge_entry = make_tiff({{}});
  // 8 is the start of the directory, 2 its entry count, and 4 the tag and type of the first entry,
  // which puts this on the entry's value count.
  huge_entry.replace(8 + 2 + 4, 4, "\x01\x00\x10\x00"s);  // ImageWidth with 0x100001 LONG values
  EXPECT_EQ(outcome(bad_magic, ImageFormat::Tiff), kInvalidText);
  expect_cases({
      {"one page", make_tiff({{}}), ""},
      {"three pages", make_tiff({{3, 2}, {1, 1}, {5, 4}}), ""},
      {"big-endian header", "MM\0*"s + make_tiff({{}}).substr(4), kInvalidText},
      {"directory loop", loop, kInvalidText},
      {"an entry over the value bound", huge_entry, kInvalidText},
      {"16385 wide", make_tiff({{16385, 1, false}}), kDimensionsText},
      {"pages past the total, refused before the second page's strip", make_tiff({{1, 1}, {4096, 4096, false}}),
       kInvalidText},
      {"strip cut short", make_tiff({{4, 4}}).substr(0, make_tiff({{4, 4}}).size() - 3), kInvalidText},
      {"header only", "II*\0\0\0\0\0"s, kInvalidText},
      {"first directory past the end", "II*\0\xFF\0\0\0"s, kInvalidText},
  });
}

TEST(PictureDecode, TiffPagesShareOneTotal) {
  // Two pages of 4096 x 2048 need exactly the 64 MiB the total allows; one
  // more row on the second page is too much, though it passes alone.
  EXPECT_EQ(outcome(make_tiff({{4096, 2048}, {4096, 2048}})), "");
  // The page of 2049 rows takes 33,570,816 bytes and passes alone; behind the 33,554,432 bytes of
  // the first page it exceeds the total by 16,384.
  EXPECT_EQ(outcome(make_tiff({{4096, 2049}})), "");
  EXPECT_EQ(outcome(make_tiff({{4096, 2048}, {4096, 2049}})), kInvalidText);
}

TEST(PictureDecode, TiffPageCountIsBounded) {
  // As with GIF frames, one-pixel pages stay far below the memory total, so the count alone
  // decides.
  const std::vector<TiffPage> pages(1024, TiffPage{1, 1});
  EXPECT_EQ(outcome(make_tiff(pages)), "");
  std::vector<TiffPage> more = pages;
  more.push_back({1, 1});
  EXPECT_EQ(outcome(make_tiff(more)), kInvalidText);
}

}  // namespace
}  // namespace kavlo::media
