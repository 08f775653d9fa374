// The outline of the typed shape tree behind the owner inventory.
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "engine/shapes/shape_scan.h"

#include <gtest/gtest.h>

#include <deque>

#include "shape_xml.h"

namespace shape_scan_test {

namespace {

using namespace shape_xml;
using engine::ShapeKind;

// Prefixes taken as already declared around the parsed bytes, so the fragments below can write a:,
// p: and r: without any xmlns of their own. The mc prefix is not among them, which is why the raw
// alternate content below declares it on its own element.
const pml::NamespaceBindings kScope = {{"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
                                       {"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
                                       {"r", kRel}};

// Hands back the reader's result unchecked, so tests of refused input can look at the error
// themselves. The root kind is fixed to SpTree, so the bytes must be a whole shape tree record.
pml::XmlResult<pml::GroupShape> read(const std::string& bytes, const pml::NamespaceBindings& scope = kScope) {
  return pml::read_group_record(bytes, scope, pml::ShapeTreeRootKind::SpTree);
}

// A scan points into the text bodies of its tree: the trees scanned here
// live as long as the test program.
const pml::GroupShape& kept_tree(pml::GroupShape tree) {
  // Adding at the end of a deque leaves references to its earlier elements valid. A vector could
  // move its elements when it grows, and every scan made before would then point at freed trees.
  static std::deque<pml::GroupShape> trees;
  return trees.emplace_back(std::move(tree));
}

// Wraps the children in a tree, reads it, parks the typed tree and scans it. ASSERT macros need a
// function that returns void, so a failure is recorded with EXPECT and an empty scan comes back in
// place of a result.
engine::ShapeTreeScan scan(const std::string& children, const pml::NamespaceBindings& scope = kScope) {
  auto typed = read(tree(children), scope);
  EXPECT_TRUE(typed.has_value()) << (typed ? "" : (typed.error()).message());
  if (!typed) return engine::ShapeTreeScan{};
  // The tree has to be moved to its lasting place before it is scanned. Scanning the local result
  // would leave the text body pointers dangling once this function returns.
  auto result = engine::scan_shape_tree(kept_tree(std::move(*typed)));
  EXPECT_TRUE(result.has_value());
  return result ? std::move(*result) : engine::ShapeTreeScan{};
}

// The body of the first child of a scan of `children`.
engine::TextBodyScan first_body(const std::string& children) {
  const auto s = scan(children);
  // With no child, or a first child that has no text, the result is a default body whose pointer
  // is null. Callers assert on that pointer before they compare.
  if (s.children.empty() || !s.node(s.children[0]).text_body) return {};
  // The body pointer in the returned copy leads into the kept tree and not into the local scan, so
  // it is still good after this function ends.
  return *s.node(s.children[0]).text_body;
}

TEST(ShapeScan, ReadsEveryKindWithItsIdInTreeOrder) {
  const auto s = scan(sp("2") + pic("3") + table("4", 1, 1) + grp("5", sp("6")) + cxn("7") + alternate("8") +
                      "<p:extLst/>");
  // Seven elements go in and six come out: the extension list yields no node.
  ASSERT_EQ(s.children.size(), 6u);
  const ShapeKind kinds[] = {ShapeKind::Shape, ShapeKind::Picture, ShapeKind::GraphicFrame,
                             ShapeKind::Group, ShapeKind::Connector, ShapeKind::AlternateContent};
  // Id 6 is not in this list because that shape sits inside group 5 and is reached through the
  // group's own children.
  const std::uint32_t ids[] = {2, 3, 4, 5, 7, 8};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(s.node(s.children[i]).kind, kinds[i]) << i;
    EXPECT_EQ(s.node(s.children[i]).shape_id, ids[i]) << i;
  }
  const auto& group = s.node(s.children[3]);
  // Children are indexes and not nodes, so they have to be resolved through node() of the same
  // scan.
  ASSERT_EQ(group.children.size(), 1u);
  EXPECT_EQ(s.node(group.children[0]).shape_id, 6u);
}

// Alternate content lists the children of its fallback, which a chain of
// indexes reaches like a group's; without a fallback it lists none.
TEST(ShapeScan, AlternateContentListsItsFallbackChildren) {
  const std::string nested = "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                             "<mc:Fallback>" + sp("13") + grp("14", sp("15")) + "</mc:Fallback></mc:AlternateContent>";
  const auto s = scan(alternate("8") + nested +
                      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                      "<mc:Choice Requires=\"x\">" + sp("16") + "</mc:Choice></mc:AlternateContent>");
  ASSERT_EQ(s.children.size(), 3u);
  const auto& first = s.node(s.children[0]);
  ASSERT_EQ(first.children.size(), 1u);
  EXPECT_EQ(s.node(first.children[0]).shape_id, 91u);
  EXPECT_TRUE(s.node(s.children[2]).children.empty());
  // Index 1 is the nested element, index 1 in its fallback is group 14, and index 0 in that group
  // is shape 15.
  const std::uint64_t deep[] = {1, 1, 0};
  const auto* found = s.find(deep);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->shape_id, 15u);
  // The chain stops at shape 13, a leaf, so the last index has nothing to select.
  const std::uint64_t below_leaf[] = {1, 0, 0};
  EXPECT_EQ(s.find(below_leaf), nullptr);
  // The third element has a choice but no fallback. Shape 16 in the choice is not listed, so even
  // index 0 is out of range below it.
  const std::uint64_t beyond[] = {2, 0};
  EXPECT_EQ(s.find(beyond), nullptr);
}

TEST(ShapeScan, ShapeIdGrammar) {
  // An id is decimal digits with at most one leading plus, and its value must fit 32 bits:
  // 4294967295 is accepted and 4294967296 is not. A minus is refused even for zero, as are spaces,
  // fractions and hex. The character reference &#55; is the digit 7 and is resolved before the
  // number is read.
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {"0", 0},       {"+7", 7},          {"007", 7},          {"4294967295", 4294967295u}, {"&#55;", 7},
      {"4294967296", {}}, {"", {}},       {"+", {}},           {"-", {}},                   {"-0", {}},
      {" 7", {}},     {"7 ", {}},         {"1.0", {}},         {"0x10", {}},                {"++1", {}},
  };
  for (const auto& [value, expected] : cases) {
    const auto s = scan(sp(value));
    // A malformed id costs the shape its id but not its place: the node is still listed.
    ASSERT_EQ(s.children.size(), 1u);
    EXPECT_EQ(s.node(s.children[0]).shape_id, expected) << '"' << value << '"';
  }
  // A prefixed id attribute is not the id.
  const auto prefixed =
      scan("<p:sp><p:nvSpPr><p:cNvPr r:id=\"5\" name=\"x\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>");
  EXPECT_EQ(prefixed.node(prefixed.children[0]).shape_id, std::nullopt);
}

TEST(ShapeScan, CountsRegularRunsPerParagraph) {
  const std::string children = sp("2", {"rbr", "", "frf", "b"});
  const auto s = scan(children);
  const auto& body = s.node(s.children[0]).text_body;
  ASSERT_TRUE(body.has_value());
  // Only the r items count, so "rbr" gives 2 and "frf" gives 1. The empty paragraph and the lone b
  // keep an entry of 0, which keeps the counts in step with the paragraph indexes.
  EXPECT_EQ(body->paragraph_runs, (std::vector<std::uint32_t>{2, 0, 1, 0}));
  // The scan holds the shape's typed body itself.
  ASSERT_NE(body->body, nullptr);
  EXPECT_EQ(body->body->paragraphs.size(), 4u);
}

TEST(ShapeScan, TextBodiesOnlyOnShapes) {
  // A picture or connector with a txBody child does not have a text body.
  const auto s = scan("<p:pic>" + nv("nvPicPr", "3") + "<p:blipFill/><p:spPr/>" + text_body({"r"}) + "</p:pic>" +
                      "<p:cxnSp>" + nv("nvCxnSpPr", "4") + "<p:spPr/>" + text_body({"r"}) + "</p:cxnSp>");
  EXPECT_FALSE(s.node(s.children[0]).text_body.has_value());
  EXPECT_FALSE(s.node(s.children[1]).text_body.has_value());
}

TEST(ShapeScan, TablesGiveRowsOfCellsWithOptionalBodies) {
  const auto s = scan(table("4", 2, 3, {"1,2"}) + chart_frame("5"));
  const auto& frame = s.node(s.children[0]);
  // Both children are graphic frames; the flag tells the one that holds a table from the one that
  // holds a chart.
  EXPECT_TRUE(frame.has_table);
  ASSERT_EQ(frame.rows.size(), 2u);
  ASSERT_EQ(frame.rows[1].size(), 3u);
  EXPECT_TRUE(frame.rows[0][0].text_body.has_value());
  EXPECT_EQ(frame.rows[0][0].text_body->paragraph_runs, std::vector<std::uint32_t>{1});
  // The "1,2" passed to the table names this cell, row 1 and column 2 counted from zero, as the
  // one without a body. It still takes its place in the row, so column indexes stay true.
  EXPECT_FALSE(frame.rows[1][2].text_body.has_value());
  EXPECT_FALSE(s.node(s.children[1]).has_table);
}

TEST(ShapeScan, AlternateContentTakesTheIdOfItsChartChoice) {
  const auto with_chart = scan(alternate("8"));
  EXPECT_EQ(with_chart.node(with_chart.children[0]).shape_id, 8u);
  // A choice without a chart frame gives no id; the fallback's children are
  // listed below the element.
  const auto without = scan(alternate(""));
  EXPECT_EQ(without.node(without.children[0]).shape_id, std::nullopt);
  ASSERT_EQ(without.node(without.children[0]).children.size(), 1u);
  EXPECT_EQ(without.node(without.node(without.children[0]).children[0]).shape_id, 91u);
  // Two choices: the first chart frame wins.
  const auto two = scan(
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
      "<mc:Choice Requires=\"x\">" + table("3", 1, 1) + "</mc:Choice><mc:Choice Requires=\"y\">" + chart_frame("4") +
      "</mc:Choice><mc:Choice Requires=\"z\">" + chart_frame("5") + "</mc:Choice></mc:AlternateContent>");
  // The table frame with id 3 comes first but holds no chart, so it is passed over. The search
  // ends at 4 and never gets to 5.
  EXPECT_EQ(two.node(two.children[0]).shape_id, 4u);
}

TEST(ShapeScan, RecognisesElementsByNamespaceNotPrefix) {
  // Here d stands for the drawing namespace in place of a, and both p and x are bound to the
  // presentation namespace. Matching on the usual prefixes would miss the x:sp and the run in its
  // body.
  const pml::NamespaceBindings scope = {{"d", "http://schemas.openxmlformats.org/drawingml/2006/main"},
                                        {"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
                                        {"x", "http://schemas.openxmlformats.org/presentationml/2006/main"}};
  // x:sp is a shape; a p:sp that rebinds p to another namespace is not.
  const std::string children =
      "<x:sp><x:nvSpPr><x:cNvPr id=\"3\" name=\"a\"/><x:cNvSpPr/><x:nvPr/></x:nvSpPr><x:spPr/>"
      "<x:txBody><d:bodyPr/><d:p><d:r><d:t/></d:r></d:p></x:txBody></x:sp>"
      "<p:sp xmlns:p=\"urn:other\"><p:nvSpPr><p:cNvPr id=\"4\" name=\"b\"/></p:nvSpPr></p:sp>";
  const auto s = scan(children, scope);
  // The element from the other namespace is left out without making the read fail.
  ASSERT_EQ(s.children.size(), 1u);
  EXPECT_EQ(s.node(s.children[0]).shape_id, 3u);
  EXPECT_EQ(s.node(s.children[0]).text_body->paragraph_runs, std::vector<std::uint32_t>{1});
}

TEST(ShapeScan, NestingLimit) {
  // Wraps one shape in the given number of groups, with ids counting up from 2 on the innermost. A
  // depth of 33 uses ids 2 to 34, clear of the 99 on the shape.
  auto nested = [](int depth) {
    std::string inner = sp("99");
    for (int i = 0; i < depth; ++i) inner = grp(std::to_string(i + 2), inner);
    return inner;
  };
  EXPECT_TRUE(read(tree(nested(32))).has_value());
  // Calls read() directly because scan() would report the expected refusal as a test failure. The
  // limit is enforced while reading, so no typed tree comes out to be scanned.
  auto too_deep = read(tree(nested(33)));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message(),
            "invalid value: group and alternate content nesting exceeds limit 32, offending depth 33");
}

TEST(ShapeScan, BadInputFailsCleanly) {
  // Each case is a complete record and does not go through tree(), since the root element is part
  // of what is being tested.
  const std::string cases[] = {
      "<p:spTree><p:sp>",                                  // cut short
      "<p:sld/>",                                          // another root
      "<p:spTree><p:sp></p:pic></p:spTree>",               // mismatched end
      "<p:spTree><p:sp><p:nvSpPr><p:cNvPr id=\"1\" id=\"2\"/></p:nvSpPr></p:sp></p:spTree>",  // duplicate attribute
  };
  for (const auto& bytes : cases)
    EXPECT_FALSE(read(bytes).has_value()) << bytes;
}

TEST(ShapeScan, FindFollowsGroupChains) {
  const auto s = scan(sp("2") + grp("3", sp("4") + grp("5", pic("6"))));
  // Index 1 is group 3, index 1 within it is group 5, and index 0 within that is picture 6.
  const std::uint64_t ok[] = {1, 1, 0};
  ASSERT_NE(s.find(ok), nullptr);
  EXPECT_EQ(s.find(ok)->shape_id, 6u);
  const std::uint64_t below_leaf[] = {0, 0};
  const std::uint64_t out_of_range[] = {2};
  EXPECT_EQ(s.find(below_leaf), nullptr);
  EXPECT_EQ(s.find(out_of_range), nullptr);
  // An empty chain names no node; it does not stand for the root.
  EXPECT_EQ(s.find({}), nullptr);
}

// A copy lists the same nodes, children and run counts, and stays whole
// when the scan it was copied from is gone; a moved-from scan is empty.
TEST(ShapeScan, CopiesAndMovesKeepTheirOwnNumbers) {
  const std::string children = sp("2", {"rr", "r"}) + grp("3", sp("4", {"rbr"}) + table("5", 1, 2)) + sp("6");
  // Held by pointer so that the source can be destroyed before the copies are checked. A copy that
  // still leaned on the source's storage would then be reading freed memory.
  auto original = std::make_unique<engine::ShapeTreeScan>(scan(children));
  const engine::ShapeTreeScan copy = *original;
  EXPECT_EQ(copy, *original);
  engine::ShapeTreeScan assigned;
  // Assignment into an existing scan runs different code from copy construction, so it is covered
  // separately.
  assigned = *original;
  engine::ShapeTreeScan moved = std::move(*original);
  // The standard only promises a valid but unspecified state for its own moved-from types. This
  // scan type is held to more: no children and no nodes.
  EXPECT_TRUE(original->children.empty());
  EXPECT_EQ(original->node_count(), 0u);
  original.reset();
  const engine::ShapeTreeScan* const results[] = {&copy, &assigned, &moved};
  for (const engine::ShapeTreeScan* s : results) {
    ASSERT_EQ(s->children.size(), 3u);
    // The five nodes are the three top-level children and the two inside group 3. Table cells are
    // stored in the frame's rows and are not nodes.
    ASSERT_EQ(s->node_count(), 5u);
    EXPECT_EQ(s->node(s->children[0]).text_body->paragraph_runs, (std::vector<std::uint32_t>{2, 1}));
    const auto& group = s->node(s->children[1]);
    ASSERT_EQ(group.children.size(), 2u);
    EXPECT_EQ(s->node(group.children[0]).text_body->paragraph_runs, std::vector<std::uint32_t>{2});
    const auto& frame = s->node(group.children[1]);
    ASSERT_EQ(frame.rows.size(), 1u);
    ASSERT_EQ(frame.rows[0].size(), 2u);
    EXPECT_EQ(frame.rows[0][1].text_body->paragraph_runs, std::vector<std::uint32_t>{1});
    EXPECT_EQ(s->node(s->children[2]).shape_id, 6u);
    const std::uint64_t chain[] = {1, 1};
    // Compares addresses: find() must return the node stored in this very scan, and not an equal
    // one that belongs to the source.
    EXPECT_EQ(s->find(chain), &frame);
  }
  EXPECT_EQ(copy, moved);
  EXPECT_NE(copy, scan(children + sp("7")));
}

// Bodies with more paragraphs than the scan gives room for ahead (a few per
// shape) keep every run count, through copies and moves, and a scan of
// many such bodies equals its copy.
TEST(ShapeScan, LongBodiesKeepEveryRunCount) {
  // Paragraph i gets i % 4 runs, plus a b whenever i is divisible by 3. Paragraph 3 is "rrrb" and
  // counts 3, while paragraph 4 is empty and counts 0.
  const auto paragraphs = [](std::size_t n) {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < n; ++i) items.push_back(std::string(i % 4, 'r') + (i % 3 == 0 ? "b" : ""));
    return items;
  };
  const auto expected = [](std::size_t n) {
    std::vector<std::uint32_t> runs;
    for (std::size_t i = 0; i < n; ++i) runs.push_back(static_cast<std::uint32_t>(i % 4));
    return runs;
  };
  // Mixes bodies of 30, 200, 1 and 9 paragraphs, one long one inside a group, so that a count
  // written to the wrong body shows up in one of its neighbours.
  const std::string children = sp("2", paragraphs(30)) + grp("3", sp("4", paragraphs(200)) + sp("5", {"r"})) +
                               sp("6", paragraphs(9)) + table("7", 2, 2);
  auto original = std::make_unique<engine::ShapeTreeScan>(scan(children));
  const engine::ShapeTreeScan copy = *original;
  engine::ShapeTreeScan moved = std::move(*original);
  original.reset();
  const engine::ShapeTreeScan* const scans[] = {&copy, &moved};
  for (const engine::ShapeTreeScan* s : scans) {
    ASSERT_EQ(s->children.size(), 4u);
    EXPECT_EQ(s->node(s->children[0]).text_body->paragraph_runs, expected(30));
    const auto& group = s->node(s->children[1]);
    ASSERT_EQ(group.children.size(), 2u);
    EXPECT_EQ(s->node(group.children[0]).text_body->paragraph_runs, expected(200));
    EXPECT_EQ(s->node(group.children[1]).text_body->paragraph_runs, std::vector<std::uint32_t>{1});
    EXPECT_EQ(s->node(s->children[2]).text_body->paragraph_runs, expected(9));
    const auto& frame = s->node(s->children[3]);
    ASSERT_EQ(frame.rows.size(), 2u);
    EXPECT_EQ(frame.rows[1].size(), 2u);
  }
  EXPECT_EQ(copy, moved);
  // A copy of a copy, made after the first source is gone, must still equal the moved scan.
  const engine::ShapeTreeScan again = copy;
  EXPECT_EQ(again, moved);
}

