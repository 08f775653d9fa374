// The small text helpers of the XML library that the package and part
// layers share: escaping sets, ASCII case, lossy UTF-8, white space, names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/ascii.h"
#include "xml/debug_text.h"
#include "xml/helpers.h"
#include "xml/names.h"
#include "xml/namespace.h"
#include "xml/utf8.h"
#include "xml/writer.h"

namespace kavlo::xml {
namespace {

TEST(XmlEscapeSets, EachFlagAddsItsCharacters) {
  const std::string in = "a&<>\"'\r\n\tb";
  EXPECT_EQ(escaped(in, 0), "a&amp;&lt;&gt;\"'\r\n\tb");
  EXPECT_EQ(escaped(in, kEscapeQuotes), "a&amp;&lt;&gt;&quot;&apos;\r\n\tb");
  EXPECT_EQ(escaped(in, kEscapeCarriageReturn), "a&amp;&lt;&gt;\"'&#13;\n\tb");
  EXPECT_EQ(escaped(in, kEscapeQuotes | kEscapeCarriageReturn), "a&amp;&lt;&gt;&quot;&apos;&#13;\n\tb");
  EXPECT_EQ(escaped(in, kEscapeQuotes | kEscapeCarriageReturn | kEscapeTabAndLineFeed),
            "a&amp;&lt;&gt;&quot;&apos;&#13;&#10;&#9;b");
  EXPECT_EQ(escape_xml_special(in), escaped(in, kEscapeQuotes));
  std::string attribute, text;
  append_attribute_escaped(attribute, in);
  append_text_escaped(text, in);
  EXPECT_EQ(attribute, escaped(in, kEscapeQuotes | kEscapeCarriageReturn | kEscapeTabAndLineFeed));
  EXPECT_EQ(text, escaped(in, kEscapeCarriageReturn));
}

TEST(XmlEscapeSets, AttributeAndEndTag) {
  std::string out = "<x";
  append_attribute(out, "v", "a\"\tb");
  out.push_back('>');
  append_end_tag(out, "x");
  EXPECT_EQ(out, "<x v=\"a&quot;&#9;b\"></x>");
}

TEST(XmlDebugText, AppendsTheQuotedForm) {
  std::string out = "X(";
  append_debug_quoted(out, "a\"\x01");
  out.push_back(')');
  EXPECT_EQ(out, R"(X("a\"\u{1}"))");
  EXPECT_EQ(debug_quoted("\xC2\x9F\xC2\xA0"), "\"\\u{9f}\xC2\xA0\"");
}

TEST(XmlAscii, CaseFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(ascii_iequals("External", "EXTERNAL"));
  EXPECT_FALSE(ascii_iequals("Externa", "External"));
  EXPECT_FALSE(ascii_iequals("\xC3\xA9", "\xC3\x89"));
  EXPECT_TRUE(ends_with_ascii_ci("_rels/.RELS", ".rels"));
  EXPECT_FALSE(ends_with_ascii_ci("rels", ".rels"));
  EXPECT_EQ(lower_ascii('Q'), 'q');
  EXPECT_EQ(lower_ascii('['), '[');
}

TEST(XmlUtf8, LossyReplacesEachMaximalBadSequence) {
  EXPECT_EQ(utf8_lossy("abc"), "abc");
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("a\xE2\x82"), "a\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(XmlUtf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_whitespace("\xE3\x80\x80 a b\xC2\x85\t"), "a b");
  EXPECT_EQ(trim_unicode_whitespace(" \n"), "");
  EXPECT_EQ(trim_unicode_whitespace(" \xFF "), " \xFF ");
}

TEST(XmlNames, WhiteSpaceAndLocalParts) {
  EXPECT_TRUE(is_xml_blank(""));
  EXPECT_TRUE(is_xml_blank(" \t\r\n"));
  EXPECT_FALSE(is_xml_blank(" \f"));
  EXPECT_EQ(local_name_after_last_colon("a:b:c"), "c");
  EXPECT_EQ(local_name_of("a:b:c"), "b:c");
  EXPECT_EQ(local_name_after_last_colon("c"), "c");
}

TEST(XmlNames, NamespaceDeclarations) {
  EXPECT_TRUE(is_namespace_declaration("xmlns"));
  EXPECT_TRUE(is_namespace_declaration("xmlns:p"));
  EXPECT_FALSE(is_namespace_declaration("xmlnsx"));
  NamespaceFrame frame;
  apply_namespace_declaration(frame, "xmlns", "urn:d");
  apply_namespace_declaration(frame, "xmlns:p", "urn:p");
  EXPECT_EQ(frame.default_namespace(), std::optional<std::string_view>("urn:d"));
  EXPECT_EQ(frame.lookup("p"), std::optional<std::string_view>("urn:p"));
}

TEST(XmlHelpers, Utf8CheckReportsTheAbsolutePosition) {
  EXPECT_TRUE(require_utf8_at("abc", 10).has_value());
  auto bad = require_utf8_at("a\xFF", 10);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "UTF-8 error: invalid utf-8 sequence of 1 bytes from index 11");
}

}  // namespace
}  // namespace kavlo::xml
