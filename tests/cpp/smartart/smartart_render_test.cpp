// Replacing SmartArt frames for rendering: the cached drawing read as
// ordinary shapes in the frame's place, the labelled placeholder, the
// diagnostics that name why, the ids the new shapes draw and their clips.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "smartart/drawing.h"
#include "smartart/render.h"

namespace smartart_render_test {
namespace {

using namespace kavlo;
using namespace kavlo::smartart;

// These URIs are what identifies the vocabularies; the prefixes bound to them are only local
// names. One case below binds the prefix p to another URI to show that the converter notices.
const std::string kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kDgm = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
const std::string kDsp = "http://schemas.microsoft.com/office/drawing/2008/diagram";
const std::string kList1 = "urn:microsoft.com/office/officeart/2005/8/layout/list1";

// The four relationship ids match the ones parts_map records, so a default frame agrees with its
// parts. Passing another `layout`, such as rId9, makes the frame disagree with the recorded set
// while its data id rId1 still finds the map entry.
std::string frame_xml(std::uint32_t id, const std::string& xfrm, const std::string& layout = "rId2") {
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"Diagram\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm>" + xfrm +
         "</p:xfrm><a:graphic><a:graphicData uri=\"" + kDgm + "\"><dgm:relIds xmlns:dgm=\"" + kDgm +
         "\" r:dm=\"rId1\" r:lo=\"" + layout + "\" r:qs=\"rId3\" r:cs=\"rId4\"/></a:graphicData></a:graphic>"
         "</p:graphicFrame>";
}

// In English Metric Units, 12700 to the point: the offset is 10 by 20 points and the extent 576 by
// 360 points. The clip and bounds checks below rely on these sizes.
const std::string kXfrm = "<a:off x=\"127000\" y=\"254000\"/><a:ext cx=\"7315200\" cy=\"4572000\"/>";

// The root group takes id 1, so that id is already in use whenever a test collects the ids of the
// tree. Frames passed in `children` need ids other than 1.
pml::GroupShape tree(const std::string& children) {
  const std::string text = "<p:spTree xmlns:p=\"" + kP + "\" xmlns:a=\"" + kA + "\" xmlns:r=\"" + kR +
                           "\"><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
                           "<p:grpSpPr/>" + children + "</p:spTree>";
  auto read = pml::read_group_record(text, {}, pml::ShapeTreeRootKind::SpTree);
  EXPECT_TRUE(read) << read.error().message();
  return std::move(*read);
}

// Every id in this drawing is 0, so any distinct id in the converted XML must come from the id
// source. The shape has a text rectangle (5, 7, 90, 80) that differs from its own (0, 0, 100,
// 100), and the connector sits inside a nested group, which shows that conversion descends into
// groups.
const std::string kDrawing =
    "<dsp:drawing xmlns:dsp=\"" + kDsp + "\" xmlns:a=\"" + kA + "\"><dsp:spTree><dsp:nvGrpSpPr><dsp:cNvPr id=\"0\" "
    "name=\"\"/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/><dsp:sp modelId=\"{1}\"><dsp:nvSpPr><dsp:cNvPr "
    "id=\"0\" name=\"\"/><dsp:cNvSpPr/></dsp:nvSpPr><dsp:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100\" "
    "cy=\"100\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></dsp:spPr><dsp:style><a:lnRef idx=\"2\">"
    "<a:scrgbClr r=\"100000\" g=\"21586\" b=\"0\"><a:shade val=\"5\"/></a:scrgbClr></a:lnRef><a:fillRef idx=\"1\">"
    "<a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/></a:fillRef><a:effectRef idx=\"0\"><a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/>"
    "</a:effectRef><a:fontRef idx=\"minor\"/></dsp:style><dsp:txBody><a:bodyPr/>"
    "<a:p><a:r><a:t>Node &amp; one</a:t></a:r></a:p></dsp:txBody><dsp:txXfrm><a:off x=\"5\" y=\"7\"/>"
    "<a:ext cx=\"90\" cy=\"80\"/></dsp:txXfrm></dsp:sp><dsp:grpSp><dsp:nvGrpSpPr><dsp:cNvPr id=\"0\" name=\"g\"/>"
    "<dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/><dsp:cxnSp><dsp:nvCxnSpPr><dsp:cNvPr id=\"0\" name=\"\"/>"
    "<dsp:cNvCxnSpPr/></dsp:nvCxnSpPr><dsp:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"10\" cy=\"0\"/></a:xfrm>"
    "<a:prstGeom prst=\"line\"><a:avLst/></a:prstGeom></dsp:spPr></dsp:cxnSp></dsp:grpSp></dsp:spTree></dsp:drawing>";

// A parts map with one entry for rId1 whose parts all read.
SmartArtPartsMap parts_map(bool with_drawing, const std::string& drawing = kDrawing) {
  // Each part slot holds either a shared parsed part or a string saying why there is none. That
  // string ends up word for word in the diagnostics.
  SmartArtParts parts;
  parts.relationship_ids = {"rId1", "rId2", "rId3", "rId4", std::nullopt};
  // A default model has no nodes, so a layout cannot be generated from it. This is what pushes the
  // tests on to the cached drawing or the placeholder.
  parts.data = std::make_shared<const DiagramDataModel>();
  LayoutDefinition layout;
  layout.unique_id = kList1;
  layout.family = identify_layout_family(layout.unique_id);
  parts.layout = std::make_shared<const LayoutDefinition>(layout);
  parts.quick_style = std::make_shared<const QuickStyleDefinition>();
  parts.colors = std::make_shared<const ColorsDefinition>();
  if (with_drawing)
    parts.drawing = std::make_shared<const CachedDrawing>(CachedDrawing{base::SharedBytes(drawing), "/d.xml", {}});
  else
    parts.drawing = std::string("the data part names no cached drawing");
  SmartArtPartsMap map;
  // The key is the data relationship id, the frame's r:dm. A map without it yields the missing
  // data relationship diagnostic and an `unknown` layout.
  map.emplace("rId1", std::move(parts));
  return map;
}

// This reason appears even when the cached drawing is used successfully, because it tells why the
// layout itself was not generated.
const std::string kNotGenerated = "SmartArt data model has no renderable data nodes";

TEST(CachedDrawing, BecomesPresentationShapesWithFreshIds) {
  // The counter is captured by reference, so its final value shows how many ids the conversion
  // drew.
  std::uint32_t next = 10;
  auto converted = convert_cached_drawing(kDrawing, [&next] { return next++; });
  ASSERT_TRUE(converted) << converted.error().message();
  const std::string& xml = converted->children_xml;
  EXPECT_EQ(xml.find("dsp:"), std::string::npos);
  EXPECT_EQ(xml.find("txXfrm"), std::string::npos);
  // The source has no nvPr element; the conversion adds it because a presentation shape's
  // non-visual properties require one.
  EXPECT_NE(xml.find("<p:cNvPr id=\"10\" name=\"\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"), std::string::npos);
  EXPECT_NE(xml.find("<p:cNvPr id=\"12\" name=\"g\"/>"), std::string::npos);
  EXPECT_NE(xml.find("Node &amp; one"), std::string::npos);
  // Linear-light scRGB colours become the sRGB colours the styles read.
  EXPECT_EQ(xml.find("scrgbClr"), std::string::npos);
  // The scRGB channels are in thousandths of a percent of linear light: 100000 is 1.0 and gives
  // FF, while 21586 is about 0.216, which the sRGB curve lifts to about 0.502, or 80 in hex. The
  // shade child has to survive the change of its parent.
  EXPECT_NE(xml.find("<a:srgbClr val=\"FF8000\"><a:shade val=\"5\"/></a:srgbClr>"), std::string::npos);
  EXPECT_NE(xml.find("<a:srgbClr val=\"000000\"/>"), std::string::npos);
  // The text stands on its own, without fill or line, on the text rectangle.
  EXPECT_NE(xml.find("</p:sp><p:sp><p:nvSpPr><p:cNvPr id=\"11\" name=\"\"/><p:cNvSpPr txBox=\"1\"/>"),
            std::string::npos);
  // The text shape carries a style too, and the source style has a line reference of 2 and a fill
  // reference of 1. The explicit noFill entries keep these from painting a second box over the
  // shape.
  EXPECT_NE(xml.find("<a:xfrm><a:off x=\"5\" y=\"7\"/><a:ext cx=\"90\" cy=\"80\"/></a:xfrm><a:prstGeom "
                     "prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></p:spPr><p:style>"),
            std::string::npos);
  EXPECT_EQ(xml.find("<p:txBody>"), xml.rfind("<p:txBody>"));  // the shape itself keeps none
  // Four ids are drawn in document order: 10 for the shape, 11 for its text, 12 for the group and
  // 13 for the connector.
  EXPECT_EQ(next, 14u);  // the tree's own header is not converted
}

TEST(CachedDrawing, RefusesPartsThatAreNoDrawing) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"<dsp:drawing xmlns:dsp=\"" + kDsp + "\"><dsp:other/></dsp:drawing>", "missing required element: dsp:spTree"},
      {"<dsp:drawing xmlns:dsp=\"" + kDsp + "\"/>", "missing required element: children of drawing"},
      {"<x:drawing xmlns:x=\"urn:other\"/>", "x:drawing"},
      {"<dsp:drawing xmlns:dsp=\"" + kDsp + "\" xmlns:p=\"urn:other\"><dsp:spTree/></dsp:drawing>",
       "binds the prefix p"},
  };
  for (const Case& c : cases) {
    // A constant id is enough here, since each case is expected to fail and no converted shapes
    // are kept.
    auto converted = convert_cached_drawing(c.text, [] { return 2u; });
    ASSERT_FALSE(converted) << c.text;
    EXPECT_NE(converted.error().message().find(c.message), std::string::npos) << converted.error().message();
  }
}

