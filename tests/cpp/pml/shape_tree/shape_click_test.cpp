// The click action of each kind of shape-tree child, read from its p:cNvPr.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pml/shape_tree/shape_click.h"
#include "shape_tree_testing.h"

namespace kavlo::pml {
namespace shape_click_test {
namespace {

using namespace shape_tree_testing;

// Checks how the click action of a shape-tree child is read and how it is edited. The reading
// tests splice links into the p:cNvPr of child markup, read the tree and query its first child;
// the result is a reference, an empty optional when there is no link, or a fault. The editing
// tests work on bare markup strings and compare the whole output, so a change to a neighbouring
// element or attribute shows up too.
const std::string kLink = "<a:hlinkClick r:id=\"rId4\" action=\"ppaction://hlinksldjump\"/>";

// Opens the self-closed p:cNvPr to hold the link: name="S2"/> becomes name="S2">, the link, then
// </p:cNvPr>. The name must be the last attribute, because a tag that is not found makes replace
// throw std::out_of_range. Only the first occurrence changes.
std::string with_link(std::string child, const std::string& name_attr, const std::string& link) {
  const std::string tag = "name=\"" + name_attr + "\"/>";
  child.replace(child.find(tag), tag.size(), "name=\"" + name_attr + "\">" + link + "</p:cNvPr>");
  return child;
}

std::expected<std::optional<ClickActionRef>, ClickActionFault> read_first(const std::string& child) {
  // The qualified name is needed because the local variable tree already hides the helper function
  // inside its own initializer.
  auto tree = read_tree(shape_tree_testing::tree(child));
  EXPECT_TRUE(tree) << outcome(tree);
  return read_click_action(tree->children.front());
}

TEST(ReadClickAction, EveryKindKeepsItsLinkInItsNonVisualProperties) {
  const ClickActionRef jump{"ppaction://hlinksldjump", "rId4"};
  // In the group row the inner shape 5 has no link, so the answer has to come from the group's own
  // p:cNvPr.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"shape", with_link(sp(2), "S2", kLink)},
      {"picture", with_link(kPic, "P", kLink)},
      {"connector", with_link(kCxn, "C", kLink)},
      {"group", with_link(group(4, sp(5)), "G", kLink)},
      {"frame", with_link(frame(6, kChartUri, kChart), "F", kLink)},
  };
  for (const auto& [name, child] : rows) {
    auto read = read_first(child);
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(*read, std::optional<ClickActionRef>(jump)) << name;
  }
}

TEST(ReadClickAction, NoneDuplicateAndNestedElements) {
  auto none = read_first(sp(2));
  ASSERT_TRUE(none);
  // The outer expected holds a value and the inner optional is empty: having no link is a normal
  // result, not a fault.
  EXPECT_FALSE(none->has_value());
  // The two links are identical and still count as a duplicate; their content does not settle it.
  auto twice = read_first(with_link(sp(2), "S2", kLink + kLink));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), ClickActionFault::Duplicate);
  // A hover link and a link inside an extension are not the click action.
  auto other = read_first(with_link(sp(2), "S2", "<a:hlinkHover r:id=\"rId1\"/><a:extLst><a:ext uri=\"x\">"
                                                 "<a:hlinkClick r:id=\"rId2\"/></a:ext></a:extLst>"));
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_value());
  auto address = read_first(with_link(sp(2), "S2", "<a:hlinkClick r:id=\"rId7\"/>"));
  ASSERT_TRUE(address);
  // An absent action attribute reads as nullopt, not as an empty string.
  EXPECT_EQ(**address, (ClickActionRef{std::nullopt, "rId7"}));
  // A link whose attributes cannot be read is malformed, not absent.
  auto tree = read_tree(shape_tree_testing::tree(sp(2)));
  ASSERT_TRUE(tree) << outcome(tree);
  ShapeTreeChild& child = tree->children.front();
  // An attribute without a value is not well-formed XML, so the text is put straight into the
  // source of a tree that has already been read.
  child.get<ShapeElement>()->non_visual.c_nv_pr_source =
      SharedText(std::string("<p:cNvPr id=\"2\" name=\"S2\"><a:hlinkClick r:id=\"rId7\" action/></p:cNvPr>"));
  auto malformed = read_click_action(child);
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error(), ClickActionFault::Malformed);
  EXPECT_EQ(click_action_fault_text(malformed.error()), "malformed a:hlinkClick");
  EXPECT_EQ(click_action_fault_text(ClickActionFault::Duplicate), "duplicate a:hlinkClick");
}

}  // namespace
}  // namespace shape_click_test
}  // namespace kavlo::pml

