// The raster option checks and the export errors with their exact texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "base/number_text.h"
#include "raster/raster.h"

namespace kavlo::raster {
namespace {

// Builds a page with nothing but a size, in points, which is all the size checks here need. The
// shared pointer lets one page stand in a list many times.
std::shared_ptr<const scene::PageModel> page(double w, double h) {
  auto p = std::make_shared<scene::PageModel>();
  p->width = w;
  p->height = h;
  return p;
}

TEST(RasterDpi, OutsideTheRangeNamesTheBoundAndTheValue) {
  struct Case {
    double dpi;
    const char* shown;
  };
  const Case cases[] = {{0, "0"},
                        {-0.0, "-0"},
                        {-1, "-1"},
                        {600.0001, "600.0001"},
                        {601, "601"},
                        {std::nan(""), "NaN"},
                        {std::numeric_limits<double>::infinity(), "inf"},
                        {-std::numeric_limits<double>::infinity(), "-inf"}};
  for (const auto& c : cases) {
    // The page list is empty, so the decoded-size limit can't be what fails and the DPI is judged
    // alone. Zero of either sign is refused, and the message keeps the sign.
    const auto failure = check_raster_options({}, c.dpi);
    ASSERT_TRUE(failure) << c.shown;
    EXPECT_EQ(*failure, std::string("raster DPI must be finite and in 0..=600, found ") + c.shown);
  }
  // The upper bound itself is accepted, while 600.0001 above is not; fractions close to zero pass
  // too.
  for (double ok : {600.0, 72.5, 0.001, 150.0}) EXPECT_FALSE(check_raster_options({}, ok)) << ok;
}

TEST(RasterDpi, NumbersAreWrittenWithTheFewestDigitsThatReadBack) {
  struct Case {
    double value;
    std::string shown;
  };
  // Exponents are never written, however long the text gets: 5e-324 takes 323 zeros before its 5,
  // and the largest double is its 17 significant digits followed by 292 zeros, 309 digits in all.
  const Case cases[] = {{600, "600"},
                        {72.5, "72.5"},
                        {0.1, "0.1"},
                        {-0.001, "-0.001"},
                        {1e-7, "0.0000001"},
                        {5e-324, "0." + std::string(323, '0') + "5"},
                        {123456.789, "123456.789"},
                        {1e21, "1" + std::string(21, '0')},
                        {1e300, "1" + std::string(300, '0')},
                        {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
                        {-0.0, "-0"}};
  for (const auto& c : cases) EXPECT_EQ(base::shortest_decimal(c.value), c.shown) << c.shown;
}

TEST(RasterBudget, EachPageIsCheckedAgainstTheLimit) {
  // The limit is 256 MiB, counted at four bytes a pixel.
  const std::string over = "raster export exceeds the 268435456 byte decoded-output limit";
  const auto slide = page(720, 540);
  // 6000 x 4500 pixels at 600 dpi, 108,000,000 bytes: pages are painted one
  // at a time, so any number of them fits.
  const std::vector many(40, slide);
  EXPECT_FALSE(check_raster_options(many, 600));
  // 9000 x 7500 pixels (270,000,000 bytes): one page alone is over it, and
  // fails the call among pages that fit.
  const std::vector with_large{slide, page(1080, 900), slide};
  EXPECT_EQ(check_raster_options(with_large, 600), over);
  // A page of zero width, or of a non-finite width, fails the same way.
  const std::vector zero{page(0, 540)};
  const std::vector infinite{page(std::numeric_limits<double>::infinity(), 10)};
  EXPECT_EQ(check_raster_options(zero, 72), over);
  EXPECT_EQ(check_raster_options(infinite, 72), over);
  // Sides near the double range overflow the product.
  const std::vector huge{page(1e300, 1e300)};
  EXPECT_EQ(check_raster_options(huge, 72), over);
}

TEST(RasterBudget, PixelSizesRoundUpAfterTheQuotient) {
  // At 72 dpi a point is one pixel, so 10.3 points need 11 pixels: part of a pixel counts as a
  // whole one.
  EXPECT_EQ(page_pixel_size(*page(10.3, 1), 72), std::pair(11.0, 1.0));
  EXPECT_EQ(page_pixel_size(*page(720, 540), 150), std::pair(1500.0, 1125.0));
  // 150 / 72 rounds up in floating point before the multiplication.
  EXPECT_EQ(page_pixel_size(*page(960, 10), 150)->first, 2001.0);
}

TEST(RasterExportErrors, DisplayTexts) {
  // Each error carries the values its text quotes: PageIndexOutOfRange holds the index and then
  // the page count, and EncodingFailed the format name that opens the sentence.
  const std::pair<RasterExportError, const char*> cases[] = {
      {InvalidDpi{}, "raster DPI must be finite and positive"},
      {EmptySelection{}, "at least one raster page is required"},
      {PageIndexOutOfRange{5, 3}, "raster page index 5 is out of range for 3 pages"},
      {DuplicatePageIndex{2}, "raster page index 2 was selected more than once"},
      {InvalidJpegQuality{0}, "JPEG quality 0 is outside 1 through 100"},
      {InvalidDimensions{}, "raster dimensions are invalid for the requested format"},
      {EncodingFailed{"TIFF"}, "TIFF raster encoding failed"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(format_raster_export_error(error), text);
}

TEST(RasterFormatOptions, RulesAndMessages) {
  // A row with an expected format must parse to it and its message is not looked at; a row without
  // one must fail with exactly that message.
  struct Case {
    const char* format;
    std::optional<std::int64_t> quality;
    bool transparent;
    std::optional<RasterFormat> expected;
    const char* message;
  };
  // The rows also fix which complaint wins: "bmp" with a quality is told about the quality, not
  // about the unknown format. Without a quality JPEG gets 90, names are case sensitive, and a
  // quote inside an unknown name is escaped in the message.
  const Case cases[] = {
      {"png", std::nullopt, false, PngFormat{false}, ""},
      {"png", std::nullopt, true, PngFormat{true}, ""},
      {"jpg", std::nullopt, false, JpegFormat{90}, ""},
      {"jpeg", 100, false, JpegFormat{100}, ""},
      {"tif", std::nullopt, false, TiffFormat{}, ""},
      {"tiff", std::nullopt, false, TiffFormat{}, ""},
      {"png", 80, false, std::nullopt,
       "quality applies to JPEG only, drop it or pass format=\"jpeg\" (format is \"png\")"},
      {"bmp", 80, false, std::nullopt,
       "quality applies to JPEG only, drop it or pass format=\"jpeg\" (format is \"bmp\")"},
      {"jpeg", 0, false, std::nullopt, "JPEG quality must be from 1 to 100, got 0"},
      {"jpeg", 101, false, std::nullopt, "JPEG quality must be from 1 to 100, got 101"},
      {"jpeg", 50, true, std::nullopt,
       "transparent applies to PNG only, drop it or pass format=\"png\" (format is \"jpeg\")"},
      {"jpeg", std::nullopt, true, std::nullopt,
       "transparent applies to PNG only, drop it or pass format=\"png\" (format is \"jpeg\")"},
      {"PNG", std::nullopt, false, std::nullopt, "unknown raster format \"PNG\", expected png, jpeg, or tiff"},
      {"we\"b", std::nullopt, false, std::nullopt, "unknown raster format \"we\\\"b\", expected png, jpeg, or tiff"},
  };
  for (const auto& c : cases) {
    const auto got = parse_raster_format(c.format, c.quality, c.transparent);
    // Asks whether a format is expected at all; PngFormat{false} still counts as one, since its
    // flag is not what is tested.
    if (c.expected) {
      ASSERT_TRUE(got) << c.format << ": " << got.error();
      EXPECT_EQ(*got, *c.expected) << c.format;
    } else {
      ASSERT_FALSE(got) << c.format;
      EXPECT_EQ(got.error(), c.message);
    }
  }
}

TEST(RasterSelection, EmptyUnknownAndRepeatedIndices) {
  const std::vector<std::uint64_t> none;
  const std::vector<std::uint64_t> repeated{0, 1, 0};
  // Index 1 is accepted, then 5 is reported against 3 slides before the second 1 is reached, so
  // the fault is the unknown index and not the repeat.
  const std::vector<std::uint64_t> beyond{1, 5, 1};
  // Indices start at 0, so 2 is the last of three slides, and they need not be in ascending order.
  const std::vector<std::uint64_t> fine{2, 0};
  EXPECT_EQ(check_raster_selection(none, 3), SelectionFault(std::string("raster slide selection is empty")));
  EXPECT_EQ(check_raster_selection(repeated, 3),
            SelectionFault(std::string("raster slide selection contains duplicate indices")));
  // The range check comes first for each index.
  EXPECT_EQ(check_raster_selection(beyond, 3), SelectionFault(UnknownSlideIndex{5, 3}));
  EXPECT_FALSE(check_raster_selection(fine, 3));
}

TEST(RasterSelection, SlideSizePrecheck) {
  // This text differs from the one check_raster_options gives and names no byte count, so the two
  // can't be swapped.
  const std::string over = "raster selection exceeds the decoded-output limit";
  // 8000 x 4500 pixels, 144,000,000 bytes a slide at 600 dpi, fits; a
  // square of 18,288,000 EMU (12,000 x 12,000 pixels) does not.
  EXPECT_FALSE(check_slide_size_budget(12192000, 6858000, 600));
  // 12,000 x 12,000 pixels at four bytes each is 576,000,000 bytes, more than twice the limit.
  EXPECT_EQ(check_slide_size_budget(18288000, 18288000, 600), over);
  // A zero or negative side gives an area that is not above any limit, so it has to be refused
  // explicitly, with the same message.
  EXPECT_EQ(check_slide_size_budget(0, 6858000, 72), over);
  EXPECT_EQ(check_slide_size_budget(12192000, -1, 72), over);
}

}  // namespace
}  // namespace kavlo::raster
