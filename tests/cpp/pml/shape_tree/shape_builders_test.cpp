// New shape-tree children built from their templates.
#include "pml/shape_tree/shape_builders.h"

#include <gtest/gtest.h>

#include "pml/shape_tree/ids/shape_ids.h"
#include "shape_tree_testing.h"

namespace kavlo::pml {
namespace shape_builders_test {
namespace {

using namespace shape_tree_testing;

dml::Transform2D box(std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy) {
  dml::Transform2D t;
  t.off = dml::TransformPair{x, y, {}};
  t.ext = dml::TransformPair{cx, cy, {}};
  return t;
}

std::string written(const XmlResult<ShapeTreeChild>& child) {
  if (!child) return "error: " + child.error().message();
  std::string out;
  auto ok = write_shape_child(out, *child, false);
  return ok ? out : "write error: " + ok.error().message();
}

TEST(BuildNewShape, AutoShapesAndTextBoxesFromTheTemplate) {
  const std::string auto_shape = written(build_new_shape(5, "Shape 5", "ellipse", box(1, 2, 3, 4), false));
  EXPECT_EQ(auto_shape,
            "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"Shape 5\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>"
            "<a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/></a:xfrm><a:prstGeom prst=\"ellipse\"><a:avLst/>"
            "</a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p/></p:txBody></p:sp>");
  const std::string text_box = written(build_new_shape(6, "TextBox 6", "rect", box(0, 0, 10, 10), true));
  EXPECT_NE(text_box.find("<p:cNvSpPr txBox=\"1\"/>"), std::string::npos) << text_box;
  EXPECT_NE(text_box.find("</a:prstGeom><a:noFill/></p:spPr>"), std::string::npos) << text_box;
  auto named = build_new_shape(7, "A&B", "rect", box(0, 0, 1, 1), false);
  ASSERT_TRUE(named);
  EXPECT_EQ(shape_name(*named), "A&B");
  EXPECT_EQ(shape_id(*named), 7u);
}

TEST(BuildNewShape, RefusesUnknownPresetsAndBadNames) {
  const std::pair<XmlResult<ShapeTreeChild>, std::string> cases[] = {
      {build_new_shape(2, "x", "notAShape", box(0, 0, 1, 1), false),
       "invalid value: unknown DrawingML preset geometry: notAShape"},
      {build_connector_xml(2, "x", "notAShape", box(0, 0, 1, 1)),
       "invalid value: unknown DrawingML preset geometry: notAShape"},
  };
  for (const auto& [result, message] : cases) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), message);
  }
  EXPECT_FALSE(build_new_shape(2, std::string("a\x01", 2), "rect", box(0, 0, 1, 1), false));
  EXPECT_FALSE(build_picture_shape(2, "p", std::string("rId\x02", 4), box(0, 0, 1, 1)));
}

TEST(SetShapeName, ReplacesOrAppendsTheNameOnly) {
  ShapeNonVisual nv;
  nv.c_nv_pr_source = SharedText(std::string(R"(<p:cNvPr id="3" name="old" descr="d"/>)"));
  ASSERT_TRUE(set_shape_name(nv, "A&B"));
  EXPECT_EQ(nv.c_nv_pr_source.view(), R"(<p:cNvPr id="3" name="A&amp;B" descr="d"/>)");
  EXPECT_EQ(nv.name, "A&B");
  nv.c_nv_pr_source = SharedText(std::string(R"(<p:cNvPr id="3" descr="d"/>)"));
  ASSERT_TRUE(set_shape_name(nv, "n"));
  EXPECT_EQ(nv.c_nv_pr_source.view(), R"(<p:cNvPr id="3" descr="d" name="n"/>)");
  const ShapeNonVisual before = nv;
  EXPECT_FALSE(set_shape_name(nv, std::string("", 1)));
  EXPECT_EQ(nv, before);
  nv.c_nv_pr_source = SharedText(std::string("no element"));
  auto missing = set_shape_name(nv, "n");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing required element: non-visual drawing properties");
}

TEST(BuildPictureShape, FollowsThePictureTemplate) {
  const std::string pic = written(build_picture_shape(9, "Picture 9", "rId4", box(0, 0, 5, 6)));
  EXPECT_EQ(pic,
            "<p:pic><p:nvPicPr><p:cNvPr id=\"9\" name=\"Picture 9\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/>"
            "</p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId4\"/><a:stretch><a:fillRect/>"
            "</a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"5\" cy=\"6\"/></a:xfrm>"
            "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>");
}

TEST(BuildPlaceholderAndConnector, CarryTheirRecords) {
  Placeholder ph;
  ph.ph_type = PlaceholderType::Title;
  ph.idx = 3;
  auto placeholder = build_placeholder_shape(4, ph);
  ASSERT_TRUE(placeholder) << outcome(placeholder);
  EXPECT_EQ(shape_name(*placeholder), "Placeholder 4");
  EXPECT_EQ(placeholder->get<ShapeElement>()->non_visual.app_properties.placeholder, ph);
  auto connector = build_connector_xml(8, "Connector 8", "straightConnector1", box(0, 0, 100, 0));
  ASSERT_TRUE(connector) << outcome(connector);
  EXPECT_EQ(connector->kind(), ShapeTreeChildKind::Connector);
  EXPECT_EQ(shape_id(*connector), 8u);
}

}  // namespace
}  // namespace shape_builders_test
}  // namespace kavlo::pml
