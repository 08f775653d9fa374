// The render inputs of a source part: external hyperlinks, charts with their
// outcome, and images within the render limits, entered once per content
// in the shared image cache.
#include <gtest/gtest.h>

#include <string>

#include "opc/package.h"
#include "smartart/render_resources.h"
#include "tiny_images.h"

namespace render_resources_test {
namespace {

using namespace kavlo;
using namespace kavlo::smartart;
using namespace tiny_images;

// relate() appends a short type to this prefix, so "image" becomes the full relationship type.
const std::string kDoc = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string kSlide = "/ppt/slides/slide1.xml";

// A package whose slide relates each (id, type, target, mode) and holds
// each (part, bytes, content type).
struct Deck {
  opc::Package package;
  // An empty content type records no override, which is how the untyped PNG case is built.
  void part(const std::string& name, std::string bytes, const std::string& content_type) {
    package.set_part_bytes(name, std::move(bytes));
    if (!content_type.empty()) package.content_types.set_content_type_override(name, content_type);
  }
  // Entries are appended with no look at ids already there, so a test can give one id two
  // relationships. The target is stored as written: "../media/one.png" on the slide stands for
  // /ppt/media/one.png.
  void relate(const std::string& id, const std::string& type, const std::string& target, bool external = false) {
    package.relationship_set_entry(kSlide).relationships.push_back(
        {id, kDoc + type, target, external ? std::optional<std::string>("External") : std::nullopt});
  }
  // The shape tree passed in is empty, so these tests exercise relationships and not frames. With
  // the default probe, images are still expected to be kept.
  RenderResources resolve(ImageCache& cache, const ImageRenderProbe& probe = {}) const {
    return resolve_render_resources(package, kSlide, pml::GroupShape{}, cache, probe);
  }
};

TEST(RenderResources, APartWithoutRelationshipsHasFiveEmptyMaps) {
  Deck deck;
  deck.part(kSlide, "<p:sld/>", "");
  ImageCache cache;
  const RenderResources out = deck.resolve(cache);
  EXPECT_TRUE(out.images.empty() && out.image_errors.empty() && out.hyperlinks.empty() && out.charts.empty() &&
              out.diagrams.empty());
}

TEST(RenderResources, HyperlinksAndChartsKeepWhatTheRelationshipsSay) {
  Deck deck;
  deck.relate("rId1", "hyperlink", "https://example.com/a?b&c", true);
  deck.relate("rId2", "hyperlink", "slide2.xml");  // internal: not entered
  // No part is added under this name, so the outcome is ChartMissing, carrying the target resolved
  // against the slide's folder.
  deck.relate("rId3", "chart", "../charts/chart9.xml");
  deck.relate("rId4", "chart", "http://example.com/chart.xml", true);
  deck.relate("rId5", "chart", "../charts/bad.xml");
  // The part exists but its XML is cut off, which separates ChartInvalid from ChartMissing.
  deck.part("/ppt/charts/bad.xml", "<not a chart", "");
  deck.relate("rId6", "hyperlink", "https://first.example", true);
  deck.relate("rId6", "hyperlink", "https://second.example", true);  // a later one replaces it
  ImageCache cache;
  const RenderResources out = deck.resolve(cache);
  // Comparing the whole map also proves that the internal rId2 is absent and that the & in the
  // first address stays as it was.
  EXPECT_EQ(out.hyperlinks, (std::unordered_map<std::string, std::string>{
                                {"rId1", "https://example.com/a?b&c"}, {"rId6", "https://second.example"}}));
  ASSERT_EQ(out.charts.size(), 3u);
  EXPECT_EQ(std::get<ChartMissing>(out.charts.at("rId3")).part_name, "/ppt/charts/chart9.xml");
  EXPECT_EQ(std::get<ChartExternal>(out.charts.at("rId4")).target, "http://example.com/chart.xml");
  EXPECT_FALSE(std::get<ChartInvalid>(out.charts.at("rId5")).message.empty());
}

TEST(RenderResources, ImagesAreCheckedAgainstTheirTypeAndTheRenderLimits) {
  // 16-bit colour rows of 10 pixels: 60 bytes and the filter byte each.
  const std::string deep_rows = [] {
    std::string rows;
    // 10 pixels x 3 channels x 2 bytes give 60, and the leading filter byte makes 61 bytes a row,
    // 610 in all.
    for (int y = 0; y < 10; ++y) rows += '\0' + std::string(60, '\x40');
    return rows;
  }();
  // 1-bit grey rows of 16 pixels: 2 bytes and the filter byte.
  const std::string bit_rows = [] {
    std::string rows;
    // The explicit length is needed because the literal starts with a zero byte, which would
    // otherwise end the string at once.
    for (int y = 0; y < 16; ++y) rows += std::string("\0\xAA\x55", 3);
    return rows;
  }();
  struct Case {
    // Serves as the part's file name, the relationship id and the failure label, so it must be
    // unique among the cases.
    std::string name;
    std::string bytes;
    std::string content_type;
    std::string outcome;  // "image", "dropped" or the limit message
  };
  // The size cases sit at the edge of 64 MiB, 67108864 bytes. At 4 bytes a pixel, a 4096 x 4096
  // JPEG meets it exactly and 4097 x 4096 gives 67125248. An RGBA PNG of 4096 x 4096 also has 4096
  // filter bytes and goes over, while RGB needs 50335744. Row data must fit exactly: 4 x 4 RGB
  // needs 4 x 13 = 52 bytes, so 20 are too few, and 1 x 1 needs 4, so 40 are too many.
  const Case cases[] = {
      {"png", solid_png(2, 2, "\x10\x20\x30"), "image/png", "image"},
      {"png-as-jpeg", solid_png(2, 2, "\x10\x20\x30"), "image/jpeg", "dropped"},
      {"png-untyped", solid_png(2, 2, "\x10\x20\x30"), "", "dropped"},
      {"jpeg", jpeg_header(8, 8), "IMAGE/JPG", "image"},
      {"jpeg-as-png", jpeg_header(8, 8), "image/png", "dropped"},
      {"gif", "GIF89a\x02\x00\x02\x00\x00\x00\x00;", "image/gif", "dropped"},
      {"jpeg-4096", jpeg_header(4096, 4096), "image/jpeg", "image"},
      {"jpeg-4097", jpeg_header(4097, 4096), "image/jpeg", "exceeds the 64 MiB decoded-image render limit"},
      {"png-rgba-4096", png_with_rows(4096, 4096, 8, 6, "x"), "image/png",
       "exceeds the 64 MiB decoded-image render limit"},
      // Within the limits, but its data does not hold its rows.
      {"png-rgb-4096", png_with_rows(4096, 4096, 8, 2, "x"), "image/png", "dropped"},
      {"png-short", png_with_rows(4, 4, 8, 2, std::string(20, '\0')), "image/png", "dropped"},
      {"png-long", png_with_rows(1, 1, 8, 2, std::string(40, '\0')), "image/png", "dropped"},
      {"png-damaged", solid_png(2, 2, "\x10\x20\x30").substr(0, 50), "image/png", "dropped"},
      // Measured at their own bit depth, they are drawn.
      {"png-16-bit", png_with_rows(10, 10, 16, 2, deep_rows), "image/png", "image"},
      {"png-1-bit", png_with_rows(16, 16, 1, 0, bit_rows), "image/png", "image"},
      // Greyscale and CMYK JPEGs are drawn; a 12-bit one is not.
      {"jpeg-grey", jpeg_header(8, 8, 1), "image/jpeg", "image"},
      {"jpeg-cmyk", jpeg_header(8, 8, 4), "image/jpeg", "image"},
      {"jpeg-12-bit", jpeg_header(8, 8, 3, 12), "image/jpeg", "dropped"},
  };
  Deck deck;
  // The cases share one deck and one resolve call, so a refused image must not disturb the others.
  for (const Case& c : cases) {
    deck.part("/ppt/media/" + c.name, c.bytes, c.content_type);
    deck.relate(c.name, "image", "../media/" + c.name);
  }
  deck.relate("absent", "image", "../media/absent.png");
  deck.relate("external", "image", "http://example.com/x.png", true);
  ImageCache cache;
  const RenderResources out = deck.resolve(cache);
  for (const Case& c : cases) {
    // "dropped" means the id is in neither map: the image is left out without a message.
    std::string outcome = "dropped";
    if (out.images.contains(c.name)) outcome = "image";
    if (auto it = out.image_errors.find(c.name); it != out.image_errors.end()) outcome = it->second;
    EXPECT_EQ(outcome, c.outcome) << c.name;
    if (outcome == "image") {
      // The images map holds cache keys, and the bytes are reached through the cache.
      const CachedImage& cached = cache.at(out.images.at(c.name));
      EXPECT_EQ(cached.bytes, c.bytes) << c.name;
      // The type is kept as the part spells it, so "IMAGE/JPG" is not normalized. Kept cases need
      // distinct bytes, since equal content shares one entry and so one type.
      EXPECT_EQ(cached.content_type, c.content_type) << c.name;
    }
  }
  // Missing and external targets leave no error message either.
  EXPECT_FALSE(out.images.contains("absent") || out.image_errors.contains("absent"));
  EXPECT_FALSE(out.images.contains("external") || out.image_errors.contains("external"));
}

TEST(RenderResources, TheEncodedLimitIsSixteenMebibytes) {
  // A JPEG header padded to the limit, and one byte more.
  const std::string at_limit = jpeg_header(8, 8) + std::string(16777216 - jpeg_header(8, 8).size(), '\0');
  Deck deck;
  deck.part("/ppt/media/a.jpeg", at_limit, "image/jpeg");
  // Adding the char appends one zero byte, giving 16777217; a "\0" literal would append nothing.
  deck.part("/ppt/media/b.jpeg", at_limit + '\0', "image/jpeg");
  deck.relate("a", "image", "../media/a.jpeg");
  deck.relate("b", "image", "../media/b.jpeg");
  ImageCache cache;
  const RenderResources out = deck.resolve(cache);
  EXPECT_TRUE(out.images.contains("a"));
  EXPECT_EQ(out.image_errors.at("b"), "exceeds the 16 MiB encoded-image render limit");
}

TEST(RenderResources, OneImageIsOneCacheEntryAndTheProbeDecides) {
  const std::string png = solid_png(3, 2, "\x10\x20\x30");
  Deck deck;
  deck.part("/ppt/media/one.png", png, "image/png");
  deck.part("/ppt/media/same.png", png, "image/png");
  // Same dimensions but other bytes, so the probe below can tell it apart by content alone.
  deck.part("/ppt/media/other.png", solid_png(3, 2, std::string(4, '\0')), "image/png");
  deck.relate("rId1", "image", "../media/one.png");
  deck.relate("rId2", "image", "../media/same.png");
  deck.relate("rId3", "image", "../media/other.png");
  ImageCache cache;
  std::vector<std::pair<double, double>> probed;
  const RenderResources out = deck.resolve(cache, [&](const ImageProbeInput& image) {
    probed.emplace_back(image.width, image.height);
    // The probe is handed the same key that the cache uses.
    EXPECT_EQ(image.key, image_key(image.bytes));
    return image.bytes == png;  // the other draws nothing
  });
  EXPECT_EQ(out.images.at("rId1"), out.images.at("rId2"));
  EXPECT_EQ(out.images.at("rId1"), image_key(png));
  EXPECT_FALSE(out.images.contains("rId3"));
  // Three relationships leave one entry: two share it, and the image the probe refused is not kept
  // in the cache.
  EXPECT_EQ(cache.size(), 1u);
  // The probe runs once per relationship, even for rId2, whose bytes were already accepted for
  // rId1.
  EXPECT_EQ(probed.size(), 3u);
  EXPECT_EQ(probed.front(), (std::pair<double, double>{3, 2}));
  // A second part of the same page adds nothing for the same bytes.
  deck.package.relationship_set_entry(kSlide).relationships.clear();
  deck.relate("rId7", "image", "../media/same.png");
  // The cache outlives a resolve call, so the earlier entry is found again under the same key.
  EXPECT_EQ(deck.resolve(cache).images.at("rId7"), image_key(png));
  EXPECT_EQ(cache.size(), 1u);
}

TEST(ImageKey, IsTheStandardFnv1aDigest) {
  // With no bytes to mix in, the digest is the 64-bit offset basis itself.
  EXPECT_EQ(image_key(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(image_key("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(image_key("foobar"), 0x85944171f73967e8ull);
}

TEST(ImageProbes, InflationReachesOnlyWhenItGaveEnough) {
  const std::string rows(100, 'x');
  EXPECT_TRUE(inflated_size_reaches(inflate_bounded(stored_zlib(rows), 100), 100));
  EXPECT_FALSE(inflated_size_reaches(inflate_bounded(stored_zlib(rows), 100), 101));
  // The data is 100 bytes, so a limit of 99 makes inflation fail, and the 99 bytes asked for do
  // not count as reached.
  EXPECT_FALSE(inflated_size_reaches(inflate_bounded(stored_zlib(rows), 99), 99));  // over its limit
  // The cut stream still carries more than 10 bytes of data, but a truncated stream fails as a
  // whole.
  EXPECT_FALSE(inflated_size_reaches(inflate_bounded(stored_zlib(rows).substr(0, 40), 100), 10));
  // A failed inflation does not reach even a size of zero.
  EXPECT_FALSE(inflated_size_reaches(inflate_bounded("not zlib", 100), 0));
  EXPECT_FALSE(inflated_size_reaches(std::unexpected(std::string("failed")), 0));
}

}  // namespace
}  // namespace render_resources_test
