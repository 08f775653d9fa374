// List style reader and writer.
#include <gtest/gtest.h>

#include <string>

#include "dml/text/properties/list_style.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace list_style_test {
namespace {

using testing::outcome;

// Held as std::string so that the rows below can splice the namespaces into XML text with +.
const std::string kA(kDrawingMlNamespace);
const std::string kP(kPresentationMlNamespace);

// The bindings in force around a style. With a and p bound here, rows may use both prefixes
// without declaring them.
Bindings deck() { return Bindings({{"a", kA}, {"p", kP}}); }

// Levels may come in any order, yet a second lvl1pPr or defPPr is an error even when both are
// empty. In the DrawingML namespace lvl0pPr and lvl10pPr are refused rather than kept, since the
// levels run from 1 to 9.
TEST(ListStyleReader, Cases) {
  const struct {
    std::string xml;
    // Either "ok" or the full error text, so rewording a reader message breaks its row.
    std::string expected;
  } rows[] = {
      {"<a:lstStyle/>", "ok"},
      {"<a:lstStyle><a:lvl2pPr/><a:defPPr/></a:lstStyle>", "ok"},
      {"<a:lstStyle><a:lvl1pPr/><a:lvl1pPr/></a:lstStyle>", "DrawingML text contains duplicate lvl1pPr"},
      {"<a:lstStyle><a:defPPr/><a:defPPr/></a:lstStyle>", "DrawingML text contains duplicate defPPr"},
      {"<a:lstStyle><a:lvl0pPr/></a:lstStyle>", "unexpected DrawingML text element: lvl0pPr"},
      {"<a:lstStyle><a:lvl10pPr/></a:lstStyle>", "unexpected DrawingML text element: lvl10pPr"},
      {"<a:bodyStyle/>", "ok"},
      {"<a:pPr/>", "unexpected DrawingML text element: a:pPr"},
      {"<p:titleStyle xmlns:p=\"" + kP + "\"/>", "ok"},
      {"<p:titleStyle xmlns:p=\"" + kA + "\"/>", "ok"},
      {"<p:titleStyle/>", "ok"},
      {R"(<p:titleStyle xmlns:p="urn:x"/>)", "DrawingML DrawingML text has invalid @namespace: foreign root"},
      {"<a:lstStyle xmlns:a=\"" + kP + "\"/>", "DrawingML DrawingML text has invalid @namespace: foreign root"},
      {"<p:notesStyle><a:lvl1pPr/>", "missing required element: closing DrawingML notesStyle"},
      {"<a:lstStyle><x:lvl1pPr xmlns:x=\"" + kA + "\" xmlns:a=\"urn:o\"/></a:lstStyle>",
       "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
      {"<a:lstStyle><a:lvl1pPr><x:defRPr xmlns:x=\"" + kA + "\" xmlns:a=\"urn:o\"/></a:lvl1pPr></a:lstStyle>",
       "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
      {R"(<a:lstStyle><a:lvl3pPr lvl="9"/></a:lstStyle>)", "DrawingML lvl3pPr has invalid @lvl: 9"},
      {"", "missing required element: DrawingML list style"},
  };
  // The p:titleStyle root is accepted under both namespaces and refused under urn:x, while
  // a:lstStyle bound to the PresentationML namespace is refused. A child that rebinds a to urn:o
  // fails even though its own prefix x is DrawingML, because the writer puts a as a fixed prefix.
  for (const auto& r : rows) EXPECT_EQ(outcome(read_list_style_element(r.xml, deck())), r.expected) << r.xml;
}

// Content that is not a level is kept as text with a slot number, which says where the writer puts
// it back. Slot 0 lies before defPPr, slot 1 after it, and slot n + 1 after level n: text after
// lvl3pPr gets 4, after lvl9pPr 10.
TEST(ListStyleReader, SlotsAndLevels) {
  const struct {
    const char* xml;
    // Pairs of kept text and slot. After an extLst, the unknown element that follows also goes to
    // slot 10, so a later lvl1pPr is written ahead of both. Names such as lvlApPr hold no level
    // number and are kept, and so are two lvl1pPr of a foreign namespace, with no duplicate error.
    Fragments fragments;
    const char* written = nullptr;  // when it differs from the source
  } rows[] = {
      {"<a:lstStyle><a:defPPr/>\n  </a:lstStyle>", {{"\n  ", 1}}},
      {"<a:lstStyle>\n  <a:defPPr/></a:lstStyle>", {{"\n  ", 0}}},
      {"<a:lstStyle><a:lvl9pPr/>\n</a:lstStyle>", {{"\n", 10}}},
      {"<a:lstStyle><a:extLst/><a:other/><a:lvl1pPr/></a:lstStyle>",
       {{"<a:extLst/>", 10}, {"<a:other/>", 10}},
       "<a:lstStyle><a:lvl1pPr/><a:extLst/><a:other/></a:lstStyle>"},
      {"<a:lstStyle><a:lvlApPr/><a:lvlpPr/></a:lstStyle>", {{"<a:lvlApPr/>", 0}, {"<a:lvlpPr/>", 0}}},
      {"<a:lstStyle><a:lvl3pPr/><q:lvl1pPr xmlns:q=\"urn:q\"/><q:lvl1pPr xmlns:q=\"urn:q\"/></a:lstStyle>",
       {{"<q:lvl1pPr xmlns:q=\"urn:q\"/>", 4}, {"<q:lvl1pPr xmlns:q=\"urn:q\"/>", 4}}},
  };
  for (const auto& r : rows) {
    auto style = read_list_style_element(r.xml, deck());
    ASSERT_TRUE(style) << r.xml << ": " << format_text_error(style.error());
    EXPECT_EQ(style->retained_children, r.fragments) << r.xml;
    std::string out;
    ASSERT_TRUE(write_list_style(out, *style, "a:lstStyle"));
    EXPECT_EQ(out, r.written ? r.written : r.xml);
  }
  // The level is matched by namespace and not by prefix: x is bound to DrawingML, so x:lvl1pPr
  // fills levels[1]. The root's own xmlns:a stays among its retained attributes in written order.
  auto mixed = read_list_style_element("<a:lstStyle xmlns:a=\"" + kA + "\" k=\"v\"><x:lvl1pPr xmlns:x=\"" + kA +
                                           "\"/></a:lstStyle>",
                                       Bindings{});
  ASSERT_TRUE(mixed);
  EXPECT_TRUE(mixed->levels[1]);
  EXPECT_EQ(mixed->retained_attributes, (AttributePairs{{"xmlns:a", kA}, {"k", "v"}}));
}

TEST(ListStyleWriter, PresentationStylesAndMadeStyles) {
  // Read with no bindings around it, a style is written back as it stood;
  // read within a deck, its standalone form declares the prefixes it uses.
  std::string src = "<p:titleStyle>\n  <a:lvl1pPr algn=\"ctr\"><a:defRPr sz=\"4400\"/></a:lvl1pPr>\n</p:titleStyle>";
  std::string in_deck;
  ASSERT_TRUE(write_list_style(in_deck, *read_list_style_element(src, deck()), "p:titleStyle"));
  // The start tag "<p:titleStyle>" is 14 characters long, so substr(14) is everything after it.
  // Only the start tag gains declarations; the rest must come back byte for byte.
  EXPECT_EQ(in_deck, "<p:titleStyle xmlns:a=\"" + kA + "\" xmlns:p=\"" + kP + "\">" + src.substr(14));
  auto style = read_list_style_element(src, Bindings{});
  ASSERT_TRUE(style);
  std::string out;
  ASSERT_TRUE(write_list_style(out, *style, "p:titleStyle"));
  EXPECT_EQ(out, src);
  // A changed value makes the level be written anew, while the whitespace around it and its defRPr
  // stay as they were read.
  style->levels[1]->alignment = TextAlignment::R;
  // Emptied first, so that the comparison covers this write alone.
  out.clear();
  ASSERT_TRUE(write_list_style(out, *style, "p:titleStyle"));
  EXPECT_EQ(out, "<p:titleStyle>\n  <a:lvl1pPr algn=\"r\"><a:defRPr sz=\"4400\"/></a:lvl1pPr>\n</p:titleStyle>");
  // A root whose written prefix its own start tag binds elsewhere gets a
  // fresh prefix, so that it reads back as a list style.
  auto rebound = read_list_style_element(R"(<q:titleStyle xmlns:p="urn:x"/>)", Bindings{});
  ASSERT_TRUE(rebound);
  out.clear();
  ASSERT_TRUE(write_list_style(out, *rebound, "p:titleStyle"));
  EXPECT_EQ(out, R"(<p1:titleStyle xmlns:p="urn:x" xmlns:p1=")" + kP + R"("/>)");
  // The result is read with no outer bindings, which shows that it declares its new prefix itself.
  EXPECT_TRUE(read_list_style_element(out, Bindings{}));
  ListStyle made;
  EXPECT_EQ(*write_list_style_xml(made), "<a:lstStyle/>");
  // A raw tab in an attribute value would be normalized to a space by an XML parser, so it has to
  // be written as &#9; to survive.
  made.retained_attributes = {{"k", "a\tb"}};
  made.levels[0].emplace();
  EXPECT_EQ(*write_list_style_xml(made), "<a:lstStyle k=\"a&#9;b\"><a:defPPr/></a:lstStyle>");
  // Ten levels leave slots 0 to 10, one before each level and one after the last. Slot 11 has no
  // place, and the writer reports it instead of dropping the fragment.
  made.retained_children = {{"<x/>", 11}};
  EXPECT_EQ(outcome(write_list_style_xml(made)),
            "internal text writer error: fragment of a:lstStyle at slot 11 beyond its last slot 10");
}

}  // namespace
}  // namespace list_style_test
}  // namespace kavlo::dml::text
