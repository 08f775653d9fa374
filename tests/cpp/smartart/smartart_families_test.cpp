// The four families generated without a pinned digest: hierarchy1, cycle1,
// CircleRelationship and pyramid1. Their definitions (built for the tests
// to the form the profile and topology checks accept, see
// tests/fixtures/smartart/build_family_layouts.py) pass the checks and are
// generated; changes to them are refused with the message that names the
// difference; the generators place their shapes in the reference frame;
// hierarchy1's connectors are emitted beneath the shapes; and a frame of an
// unpinned family that carries a cached drawing shows that drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "smartart/generate.h"
#include "smartart/graph.h"
#include "smartart/profile.h"
#include "smartart/program.h"
#include "smartart/render.h"
#include "smartart_fixtures.h"

namespace smartart_families_test {
namespace {

using namespace kavlo;
using namespace kavlo::smartart;
using namespace smartart_fixtures;


// `count` nodes "1".."n", node i showing "Node i": all under the document
// point, or, as a tree, node 1 under the document and the others under
// node 1.
std::string data_xml(int count, bool tree = false) {
  // Point 0 is the document point, the source of the top-level connections below.
  std::string points = "<dgm:pt modelId=\"0\" type=\"doc\"><dgm:prSet/></dgm:pt>";
  std::string connections;
  for (int i = 1; i <= count; ++i) {
    points += "<dgm:pt modelId=\"" + std::to_string(i) + "\"><dgm:t><a:bodyPr/><a:p><a:r><a:rPr lang=\"en-US\"/>"
              "<a:t>Node " + std::to_string(i) + "</a:t></a:r></a:p></dgm:t></dgm:pt>";
    // srcOrd counts from zero under each parent. With three nodes as a tree, node 1 has order 0
    // under the document, and nodes 2 and 3 have orders 0 and 1 under node 1. Flat, the three have
    // orders 0, 1 and 2 under the document.
    const bool under_root = tree && i > 1;
    connections += "<dgm:cxn modelId=\"c" + std::to_string(i) + "\" srcId=\"" + (under_root ? "1" : "0") +
                   "\" destId=\"" + std::to_string(i) + "\" srcOrd=\"" + std::to_string(under_root ? i - 2 : i - 1) +
                   "\"/>";
  }
  return "<dgm:dataModel xmlns:dgm=\"" + kDgm + "\" xmlns:a=\"" + kA + "\"><dgm:ptLst>" + points +
         "</dgm:ptLst><dgm:cxnLst>" + connections + "</dgm:cxnLst></dgm:dataModel>";
}

DiagramDataModel data(int count, bool tree = false) {
  auto model = read_diagram_data_model(data_xml(count, tree));
  // EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
  // function that returns one.
  EXPECT_TRUE(model) << model.error().message();
  return std::move(*model);
}

// Parses the text as given, so a test can pass a fixture that it has altered first.
LayoutDefinition layout(const std::string& text) {
  auto read = read_layout_definition(text);
  EXPECT_TRUE(read) << read.error().message();
  return std::move(*read);
}

QuickStyleDefinition quick_style() { return *read_quick_style_definition(fixture("quick-style.xml")); }
ColorsDefinition colors() { return *read_colors_definition(fixture("colors.xml")); }

// One row per family under test; several tests loop over these rows.
struct Family {
  std::string file;
  // The kind that reading the file must yield.
  LayoutFamilyKind kind;
  // Chooses the shape of the data model passed to data(): a root with children, or a flat list.
  bool tree;  // hierarchy1 draws a root with two children
};

const Family kFamilies[] = {
    {"hierarchy1-layout.xml", LayoutFamilyKind::Hierarchy1, true},
    {"cycle1-layout.xml", LayoutFamilyKind::Cycle1, false},
    {"CircleRelationship-layout.xml", LayoutFamilyKind::CircleRelationship, false},
    {"pyramid1-layout.xml", LayoutFamilyKind::Pyramid1, false},
};

// The reference frame in points. Expected boxes are written for this size and scaled for other
// frames.
const FrameBounds kFrame{0, 0, 576, 360};

// A slide's tree holding one SmartArt frame, id 4, of 576 x 360 pt at the
// origin.
pml::GroupShape frame_tree() {
  // The extent is in EMU at 12700 to the point: 7315200 is 576 pt and 4572000 is 360 pt. The tree
  // uses shape ids 1 and 4, which decides the ids that generated shapes can take. The r:dm id rId1
  // is the key under which the rendering test files the frame's parts.
  const std::string text =
      "<p:spTree xmlns:p=\"" + kP + "\" xmlns:a=\"" + kA + "\" xmlns:r=\"" + kR +
      "\"><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>"
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"Diagram\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"7315200\" cy=\"4572000\"/></p:xfrm>"
      "<a:graphic><a:graphicData uri=\"" + kDgm + "\"><dgm:relIds xmlns:dgm=\"" + kDgm +
      "\" r:dm=\"rId1\" r:lo=\"rId2\" r:qs=\"rId3\" r:cs=\"rId4\"/></a:graphicData></a:graphic></p:graphicFrame>"
      "</p:spTree>";
  auto read = pml::read_group_record(text, {}, pml::ShapeTreeRootKind::SpTree);
  EXPECT_TRUE(read) << read.error().message();
  return std::move(*read);
}

// Takes the whole path from XML to drawing: both models are read, then layout_smartart_diagram
// runs the family's checks and its generator. A refusal comes back as an error string, which the
// tests compare word for word.
ProgramResult<SmartArtDrawing> run(const std::string& layout_text, int nodes, bool tree,
                                   const FrameBounds& frame = kFrame) {
  return layout_smartart_diagram(data(nodes, tree), layout(layout_text), quick_style(), colors(), frame);
}

// A position and size in the 576 x 360 reference frame, before scaling.
struct Box {
  double x, y, width, height;
};

// Scales each reference box to the frame, each axis by its own factor, and then adds the frame's
// origin. In the frame {-30, 12.5, 288, 540} the factors are 0.5 and 1.5, so the box {326, 18,
// 168, 144} is expected at x 133 and y 39.5, 84 wide and 216 high.
void expect_boxes(const SmartArtDrawing& drawing, const std::vector<Box>& boxes, const FrameBounds& frame) {
  // The count is asserted first so that the loop cannot index past the drawing's shapes. The order
  // of the boxes is part of the expectation too.
  ASSERT_EQ(drawing.shapes.size(), boxes.size());
  const double sx = frame.width / 576;
  const double sy = frame.height / 360;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const GeneratedShape& s = drawing.shapes[i];
    EXPECT_NEAR(s.x, frame.x + boxes[i].x * sx, 1e-9) << i;
    EXPECT_NEAR(s.y, frame.y + boxes[i].y * sy, 1e-9) << i;
    EXPECT_NEAR(s.width, boxes[i].width * sx, 1e-9) << i;
    EXPECT_NEAR(s.height, boxes[i].height * sy, 1e-9) << i;
  }
}

// The reference frame, the same doubled, the same moved, and one with a negative origin whose axes
// scale by 0.5 and 1.5. The last shows up any mix of the two factors, which an even scale would
// hide.
const FrameBounds kFrames[] = {{0, 0, 576, 360}, {0, 0, 1152, 720}, {100, 50, 576, 360}, {-30, 12.5, 288, 540}};

TEST(FamilyDefinitions, PassEveryCheckAndAreGenerated) {
  for (const Family& family : kFamilies) {
    const LayoutDefinition definition = layout(fixture(family.file));
    EXPECT_EQ(definition.family.kind, family.kind) << family.file;
    // No digest is recorded for these kinds, so the profile and topology checks are what stands
    // between a definition and its generator.
    EXPECT_FALSE(pinned_program_digest(family.kind)) << family.file;
    // cycle1 is left out here because it is not held to an exact profile; check_cycle1_profile has
    // a test of its own below.
    if (family.kind != LayoutFamilyKind::Cycle1) {
      ASSERT_TRUE(definition.root);
      // The profile check also takes the number of graph nodes, so a graph is built from the same
      // data as the drawing.
      auto graph = build_smartart_graph(data(3, family.tree));
      ASSERT_TRUE(graph);
      EXPECT_TRUE(check_exact_layout_profile(definition.family, *definition.root, graph->nodes.size()))
          << family.file << ": "
          << check_exact_layout_profile(definition.family, *definition.root, graph->nodes.size()).error();
      auto topology = check_layout_topology(definition.family, *definition.root);
      EXPECT_TRUE(topology) << family.file << ": " << (topology ? "" : topology.error());
    }
    // The checks above were called directly; this runs the same fixture through the full path.
    auto drawing = run(fixture(family.file), 3, family.tree);
    EXPECT_TRUE(drawing) << family.file << ": " << (drawing ? "" : drawing.error());
  }
}

TEST(FamilyGenerators, Hierarchy1PlacesTheRootAboveItsChildren) {
  // The fixture's factors: background 1 x 0.6667 of g, text offset 0.1 g,
  // composite height 0.6667 g, sibling space 0.5, root space 0.25.
  const double g = 576 / (2 + 0.5 + 0.3008);
  // The width of the row is 0.1504 g of margin, a child of g, a gap of 0.5 g, a second child of g
  // and the margin again: 2.8008 g = 576, so g is about 205.66.
  const double w = g;
  const double h = 0.6667 * g;
  // The root is centred in the frame, at about 185.17.
  const double x0 = (576 - g) / 2;
  // The root's height of 0.6667 g plus a quarter of it as space: about 137.11 x 1.25 = 171.39.
  const double row = 0.6667 * g * 1.25;
  const double x1 = 0.1504 * g;
  // The second child starts one child width and one gap, 1.5 g, to the right of the first.
  const double x2 = 0.1504 * g + 1.5 * g;
  // Each node gives two boxes of equal size, its background and then its text, shifted right and
  // down by 0.1 g, about 20.57. The root comes first, then the children from left to right.
  const std::vector<Box> boxes{{x0, 0, w, h},      {x0 + 0.1 * g, 0.1 * g, w, h},   {x1, row, w, h},
                               {x1 + 0.1 * g, row + 0.1 * g, w, h}, {x2, row, w, h}, {x2 + 0.1 * g, row + 0.1 * g, w, h}};
  for (const FrameBounds& frame : kFrames) {
    auto drawing = run(fixture("hierarchy1-layout.xml"), 3, true, frame);
    ASSERT_TRUE(drawing) << drawing.error();
    expect_boxes(*drawing, boxes, frame);
    // The backgrounds share one label at both levels; the text shapes differ between the root and
    // its children.
    const char* labels[] = {"node0", "fgAcc0", "node0", "fgAcc2", "node0", "fgAcc2"};
    for (std::size_t i = 0; i < 6; ++i) {
      const GeneratedShape& s = drawing->shapes[i];
      EXPECT_EQ(s.preset, "roundRect");
      EXPECT_EQ(s.style_label, labels[i]);
      // The two shapes of a node share its index, so the six shapes count 0, 0, 1, 1, 2, 2.
      EXPECT_EQ(s.index, i / 2);
      // The fixture's adjustment of 0.1, written in units of 1/100000.
      EXPECT_EQ(s.adjustments, (std::vector<std::pair<std::string, double>>{{"adj", 10000}}));
      // The text sits on the front shape of each pair, at the odd positions.
      EXPECT_EQ(s.text.has_value(), i % 2 == 1) << i;
    }
    // A connector from the bottom centre of the root's background to the
    // top centre of each child's.
    ASSERT_EQ(drawing->connectors.size(), 2u);
    // expect_boxes covers shapes alone, so the connector ends are scaled here by the same rule.
    const double sx = frame.width / 576;
    const double sy = frame.height / 360;
    for (std::size_t k = 0; k < 2; ++k) {
      const GeneratedConnector& c = drawing->connectors[k];
      const double child_x = k == 0 ? x1 : x2;
      // Both connectors start at the same point. In the reference frame it is x0 + w / 2 = 288,
      // the middle of the frame, at the root background's bottom edge.
      EXPECT_NEAR(c.x1, frame.x + (x0 + w / 2) * sx, 1e-9);
      EXPECT_NEAR(c.y1, frame.y + h * sy, 1e-9);
      EXPECT_NEAR(c.x2, frame.x + (child_x + w / 2) * sx, 1e-9);
      EXPECT_NEAR(c.y2, frame.y + row * sy, 1e-9);
      EXPECT_EQ(c.preset, "bentConnector3");
      EXPECT_EQ(c.style_label, "parChTrans1D1");
      ASSERT_TRUE(c.custom_geometry);
      // Path coordinates run from 0 to 100000 within the connector's own extent, so the bend stays
      // at 68148 in each of the frames. Both connectors carry this same path from top left to
      // bottom right; the one leading to the left child relies on the flip set when it is emitted.
      EXPECT_NE(c.custom_geometry->find("<a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo><a:lnTo><a:pt x=\"0\" "
                                        "y=\"68148\"/></a:lnTo><a:lnTo><a:pt x=\"100000\" y=\"68148\"/></a:lnTo>"
                                        "<a:lnTo><a:pt x=\"100000\" y=\"100000\"/></a:lnTo></a:path>"),
                std::string::npos);
      // The path has to stay open: closing it would draw a line from the end straight back to the
      // start.
      EXPECT_EQ(c.custom_geometry->find("<a:close/>"), std::string::npos);
    }
  }
}

TEST(FamilyGenerators, Cycle1PlacesThreeTextsAndThreeArrows) {
  // Texts and arrows alternate, starting with a text, and the texts are all 168 x 144. The arrow
  // boxes are compared to within 1e-9, so their six decimals are the values in full and not a
  // rounding of them.
  const std::vector<Box> boxes{{326, 18, 168, 144},
                               {354.714844, 162.070312, 76.035156, 123.066407},
                               {212, 216, 168, 144},
                               {129.750001, 162.269614, 98.347706, 120.429749},
                               {98, 18, 168, 144},
                               {237.890681, 4.234377, 95.574267, 57.816436}};
  for (const FrameBounds& frame : kFrames) {
    auto drawing = run(fixture("cycle1-layout.xml"), 3, false, frame);
    ASSERT_TRUE(drawing) << drawing.error();
    expect_boxes(*drawing, boxes, frame);
    for (std::size_t i = 0; i < 6; ++i) {
      const GeneratedShape& s = drawing->shapes[i];
      // Even positions are the texts and odd ones the arrows. An arrow carries a custom path
      // beside its preset name, while a text has the preset alone.
      EXPECT_EQ(s.preset, i % 2 == 0 ? "rect" : "circularArrow");
      EXPECT_EQ(s.style_label, i % 2 == 0 ? "revTx" : "node1");
      EXPECT_EQ(s.custom_geometry.has_value(), i % 2 == 1);
      // An arrow shares the index of the text before it.
      EXPECT_EQ(s.index, i / 2);
    }
    // The arrows are ordinary shapes here, so the connector list stays empty.
    EXPECT_TRUE(drawing->connectors.empty());
  }
  // Path points are relative to each shape's own box, so one frame is enough to check them.
  const SmartArtDrawing drawing = *run(fixture("cycle1-layout.xml"), 3, false);
  // Each arrow's path: its first point, a Bezier, and the closing.
  const std::string starts[] = {"x=\"100000\" y=\"324\"", "x=\"86142\" y=\"100000\"", "x=\"0\" y=\"38754\""};
  for (std::size_t i = 0; i < 3; ++i) {
    // 2 * i + 1 picks the arrows at positions 1, 3 and 5.
    const std::string& geometry = *drawing.shapes[2 * i + 1].custom_geometry;
    EXPECT_NE(geometry.find("<a:moveTo><a:pt " + starts[i] + "/></a:moveTo><a:cubicBezTo>"), std::string::npos) << i;
    EXPECT_NE(geometry.find("<a:close/></a:path>"), std::string::npos);
  }
  // DrawingML gives both values in hundredths of a point: 49 pt of spacing here and a 46 pt font
  // on the next line.
  EXPECT_NE(drawing.shapes[0].text->find("<a:spcPts val=\"4900\"/>"), std::string::npos);
  EXPECT_NE(drawing.shapes[0].text->find("sz=\"4600\""), std::string::npos);
}

TEST(FamilyGenerators, CircleRelationshipPlacesTheParentAndSixAccents) {
  // The fixture's selected branch: ar 1.2476 and these boxes (l, t, w, h).
  const double b = 1.2476 * 360;
  // b is 1.2476 x 360 = 449.136, which leaves 126.864 of the frame's width. The factor makes the
  // shift 155.056, well past the 63.432 that would centre the boxes.
  const double c = (576 - b) * 1.2222222222222223;
  const double parent[4] = {0.25, 0.2, 0.5, 0.6};
  // Fractions of b across and of 360 down, in the order left, top, width, height.
  const double accents[6][4] = {{0.05, 0.05, 0.1, 0.14}, {0.8, 0.05, 0.08, 0.12}, {0.85, 0.7, 0.06, 0.1},
                                {0.1, 0.75, 0.12, 0.15}, {0.0, 0.4, 0.05, 0.07},  {0.8, 0.4, 0.1, 0.08}};
  // The parent works out at x 267.34 and y 72, 224.568 wide and 216 high. Its two sides are taken
  // as they are, unlike those of the accents.
  std::vector<Box> boxes{{parent[0] * b + c, parent[1] * 360, parent[2] * b, parent[3] * 360}};
  for (const auto& a : accents) {
    // An accent is a square on the smaller of its two sides and keeps its top left corner. For the
    // first, min(44.91, 50.4) gives 44.91; for the last, min(44.91, 28.8) gives 28.8.
    const double side = std::min(a[2] * b, a[3] * 360);
    boxes.push_back({a[0] * b + c, a[1] * 360, side, side});
  }
  for (const FrameBounds& frame : kFrames) {
    auto drawing = run(fixture("CircleRelationship-layout.xml"), 3, false, frame);
    ASSERT_TRUE(drawing) << drawing.error();
    // The squares are made in the reference frame and then scaled, so in the frame with uneven
    // factors the accents are expected to be ellipses and not circles.
    expect_boxes(*drawing, boxes, frame);
    EXPECT_EQ(drawing->shapes[0].style_label, "node0");
    ASSERT_TRUE(drawing->shapes[0].text);
    EXPECT_NE(drawing->shapes[0].text->find("Node 1"), std::string::npos);
    for (std::size_t i = 1; i < 7; ++i) {
      EXPECT_EQ(drawing->shapes[i].preset, "ellipse");
      // The labels alternate from the first accent on, beginning with node1.
      EXPECT_EQ(drawing->shapes[i].style_label, i % 2 == 1 ? "node1" : "node2") << i;
      // The accents are numbered from 0 on their own, so the first one has index 0 although it is
      // the second shape.
      EXPECT_EQ(drawing->shapes[i].index, i - 1);
      // Accents are plain decoration: the text of a node is not placed in them.
      EXPECT_FALSE(drawing->shapes[i].text);
    }
  }
}

TEST(FamilyGenerators, Pyramid1StacksThreeLevelsWithTheirTexts) {
  // The fixture's height 400 and width 500 give 400 x 120 / 500 = 96 for a level, so three levels
  // take 288 of the 360 available.
  const double u = 400.0 * 120 / 500;
  // The widths grow by 192 a level, and each level is centred: 192 at x 192, 384 at x 96, and 576
  // at x 0.
  const std::vector<Box> levels{{192, 0, 192, u}, {96, u, 384, u}, {0, 2 * u, 576, u}};
  std::vector<Box> boxes;
  for (const Box& level : levels) {
    // A level's trapezoid and its text shape share one box, hence the two entries.
    boxes.push_back(level);
    boxes.push_back(level);
  }
  // The top edge of each path is as wide as the level above, so the slopes line up. The second
  // level has 192 of 384, from 25000 to 75000; the third has 384 of 576, from 16667 to 83333. The
  // first level ends in a point at 50000.
  const std::string tops[] = {"x=\"50000\" y=\"0\"/></a:lnTo><a:lnTo><a:pt x=\"50000\"",
                              "x=\"25000\" y=\"0\"/></a:lnTo><a:lnTo><a:pt x=\"75000\"",
                              "x=\"16667\" y=\"0\"/></a:lnTo><a:lnTo><a:pt x=\"83333\""};
  // In EMU, 4.4 x 12700 = 55880 and 96 x 12700 = 1219200. The same values are expected in the four
  // frames, so these insets do not scale with the frame.
  const std::int64_t left_insets[] = {55880, 1219200, 55880};  // 4.4, 96, 4.4 pt
  for (const FrameBounds& frame : kFrames) {
    auto drawing = run(fixture("pyramid1-layout.xml"), 3, false, frame);
    ASSERT_TRUE(drawing) << drawing.error();
    expect_boxes(*drawing, boxes, frame);
    for (std::size_t i = 0; i < 3; ++i) {
      const GeneratedShape& level = drawing->shapes[2 * i];
      EXPECT_EQ(level.preset, "trapezoid");
      ASSERT_TRUE(level.custom_geometry);
      EXPECT_NE(level.custom_geometry->find(tops[i]), std::string::npos) << i;
      // The trapezoid itself stays empty; the text belongs to the shape that follows it.
      EXPECT_FALSE(level.text);
      const GeneratedShape& text = drawing->shapes[2 * i + 1];
      EXPECT_EQ(text.style_label, "revTx");
      ASSERT_TRUE(text.text);
      EXPECT_NE(text.text->find("lIns=\"" + std::to_string(left_insets[i]) + "\""), std::string::npos) << *text.text;
    }
  }
  // Levels whose height leaves the frame are refused by the output check.
  auto tall = run(replaced(fixture("pyramid1-layout.xml"), "type=\"h\" val=\"400\"", "type=\"h\" val=\"600\""), 3,
                  false);
  // With a height of 600 a level is 600 x 120 / 500 = 144 high, so three need 432 and pass the
  // bottom of the frame at 360.
  ASSERT_FALSE(tall);
  EXPECT_EQ(tall.error(), "SmartArt layout produced geometry outside authoritative bounds");
}

TEST(FamilyGenerators, RefuseOtherNodeCounts) {
  // Layout files paired with the message their generator gives for a wrong node count.
  const std::pair<std::string, std::string> cases[] = {
      {"hierarchy1-layout.xml", "authentic SmartArt hierarchy requires one root and two children"},
      {"cycle1-layout.xml", "PowerPoint 16.104 cycle1 compatibility profile requires exactly three data nodes"},
      {"CircleRelationship-layout.xml", "authentic SmartArt relationship requires exactly three data nodes"},
      {"pyramid1-layout.xml", "authentic SmartArt pyramid requires exactly three data nodes"},
  };
  for (const auto& [file, message] : cases) {
    const LayoutDefinition definition = layout(fixture(file));
    // Four nodes are one more than these families take. For hierarchy1 that is a root with three
    // children.
    auto graph = build_smartart_graph(data(4, file.starts_with("hierarchy1")));
    ASSERT_TRUE(graph);
    // The result needs a value before the switch assigns one. The empty message matches none of
    // the expected ones, so it could not pass for a real refusal.
    ProgramResult<SmartArtDrawing> drawing = std::unexpected(std::string());
    // The generators are called directly, past the checks of layout_smartart_diagram, to show that
    // each one refuses a wrong count by itself. cycle1 takes no definition root.
    switch (definition.family.kind) {
      case LayoutFamilyKind::Hierarchy1: drawing = layout_hierarchy1(*graph, kFrame, *definition.root); break;
      case LayoutFamilyKind::Cycle1: drawing = layout_cycle1(*graph, kFrame); break;
      case LayoutFamilyKind::CircleRelationship:
        drawing = layout_circle_relationship(*graph, kFrame, *definition.root);
        break;
      default: drawing = layout_pyramid1(*graph, kFrame, *definition.root); break;
    }
    ASSERT_FALSE(drawing) << file;
    EXPECT_EQ(drawing.error(), message);
  }
  // The flat model of three nodes has no edges: not a hierarchy.
  auto flat = run(fixture("hierarchy1-layout.xml"), 3, false);
  ASSERT_FALSE(flat);
  // Unlike the calls above, this refusal comes through the full path, for a model with the right
  // number of nodes but the wrong shape.
  EXPECT_EQ(flat.error(), "authentic SmartArt hierarchy requires one root and two children");
}

TEST(Cycle1Profile, ChecksTheCountThenTheIdentity) {
  LayoutDefinition definition = layout(fixture("cycle1-layout.xml"));
  // The fixture with three nodes passes, so the refusals below come from what each step changes.
  EXPECT_TRUE(check_cycle1_profile(definition, 3));
  EXPECT_EQ(check_cycle1_profile(definition, 4).error(),
            "PowerPoint 16.104 cycle1 compatibility profile requires exactly three data nodes");
  // From here on the definition has no identity, which is the second thing the check looks at.
  definition.unique_id.reset();
  // Count and identity are both wrong now, and the count is the one reported. This fixes the order
  // of the two tests inside the check.
  EXPECT_EQ(check_cycle1_profile(definition, 4).error(),
            "PowerPoint 16.104 cycle1 compatibility profile requires exactly three data nodes");
  EXPECT_EQ(check_cycle1_profile(definition, 3).error(),
            "PowerPoint 16.104 cycle1 compatibility profile requires the pinned cycle1 identity");
  // cycle1 is never held to an exact profile: an instruction no profile
  // allows passes as long as the program still evaluates.
  auto drawing = run(replaced(fixture("cycle1-layout.xml"), "<dgm:alg type=\"cycle\"/>",
                              "<dgm:alg type=\"cycle\"><dgm:param type=\"stAng\" val=\"0\"/></dgm:alg>"),
                     3, false);
  EXPECT_TRUE(drawing) << drawing.error();
  auto four = run(fixture("cycle1-layout.xml"), 4, false);
  ASSERT_FALSE(four);
  // The full path gives the same message as the direct check.
  EXPECT_EQ(four.error(), "PowerPoint 16.104 cycle1 compatibility profile requires exactly three data nodes");
}

// A change to each family's definition and the first check it fails.
TEST(FamilyChecks, RefuseWhatDiffersFromTheFamilysForm) {
  // One textual edit of a fixture and the refusal it must cause.
  struct Case {
    std::string file;
    // Must be text that the fixture contains, since the edit works by replacing it.
    std::string from;
    std::string to;
    // Compared as a prefix, so it may stop before the end of the full message, as the one for the
    // added CircleRelationship constraint does.
    std::string message;
  };
  // Each edit keeps the XML readable, so that the refusal comes from a check and not from the
  // parser. In the messages, None marks an absent attribute and Some a present one. The bracketed
  // numbers in topology messages are counts: dropping one of pyramid1's two constraints on `level`
  // turns [2, 0, 2, 0] into [1, 0, 2, 0]. An edit that would break several rules shows the first
  // one to fail, so reordering the checks can change the expected text.
  const Case cases[] = {
      // hierarchy1
      {"hierarchy1-layout.xml", "<dgm:layoutNode name=\"background\" styleLbl=\"node0\">",
       "<dgm:layoutNode name=\"background\" styleLbl=\"fgAcc1\">",
       "unsupported SmartArt `hierarchy1` layout-node ownership name=Some(\"background\") style=Some(\"fgAcc1\") "
       "moveWith=None"},
      {"hierarchy1-layout.xml", "<dgm:param type=\"dstNode\" val=\"background2\"/>",
       "<dgm:param type=\"dstNode\" val=\"background3\"/>",
       "unsupported SmartArt `hierarchy1` algorithm parameter semantics for `conn`: [(\"dim\", \"1D\"), (\"endSty\", "
       "\"noArr\"), (\"connRout\", \"bend\"), (\"bendPt\", \"end\"), (\"begPts\", \"bCtr\"), (\"endPts\", \"tCtr\"), "
       "(\"srcNode\", \"background\"), (\"dstNode\", \"background3\")]"},
      {"hierarchy1-layout.xml", "<dgm:constr type=\"sibSp\" refType=\"w\" fact=\"0.5\"/>",
       "<dgm:constr type=\"sibSp\" for=\"ch\" val=\"0.5\"/>",
       "unsupported SmartArt `hierarchy1` constraint field set `for,type,val`"},
      {"hierarchy1-layout.xml", "<dgm:adj idx=\"1\" val=\"0.1\"/>", "<dgm:adj idx=\"1\" val=\"0.2\"/>",
       "unsupported SmartArt `hierarchy1` adjustment index `1` value `0.2` for owner `background`"},
      {"hierarchy1-layout.xml", "<dgm:forEach ref=\"repeat\"/>", "",
       "SmartArt `hierarchy1` topology has unsupported cardinalities or ordered children for layout node "
       "`hierChild5` under `hierRoot4`: expected choose,shape,presOf,constrLst,ruleLst,forEach/[0, 0, 0, 0], found "
       "choose,shape,presOf,constrLst,ruleLst/[0, 0, 0, 0]"},
      {"hierarchy1-layout.xml", "<dgm:forEach axis=\"self\" ptType=\"parTrans\" cnt=\"1\">",
       "<dgm:forEach axis=\"self\" ptType=\"parTrans\" cnt=\"2\">",
       "unsupported SmartArt `hierarchy1` forEach selector (None, None, Some(\"self\"), Some(\"parTrans\"), None, "
       "Some(\"2\"), None, None)"},
      // CircleRelationship's root holds the constraints of its selected
      // branch; a branch of another length is refused by the topology.
      {"CircleRelationship-layout.xml", "<dgm:param type=\"ar\" val=\"0.98\"/></dgm:alg><dgm:constrLst>",
       "<dgm:param type=\"ar\" val=\"0.98\"/></dgm:alg><dgm:constrLst><dgm:constr type=\"h\" for=\"ch\" "
       "forName=\"Parent\" refType=\"h\" fact=\"0.5\"/>",
       "SmartArt `CircleRelationship` topology has unsupported cardinalities or ordered children for layout node "
       "`#anonymous` under `ROOT`"},
      {"CircleRelationship-layout.xml", "<dgm:if axis=\"ch ch\" ptType=\"node node\" func=\"cnt\" op=\"equ\" val=\"0\">",
       "<dgm:if axis=\"ch ch\" ptType=\"node node\" func=\"cnt\" op=\"equ\" val=\"5\">",
       "unsupported SmartArt `CircleRelationship` condition semantics (Some(\"ch ch\"), Some(\"node node\"), "
       "Some(\"cnt\"), None, Some(\"equ\"), Some(\"5\"), None) for owner `#root` at `layoutNode[0]/choose[0]/if[0]`"},
      // CircleRelationship
      {"CircleRelationship-layout.xml", "<dgm:layoutNode name=\"Accent13\">", "<dgm:layoutNode name=\"Accent14\">",
       "unsupported SmartArt `CircleRelationship` layout-node ownership name=Some(\"Accent14\") style=None "
       "moveWith=None"},
      {"CircleRelationship-layout.xml", "<dgm:param type=\"ar\" val=\"0.98\"/>",
       "<dgm:param type=\"ar\" val=\"0.99\"/>",
       "unsupported SmartArt `CircleRelationship` algorithm parameter semantics for `composite`: [(\"ar\", "
       "\"0.99\")]"},
      {"CircleRelationship-layout.xml", "<dgm:forEach ref=\"accentRepeat1\"/>", "<dgm:forEach ref=\"accentRepeat4\"/>",
       "unsupported SmartArt `CircleRelationship` forEach selector (None, Some(\"accentRepeat4\"), None, None, None, "
       "None, None, None)"},
      {"CircleRelationship-layout.xml", "<dgm:presOf axis=\"self\" ptType=\"node\" st=\"1\" cnt=\"0\"/>",
       "<dgm:presOf axis=\"self\" ptType=\"node\"/>",
       "unsupported SmartArt `CircleRelationship` presOf selector (Some(\"self\"), Some(\"node\"), None, None, None) "
       "for owner `Parent`"},
      // pyramid1
      {"pyramid1-layout.xml", "<dgm:shape type=\"trapezoid\"/>", "<dgm:shape type=\"trapezoid\" hideGeom=\"true\"/>",
       "unsupported SmartArt `pyramid1` shape semantics for type `trapezoid`"},
      {"pyramid1-layout.xml", "<dgm:rule type=\"secFontSz\" val=\"5\"/>", "<dgm:rule type=\"secFontSz\" val=\"6\"/>",
       "unsupported SmartArt `pyramid1` rule semantics for owner `acctTx`: DiagramRenderInstruction { kind: Rule, "
       "attributes: [(\"type\", \"secFontSz\"), (\"val\", \"6\")], children: [] }"},
      {"pyramid1-layout.xml", "<dgm:chMax val=\"1\"/><dgm:bulletEnabled val=\"true\"/></dgm:varLst><dgm:alg type=\"sp\"/>",
       "<dgm:chMax val=\"2\"/><dgm:bulletEnabled val=\"true\"/></dgm:varLst><dgm:alg type=\"sp\"/>",
       "unsupported SmartArt `pyramid1` variable `chMax` value `2` for owner `level`"},
      {"pyramid1-layout.xml", "<dgm:constr type=\"h\" val=\"400\"/><dgm:constr type=\"w\" val=\"500\"/>",
       "<dgm:constr type=\"h\" val=\"400\"/>",
       "SmartArt `pyramid1` topology has unsupported cardinalities or ordered children for layout node `level` "
       "under `#anonymous`: expected varLst,alg,shape,presOf,constrLst,ruleLst/[2, 0, 2, 0], found "
       "varLst,alg,shape,presOf,constrLst,ruleLst/[1, 0, 2, 0]"},
  };
  for (const Case& c : cases) {
    // The data is valid for the family, three nodes in the right shape, so the edited definition
    // is the one thing left to refuse.
    auto drawing = run(replaced(fixture(c.file), c.from, c.to), 3, c.file.starts_with("hierarchy1"));
    ASSERT_FALSE(drawing) << c.file << ": " << c.to;
    EXPECT_EQ(drawing.error().substr(0, c.message.size()), c.message) << drawing.error();
  }
}

// The group of a generated hierarchy1: the connectors first, with their
// own ids and names, a 2 pt outline in the label's first line colour, and
// the custom path; the shapes after them.
TEST(FamilyEmission, ConnectorsComeBeforeTheShapes) {
  SmartArtParts parts;
  // The first four ids match those on the frame in frame_tree(). The fifth is empty because there
  // is no cached drawing.
  parts.relationship_ids = {"rId1", "rId2", "rId3", "rId4", std::nullopt};
  parts.data = std::make_shared<const DiagramDataModel>(data(3, true));
  parts.layout = std::make_shared<const LayoutDefinition>(layout(fixture("hierarchy1-layout.xml")));
  parts.quick_style = std::make_shared<const QuickStyleDefinition>(quick_style());
  parts.colors = std::make_shared<const ColorsDefinition>(colors());
  // The drawing field holds either a drawing or a text that says why there is none; this is the
  // second form.
  parts.drawing = std::string("the data part names no cached drawing");
  const auto transform = [&] {
    const pml::GroupShape tree = frame_tree();
    return tree.children.at(0).get<pml::GraphicFrame>()->transform.get();
  }();
  pml::UsedShapeIds ids;
  // Ids taken by the tree's root and by the frame. New ids fill the gaps: the connectors get 2 and
  // 3, and the first shape skips 4 and gets 5.
  ids.ids = {1, 4};
  auto xml = emit_smartart_shapes(transform, ids, parts);
  ASSERT_TRUE(xml) << xml.error();
  const std::size_t first_connector = xml->find("<p:cxnSp>");
  const std::size_t first_shape = xml->find("<p:sp>");
  ASSERT_NE(first_connector, std::string::npos);
  // Later elements are painted over earlier ones, so connectors written first lie beneath the
  // shapes. Together with the next line, which looks at the end of the last connector, this covers
  // the whole group of connectors.
  EXPECT_LT(first_connector, first_shape);
  EXPECT_LT(xml->rfind("</p:cxnSp>"), first_shape);
  EXPECT_NE(xml->find("<p:cNvPr id=\"2\" name=\"SmartArt connector 2\"/>"), std::string::npos);
  EXPECT_NE(xml->find("<p:cNvPr id=\"3\" name=\"SmartArt connector 3\"/>"), std::string::npos);
  EXPECT_NE(xml->find("<p:cNvPr id=\"5\" name=\"SmartArt node 5\"/>"), std::string::npos);
  // 25400 EMU is 2 pt.
  EXPECT_NE(xml->find("<a:ln w=\"25400\"><a:solidFill>"), std::string::npos);
  // The first connector runs down and to the left: flipped horizontally.
  const std::string first = xml->substr(first_connector, xml->find("</p:cxnSp>") - first_connector);
  // It runs from x 288 to the left child's centre at about 133.76, so the path, drawn left to
  // right, has to be mirrored.
  EXPECT_NE(first.find("<a:xfrm flipH=\"1\">"), std::string::npos) << first;
  // The custom path takes the place of the preset geometry, so the preset element must be absent.
  EXPECT_NE(first.find("<a:custGeom"), std::string::npos);
  EXPECT_EQ(first.find("<a:prstGeom"), std::string::npos);
  EXPECT_NE(first.find("<p:style><a:lnRef"), std::string::npos);
}

struct FlipCase {
  // The two end points in points, in drawing direction.
  double x1, y1, x2, y2;
  // The expected offset and extent in EMU.
  std::int64_t x, y, cx, cy;
  bool flip_h, flip_v;
};

// The placement of a connector from its two points; a straight connector
// keeps an extent of one EMU.
TEST(FamilyEmission, ConnectorTransformFollowsItsPoints) {
  // The offset is the smaller coordinate on each axis and the extent the distance, times 12700.
  // From (30, 10) to (10, 20) gives x 127000, y 127000, cx 254000 and cy 127000, flipped
  // horizontally because x falls. The first case is vertical: its width of 0 becomes 1 EMU, and
  // equal x values do not count as a flip.
  const FlipCase cases[] = {
      {10, 40, 10, 20, 127000, 254000, 1, 254000, false, true},
      {30, 10, 10, 20, 127000, 127000, 254000, 127000, true, false},
      {10, 10, 30, 30, 127000, 127000, 254000, 254000, false, false},
      {30, 30, 10, 10, 127000, 127000, 254000, 254000, true, true},
  };
  const ColorsDefinition palette = colors();
  for (const FlipCase& c : cases) {
    // No custom geometry is set, so the preset geometry is written, unlike for the connectors of
    // hierarchy1.
    GeneratedConnector connector;
    connector.preset = "straightConnector1";
    connector.style_label = "parChTrans1D1";
    connector.x1 = c.x1;
    connector.y1 = c.y1;
    connector.x2 = c.x2;
    connector.y2 = c.y2;
    // The id appears in both the id attribute and the name; the style element is handed in
    // ready-made.
    auto emitted = emit_connector_xml(connector, 7, "<p:style/>", palette.labels.at(0));
    ASSERT_TRUE(emitted) << emitted.error();
    const std::string& xml = *emitted;
    EXPECT_NE(xml.find("<p:cNvPr id=\"7\" name=\"SmartArt connector 7\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<a:prstGeom prst=\"straightConnector1\"><a:avLst/></a:prstGeom><a:ln w=\"25400\">"),
              std::string::npos);
    EXPECT_NE(xml.find("<a:off x=\"" + std::to_string(c.x) + "\" y=\"" + std::to_string(c.y) + "\"/><a:ext cx=\"" +
                       std::to_string(c.cx) + "\" cy=\"" + std::to_string(c.cy) + "\"/>"),
              std::string::npos)
        << xml;
    // The absence of a flip is checked as well, so a needless flip attribute fails the case.
    EXPECT_EQ(xml.find("flipH=\"1\"") != std::string::npos, c.flip_h);
    EXPECT_EQ(xml.find("flipV=\"1\"") != std::string::npos, c.flip_v);
  }
}

// A minimal cached drawing with one rectangle and a short text, enough to be drawn in place of a
// generated layout.
std::string cached_drawing_xml() {
  return "<dsp:drawing xmlns:dsp=\"" + kDsp + "\" xmlns:a=\"" + kA + "\" xmlns:r=\"" + kR +
         "\"><dsp:spTree><dsp:nvGrpSpPr><dsp:cNvPr id=\"0\" name=\"\"/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr>"
         "<dsp:grpSpPr/><dsp:sp modelId=\"{1}\"><dsp:nvSpPr><dsp:cNvPr id=\"0\" name=\"\"/><dsp:cNvSpPr/>"
         "</dsp:nvSpPr><dsp:spPr><a:xfrm><a:off x=\"100\" y=\"200\"/><a:ext cx=\"3000\" cy=\"1000\"/></a:xfrm>"
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></dsp:spPr><dsp:txBody><a:bodyPr/><a:p><a:r>"
         "<a:t>Cached</a:t></a:r></a:p></dsp:txBody></dsp:sp></dsp:spTree></dsp:drawing>";
}

// An unpinned family may be generated from a definition other than its
// author's: a frame with a cached drawing shows that drawing, and only a
// frame without one is generated, with a diagnostic that says so.
TEST(UnpinnedFamilies, DrawTheCachedDrawingWhereThereIsOne) {
  for (const Family& family : kFamilies) {
    // The two runs differ in nothing but the cached drawing, so the change of outcome comes from
    // that alone.
    for (const bool cached : {true, false}) {
      SmartArtParts parts;
      parts.relationship_ids = {"rId1", "rId2", "rId3", "rId4", std::nullopt};
      parts.data = std::make_shared<const DiagramDataModel>(data(3, family.tree));
      parts.layout = std::make_shared<const LayoutDefinition>(layout(fixture(family.file)));
      parts.quick_style = std::make_shared<const QuickStyleDefinition>(quick_style());
      parts.colors = std::make_shared<const ColorsDefinition>(colors());
      // The field gets either the drawing's bytes with its part name, or the reason why there is
      // none.
      if (cached)
        parts.drawing = std::make_shared<const CachedDrawing>(
            CachedDrawing{base::SharedBytes(cached_drawing_xml()), "/ppt/diagrams/drawing1.xml", {}});
      else
        parts.drawing = std::string("the data part names no cached drawing");
      SmartArtPartsMap map;
      // Filed under the data relationship id, the r:dm value on the frame, which is how a frame
      // and its parts are matched.
      map.emplace("rId1", std::move(parts));
      pml::GroupShape shapes = frame_tree();
      // Ids already in the tree are collected before rendering so that generated shapes do not
      // reuse them.
      pml::UsedShapeIds ids = pml::collect_used_shape_ids(shapes);
      SmartArtRenderOutput out;
      // Works on the children in place, so the checks below look at the same tree again.
      render_smartart(shapes.children, map, ids, out);
      ASSERT_EQ(out.frames.size(), 1u);
      // The family name in the messages follows from the kind; the second member can be left empty
      // here.
      const std::string name(LayoutFamily{family.kind, ""}.name());
      const std::string layout_id = *layout(fixture(family.file)).unique_id;
      // Both outcomes are reported, the successful generation included, and with exactly one
      // message for the frame.
      ASSERT_EQ(out.diagnostics.size(), 1u) << family.file;
      if (cached) {
        // The definition would pass its checks, as the other run shows, yet the cached drawing
        // still takes precedence.
        EXPECT_EQ(out.frames[0].outcome, SmartArtOutcome::CachedDrawing) << family.file;
        EXPECT_EQ(out.diagnostics[0], "unsupported SmartArt rendered as cached drawing: layout `" + layout_id +
                                          "`: SmartArt `" + name +
                                          "` definition is not pinned, so its cached drawing is drawn");
      } else {
        EXPECT_EQ(out.frames[0].outcome, SmartArtOutcome::Generated) << family.file;
        EXPECT_EQ(out.diagnostics[0], "SmartArt rendered as generated from an unpinned definition: layout `" +
                                          layout_id + "`: SmartArt `" + name +
                                          "` definition is not pinned: generated on its profile and topology checks "
                                          "alone");
        // The generated shapes arrive as a group at the position in the tree where the frame was.
        const auto* group = shapes.children.at(0).get<pml::GroupShape>();
        ASSERT_NE(group, nullptr);
        EXPECT_FALSE(group->children.empty());
      }
    }
  }
}

}  // namespace
}  // namespace smartart_families_test
