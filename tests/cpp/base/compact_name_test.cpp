// Element names in one pointer: the common text names share a constant,
// others are held alone; either way the name reads, copies and compares as
// its text.
#include "base/compact_name.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace kavlo::base {
namespace {

TEST(CompactName, OnePointerAndEmptyByDefault) {
  static_assert(sizeof(CompactName) == sizeof(void*));
  CompactName n;
  EXPECT_TRUE(n.empty());
  EXPECT_EQ(n.size(), 0u);
  EXPECT_EQ(n.str(), "");
  EXPECT_EQ(n, "");
  CompactName from_empty = std::string_view();
  EXPECT_TRUE(from_empty.empty());
  EXPECT_FALSE(from_empty.owned());
}

// Which names share a constant and which are held alone, and that each
// reads back as written.
TEST(CompactName, SharedAndOwnedNames) {
  const struct {
    const char* name;
    bool shared;
  } rows[] = {
      {"a:p", true},          {"a:r", true},         {"a:t", true},         {"a:br", true},
      {"a:rPr", true},        {"a:pPr", true},       {"a:fld", true},       {"a:defRPr", true},
      {"a:defPPr", true},     {"p:txBody", true},    {"a:txBody", true},    {"a:lvl1pPr", true},
      {"a:lvl9pPr", true},    {"a:lstStyle", true},  {"a:endParaRPr", true},
      // Other prefixes, no prefix, near misses and other lengths.
      {"x:p", false},         {"p", false},          {"rPr", false},        {"a:x", false},
      {"b:br", false},        {"a:rpr", false},      {"a:lvl0pPr", false},  {"a:lvlApPr", false},
      {"a:lvl1pPx", false},   {"a:lvl10pPr", false}, {"a:lststyle", false}, {"a:endParaRPR", false},
      {"ab", false},          {"a:", false},         {"a:rPr ", false},     {"x:endParaRPr", false},
  };
  for (const auto& r : rows) {
    CompactName n = r.name;
    EXPECT_EQ(n.owned(), !r.shared) << r.name;
    EXPECT_EQ(n.str(), r.name);
    EXPECT_EQ(std::string_view(n), r.name);
    EXPECT_EQ(n.size(), std::string_view(r.name).size());
    EXPECT_FALSE(n.empty());
    // Two names made apart compare equal, and unequal to a longer one.
    CompactName again = std::string(r.name);
    EXPECT_EQ(n, again) << r.name;
    EXPECT_FALSE(n == CompactName(std::string(r.name) + "x")) << r.name;
  }
}

TEST(CompactName, CopiesMovesAndAssignments) {
  CompactName owned = "x:rPr";
  CompactName copy = owned;
  EXPECT_TRUE(copy.owned());
  EXPECT_NE(copy.data(), owned.data());  // an owned name is copied, not shared
  EXPECT_EQ(copy, owned);
  CompactName shared = "a:rPr";
  CompactName shared_copy = shared;
  EXPECT_EQ(shared_copy.data(), shared.data());
  // Assignments replace the name, between owned and shared in both ways.
  copy = shared;
  EXPECT_FALSE(copy.owned());
  EXPECT_EQ(copy, "a:rPr");
  copy = std::string("y:pPr");
  EXPECT_TRUE(copy.owned());
  EXPECT_EQ(copy, std::string("y:pPr"));
  copy = "a:t";
  EXPECT_EQ(copy.str(), "a:t");
  copy = std::string_view();
  EXPECT_TRUE(copy.empty());
  CompactName& self = owned;
  owned = self;
  EXPECT_EQ(owned, "x:rPr");
  const char* held = owned.data();
  CompactName moved = std::move(owned);
  EXPECT_EQ(moved.data(), held);
  CompactName target = "z:r";
  target = std::move(moved);
  EXPECT_EQ(target.data(), held);
  EXPECT_EQ(target, "x:rPr");
  // Read as a const std::string where one is expected.
  const std::string& as_string = target;
  EXPECT_EQ(as_string, "x:rPr");
}

}  // namespace
}  // namespace kavlo::base