TEST(RenderSmartArt, DrawsTheCachedDrawingInTheFramesPlace) {
  pml::GroupShape shapes = tree(frame_xml(7, kXfrm));
  // Ids are collected before rendering, so that the shapes added later avoid those already in the
  // tree, here 1 and 7.
  pml::UsedShapeIds ids = pml::collect_used_shape_ids(shapes);
  SmartArtRenderOutput out;
  // Replaces the frame inside `shapes.children` itself; diagnostics, clips and outcomes gather in
  // `out`.
  render_smartart(shapes.children, parts_map(true), ids, out);
  EXPECT_EQ(out.diagnostics,
            std::vector<std::string>{"unsupported SmartArt rendered as cached drawing: layout `" + kList1 + "`: " +
                                     kNotGenerated});
  ASSERT_EQ(shapes.children.size(), 1u);
  const auto* group = shapes.children[0].get<pml::GroupShape>();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(pml::shape_id(shapes.children[0]), 7u);  // the group keeps the frame's id
  const auto& transform = group->properties.transform->get();
  EXPECT_EQ(transform.off->first, 127000);
  // The offset places the group on the slide and the child offset is the drawing's own origin.
  // With child extent equal to the frame's width there is no horizontal scaling, so a drawing x of
  // 5 lands at 127005.
  EXPECT_EQ(transform.ch_off->first, 0);  // the drawing's space starts at the frame's corner
  EXPECT_EQ(transform.ch_ext->first, 7315200);
  ASSERT_EQ(group->children.size(), 3u);  // the shape, its text, the nested group
  EXPECT_EQ(group->children[0].kind(), pml::ShapeTreeChildKind::Shape);
  EXPECT_EQ(group->children[1].kind(), pml::ShapeTreeChildKind::Shape);
  EXPECT_EQ(group->children[2].kind(), pml::ShapeTreeChildKind::Group);
  // Each direct child is clipped to the frame, in the group's child space.
  const FrameBounds bounds{0, 0, 576, 360};
  // One clip for each direct child; the connector inside the nested group gets no entry of its
  // own.
  ASSERT_EQ(out.clips.size(), 3u);
  for (const auto& [id, clip] : out.clips) {
    EXPECT_GE(id, 2u);
    // Clips are in points: 7315200 / 12700 = 576 and 4572000 / 12700 = 360. They start at 0, not
    // at the frame's slide offset, because the children live in the group's space.
    EXPECT_EQ(clip, bounds);
  }
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_EQ(out.frames[0].outcome, SmartArtOutcome::CachedDrawing);
}

