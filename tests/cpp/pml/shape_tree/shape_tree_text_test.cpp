// The text view of a shape tree: root view, removal by id, append, the empty
// tree and copies.
#include "pml/shape_tree/shape_tree_text.h"

#include <gtest/gtest.h>

#include "pml/shape_tree/ids/shape_ids.h"
#include "shape_tree_testing.h"

namespace kavlo::pml {
namespace shape_tree_text_test {
namespace {

using namespace shape_tree_testing;

// Content the model keeps as text and not as a child. It declares its own x prefix, so it can be
// put into any of the trees below.
const std::string kExt = "<p:extLst><p:ext uri=\"{X}\"><x:y xmlns:x=\"urn:x\"/></p:ext></p:extLst>";

// The fallback shape's id is 100 above the frame's, so alternate(3) holds frame 3 and shape 103,
// and a lookup of 3 can match nothing but the choice frame.
std::string alternate(int id) {
  return "<mc:AlternateContent><mc:Choice Requires=\"a\">" + frame(id, kChartUri, kChart) +
         "</mc:Choice><mc:Fallback>" + sp(id + 100) + "</mc:Fallback></mc:AlternateContent>";
}

std::vector<std::string> child_texts(const std::string& text) {
  // The view gives start and end offsets into text, the end being exclusive, so the slices below
  // are the exact source bytes.
  auto view = shape_tree_root_view(text);
  // ASSERT cannot be used in a function that returns a value. A failed view is reported here and
  // gives an empty list.
  EXPECT_TRUE(view) << outcome(view);
  std::vector<std::string> out;
  if (view)
    for (auto r : *view) out.push_back(text.substr(r.start, r.end - r.start));
  return out;
}

TEST(ShapeTreeRootView, ListsEveryModelledChildAndSkipsTheRest) {
  const std::string text = tree(sp(2) + "<p:unknown a=\"1\"/>" + alternate(3) + group(4, sp(5)) + kCxn + kExt);
  const auto children = child_texts(text);
  // The unknown element and the extension list are left out, and shape 5 is not listed by itself
  // because it is part of its group's range.
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(children[0], sp(2));
  EXPECT_EQ(children[1], alternate(3));
  EXPECT_EQ(children[2], group(4, sp(5)));
  EXPECT_EQ(children[3], kCxn);
  auto model = read_tree(text);
  ASSERT_TRUE(model) << outcome(model);
  // The view and the model must agree on the number of children, since removal relies on positions
  // in the one matching the other.
  EXPECT_EQ(model->children.size(), children.size());

  auto skeleton = shape_tree_to_xml(new_group_skeleton_xml());
  ASSERT_TRUE(skeleton);
  EXPECT_TRUE(child_texts(*skeleton).empty());
  EXPECT_NE(skeleton->find(R"(<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>)"),
            std::string::npos)
      << *skeleton;

  auto view = shape_tree_root_view("<p:spTree" + kDecl + ">" + kGroupHeader + "<p:sp/></p:spTree>");
  EXPECT_FALSE(view);  // a child that does not read fails the view
  // The view does not ask for the group header or for namespace declarations, while the full
  // reader refuses a tree without p:nvGrpSpPr.
  EXPECT_EQ(outcome(shape_tree_root_view("<p:spTree/>")), "ok");
  EXPECT_FALSE(shape_tree_root_view("no element"));
}

TEST(RemoveShapeId, CutsTheFirstTopLevelChildAndKeepsEverythingElse) {
  // body and expected_body are the contents of the tree before and after the removal; removes
  // tells whether a top-level child with that id exists.
  struct Row {
    std::string name;
    std::string body;
    std::uint32_t id;
    bool removes;
    std::string expected_body;
  };
  const Row rows[] = {
      {"before a retained extension list", sp(2) + sp(3) + kExt, 2, true, sp(3) + kExt},
      {"last child", sp(2) + sp(3) + kExt, 3, true, sp(2) + kExt},
      {"id only inside a group", group(4, sp(5)) + sp(6), 5, false, group(4, sp(5)) + sp(6)},
      {"the group itself", sp(2) + group(4, sp(5)) + sp(6), 4, true, sp(2) + sp(6)},
      {"two children with one id: the first", sp(2) + "<p:x/>" + sp(2), 2, true, "<p:x/>" + sp(2)},
      {"alternate content by its choice frame", alternate(3) + sp(2), 3, true, sp(2)},
      {"absent", sp(2), 9, false, sp(2)},
  };
  for (const Row& row : rows) {
    auto model = read_tree(tree(row.body));
    ASSERT_TRUE(model) << row.name << ": " << outcome(model);
    const std::string before = write_tree(*model);
    // The outer result reports a failure and the inner optional an absent id, so not finding the
    // id counts as success with nothing removed.
    auto removed = remove_shape_id(*model, row.id);
    ASSERT_TRUE(removed) << row.name << ": " << outcome(removed);
    EXPECT_EQ(removed->has_value(), row.removes) << row.name;
    if (*removed) {
      EXPECT_EQ(shape_id(**removed), row.id) << row.name;
    }
    auto expected = read_tree(tree(row.expected_body));
    ASSERT_TRUE(expected);
    // The expected body is read and written again, so both sides have passed through the same
    // writer.
    EXPECT_EQ(write_tree(*model), write_tree(*expected)) << row.name;
    if (!row.removes) {
      EXPECT_EQ(write_tree(*model), before) << row.name;
    }
  }
}

TEST(RemoveShapeId, RefusesATreeNestedTooDeepAndLeavesItAlone) {
  auto model = read_tree(tree(sp(2)));
  ASSERT_TRUE(model);
  auto deep = read_tree(tree(sp(9)));
  ASSERT_TRUE(deep);
  // Build 33 levels by hand: the reader refuses them already.
  ShapeTreeChild inner = deep->children[0];
  // Each round wraps the previous value in a new group, so after 33 rounds shape 9 lies under 33
  // groups, one more than the limit.
  for (int level = 0; level < 33; ++level) {
    GroupShape g;
    g.children.push_back(std::move(inner));
    inner = ShapeTreeChild{Boxed<GroupShape>(std::move(g))};
  }
  model->children.push_back(std::move(inner));
  // Taken before the call so that the whole model can be compared after the refusal.
  const GroupShape before = *model;
  // Id 2 is a plain top-level shape that is not nested at all; it is the depth of its sibling that
  // makes the removal fail.
  auto removed = remove_shape_id(*model, 2);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(),
            "invalid value: group and alternate content nesting exceeds limit 32, offending depth 33");
  EXPECT_EQ(*model, before);
}

TEST(RemoveShapeId, RefusesWhenTheWrittenTextShowsOtherChildren) {
  // Alternate content under an undeclared mc prefix is retained content in
  // the model, but the written tree declares mc, so its text shows one
  // child more than the model holds: removal must not cut by position.
  const std::string text = "<p:spTree" + kDecl + ">" + kGroupHeader + "<mc:AlternateContent><mc:Choice Requires=\"p\">" +
                           frame(11, kChartUri, kChart) + "</mc:Choice></mc:AlternateContent>" + sp(2) + "</p:spTree>";
  auto model = read_tree(text);
  ASSERT_TRUE(model) << outcome(model);
  // Just shape 2 is modelled, at position 0, where the written text shows the alternate content
  // instead.
  ASSERT_EQ(model->children.size(), 1u);
  const GroupShape before = *model;
  auto removed = remove_shape_id(*model, 2);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(), "invalid value: shape id 2 disappeared during removal");
  EXPECT_EQ(*model, before);
}

TEST(ShiftSlotsAfterInsert, AppendsBeforeTrailingContent) {
  auto model = read_tree(tree(sp(2) + kExt));
  ASSERT_TRUE(model);
  auto extra = read_tree(tree(sp(3)));
  ASSERT_TRUE(extra);
  // The new child goes after the last child, and the extension list, at slot 1 behind one shape,
  // has to move to slot 2. Left at slot 1 it would be written between the two shapes.
  shift_slots_after_insert(*model, extra->children[0]);
  auto expected = read_tree(tree(sp(2) + sp(3) + kExt));
  ASSERT_TRUE(expected);
  EXPECT_EQ(write_tree(*model), write_tree(*expected));

  GroupShape empty = new_group_skeleton_xml();
  // Without children the trailing content sits at slot 0, and it must still move to 1 to stay
  // behind the first child appended.
  empty.fragments.push_back(ShapeFragment{SharedText(kExt), 0});
  shift_slots_after_insert(empty, extra->children[0]);
  EXPECT_EQ(empty.fragments[0].slot, 1u);
  EXPECT_EQ(empty.children.size(), 1u);
}

TEST(CopyShapeTree, IsIndependentAndWritesTheSameBytes) {
  auto model = read_tree(tree(group(4, group(5, group(6, sp(7)))) + alternate(3)));
  ASSERT_TRUE(model);
  ShapeTreeChild copy = copy_shape_tree(model->children[0]);
  EXPECT_EQ(copy, model->children[0]);
  // Access through the non-const copy gives it its own record at each group on the way down, so
  // the rename does not reach the model.
  auto* deepest = copy.get<GroupShape>()->children[0].get<GroupShape>()->children[0].get<GroupShape>();
  deepest->children[0].get<ShapeElement>()->non_visual.name = "renamed";
  EXPECT_NE(copy, model->children[0]);
  EXPECT_EQ(model->children[0].get<GroupShape>()->children[0].get<GroupShape>()->children[0].get<GroupShape>()
                ->children[0].get<ShapeElement>()->non_visual.name,
            "S7");
  ShapeTreeChild alt = copy_shape_tree(model->children[1]);
  auto copied = serialize_shape(alt);
  auto original = serialize_shape(model->children[1]);
  ASSERT_TRUE(copied && original);
  // Alternate content must serialize to the same text from the copy as from the original.
  EXPECT_EQ(*copied, *original);
}

}  // namespace
}  // namespace shape_tree_text_test
}  // namespace kavlo::pml
