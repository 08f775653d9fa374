// Paragraph properties reader and writer.
#include <gtest/gtest.h>

#include <string>

#include "dml/text/properties/paragraph_properties.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace paragraph_properties_test {
namespace {

using testing::outcome;

// Expected strings use the prefix "a", so body_scope() must bind it to this namespace; the last
// test builds its own scope to add a second binding.
const std::string kA(kDrawingMlNamespace);

ElementScope body_scope() { return open_text_body_context(Bindings({{"a", kA}})); }

// The scope supplies the binding for "a", which is why the snippets can use that prefix without
// declaring it.
TextResult<ParagraphProperties> read(std::string_view text) { return read_paragraph_properties(text, body_scope()); }

// A failed write comes back as "error: " plus the formatted message, so a plain string comparison
// shows the reason when a test fails.
std::string write(const ParagraphProperties& pp, std::string_view name = "a:pPr") {
  std::string out;
  auto ok = write_paragraph_properties(out, pp, name);
  return ok ? out : "error: " + format_text_error(ok.error());
}

// The rows pin inclusive limits: marL accepts 0 to 51206400, indent goes down to -51206400, and
// lvl stops at 8. Child order is free, so spcBef may precede lnSpc, but alternatives of one choice
// count as duplicates: buSzTx followed by buSzPct is reported under the second name. Messages
// carry the element's local name, such as lvl3pPr.
TEST(ParagraphPropertiesReader, Cases) {
  const struct {
    const char* xml;
    const char* expected;
  } rows[] = {
      {R"(<a:pPr marL="0"/>)", "ok"},
      {R"(<a:pPr marL="51206400"/>)", "ok"},
      {R"(<a:pPr marL="51206401"/>)", "DrawingML pPr has invalid @marL: 51206401"},
      {R"(<a:pPr marL="-1"/>)", "DrawingML pPr has invalid @marL: -1"},
      {R"(<a:pPr marL=""/>)", "DrawingML pPr has invalid @marL: "},
      {R"(<a:pPr marL=" 1"/>)", "DrawingML pPr has invalid @marL:  1"},
      {R"(<a:pPr marL="5.0"/>)", "DrawingML pPr has invalid @marL: 5.0"},
      {R"(<a:pPr indent="-51206400"/>)", "ok"},
      {R"(<a:pPr indent="-51206401"/>)", "DrawingML pPr has invalid @indent: -51206401"},
      {R"(<a:pPr lvl="8"/>)", "ok"},
      {R"(<a:pPr lvl="9"/>)", "DrawingML pPr has invalid @lvl: 9"},
      {R"(<a:lvl3pPr lvl="9"/>)", "DrawingML lvl3pPr has invalid @lvl: 9"},
      {R"(<a:pPr rtl="yes"/>)", "DrawingML pPr has invalid @rtl: yes"},
      {R"(<a:pPr rtl="True"/>)", "DrawingML pPr has invalid @rtl: True"},
      {R"(<a:pPr algn="justify"/>)", "DrawingML pPr has invalid @algn: justify"},
      {R"(<a:lvl3pPr algn="center"/>)", "DrawingML lvl3pPr has invalid @algn: center"},
      {R"(<a:pPr algn="CTR"/>)", "DrawingML pPr has invalid @algn: CTR"},
      {R"(<a:pPr><a:spcBef><a:spcPts val="1"/></a:spcBef><a:lnSpc><a:spcPct val="1"/></a:lnSpc></a:pPr>)", "ok"},
      {R"(<a:pPr><a:lnSpc><a:spcPct val="1"/></a:lnSpc><a:lnSpc><a:spcPct val="1"/></a:lnSpc></a:pPr>)",
       "DrawingML text contains duplicate lnSpc"},
      {R"(<a:pPr><a:buSzTx/><a:buSzPct val="50%"/></a:pPr>)", "DrawingML text contains duplicate buSzPct"},
      {R"(<a:pPr><a:buBlip/><a:buChar char="x"/></a:pPr>)", "DrawingML text contains duplicate buChar"},
      {R"(<a:pPr><a:buClrTx/><a:buClr><a:srgbClr val="1"/></a:buClr></a:pPr>)", "DrawingML text contains duplicate buClr"},
      {R"(<a:pPr><a:tabLst/>)", "missing required element: closing DrawingML pPr"},
      {"", "missing required element: DrawingML text properties"},
      {R"(<a:pPr/><x/>)", "unexpected DrawingML text element: trailing XML content"},
      {R"(<a:pPr xmlns:a="http://schemas.openxmlformats.org/presentationml/2006/main"/>)",
       "DrawingML DrawingML text has invalid @namespace: foreign root"},
      {R"(<a:pPr a="1>)", "XML error: syntax error: unclosed tag"},
  };
  // Only a prefix as long as the expected text is compared, so a row may leave out the tail of a
  // message, as the unclosed tag row can.
  for (const auto& r : rows) EXPECT_EQ(outcome(read(r.xml)).substr(0, std::string(r.expected).size()), r.expected) << r.xml;
}

TEST(ParagraphPropertiesReader, Values) {
  auto empty = read("<a:pPr/>");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->source, "<a:pPr/>");
  EXPECT_EQ(paragraph_properties_read_snapshot(*empty), "<a:pPr/>");
  // The same empty tag read through the tag-based entry point keeps no source text, so its
  // snapshot is empty, unlike the result of read() above.
  xml::Reader r("<a:pPr/>");
  auto direct = read_empty_paragraph_properties(testing::first_tag(r), body_scope());
  EXPECT_FALSE(direct->source);
  EXPECT_EQ(paragraph_properties_read_snapshot(*direct), "");
  EXPECT_EQ(read(R"(<a:pPr marL="+12700"/>)")->margin_left, 12700);
  // The spelling "true" sets the parsed value and is also retained as written. The prefixed a:marL
  // is retained but never taken for marL, so margin_left stays unset.
  auto rtl = read(R"(<a:pPr rtl="true" eaLnBrk="0" a:marL="5"/>)");
  EXPECT_EQ(rtl->right_to_left, true);
  EXPECT_FALSE(rtl->margin_left);
  EXPECT_EQ(rtl->retained_attributes, (AttributePairs{{"rtl", "true"}, {"eaLnBrk", "0"}, {"a:marL", "5"}}));
  EXPECT_EQ(read(R"(<a:pPr algn="just"/>)")->alignment, TextAlignment::Just);
  // Each fragment is paired with a slot number that places it among the modelled children. tabLst
  // gets 7 when it comes first but 9 after defRPr, while buClrTx gets 3 even though lnSpc follows
  // it. Unknown content with nothing modelled before it gets 0. A buClr holding hslClr is retained
  // whole.
  const struct {
    const char* xml;
    Fragments fragments;
  } slots[] = {
      {R"(<a:pPr><a:tabLst/><a:defRPr/></a:pPr>)", {{"<a:tabLst/>", 7}}},
      {R"(<a:pPr><a:defRPr/><a:tabLst/></a:pPr>)", {{"<a:tabLst/>", 9}}},
      {R"(<a:pPr><a:buClrTx/><a:lnSpc><a:spcPct val="1"/></a:lnSpc></a:pPr>)", {{"<a:buClrTx/>", 3}}},
      {"<a:pPr> <x:y xmlns:x=\"urn:x\"/><a:unknown/>&amp;<!--c--></a:pPr>",
       {{" ", 0}, {R"(<x:y xmlns:x="urn:x"/>)", 0}, {"<a:unknown/>", 0}, {"<!--c-->", 0}}},
      {R"(<a:pPr><a:buClr><a:hslClr hue="0" sat="0" lum="0"/></a:buClr><a:buChar char="x"/></a:pPr>)",
       {{R"(<a:buClr><a:hslClr hue="0" sat="0" lum="0"/></a:buClr>)", 3}}},
  };
  for (const auto& s : slots) {
    auto pp = read(s.xml);
    ASSERT_TRUE(pp) << s.xml << ": " << format_text_error(pp.error());
    EXPECT_EQ(pp->retained_children, s.fragments) << s.xml;
    // The &amp; text is in no fragment, so this round trip depends on the stored source, not on
    // the retained children.
    EXPECT_EQ(write(*pp), s.xml) << "unchanged comes back as its source";
  }
}

