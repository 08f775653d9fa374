/*
 * Checks the verdict of check_image_target on stored image bytes paired with a declared content
 * type. Generated images from the image makers go through a table covering each outcome from
 * successful decoding to an unknown format. The loop also ties the optional format and failure
 * fields to the verdict. A separate animated PNG checks the text of a decode failure.
 */
#include "media/image_target.h"

#include <gtest/gtest.h>

#include <string>

#include "image_makers.h"

namespace kavlo::media {
namespace {

using namespace test;
using std::string_literals::operator""s;

TEST(ImageTarget, FormatTypeAndDecoding) {
  using enum ImageTargetVerdict;
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string_view> content_type;
    ImageTargetVerdict verdict;
  };
  const std::string png = make_png({});
  // The bad CRC case overwrites the final byte of the file, which belongs to the IEND chunk's CRC,
  // so the signature and type still agree.
  const Case cases[] = {
      {"png", png, "image/png", Decodes},
      {"png, type in capitals", png, "IMAGE/PNG", Decodes},
      {"png stored as jpeg", png, "image/jpeg", ContentTypeMismatch},
      {"png without a type", png, std::nullopt, ContentTypeMismatch},
      {"jpeg", make_jpeg({}), "image/jpeg", Decodes},
      {"gif", make_gif(2, 2, {{2, 2}}), "image/gif", Decodes},
      {"bmp", make_bmp({}), "image/bmp", Decodes},
      {"tiff", make_tiff({{}}), "image/tiff", Decodes},
      {"svg", "<svg/>", "image/svg+xml", NotDecodable},
      {"svg stored as png", "<svg/>", "image/png", ContentTypeMismatch},
      {"unknown bytes", "hello", "image/png", UnknownFormat},
      {"png with a bad CRC", png.substr(0, png.size() - 1) + "\x01"s, "image/png", DecodeFailed},
  };
  for (const auto& c : cases) {
    const ImageTargetCheck check = check_image_target(c.bytes, c.content_type);
    EXPECT_EQ(check.verdict, c.verdict) << c.name;
    EXPECT_EQ(check.failure.has_value(), c.verdict == DecodeFailed) << c.name;
    EXPECT_EQ(check.format.has_value(), c.verdict != UnknownFormat) << c.name;
  }
  // An acTL chunk before IDAT marks the PNG as animated.
  const auto failed = check_image_target(make_png({.before_idat = png_chunk("acTL", std::string(8, '\0'))}),
                                         "image/png");
  // ASSERT stops the test here if no failure is set, so the dereference below is never reached on
  // an empty optional.
  ASSERT_TRUE(failed.failure);
  EXPECT_EQ(picture_decode_message(*failed.failure), "animated PNG body is unsupported");
}

}  // namespace
}  // namespace kavlo::media
