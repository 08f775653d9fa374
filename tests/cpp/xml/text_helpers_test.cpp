// The small text helpers of the XML library that the package and part
// layers share: escaping sets, white space, names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/helpers.h"
#include "xml/names.h"
#include "xml/namespace.h"
#include "xml/writer.h"

namespace kavlo::xml {
namespace {

// The input holds each special character once, so every expectation shows what one flag adds. "&",
// "<" and ">" are escaped even with no flag set.
TEST(XmlEscapeSets, EachFlagAddsItsCharacters) {
  const std::string in = "a&<>\"'\r\n\tb";
  EXPECT_EQ(escaped(in, 0), "a&amp;&lt;&gt;\"'\r\n\tb");
  EXPECT_EQ(escaped(in, kEscapeQuotes), "a&amp;&lt;&gt;&quot;&apos;\r\n\tb");
  EXPECT_EQ(escaped(in, kEscapeCarriageReturn), "a&amp;&lt;&gt;\"'&#13;\n\tb");
  EXPECT_EQ(escaped(in, kEscapeQuotes | kEscapeCarriageReturn), "a&amp;&lt;&gt;&quot;&apos;&#13;\n\tb");
  EXPECT_EQ(escaped(in, kEscapeQuotes | kEscapeCarriageReturn | kEscapeTabAndLineFeed),
            "a&amp;&lt;&gt;&quot;&apos;&#13;&#10;&#9;b");
  // The shorthand equals the quotes flag alone, so carriage return, line feed and tab pass through
  // it raw.
  EXPECT_EQ(escape_xml_special(in), escaped(in, kEscapeQuotes));
  std::string attribute, text;
  append_attribute_escaped(attribute, in);
  append_text_escaped(text, in);
  EXPECT_EQ(attribute, escaped(in, kEscapeQuotes | kEscapeCarriageReturn | kEscapeTabAndLineFeed));
  EXPECT_EQ(text, escaped(in, kEscapeCarriageReturn));
}

TEST(XmlEscapeSets, AttributeAndEndTag) {
  // The opening piece has no trailing space because append_attribute writes the separating space
  // itself. The ">" is left to the caller.
  std::string out = "<x";
  append_attribute(out, "v", "a\"\tb");
  out.push_back('>');
  append_end_tag(out, "x");
  EXPECT_EQ(out, "<x v=\"a&quot;&#9;b\"></x>");
}

TEST(XmlNames, WhiteSpaceAndLocalParts) {
  EXPECT_TRUE(is_xml_blank(""));
  EXPECT_TRUE(is_xml_blank(" \t\r\n"));
  // A form feed is not XML white space, although the C function isspace accepts it.
  EXPECT_FALSE(is_xml_blank(" \f"));
  EXPECT_EQ(local_name_after_last_colon("a:b:c"), "c");
  // The two helpers differ once a name has two colons: this one cuts after the first, the other
  // after the last.
  EXPECT_EQ(local_name_of("a:b:c"), "b:c");
  EXPECT_EQ(local_name_after_last_colon("c"), "c");
}

TEST(XmlNames, NamespaceDeclarations) {
  EXPECT_TRUE(is_namespace_declaration("xmlns"));
  EXPECT_TRUE(is_namespace_declaration("xmlns:p"));
  // The prefix "xmlns" alone is not enough; the name must end there or go on with a colon.
  EXPECT_FALSE(is_namespace_declaration("xmlnsx"));
  NamespaceFrame frame;
  apply_namespace_declaration(frame, "xmlns", "urn:d");
  apply_namespace_declaration(frame, "xmlns:p", "urn:p");
  EXPECT_EQ(frame.default_namespace(), std::optional<std::string_view>("urn:d"));
  EXPECT_EQ(frame.lookup("p"), std::optional<std::string_view>("urn:p"));
}

TEST(XmlHelpers, Utf8CheckReportsTheAbsolutePosition) {
  // The second argument is where the text starts in a larger input. The bad byte is at index 1, so
  // the message says 10 + 1 = 11.
  EXPECT_TRUE(require_utf8_at("abc", 10).has_value());
  auto bad = require_utf8_at("a\xFF", 10);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "UTF-8 error: invalid utf-8 sequence of 1 bytes from index 11");
}

}  // namespace
}  // namespace kavlo::xml
