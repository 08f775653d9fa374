#include "xml/writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/helpers.h"
#include "xml/namespace.h"

namespace kavlo::xml {
namespace {

const std::vector<std::string> kValues = {
    "",
    "plain",
    "\t",
    "\n",
    "\r",
    "\r\n",
    "\n\r",
    "a\r\n\tb\rc\nd",
    "\"double\" 'single'",
    "&amp; is already escaped",
    "&#10;",
    "<tag> & </tag>",
    "]]>",
    "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80",
    "  lead and trail  ",
};

TEST(XmlWriterEscaping, ExactEscapes) {
  std::string attr;
  append_attribute_escaped(attr, "a\t\r\n\"'&<>\xC3\xA9");
  EXPECT_EQ(attr, "a&#9;&#13;&#10;&quot;&apos;&amp;&lt;&gt;\xC3\xA9");
  std::string text;
  append_text_escaped(text, "a\r\n<&>\"'\t\xC3\xA9");
  EXPECT_EQ(text, "a&#13;\n&lt;&amp;&gt;\"'\t\xC3\xA9");
}

// Written as an attribute, read back with the normalisation every XML
// processor applies to attribute values, the value is unchanged.
TEST(XmlWriterEscaping, AttributeValuesRoundTrip) {
  for (const auto& value : kValues) {
    SCOPED_TRACE(value);
    XmlWriter w;
    w.open_start("a");
    w.attribute("v", value);
    w.attribute("w", "x");
    w.close_empty();
    std::string expected = "<a v=\"";
    append_attribute_escaped(expected, value);
    expected += "\" w=\"x\"/>";
    EXPECT_EQ(w.buffer(), expected);

    Reader r(w.buffer());
    auto e = r.next();
    ASSERT_TRUE(e) << e.error().message();
    ASSERT_EQ(e->kind, EventKind::EmptyTag);
    auto attrs = collect_attributes(*e);
    ASSERT_TRUE(attrs) << attrs.error().message();
    EXPECT_EQ(*attrs, (AttributeList{{"v", value}, {"w", "x"}}));
  }
}

// Written as character data and read back as a conforming processor would
// (line ends normalised in the text, references resolved), the text is unchanged.
TEST(XmlWriterEscaping, TextRoundTrip) {
  for (const auto& value : kValues) {
    SCOPED_TRACE(value);
    XmlWriter w;
    w.open_start("a");
    w.close_start();
    w.text(value);
    w.end("a");
    Reader r(w.buffer());
    std::string got;
    for (;;) {
      auto e = r.next();
      ASSERT_TRUE(e) << e.error().message();
      if (e->kind == EventKind::Eof) break;
      if (e->kind == EventKind::Text) {
        auto t = decode_text_event(*e);
        ASSERT_TRUE(t);
        got += normalize_line_ends(*t);
      } else if (e->is_reference()) {
        got += resolve_entity_reference(*e);
      } else {
        ASSERT_TRUE(e->kind == EventKind::StartTag || e->kind == EventKind::EndTag) << event_kind_name(e->kind);
      }
    }
    EXPECT_EQ(got, value);
  }
}

TEST(XmlWriter, ComposedDocument) {
  XmlWriter w;
  w.declaration_standalone();
  w.open_start("p:sld");
  w.attribute("xmlns:p", "urn:p");
  w.close_start();
  w.text("x<y");
  w.open_start("a:t");
  w.close_empty();
  w.end("p:sld");
  EXPECT_EQ(w.take(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<p:sld xmlns:p=\"urn:p\">x&lt;y<a:t/></p:sld>");
}

TEST(XmlWriter, CapturedEventsComeBackByteForByte) {
  const std::string doc =
      "\xEF\xBB\xBF<?xml version='1.0'?>\n<!DOCTYPE a [<!ENTITY e 'v'>]><a x = '1'\t>t&e;&#10;<![CDATA[<]]>"
      "<!-- c --><?pi d?><b\n/></a >";
  Reader r(doc);
  XmlWriter w("\xEF\xBB\xBF");
  for (;;) {
    auto e = r.next();
    ASSERT_TRUE(e) << e.error().message();
    if (e->kind == EventKind::Eof) break;
    w.event(*e);
  }
  EXPECT_EQ(w.buffer(), doc);
}

}  // namespace
}  // namespace kavlo::xml
