// The equivalence of a source part's closure with a destination part's, on
// which layout and master reuse stand: cycles hold, negative answers are
// remembered, and deep or wide graphs end at a bound with a clear error.
#include <gtest/gtest.h>

#include <string>

#include "base/limits.h"
#include "engine/import/layout_carry.h"
#include "opc/package.h"
#include "opc/relationships.h"

namespace kavlo::engine {
namespace part_equivalence_test {
namespace {

constexpr std::string_view kLink = "urn:kavlo:test-link";

std::string part(std::size_t i) { return "/ppt/parts/part" + std::to_string(i) + ".xml"; }

void put(opc::Package& package, const std::string& name, const std::string& text) {
  package.set_part_bytes(name, text);
}

void relate(opc::Package& package, const std::string& from, const std::string& id, const std::string& to) {
  opc::RelationshipSet& set = package.relationship_set_entry(from);
  if (set.next_id == 0) set.next_id = 1;
  opc::put_relationship(set, id, kLink, "../parts/" + to.substr(to.rfind('/') + 1));
}

// part0 -> part1 -> ... -> part{n-1}, the last one pointing back to part0
// when `cycle`.
opc::Package chain(std::size_t n, bool cycle, const std::string& last_text = "<x/>") {
  opc::Package package;
  for (std::size_t i = 0; i < n; ++i) {
    put(package, part(i), i + 1 == n ? last_text : "<x/>");
    if (i + 1 < n) relate(package, part(i), "rId1", part(i + 1));
  }
  if (cycle) relate(package, part(n - 1), "rId1", part(0));
  return package;
}

TEST(PartEquivalence, ACycleHoldsWhenBothSidesAgree) {
  const opc::Package source = chain(3, true);
  const opc::Package destination = chain(3, true);
  PartClosureEquivalence equivalence(source, destination);
  auto same = equivalence.test(part(0), part(0));
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_TRUE(*same);
  EXPECT_EQ(equivalence.compared(), 3U);
  // a cycle whose far end differs does not
  const opc::Package other = chain(3, true, "<y/>");
  auto different = part_closures_equivalent(source, part(0), other, part(0));
  ASSERT_TRUE(different) << different.error().message();
  EXPECT_FALSE(*different);
}

TEST(PartEquivalence, APairFoundDifferentIsNotComparedAgain) {
  // Two layouts in each package over one master; the masters differ.
  opc::Package source, destination;
  for (opc::Package* p : {&source, &destination}) {
    put(*p, part(1), "<layout/>");
    put(*p, part(2), "<layout2/>");
    relate(*p, part(1), "rId1", part(9));
    relate(*p, part(2), "rId1", part(9));
  }
  put(source, part(9), "<master a='1'/>");
  put(destination, part(9), "<master a='2'/>");
  PartClosureEquivalence equivalence(source, destination);
  auto first = equivalence.test(part(1), part(1));
  ASSERT_TRUE(first);
  EXPECT_FALSE(*first);
  EXPECT_EQ(equivalence.compared(), 2U);
  auto second = equivalence.test(part(2), part(2));
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  // only the second layout pair was compared; the masters were remembered
  EXPECT_EQ(equivalence.compared(), 3U);
  auto again = equivalence.test(part(1), part(1));
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(equivalence.compared(), 3U);
}

TEST(PartEquivalence, DeepAndWideGraphsEndAtTheirBoundWithAnError) {
  const std::size_t deep = base::kMaxPartClosureDepth + 10;
  const opc::Package source = chain(deep, false);
  const opc::Package destination = chain(deep, false);
  auto answer = part_closures_equivalent(source, part(0), destination, part(0));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(),
            "import slide failed: " + part(base::kMaxPartClosureDepth + 1) + " is reached through more than " +
                std::to_string(base::kMaxPartClosureDepth) + " relationships");

  // One part relating to more distinct parts than the comparison allows.
  opc::Package wide;
  put(wide, part(0), "<x/>");
  for (std::size_t i = 1; i <= base::kMaxPartEquivalencePairs + 1; ++i) {
    put(wide, part(i), "<x/>");
    relate(wide, part(0), "rId" + std::to_string(i), part(i));
  }
  const opc::Package wide_copy = wide;
  auto wide_answer = part_closures_equivalent(wide, part(0), wide_copy, part(0));
  ASSERT_FALSE(wide_answer);
  EXPECT_NE(wide_answer.error().message().find("takes more than " +
                                               std::to_string(base::kMaxPartEquivalencePairs) + " part pairs"),
            std::string::npos)
      << wide_answer.error().message();
}

}  // namespace
}  // namespace part_equivalence_test
}  // namespace kavlo::engine
