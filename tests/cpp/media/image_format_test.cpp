/*
 * Checks how image bytes and file extensions are turned into an ImageFormat, and how a format is
 * turned back into a content type, extension or name. The two sniffing tests run tables of
 * SniffCase, one for binary signatures and one for SVG text. Later tests cover extension lookup
 * alone, then identify_image_format, which combines both sources. An empty optional stands for an
 * unrecognised input throughout, so near misses sit beside the accepted forms.
 */
#include "media/image_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kavlo::media {
namespace {

using std::string_literals::operator""s;

struct SniffCase {
  std::string bytes;
  std::optional<ImageFormat> expected;
};

// Builds 44 bytes with the " EMF" mark at offsets 40 to 43, so a copy cut to 43 bytes loses the
// last letter of the mark and must be refused.
std::string emf_header() {
  std::string b(44, '\0');
  b[0] = 1;
  b.replace(40, 4, " EMF");
  return b;
}

TEST(SniffImageFormat, RecognisesSignaturesInOrder) {
  // The s suffix keeps embedded zero bytes: "II*\0"s holds four bytes, while a plain literal
  // converted to std::string would stop at three and repeat the refused "II*" case.
  const SniffCase cases[] = {
      {"\x89PNG\r\n\x1A\n"s, ImageFormat::Png},
      {"\x89PNG\r\n\x1A"s, std::nullopt},  // one byte short
      {"\xFF\xD8"s, ImageFormat::Jpeg},
      {"\xFF"s, std::nullopt},
      {"GIF87a"s, ImageFormat::Gif},
      {"GIF89a..."s, ImageFormat::Gif},
      {"GIF88a"s, std::nullopt},
      {"BM"s, ImageFormat::Bmp},
      {"BManything"s, ImageFormat::Bmp},
      {"II*\0"s, ImageFormat::Tiff},
      {"MM\0*"s, ImageFormat::Tiff},
      {"II*"s, std::nullopt},
      {"RIFF\0\0\0\0WEBP"s, ImageFormat::WebP},
      {"RIFF\0\0\0\0WAVE"s, std::nullopt},
      {emf_header(), ImageFormat::Emf},
      {emf_header().substr(0, 43), std::nullopt},
      {"\xD7\xCD\xC6\x9A"s, ImageFormat::Wmf},
      {"\x01\x00\x09\x00\x00\x03"s, ImageFormat::Wmf},
      {"\x02\x00\x09\x00\x00\x01"s, ImageFormat::Wmf},
      {"\x02\x00\x09\x00\x00\x02"s, std::nullopt},
      {""s, std::nullopt},
      {"x"s, std::nullopt},
      {"plain text"s, std::nullopt},
  };
  // The length is printed instead of the bytes, since many cases are binary.
  for (const auto& c : cases) EXPECT_EQ(sniff_image_format(c.bytes), c.expected) << c.bytes.size();
}

TEST(SniffImageFormat, ReadsSvgTextByItsRootElement) {
  // These inputs hold no zero bytes, so plain literals convert whole. The long prologue hides '>'
  // and ']' inside comments, quotes and a processing instruction, where they must not end the
  // construct around them.
  const SniffCase cases[] = {
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", ImageFormat::Svg},
      {"<svg>", ImageFormat::Svg},
      {"<svg/>", ImageFormat::Svg},
      {"\xEF\xBB\xBF  \n<?xml version='1.0'?>\n<!-- a > b -->\n"
       "<!DOCTYPE svg [ <!ENTITY e \"a > b\"> <!-- ] > --> <?pi ]>?> ]>\n<svg width='1'>",
       ImageFormat::Svg},
      {"<!-->\n<svg>", ImageFormat::Svg},  // the comment opener closes itself
      {"<html><svg></svg></html>", std::nullopt},
      {"<SVG>", std::nullopt},
      {"<svg:svg>", std::nullopt},
      {"<svgx>", std::nullopt},
      {"<svg", std::nullopt},
      {"<?xml version='1.0'", std::nullopt},  // unclosed declaration
      {"<!DOCTYPE svg [ <svg>", std::nullopt},  // the subset never closes
      {"\x01<svg>", std::nullopt},
      {"<!doctype svg><svg>", std::nullopt},  // only the upper-case keyword
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_image_format(c.bytes), c.expected) << c.bytes;
}

TEST(ImageFormatFromExtension, MapsKnownExtensionsIgnoringCase) {
  const std::pair<std::string, std::optional<ImageFormat>> cases[] = {
      {"png", ImageFormat::Png},   {"JPEG", ImageFormat::Jpeg}, {"jpg", ImageFormat::Jpeg},
      {"gif", ImageFormat::Gif},   {"bmp", ImageFormat::Bmp},   {"tif", ImageFormat::Tiff},
      {"TIFF", ImageFormat::Tiff}, {"webp", ImageFormat::WebP}, {"svg", ImageFormat::Svg},
      {"emf", ImageFormat::Emf},   {"wmf", ImageFormat::Wmf},   {"wmz", ImageFormat::Wmf},
      {".png", std::nullopt},      {"", std::nullopt},          {"pngx", std::nullopt},
  };
  for (const auto& [extension, expected] : cases) EXPECT_EQ(image_format_from_extension(extension), expected) << extension;
}

TEST(IdentifyImageFormat, SignatureFirstThenNameAndNeverADefault) {
  EXPECT_EQ(identify_image_format("GIF89a", "png"), ImageFormat::Gif);
  // These three bytes match no signature, so the extension decides; in the case above, the GIF
  // bytes win over "png".
  EXPECT_EQ(identify_image_format("\x01\x02\x03", "emf"), ImageFormat::Emf);
  EXPECT_EQ(identify_image_format("\x01\x02\x03", "bin"), std::nullopt);
  EXPECT_EQ(identify_image_format("", ""), std::nullopt);
}

TEST(ImageFormat, NamesContentTypesAndExtensions) {
  EXPECT_EQ(image_content_type(ImageFormat::Svg), "image/svg+xml");
  EXPECT_EQ(image_content_type(ImageFormat::Emf), "image/emf");
  EXPECT_EQ(image_extension(ImageFormat::Jpeg), "jpeg");
  EXPECT_EQ(image_format_name(ImageFormat::WebP), "WebP");
}

}  // namespace
}  // namespace kavlo::media
