// Reading a tree in place: a graphic frame read in one pass with its
// namespace closure gives the model that reading the frame alone over its
// outside bindings gives, and its refusals keep their messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shape_tree_testing.h"

namespace shape_tree_in_place_test {

using namespace kavlo::pml;
using namespace shape_tree_testing;

namespace {

// The cases below add attributes to the table by cutting the first six characters, "<a:tbl", and
// putting a longer opening in front of the rest, which begins with ">". The start tag must
// therefore stay free of attributes.
const std::string kTable =
    "<a:tbl><a:tblPr/><a:tblGrid><a:gridCol w=\"10\"/></a:tblGrid><a:tr h=\"5\"><a:tc><a:txBody><a:bodyPr/>"
    "<a:p><a:r><a:t>x</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc></a:tr></a:tbl>";

// `frame_text` as the only child of a group, declaring `extra`, that is the
// only child of a tree.
std::string tree_with(const std::string& extra, const std::string& frame_text) {
  // The extra text is joined straight to the tag name, so it has to begin with a space or be
  // empty.
  return tree("<p:grpSp" + extra + ">" + kGroupHeader + frame_text + "</p:grpSp>");
}

// Gives null unless the tree is exactly one group holding exactly one graphic frame. The result
// points into the tree passed in and must not outlive it.
const GraphicFrame* frame_in(const GroupShape& g) {
  if (g.children.size() != 1) return nullptr;
  const auto* inner = g.children[0].get<GroupShape>();
  if (!inner || inner->children.size() != 1) return nullptr;
  return inner->children[0].get<GraphicFrame>();
}

// The entry for r must stay at index 3, since the test below overwrites it by position.
NamespaceBindings outside_with(const NamespaceBindings& extra) {
  NamespaceBindings out = {{"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
                           {"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
                           {"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
                           {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}};
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// The declarations as text and as bindings must agree, because one feeds the read inside the tree
// and the other the read of the frame alone.
struct FrameCase {
  const char* name;
  std::string declarations;   // on the group around the frame
  NamespaceBindings extra;    // the same, as bindings
  std::string frame_text;
  std::vector<RetainedAttribute> root_attributes;  // expected on the frame
};

TEST(ShapeTreeInPlace, FrameReadInOnePassEqualsTheFrameReadAlone) {
  const std::string dgm =
      "<dgm:relIds xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" r:dm=\"rId1\" "
      "r:lo=\"rId2\" r:qs=\"rId3\" r:cs=\"rId4\"/>";
  // The expected attributes list outside bindings the frame uses, but not a and p, which the
  // frames use without an entry here. In the first case mc:Ignorable="x" brings in both mc and x.
  // In the second, a:graphicData binds x again, so x:k on the table needs nothing from the group
  // and the list is empty. An r bound to another URI is accepted in the last case because nothing
  // in the frame uses it.
  const std::vector<FrameCase> cases = {
      {"a table using an outside prefix only in mc:Ignorable",
       " xmlns:x=\"urn:x\"",
       {{"x", "urn:x"}},
       frame(5, kTableUri, "<a:tbl mc:Ignorable=\"x\"" + kTable.substr(6)),
       {{"xmlns:mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"}, {"xmlns:x", "urn:x"}}},
      {"a declaration on a:graphicData covers the table",
       " xmlns:x=\"urn:x\"",
       {{"x", "urn:x"}},
       "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"F\"/><p:cNvGraphicFramePr/><p:nvPr/>"
       "</p:nvGraphicFramePr><p:xfrm/><a:graphic><a:graphicData xmlns:x=\"urn:inner\" uri=\"" +
           kTableUri + "\"><a:tbl x:k=\"1\"" + kTable.substr(6) + "</a:graphicData></a:graphic></p:graphicFrame>",
       {}},
      {"an unused outside binding is not declared", " xmlns:y=\"urn:y\"", {{"y", "urn:y"}},
       frame(5, kTableUri, kTable), {}},
      {"a prefix used in the transform and the extension list",
       " xmlns:x=\"urn:x\" xmlns:y=\"urn:y\"",
       {{"x", "urn:x"}, {"y", "urn:y"}},
       "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"F\"/><p:cNvGraphicFramePr/><p:nvPr/>"
       "</p:nvGraphicFramePr><p:xfrm x:k=\"1\"/><a:graphic><a:graphicData uri=\"" +
           kTableUri + "\">" + kTable + "</a:graphicData></a:graphic><p:extLst><y:e/></p:extLst></p:graphicFrame>",
       {{"xmlns:x", "urn:x"}, {"xmlns:y", "urn:y"}}},
      {"a chart", "", {}, frame(5, kChartUri, kChart),
       {{"xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}}},
      {"a diagram keeps the closure as its scope", " xmlns:y=\"urn:y\"", {{"y", "urn:y"}},
       frame(5, "http://schemas.openxmlformats.org/drawingml/2006/diagram", dgm),
       {{"xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}}},
      {"r bound elsewhere and unused by the frame", " xmlns:r=\"urn:not-relationships\"", {},
       frame(5, kTableUri, kTable), {}},
  };
  for (const auto& c : cases) {
    const std::string text = tree_with(c.declarations, c.frame_text);
    auto g = read_tree(text);
    ASSERT_TRUE(g) << c.name << ": " << g.error().message();
    const auto* in_tree = frame_in(*g);
    ASSERT_TRUE(in_tree) << c.name;
    EXPECT_EQ(in_tree->root_attributes, c.root_attributes) << c.name;
    NamespaceBindings outside = outside_with(c.extra);
    // The group's declaration of r hides the outer one, so the entry is replaced; appending would
    // leave two bindings for one prefix.
    if (c.declarations.find("not-relationships") != std::string::npos)
      outside[3].second = "urn:not-relationships";
    auto alone = read_graphic_frame_element(c.frame_text, outside);
    ASSERT_TRUE(alone) << c.name << ": " << alone.error().message();
    // The frame read within the tree and the one read by itself must match as whole models, not
    // only in the attributes checked above.
    EXPECT_EQ(*in_tree, *alone) << c.name;
    // The written tree is compared with what it gives after another read and write, not with the
    // input text, so this checks that the output is stable.
    EXPECT_EQ(write_tree(*g), write_tree(*read_tree(write_tree(*g)))) << c.name;
  }
}

TEST(ShapeTreeInPlace, FrameRefusalsKeepTheirMessages) {
  const std::string nv =
      "<p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"F\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>";
  const std::string graphic =
      "<a:graphic><a:graphicData uri=\"" + kTableUri + "\">" + kTable + "</a:graphicData></a:graphic>";
  struct Case {
    const char* name;
    std::string declarations;
    std::string frame_text;
    std::string expected;
  };
  // The second case repeats the order fault of the first and adds a doubled k further on; the
  // doubled attribute is reported although it stands later. Its byte 700 is more than the frame
  // alone has before that tag, so it counts the tree and group around it, and changing their
  // shared header text moves the number. The third case is the counterpart of the unused r above:
  // the same binding is refused once the frame uses it.
  const std::vector<Case> cases = {
      {"order", "", "<p:graphicFrame><p:xfrm/>" + nv + graphic + "</p:graphicFrame>",
       "invalid value: p:xfrm must immediately follow p:nvGraphicFramePr"},
      {"a malformed tag after an order fault is reported first", "",
       "<p:graphicFrame><p:xfrm/>" + nv + "<a:graphic><a:graphicData uri=\"" + kTableUri +
           "\"><a:tbl k=\"1\" k=\"2\"" + kTable.substr(6) + "</a:graphicData></a:graphic></p:graphicFrame>",
       "XML attribute error: error while parsing attribute: duplicate attribute k at byte 700"},
      {"r bound elsewhere and used by the frame", " xmlns:r=\"urn:not-relationships\"",
       frame(5, kChartUri, kChart),
       "invalid value: xmlns:r conflicts with the fixed writer namespace"},
      {"a missing payload", "",
       "<p:graphicFrame>" + nv + "<p:xfrm/><a:graphic><a:graphicData uri=\"" + kTableUri +
           "\"/></a:graphic></p:graphicFrame>",
       "missing required element: a:graphicData payload"},
  };
  for (const auto& c : cases) {
    auto g = read_tree(tree_with(c.declarations, c.frame_text));
    // Full messages are compared, so the error kind in front and the offset at the end are fixed
    // along with the wording.
    EXPECT_EQ(outcome(g), c.expected) << c.name;
  }
}

}  // namespace

}  // namespace shape_tree_in_place_test
