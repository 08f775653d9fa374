/*
 * Checks that a Box can stand in for std::optional: the same calls, the same comparisons and the
 * same exception on empty access, in the size of one pointer. Two record types serve as contents,
 * a flat one for values and conversions and one that boxes itself for nesting. Each test builds
 * its own boxes, so the order of the tests does not matter.
 */
#include "base/box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavlo::base::Box;

struct Record {
  int level = 0;
  std::string name;
  bool operator==(const Record&) const = default;
};

// A record that contains a box of itself, as nested records do.
struct Node {
  int value = 0;
  Box<Node> child;
  bool operator==(const Node&) const = default;
};

TEST(BoxAsOptional, AbsentCostsOnePointer) {
  static_assert(sizeof(Box<Record>) == sizeof(void*));
  Box<Record> box;
  EXPECT_FALSE(box.has_value());
  EXPECT_FALSE(box);
  EXPECT_TRUE(box == std::nullopt);
}

TEST(BoxAsOptional, ReadsAndWritesLikeAnOptional) {
  Box<Record> box;
  box.emplace();
  box->level = 2;
  EXPECT_TRUE(box);
  EXPECT_EQ(box->level, 2);
  EXPECT_EQ((*box).level, 2);
  box = Record{3, "x"};
  EXPECT_EQ(box.value(), (Record{3, "x"}));
  EXPECT_TRUE(box == (Record{3, "x"}));
  box = std::nullopt;
  EXPECT_FALSE(box.has_value());
  // The box is empty here, so the fallback with level 7 comes back, while value() throws.
  EXPECT_EQ(box.value_or(Record{7, "y"}).level, 7);
  EXPECT_THROW((void)box.value(), std::bad_optional_access);
  box = std::optional<Record>(Record{4, "z"});
  EXPECT_EQ(box->name, "z");
  box.reset();
  EXPECT_EQ(box, std::nullopt);
  Box<Record> from_optional = std::optional<Record>();
  EXPECT_FALSE(from_optional);
}

TEST(BoxAsOptional, CopiesAreDeepAndMovesSteal) {
  Box<Record> a = Record{1, "a"};
  Box<Record> b = a;
  b->name = "b";
  EXPECT_EQ(a->name, "a");
  EXPECT_NE(a, b);
  b = a;
  EXPECT_EQ(a, b);
  // The record's address shows that the move hands over the same object instead of building a new
  // one.
  const Record* held = &*a;
  Box<Record> c = std::move(a);
  EXPECT_EQ(&*c, held);
  Box<Record> empty;
  c = empty;
  EXPECT_FALSE(c);
  EXPECT_EQ(c, empty);
}

TEST(BoxAsOptional, EqualityTable) {
  struct Case {
    std::optional<Record> a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, true},
      {Record{1, ""}, std::nullopt, false},
      {std::nullopt, Record{1, ""}, false},
      {Record{1, "n"}, Record{1, "n"}, true},
      {Record{1, "n"}, Record{2, "n"}, false},
  };
  for (const auto& c : cases) {
    // The boxes are made from optionals, so every row also checks that conversion, and
    // to_optional() the way back.
    Box<Record> a = c.a, b = c.b;
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(a.to_optional(), c.a);
  }
}

TEST(BoxAsOptional, RecordsMayContainThemselves) {
  Node root{1, Node{2, Node{3, {}}}};
  Node copy = root;
  EXPECT_EQ(copy, root);
  // Changes the third level of the copy; the root keeps its 3 only if copying goes through every
  // nested box.
  copy.child->child->value = 4;
  EXPECT_NE(copy, root);
  EXPECT_EQ(root.child->child->value, 3);
}

}  // namespace
