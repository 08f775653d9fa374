// Copies of a shape tree share their children until one copy changes one:
// the change reaches that copy only, the other still writes what it was
// read from, and only the records on the path to the change are copied.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "shape_tree_testing.h"

namespace shape_tree_sharing_test {

using namespace kavlo;
using namespace kavlo::pml;
using namespace shape_tree_testing;

namespace {

const std::string kSource = tree(sp(2) + group(3, sp(4) + group(5, sp(6))) + sp(7));

GroupShape read_ok(const std::string& xml) {
  auto read = read_tree(xml);
  EXPECT_TRUE(read) << outcome(read);
  return read ? std::move(*read) : GroupShape{};
}

template <class T>
const Boxed<T>& boxed(const ShapeTreeChild& child) {
  return std::get<Boxed<T>>(child.value);
}

// The group reached by `path` (each index a child of the group before).
const GroupShape& group_at(const GroupShape& root, const std::vector<std::size_t>& path) {
  const GroupShape* at = &root;
  for (std::size_t i : path) at = at->children[i].get<GroupShape>();
  return *at;
}

TEST(ShapeTreeSharing, ACopySharesEveryChild) {
  const GroupShape source = read_ok(kSource);
  const GroupShape copy = source;
  ASSERT_EQ(copy.children.size(), source.children.size());
  for (std::size_t i = 0; i < source.children.size(); ++i) {
    const auto& a = source.children[i].value;
    const auto& b = copy.children[i].value;
    ASSERT_EQ(a.index(), b.index());
    std::visit([&](const auto& box) { EXPECT_TRUE(box.same(std::get<std::decay_t<decltype(box)>>(b))) << i; }, a);
  }
  EXPECT_EQ(copy, source);
}

// Each change through the copy, made the ways edits make them: the copy
// shows it, the source is unchanged and still writes its own bytes, and
// the children the change did not reach stay shared.
TEST(ShapeTreeSharing, AChangeThroughACopyStaysInTheCopy) {
  struct Case {
    const char* name;
    void (*change)(GroupShape&);
    std::vector<std::size_t> unshared;  // top-level children the change copies
    bool changes = true;                // whether the copy differs afterwards
  };
  const std::vector<Case> cases = {
      {"append a child", [](GroupShape& g) { g.children.push_back(g.children.front()); }, {}},
      {"rename a top-level shape", [](GroupShape& g) { g.children[0].get<ShapeElement>()->non_visual.name = "x"; },
       {0}},
      {"rename a shape two groups down",
       [](GroupShape& g) {
         g.children[1].get<GroupShape>()->children[1].get<GroupShape>()->children[0].get<ShapeElement>()->non_visual
             .name = "deep";
       },
       {1}},
      {"drop a child of a group",
       [](GroupShape& g) {
         auto& inner = g.children[1].get<GroupShape>()->children;
         inner.erase(inner.begin());
       },
       {1}},
      {"unshare without a change", [](GroupShape& g) { g.children[2].unshare(); }, {2}, false},
  };
  const GroupShape source = read_ok(kSource);
  const std::string written = write_tree(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupShape copy = source;
    c.change(copy);
    EXPECT_EQ(write_tree(source), written);
    EXPECT_EQ(source, read_ok(kSource));
    if (c.changes) {
      EXPECT_NE(copy, source);
    } else {
      EXPECT_EQ(copy, source);
      EXPECT_EQ(write_tree(copy), written);
    }
    for (std::size_t i = 0; i < source.children.size() && i < copy.children.size(); ++i) {
      const bool unshared = std::find(c.unshared.begin(), c.unshared.end(), i) != c.unshared.end();
      const bool same = std::visit(
          [&](const auto& box) {
            using B = std::decay_t<decltype(box)>;
            const B* other = std::get_if<B>(&copy.children[i].value);
            return other != nullptr && box.same(*other);
          },
          source.children[i].value);
      EXPECT_EQ(same, !unshared) << "child " << i;
    }
  }
}

// A change deep in a group copies the groups on its path, not their other
// children.
TEST(ShapeTreeSharing, ADeepChangeCopiesOnlyItsPath) {
  const GroupShape source = read_ok(kSource);
  GroupShape copy = source;
  copy.children[1].get<GroupShape>()->children[1].get<GroupShape>()->children[0].get<ShapeElement>()->non_visual.name =
      "deep";
  const GroupShape& outer = group_at(source, {1});
  const GroupShape& outer_copy = group_at(copy, {1});
  EXPECT_TRUE(boxed<ShapeElement>(outer.children[0]).same(boxed<ShapeElement>(outer_copy.children[0])));
  EXPECT_FALSE(boxed<GroupShape>(outer.children[1]).same(boxed<GroupShape>(outer_copy.children[1])));
  EXPECT_EQ(group_at(source, {1, 1}).children[0].get<ShapeElement>()->non_visual.name, "S6");
  EXPECT_EQ(group_at(copy, {1, 1}).children[0].get<ShapeElement>()->non_visual.name, "deep");
}

// A copy made while the source's child is held for change takes the value
// as it is then; the change afterwards goes through a fresh non-const
// access, which gives the source its own record again.
TEST(ShapeTreeSharing, TheSourceChangedAfterACopyLeavesTheCopy) {
  GroupShape source = read_ok(kSource);
  const GroupShape copy = source;
  source.children[0].get<ShapeElement>()->non_visual.name = "changed";
  EXPECT_EQ(copy.children[0].get<ShapeElement>()->non_visual.name, "S2");
  EXPECT_EQ(copy, read_ok(kSource));
  EXPECT_EQ(source.children[0].get<ShapeElement>()->non_visual.name, "changed");
}

}  // namespace

}  // namespace shape_tree_sharing_test
