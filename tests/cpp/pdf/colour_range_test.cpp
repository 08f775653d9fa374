// What a file may hold: images under the sRGB output intent of PDF/A, and
// path coordinates a reader can parse.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

#include "base/bytes.h"
#include "pdf/images.h"
#include "pdf/pdf.h"
#include "pdf_files.h"

namespace kavlo::pdf {
namespace {

using scene::PageItem;
using testing::object_body;
using testing::page;

// A 2 x 1 CMYK JPEG: the left pixel pure cyan ink, the right pure black
// ink, written with libjpeg (which stores the Adobe marker and inverted
// samples, as Photoshop does, when `adobe` is set).
std::string cmyk_jpeg(bool adobe) {
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = 2;
  c.image_height = 1;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  c.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  // Ink amounts; inverted for the Adobe convention.
  unsigned char ink[8] = {255, 0, 0, 0, 0, 0, 0, 255};
  if (adobe)
    for (auto& v : ink) v = static_cast<unsigned char>(255 - v);
  JSAMPROW row = ink;
  jpeg_write_scanlines(&c, &row, 1);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

std::string qpdf_check(const std::string& pdf) {
  if (std::system("command -v qpdf >/dev/null 2>&1") != 0) return "";
  const auto dir = std::filesystem::temp_directory_path() / ("kavlo_pdf_range_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "check.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  const std::string command = "qpdf --check '" + file.string() + "' >'" + (dir / "out.txt").string() + "' 2>&1";
  const int rc = std::system(command.c_str());
  std::ifstream in(dir / "out.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  return rc == 0 ? "" : text.empty() ? "qpdf failed" : text;
}

TEST(PdfImagesUnderOutputIntent, CmykJpegBecomesRgbForPdfa) {
  struct Case {
    PdfProfile profile;
    bool adobe;
    std::string colour_space, filter;
  } cases[] = {
      {PdfProfile::Plain, false, "/DeviceCMYK", "/DCTDecode"},
      {PdfProfile::Plain, true, "/DeviceCMYK", "/DCTDecode"},
      {PdfProfile::Pdfa2b, false, "/DeviceRGB", "/FlateDecode"},
      {PdfProfile::Pdfa2b, true, "/DeviceRGB", "/FlateDecode"},
      {PdfProfile::Pdfa3b, true, "/DeviceRGB", "/FlateDecode"},
  };
  for (const auto& c : cases) {
    const std::string jpeg = cmyk_jpeg(c.adobe);
    scene::Image image{base::SharedBytes(jpeg), "image/jpeg", {0, 0, 20, 10}, {}, std::nullopt};
    scene::RenderedDocument doc;
    doc.pages = {page({PageItem{image}}, 100, 100)};
    const std::string pdf = *write_pdf_document(doc, c.profile);
    // Page 5, content 6, the image 7 (PDF/A: metadata and profile first).
    const std::size_t at = pdf.find("/Subtype /Image");
    ASSERT_NE(at, std::string::npos);
    const std::string dict = pdf.substr(at, pdf.find("stream", at) - at);
    EXPECT_NE(dict.find("/ColorSpace " + c.colour_space), std::string::npos) << dict;
    EXPECT_NE(dict.find("/Filter " + c.filter), std::string::npos) << dict;
    EXPECT_EQ(qpdf_check(pdf), "");
    // Passed through, Adobe's inverted samples are undone by the reader.
    EXPECT_EQ(dict.find("/Decode [1 0 1 0 1 0 1 0]") != std::string::npos, c.profile == PdfProfile::Plain && c.adobe)
        << dict;
    if (c.profile == PdfProfile::Plain) continue;
    // The samples: cyan ink gives (0, 255, 255), black ink (0, 0, 0), within
    // what JPEG's loss leaves.
    const auto prepared = detail::prepare_image(jpeg, "image/jpeg", true);
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    EXPECT_FALSE(prepared->is_jpeg);
    ASSERT_EQ(prepared->samples.size(), 6u);
    const auto* s = reinterpret_cast<const unsigned char*>(prepared->samples.data());
    EXPECT_LT(s[0], 16);
    EXPECT_GT(s[1], 239);
    EXPECT_GT(s[2], 239);
    EXPECT_LT(s[3] + s[4] + s[5], 48);
  }
  // A damaged CMYK JPEG under PDF/A is drawn as its rectangle, not passed through.
  std::string broken = cmyk_jpeg(true);
  broken.resize(broken.size() / 2);
  const auto refused = detail::prepare_image(broken, "image/jpeg", true);
  EXPECT_FALSE(refused.has_value());
}

TEST(PdfNumbers, PathsBeyondTheNumberRangeAreLeftOut) {
  auto path_to = [](double x, double y) {
    scene::Path path;
    path.segments = scene::rectangle_path(0, 0, 10, 10).segments;
    path.segments[2].points[0] = {x, y};
    path.fill = scene::SolidPaint{1, 0, 0, 1};
    return path;
  };
  struct Case {
    double x, y;
    bool drawn;
  } cases[] = {
      {10, 10, true},
      {2e9, 10, true},                          // a large integer, still within range
      {-2147483520.0, 10, true},                // the last f32 inside the range
      {1e17 * 199.22484391254687744, 10, false},  // a custom guide of 10^17
      {10, -3e9, false},
      {1e300, 10, false},
      {std::numeric_limits<double>::infinity(), 10, false},
      {std::nan(""), 10, false},
  };
  for (const auto& c : cases) {
    scene::RenderedDocument doc;
    doc.pages = {page({PageItem{path_to(c.x, c.y)}, PageItem{scene::SolidRect{{1, 1, 2, 2}, {0, 0, 1, 1}}}}, 100, 100)};
    std::vector<std::string> diagnostics;
    const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain, &diagnostics);
    EXPECT_EQ(diagnostics.empty(), c.drawn) << c.x;
    if (!c.drawn) {
      ASSERT_EQ(diagnostics.size(), 1u);
      EXPECT_EQ(diagnostics[0], "page 1: path not drawn in PDF output: a coordinate lies beyond the range of PDF numbers");
    }
    EXPECT_EQ(qpdf_check(pdf), "") << c.x;
  }
}

}  // namespace
}  // namespace kavlo::pdf