TEST(RenderSmartArt, FallsBackToTheLabelledPlaceholder) {
  struct Case {
    std::string frames;
    SmartArtPartsMap map;
    std::string diagnostic;
  };
  const std::string placeholder = "unsupported SmartArt rendered as labelled placeholder: layout `";
  // The layout is named once the map entry is found, even if the relationship sets conflict. In
  // that conflicting case the placeholder is drawn although a readable drawing is present, and the
  // message gives no cached drawing reason.
  Case cases[] = {
      {frame_xml(7, kXfrm), parts_map(false),
       placeholder + kList1 + "`: " + kNotGenerated + "; cached drawing unavailable: the data part names no cached drawing"},
      {frame_xml(7, kXfrm), SmartArtPartsMap{},
       placeholder + "unknown`: missing SmartArt data relationship `rId1`"},
      {frame_xml(7, kXfrm, "rId9"), parts_map(true), placeholder + kList1 + "`: conflicting SmartArt relationship set"},
      {frame_xml(7, kXfrm), parts_map(true, "<dsp:drawing xmlns:dsp=\"" + kDsp + "\"><dsp:other/></dsp:drawing>"),
       placeholder + kList1 + "`: " + kNotGenerated +
           "; cached drawing unavailable: invalid SmartArt part: /d.xml: missing required element: dsp:spTree"},
      {frame_xml(7, kXfrm),
       parts_map(true, "<dsp:drawing xmlns:dsp=\"" + kDsp + "\"><dsp:spTree><dsp:nvGrpSpPr><dsp:cNvPr id=\"0\" "
                       "name=\"\"/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/></dsp:spTree></dsp:drawing>"),
       placeholder + kList1 + "`: " + kNotGenerated + "; cached drawing unavailable: the cached drawing /d.xml holds no shapes"},
  };
  for (Case& c : cases) {
    pml::GroupShape shapes = tree(c.frames);
    pml::UsedShapeIds ids = pml::collect_used_shape_ids(shapes);
    SmartArtRenderOutput out;
    render_smartart(shapes.children, c.map, ids, out);
    EXPECT_EQ(out.diagnostics, std::vector<std::string>{c.diagnostic});
    const auto* group = shapes.children.at(0).get<pml::GroupShape>();
    ASSERT_NE(group, nullptr) << c.diagnostic;
    ASSERT_EQ(group->children.size(), 1u);
    EXPECT_EQ(pml::shape_name(group->children[0]), "Unsupported SmartArt");
    // Unlike the cached drawing's group, whose child space starts at 0, the placeholder's child
    // offset equals the frame's own offset.
    EXPECT_EQ(group->properties.transform->get().ch_off->first, 127000);  // slide coordinates
  }
}

