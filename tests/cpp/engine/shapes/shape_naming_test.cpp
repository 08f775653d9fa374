// Renaming a shape of each kind: only the name attribute of its p:cNvPr
// changes, characters XML cannot carry are refused, alternate content
// cannot be renamed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck_fixture.h"
#include "engine/shapes/naming.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/shape_tree_writer.h"

namespace kavlo {
namespace shape_naming_test {
namespace {

using namespace deck_fixture;
using engine::PartOwner;
namespace shapes = engine::shapes;

// Paths used below: {0} is a shape, {1} a connector, {2} a group, {2, 0} the shape inside it, {3}
// a graphic frame and {4} a shape without a name attribute. The descr and title attributes are
// there to prove that neighbours of the name survive.
const std::string kChildren =
    "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Old\" descr=\"d\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>"
    "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"3\" name=\"Line\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr/></p:cxnSp>"
    "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"4\" name=\"Group\" title=\"t\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"Inner\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>"
    "</p:grpSp>"
    "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"6\" name=\"Frame\"/><p:cNvGraphicFramePr/><p:nvPr/>"
    "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1\" cy=\"1\"/></p:xfrm><a:graphic>"
    "<a:graphicData uri=\"urn:x\"><x:y xmlns:x=\"urn:x\"/></a:graphicData></a:graphic></p:graphicFrame>"
    "<p:sp><p:nvSpPr><p:cNvPr id=\"7\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>";

// The paths in the tests assume that the slide holds no shapes before the inserted ones.
engine::Presentation naming_deck() {
  Deck d = basic_deck(1);
  std::string& part = d.parts["/ppt/slides/slide1.xml"];
  part.insert(part.find("</p:spTree>"), kChildren);
  return load_deck(d);
}

// Follows the path one index at a time and steps into a child's list when that child is a group.
// The path must not be empty, and every index but the last must name a group, since otherwise the
// next index would be looked up in the same list again.
std::string shape_xml(const engine::Presentation& doc, std::vector<std::size_t> path) {
  const auto* children = &doc.slides[0].slide->common_data.shape_tree.children;
  const pml::ShapeTreeChild* child = nullptr;
  for (std::size_t i : path) {
    child = &(*children)[i];
    if (const auto* g = child->get<pml::GroupShape>()) children = &g->children;
  }
  auto xml = pml::serialize_shape(*child);
  return xml ? *xml : "failed";
}

TEST(SetShapeName, ChangesOnlyTheNameOfEveryKind) {
  struct Row {
    std::vector<std::size_t> path;
    std::string before;
    std::string after;
  };
  // The last row has no name to replace, so its search text is the id, and the new attribute is
  // expected right after it.
  const std::vector<Row> rows = {
      {{0}, "name=\"Old\"", "name=\"A &amp; &lt;B\""},
      {{1}, "name=\"Line\"", "name=\"A &amp; &lt;B\""},
      {{2}, "name=\"Group\"", "name=\"A &amp; &lt;B\""},
      {{2, 0}, "name=\"Inner\"", "name=\"A &amp; &lt;B\""},
      {{3}, "name=\"Frame\"", "name=\"A &amp; &lt;B\""},
      {{4}, "id=\"7\"", "id=\"7\" name=\"A &amp; &lt;B\""},
  };
  for (const Row& row : rows) {
    engine::Presentation doc = naming_deck();
    std::string expected = shape_xml(doc, row.path);
    // The expected text is the shape's own earlier output with one attribute swapped, so any other
    // difference in the output fails the test. For the group, the first match lies in its own tag,
    // ahead of the inner shape.
    expected.replace(expected.find(row.before), row.before.size(), row.after);
    // The name is passed unescaped; the writer has to turn & and < into entities.
    auto done = shapes::set_shape_name_at(doc, PartOwner::slide(0), row.path, "A & <B");
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(shape_xml(doc, row.path), expected) << row.before;
  }
}

TEST(SetShapeName, RefusesWhatXmlCannotCarry) {
  engine::Presentation doc = naming_deck();
  const std::string before = shape_xml(doc, {0});
  // The message counts characters from 1, so the one after "ab" is character 3.
  auto done = shapes::set_shape_name_at(doc, PartOwner::slide(0), std::vector<std::size_t>{0}, "ab\x01");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(),
            "set name failed: invalid value: shape name holds U+0001 at character 3, a character XML 1.0 cannot carry");
  EXPECT_EQ(shape_xml(doc, {0}), before);
  // The tree has five children, so 9 names nothing; the message prints the whole path.
  auto missing = shapes::set_shape_name_at(doc, PartOwner::slide(0), std::vector<std::size_t>{9}, "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "set name failed: missing shape at [9]");
}

}  // namespace
}  // namespace shape_naming_test
}  // namespace kavlo

namespace kavlo {
namespace shape_naming_test {
namespace {

TEST(SetShapeName, TheSameNameLeavesTheTagAsWritten) {
  deck_fixture::Deck d = deck_fixture::basic_deck(1);
  std::string& part = d.parts["/ppt/slides/slide1.xml"];
  // Single quotes, a double space and a space before the slash are details that writing the tag
  // anew would lose.
  part.insert(part.find("</p:spTree>"),
              "<p:sp><p:nvSpPr><p:cNvPr id='2'  name='Same' /><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>");
  engine::Presentation doc = deck_fixture::load_deck(d);
  auto done = engine::shapes::set_shape_name_at(doc, engine::PartOwner::slide(0), std::vector<std::size_t>{0}, "Same");
  ASSERT_TRUE(done);
  const auto& shape = *doc.slides[0].slide->common_data.shape_tree.children[0].get<pml::ShapeElement>();
  // The kept source of the tag must be byte for byte what was read, so setting an equal name may
  // not count as a change.
  EXPECT_EQ(shape.non_visual.c_nv_pr_source.view(), "<p:cNvPr id='2'  name='Same' />");
}

}  // namespace
}  // namespace shape_naming_test
}  // namespace kavlo
