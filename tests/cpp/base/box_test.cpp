// The boxed optional: absent costs a pointer, copies are deep, and it reads
// and writes like std::optional.
#include "base/box.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace kavlo::base {
namespace {

struct Record {
  std::string name;
  std::vector<int> values;
  std::optional<int> level;
  bool operator==(const Record&) const = default;
};

TEST(Box, AbsentCostsOnePointer) {
  static_assert(sizeof(Box<Record>) == sizeof(void*));
  Box<Record> b;
  EXPECT_FALSE(b.has_value());
  EXPECT_FALSE(static_cast<bool>(b));
  EXPECT_TRUE(b == std::nullopt);
  Box<Record> n = std::nullopt;
  EXPECT_EQ(b, n);
}

TEST(Box, MembersReachedThroughArrowAndEmplace) {
  Box<Record> b;
  // Without arguments emplace makes a default record, which the arrow can then fill in; an empty
  // box has no record to reach.
  b.emplace();
  b->level = 2;
  b->name = "x";
  ASSERT_TRUE(b);
  EXPECT_EQ((*b).level, 2);
  EXPECT_EQ(b.value().name, "x");
  // The box is already full, so this replaces the record, and the returned reference is to the new
  // one.
  Record& r = b.emplace(Record{"y", {1}, std::nullopt});
  EXPECT_EQ(r.name, "y");
  EXPECT_EQ(b->values, std::vector<int>{1});
  b.reset();
  EXPECT_FALSE(b);
  EXPECT_THROW((void)b.value(), std::bad_optional_access);
}

TEST(Box, CopiesAreDeepAndMovesTakeTheRecord) {
  Box<Record> a = Record{"a", {1, 2}, 3};
  Box<Record> b = a;
  b->name = "b";
  EXPECT_EQ(a->name, "a");
  EXPECT_NE(a, b);
  b = a;
  EXPECT_EQ(a, b);
  // The address is taken before the move: finding it again in c shows that the record itself did
  // not move, only its ownership.
  const Record* before = &*a;
  Box<Record> c = std::move(a);
  EXPECT_EQ(&*c, before);
  Box<Record> d;
  d = c;
  EXPECT_EQ(d, c);
  // Assigning an empty box clears a full one.
  d = Box<Record>{};
  EXPECT_FALSE(d);
  // Self-assignment keeps the value.
  Box<Record>& self = c;
  c = self;
  EXPECT_EQ(c->name, "a");
}

// A record boxing a type still incomplete where the record is declared,
// the way a variant of items holds an item wrapping another item.
struct Node;
// Node is only declared at this point, so its size is unknown; the member compiles because a Box
// has the size of a pointer whatever it holds.
struct Wrapper {
  Box<Node> inner;
  std::string label;
};
struct Node {
  std::variant<int, Wrapper> value;
};
// Containers such as std::vector move their items when they grow only if the move cannot throw,
// and otherwise copy those that can be copied. Node depends on Wrapper here, as its variant moves
// without throwing only if each alternative does.
static_assert(std::is_nothrow_move_constructible_v<Wrapper>);
static_assert(std::is_nothrow_move_constructible_v<Node>);
static_assert(std::is_copy_constructible_v<Node>);

TEST(Box, HoldsATypeIncompleteWhereTheBoxIsDeclared) {
  Node leaf{7};
  Node outer{Wrapper{leaf, "w"}};
  Node copy = outer;
  // Writes 8 through the copy's box; outer must still read 7, so copying the variant also copied
  // the boxed node. The move below then carries the 8 along.
  std::get<Wrapper>(copy.value).inner->value = 8;
  EXPECT_EQ(std::get<int>(std::get<Wrapper>(outer.value).inner->value), 7);
  Node moved = std::move(copy);
  EXPECT_EQ(std::get<int>(std::get<Wrapper>(moved.value).inner->value), 8);
}

TEST(Box, AssignsFromValuesNulloptAndOptionals) {
  Box<Record> b;
  Record r{"r", {}, std::nullopt};
  b = r;
  EXPECT_EQ(b, r);
  b = std::nullopt;
  EXPECT_EQ(b, std::nullopt);
  std::optional<Record> o = Record{"o", {}, 1};
  b = o;
  EXPECT_EQ(b, o);
  b = std::optional<Record>{};
  EXPECT_FALSE(b);
  // The optional still holds its record, since the assignment from it above was a copy; this one
  // may take the record's contents.
  b = std::move(o);
  EXPECT_EQ(b->name, "o");
  Box<Record> from_optional = std::optional<Record>{Record{"p", {}, std::nullopt}};
  EXPECT_EQ(from_optional->name, "p");
  EXPECT_EQ(from_optional.to_optional(), (std::optional<Record>{Record{"p", {}, std::nullopt}}));
  // Converts without a cast, so a box can be passed where an optional is expected.
  const std::optional<Record> converted = from_optional;
  EXPECT_EQ(converted->name, "p");
}

TEST(Box, ComparesLikeOptional) {
  struct Case {
    std::optional<int> a, b;
    bool equal;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, true}, {1, std::nullopt, false}, {std::nullopt, 1, false},
      {1, 1, true},                       {1, 2, false},
  };
  for (const auto& c : cases) {
    Box<int> a = c.a, b = c.b;
    EXPECT_EQ(a == b, c.equal);
    // Compares a box directly with an optional, which must agree with comparing two boxes. For the
    // row 1 and nullopt, both give false.
    EXPECT_EQ(a == c.b, c.equal);
    EXPECT_EQ(a == std::nullopt, !c.a);
  }
  Box<int> five = 5;
  EXPECT_TRUE(five == 5);
  EXPECT_FALSE(five == 4);
  EXPECT_EQ(five.value_or(7), 5);
  // Calls value_or on a temporary empty box, so the fallback is returned.
  EXPECT_EQ(Box<int>{}.value_or(7), 7);
}

}  // namespace
}  // namespace kavlo::base
