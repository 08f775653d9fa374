// Splices of a container's children: group spans and replacement spans,
// with the retained fragments between the children.
#include "pml/shape_tree/shape_span.h"

#include <gtest/gtest.h>

#include <span>

#include "pml/shape_tree/ids/shape_ids.h"
#include "shape_tree_testing.h"

namespace kavlo::pml {
namespace shape_span_test {
namespace {

using namespace shape_tree_testing;

// Exercises the splicing of a child list together with the fragments that lie between the
// children. A fragment's slot is the number of children before it, so replacing children must also
// renumber the fragments behind them. The helpers build numbered children and named fragments, and
// reduce both lists to ids and "name@slot" strings for comparison. The tests group a span, replace
// or insert children, check that refused calls leave the lists alone, and finally build a group on
// its own.
ShapeTreeChild child(int id) {
  auto model = read_tree(tree(sp(id)));
  EXPECT_TRUE(model);
  return model->children[0];
}

// The name must contain no space, because slots() takes the first space as its end.
ShapeFragment fragment(const std::string& name, std::uint32_t slot) {
  return ShapeFragment{SharedText("<x:" + name + " xmlns:x=\"urn:x\"/>"), slot};
}

// "name@slot" for each fragment, in list order.
std::vector<std::string> slots(std::span<const ShapeFragment> fragments) {
  std::vector<std::string> out;
  for (const auto& f : fragments) {
    const std::string_view text = f.bytes.view();
    // Skips the three characters of "<x:" and stops at the first space: in "<x:F0 xmlns..." the
    // space is at 5, so 5 - 3 = 2 characters give "F0".
    out.push_back(std::string(text.substr(3, text.find(' ') - 3)) + "@" + std::to_string(f.slot));
  }
  return out;
}

std::vector<std::uint32_t> ids(const std::vector<ShapeTreeChild>& children) {
  std::vector<std::uint32_t> out;
  // A child without an id shows up as 0, a number that no fixture uses, so it cannot pass for an
  // expected child.
  for (const auto& c : children) out.push_back(shape_id(c).value_or(0));
  return out;
}

struct Container {
  std::vector<ShapeTreeChild> children;
  base::SharedList<ShapeFragment> fragments;
};

// Children A, B, C, D (ids 1 to 4) with fragments F0 to F4 at slots 0 to 4.
Container abcd() {
  Container c;
  for (int id = 1; id <= 4; ++id) c.children.push_back(child(id));
  // Four children have five gaps, counting the ones before the first and after the last, so the
  // loop runs through slot 4.
  for (std::uint32_t s = 0; s <= 4; ++s) c.fragments.push_back(fragment("F" + std::to_string(s), s));
  return c;
}

TEST(ReplaceGroupSpan, MovesTheInnerFragmentsIntoTheGroup) {
  Container c = abcd();
  // The namespace declarations must be copied to the new group, but mc:Ignorable must not.
  const AttributeList attributes = {{"xmlns:p", "urn:p"}, {"xmlns:a", "urn:a"}, {"xmlns:ext", "urn:ext"},
                                    {"mc:Ignorable", "ext"}};
  ASSERT_TRUE(replace_group_span(c.children, c.fragments, attributes, 1, 2, 7, "Group 7"));
  EXPECT_EQ(ids(c.children), (std::vector<std::uint32_t>{1, 7, 4}));
  // F1 and F3 lie on the edges of the span and stay outside the group. Two children became one, so
  // slots from the end edge on drop by one: F3 from 3 to 2, F4 from 4 to 3.
  EXPECT_EQ(slots(c.fragments), (std::vector<std::string>{"F0@0", "F1@1", "F3@2", "F4@3"}));
  const GroupShape& g = *c.children[1].get<GroupShape>();
  EXPECT_EQ(ids(g.children), (std::vector<std::uint32_t>{2, 3}));
  // F2 lies strictly inside, and its slot is now counted from the group's first child: 2 - 1 = 1.
  EXPECT_EQ(slots(g.fragments), (std::vector<std::string>{"F2@1"}));
  EXPECT_EQ(g.attributes, (AttributeList{{"xmlns:p", "urn:p"}, {"xmlns:a", "urn:a"}, {"xmlns:ext", "urn:ext"}}));
  EXPECT_EQ(shape_name(c.children[1]), "Group 7");
  EXPECT_EQ(g.non_visual.child_texts[0].view(), R"(<p:cNvPr id="7" name="Group 7"/>)");
}

TEST(ReplaceGroupSpan, GroupsEverythingAndRefusesSpansOutsideTheParent) {
  Container c = abcd();
  ASSERT_TRUE(replace_group_span(c.children, c.fragments, {}, 0, 4, 9, "Group 9"));
  EXPECT_EQ(ids(c.children), (std::vector<std::uint32_t>{9}));
  EXPECT_EQ(slots(c.fragments), (std::vector<std::string>{"F0@0", "F4@1"}));

  Container d = abcd();
  const Container before = d;
  // Start 3 plus count 2 reaches 5, past the four children.
  auto refused = replace_group_span(d.children, d.fragments, {}, 3, 2, 9, "Group 9");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid value: group span outside parent");
  EXPECT_EQ(d.children, before.children);
  EXPECT_EQ(d.fragments, before.fragments);
  // SIZE_MAX + 2 wraps round to 1, so a bounds check on the plain sum would let this span through.
  EXPECT_FALSE(replace_group_span(d.children, d.fragments, {}, SIZE_MAX, 2, 9, "Group 9"));
  // XML 1.0 does not allow the character U+0001, so the name is refused, and the children must be
  // as they were before the call.
  auto bad_name = replace_group_span(d.children, d.fragments, {}, 0, 1, 9, std::string("a\x01", 2));
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(d.children, before.children);
}

TEST(ReplaceChildrenSpan, PutsReplacementsAndTheirFragmentsInPlace) {
  // X, G, Y with a container fragment after G; G replaced by M1, M2, M3 with
  // a replacement fragment after M3.
  Container c;
  c.children = {child(1), child(2), child(3)};
  c.fragments = {fragment("C", 2)};
  std::vector<ShapeTreeChild> members = {child(11), child(12), child(13)};
  ASSERT_TRUE(replace_children_span(c.children, c.fragments, 1, 1, members, {fragment("R", 3)}));
  EXPECT_EQ(ids(c.children), (std::vector<std::uint32_t>{1, 11, 12, 13, 3}));
  // R is shifted by the span's start, 1 + 3 = 4, and C by the growth of the list, 2 - 1 + 3 = 4.
  // They share a slot, so list order alone keeps R, which follows M3, ahead of C.
  EXPECT_EQ(slots(c.fragments), (std::vector<std::string>{"R@4", "C@4"}));

  const std::pair<std::pair<std::size_t, std::size_t>, std::string> refusals[] = {
      {{2, 5}, "invalid value: replacement span outside parent"},
      {{SIZE_MAX, 1}, "invalid value: replacement span outside parent"},
  };
  for (const auto& [span, message] : refusals) {
    auto r = replace_children_span(c.children, c.fragments, span.first, span.second, {}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), message);
  }
}

TEST(ReplaceChildrenSpan, AnInsertionKeepsEachFragmentOnce) {
  Container c;
  c.children = {child(1), child(2)};
  c.fragments = {fragment("A", 0), fragment("B", 1), fragment("C", 2)};
  // With a count of 0, B at slot 1 is on both edges of the empty span and must not be listed
  // twice. It stays before the new child, while C moves from 2 to 3.
  ASSERT_TRUE(replace_children_span(c.children, c.fragments, 1, 0, {child(5)}, {}));
  EXPECT_EQ(ids(c.children), (std::vector<std::uint32_t>{1, 5, 2}));
  EXPECT_EQ(slots(c.fragments), (std::vector<std::string>{"A@0", "B@1", "C@3"}));
}

TEST(BuildNewGroup, NamesItsCNvPr) {
  auto g = build_new_group(5, "A&B");
  ASSERT_TRUE(g);
  // The ampersand must be escaped, since the name goes into an attribute of ready-made XML text.
  EXPECT_EQ(g->non_visual.child_texts[0].view(), R"(<p:cNvPr id="5" name="A&amp;B"/>)");
  EXPECT_EQ(g->non_visual.child_texts[1].view(), "<p:cNvGrpSpPr/>");
  EXPECT_EQ(g->non_visual.child_texts[2].view(), "<p:nvPr/>");
  // A default-constructed group has no p:cNvPr to carry a name, so renaming it must return an
  // error.
  GroupShape without;
  auto missing = set_group_name(without, "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing required element: p:cNvPr");
}

}  // namespace
}  // namespace shape_span_test
}  // namespace kavlo::pml
