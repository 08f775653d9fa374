// Metafiles painted into pixels for the callers that need pixels: the
// reader's drawing, laid out and painted as a page, over the picture's frame.
#include "raster/metafile_pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/limits.h"
#include "image_makers.h"
#include "metafile_builder.h"

namespace kavlo::raster::metafile_pixels_test {
namespace {

using media::ImageFormat;
using media::PixelsOutcome;

// Gathers the painted picture into one flat buffer of four bytes a pixel, so a test can look up
// single pixels afterwards. The header has to arrive before the first row, because row() takes its
// byte count from header.width.
class Collect final : public media::PixelSink {
 public:
  bool begin(const media::PictureHeader& h) override {
    header = h;
    return true;
  }
  // The row number is ignored and samples are appended as they come, so at() finds the right pixel
  // as long as rows arrive from the top down without gaps. The samples must hold width * 4 bytes.
  bool row(std::uint32_t, const std::uint8_t* samples) override {
    ++rows;
    pixels.insert(pixels.end(), samples, samples + std::size_t{header.width} * 4);
    return true;
  }
  // Returns ints rather than bytes, so a failed comparison prints numbers. Nothing is bounds
  // checked: the caller must know that row y was received.
  std::array<int, 4> at(std::uint32_t x, std::uint32_t y) const {
    // Widened before multiplying, so a large frame can't wrap in 32 bits. In a picture 300 wide,
    // (70, 75) starts at byte (75 * 300 + 70) * 4 = 90280.
    const std::size_t i = (std::size_t{y} * header.width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
  media::PictureHeader header;
  std::uint32_t rows = 0;
  std::vector<std::uint8_t> pixels;
};

TEST(MetafilePixels, DrawnAtThreeHundredPixelsPerInchOfTheirFrame) {
  // One inch by half an inch, its left half filled red: 300 x 150 pixels,
  // the right half left transparent.
  const struct {
    const char* name;
    ImageFormat format;
    std::string bytes;
  } cases[] = {
      {"emf", ImageFormat::Emf, media::test::make_emf({})},
      {"wmf", ImageFormat::Wmf, media::test::make_wmf({})},
  };
  for (const auto& c : cases) {
    Collect got;
    ASSERT_EQ(decode_any_picture_pixels(c.bytes, c.format, got), PixelsOutcome::Decoded) << c.name;
    EXPECT_EQ(got.header.layout, media::PixelLayout::Rgba) << c.name;
    EXPECT_NEAR(got.header.width, 300, 4) << c.name;
    EXPECT_NEAR(got.header.height, 150, 4) << c.name;
    // Has to stop the test on a mismatch, since the at() calls below would read past a buffer that
    // is short of rows.
    ASSERT_EQ(got.rows, got.header.height) << c.name;
    // The fill ends near x = 150, and both samples lie about 80 pixels from that edge, so the
    // tolerance of 4 on the size can't move them into the other half.
    EXPECT_EQ(got.at(70, 75), (std::array<int, 4>{255, 0, 0, 255})) << c.name;
    EXPECT_EQ(got.at(230, 75)[3], 0) << c.name;
  }
}

TEST(MetafilePixels, DamageKeepsWhatWasDrawnAndUnreadableHeadersAreUndecodable) {
  const std::string emf = media::test::make_emf({});
  const std::string wmf = media::test::make_wmf({});
  // Overwrites bytes without changing the length, so later offsets stay valid. The string is taken
  // by value, which leaves the shared sample intact for the other cases.
  auto with = [](std::string b, std::size_t at, std::string_view bytes) {
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  const struct {
    const char* name;
    ImageFormat format;
    std::string bytes;
    bool drawn;  // the red rectangle before the damage shows
  } cases[] = {
      {"emf without its end record", ImageFormat::Emf, emf.substr(0, emf.size() - 20), true},
      {"emf cut inside its end record", ImageFormat::Emf, emf.substr(0, emf.size() - 6), true},
      {"wmf without its end record", ImageFormat::Wmf, wmf.substr(0, wmf.size() - 6), true},
      {"emf header alone", ImageFormat::Emf, emf.substr(0, 88), false},
  };
  for (const auto& c : cases) {
    Collect got;
    ASSERT_EQ(decode_any_picture_pixels(c.bytes, c.format, got), PixelsOutcome::Decoded) << c.name;
    // A header with no drawing records still decodes, to a frame that is transparent at this
    // point. Alpha alone therefore tells a kept rectangle from a missing one.
    EXPECT_EQ(got.at(70, 75)[3], c.drawn ? 255 : 0) << c.name;
  }
  // The last entry is a readable metafile padded with zeros to exceed the bound by its own length,
  // so size is the one thing against it.
  const struct {
    const char* name;
    ImageFormat format;
    std::string bytes;
  } unreadable[] = {
      {"emf without its signature", ImageFormat::Emf, with(emf, 40, "XXXX")},
      {"wmf header cut", ImageFormat::Wmf, wmf.substr(0, 30)},
      {"emf over the input bound", ImageFormat::Emf, emf + std::string(base::kMaxMetafileInputBytes, '\0')},
  };
  for (const auto& c : unreadable) {
    Collect got;
    std::optional<media::PictureDecodeFailure> failure;
    EXPECT_EQ(decode_any_picture_pixels(c.bytes, c.format, got, &failure), PixelsOutcome::Undecodable) << c.name;
    EXPECT_EQ(failure, media::PictureDecodeFailure::InvalidBody) << c.name;
    // Refusal must come before any painting: the sink may not be left with part of a picture.
    EXPECT_EQ(got.rows, 0u) << c.name;
  }
}

TEST(MetafilePixels, TextInTheMetafilesCodePageIsDrawn) {
  // Latin-1 bytes, as a Western metafile holds its text, drawn in black
  // over the rectangle's right, uncovered half.
  const std::string wmf = media::test::make_wmf({.text = "WWWW\xE9"});
  Collect got;
  ASSERT_EQ(decode_any_picture_pixels(wmf, ImageFormat::Wmf, got), PixelsOutcome::Decoded);
  EXPECT_EQ(got.at(70, 10), (std::array<int, 4>{255, 0, 0, 255}));
  int dark = 0;
  // Opaque pixels with little red are counted, which leaves out both the red rectangle (red 255)
  // and the transparent ground (alpha 0).
  for (std::uint32_t y = 70; y < 150; ++y)
    for (std::uint32_t x = 0; x < got.header.width; ++x) dark += got.at(x, y)[3] > 128 && got.at(x, y)[0] < 100;
  EXPECT_GT(dark, 50);
}

TEST(MetafilePixels, LargeFramesStayWithinThePixelBound) {
  // 100 x 50 inches at 300 pixels per inch would be 450 million pixels.
  const std::string emf = media::test::make_emf({.width = 9600, .height = 4800, .fill_width = 4800});
  Collect got;
  ASSERT_EQ(decode_any_picture_pixels(emf, ImageFormat::Emf, got), PixelsOutcome::Decoded);
  EXPECT_LE(std::uint64_t{got.header.width} * got.header.height, base::kMaxMetafileDrawingPixels);
  // Both sides must shrink by the same factor, or the drawing would be distorted.
  EXPECT_NEAR(static_cast<double>(got.header.width) / got.header.height, 2.0, 0.01);
  EXPECT_EQ(got.at(got.header.width / 4, got.header.height / 2), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(MetafilePixels, OtherPicturesGoToTheMediaDecoders) {
  const std::string png = media::test::make_png({});
  Collect got;
  ASSERT_EQ(decode_any_picture_pixels(png, ImageFormat::Png, got), PixelsOutcome::Decoded);
  // The width is the PNG's own pixel count, with no scaling to 300 pixels an inch.
  EXPECT_EQ(got.header.width, 4u);
}

}  // namespace
}  // namespace kavlo::raster::metafile_pixels_test
