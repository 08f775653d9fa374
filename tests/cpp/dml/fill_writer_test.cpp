#include <gtest/gtest.h>

#include <string>

#include "dml/fill.h"

namespace kavlo::dml {
namespace fill_writer_test {
namespace {

std::string written(const FillChoice& fill) {
  std::string out = "[";
  auto ok = write_fill(out, fill);
  if (!ok) return out + "] " + format_fill_error(ok.error());
  return out;
}

FillGradientStop stop(std::int32_t pos) { return FillGradientStop{pos, {}}; }

TEST(FillWriter, GradientStopsAndFragments) {
  GradientFill g;
  g.stops = {stop(0), stop(100000)};
  g.stop_list_fragments = {{"<s1/>", 1}, {"<s2/>", 2}};
  EXPECT_EQ(written(g), R"([<a:gradFill><a:gsLst><a:gs pos="0"/><s1/><a:gs pos="100000"/><s2/></a:gsLst></a:gradFill>)");
  GradientFill only_fragment;
  only_fragment.stop_list_fragments = {{"<s/>", 0}};
  EXPECT_EQ(written(only_fragment), "[<a:gradFill><a:gsLst><s/></a:gsLst></a:gradFill>");
}

TEST(FillWriter, FailuresLeaveTheBufferAsItWas) {
  struct Row {
    FillChoice fill;
    const char* expected;
  };
  GradientFill high;
  high.stops = {stop(5), stop(100001)};
  GradientFill negative;
  negative.stops = {stop(-1)};
  PictureFill alpha;
  alpha.blip = BlipReference{};
  alpha.blip->alpha_mod_fix = BlipAlphaModFix{100001, {}};
  GradientFill stray;
  stray.fragments = {{"<x/>", 4}};
  FillColor unsorted;
  unsorted.fragments = {{"<b/>", 1}, {"<a/>", 0}};
  const Row rows[] = {
      {high, "[] DrawingML gradient stop is outside 0 to 100000: 100001"},
      {negative, "[] DrawingML gradient stop is outside 0 to 100000: -1"},
      {alpha, "[] DrawingML alphaModFix has invalid @amt: 100001"},
      {stray, "[] internal error: DrawingML gradFill holds a retained fragment at a slot its writer does not name"},
      {unsorted,
       "[] internal error: DrawingML solidFill holds a retained fragment at a slot its writer does not name"},
  };
  for (const auto& row : rows) EXPECT_EQ(written(row.fill), row.expected);
}

TEST(FillWriter, PictureFillUnderEitherName) {
  PictureFill pic;
  pic.blip = BlipReference{};
  pic.blip->embed = "rId1";
  std::string a, p;
  ASSERT_TRUE(write_blip_fill(a, pic, "a:blipFill"));
  ASSERT_TRUE(write_blip_fill(p, pic, "p:blipFill"));
  EXPECT_EQ(a,
            R"(<a:blipFill><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:embed="rId1"/></a:blipFill>)");
  EXPECT_EQ(p.substr(0, 11), "<p:blipFill");
  EXPECT_EQ(p.substr(11, p.size() - 11 - 13), a.substr(11, a.size() - 11 - 13));
  pic.blip->embed.reset();
  EXPECT_EQ(written(pic), "[<a:blipFill><a:blip/></a:blipFill>");
}

TEST(FillWriter, ShadeFlags) {
  GradientFill g;
  g.shade = LinearShade{0, true, std::nullopt, {}, {}};
  EXPECT_EQ(written(g), "[<a:gradFill><a:lin/></a:gradFill>");
  g.shade = LinearShade{5400000, true, std::nullopt, {}, {}};
  EXPECT_EQ(written(g), R"([<a:gradFill><a:lin ang="5400000"/></a:gradFill>)");
  PathShade path;
  path.path_absent = true;
  g.shade = path;
  EXPECT_EQ(written(g), "[<a:gradFill><a:path/></a:gradFill>");
  path.path = PathShadeKind::Circle;
  g.shade = path;
  EXPECT_EQ(written(g), R"([<a:gradFill><a:path path="circle"/></a:gradFill>)");
}

TEST(FillWriter, EscapesTextsOnceAndCopiesFragments) {
  PictureFill pic;
  pic.attributes = {{"x", "a&b"}};
  pic.fragments = {{"<f>&amp;</f>", 0}};
  EXPECT_EQ(written(pic), R"([<a:blipFill x="a&amp;b"><f>&amp;</f></a:blipFill>)");
}

TEST(FillRead, LargeGradientReadsInOnePass) {
  std::string text = "<a:gradFill><a:gsLst>";
  for (int i = 0; i < 100000; ++i) text += R"(<a:gs pos="5"><a:srgbClr val="000000"/></a:gs><a:extLst/>)";
  text += "</a:gsLst></a:gradFill>";
  auto fill = read_fill_choice(text);
  ASSERT_TRUE(fill);
  EXPECT_EQ(std::get<GradientFill>(*fill).stops.size(), 100000u);
  auto out = fill_to_xml(*fill);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, text);
}

}  // namespace
}  // namespace fill_writer_test
}  // namespace kavlo::dml