TEST(RenderSmartArt, PlaceholderDrawsTheFirstFreeIdAndTheFrameWithoutExtentStays) {
  pml::GroupShape shapes = tree(frame_xml(3, kXfrm) + frame_xml(5, "<a:off x=\"0\" y=\"0\"/>"));
  pml::UsedShapeIds ids = pml::collect_used_shape_ids(shapes);  // 1, 3, 5
  SmartArtRenderOutput out;
  render_smartart(shapes.children, SmartArtPartsMap{}, ids, out);
  const auto* group = shapes.children[0].get<pml::GroupShape>();
  ASSERT_NE(group, nullptr);
  // Ids 1, 3 and 5 are taken, so the lowest gap is 2.
  EXPECT_EQ(pml::shape_id(group->children[0]), 2u);
  // Without an extent there is no rectangle to draw a placeholder in, so the frame is left as it
  // was and only a diagnostic records it.
  EXPECT_EQ(shapes.children[1].kind(), pml::ShapeTreeChildKind::GraphicFrame);
  ASSERT_EQ(out.diagnostics.size(), 2u);
  // The frame names no data part, which is said before its missing extent.
  EXPECT_EQ(out.diagnostics[1],
            "unsupported SmartArt rendered as bounds fallback: layout `unknown`: missing SmartArt data relationship "
            "`rId1`; labelled placeholder unavailable: SmartArt frame has no extent");
}

TEST(RenderSmartArt, AFrameWithoutExtentReportsItsUnreadablePartsFirst) {
  struct Case {
    bool data_target_missing;
    std::string reason;
  };
  const Case cases[] = {
      {true, "missing SmartArt target `rId1`"},
      {false, "SmartArt frame has no extent"},
  };
  for (const Case& c : cases) {
    pml::GroupShape shapes = tree(frame_xml(5, "<a:off x=\"0\" y=\"0\"/>"));
    pml::UsedShapeIds ids = pml::collect_used_shape_ids(shapes);
    SmartArtPartsMap map = parts_map(true);
    // Swaps the parsed data model for a failure text while the layout stays readable, so the
    // diagnostic can still name the layout.
    if (c.data_target_missing) map.at("rId1").data = std::string("missing SmartArt target `rId1`");
    SmartArtRenderOutput out;
    render_smartart(shapes.children, map, ids, out);
    ASSERT_EQ(out.diagnostics.size(), 1u);
    // The parts are complete in the second case, cached drawing included, yet the missing extent
    // alone leads to the bounds fallback.
    EXPECT_EQ(out.diagnostics[0], "unsupported SmartArt rendered as bounds fallback: layout `" + kList1 + "`: " +
                                      c.reason + "; labelled placeholder unavailable: SmartArt frame has no extent");
  }
}

// The checks run in order: offset, extent, then size. The transform is filled in step by step so
// that each call meets the next refusal.
TEST(FrameBoundsOf, RefusesMissingAndEmptyRectangles) {
  dml::Transform2D transform;
  EXPECT_EQ(smartart_frame_bounds(transform).error(), "SmartArt frame has no offset");
  transform.off = dml::TransformPair{0, 0, {}};
  EXPECT_EQ(smartart_frame_bounds(transform).error(), "SmartArt frame has no extent");
  // One zero side is enough to make the rectangle empty, even with a height of 100.
  transform.ext = dml::TransformPair{0, 100, {}};
  EXPECT_EQ(smartart_frame_bounds(transform).error(), "SmartArt frame has non-finite or empty bounds");
  transform.ext = dml::TransformPair{7315200, 4572000, {}};
  EXPECT_EQ(*smartart_frame_bounds(transform), (FrameBounds{0, 0, 576, 360}));
}

}  // namespace
}  // namespace smartart_render_test