TEST(ParagraphPropertiesReader, ListStyleCheckCoversSpacingChildren) {
  ElementScope scope = body_scope();
  // With this flag set, rebinding "a" to another namespace is an error even on spcPct, two levels
  // below the root.
  scope.fixed_prefix_check = true;
  const char* text = R"(<a:lvl1pPr><a:lnSpc><a:spcPct xmlns:a="urn:x" val="1"/></a:lnSpc></a:lvl1pPr>)";
  EXPECT_EQ(outcome(read_paragraph_properties(text, scope)),
            "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace");
}

TEST(ParagraphPropertiesWriter, UnchangedFromSourceChangedCanonical) {
  const char* src = "<a:pPr  eaLnBrk='0' marL=\"10\"><!--keep--><a:defRPr sz=\"1200\"/><a:buChar char=\"*\"/></a:pPr>";
  auto pp = read(src);
  ASSERT_TRUE(pp);
  EXPECT_EQ(write(*pp), src);
  // A new element name replaces only the names in the start and end tags; spacing, quotes and
  // child order stay as read.
  EXPECT_EQ(write(*pp, "a:lvl2pPr"),
            "<a:lvl2pPr  eaLnBrk='0' marL=\"10\"><!--keep--><a:defRPr sz=\"1200\"/><a:buChar char=\"*\"/></a:lvl2pPr>");
  // One changed field is enough to leave the source path. Modelled attributes then come first, the
  // retained eaLnBrk follows with its own spacing and quotes, and buChar moves ahead of defRPr.
  pp->indent = -5;
  EXPECT_EQ(write(*pp), "<a:pPr marL=\"10\" indent=\"-5\"  eaLnBrk='0'><!--keep--><a:buChar char=\"*\"/>"
                        "<a:defRPr sz=\"1200\"/></a:pPr>");
  ParagraphProperties made;
  EXPECT_EQ(write(made), "<a:pPr/>");
  // An engaged but empty bullets value writes no child, yet the element gets separate start and
  // end tags instead of closing itself.
  made.bullets.emplace();
  EXPECT_EQ(write(made), "<a:pPr></a:pPr>");
  made = {};
  // False differs from unset: it is written as rtl="0". The percentage below is held as text, so
  // its plus sign survives.
  made.right_to_left = false;
  made.line_spacing = SpacingPercent{"+100000"};
  EXPECT_EQ(write(made), R"(<a:pPr rtl="0"><a:lnSpc><a:spcPct val="+100000"/></a:lnSpc></a:pPr>)");
  const struct {
    ParagraphProperties pp;
    const char* message;
  } bad[] = {
      {[] { ParagraphProperties p; p.margin_left = -1; return p; }(), "DrawingML a:pPr has invalid @marL: -1"},
      {[] { ParagraphProperties p; p.level = 9; return p; }(), "DrawingML a:pPr has invalid @lvl: 9"},
      {[] { ParagraphProperties p; p.space_after = SpacingPoints{-1}; return p; }(), "DrawingML spcPts has invalid @val: -1"},
      {[] { ParagraphProperties p; p.retained_children = {{"<x/>", 11}}; return p; }(),
       "internal text writer error: fragment of a:pPr at slot 11 beyond its last slot 10"},
  };
  for (const auto& b : bad) {
    // Preloaded text shows that a failed write leaves the caller's buffer untouched, even when the
    // error arises in a child such as spcPts.
    std::string out = "kept";
    EXPECT_EQ(outcome(write_paragraph_properties(out, b.pp, "a:pPr")), b.message);
    EXPECT_EQ(out, "kept");
  }
}

// A root whose prefix is bound to another namespace is not copied from source even when unchanged.
// The double space collapses, the name becomes a:pPr, and the xmlns:x binding from the scope is
// declared on the output.
TEST(ParagraphPropertiesWriter, ForeignSourcePrefixAlwaysFresh) {
  ElementScope scope = open_text_body_context(Bindings({{"a", kA}, {"x", "urn:x"}}));
  auto pp = read_paragraph_properties(R"(<x:pPr  marL="1"/>)", scope);
  ASSERT_TRUE(pp);
  EXPECT_EQ(write(*pp), R"(<a:pPr marL="1" xmlns:x="urn:x"/>)");
}

}  // namespace
}  // namespace paragraph_properties_test
}  // namespace kavlo::dml::text
