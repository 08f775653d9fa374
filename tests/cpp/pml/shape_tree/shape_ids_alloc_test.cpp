// Shape-id references in XML text and the rule that gives new shapes ids.
#include <gtest/gtest.h>

#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "pml/shape_tree/ids/shape_id_refs.h"
#include "shape_tree_testing.h"

namespace kavlo::pml {
namespace shape_ids_alloc_test {
namespace {

using namespace shape_tree_testing;

// Both strings start with a space because they are pasted directly behind an element name.
const std::string kP = " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
const std::string kA = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

// Holds the covered bytes in place of offsets, so the expected rows can be read without counting.
// The defaulted comparison lets whole lists be compared.
struct Found {
  std::string value;  // the bytes the range covers
  std::uint32_t id;
  bool defines;
  bool operator==(const Found&) const = default;
};

// The empty frame means that no prefix is bound from outside, so the text has to declare what it
// uses. The range runs from start up to, but not including, end.
std::vector<Found> found(const std::string& text) {
  auto refs = find_shape_id_references(text, xml::NamespaceFrame{});
  EXPECT_TRUE(refs) << outcome(refs);
  std::vector<Found> out;
  if (refs)
    for (const auto& r : *refs) out.push_back({text.substr(r.start, r.end - r.start), r.id, r.defines});
  return out;
}

// Elements are matched by namespace and local name, so q works as well as p, and a p bound
// elsewhere finds nothing. Ids that do not parse are passed over without an error. The range
// covers source bytes: "&#49;&#x32;" is reported with its full spelling and the id 12, so a
// replacement overwrites the references too.
TEST(FindShapeIdReferences, ListsDefinitionsAndReferencesByNamespace) {
  struct Row {
    std::string name;
    std::string text;
    std::vector<Found> expected;
  };
  const std::vector<Row> rows = {
      {"definition", "<p:sp" + kP + "><p:nvSpPr><p:cNvPr id=\"12\" name=\"x\"/></p:nvSpPr></p:sp>", {{"12", 12, true}}},
      {"other prefix", "<q:sp xmlns:q=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><q:cNvPr id=\"12\"/></q:sp>",
       {{"12", 12, true}}},
      {"p bound elsewhere", "<p:sp xmlns:p=\"urn:other\"><p:cNvPr id=\"12\"/></p:sp>", {}},
      {"targets and connector ends",
       "<p:x" + kP + kA + "><p:spTgt spid=\"4\"/><a:stCxn id=\"4\" idx=\"0\"/><a:endCxn id=\"5\" idx=\"1\"/></p:x>",
       {{"4", 4, false}, {"4", 4, false}, {"5", 5, false}}},
      {"prefixed and unreadable ids",
       "<p:x" + kP + " xmlns:r=\"urn:r\"><p:cNvPr r:id=\"3\"/><p:cNvPr id=\"abc\"/><p:cNvPr id=\"-3\"/>"
       "<p:cNvPr id=\"4294967296\"/><p:cNvPr id=\"+7\"/></p:x>",
       {{"+7", 7, true}}},
      {"character references", "<p:cNvPr" + kP + " id=\"&#49;&#x32;\"/>", {{"&#49;&#x32;", 12, true}}},
      {"two siblings", "<p:cNvPr" + kP + " id=\"2\"/><p:cNvPr" + kP + " id=\"3\"/>", {{"2", 2, true}, {"3", 3, true}}},
      {"default namespace", "<sp xmlns=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><cNvPr id=\"8\"/></sp>",
       {{"8", 8, true}}},
  };
  for (const Row& row : rows) EXPECT_EQ(found(row.text), row.expected) << row.name;
}

TEST(FindShapeIdReferences, UsesTheGivenScopeAndRefusesBrokenFragments) {
  // The fragment declares nothing and is resolved through the given map. The id digit is byte 13
  // of the text, and 14 is the closing quote, so the range leaves the quotes outside.
  auto scoped = find_shape_id_references(
      "<p:cNvPr id=\"5\"/>",
      xml::build_namespace_map({{"p", "http://schemas.openxmlformats.org/presentationml/2006/main"}}));
  ASSERT_TRUE(scoped);
  ASSERT_EQ(scoped->size(), 1u);
  EXPECT_EQ((*scoped)[0].start, 13u);
  EXPECT_EQ((*scoped)[0].end, 14u);

  // Two roots side by side are accepted above, but each has to be closed, and no closing tag may
  // be left over.
  const std::pair<std::string, std::string> broken[] = {
      {"<p:sp" + kP + "></p:sp></p:sp>", "invalid value: shape XML has an unmatched closing tag"},
      {"<p:sp" + kP + "><p:cNvPr id=\"1\"/>", "invalid value: shape XML ended before its root closed"},
  };
  for (const auto& [text, message] : broken) {
    auto refs = find_shape_id_references(text, xml::NamespaceFrame{});
    ASSERT_FALSE(refs) << text;
    EXPECT_EQ(refs.error().message(), message);
  }
}

// Returns an empty group when the tree cannot be read, so the failure is recorded and the
// remaining rows still run.
GroupShape tree_with(const std::string& body) {
  auto model = read_tree(tree(body));
  EXPECT_TRUE(model) << outcome(model);
  return model ? *model : GroupShape{};
}

// The ids in use include the root's id 1, those of group members, and those in XML kept unread.
// With 1, 2 and 4 in use the first free id is 3 and the next 5. Retained "+7" counts as 7, so the
// last row gives 2 to 6 and then 8.
TEST(TakeFreeShapeId, HandsOutTheFirstFreeIdsUpward) {
  struct Row {
    std::string name;
    std::string body;
    std::vector<std::uint32_t> expected;
  };
  const std::vector<Row> rows = {
      {"ids 1, 2, 4", sp(2) + sp(4), {3, 5}},
      {"ids 2, 3, 5", sp(2) + sp(3) + sp(5), {4, 6, 7}},
      {"an empty tree with root id 1", "", {2, 3}},
      {"group members count", group(2, sp(3)), {4}},
      {"ids inside retained fallback content",
       "<mc:AlternateContent><mc:Choice Requires=\"x\"><p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"\"/>"
       "</p:nvSpPr></p:sp></mc:Choice><mc:Fallback>" + sp(3) + "</mc:Fallback></mc:AlternateContent>",
       {4}},
      {"retained +7 and 007 count, -7 and 07x do not",
       "<p:unknown><p:cNvPr id=\"+7\"/><p:cNvPr id=\"-2\"/><p:cNvPr id=\"07x\"/></p:unknown>", {2, 3, 4, 5, 6, 8}},
  };
  for (const Row& row : rows) {
    // The set is collected once per tree. Each take changes it, so that repeated takes give
    // different ids.
    UsedShapeIds used = collect_used_shape_ids(tree_with(row.body));
    std::vector<std::uint32_t> got;
    for (std::size_t i = 0; i < row.expected.size(); ++i) got.push_back(take_free_shape_id(used));
    EXPECT_EQ(got, row.expected) << row.name;
  }
}

// The state is set by hand to start at the largest 32-bit id. After that one is handed out the
// search goes on from 2, so 0 and 1 are not offered. As 2 is taken, the next ids are 3 and 4.
TEST(TakeFreeShapeId, WrapsFromTheLargestIdToTwo) {
  UsedShapeIds used;
  used.ids = {2};
  used.next = 4294967295u;
  EXPECT_EQ(take_free_shape_id(used), 4294967295u);
  EXPECT_EQ(take_free_shape_id(used), 3u);
  EXPECT_EQ(take_free_shape_id(used), 4u);
}

}  // namespace
}  // namespace shape_ids_alloc_test
}  // namespace kavlo::pml
