#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dml/geometry/adjustments.h"
#include "dml/geometry/writer.h"

namespace kavlo::dml::geometry {
namespace adjustments_test {
namespace {

PresetGeometry preset(const std::string& xml) {
  auto g = read_preset_geometry(xml);
  EXPECT_TRUE(g) << format_geometry_error(g.error());
  return g ? *g : PresetGeometry{};
}

TEST(ConnectionSites, OfPresetsAtASize) {
  auto rect = preset_connection_sites(preset("<a:prstGeom prst=\"rect\"/>"), 1000, 500);
  ASSERT_TRUE(rect && *rect);
  EXPECT_EQ(**rect, (std::vector<ConnectionSite>{{500, 0}, {0, 250}, {500, 500}, {1000, 250}}));

  auto ellipse = preset_connection_sites(preset("<a:prstGeom prst=\"ellipse\"/>"), 1000, 500);
  ASSERT_TRUE(ellipse && *ellipse);
  ASSERT_EQ((*ellipse)->size(), 8u);
  EXPECT_NEAR((**ellipse)[1].x, 146.4466, 1e-4);
  EXPECT_NEAR((**ellipse)[1].y, 73.2233, 1e-4);

  auto triangle = preset_connection_sites(preset("<a:prstGeom prst=\"triangle\"/>"), 1000, 500);
  ASSERT_TRUE(triangle && *triangle);
  ASSERT_EQ((*triangle)->size(), 6u);
  EXPECT_EQ((**triangle)[0], (ConnectionSite{500, 0}));
  auto moved = preset_connection_sites(
      preset("<a:prstGeom prst=\"triangle\"><a:avLst><a:gd name=\"adj\" fmla=\"val 0\"/></a:avLst></a:prstGeom>"), 1000,
      500);
  ASSERT_TRUE(moved && *moved);
  EXPECT_EQ((**moved)[0], (ConnectionSite{0, 0}));

  auto connector = preset_connection_sites(preset("<a:prstGeom prst=\"bentConnector3\"/>"), 10, 10);
  ASSERT_TRUE(connector && *connector);
  EXPECT_TRUE((*connector)->empty());
  auto unknown = preset_connection_sites(preset("<a:prstGeom prst=\"noSuchShape\"/>"), 10, 10);
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
}

TEST(ConnectionSites, ApplyTheShapesAdjustments) {
  struct Case {
    std::string av;
    std::string message;
  };
  const Case cases[] = {
      {"<a:gd name=\"adj9\" fmla=\"val 1\"/>", "unknown adjust override: adj9"},
      {"<a:gd name=\"adj\" fmla=\"val 1\"/><a:gd name=\"adj\" fmla=\"val 2\"/>", "duplicate guide: adj"},
      {"<a:gd name=\"w\" fmla=\"val 1\"/>", "duplicate guide: w"},
      {"<a:gd name=\"adj\" fmla=\"*/ 1 1 0\"/>", "division by zero"},
  };
  for (const auto& c : cases) {
    auto r = preset_connection_sites(
        preset("<a:prstGeom prst=\"roundRect\"><a:avLst>" + c.av + "</a:avLst></a:prstGeom>"), 100, 100);
    ASSERT_FALSE(r) << c.av;
    EXPECT_EQ(format_geometry_error(r.error()), c.message);
  }
  // A formula of the shape's size is evaluated with that size.
  PresetGeometry sized = preset("<a:prstGeom prst=\"x\"><a:avLst><a:gd name=\"adj\" fmla=\"*/ w 1 2\"/></a:avLst></a:prstGeom>");
  auto overrides = adjust_override_values(&*sized.avLst, 300, 10);
  ASSERT_TRUE(overrides);
  EXPECT_EQ(*overrides, (AdjustOverrides{{"adj", 150}}));
  auto none = adjust_override_values(nullptr, 1, 1);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(Adjustments, SetAdjustmentGuide) {
  PresetGeometry g = preset("<a:prstGeom prst=\"roundRect\"/>");
  ASSERT_TRUE(set_adjustment_guide(g, "adj", 25000));
  EXPECT_EQ(*write_preset_geometry(g),
            "<a:prstGeom prst=\"roundRect\"><a:avLst><a:gd name=\"adj\" fmla=\"val 25000\"/></a:avLst></a:prstGeom>");
  ASSERT_TRUE(set_adjustment_guide(g, "adj", 12.5));
  EXPECT_EQ(*write_preset_geometry(g),
            "<a:prstGeom prst=\"roundRect\"><a:avLst><a:gd name=\"adj\" fmla=\"val 12.5\"/></a:avLst></a:prstGeom>");

  PresetGeometry kept = preset(
      "<a:prstGeom prst=\"x\"><a:avLst><a:gd name=\"adj1\" fmla=\"val 1\"/><a:gd name=\"adj\" fmla=\"+- 1 2 3\">"
      "<a:c/></a:gd><a:tail/></a:avLst></a:prstGeom>");
  ASSERT_TRUE(set_adjustment_guide(kept, "adj", 7));
  ASSERT_TRUE(set_adjustment_guide(kept, "adj2", 8));
  EXPECT_EQ(*write_preset_geometry(kept),
            "<a:prstGeom prst=\"x\"><a:avLst><a:gd name=\"adj1\" fmla=\"val 1\"/><a:gd name=\"adj\" fmla=\"val 7\">"
            "<a:c/></a:gd><a:gd name=\"adj2\" fmla=\"val 8\"/><a:tail/></a:avLst></a:prstGeom>");

  PresetGeometry before = kept;
  auto bad = set_adjustment_guide(kept, "adj", std::numeric_limits<double>::quiet_NaN());
  ASSERT_FALSE(bad);
  EXPECT_EQ(format_geometry_error(bad.error()), "non-finite value: adj");
  EXPECT_EQ(kept, before);
}

}  // namespace
}  // namespace adjustments_test
}  // namespace kavlo::dml::geometry
