// The encoders and the raster export entries: PNG, JPEG and TIFF output read
// back by libpng, libjpeg, our own structure walk, and the Debian tools
// pngcheck, djpeg and tiffinfo when they are installed.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "raster_fixtures.h"

namespace kavlo::raster {
namespace {

using namespace testing;

// Reads four bytes, most significant first, as PNG stores its lengths: 00 00 01 2C gives 300. Each
// byte goes through unsigned char because a signed char such as 0x89 would sign-extend and
// overwrite the higher bytes. The caller must make sure that `at + 4` lies within the view.
std::uint32_t be32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<unsigned char>(b[at + 3]);
}
// Reads an n-byte little-endian number, with n at most 4, by starting at the last byte and
// shifting down to the first: 2C 01 with n = 2 gives 1, then 1 << 8 | 0x2C = 300. The caller
// checks the bounds.
std::uint32_t le(std::string_view b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::vector<std::string> png_chunk_types(std::string_view png) {
  std::vector<std::string> types;
  // Starts after the eight-byte PNG signature. The condition keeps the length and type fields
  // readable, so a cut-off chunk header ends the walk.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = be32(png, at);
    types.emplace_back(png.substr(at + 4, 4));
    // Twelve bytes surround the data: length, type and checksum, four each. IHDR has 13 data
    // bytes, so the walk goes from 8 to 33.
    at += 12 + length;
  }
  return types;
}

// Straight RGBA of a PNG, through libpng's simplified reader.
std::vector<std::uint8_t> read_png(std::string_view png, std::uint32_t& w, std::uint32_t& h) {
  // libpng's simplified reader needs a zeroed struct with the version set before the first call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // A failure returns no pixels and leaves `w` and `h` as they were. Callers that start them at 0
  // and assert the size notice this before they index the pixels.
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  // Has to be set after the header is read and before PNG_IMAGE_SIZE, which computes the buffer
  // size from it. The final read then converts to four 8-bit samples a pixel, whatever the file
  // holds.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  w = image.width;
  h = image.height;
  return pixels;
}

// A temporary directory of the test's own, removed afterwards.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::random_device rd;
    // The random suffix keeps runs that share the system's temporary directory apart.
    path = std::filesystem::temp_directory_path() / ("kavlo-raster-" + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  // Also runs when an ASSERT returns early from the test, so a failing test removes its files too.
  ~TempDir() { std::filesystem::remove_all(path); }
  std::filesystem::path write(const std::string& name, std::string_view data) const {
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before a tool is told to open it.
    std::ofstream(path / name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return path / name;
  }
};

// Asks the shell whether the name resolves to a command; exit status 0 means it does. The name is
// pasted into the command line, so pass plain tool names.
bool have_tool(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// The tool's output, or none when it failed.
std::optional<std::string> run_tool(const std::string& command) {
  // Standard error is merged into the output, so a check finds a message whichever stream the tool
  // writes it to.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose waits for the tool and gives its status. A non-zero status discards the output, so a
  // returned value also means that the tool reported success.
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

// A page of four quarters: red, translucent green, clear, blue.
scene::PageModel quarters(double w = 20, double h = 10) {
  // The lower-left quarter gets no rectangle and so stays clear. With the default 20 × 10 page
  // each quarter is 10 × 5, and the tests sample (2, 2), (12, 2), (2, 7) and (12, 7), one point in
  // each.
  auto page = blank_page(w, h);
  page.items.push_back(solid_rect(0, 0, w / 2, h / 2, {1, 0, 0, 1}));
  page.items.push_back(solid_rect(w / 2, 0, w / 2, h / 2, {0, 1, 0, 0.5}));
  page.items.push_back(solid_rect(w / 2, h / 2, w / 2, h / 2, {0, 0, 1, 1}));
  return page;
}

TEST(RasterPng, RgbaWithoutAncillaryChunksUnpremultiplied) {
  const Pixmap p = paint(quarters(), true);
  const auto png = encode_png(p);
  ASSERT_TRUE(png);
  // Colour type 6, depth 8, no interlacing, nothing but the critical chunks.
  EXPECT_EQ(png->substr(12, 4), "IHDR");
  // The IHDR data starts at byte 16, after the signature, the length and the type. Width and
  // height take eight bytes, which puts the depth at 24, the colour type at 25 and the interlace
  // method at 28.
  EXPECT_EQ(static_cast<int>((*png)[24]), 8);
  EXPECT_EQ(static_cast<int>((*png)[25]), 6);
  EXPECT_EQ(static_cast<int>((*png)[28]), 0);
  for (const auto& type : png_chunk_types(*png)) EXPECT_TRUE(type == "IHDR" || type == "IDAT" || type == "IEND") << type;
  std::uint32_t w = 0, h = 0;
  const auto rgba = read_png(*png, w, h);
  ASSERT_EQ(w, 20u);
  ASSERT_EQ(h, 10u);
  auto at = [&](int x, int y) {
    // Four bytes a pixel, rows from the top without padding: (12, 2) is pixel 52 and starts at
    // byte 208.
    const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
    return Rgba{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  };
  EXPECT_EQ(at(2, 2), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(12, 2), (Rgba{0, 255, 0, 127}));  // 127 alpha, colour restored
  EXPECT_EQ(at(2, 7), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(at(12, 7), (Rgba{0, 0, 255, 255}));
}

TEST(RasterPng, PngcheckAcceptsTheOutput) {
  if (!have_tool("pngcheck")) GTEST_SKIP() << "pngcheck is not installed";
  TempDir dir;
  // Large enough that the image size in the report cannot be confused with the other tests' small
  // pages; the alpha request is what makes the tool report RGB+alpha.
  const auto png = encode_png(paint(quarters(300, 200), true));
  ASSERT_TRUE(png);
  const auto report = run_tool("pngcheck -v " + dir.write("page.png", *png).string());
  ASSERT_TRUE(report);
  EXPECT_NE(report->find("300 x 200"), std::string::npos) << *report;
  EXPECT_NE(report->find("RGB+alpha"), std::string::npos) << *report;
  EXPECT_NE(report->find("No errors"), std::string::npos) << *report;
}

struct JpegMarkers {
  // The defaults differ from what a good file holds, such as -1 for `units` where 0 is expected,
  // so a missing JFIF or frame segment fails the test instead of matching by accident.
  bool jfif = false;
  int version_major = 0, version_minor = 0, units = -1, x_density = 0, y_density = 0;
  int sof = -1;  // marker code of the frame
  std::vector<int> sampling;  // per component, h << 4 | v
  bool restart = false;
};

// Walks the segments from the start of the file to the start of the scan and keeps the fields the
// tests assert. Segment lengths are taken from the file, so it suits the encoder's complete
// output, not arbitrary data.
JpegMarkers read_markers(std::string_view j) {
  JpegMarkers m;
  // Skips the two-byte start-of-image marker, which has no length field.
  std::size_t at = 2;
  while (at + 4 <= j.size() && static_cast<unsigned char>(j[at]) == 0xFF) {
    const int code = static_cast<unsigned char>(j[at + 1]);
    // The length counts its own two bytes but not the marker. A JFIF segment of length 16
    // therefore has a 14-byte body, and the next marker is 18 bytes on.
    const std::size_t length = static_cast<unsigned char>(j[at + 2]) << 8 | static_cast<unsigned char>(j[at + 3]);
    const std::string_view body = j.substr(at + 4, length - 2);
    if (code == 0xE0 && body.substr(0, 5) == std::string_view("JFIF\0", 5)) {
      m.jfif = true;
      m.version_major = static_cast<unsigned char>(body[5]);
      m.version_minor = static_cast<unsigned char>(body[6]);
      m.units = static_cast<unsigned char>(body[7]);
      m.x_density = static_cast<unsigned char>(body[8]) << 8 | static_cast<unsigned char>(body[9]);
      m.y_density = static_cast<unsigned char>(body[10]) << 8 | static_cast<unsigned char>(body[11]);
    }
    // Codes C0 to CF are frame headers, except C4 (Huffman tables), C8 (reserved) and CC
    // (arithmetic conditioning), which share the range.
    if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      m.sof = code;
      const int components = static_cast<unsigned char>(body[5]);
      // The component count at body byte 5 is followed by three bytes per component: id, sampling,
      // table. The sampling bytes are thus at 7, 10 and 13 for three components.
      for (int c = 0; c < components; ++c) m.sampling.push_back(static_cast<unsigned char>(body[6 + 3 * c + 1]));
    }
    if (code == 0xDD) m.restart = true;
    // Entropy-coded data follows the scan header and carries no length, so the walk cannot step
    // over it.
    if (code == 0xDA) break;
    at += 2 + length;
  }
  return m;
}

TEST(RasterJpeg, BaselineJfifWithSubsamplingByQuality) {
  const Pixmap p = paint(quarters(32, 16), true);
  struct Case {
    std::uint8_t quality;
    int luma;
  };
  // 89 and 90 sit on either side of the switch: up to 89 the luma factor is 2 × 2, which halves
  // the chroma both ways, and from 90 it is 1 × 1. Qualities 1 and 100 are the ends of the
  // accepted range.
  for (const Case c : {Case{1, 0x22}, Case{89, 0x22}, Case{90, 0x11}, Case{100, 0x11}}) {
    const auto jpeg = encode_jpeg(p, c.quality);
    ASSERT_TRUE(jpeg);
    const JpegMarkers m = read_markers(*jpeg);
    EXPECT_TRUE(m.jfif);
    EXPECT_EQ(m.version_major, 1);
    EXPECT_EQ(m.version_minor, 2);
    EXPECT_EQ(m.units, 0);
    EXPECT_EQ(m.x_density, 1);
    EXPECT_EQ(m.y_density, 1);
    EXPECT_EQ(m.sof, 0xC0) << "baseline";
    EXPECT_FALSE(m.restart);
    EXPECT_EQ(m.sampling, (std::vector<int>{c.luma, 0x11, 0x11})) << int(c.quality);
  }
  // Just outside the range on both sides: the encoder refuses these rather than clamping them.
  EXPECT_FALSE(encode_jpeg(p, 0));
  EXPECT_FALSE(encode_jpeg(p, 101));
}

TEST(RasterJpeg, TransparentPixelsAreFlattenedOntoWhite) {
  const Pixmap p = paint(quarters(), true);
  const std::string rgb = flatten_onto_white(p);
  auto at = [&](int x, int y) {
    // Three bytes a pixel here, since flattening drops the alpha; 20 is the page width in pixels.
    const std::size_t i = (static_cast<std::size_t>(y) * 20 + x) * 3;
    return std::array<int, 3>{static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                              static_cast<unsigned char>(rgb[i + 2])};
  };
  EXPECT_EQ(at(2, 2), (std::array<int, 3>{255, 0, 0}));
  // Colour is stored multiplied by alpha, so the half-green pixel is (0, 127, 0) with alpha 127.
  // Adding 255 - 127 = 128 to each channel gives (128, 255, 128).
  EXPECT_EQ(at(12, 2), (std::array<int, 3>{128, 255, 128}));  // c + 255 - a
  EXPECT_EQ(at(2, 7), (std::array<int, 3>{255, 255, 255}));
}

TEST(RasterJpeg, DjpegDecodesTheOutput) {
  if (!have_tool("djpeg")) GTEST_SKIP() << "djpeg is not installed";
  TempDir dir;
  const auto jpeg = encode_jpeg(paint(quarters(64, 32)), 95);
  ASSERT_TRUE(jpeg);
  const auto ppm = run_tool("djpeg -pnm " + dir.write("page.jpg", *jpeg).string());
  ASSERT_TRUE(ppm);
  ASSERT_EQ(ppm->substr(0, 2), "P6");
  EXPECT_NE(ppm->find("64 32"), std::string::npos);
  // The top-left quarter decodes close to red.
  const std::size_t data = ppm->size() - 64 * 32 * 3;
  // Samples are counted back from the end, 64 × 32 × 3 = 6144 bytes, because the text header
  // varies in length. Pixel (8, 8) lies well inside the 32 × 16 red quarter, away from the colour
  // edges, and the loose bounds allow for lossy coding.
  const std::size_t i = data + (8 * 64 + 8) * 3;
  EXPECT_GT(static_cast<unsigned char>((*ppm)[i]), 240);
  EXPECT_LT(static_cast<unsigned char>((*ppm)[i + 1]), 16);
}

// --- TIFF

struct TiffPage {
  std::map<int, std::vector<std::uint32_t>> tags;  // values of SHORT and LONG tags, RATIONALs as pairs
  std::string pixels;                              // the strips joined
};

// Follows the chain of directories and returns one entry per page, in file order. It handles what
// the exporter writes: little-endian files whose strips are uncompressed, so that the joined
// strips are the raw pixels. A different header gives no pages, which the callers' size checks
// report.
std::vector<TiffPage> read_tiff(std::string_view t) {
  std::vector<TiffPage> pages;
  if (t.substr(0, 4) != std::string_view("II*\0", 4)) return pages;
  std::uint32_t ifd = le(t, 4, 4);
  // An offset of 0 ends the chain. The page limit stops the loop if directories point back at each
  // other.
  while (ifd != 0 && pages.size() < 100) {
    TiffPage page;
    const std::uint32_t n = le(t, ifd, 2);
    for (std::uint32_t e = 0; e < n; ++e) {
      // A directory is a two-byte entry count followed by 12-byte entries: tag, type, value count,
      // then the value or its offset.
      const std::size_t at = ifd + 2 + 12 * e;
      const int tag = static_cast<int>(le(t, at, 2)), type = static_cast<int>(le(t, at + 2, 2));
      const std::uint32_t count = le(t, at + 4, 4);
      // Type 3 is SHORT, two bytes. The rest are read as four-byte units, and a RATIONAL (type 5)
      // is two of them, which is why its count is doubled below.
      const int size = type == 3 ? 2 : 4;
      const std::uint32_t units = type == 5 ? count * 2 : count;
      // Values that fit in four bytes sit in the entry itself; longer ones are stored elsewhere
      // and the entry holds their offset. A single width is inline, while three SHORT bit depths
      // need 6 bytes and go through the offset.
      const std::size_t values = units * size <= 4 ? at + 8 : le(t, at + 8, 4);
      for (std::uint32_t i = 0; i < units; ++i) page.tags[tag].push_back(le(t, values + i * size, size));
    }
    // Tags 273 and 279 are the strip offsets and strip byte counts, matched by index. Joining in
    // tag order restores the rows from top to bottom.
    for (std::size_t s = 0; s < page.tags[273].size(); ++s)
      page.pixels.append(t.substr(page.tags[273][s], page.tags[279][s]));
    pages.push_back(std::move(page));
    // The next directory's offset comes right after the last entry, 2 + 12 × n bytes from the
    // start of this one.
    ifd = le(t, ifd + 2 + 12 * n, 4);
  }
  return pages;
}

TEST(RasterExport, SelectionOrderAcrossFormats) {
  // Page i is filled with a grey of 40 × i.
  std::vector<scene::PageModel> pages;
  // Widths of 30, 40 and 50 and greys of 0, 40 and 80 make each page recognisable by size and by
  // colour.
  for (int i = 0; i < 3; ++i) {
    auto page = blank_page(30 + 10 * i, 20);
    const double grey = 40.0 * i / 255;
    page.items.push_back(solid_rect(0, 0, 100, 100, {grey, grey, grey, 1}));
    pages.push_back(std::move(page));
  }
  const auto doc = document_of(std::move(pages));
  // Out of order and with page 1 left out, so output in document order or of every page would
  // fail.
  const std::vector<std::uint64_t> selection{2, 0};

  const auto png = render_slides_raster(doc, selection, {72, PngFormat{}});
  ASSERT_TRUE(png);
  // PNG and JPEG give one string per page, TIFF a single file for all of them; std::get throws if
  // the other kind comes back.
  const auto& images = std::get<std::vector<std::string>>(*png);
  ASSERT_EQ(images.size(), 2u);
  std::uint32_t w = 0, h = 0;
  EXPECT_EQ(read_png(images[0], w, h)[0], 80);
  EXPECT_EQ(w, 50u);
  EXPECT_EQ(read_png(images[1], w, h)[0], 0);
  EXPECT_EQ(w, 30u);

  const auto jpeg = render_slides_raster(doc, selection, {72, JpegFormat{89}});
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(read_markers(std::get<std::vector<std::string>>(*jpeg)[0]).sampling.front(), 0x22);

  const auto tiff = render_slides_raster(doc, selection, {72, TiffFormat{}});
  ASSERT_TRUE(tiff);
  const auto& file = std::get<std::string>(*tiff);
  const auto read = read_tiff(file);
  ASSERT_EQ(read.size(), 2u);
  // Widths in selection order. They also set the rows a strip: 1,000,000 / 150 rounds up to 6667
  // and 1,000,000 / 90 to 11112, so a 20-row page fits in one strip.
  const std::uint32_t widths[] = {50, 30};
  for (std::size_t i = 0; i < 2; ++i) {
    // Copied because `read` is const and the map's operator[] is not. A missing tag yields an
    // empty list, which fails the comparison.
    auto tags = read[i].tags;
    EXPECT_EQ(tags[256], std::vector<std::uint32_t>{widths[i]});
    EXPECT_EQ(tags[257], std::vector<std::uint32_t>{20});
    EXPECT_EQ(tags[258], (std::vector<std::uint32_t>{8, 8, 8}));
    EXPECT_EQ(tags[259], std::vector<std::uint32_t>{1});
    EXPECT_EQ(tags[262], std::vector<std::uint32_t>{2});
    EXPECT_EQ(tags[277], std::vector<std::uint32_t>{3});
    // ceil(1,000,000 / (3 × width)) rows a strip.
    EXPECT_EQ(tags[278], std::vector<std::uint32_t>{(1'000'000 + 3 * widths[i] - 1) / (3 * widths[i])});
    // Each RATIONAL reads back as numerator and denominator, here 1/1. With resolution unit 1,
    // meaning no absolute unit, the pair states square pixels and not the 72 DPI of the request.
    EXPECT_EQ(tags[282], (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(tags[283], (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(tags[296], std::vector<std::uint32_t>{1});
    EXPECT_EQ(tags[317], std::vector<std::uint32_t>{1});
    ASSERT_EQ(read[i].pixels.size(), widths[i] * 20u * 3);
    EXPECT_EQ(static_cast<unsigned char>(read[i].pixels[0]), i == 0 ? 80 : 0);
  }
  if (have_tool("tiffinfo")) {
    TempDir dir;
    const auto info = run_tool("tiffinfo " + dir.write("pages.tif", file).string());
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("Image Width: 50 Image Length: 20"), std::string::npos) << *info;
    EXPECT_NE(info->find("Image Width: 30 Image Length: 20"), std::string::npos) << *info;
    // The first and last occurrence differ just when the phrase appears at least twice, so this
    // shows that the tool saw two directories.
    EXPECT_NE(info->find("TIFF Directory at offset"), info->rfind("TIFF Directory at offset"));
  }
}

TEST(RasterExport, TallTiffPagesSpanSeveralStrips) {
  // 3 × 1000 bytes a row: 334 rows a strip, 1200 rows in four strips.
  auto page = blank_page(1000, 1200);
  // Black from row 1100 down, on a page that is otherwise white.
  page.items.push_back(solid_rect(0, 1100, 1000, 100, {0, 0, 0, 1}));
  const auto doc = document_of({std::move(page)});
  const std::vector<std::uint64_t> one{0};
  const auto tiff = render_slides_raster(doc, one, {72, TiffFormat{}});
  ASSERT_TRUE(tiff);
  const auto read = read_tiff(std::get<std::string>(*tiff));
  ASSERT_EQ(read.size(), 1u);
  // Three full strips cover 3 × 334 = 1002 rows and the fourth holds the remaining 198.
  EXPECT_EQ(read[0].tags.at(273).size(), 4u);
  ASSERT_EQ(read[0].pixels.size(), 1000u * 1200 * 3);
  EXPECT_EQ(static_cast<unsigned char>(read[0].pixels[0]), 255);
  // Row 1150 lies in the fourth strip and in the black band, so this fails if the strips are
  // missing or joined in the wrong order.
  EXPECT_EQ(static_cast<unsigned char>(read[0].pixels[1150u * 3000]), 0);
}

TEST(RasterExport, TransparencyOnlyForPng) {
  const auto doc = document_of({quarters()});
  const std::vector<std::uint64_t> one{0};
  std::uint32_t w = 0, h = 0;
  const auto clear = render_slides_raster(doc, one, {72, PngFormat{true}});
  // Pixel (2, 7) is in the quarter with no rectangle. Its alpha byte is at (7 × 20 + 2) × 4 + 3 =
  // 571.
  EXPECT_EQ(read_png(std::get<std::vector<std::string>>(*clear)[0], w, h)[(7 * 20 + 2) * 4 + 3], 0);
  const auto opaque = render_slides_raster(doc, one, {72, PngFormat{false}});
  EXPECT_EQ(read_png(std::get<std::vector<std::string>>(*opaque)[0], w, h)[(7 * 20 + 2) * 4 + 3], 255);
  const auto tiff = render_slides_raster(doc, one, {72, TiffFormat{}});
  // TIFF has no alpha here, so the same pixel is at 142 × 3 = 426 and must be white, not the black
  // that a clear pixel's zero colour would give.
  EXPECT_EQ(static_cast<unsigned char>(read_tiff(std::get<std::string>(*tiff))[0].pixels[(7 * 20 + 2) * 3]), 255);
}

TEST(RasterExport, Failures) {
  auto wide = blank_page(70000, 1);
  const auto doc = document_of({blank_page(10, 10), blank_page(10, 10), std::move(wide)});
  struct Case {
    std::vector<std::uint64_t> selection;
    RasterOptions options;
    RasterCallError error;
  };
  // Options are paired with the exact error, its values included. {1, 5, 1} holds both a bad index
  // and a repeat and must report 5 out of 3 pages; {1, 0, 1} repeats without being adjacent. Paint
  // failures name the page counted from one, so index 2 is page 3, and a good page before it in
  // the selection does not rescue the call.
  const Case cases[] = {
      {{0}, {0, PngFormat{}}, RasterExportError(InvalidDpi{})},
      {{0}, {std::nan(""), PngFormat{}}, RasterExportError(InvalidDpi{})},
      {{0}, {72, JpegFormat{0}}, RasterExportError(InvalidJpegQuality{0})},
      {{}, {72, PngFormat{}}, RasterExportError(EmptySelection{})},
      {{1, 5, 1}, {72, PngFormat{}}, RasterExportError(PageIndexOutOfRange{5, 3})},
      {{1, 0, 1}, {72, PngFormat{}}, RasterExportError(DuplicatePageIndex{1})},
      // Wider than Cairo's surfaces: the page cannot be painted.
      {{0, 2}, {72, PngFormat{}}, std::string("could not rasterize export page 3")},
      {{2}, {72, JpegFormat{90}}, std::string("could not rasterize export page 3")},
  };
  for (const auto& c : cases) {
    const auto got = render_slides_raster(doc, c.selection, c.options);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error) << raster_call_message(c.error);
  }
  // A page too large for the budget is refused before anything is painted.
  auto big = document_of({blank_page(720, 540), blank_page(1080, 900), blank_page(720, 540)});
  // At 600 DPI the middle page is 9000 × 7500 pixels. At four bytes each that is 270,000,000
  // bytes, more than the 268,435,456 allowed, while its neighbours need 108,000,000 each.
  const std::vector<std::uint64_t> all{0, 1, 2};
  const auto over = export_raster_selection(big, all, {600, PngFormat{}});
  ASSERT_FALSE(over);
  EXPECT_EQ(raster_call_message(over.error()), "raster export exceeds the 268435456 byte decoded-output limit");
  // Built by hand to check the wording without having to make an encoder fail.
  EXPECT_EQ(raster_call_message(RasterExportError(EncodingFailed{"PNG"})), "PNG raster encoding failed");
}

TEST(RasterEntries, SlidePngAndPageList) {
  const auto doc = document_of({quarters(), blank_page(5, 5)});
  // 144 DPI is twice 72, so the 20 × 10 page comes out at 40 × 20 pixels.
  const auto list = rasterize_page_list(doc, 144);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  std::uint32_t w = 0, h = 0;
  read_png((*list)[0], w, h);
  EXPECT_EQ(w, 40u);
  EXPECT_EQ(h, 20u);
  // Beyond the pages: no image, but the DPI is still checked.
  const auto none = render_slide_png(doc, 2, 72);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  const auto bad = render_slide_png(doc, 2, 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "raster DPI must be finite and in 0..=600, found 0");
  const auto one = render_slide_png(doc, 1, 72);
  ASSERT_TRUE(one && *one);
  // 601 is the first whole number above the limit, and the list entry reports it in the same words
  // as the single-slide entry.
  EXPECT_EQ(rasterize_page_list(doc, 601).error(), "raster DPI must be finite and in 0..=600, found 601");
  EXPECT_FALSE(render_page_png(doc, 9, 72));
}

// --- JPEG pictures decoded for painting

std::string jpeg_of(int w, int h, J_COLOR_SPACE space, int components, const std::vector<std::uint8_t>& samples) {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  // The error manager must be in place before the compressor is created, since creation itself can
  // report errors. The standard one ends the process on a fatal error, so call this with valid
  // sizes and enough samples.
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory and grows it as needed, and the caller has to
  // free it.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = components;
  c.in_color_space = space;
  // The defaults depend on the input colour space, so that is set first. The quality comes
  // afterwards because the defaults install quantisation tables of their own.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < h; ++y) {
    // libjpeg's row type is not const, though compression just reads the samples.
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + static_cast<std::size_t>(y) * w * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  // Flushes the last data and stores the final `buffer` and `size`; neither can be relied on
  // before this call.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

TEST(RasterImages, JpegPicturesOfEveryColourSpace) {
  struct Case {
    const char* name;
    std::string file;
    Rgba expected;
  };
  const Case cases[] = {
      {"grey", jpeg_of(8, 8, JCS_GRAYSCALE, 1, std::vector<std::uint8_t>(64, 200)), {200, 200, 200, 255}},
      {"rgb", jpeg_of(8, 8, JCS_RGB, 3, [] {
         std::vector<std::uint8_t> s;
         for (int i = 0; i < 64; ++i) s.insert(s.end(), {0, 0, 255});
         return s;
       }()), {0, 0, 255, 255}},
      // libjpeg marks CMYK with Adobe's inverted convention: full C, M, Y
      // and K samples of 255 mean no ink.
      {"cmyk", jpeg_of(8, 8, JCS_CMYK, 4, [] {
         std::vector<std::uint8_t> s;
         // In the inverted convention this is no cyan, full magenta, full yellow and no black,
         // which is red.
         for (int i = 0; i < 64; ++i) s.insert(s.end(), {255, 0, 0, 255});
         return s;
       }()), {255, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    auto page = blank_page(8, 8);
    page.items.push_back(image_item(c.file, "image/jpeg", {0, 0, 8, 8}));
    const Pixmap p = paint(page, true);
    const auto got = p.pixel(4, 4);
    // A tolerance of 3 a channel absorbs rounding in the lossy coding and the colour conversion.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 3) << c.name << " " << i;
  }
  // A truncated JPEG draws nothing.
  const std::string whole = cases[0].file;
  // Cuts the grey picture that painted correctly above, so the missing half is the one difference.
  // Alpha 0 at the centre shows that no partly decoded rows or placeholder were drawn there.
  auto page = blank_page(8, 8);
  page.items.push_back(image_item(whole.substr(0, whole.size() / 2), "image/jpeg", {0, 0, 8, 8}));
  EXPECT_EQ(paint(page, true).pixel(4, 4)[3], 0);
}

}  // namespace
}  // namespace kavlo::raster
