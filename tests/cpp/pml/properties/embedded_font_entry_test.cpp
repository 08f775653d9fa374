// One p:embeddedFont: what the reader types out of it, and the face edits
// that patch its text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pml/properties/embedded_fonts.h"
#include "presentation_part_testing.h"
#include "xml/namespace.h"

namespace kavlo::pml {
namespace embedded_font_entry_test {
namespace {

using namespace presentation_part_testing;

// Scope for reading an entry's text on its own, outside a part: the texts below use p and r
// without declaring them, so the bindings have to come from here. The static frame is built on the
// first call and then shared by reference.
const xml::NamespaceFrame& list_scope() {
  static const xml::NamespaceFrame frame = xml::build_namespace_map({{"p", kPml}, {"r", kRels}});
  return frame;
}

std::string entry_text(const std::string& body) { return "<p:embeddedFont>" + body + "</p:embeddedFont>"; }

// A failed read is reported as a non-fatal failure and yields a default entry, so the calling test
// carries on with empty values instead of dereferencing an error.
EmbeddedFontEntry read_entry(const std::string& text) {
  auto entry = read_embedded_font_entry(text, list_scope());
  EXPECT_TRUE(entry) << (entry ? "" : entry.error().message());
  return entry ? *entry : EmbeddedFontEntry{};
}

TEST(EmbeddedFontEntryReader, TypesTheDescriptionAndTheFaces) {
  // The second face binds the prefix rel on its own element, so its id has to be found by
  // namespace, not by the letter r. The spaces around A and the plus sign in charset probe what is
  // kept and what is parsed away.
  const std::string text = entry_text(
      "<p:font typeface=\" A \" panose=\"020B\" pitchFamily=\"-128\" charset=\"+2\"/><p:bold r:id=\"rId3\"/>"
      "<p:boldItalic xmlns:rel=\"" + kRels + "\" rel:id=\"rId4\"/><p:extLst/>");
  EmbeddedFontEntry entry = read_entry(text);
  EXPECT_EQ(entry.typeface, " A ");
  EXPECT_EQ(entry.panose, "020B");
  EXPECT_EQ(entry.pitch_family, -128);
  EXPECT_EQ(entry.charset, 2);
  // The index in faces is the face's rank: 0 regular, 1 bold, 2 italic, 3 boldItalic. A face the
  // entry lacks stays nullopt instead of becoming an empty id.
  EXPECT_EQ(entry.faces[0], std::nullopt);
  EXPECT_EQ(entry.faces[1], "rId3");
  EXPECT_EQ(entry.faces[2], std::nullopt);
  EXPECT_EQ(entry.faces[3], "rId4");
  // The text is kept exactly as read, p:extLst included. The face edits patch this text, so
  // content without a typed field survives them.
  EXPECT_EQ(entry.source, text);
}

TEST(EmbeddedFontEntryReader, RefusesBrokenEntries) {
  const std::string font = "<p:font typeface=\"A\"/>";
  // Each pair is an entry and its full message. The first three rows fix one order: p:font first,
  // then faces of strictly rising rank, so bold before regular and bold twice are refused alike.
  // An unprefixed id does not count as a relationship id, and two prefixes for the same namespace
  // make it ambiguous. A pitchFamily of 128 is one past the signed 8-bit range whose lower end,
  // -128, reads above. A charset may carry a sign but no space.
  const std::pair<std::string, std::string> cases[] = {
      {entry_text(font + "<p:bold r:id=\"a\"/><p:regular r:id=\"b\"/>"),
       "invalid value: ambiguous or out-of-order embedded font face"},
      {entry_text(font + "<p:bold r:id=\"a\"/><p:bold r:id=\"b\"/>"),
       "invalid value: ambiguous or out-of-order embedded font face"},
      {entry_text("<p:regular r:id=\"a\"/>" + font), "invalid value: ambiguous or out-of-order embedded font face"},
      {entry_text(font + "<p:regular id=\"a\"/>"), "invalid value: missing or ambiguous embedded font face relationship"},
      {entry_text(font + "<p:regular xmlns:rel=\"" + kRels + "\" r:id=\"a\" rel:id=\"b\"/>"),
       "invalid value: missing or ambiguous embedded font face relationship"},
      {entry_text(font + "<p:regular r:id=\"r 1\"/>"),
       "invalid value: embedded font relationship id must be nonempty and contain no whitespace"},
      {entry_text(font + "<p:regular r:id=\"\"/>"),
       "invalid value: embedded font relationship id must be nonempty and contain no whitespace"},
      {entry_text("<p:font typeface=\"A\" pitchFamily=\"128\"/>"), "invalid value: invalid font pitchFamily"},
      {entry_text("<p:font typeface=\"A\" charset=\"\"/>"), "invalid value: invalid font charset"},
      {entry_text("<p:font typeface=\"A\" charset=\" 1\"/>"), "invalid value: invalid font charset"},
      {entry_text("<p:font typeface=\"  \"/>"), "invalid value: embedded font typeface is empty"},
      {entry_text(font + font), "invalid value: duplicate PresentationML embedded font description"},
      {"<p:embeddedFont/>", "missing required element: embedded font requires @p:font"},
  };
  for (const auto& [text, message] : cases) {
    // The ASSERT ends the test on an unexpected success, so error() is read from a failed result
    // only.
    auto entry = read_embedded_font_entry(text, list_scope());
    ASSERT_FALSE(entry) << text;
    EXPECT_EQ(entry.error().message(), message) << text;
  }
}

TEST(EmbeddedFontFaceEdit, SetsInPlaceOrInsertsAtTheSchemaPosition) {
  const std::string face_ns = " xmlns:p=\"" + kPml + "\" xmlns:r=\"" + kRels + "\"";
  // The rank serves as both the slot in faces and the place among the face elements. The field
  // previous is the id the edit should hand back, nullopt where the face did not exist.
  struct Case {
    const char* what;
    std::string body;
    std::uint8_t rank;
    std::string expected_body;
    std::optional<std::string> previous;
  };
  const std::string font = "<p:font typeface=\"A\"/>";
  // With regular and italic present, rank 1 goes directly before p:italic, after the line break.
  // With no later face, rank 3 goes directly before the end tag, after the trailing space. An
  // inserted face declares p and r itself, so it does not lean on the prefixes around it. An
  // existing face has just its id value replaced, here old by rNew under the prefix q.
  const Case cases[] = {
      {"between regular and italic", font + "<p:regular r:id=\"a\"/>\n<p:italic r:id=\"c\"/>", 1,
       font + "<p:regular r:id=\"a\"/>\n<p:bold" + face_ns + " r:id=\"rNew\"/><p:italic r:id=\"c\"/>", std::nullopt},
      {"after the last face", font + "<p:regular r:id=\"a\"/> ", 3,
       font + "<p:regular r:id=\"a\"/> <p:boldItalic" + face_ns + " r:id=\"rNew\"/>", std::nullopt},
      {"an existing id keeps its prefix", font + "<p:bold xmlns:q=\"" + kRels + "\" q:id=\"old\"/>", 1,
       font + "<p:bold xmlns:q=\"" + kRels + "\" q:id=\"rNew\"/>", "old"},
  };
  for (const Case& c : cases) {
    EmbeddedFontEntry entry = read_entry(entry_text(c.body));
    auto previous = set_embedded_font_face(entry, c.rank, "rNew");
    ASSERT_TRUE(previous) << c.what << ": " << previous.error().message();
    EXPECT_EQ(*previous, c.previous) << c.what;
    EXPECT_EQ(entry.source, entry_text(c.expected_body)) << c.what;
    EXPECT_EQ(entry.faces[c.rank], "rNew") << c.what;
  }
  // The space makes "bad id" invalid. The copy taken before the call shows that a refused edit
  // changes neither the text nor the faces.
  EmbeddedFontEntry entry = read_entry(entry_text(font));
  const EmbeddedFontEntry before = entry;
  auto refused = set_embedded_font_face(entry, 0, "bad id");
  ASSERT_FALSE(refused);
  EXPECT_EQ(entry, before);
}

TEST(EmbeddedFontFaceEdit, RemovesPlainFacesOnly) {
  const std::string font = "<p:font typeface=\"A\"/>";
  // Removing rank 0 cuts out just the element, so the line breaks on either side of it end up next
  // to each other in the expected text. The comment inside p:bold sets up the refusal further
  // down.
  EmbeddedFontEntry entry = read_entry(entry_text(font + "\n<p:regular r:id=\"a\"/>\n<p:bold r:id=\"b\"><!--x--></p:bold>"));
  auto removed = remove_embedded_font_face(entry, 0);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, "a");
  EXPECT_EQ(entry.source, entry_text(font + "\n\n<p:bold r:id=\"b\"><!--x--></p:bold>"));
  // Removing a face that is not there succeeds and returns no id; it is not an error.
  EXPECT_EQ(*remove_embedded_font_face(entry, 2), std::nullopt);
  // Deleting p:bold would also delete the comment inside it, which no typed field holds, so the
  // call refuses and the face keeps its id.
  auto refused = remove_embedded_font_face(entry, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid value: removing embedded font face would discard opaque source");
  EXPECT_EQ(entry.faces[1], "b");
}

TEST(EmbeddedFontEntryOpacity, TellsModelledFromUnmodelledSource) {
  const std::string font = "<p:font typeface=\"A\" panose=\"0\" pitchFamily=\"1\" charset=\"0\"/>";
  // The flag is the expected answer. White space between children, the four typed attributes of
  // p:font and the r:id of a face count as modelled. An unknown child, a comment, or an extra
  // attribute on the entry, its font or a face makes the entry opaque.
  const std::pair<std::string, bool> cases[] = {
      {entry_text(font + "\n  <p:regular r:id=\"a\"/>\n"), false},
      {entry_text(font + "<p:extLst/>"), true},
      {entry_text(font + "<!-- note -->"), true},
      {entry_text("<p:font typeface=\"A\" extra=\"1\"/>"), true},
      {entry_text(font + "<p:regular r:id=\"a\" other=\"1\"/>"), true},
      {"<p:embeddedFont extra=\"1\">" + font + "</p:embeddedFont>", true},
  };
  for (const auto& [text, opaque] : cases) {
    auto result = entry_has_opaque_content(read_entry(text));
    // This checks that the call succeeded, not that the answer is true; the Boolean itself is
    // compared on the next line.
    ASSERT_TRUE(result) << text;
    EXPECT_EQ(*result, opaque) << text;
  }
}

TEST(EmbeddedFontEntryNew, DeclaresItsOwnPrefixAndEscapesTheName) {
  auto entry = new_embedded_font_entry("A&\"\t");
  ASSERT_TRUE(entry) << entry.error().message();
  EXPECT_EQ(entry->typeface, "A&\"\t");
  // The tab is written as a character reference because an XML parser turns a literal tab in an
  // attribute value into a space. The entry declares p itself, since it is created without any
  // surrounding scope.
  EXPECT_EQ(entry->source, "<p:embeddedFont xmlns:p=\"" + kPml + "\"><p:font typeface=\"A&amp;&quot;&#9;\"/></p:embeddedFont>");
  // XML 1.0 forbids U+0001 even as a character reference, so escaping cannot help and the name is
  // refused. The message counts characters from 1, which puts it at 2 here.
  auto refused = new_embedded_font_entry(std::string("a\x01", 2));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "invalid value: embedded font typeface holds U+0001 at character 2, a character XML 1.0 cannot carry");
}

}  // namespace
}  // namespace embedded_font_entry_test
}  // namespace kavlo::pml
