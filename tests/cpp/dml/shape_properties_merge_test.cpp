// Effective shape properties of a placeholder merged from inherited ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dml/shape_properties_merge.h"

namespace kavlo::dml {
namespace shape_properties_merge_test {
namespace {

// Kept as std::string so that expected texts and metadata keys can be joined from them with +.
const std::string kDml(kDrawingMlUri);
const std::string kPml = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string kRel(kRelationshipsUri);

// The bindings of a slide part's root.
NamespaceBindings part_bindings() { return {{"a", kDml}, {"r", kRel}, {"p", kPml}}; }

// Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. Text that
// fails to parse is recorded as a failure and yields a default model, so the caller carries on.
ShapeProperties read(const std::string& xml, const NamespaceBindings& bindings = part_bindings()) {
  auto sp = read_shape_properties(xml, bindings);
  EXPECT_TRUE(sp) << xml << ": " << (sp ? "" : format_shape_properties_error(sp.error()));
  return sp ? *sp : ShapeProperties();
}

// The merged model written as a:spPr, or the error text.
std::string merged(const ShapeProperties& local, const ShapeProperties& inherited) {
  // Refusals start with "error: " while written XML starts with "<", so callers can tell them
  // apart by the first characters.
  auto m = merge_inherited_shape_properties(local, inherited);
  if (!m) return "error: " + format_shape_properties_error(m.error());
  std::string out;
  if (auto ok = write_shape_properties(out, *m, "a:spPr"); !ok) return "write error";
  return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Fills every group the merge cases look at, with values that are easy to trace: 12700 appears
// only in the line and FF0000 only in the fill, so finding one in a result shows where it came
// from.
const std::string kFull =
    "<p:spPr bwMode=\"auto\"><a:xfrm rot=\"60000\"><a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/></a:xfrm>"
    "<a:custGeom><a:pathLst/></a:custGeom><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
    "<a:ln w=\"12700\"/><a:effectLst/></p:spPr>";

TEST(InheritedShapeProperties, AnEmptyLocalModelTakesEverything) {
  auto m = merge_inherited_shape_properties(read("<p:spPr/>"), read(kFull));
  ASSERT_TRUE(m) << format_shape_properties_error(m.error());
  const auto& c = m->content();
  // ASSERT guards the dereferences of these optionals in the lines below; the fill, the line width
  // and the attribute count are guarded the same way before they are used.
  ASSERT_TRUE(c.transform && c.transform->off && c.transform->ext);
  EXPECT_EQ(c.transform->rot, 60000);
  EXPECT_EQ(c.transform->off->first, 1);
  EXPECT_EQ(c.transform->ext->second, 4);
  EXPECT_TRUE(c.custom_geometry);
  ASSERT_TRUE(c.fill);
  EXPECT_EQ(fill_kind(*c.fill), FillKind::Solid);
  ASSERT_TRUE(c.line && c.line->w);
  EXPECT_EQ(*c.line->w, 12700u);
  EXPECT_TRUE(c.effects);
  ASSERT_EQ(c.attributes.size(), 1u);
  EXPECT_EQ(c.attributes[0].name, "bwMode");
  EXPECT_EQ(c.attributes[0].value, "auto");
}

TEST(InheritedShapeProperties, TheLocalPartsWin) {
  struct Case {
    const char* name;
    std::string local;
    std::string inherited;
    std::vector<std::string> present;  // texts the written result holds
    std::vector<std::string> absent;   // texts it does not hold
  };
  // In the first case the local offset 10, 20 is joined by the inherited extents 3, 4, but the
  // inherited rot 60000 is left out because the local transform's default rotation counts as set.
  // Geometry, fill and effects are each decided on their own: a local grpFill keeps solidFill out
  // while effectLst is still inherited. A local line replaces the inherited one whole, so
  // w="12700" disappears.
  const std::vector<Case> cases = {
      {"local offset, inherited extents, local rotation",
       "<p:spPr><a:xfrm><a:off x=\"10\" y=\"20\"/></a:xfrm></p:spPr>", kFull,
       {"<a:off x=\"10\" y=\"20\"", "<a:ext cx=\"3\" cy=\"4\""}, {"rot=", "x=\"1\""}},
      {"a local preset geometry stays", "<p:spPr><a:prstGeom prst=\"ellipse\"/></p:spPr>", kFull,
       {"prst=\"ellipse\""}, {"custGeom"}},
      {"a local group fill blocks the inherited fill", "<p:spPr><a:grpFill/></p:spPr>", kFull,
       {"<a:grpFill/>", "<a:effectLst"}, {"solidFill"}},
      {"a local effect DAG blocks the inherited effect list", "<p:spPr><a:effectDag/></p:spPr>", kFull,
       {"<a:effectDag/>", "solidFill"}, {"effectLst"}},
      {"lines are never merged field by field", "<p:spPr><a:ln cap=\"rnd\"/></p:spPr>", kFull,
       {"cap=\"rnd\""}, {"12700"}},
      {"an inherited scene3d is carried with declarations", "<p:spPr/>",
       "<p:spPr><a:scene3d><a:camera prst=\"orthographicFront\"/></a:scene3d></p:spPr>",
       {"<a:scene3d xmlns:a=\"" + kDml + "\" xmlns:r=\"" + kRel + "\" xmlns:p=\"" + kPml +
        "\" xmlns=\"\"><a:camera prst=\"orthographicFront\"/></a:scene3d>"},
       {}},
      {"a local scene3d keeps the inherited one out", "<p:spPr><a:scene3d><a:camera prst=\"a\"/></a:scene3d></p:spPr>",
       "<p:spPr><a:scene3d><a:camera prst=\"b\"/></a:scene3d></p:spPr>", {"prst=\"a\""}, {"prst=\"b\""}},
      {"the local bwMode wins", "<p:spPr bwMode=\"white\"/>", kFull, {"bwMode=\"white\""}, {"auto"}},
      {"an inherited transform's default rot and flips are no metadata", "<p:spPr/>",
       "<p:spPr><a:xfrm rot=\"0\" flipH=\"0\"><a:off x=\"1\" y=\"1\"/></a:xfrm></p:spPr>", {"<a:off x=\"1\""}, {}},
      {"a foreign attribute of an inherited transform is kept", "<p:spPr/>",
       "<p:spPr><a:xfrm x=\"5\"><a:off x=\"1\" y=\"1\"/></a:xfrm></p:spPr>", {" x=\"5\""}, {}},
      {"whitespace between inherited children is no metadata", "<p:spPr/>",
       "<p:spPr>\n  <a:noFill/>\n</p:spPr>", {"<a:noFill"}, {}},
  };
  for (const auto& c : cases) {
    const std::string out = merged(read(c.local), read(c.inherited));
    // Checked first so that a refusal is reported with its message instead of as a list of lacking
    // texts. It ends the whole test, not just this case.
    ASSERT_FALSE(out.starts_with("error")) << c.name << ": " << out;
    for (const auto& p : c.present) EXPECT_TRUE(contains(out, p)) << c.name << ": " << out << " lacks " << p;
    for (const auto& a : c.absent) EXPECT_FALSE(contains(out, a)) << c.name << ": " << out << " holds " << a;
    // The result stands on its own.
    EXPECT_TRUE(read_shape_properties(out)) << c.name;
  }
}

TEST(InheritedShapeProperties, RefusesWhatItCannotCarry) {
  NamespaceBindings with_x = part_bindings();
  with_x.emplace_back("x", "urn:x");
  // Holds models rather than XML, because an edited model cannot be expressed as input text.
  struct Case {
    const char* name;
    ShapeProperties local;
    ShapeProperties inherited;
    std::string expected;  // the start of the error text
  };
  ShapeProperties edited = read("<p:spPr><a:solidFill xmlns:q=\"urn:q\"/></p:spPr>");
  // The edit replaces the fill in the model, while the source text it was read from still declares
  // q on the child element. That pairing is refused; the same source unedited is accepted at the
  // end of this test.
  edited.edit().fill = NoFill{};
  // The second case fails because x is bound only on the inherited side, so x:k would have no
  // matching declaration in the local model's bindings.
  const std::vector<Case> cases = {
      {"a foreign attribute with another value", read("<p:spPr x:k=\"1\"/>", with_x), read("<p:spPr x:k=\"2\"/>", with_x),
       "invalid value: conflicting inherited opaque shape-property attribute"},
      {"a foreign attribute under other bindings", read("<p:spPr/>"), read("<p:spPr x:k=\"2\"/>", with_x),
       "invalid value: unrepresentable inherited shape-property namespace authority"},
      {"a comment directly inside", read("<p:spPr/>"), read("<p:spPr><!--c--><a:noFill/></p:spPr>"),
       "invalid value: unrepresentable opaque metadata in inherited shape properties at !comment:"},
      {"an edited model whose source declares below its root", read("<p:spPr/>"), edited,
       "invalid value: edited inherited shape properties have nested namespace authority"},
  };
  for (const auto& c : cases) {
    const std::string out = merged(c.local, c.inherited);
    EXPECT_TRUE(out.starts_with("error: " + c.expected)) << c.name << ": " << out;
  }
  // The same foreign attribute with the same value merges.
  EXPECT_EQ(merged(read("<p:spPr x:k=\"1\"/>", with_x), read("<p:spPr x:k=\"1\"/>", with_x)),
            "<a:spPr x:k=\"1\"/>");
  // The declaring model unedited passes the nested-declaration check.
  EXPECT_FALSE(merged(read("<p:spPr/>"), read("<p:spPr><a:solidFill xmlns:q=\"urn:q\"/></p:spPr>")).starts_with("error"));
}

// A key is the path of owner elements, then @ and the attribute. Names are written with their
// lengths, which keeps the slashes and colons inside a URI from being taken for separators.
TEST(InheritedShapeProperties, MetadataKeysNameOwnersByNamespace) {
  auto keys = collect_namespace_metadata(
      "<a:spPr bwMode=\"auto\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>ab</a:spPr>", part_bindings());
  ASSERT_TRUE(keys);
  // The DrawingML URI has 53 characters, hence the prefix. An attribute without a namespace gets
  // length 0 instead, as in @0:6:bwMode, where 6 is the length of bwMode. Text is keyed by
  // character codes, so ab becomes 97, 98.
  const std::string u = "53:" + kDml;
  EXPECT_EQ(keys->count("@0:6:bwMode"), 1u);
  EXPECT_EQ(keys->count("/" + u + "9:solidFill/" + u + "7:srgbClr@0:3:val"), 1u);
  EXPECT_EQ(keys->count("!text:[97, 98]"), 1u);
  // The prefix q is bound neither in the text nor in the part's bindings, so the whole collection
  // fails rather than leaving that one element out.
  auto unbound = collect_namespace_metadata("<a:spPr><q:x/></a:spPr>", part_bindings());
  ASSERT_FALSE(unbound);
  EXPECT_EQ(format_shape_properties_error(unbound.error()), "invalid value: unbound shape-property metadata owner");
}

TEST(InheritedShapeProperties, ClassifiesRetainedChildren) {
  struct Case {
    std::string fragment;
    std::optional<int> group;
  };
  // Alternatives share a number with their group, as grpFill does for fills. The namespace decides
  // along with the name: x:ln bound to urn:x has no group although a:ln is 3.
  const std::vector<Case> cases = {
      {"<a:xfrm/>", 0}, {"<a:prstGeom/>", 1}, {"<a:grpFill/>", 2}, {"<a:ln/>", 3}, {"<a:effectDag/>", 4},
      {"<a:scene3d/>", 5}, {"<a:sp3d/>", 6}, {"<a:extLst/>", 7}, {"<a:other/>", std::nullopt},
      {"<x:ln xmlns:x=\"urn:x\"/>", std::nullopt}, {"<!--c-->", std::nullopt},
  };
  for (const auto& c : cases) {
    auto g = classify_shape_property_item(c.fragment, part_bindings());
    // Two levels are checked: the call itself must succeed, and the optional inside may still be
    // empty for a fragment that belongs to no group.
    ASSERT_TRUE(g) << c.fragment;
    EXPECT_EQ(*g, c.group) << c.fragment;
  }
  // The order of the bindings does not matter, but the URI bound to each prefix does.
  EXPECT_TRUE(namespace_bindings_equal({{"a", "1"}, {"b", "2"}}, {{"b", "2"}, {"a", "1"}}));
  EXPECT_FALSE(namespace_bindings_equal({{"a", "1"}}, {{"a", "2"}}));
}

}  // namespace
}  // namespace shape_properties_merge_test
}  // namespace kavlo::dml
