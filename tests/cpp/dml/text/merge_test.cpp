// Inherited text-property merge: XML rows (local, inherited, result or
// error text), list styles level by level, run properties.
#include <gtest/gtest.h>

#include <string>

#include "dml/text/properties/list_style.h"
#include "dml/text/merge.h"
#include "dml/text/read_support.h"

namespace kavlo::dml::text {
namespace merge_test {
namespace {

const std::string kA(kDrawingMlNamespace);
// What an element copied from the inherited side carries in the results: the binding of a from its
// source scope, and an empty default namespace because that scope binds none. It starts with a
// space so that it can follow an element name directly.
const std::string kDeclA = " xmlns:a=\"" + kA + "\" xmlns=\"\"";

Bindings dml() { return Bindings({{"a", kA}}); }

// Folds result and error into one string, so a row can expect either in the same field.
std::string merged(const std::string& local, const Bindings& ls, const std::string& inherited, const Bindings& is) {
  auto out = merge_inherited_text_properties(local, ls, inherited, is);
  return out ? *out : format_text_error(out.error());
}

TEST(MergeInheritedTextProperties, Cases) {
  // q and q2 bind the same prefix to different namespaces. An inherited q:x cannot be placed on a
  // root where q already means urn:q2, so that merge must fail.
  const Bindings q({{"a", kA}, {"q", "urn:q"}});
  const Bindings q2({{"a", kA}, {"q", "urn:q2"}});
  // Each side comes with its own scope, because the same prefix may mean different things in the
  // two texts.
  const struct {
    std::string local;
    Bindings local_scope;
    std::string inherited;
    Bindings inherited_scope;
    std::string expected;
  } rows[] = {
      {R"(<a:pPr marL="1"/>)", dml(), R"(<a:pPr marL="2"  algn='r'/>)", dml(), R"(<a:pPr marL="1"  algn='r'/>)"},
      {R"(<a:pPr><a:buChar char="-"/></a:pPr>)", dml(), R"(<a:pPr><a:buAutoNum type="arabicPeriod"/></a:pPr>)", dml(),
       R"(<a:pPr><a:buChar char="-"/></a:pPr>)"},
      {R"(<a:pPr><a:lnSpc><a:spcPts val="1"/></a:lnSpc><a:defRPr/></a:pPr>)", dml(),
       R"(<a:pPr><a:spcBef><a:spcPts val="2"/></a:spcBef></a:pPr>)", dml(),
       "<a:pPr><a:lnSpc><a:spcPts val=\"1\"/></a:lnSpc><a:spcBef" + kDeclA +
           "><a:spcPts val=\"2\"/></a:spcBef><a:defRPr/></a:pPr>"},
      {R"(<a:pPr><a:defRPr sz="1800"/></a:pPr>)", dml(), R"(<a:pPr><a:defRPr b="1" sz="1000"/></a:pPr>)", dml(),
       R"(<a:pPr><a:defRPr sz="1800" b="1"/></a:pPr>)"},
      {R"(<a:pPr><a:extLst><a:ext uri="x"/></a:extLst></a:pPr>)", dml(),
       R"(<a:pPr><a:extLst><a:ext uri="y"/></a:extLst></a:pPr>)", dml(),
       "<a:pPr><a:extLst><a:ext uri=\"x\"/><a:ext uri=\"y\"" + kDeclA + "/></a:extLst></a:pPr>"},
      // An opaque attribute brings the bindings it needs.
      {R"(<a:pPr/>)", dml(), R"(<a:pPr q:x="1"/>)", q, R"(<a:pPr xmlns:q="urn:q" q:x="1"/>)"},
      {R"(<a:pPr><a:lnSpc><a:spcPts val="1"/></a:lnSpc></a:pPr>)", dml(), R"(<a:pPr q:x="1"/>)", q,
       "DrawingML inherit text properties has invalid @metadata: unrepresentable opaque namespace contexts"},
      {R"(<a:pPr><a:lnSpc><a:spcPts val="1"/></a:lnSpc></a:pPr>)", q, R"(<a:pPr q:x="1"/>)", q,
       R"(<a:pPr q:x="1"><a:lnSpc><a:spcPts val="1"/></a:lnSpc></a:pPr>)"},
      {R"(<a:pPr/>)", q2, R"(<a:pPr q:x="1"/>)", q,
       "DrawingML inherit text properties has invalid @namespace: conflicting inherited root binding"},
      {R"(<a:pPr x="1"/>)", dml(), R"(<a:pPr x="2"/>)", dml(),
       "DrawingML inherit text properties has invalid @metadata: conflicting opaque attribute authority"},
      {R"(<a:pPr x="1"/>)", dml(), R"(<a:pPr x="&#49;"/>)", dml(), R"(<a:pPr x="1"/>)"},
      {R"(<a:pPr/>)", dml(), R"(<a:pPr z:x="1"/>)", dml(),
       "DrawingML inherit text properties has invalid @namespace: unbound attribute prefix"},
      {"text", dml(), "<a:pPr/>", dml(), "DrawingML inherit text properties has invalid @root: missing owner"},
      {"<a:pPr/>", dml(), "<!-- c --><a:pPr/>", dml(),
       "DrawingML inherit text properties has invalid @root: missing owner"},
      {"<a:pPr>", dml(), "<a:pPr/>", dml(), "missing required element: closing DrawingML inherited property owner"},
      {"<a:pPr/>", dml(), "<a:pPr x=1/>", dml(), "skip"},
  };
  // Local values win and missing ones are filled in: sz="1800" over b="1" sz="1000" gives both
  // sz="1800" and b="1". Bullets are one choice, so a local buChar drops the inherited buAutoNum.
  // An inherited spcBef lands between lnSpc and defRPr, not at the end, and ext entries of both
  // sides are kept, local first. Unknown attributes must agree once decoded: "1" and "&#49;" do,
  // "1" and "2" are an error.
  for (const auto& r : rows) {
    const std::string got = merged(r.local, r.local_scope, r.inherited, r.inherited_scope);
    // For the unquoted attribute value only the word "error" is looked for; the exact message is
    // not pinned.
    if (r.expected == "skip") {
      EXPECT_NE(got.find("error"), std::string::npos) << got;
      continue;
    }
    EXPECT_EQ(got, r.expected) << r.local << " over " << r.inherited;
  }
}

// Merging the result with the same inherited text again must change nothing. The comment here
// stands inside the owner; one before the root is refused in the cases above.
TEST(MergeInheritedTextProperties, CommentIsInsertedOnce) {
  const std::string inherited = "<a:pPr><!-- c --><a:spcBef><a:spcPts val=\"2\"/></a:spcBef></a:pPr>";
  const std::string once = merged("<a:pPr/>", dml(), inherited, dml());
  EXPECT_EQ(once, "<a:pPr><!-- c --><a:spcBef" + kDeclA + "><a:spcPts val=\"2\"/></a:spcBef></a:pPr>");
  // The first result is now the local side. Its spcBef already stands, and the comment must be
  // recognized as present, or a second copy would appear.
  EXPECT_EQ(merged(once, dml(), inherited, dml()), once);
}

// Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and so cannot be used in a
// function that returns one. On failure the caller gets an empty style.
ListStyle list_style(const std::string& inner) {
  auto style = read_list_style_element("<a:lstStyle>" + inner + "</a:lstStyle>", dml());
  EXPECT_TRUE(style.has_value()) << inner;
  return style ? *style : ListStyle{};
}

TEST(MergeListStyles, LevelsStateTheirEffectiveProperties) {
  // The two sides state different things: alignment on local level 2, a margin in the inherited
  // defaults. The margin must reach levels 1 to 9, while the alignment must stay on level 2.
  auto result = merge_list_styles(list_style(R"(<a:lvl2pPr algn="ctr"/>)"), list_style(R"(<a:defPPr marL="5"/>)"));
  ASSERT_TRUE(result.has_value()) << format_text_error(result.error());
  // Starts at 1 because index 0 holds defPPr, the defaults, and not a numbered level.
  for (std::size_t level = 1; level < 10; ++level) {
    ASSERT_TRUE(result->levels[level].has_value()) << level;
    EXPECT_EQ(result->levels[level]->margin_left, std::optional<std::int32_t>(5)) << level;
    const auto expected = level == 2 ? std::optional<TextAlignment>(TextAlignment::Ctr) : std::nullopt;
    EXPECT_EQ(result->levels[level]->alignment, expected) << level;
  }
  // With an empty local style, the inherited defaults still spread over the levels. Level 3 ends
  // up with both the default margin 5 and its own indent 7.
  auto empty_over = merge_list_styles(ListStyle{}, list_style(R"(<a:defPPr marL="5"/><a:lvl3pPr indent="7"/>)"));
  ASSERT_TRUE(empty_over.has_value()) << format_text_error(empty_over.error());
  ASSERT_TRUE(empty_over->levels[0].has_value());
  for (std::size_t level = 1; level < 10; ++level) {
    ASSERT_TRUE(empty_over->levels[level].has_value()) << level;
    EXPECT_EQ(empty_over->levels[level]->margin_left, std::optional<std::int32_t>(5));
    EXPECT_EQ(empty_over->levels[level]->indent, level == 3 ? std::optional<std::int32_t>(7) : std::nullopt);
  }
  // With no defPPr on either side there is nothing to spread, so the other levels must stay absent
  // and not appear as empty ones.
  auto without_defaults = merge_list_styles(ListStyle{}, list_style(R"(<a:lvl3pPr indent="7"/>)"));
  ASSERT_TRUE(without_defaults.has_value());
  for (std::size_t level = 0; level < 10; ++level)
    EXPECT_EQ(without_defaults->levels[level].has_value(), level == 3) << level;
}

// Size is set on both sides and the local 1800 stands over 1000; bold is set only on the inherited
// side and comes through. Both records are given the same bindings, so namespaces play no part in
// the outcome.
TEST(MergeInheritedRunProperties, LocalValuesStand) {
  RunProperties local;
  local.size = 1800;
  local.namespace_declarations = dml();
  RunProperties inherited;
  inherited.size = 1000;
  inherited.bold = true;
  inherited.namespace_declarations = dml();
  auto result = merge_inherited_run_properties(local, inherited);
  ASSERT_TRUE(result.has_value()) << format_text_error(result.error());
  EXPECT_EQ(result->size, std::optional<std::int32_t>(1800));
  EXPECT_EQ(result->bold, std::optional<bool>(true));
}

}  // namespace
}  // namespace merge_test
}  // namespace kavlo::dml::text