namespace kavlo::pml {
namespace shape_click_test {
namespace {

TEST(EditClickChildren, InsertsReplacesAndRemovesOnlyTheLink) {
  const std::string ns_a = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
  const std::string ns_r = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  // The flag selects the kind of link: true writes the slide jump action, false leaves the action
  // attribute out.
  const ClickActionEdit jump{"rId3", true};
  const ClickActionEdit address{"rId4", false};
  struct Row {
    std::string name;
    std::string children;
    std::optional<ClickActionEdit> edit;
    std::string expected;
  };
  // A new link declares both prefixes itself and goes ahead of a:extLst. An existing link is
  // edited in place: rId1 becomes rId3 where it stands, a missing action is added at the end, and
  // the tooltip and a:snd stay. With no r:id to replace, only xmlns:r is added. Removal takes the
  // link with its children but keeps the a:hlinkHover that uses the same rId1.
  const std::vector<Row> rows = {
      {"insert jump", "<a:extLst/>", jump,
       "<a:hlinkClick " + ns_a + " " + ns_r + " r:id=\"rId3\" action=\"ppaction://hlinksldjump\"/><a:extLst/>"},
      {"insert address", "", address, "<a:hlinkClick " + ns_a + " " + ns_r + " r:id=\"rId4\"/>"},
      {"jump to address keeps the rest", "<a:hlinkClick r:id=\"rId1\" action=\"ppaction://hlinksldjump\" tooltip=\"t\">"
       "<a:snd r:embed=\"rId2\"/></a:hlinkClick><a:extLst/>", address,
       "<a:hlinkClick r:id=\"rId4\" tooltip=\"t\"><a:snd r:embed=\"rId2\"/></a:hlinkClick><a:extLst/>"},
      {"address to jump", "<a:hlinkClick tooltip=\"t\" r:id=\"rId1\"/>", jump,
       "<a:hlinkClick tooltip=\"t\" r:id=\"rId3\" action=\"ppaction://hlinksldjump\"/>"},
      {"missing id", "<a:hlinkClick action=\"ppaction://noaction\"/>", address,
       "<a:hlinkClick " + ns_r + " r:id=\"rId4\"/>"},
      {"remove", "<a:extLst/><a:hlinkClick r:id=\"rId1\"><a:snd/></a:hlinkClick><a:hlinkHover r:id=\"rId1\"/>",
       std::nullopt, "<a:extLst/><a:hlinkHover r:id=\"rId1\"/>"},
      {"remove nothing", "<a:hlinkHover r:id=\"rId1\"/>", std::nullopt, "<a:hlinkHover r:id=\"rId1\"/>"},
  };
  for (const Row& row : rows) EXPECT_EQ(edit_click_children(row.children, row.edit), row.expected) << row.name;
}

TEST(EditClickElement, OpensAnEmptyElementForANewLink) {
  const ClickActionEdit address{"rId4", false};
  EXPECT_EQ(edit_click_element("<p:cNvPr id=\"2\" name=\"S\"/>", address),
            "<p:cNvPr id=\"2\" name=\"S\"><a:hlinkClick xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
            " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"rId4\"/></p:cNvPr>");
  // With nothing to remove, the element stays self-closed; in the next check, removing the only
  // child leaves an open and close pair that is not collapsed.
  EXPECT_EQ(edit_click_element("<p:cNvPr id=\"2\"/>", std::nullopt), "<p:cNvPr id=\"2\"/>");
  EXPECT_EQ(edit_click_element("<p:cNvPr id=\"2\"><a:hlinkClick r:id=\"rId1\"/></p:cNvPr>", std::nullopt),
            "<p:cNvPr id=\"2\"></p:cNvPr>");
}

}  // namespace
}  // namespace shape_click_test
}  // namespace kavlo::pml