// An empty tree scans to no nodes.
TEST(ShapeScan, EmptyTree) {
  const auto s = scan("");
  EXPECT_TRUE(s.children.empty());
  EXPECT_EQ(s.node_count(), 0u);
  const std::uint64_t first[] = {0};
  EXPECT_EQ(s.find(first), nullptr);
  // The helper also returns a default scan when reading fails, so this line alone would not tell
  // the two apart; the checks inside scan() do.
  EXPECT_EQ(s, engine::ShapeTreeScan{});
}

// Bodies of separate trees hold the same content when only the bytes they
// were written in differ; a changed run text, paragraph, item kind or run
// property makes them differ.
TEST(ShapeScan, BodiesCompareByContent) {
  const std::string body = sp("2", {"rbr", "r"}, "one");
  // Several of the differing cases have the same run counts as the base: "rbrb" and "rfr" count 2
  // just as "rbr" does, and the language and wrap changes leave the counts at 2 and 1. Comparing
  // paragraph_runs alone would call them equal.
  const struct {
    std::string other;
    bool same;
  } cases[] = {
      {body, true},
      {sp("2", {"rbr", "r"}, "one"), true},
      {"<p:sp>" + nv("nvSpPr", "2") + "<p:spPr/><p:txBody><a:bodyPr  /><a:lstStyle/>" + paragraph("rbr", "one") +
           paragraph("r", "one") + "</p:txBody></p:sp>",
       true},
      {sp("2", {"rbr", "r"}, "two"), false},
      {sp("2", {"rbr", "r", "r"}, "one"), false},
      {sp("2", {"rbr"}, "one"), false},
      {sp("2", {"rrr", "r"}, "one"), false},
      {sp("2", {"rbrb", "r"}, "one"), false},
      {sp("2", {"rfr", "r"}, "one"), false},
      {"<p:sp>" + nv("nvSpPr", "2") + "<p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>" + paragraph("rbr", "one") +
           "<a:p><a:r><a:rPr lang=\"de-DE\"/><a:t>one</a:t></a:r></a:p></p:txBody></p:sp>",
       false},
      {"<p:sp>" + nv("nvSpPr", "2") + "<p:spPr/><p:txBody><a:bodyPr wrap=\"none\"/><a:lstStyle/>" +
           paragraph("rbr", "one") + paragraph("r", "one") + "</p:txBody></p:sp>",
       false},
  };
  const engine::TextBodyScan a = first_body(body);
  ASSERT_NE(a.body, nullptr);
  EXPECT_TRUE(a.same_content(a));
  for (const auto& c : cases) {
    const engine::TextBodyScan b = first_body(c.other);
    ASSERT_NE(b.body, nullptr) << c.other;
    // Every call reads and keeps a tree of its own, so the pointers differ even for identical
    // input. Equality therefore has to come from the content.
    EXPECT_NE(a.body, b.body);
    EXPECT_EQ(a.same_content(b), c.same) << c.other;
    // Asked in both directions, because a comparison that walked only one side's paragraphs could
    // miss extra ones on the other.
    EXPECT_EQ(b.same_content(a), c.same) << c.other;
    // Equal content must give equal fingerprints. Nothing is demanded of differing bodies, since
    // two different contents may share a fingerprint; equal fingerprints alone do not prove equal
    // content.
    if (c.same) {
      EXPECT_EQ(a.fingerprint, b.fingerprint) << c.other;
    }
  }
  // A body and no body differ; two absent bodies do not.
  EXPECT_FALSE(a.same_content(engine::TextBodyScan{}));
  EXPECT_TRUE(engine::TextBodyScan{}.same_content(engine::TextBodyScan{}));
}

}  // namespace

}  // namespace shape_scan_test
