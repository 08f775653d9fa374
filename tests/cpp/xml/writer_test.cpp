/*
 * Checks the XML writer from two sides. The append functions are compared with a plain
 * byte-by-byte model of the escaping, over every byte value and on outputs with no spare capacity.
 * Values are then written through XmlWriter, parsed again with Reader and decoded, and must come
 * back unchanged as attribute values and as text. The last two tests compare whole documents, one
 * composed call by call and one copied event by event.
 */
#include "xml/writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/helpers.h"
#include "xml/namespace.h"

namespace kavlo::xml {
namespace {

// Shared by both round-trip tests. The entries that look like references are ordinary text to the
// writer: "&#10;" has to be written as "&amp;#10;" so that it reads back as five characters and
// not as a line feed. The line-end mixtures would change under a parser's normalisation if a
// carriage return were written raw.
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

// The escaping byte by byte, as the writer must produce it: "&", "<" and
// ">" always, the others only under their flag.
std::string reference_escaped(std::string_view text, unsigned extra) {
  std::string out;
  for (const char c : text) {
    // Each input byte is looked at once and the replacement goes straight to the output, so the
    // "&" of an inserted reference is not escaped again.
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"' && (extra & kEscapeQuotes)) out += "&quot;";
    else if (c == '\'' && (extra & kEscapeQuotes)) out += "&apos;";
    else if (c == '\r' && (extra & kEscapeCarriageReturn)) out += "&#13;";
    else if (c == '\t' && (extra & kEscapeTabAndLineFeed)) out += "&#9;";
    else if (c == '\n' && (extra & kEscapeTabAndLineFeed)) out += "&#10;";
    else out += c;
  }
  return out;
}

// Texts around every byte value: alone, first, last, between others, twice
// in a row, and far into a long text.
std::vector<std::string> texts_around_every_byte() {
  std::vector<std::string> texts = {"", "plain", std::string(300, 'x')};
  // The counter is an int because an unsigned char would wrap to 0 before reaching 256. Bytes from
  // 0x80 up are no valid UTF-8 on their own; the escaping is expected to copy them as they are.
  for (int b = 0; b < 256; ++b) {
    const std::string c(1, static_cast<char>(b));
    texts.push_back(c);
    texts.push_back(c + "tail");
    texts.push_back("head" + c);
    texts.push_back("a" + c + "b" + c + c + "c");
    texts.push_back(std::string(200, 'y') + c + std::string(70, 'z') + c);
  }
  return texts;
}

// An output that already holds text and has no spare room, so that the
// append grows it.
std::string full_output() {
  std::string out = "<kept attr=\"1\" other=\"a longer value\">";
  // shrink_to_fit is only a request, so the line after it fills whatever capacity remains. Size
  // then equals capacity, and the next appended byte forces a reallocation.
  out.shrink_to_fit();
  out.append(out.capacity() - out.size(), '.');
  return out;
}

TEST(XmlWriterEscaping, EveryByteUnderEveryFlagCombination) {
  const auto texts = texts_around_every_byte();
  // Eight values cover every combination of three flags held in the low three bits.
  for (unsigned extra = 0; extra < 8; ++extra)
    for (const auto& text : texts) {
      SCOPED_TRACE(::testing::Message() << "extra " << extra << " text " << ::testing::PrintToString(text));
      std::string out = full_output();
      const std::string before = out;
      append_escaped(out, text, extra);
      // Comparing with the old contents in front also proves that growing the string kept what it
      // already held.
      EXPECT_EQ(out, before + reference_escaped(text, extra));
      EXPECT_EQ(escaped(text, extra), reference_escaped(text, extra));
    }
}

TEST(XmlWriterEscaping, AttributesAndEndTagsAppendToFullOutputs) {
  const auto texts = texts_around_every_byte();
  const std::vector<std::string> names = {"a", "xmlns:p", std::string(100, 'n')};
  const unsigned all = kEscapeQuotes | kEscapeCarriageReturn | kEscapeTabAndLineFeed;
  for (const auto& name : names)
    for (const auto& value : texts) {
      SCOPED_TRACE(::testing::Message() << name << " = " << ::testing::PrintToString(value));
      std::string out = full_output();
      const std::string before = out;
      const std::string piece = " " + name + "=\"" + reference_escaped(value, all) + "\"";
      append_attribute(out, name, value);
      EXPECT_EQ(out, before + piece);
      // The second append starts from the string the first one has grown, so it may find spare
      // room where the first found none.
      append_attribute(out, name, value);
      EXPECT_EQ(out, before + piece + piece);
    }
  for (const auto& name : names) {
    std::string out = full_output();
    const std::string before = out;
    append_end_tag(out, name);
    append_end_tag(out, name);
    EXPECT_EQ(out, before + "</" + name + "></" + name + ">");
  }
}

TEST(XmlWriterEscaping, ExactEscapes) {
  std::string attr;
  append_attribute_escaped(attr, "a\t\r\n\"'&<>\xC3\xA9");
  EXPECT_EQ(attr, "a&#9;&#13;&#10;&quot;&apos;&amp;&lt;&gt;\xC3\xA9");
  std::string text;
  // In text the line feed, the tab and the quotes stay raw, but the carriage return is written as
  // a reference, because a parser would turn a raw CR LF pair into a single line feed.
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
    // A second attribute shows that the first value ended at its own closing quote, even for a
    // value that contains quotes.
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
    // Attribute normalisation turns a raw tab or line end into a space, so "\t" survives only
    // because it was written as "&#9;".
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
    // One written text can come back as several events, since references are reported apart from
    // the text around them. The pieces are joined in order until the end of input.
    for (;;) {
      auto e = r.next();
      ASSERT_TRUE(e) << e.error().message();
      if (e->kind == EventKind::Eof) break;
      if (e->kind == EventKind::Text) {
        auto t = decode_text_event(*e);
        ASSERT_TRUE(t);
        // Line ends are normalised in the raw text only, before joining. The value "\r\n" is
        // written as "&#13;\n" and gives a carriage return from the reference and a line feed from
        // the text; normalising the joined result would merge the two.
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
  // The start tag has to be closed before text or a child is written, and its attributes come
  // before that. The empty child needs no end call.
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
  // The document is full of details that a rebuilt tag would lose: single quotes, blanks around
  // "=", a tab before ">", a line feed inside an empty tag and a space in the end tag.
  const std::string doc =
      "\xEF\xBB\xBF<?xml version='1.0'?>\n<!DOCTYPE a [<!ENTITY e 'v'>]><a x = '1'\t>t&e;&#10;<![CDATA[<]]>"
      "<!-- c --><?pi d?><b\n/></a >";
  Reader r(doc);
  // The writer starts out with the byte-order mark because the events copied below do not supply
  // it.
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
