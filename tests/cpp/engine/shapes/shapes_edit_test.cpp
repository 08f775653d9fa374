/*
 * Exercises the engine's shape edits on a small deck: geometry, connector ends, grouping and
 * arranging. A typical test loads the deck from edit_deck, edits shapes named by a part owner and
 * a path of child indexes, then reads the model through child and transform_of, or the written XML
 * through parts_of and part_text. Refusal tests run their cases on one shared document and compare
 * its parts with a snapshot taken first, so a refused edit that still changed something shows at
 * the end. Paths use zero-based child indexes while connections use the id from the XML: rect 5 is
 * child 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "deck_fixture.h"
#include "engine/fills/fills.h"
#include "engine/document/materialize.h"
#include "engine/shapes/add.h"
#include "engine/shapes/frame.h"
#include "engine/shapes/group.h"
#include "engine/shapes/inherit.h"
#include "engine/document/owner.h"
#include "pml/parts/slide_part.h"

namespace kavlo {
namespace shapes_edit_test {
namespace {

using namespace deck_fixture;
using engine::PartOwner;
using engine::Presentation;
namespace shapes = engine::shapes;

// Values go out as plain decimal EMU, negative ones included. A non-empty attrs is pasted straight
// after the element name, so it has to begin with a space.
std::string xfrm(std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy, std::string_view attrs = "") {
  return "<a:xfrm" + std::string(attrs) + "><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
         "\"/><a:ext cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/></a:xfrm>";
}

// An empty geometry leaves out a:prstGeom and an empty xfrm_text leaves out a:xfrm; child 2 of
// edit_deck passes both empty and so has neither. nv follows the element name directly and must
// bring its own leading space, as the text box argument does.
std::string sp(int id, const std::string& xfrm_text, std::string_view geometry = "rect", std::string_view nv = "") {
  std::string geom = geometry.empty() ? "" : "<a:prstGeom prst=\"" + std::string(geometry) + "\"><a:avLst/></a:prstGeom>";
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"S" + std::to_string(id) +
         "\"/><p:cNvSpPr" + std::string(nv) + "/><p:nvPr/></p:nvSpPr><p:spPr>" + xfrm_text + geom + "</p:spPr></p:sp>";
}

// p:cNvCxnSpPr is written empty, so neither end is glued, and a connection that a test finds later
// was made by an edit.
std::string cxn(int id, const std::string& xfrm_text) {
  return "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"C\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr>" + xfrm_text +
         "<a:prstGeom prst=\"straightConnector1\"><a:avLst/></a:prstGeom></p:spPr></p:cxnSp>";
}

// Inserts before the closing tag, so the new shapes follow the children already there and keep
// their order in shapes_xml, which fixes the child indexes. The part must contain the tag: find
// would otherwise give npos and insert would throw std::out_of_range.
std::string with_shapes(std::string part, const std::string& shapes_xml) {
  part.insert(part.find("</p:spTree>"), shapes_xml);
  return part;
}

// Slide 1: rect 5 at (1000, 2000) 400x200 (child 0), connector 6 from
// (0, 0) to (100, 100) (child 1), a shape without a:xfrm (child 2), three
// shapes at left 0, 100, 400 with widths 50, 50, 100 (children 3 to 5), a
// text box (child 6).
Presentation edit_deck() {
  // Shapes go into slide 1 alone, so the other parts serve as witnesses that an edit stays inside
  // its owner.
  Deck d = basic_deck(2);
  d.parts["/ppt/slides/slide1.xml"] =
      with_shapes(d.parts["/ppt/slides/slide1.xml"],
                  sp(5, xfrm(1000, 2000, 400, 200)) + cxn(6, xfrm(0, 0, 100, 100)) + sp(7, "", "") +
                      sp(8, xfrm(0, 0, 50, 10)) + sp(9, xfrm(100, 0, 50, 10)) + sp(10, xfrm(400, 0, 100, 10)) +
                      sp(11, xfrm(0, 0, 10, 10), "rect", " txBox=\"1\""));
  return load_deck(d);
}

// Refers into the model and looks at the top level of slide 0 alone. An edit may put a new child
// in the place of a shared one, so call this again after an edit instead of holding on to the
// reference.
const pml::ShapeTreeChild& child(const Presentation& doc, std::size_t i) {
  return doc.slides[0].slide->common_data.shape_tree.children[i];
}

// Dereferences without a check, so the child must have an a:xfrm. Child 2 of edit_deck has none
// until an edit gives it one.
const dml::Transform2D& transform_of(const Presentation& doc, std::size_t i) {
  return *shapes::shape_transform(child(doc, i));
}

// A failure is recorded with EXPECT and an empty package is returned, because the ASSERT macros
// return without a value and so cannot stand in a function that returns one.
opc::Package parts_of(const Presentation& doc) {
  auto package = engine::materialize_document_parts(doc, true);
  EXPECT_TRUE(package.has_value());
  return package ? std::move(*package) : opc::Package{};
}

// Copies the text out, since callers often pass parts_of(doc) as a temporary that is gone at the
// end of the statement. The named part must exist, as the lookup is dereferenced unchecked.
std::string part_text(const opc::Package& p, const std::string& name) { return std::string(p.part_bytes(name)->view()); }

// Compares by exact text, so a mere change in attribute order or spacing counts as a difference.
// The name of the part is printed with a mismatch.
void expect_same_parts(const opc::Package& a, const opc::Package& b) {
  for (const auto& name : {"/ppt/slides/slide1.xml", "/ppt/slides/slide2.xml", "/ppt/presentation.xml",
                           "/ppt/slideLayouts/slideLayout1.xml", "/ppt/slideMasters/slideMaster1.xml"})
    EXPECT_EQ(part_text(a, name), part_text(b, name)) << name;
}

TEST(ShapeGeometryEdit, TransformEditsWriteTheirAttributes) {
  Presentation doc = edit_deck();
  // Shape 7 has no a:xfrm, so setting a position has to create one. The expected text holds a:off
  // alone: no a:ext with a made-up size may appear.
  const std::vector<std::size_t> no_xfrm{2};
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), no_xfrm, shapes::SetPosition{10, 20}));
  std::string xml = part_text(parts_of(doc), "/ppt/slides/slide1.xml");
  EXPECT_NE(xml.find("<a:xfrm><a:off x=\"10\" y=\"20\"/></a:xfrm>"), std::string::npos) << xml;

  // The three edits build up in one a:xfrm. Rotation 0 and the false vertical flip leave no
  // attribute, a:off keeps (1000, 2000) because none of the edits sets it, and an extent of 0 is
  // accepted, where the refusal cases show that -1 is not.
  const std::vector<std::size_t> rect{0};
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), rect, shapes::SetRotation{0}));
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), rect, shapes::SetFlips{true, false}));
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), rect, shapes::SetSize{0, 5}));
  xml = part_text(parts_of(doc), "/ppt/slides/slide1.xml");
  EXPECT_NE(xml.find("<a:xfrm flipH=\"1\"><a:off x=\"1000\" y=\"2000\"/><a:ext cx=\"0\" cy=\"5\"/></a:xfrm>"),
            std::string::npos)
      << xml;
}

TEST(ShapeGeometryEdit, RefusalsLeaveTheDocumentAlone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::size_t index;
    shapes::ShapeGeometryEdit edit;
    std::string message;
  };
  // Where a case breaks two rules, the text tells which is checked first. Child 2 has no preset
  // geometry, yet a NaN adjustment is reported as a bad value; with the finite 1.0 the same child
  // is refused as unsupported. The endpoint max fits its std::int64_t field, so that refusal comes
  // from the edit's own range check.
  const Case cases[] = {
      {0, shapes::SetSize{-1, 5}, "set size failed: negative extent"},
      {0, shapes::SetSize{5, std::numeric_limits<std::int64_t>::min()}, "set size failed: negative extent"},
      {2, shapes::SetAdjustment{"adj", nan}, "adjustment adj requires a finite value"},
      {0, shapes::SetAdjustment{"adj", INFINITY}, "adjustment adj requires a finite value"},
      {0, shapes::SetConnectorEndpoint{0, 0, true}, "set connector endpoint is not supported for Shape"},
      {1, shapes::SetConnectorEndpoint{max, 0, true}, "shape geometry failed: nonfinite or out of range EMU"},
      {0, shapes::SetAutoShapeType{"notAShape"}, "set auto shape type failed: unknown DrawingML preset geometry: notAShape"},
      {6, shapes::SetAutoShapeType{"ellipse"}, "set auto shape type failed: a text box is not an auto shape"},
      {2, shapes::SetAdjustment{"adj", 1.0}, "set adjustment is not supported for Shape"},
      {42, shapes::SetPosition{1, 1}, "materialize geometry failed: slide 0 has no shape at path [42]"},
  };
  Presentation doc = edit_deck();
  const opc::Package before = parts_of(doc);
  for (const Case& c : cases) {
    const std::vector<std::size_t> path{c.index};
    auto done = shapes::edit_shape_geometry(doc, PartOwner::slide(0), path, c.edit);
    ASSERT_FALSE(done) << c.message;
    EXPECT_EQ(done.error().message(), c.message);
  }
  expect_same_parts(parts_of(doc), before);
  // Without a layout 9 there is no shape tree in which to follow the path, so the error names the
  // owner and not a shape.
  auto missing = shapes::edit_shape_geometry(doc, PartOwner::layout(9), std::vector<std::size_t>{0}, shapes::SetPosition{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "part owner failed: missing Layout(9)");
}

// The type is set first because the adjustment belongs to the new preset: roundRect has an adjust
// value named adj, while rect has none. The value is written as a guide formula, 25000 becoming
// "val 25000".
TEST(ShapeGeometryEdit, AdjustmentAndPresetType) {
  Presentation doc = edit_deck();
  const std::vector<std::size_t> rect{0};
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), rect, shapes::SetAutoShapeType{"roundRect"}));
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), rect, shapes::SetAdjustment{"adj", 25000}));
  const std::string xml = part_text(parts_of(doc), "/ppt/slides/slide1.xml");
  EXPECT_NE(xml.find("prst=\"roundRect\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("fmla=\"val 25000\""), std::string::npos) << xml;
}

TEST(ShapeGeometryEdit, SettingAValueToItselfKeepsTheModel) {
  Presentation doc = edit_deck();
  const Presentation before = engine::clone_document(doc);
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), std::vector<std::size_t>{0},
                                          shapes::SetPosition{1000, 2000}));
  // shares_with asks for the same stored slide, not for an equal one. The clone shares its slide
  // with doc, and rect 5 already stands at (1000, 2000), so the edit must succeed without giving
  // doc a slide of its own.
  EXPECT_TRUE(doc.slides[0].slide.shares_with(before.slides[0].slide));
}

// The edit keeps the part it wrote with the changed model, and what it keeps
// is what the writer gives for that model.
TEST(ShapeGeometryEdit, KeepsTheWrittenPartWithTheChangedModel) {
  Presentation doc = edit_deck();
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), std::vector<std::size_t>{0},
                                          shapes::SetPosition{1, 1}));
  // A null here would mean that the edit changed the model but kept no bytes for it.
  auto kept = doc.slides[0].slide.written();
  ASSERT_NE(kept, nullptr);
  auto fresh = pml::write_slide_part(doc.slides[0].slide.get());
  ASSERT_TRUE(fresh);
  EXPECT_EQ(kept->view(), *fresh);
  // The same text must also come out when the whole document is turned into parts, so kept bytes
  // that lag behind the model would show here.
  EXPECT_EQ(part_text(parts_of(doc), "/ppt/slides/slide1.xml"), *fresh);
}

TEST(ShapeGeometryEdit, OnlyTheOwnerPartIsRewritten) {
  Presentation doc = edit_deck();
  const opc::Package before = parts_of(doc);
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), std::vector<std::size_t>{0},
                                          shapes::SetPosition{1, 1}));
  const opc::Package after = parts_of(doc);
  EXPECT_NE(part_text(before, "/ppt/slides/slide1.xml"), part_text(after, "/ppt/slides/slide1.xml"));
  // Counts the parts compared, so the test cannot pass on a package so small that the loop had
  // next to nothing to check. The walk takes its names from before, and each of them must still
  // exist in after.
  std::size_t compared = 0;
  before.parts.for_each([&](const auto& entry) {
    if (entry.key == "/ppt/slides/slide1.xml") return;
    EXPECT_EQ(part_text(before, entry.key), part_text(after, entry.key)) << entry.key;
    ++compared;
  });
  EXPECT_GT(compared, 5u);
}

// The end is first glued at (1400, 2100), then moved to (50, -20) while the begin stays at (0, 0).
// The box must have its corner at the smaller coordinates, (0, -20), with extents 50 and 20. As
// the end now lies above the begin, the direction is kept by flip_v, and the connection is dropped
// because the end has left its site.
TEST(ConnectorEndpoint, MovingAnEndUngluesIt) {
  Presentation doc = edit_deck();
  const std::vector<std::size_t> connector{1};
  ASSERT_TRUE(shapes::connect_connector_edit(doc, PartOwner::slide(0), connector, shapes::ConnectorEnd::End, 5, 3));
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), connector,
                                          shapes::SetConnectorEndpoint{50, -20, true}));
  const dml::Transform2D& t = transform_of(doc, 1);
  EXPECT_EQ(t.off->first, 0);
  EXPECT_EQ(t.off->second, -20);
  EXPECT_EQ(t.ext->first, 50);
  EXPECT_EQ(t.ext->second, 20);
  EXPECT_FALSE(t.flip_h);
  EXPECT_TRUE(t.flip_v);
  EXPECT_FALSE(child(doc, 1).get<pml::Connector>()->end_connection);
}

// The box runs from x 100 to x 400 at y 200. With flipH the connector begins at the right edge, so
// the begin reads (400, 200) and the end (100, 200). The last argument picks the end when true and
// the begin when false. A height of 0 is valid for a level line.
TEST(ConnectorEndpoint, ReadsFlippedEnds) {
  Presentation doc = edit_deck();
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), std::vector<std::size_t>{1},
                                          shapes::SetPosition{100, 200}));
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), std::vector<std::size_t>{1},
                                          shapes::SetSize{300, 0}));
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), std::vector<std::size_t>{1},
                                          shapes::SetFlips{true, false}));
  EXPECT_EQ(shapes::connector_endpoint(child(doc, 1), true), (shapes::EmuPoint{100, 200}));
  EXPECT_EQ(shapes::connector_endpoint(child(doc, 1), false), (shapes::EmuPoint{400, 200}));
  auto refused = shapes::connector_endpoint(child(doc, 0), false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "read connector endpoint is not supported for Shape");
}

// Arguments 5 and 3 are a shape id and a site index, while the connector is named by its path.
// Site 3 of a rect is the middle of its right edge: (1000 + 400, 2000 + 200 / 2) = (1400, 2100).
// With the begin at (0, 0), that point is also the extent, and no flip is needed.
TEST(ConnectConnector, GluesToSitesOfTheTarget) {
  Presentation doc = edit_deck();
  const std::vector<std::size_t> connector{1};
  ASSERT_TRUE(shapes::connect_connector_edit(doc, PartOwner::slide(0), connector, shapes::ConnectorEnd::End, 5, 3));
  {
    const dml::Transform2D& t = transform_of(doc, 1);
    EXPECT_EQ(*t.off, (dml::TransformPair{0, 0, {}}));
    EXPECT_EQ(*t.ext, (dml::TransformPair{1400, 2100, {}}));
    EXPECT_FALSE(t.flip_h || t.flip_v);
    const auto& end = child(doc, 1).get<pml::Connector>()->end_connection;
    ASSERT_TRUE(end);
    EXPECT_EQ(end->id, 5u);
    EXPECT_EQ(end->idx, 3u);
  }
  const std::string xml = part_text(parts_of(doc), "/ppt/slides/slide1.xml");
  EXPECT_NE(xml.find("<a:endCxn id=\"5\" idx=\"3\"/>"), std::string::npos) << xml;

  // Site 0 is the middle of the top edge, (1200, 2000). The begin goes there and the end stays at
  // (100, 100), so the box starts at the end's corner, measures 1100 by 1900, and needs both flips
  // to keep the begin at the lower right.
  Presentation other = edit_deck();
  ASSERT_TRUE(shapes::connect_connector_edit(other, PartOwner::slide(0), connector, shapes::ConnectorEnd::Begin, 5, 0));
  const dml::Transform2D& t = transform_of(other, 1);
  EXPECT_EQ(*t.off, (dml::TransformPair{100, 100, {}}));
  EXPECT_EQ(*t.ext, (dml::TransformPair{1100, 1900, {}}));
  EXPECT_TRUE(t.flip_h && t.flip_v);
}

TEST(ConnectConnector, Refusals) {
  struct Case {
    std::vector<std::size_t> path;
    std::uint32_t id;
    std::uint32_t site;
    std::string message;
  };
  // The first four cases name the connector rightly and fail on the target: a site just past the
  // last index, the connector's own id 6, an unknown id, and shape 7, which has no frame from
  // which to work out a site. The others fail on the path: a shape that is no connector, an empty
  // path, and a step below a connector, which has no children.
  const Case cases[] = {
      {{1}, 5, 4, "connect connector failed: shape id 5 has 4 connection sites, 0 to 3, not 4"},
      {{1}, 6, 0, "connect connector failed: a connector cannot connect to itself"},
      {{1}, 99, 0, "connect connector failed: shape id 99 is missing or not unique on the slide"},
      {{1}, 7, 0, "connect connector failed: the shape has no position and size"},
      {{0}, 5, 0, "connect connector is not supported for Shape"},
      {{}, 5, 0, "connect connector failed: owner Slide(0) has no shape at path []"},
      {{1, 2}, 5, 0, "connect connector failed: owner Slide(0) has no shape at path [1, 2]"},
  };
  Presentation doc = edit_deck();
  const opc::Package before = parts_of(doc);
  for (const Case& c : cases) {
    auto done = shapes::connect_connector_edit(doc, PartOwner::slide(0), c.path, shapes::ConnectorEnd::End, c.id, c.site);
    ASSERT_FALSE(done) << c.message;
    EXPECT_EQ(done.error().message(), c.message);
  }
  expect_same_parts(parts_of(doc), before);
}

// The edit names the target alone, yet the glued end must follow: site 3 of the rect at (2000,
// 3000) lies at (2400, 3100). For the second half, kept is a copy, as a reference into the model
// would show the connector's later state and prove nothing.
TEST(ConnectConnector, MovingTheTargetReglues) {
  Presentation doc = edit_deck();
  const std::vector<std::size_t> connector{1};
  ASSERT_TRUE(shapes::connect_connector_edit(doc, PartOwner::slide(0), connector, shapes::ConnectorEnd::End, 5, 3));
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), std::vector<std::size_t>{0},
                                          shapes::SetPosition{2000, 3000}));
  auto end = shapes::connector_endpoint(child(doc, 1), true);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, (shapes::EmuPoint{2400, 3100}));
  // Moving an unrelated shape leaves the connector as it is.
  const dml::Transform2D kept = transform_of(doc, 1);
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), std::vector<std::size_t>{3},
                                          shapes::SetPosition{7, 7}));
  EXPECT_EQ(transform_of(doc, 1), kept);
}

// Connector 6 glued from site 3 of shape 9 to site 1 of shape 10; both
// targets are grouped, the group moves and is dissolved: the ends follow
// their sites through every step.
TEST(ConnectConnector, EndsFollowTargetsThroughGroupMoveAndUngroup) {
  Presentation doc = edit_deck();
  const PartOwner slide = PartOwner::slide(0);
  const std::vector<std::size_t> connector{1};
  ASSERT_TRUE(shapes::connect_connector_edit(doc, slide, connector, shapes::ConnectorEnd::Begin, 9, 3));
  ASSERT_TRUE(shapes::connect_connector_edit(doc, slide, connector, shapes::ConnectorEnd::End, 10, 1));
  // Fetches the connector anew at each step, since the edits in between may replace it. Child
  // index 1 stays right because grouping and ungrouping happen at index 3 and above. An ASSERT in
  // here leaves the lambda, not the test, so the step name is what tells failures apart.
  auto expect_ends = [&](shapes::EmuPoint begin, shapes::EmuPoint end, const char* step) {
    const pml::Connector* c = child(doc, 1).get<pml::Connector>();
    ASSERT_NE(c, nullptr) << step;
    const auto first = shapes::connector_endpoint(child(doc, 1), false);
    const auto last = shapes::connector_endpoint(child(doc, 1), true);
    ASSERT_TRUE(first && last) << step;
    EXPECT_EQ(*first, begin) << step;
    EXPECT_EQ(*last, end) << step;
    ASSERT_TRUE(c->start_connection && c->end_connection) << step;
    EXPECT_EQ(c->start_connection->id, 9u) << step;
    EXPECT_EQ(c->end_connection->id, 10u) << step;
  };
  // Shape 9 covers x 100 to 150 and shape 10 starts at x 400, both 10 high, so the right middle of
  // one is (150, 5) and the left middle of the other (400, 5).
  expect_ends({150, 5}, {400, 5}, "glued");
  // The empty path means the top level of the slide. The group takes the place of its first
  // member, index 3, and must not shift the ends, as grouping leaves its members where they were
  // seen.
  auto group = shapes::group_shapes(doc, slide, {}, std::vector<std::size_t>{3, 4, 5});
  ASSERT_TRUE(group);
  ASSERT_EQ(*group, 3u);
  expect_ends({150, 5}, {400, 5}, "grouped");
  // The members span (0, 0) to (500, 10), so the group started at (0, 0) and this move shifts its
  // contents by (1000, 500): x 150 becomes 1150 and y 5 becomes 505. The connector stands outside
  // the group and must still follow targets nested in it.
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, slide, std::vector<std::size_t>{3}, shapes::SetPosition{1000, 500}));
  expect_ends({1150, 505}, {1400, 505}, "group moved");
  // The result is the number of members released. They return to indexes 3 to 5, which makes child
  // 4 shape 9 again, with the group's shift now in its own offset: 100 + 1000 = 1100.
  auto members = shapes::ungroup_shape(doc, slide, {}, 3);
  ASSERT_TRUE(members);
  EXPECT_EQ(*members, 3u);
  expect_ends({1150, 505}, {1400, 505}, "ungrouped");
  EXPECT_EQ(*transform_of(doc, 4).off, (dml::TransformPair{1100, 500, {}}));
}

TEST(ConnectConnector, UngroupCutsConnectionsToTheGroupAndKeepsThoseToMembers) {
  Deck d = basic_deck(2);
  // The child space of 200x100 is shown at 400x200, so the group doubles its member. Once
  // released, shape 21 must carry this itself: offset 100 + 0 * 2 on both axes, extents 200 * 2
  // and 100 * 2.
  const std::string group =
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"20\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>"
      "<a:xfrm><a:off x=\"100\" y=\"100\"/><a:ext cx=\"400\" cy=\"200\"/><a:chOff x=\"0\" y=\"0\"/>"
      "<a:chExt cx=\"200\" cy=\"100\"/></a:xfrm></p:grpSpPr>" +
      sp(21, xfrm(0, 0, 200, 100)) + "</p:grpSp>";
  // Glued in the XML itself, the begin to the group (id 20) and the end to its member (id 21),
  // with a frame that lies far from both. The begin at (1000, 1000) can therefore be told from any
  // site of the group when it is checked after the cut.
  const std::string glued =
      "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"22\" name=\"C\"/><p:cNvCxnSpPr><a:stCxn id=\"20\" idx=\"0\"/>"
      "<a:endCxn id=\"21\" idx=\"2\"/></p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr><p:spPr>" +
      xfrm(1000, 1000, 100, 100) + "<a:prstGeom prst=\"straightConnector1\"><a:avLst/></a:prstGeom></p:spPr></p:cxnSp>";
  d.parts["/ppt/slides/slide1.xml"] = with_shapes(d.parts["/ppt/slides/slide1.xml"], group + glued);
  Presentation doc = load_deck(d);
  const PartOwner slide = PartOwner::slide(0);
  const auto begin = shapes::connector_endpoint(child(doc, 1), false);
  const auto end = shapes::connector_endpoint(child(doc, 1), true);
  ASSERT_TRUE(begin && end);
  auto members = shapes::ungroup_shape(doc, slide, {}, 0);
  ASSERT_TRUE(members) << members.error().message();
  EXPECT_EQ(*members, 1u);
  EXPECT_EQ(*transform_of(doc, 0).off, (dml::TransformPair{100, 100, {}}));
  EXPECT_EQ(*transform_of(doc, 0).ext, (dml::TransformPair{400, 200, {}}));
  // The group's id vanishes with the group, so a connection to it would point at nothing and has
  // to go. Shape 21 lives on at the top level under its id, so that connection stays valid.
  const pml::Connector* c = child(doc, 1).get<pml::Connector>();
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->start_connection);
  ASSERT_TRUE(c->end_connection);
  EXPECT_EQ(c->end_connection->id, 21u);
  // The cut end stays where it was.
  const auto kept = shapes::connector_endpoint(child(doc, 1), false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, *begin);
  const std::string text = part_text(parts_of(doc), "/ppt/slides/slide1.xml");
  EXPECT_EQ(text.find("<a:stCxn"), std::string::npos) << text;
  EXPECT_NE(text.find("<a:endCxn id=\"21\" idx=\"2\"/>"), std::string::npos) << text;
}

TEST(ArrangeShapes, DistributesAndAligns) {
  Presentation doc = edit_deck();
  // Given out of order on purpose: the shapes are placed by their left edges, not by their order
  // in the selection. They span 0 to 500 with 200 taken by widths, which leaves 300 for two gaps
  // of 150. The middle shape goes to 0 + 50 + 150 = 200 and the outer ones stay.
  const std::vector<std::size_t> three{5, 3, 4};
  ASSERT_TRUE(shapes::distribute_shapes(doc, PartOwner::slide(0), {}, three, shapes::Direction::Horizontal, false));
  EXPECT_EQ(transform_of(doc, 3).off->first, 0);
  EXPECT_EQ(transform_of(doc, 4).off->first, 200);
  EXPECT_EQ(transform_of(doc, 5).off->first, 400);

  // Relative to the slide a single shape will do: with no neighbour to space it from, it is
  // centred across the slide's width of 12192000.
  const std::vector<std::size_t> one{5};
  ASSERT_TRUE(shapes::distribute_shapes(doc, PartOwner::slide(0), {}, one, shapes::Direction::Horizontal, true));
  EXPECT_EQ(transform_of(doc, 5).off->first, (12192000 - 100) / 2);

  // Without the slide as reference, the selection's own bounds count. The lowest edge is that of
  // rect 5, 2000 + 200 = 2200, so shape 8, 10 high, moves to 2190 and the rect stays.
  const std::vector<std::size_t> two{0, 3};
  ASSERT_TRUE(shapes::align_shapes(doc, PartOwner::slide(0), {}, two, shapes::Alignment::Bottom, false));
  EXPECT_EQ(transform_of(doc, 3).off->second, 2200 - 10);
  EXPECT_EQ(transform_of(doc, 0).off->second, 2000);
}

// Rotation is in 60000ths of a degree, so 5400000 is 90°. The turned outline starts at x 1100, and
// moving that edge to 0 shifts the shape by -1100, which takes a:off from 1000 to -100. A negative
// offset is therefore a right result here.
TEST(ArrangeShapes, RotatedOutlineMeetsTheEdge) {
  Presentation doc = edit_deck();
  ASSERT_TRUE(shapes::edit_shape_geometry(doc, PartOwner::slide(0), std::vector<std::size_t>{0},
                                          shapes::SetRotation{5400000}));
  ASSERT_TRUE(shapes::align_shapes(doc, PartOwner::slide(0), {}, std::vector<std::size_t>{0},
                                   shapes::Alignment::Left, true));
  // 400x200 turned by 90° spans 200 wide around its centre: its box starts 100 right of a:off.
  EXPECT_EQ(transform_of(doc, 0).off->first, -100);
}

TEST(ArrangeShapes, SelectionRefusals) {
  struct Case {
    std::vector<std::size_t> selection;
    bool distribute;
    bool slide;
    std::string message;
  };
  // The first case also holds shape 2, which has no frame, so its text shows that duplicates are
  // looked for before geometry. Selections of two to distribute or one to align are too small just
  // when the selection is its own reference, hence the slide flag in each case.
  const Case cases[] = {
      {{2, 0, 2}, true, true, "distribute shapes failed: shape index 2 is given twice"},
      {{0, 9}, false, true, "align shapes failed: shape index 9 is out of range for 7 shapes"},
      {{}, false, true, "align shapes failed: no shapes were given"},
      {{3, 4}, true, false,
       "distribute shapes failed: too few selected shapes: selection reference requires at least 3, got 2"},
      {{3}, false, false, "align shapes failed: too few selected shapes: selection reference requires at least 2, got 1"},
      {{2, 3}, false, true, "align shapes failed: shape 2 has no position and size"},
  };
  Presentation doc = edit_deck();
  const opc::Package before = parts_of(doc);
  for (const Case& c : cases) {
    auto done = c.distribute
                    ? shapes::distribute_shapes(doc, PartOwner::slide(0), {}, c.selection, shapes::Direction::Vertical, c.slide)
                    : shapes::align_shapes(doc, PartOwner::slide(0), {}, c.selection, shapes::Alignment::Left, c.slide);
    ASSERT_FALSE(done) << c.message;
    EXPECT_EQ(done.error().message(), c.message);
  }
  // The parent path leads to rect 5, which is not a group and has no children to arrange.
  auto parent = shapes::align_shapes(doc, PartOwner::slide(0), std::vector<std::size_t>{0},
                                     std::vector<std::size_t>{0}, shapes::Alignment::Left, true);
  ASSERT_FALSE(parent);
  EXPECT_EQ(parent.error().message(), "align shapes failed: missing parent");
  expect_same_parts(parts_of(doc), before);
  // Two shapes relative to the slide are enough.
  EXPECT_TRUE(shapes::distribute_shapes(doc, PartOwner::slide(0), {}, std::vector<std::size_t>{3, 4},
                                        shapes::Direction::Horizontal, true));
}

TEST(ArrangeShapes, EqualLeadingEdgesKeepChildOrder) {
  // Boxes 0 and 1 tie at 0 and must keep their order. After box 2 at 0, box 0 goes to 5 + 32.5 =
  // 37.5 and box 1 to 37.5 + 10 + 32.5 = 80. As each box starts at 0, the offset equals the new
  // left edge.
  const std::vector<shapes::Box> boxes{{0, 0, 10, 10}, {0, 0, 20, 10}, {-0.0, 0, 5, 5}};
  const auto offsets = shapes::distribute_offsets(shapes::Direction::Horizontal, boxes, {-0.0, 0, 100, 10});
  // -0 sorts before +0: box 2 first, then 0, then 1; free 65, gap 32.5.
  EXPECT_DOUBLE_EQ(offsets[2].dx, 0);
  EXPECT_DOUBLE_EQ(offsets[0].dx, 37.5);
  EXPECT_DOUBLE_EQ(offsets[1].dx, 80);
}

// Edits of a staged copy, made the ways the shape edits make them, leave the
// document it was copied from as it was: the copy shares the children it
// did not change with that document, and a change to a shared child gives
// the copy a child of its own first.
TEST(StagedShapeEdits, NeverReachTheDocumentTheyWereCopiedFrom) {
  using Edit = std::function<std::expected<void, engine::KavloError>(Presentation&)>;
  const PartOwner slide = PartOwner::slide(0);
  const std::vector<std::pair<const char*, Edit>> edits = {
      {"move", [&](Presentation& d) { return shapes::edit_shape_geometry(d, slide, std::vector<std::size_t>{0},
                                                                        shapes::SetPosition{1, 1}); }},
      {"preset", [&](Presentation& d) { return shapes::edit_shape_geometry(d, slide, std::vector<std::size_t>{0},
                                                                          shapes::SetAutoShapeType{"ellipse"}); }},
      {"align", [&](Presentation& d) { return shapes::align_shapes(d, slide, {}, std::vector<std::size_t>{3, 4, 5},
                                                                  shapes::Alignment::Right, false); }},
      {"fill", [&](Presentation& d) {
         return engine::set_fill(d, engine::FillTarget::shape(slide, {0}), dml::FillChoice{dml::NoFill{}});
       }},
      {"add a text box", [&](Presentation& d) -> std::expected<void, engine::KavloError> {
         // add_textbox returns a value on success, which is dropped here so that each edit fits
         // the one Edit signature.
         auto added = shapes::add_textbox(d, slide, {}, shapes::Placement{0, 0, 10, 10});
         if (!added) return std::unexpected(added.error());
         return {};
       }},
  };
  // Loaded separately, so it shares no children with live. Comparing live with a clone of itself
  // could miss a leak, as a change to a shared child would show in both.
  const Presentation fresh = edit_deck();
  const opc::Package before = parts_of(fresh);
  for (const auto& [name, edit] : edits) {
    SCOPED_TRACE(name);
    Presentation live = edit_deck();
    Presentation staged = engine::clone_document(live);
    ASSERT_TRUE(edit(staged));
    expect_same_parts(parts_of(live), before);
    EXPECT_EQ(live.slides[0].slide->common_data.shape_tree, fresh.slides[0].slide->common_data.shape_tree);
    // Makes sure the edit did something to the copy; without this an edit with no effect would
    // pass the checks on live.
    EXPECT_NE(staged.slides[0].slide->common_data.shape_tree, live.slides[0].slide->common_data.shape_tree);
    // The text box (child 6) is reached by none of the edits.
    EXPECT_TRUE(std::get<pml::Boxed<pml::ShapeElement>>(child(staged, 6).value)
                    .same(std::get<pml::Boxed<pml::ShapeElement>>(child(live, 6).value)));
  }
}

}  // namespace
}  // namespace shapes_edit_test
}  // namespace kavlo
