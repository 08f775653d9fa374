// The group of seldom set members: reads never allocate and see a default
// record, edits make it, copies are deep, and an absent group equals a
// default one.
#include "base/rare.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace kavlo::base {
namespace {

struct Members {
  std::optional<std::string> name;
  std::optional<int> level;
  bool operator==(const Members&) const = default;
};

TEST(Rare, AbsentCostsOnePointerAndReadsAsDefault) {
  static_assert(sizeof(Rare<Members>) == sizeof(void*));
  Rare<Members> r;
  EXPECT_FALSE(r.allocated());
  EXPECT_FALSE(r->name);
  EXPECT_FALSE((*r).level);
  EXPECT_EQ(r.get(), Members{});
  // Reading through a non-const holder does not make the record.
  Rare<Members>& mutable_ref = r;
  EXPECT_FALSE(mutable_ref->level.has_value());
  EXPECT_FALSE(r.allocated());
}

TEST(Rare, EditMakesTheRecordOnce) {
  Rare<Members> r;
  r.edit().level = 3;
  ASSERT_TRUE(r.allocated());
  const Members* first = &r.get();
  r.edit().name = "x";
  EXPECT_EQ(&r.get(), first);
  EXPECT_EQ(r->level, 3);
  EXPECT_EQ(r->name, std::string("x"));
  r.reset();
  EXPECT_FALSE(r.allocated());
  EXPECT_FALSE(r->level);
}

// Equality is by value, whether or not either side has made its record.
TEST(Rare, EqualityComparesValues) {
  auto with = [](std::optional<int> level, bool made) {
    Rare<Members> r;
    if (made) r.edit().level = level;
    return r;
  };
  const struct {
    Rare<Members> a, b;
    bool equal;
  } rows[] = {
      {with(std::nullopt, false), with(std::nullopt, false), true},
      {with(std::nullopt, false), with(std::nullopt, true), true},  // set and reset: as never set
      {with(std::nullopt, true), with(std::nullopt, false), true},
      {with(1, true), with(1, true), true},
      {with(1, true), with(2, true), false},
      {with(1, true), with(std::nullopt, false), false},
      {with(std::nullopt, false), with(0, true), false},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].a == rows[i].b, rows[i].equal) << "row " << i;
    EXPECT_EQ(rows[i].b == rows[i].a, rows[i].equal) << "row " << i;
  }
}

TEST(Rare, CopiesAreDeepAndMovesTakeTheRecord) {
  Rare<Members> a;
  a.edit().name = "a";
  Rare<Members> b = a;
  b.edit().name = "b";
  EXPECT_EQ(a->name, std::string("a"));
  EXPECT_EQ(b->name, std::string("b"));
  // Copy assignment over a made record, and from an absent one.
  b = a;
  EXPECT_EQ(b->name, std::string("a"));
  EXPECT_NE(&a.get(), &b.get());
  Rare<Members> none;
  b = none;
  EXPECT_FALSE(b.allocated());
  // Self assignment keeps the value.
  Rare<Members>& same_b = b;
  b = same_b;
  EXPECT_FALSE(b.allocated());
  Rare<Members>& same_a = a;
  a = same_a;
  EXPECT_EQ(a->name, std::string("a"));
  const Members* record = &a.get();
  Rare<Members> moved = std::move(a);
  EXPECT_EQ(&moved.get(), record);
}

}  // namespace
}  // namespace kavlo::base
