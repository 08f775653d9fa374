// The shapes drawn over a chart: each anchor of a chart drawing gives its
// shape a frame in EMU of the chart space, relative anchors by fractions of
// both corners, absolute ones by a fraction and a size; a bad anchor is left
// out with its message while the others stay, and a part that cannot be
// read at all is refused.
#include "scene/chart_user_shapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pml/shape_tree/ids/shape_ids.h"

namespace kavlo::scene {
namespace chart_user_shapes_test {
namespace {

// The cdr prefix is declared on each anchor element, while c, a and r are declared on the root
// that part() writes. An anchor string with its shape therefore only parses inside part(), or
// inside markup that declares the same prefixes itself.
const std::string kDrawing = "http://schemas.openxmlformats.org/drawingml/2006/chartDrawing";
const std::string kChart = "http://schemas.openxmlformats.org/drawingml/2006/chart";
const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The chart space the anchors are read against, in EMU.
constexpr std::int64_t kWidth = 1000000;
// The height is half the width, so a mixed-up axis changes the expected numbers: 0.2 down is
// 100000 EMU, while 0.2 across is 200000.
constexpr std::int64_t kHeight = 500000;

// Wraps the anchors, already written as markup, into a whole part with the right root. An empty
// string gives a well-formed drawing without anchors, which the last test relies on.
std::string part(const std::string& anchors) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<c:userShapes xmlns:c=\"" + kChart +
         "\" xmlns:a=\"" + kA + "\" xmlns:r=\"" + kR + "\">" + anchors + "</c:userShapes>";
}

// The fractions are passed as text, not as doubles, so that a case can write NaN, INF or nothing
// at all into the markup and read the same characters back in the message.
std::string corner(const char* name, const std::string& x, const std::string& y) {
  return std::string("<cdr:") + name + "><cdr:x>" + x + "</cdr:x><cdr:y>" + y + "</cdr:y></cdr:" + name + ">";
}

// An anchor with two corners; the shape markup follows them. An empty shape string leaves an
// anchor that holds no shape.
std::string relative(const std::string& x1, const std::string& y1, const std::string& x2, const std::string& y2,
                     const std::string& shape) {
  return "<cdr:relSizeAnchor xmlns:cdr=\"" + kDrawing + "\">" + corner("from", x1, y1) + corner("to", x2, y2) +
         shape + "</cdr:relSizeAnchor>";
}

// An anchor with one corner and a size. The caller passes the whole cdr:ext element rather than
// two numbers, so a case can leave the size out by passing an empty string.
std::string absolute(const std::string& x, const std::string& y, const std::string& ext, const std::string& shape) {
  return "<cdr:absSizeAnchor xmlns:cdr=\"" + kDrawing + "\">" + corner("from", x, y) + ext + shape +
         "</cdr:absSizeAnchor>";
}

// A text box as the authoring application writes one, its own frame in EMU
// of the chart (which the anchor overrides).
std::string text_box(const std::string& text = "Peak") {
  // The frame written here, 7,7 with a size of 9x9, equals none of the frames the tests expect, so
  // a reader that kept it instead of the anchor's would fail. The text goes in unescaped and must
  // already be valid XML.
  return "<cdr:sp macro=\"\" textlink=\"\"><cdr:nvSpPr><cdr:cNvPr id=\"2\" name=\"TextBox 1\"/>"
         "<cdr:cNvSpPr txBox=\"1\"/></cdr:nvSpPr><cdr:spPr><a:xfrm><a:off x=\"7\" y=\"7\"/><a:ext cx=\"9\" cy=\"9\"/>"
         "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></cdr:spPr><cdr:txBody>"
         "<a:bodyPr wrap=\"none\"/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" sz=\"1200\"/><a:t>" +
         text + "</a:t></a:r></a:p></cdr:txBody></cdr:sp>";
}

// The connector has no a:xfrm of its own, so its frame can come from nowhere but the anchor.
std::string arrow() {
  return "<cdr:cxnSp macro=\"\"><cdr:nvCxnSpPr><cdr:cNvPr id=\"3\" name=\"Arrow\"/><cdr:cNvCxnSpPr/></cdr:nvCxnSpPr>"
         "<cdr:spPr><a:prstGeom prst=\"straightConnector1\"><a:avLst/></a:prstGeom><a:ln w=\"19050\"><a:solidFill>"
         "<a:srgbClr val=\"C00000\"/></a:solidFill><a:tailEnd type=\"triangle\"/></a:ln></cdr:spPr></cdr:cxnSp>";
}

// Like the arrow, the picture brings no frame. Its rId1 is compared as an id only; no test here
// supplies a relationship or an image for it.
std::string picture() {
  return "<cdr:pic><cdr:nvPicPr><cdr:cNvPr id=\"4\" name=\"Logo\"/><cdr:cNvPicPr/></cdr:nvPicPr><cdr:blipFill>"
         "<a:blip r:embed=\"rId1\"/><a:stretch><a:fillRect/></a:stretch></cdr:blipFill><cdr:spPr>"
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></cdr:spPr></cdr:pic>";
}

// The caller passes the whole a:xfrm or nothing. The two boxes are 10 wide and stand side by side
// at x 0 and x 10, which together fill the 20x10 child space that two of the rows use.
std::string group(const std::string& transform) {
  auto box = [](int id, int x) {
    return "<cdr:sp><cdr:nvSpPr><cdr:cNvPr id=\"" + std::to_string(id) +
           "\" name=\"Box\"/><cdr:cNvSpPr/></cdr:nvSpPr><cdr:spPr><a:xfrm><a:off x=\"" + std::to_string(x) +
           "\" y=\"0\"/><a:ext cx=\"10\" cy=\"10\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
           "</cdr:spPr></cdr:sp>";
  };
  return "<cdr:grpSp><cdr:nvGrpSpPr><cdr:cNvPr id=\"5\" name=\"Group\"/><cdr:cNvGrpSpPr/></cdr:nvGrpSpPr>"
         "<cdr:grpSpPr>" + transform + "</cdr:grpSpPr>" + box(6, 0) + box(7, 10) + "</cdr:grpSp>";
}

// Finds the transform of a child whatever its kind, or null when the kind is not one of the four
// or the transform is absent. The pointer reaches into the child and must not be used after the
// child is gone.
const dml::Transform2D* frame_of(const pml::ShapeTreeChild& child) {
  switch (child.kind()) {
    case pml::ShapeTreeChildKind::Shape: {
      const auto& t = child.get<pml::ShapeElement>()->shape_properties.content().transform;
      return t ? &*t : nullptr;
    }
    case pml::ShapeTreeChildKind::Picture: {
      const auto& t = child.get<pml::Picture>()->shape_properties.content().transform;
      return t ? &*t : nullptr;
    }
    case pml::ShapeTreeChildKind::Connector: {
      const auto& t = child.get<pml::Connector>()->shape_properties.content().transform;
      return t ? &*t : nullptr;
    }
    case pml::ShapeTreeChildKind::Group: {
      // A group keeps its transform directly in its properties and behind a wrapper, hence get()
      // here instead of the dereference used for the other three kinds.
      const auto& t = child.get<pml::GroupShape>()->properties.transform;
      return t ? &t->get() : nullptr;
    }
    default: return nullptr;
  }
}

// A frame as "kind x,y cx×cy", a group's child space after it.
std::string describe(const pml::ShapeTreeChild& child) {
  std::string out(pml::shape_tree_child_kind_name(child.kind()));
  const dml::Transform2D* t = frame_of(child);
  // A missing transform, offset or extent becomes readable text, so a row that loses its frame
  // fails on a comparison instead of dereferencing an empty optional.
  if (!t || !t->off || !t->ext) return out + " without a frame";
  out += " " + std::to_string(t->off->first) + "," + std::to_string(t->off->second) + " " +
         std::to_string(t->ext->first) + "x" + std::to_string(t->ext->second);
  // The child space is appended only when both halves of it are present; a row that expects no
  // "child" text thereby also checks that none was invented.
  if (t->ch_off && t->ch_ext)
    out += " child " + std::to_string(t->ch_off->first) + "," + std::to_string(t->ch_off->second) + " " +
           std::to_string(t->ch_ext->first) + "x" + std::to_string(t->ch_ext->second);
  return out;
}

// The result of a read reduced to strings, so that whole lists can be compared at once and a
// failure prints them in readable form.
struct Read {
  std::vector<std::string> frames;
  std::vector<std::string> diagnostics;
};

Read read(const std::string& anchors) {
  auto shapes = read_chart_user_shapes(part(anchors), kWidth, kHeight);
  // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
  // function that returns one. The conditional keeps error() from being asked of a successful
  // result.
  EXPECT_TRUE(shapes) << (shapes ? "" : shapes.error());
  Read out;
  // After a refusal the caller gets two empty lists and its own comparisons fail in turn, with the
  // row's label.
  if (!shapes) return out;
  for (const auto& child : shapes->shapes) out.frames.push_back(describe(child));
  out.diagnostics = shapes->diagnostics;
  return out;
}

// Positions and sizes scale with the chart space: the first row's corners 0.1,0.2 and 0.5,0.4 give
// x 0.1 * 1000000 = 100000, y 0.2 * 500000 = 100000, width 0.4 * 1000000 = 400000 and height 0.2 *
// 500000 = 100000.
TEST(ChartUserShapes, EachAnchorGivesItsShapeItsFrameInTheChartSpace) {
  struct Row {
    const char* label;
    std::string anchors;
    std::vector<std::string> frames;
  };
  // This size is already in EMU and is taken as it stands: at corner 0.25,0.5 the picture gets
  // 250000,250000 from the fractions but keeps 300000x200000.
  const std::string ext = "<cdr:ext cx=\"300000\" cy=\"200000\"/>";
  // The three group rows tell apart where the child space comes from: its own chOff and chExt
  // first, else the group's written frame, else the anchor's frame. The arrow row shows that a
  // height of zero is accepted, since a connector may lie flat.
  const std::vector<Row> rows = {
      {"a text box between two corners", relative("0.1", "0.2", "0.5", "0.4", text_box()), {"Shape 100000,100000 400000x100000"}},
      {"an arrow along the top of its box", relative("0.25", "0.5", "0.75", "0.5", arrow()), {"Connector 250000,250000 500000x0"}},
      {"a picture at a corner and a size", absolute("0.25", "0.5", ext, picture()), {"Picture 250000,250000 300000x200000"}},
      {"the whole chart space", relative("0", "0", "1", "1", text_box()), {"Shape 0,0 1000000x500000"}},
      {"a group keeps its child space",
       relative("0.5", "0", "1", "0.2", group("<a:xfrm><a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/>"
                                           "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"20\" cy=\"10\"/></a:xfrm>")),
       {"Group 500000,0 500000x100000 child 0,0 20x10"}},
      {"a group without child space takes its frame as one",
       relative("0.5", "0", "1", "0.2", group("<a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"20\" cy=\"10\"/></a:xfrm>")),
       {"Group 500000,0 500000x100000 child 0,0 20x10"}},
      {"a group without a frame takes the anchor for its child space", relative("0.5", "0", "1", "0.2", group("")),
       {"Group 500000,0 500000x100000 child 500000,0 500000x100000"}},
      {"anchors in document order",
       relative("0", "0", "0.1", "0.1", text_box()) + absolute("0.5", "0.5", ext, picture()),
       {"Shape 0,0 100000x50000", "Picture 500000,250000 300000x200000"}},
  };
  for (const Row& row : rows) {
    const Read got = read(row.anchors);
    EXPECT_EQ(got.frames, row.frames) << row.label;
    // gtest evaluates the streamed text only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(got.diagnostics.empty()) << row.label << ": " << got.diagnostics.front();
  }
}

// The result holds the same pml types that a slide's shape tree uses, so helpers such as
// pml::shape_name work on it unchanged.
TEST(ChartUserShapes, TheShapesReadAsTheSlideShapesTheyAre) {
  auto shapes = read_chart_user_shapes(part(relative("0", "0", "0.5", "0.5", text_box("Record high")) +
                                            absolute("0", "0", "<cdr:ext cx=\"10\" cy=\"10\"/>", picture())),
                                       kWidth, kHeight);
  ASSERT_TRUE(shapes) << shapes.error();
  // The count has to stop the test here, since the lines below index both entries.
  ASSERT_EQ(shapes->shapes.size(), 2u);
  const auto* box = shapes->shapes[0].get<pml::ShapeElement>();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->text_body);
  const auto& paragraphs = box->text_body->get().paragraphs;
  ASSERT_EQ(paragraphs.size(), 1u);
  EXPECT_EQ(pml::shape_name(shapes->shapes[0]), "TextBox 1");
  const auto* picture = shapes->shapes[1].get<pml::Picture>();
  ASSERT_NE(picture, nullptr);
  ASSERT_TRUE(picture->blip_fill);
  // The relationship id is kept as written and not resolved; finding the image is left to whoever
  // holds the part's relationships.
  EXPECT_EQ(picture->blip_fill->embed, std::optional<std::string>("rId1"));
}

TEST(ChartUserShapes, DeclarationsOnEachDrawingElementAsTheAuthoringApplicationWritesThem) {
  // Only c at the root; every DrawingML element declares a itself.
  const std::string a = " xmlns:a=\"" + kA + "\"";
  // The shape's own frame is all zeros here. Children such as a:avLst, a:r and a:t rely on the
  // declaration of the element around them, so the reader has to carry namespace scopes down the
  // tree rather than look at the root alone.
  const std::string text = "<c:userShapes xmlns:c=\"" + kChart + "\"><cdr:relSizeAnchor xmlns:cdr=\"" + kDrawing +
                           "\">" + corner("from", "0.25", "0.5") + corner("to", "0.5", "1") +
                           "<cdr:sp macro=\"\" textlink=\"\"><cdr:nvSpPr><cdr:cNvPr id=\"2\" name=\"TextBox 1\"/>"
                           "<cdr:cNvSpPr txBox=\"1\"/></cdr:nvSpPr><cdr:spPr><a:xfrm" + a +
                           "><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></a:xfrm><a:prstGeom" + a +
                           " prst=\"rect\"><a:avLst/></a:prstGeom></cdr:spPr><cdr:txBody><a:bodyPr" + a +
                           " wrap=\"none\"/><a:lstStyle" + a + "/><a:p" + a +
                           "><a:r><a:t>Note</a:t></a:r></a:p></cdr:txBody></cdr:sp></cdr:relSizeAnchor></c:userShapes>";
  auto shapes = read_chart_user_shapes(text, kWidth, kHeight);
  ASSERT_TRUE(shapes) << shapes.error();
  EXPECT_TRUE(shapes->diagnostics.empty()) << shapes->diagnostics.front();
  ASSERT_EQ(shapes->shapes.size(), 1u);
  // From 0.25,0.5 to 0.5,1 the width is 0.25 * 1000000 and the height 0.5 * 500000, both 250000,
  // and the start is 250000 on either axis.
  EXPECT_EQ(describe(shapes->shapes[0]), "Shape 250000,250000 250000x250000");
  const auto* box = shapes->shapes[0].get<pml::ShapeElement>();
  ASSERT_TRUE(box && box->text_body);
  EXPECT_EQ(box->text_body->get().paragraphs.size(), 1u);
}

TEST(ChartUserShapes, ABadAnchorIsLeftOutWithItsMessageAndTheOthersStay) {
  struct Row {
    const char* label;
    std::string anchor;
    // An empty message means that only the common prefix is checked, because the rest is the shape
    // reader's wording.
    std::string message;
  };
  const std::string ext = "<cdr:ext cx=\"10\" cy=\"10\"/>";
  // In the first row both corners lie outside, yet the message names cdr:from: an anchor yields
  // one message, for the first problem met. Rejected texts are quoted as written, so an empty
  // cdr:y leaves the message ending in a blank.
  const std::vector<Row> rows = {
      {"a corner past the right edge", relative("1.5", "0.2", "1.6", "0.4", text_box()),
       "cdr:from lies outside the chart space (1.5, 0.2)"},
      {"a corner above the top", relative("0.1", "-0.1", "0.2", "0.4", text_box()),
       "cdr:from lies outside the chart space (0.1, -0.1)"},
      {"an end past the bottom", relative("0.1", "0.1", "0.2", "1.01", text_box()),
       "cdr:to lies outside the chart space (0.2, 1.01)"},
      {"not a number", relative("NaN", "0.1", "0.2", "0.4", text_box()), "cdr:from/cdr:x is not a finite number: NaN"},
      {"infinity", relative("0.1", "0.1", "INF", "0.4", text_box()), "cdr:to/cdr:x is not a finite number: INF"},
      {"no number at all", relative("0.1", "", "0.2", "0.4", text_box()), "cdr:from/cdr:y is not a finite number: "},
      {"an end before its start", relative("0.5", "0.1", "0.2", "0.4", text_box()), "cdr:to stands before cdr:from"},
      {"a missing end", "<cdr:relSizeAnchor xmlns:cdr=\"" + kDrawing + "\">" + corner("from", "0", "0") + text_box() +
                            "</cdr:relSizeAnchor>",
       "cdr:to has no cdr:x or cdr:y"},
      {"a negative size", absolute("0.1", "0.1", "<cdr:ext cx=\"-5\" cy=\"10\"/>", picture()),
       "cdr:ext has a negative or too large size (-5, 10)"},
      {"a size past any coordinate", absolute("0.1", "0.1", "<cdr:ext cx=\"5\" cy=\"99999999999999999\"/>", picture()),
       "cdr:ext has a negative or too large size (5, 99999999999999999)"},
      {"no size", absolute("0.1", "0.1", "", picture()), "cdr:ext has no readable cx or cy"},
      {"a size that is no number", absolute("0.1", "0.1", "<cdr:ext cx=\"wide\" cy=\"10\"/>", picture()),
       "cdr:ext has no readable cx or cy"},
      {"no shape", relative("0", "0", "1", "1", ""), "its anchor holds no shape"},
      {"a shape the shape reader refuses",
       relative("0", "0", "1", "1", "<cdr:sp><cdr:nvSpPr><cdr:cNvPr id=\"x\" name=\"A\"/><cdr:cNvSpPr/></cdr:nvSpPr>"
                                    "<cdr:spPr/><cdr:style/></cdr:sp>"),
       ""},
  };
  for (const Row& row : rows) {
    // The bad anchor between two good ones: both good ones are drawn.
    const Read got = read(relative("0", "0", "0.1", "0.1", text_box()) + row.anchor + relative("0", "0", "1", "1", arrow()));
    // The closing arrow covers the whole chart space, so it reads as 1000000x500000. Its presence
    // shows that reading went on after the bad anchor.
    EXPECT_EQ(got.frames, (std::vector<std::string>{"Shape 0,0 100000x50000", "Connector 0,0 1000000x500000"})) << row.label;
    ASSERT_EQ(got.diagnostics.size(), 1u) << row.label;
    // The number counts anchors from 1 and includes those left out: the bad anchor is the second
    // of three.
    const std::string prefix = "chart user shape 2 left out: ";
    // substr(0, n) shortens quietly when the text is shorter than the prefix, so a short message
    // fails the comparison without throwing.
    EXPECT_EQ(got.diagnostics[0].substr(0, prefix.size()), prefix) << row.label;
    if (!row.message.empty()) {
      EXPECT_EQ(got.diagnostics[0], prefix + row.message) << row.label;
    }
  }
}

TEST(ChartUserShapes, APartThatCannotBeReadIsRefusedWhole) {
  struct Row {
    const char* label;
    std::string bytes;
    std::string error;
  };
  // An empty input gets the same message as a wrong root. The first 400 characters of the cut part
  // end inside its only anchor, so the root is never closed; for the two malformed rows just the
  // refusal is checked, not its wording.
  const std::vector<Row> rows = {
      {"another root", "<c:chartSpace xmlns:c=\"" + kChart + "\"/>", "the drawing's root is not c:userShapes"},
      {"no root", "", "the drawing's root is not c:userShapes"},
      {"cut short", part(relative("0", "0", "1", "1", text_box())).substr(0, 400), ""},
      {"not XML", "<c:userShapes xmlns:c=\"" + kChart + "\"><cdr:relSizeAnchor", ""},
  };
  for (const Row& row : rows) {
    auto shapes = read_chart_user_shapes(row.bytes, kWidth, kHeight);
    // error() is read next, so a row that is unexpectedly accepted has to end the test here.
    ASSERT_FALSE(shapes) << row.label;
    if (!row.error.empty()) {
      EXPECT_EQ(shapes.error(), row.error) << row.label;
    }
  }
  // An empty drawing holds nothing and says nothing.
  auto empty = read_chart_user_shapes(part(""), kWidth, kHeight);
  // Unlike the empty input refused above, this part has the right root, so it succeeds with two
  // empty lists.
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->shapes.empty());
  EXPECT_TRUE(empty->diagnostics.empty());
}

}  // namespace
}  // namespace chart_user_shapes_test
}  // namespace kavlo::scene
