// Placeholder inheritance.
#include <gtest/gtest.h>

#include "pml/shape_tree/placeholder_match.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "shape_tree_testing.h"

namespace kavlo::pml {
namespace placeholder_match_test {
namespace {

using namespace shape_tree_testing;

// Checks which layout and master shapes a slide placeholder inherits from, and which placeholders
// count as titles. Each p:ph is given as markup that ph_sp wraps into a p:sp with a chosen id, so
// the matcher works on records the tree reader produced. The tables name the expected shapes by
// those ids.
std::string ph_sp(int id, const std::string& ph) { return sp(id, "", "<p:nvPr>" + ph + "</p:nvPr>"); }

// A null shape becomes nullopt, so a row can expect "no match" with the same comparison it uses
// for an id.
std::optional<std::uint32_t> matched_id(const ShapeElement* shape) {
  if (shape == nullptr) return std::nullopt;
  return parse_shape_id(shape->non_visual.c_nv_pr_source.view());
}

TEST(FindInheritedPlaceholders, MatchesByClassIdxAndType) {
  // Every shape has its own id, so a wrong match shows which shape was taken. Shape 4 is nested in
  // group 9, so it is found only if the search goes into groups.
  auto layout = read_tree(tree(ph_sp(2, "<p:ph type=\"dt\" idx=\"10\"/>") + ph_sp(3, "<p:ph type=\"obj\" idx=\"1\"/>") +
                               group(9, ph_sp(4, "<p:ph type=\"title\" idx=\"7\"/>")) +
                               ph_sp(5, "<p:ph type=\"ctrTitle\"/>") + ph_sp(6, "<p:ph type=\"other-kind\"/>")));
  ASSERT_TRUE(layout) << outcome(layout);
  auto master = read_tree(tree(ph_sp(20, "<p:ph type=\"body\" idx=\"1\"/>") + ph_sp(21, "<p:ph type=\"title\"/>")));
  ASSERT_TRUE(master) << outcome(master);
  struct Row {
    std::string ph;
    std::optional<std::uint32_t> layout_id;
    std::optional<std::uint32_t> master_id;
  };
  const Row rows[] = {
      {"<p:ph/>", 3, 20},                           // no type: body, meets obj with idx 1
      {"<p:ph type=\"dt\" idx=\"99\"/>", 2, std::nullopt},  // footer class ignores idx
      // Not the title with idx 7 (both have an idx), but the ctrTitle without one.
      {"<p:ph type=\"title\" idx=\"5\"/>", 5, 21},
      {"<p:ph type=\"title\"/>", 4, 21},                     // inside a group, then the title class
      {"<p:ph type=\"other-kind\"/>", 6, std::nullopt},
      {"<p:ph type=\"pic\"/>", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    auto slide = read_tree(tree(ph_sp(50, row.ph)));
    ASSERT_TRUE(slide) << row.ph;
    // ph refers into slide, which has to stay alive until the match below is done.
    const auto& ph = *slide->children[0].get<ShapeElement>()->non_visual.app_properties.placeholder;
    auto [from_layout, from_master] = find_inherited_placeholders(ph, &*layout, &*master);
    EXPECT_EQ(matched_id(from_layout), row.layout_id) << row.ph;
    EXPECT_EQ(matched_id(from_master), row.master_id) << row.ph;
  }
  auto slide = read_tree(tree(ph_sp(50, "<p:ph type=\"body\"/>")));
  ASSERT_TRUE(slide);
  const auto& ph = *slide->children[0].get<ShapeElement>()->non_visual.app_properties.placeholder;
  // The master match depends on the layout: shape 20 in this master is a body, yet a body
  // placeholder without a layout gets neither result.
  auto [no_layout, master_only] = find_inherited_placeholders(ph, nullptr, &*master);
  EXPECT_EQ(no_layout, nullptr);
  EXPECT_EQ(master_only, nullptr);
  EXPECT_EQ(placeholder_type_of(ph), PlaceholderTypeValue(PlaceholderType::Body));
}

// The one title rule: a placeholder of type title or ctrTitle, and nothing
// else, however close its name (a p:ph without type is body).
TEST(IsTitlePlaceholder, TitleAndCenteredTitleOnly) {
  const std::pair<std::string, bool> rows[] = {
      {"<p:ph type=\"title\"/>", true},       {"<p:ph type=\"ctrTitle\" idx=\"3\"/>", true},
      {"<p:ph/>", false},                       {"<p:ph type=\"subTitle\"/>", false},
      {"<p:ph type=\"vertTitle\"/>", false},   {"<p:ph type=\"other-kind\"/>", false},
  };
  for (const auto& [ph, title] : rows) {
    auto slide = read_tree(tree(ph_sp(50, ph)));
    ASSERT_TRUE(slide) << ph;
    const auto& placeholder = *slide->children[0].get<ShapeElement>()->non_visual.app_properties.placeholder;
    // The test on the record and the test on the type alone have to agree for every row; the idx
    // of 3 on the ctrTitle changes neither.
    EXPECT_EQ(is_title_placeholder(placeholder), title) << ph;
    EXPECT_EQ(in_title_class(placeholder_type_of(placeholder)), title) << ph;
  }
}

}  // namespace
}  // namespace placeholder_match_test
}  // namespace kavlo::pml
