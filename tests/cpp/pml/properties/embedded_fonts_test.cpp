// The embedded font list of the presentation part, its edits, the relationship
// reference count and the Boolean and number attributes of the root.
#include "pml/properties/embedded_fonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pml/parts/presentation_part.h"
#include "xml/fragment.h"
#include "xml/helpers.h"
#include "presentation_part_testing.h"

namespace kavlo::pml {
namespace embedded_fonts_test {
namespace {

using namespace presentation_part_testing;

// Builds one entry that the reader can type, with a regular face by default; passing "" for faces
// leaves the description alone. The typeface goes in unescaped, so it must not contain markup
// characters. The prefixes p and r are left undeclared and must be bound by the surrounding root
// or by the frame passed to the reader.
std::string font(const std::string& typeface, const std::string& faces = "<p:regular r:id=\"rId5\"/>") {
  return "<p:embeddedFont><p:font typeface=\"" + typeface + "\" pitchFamily=\"34\" charset=\"0\"/>" + faces +
         "</p:embeddedFont>";
}

// The text of the embedded font list in the written part.
std::string written_list(const PresentationPart& part) {
  // Writing goes through write_ok, so a use of this helper also checks that the whole part is well
  // formed.
  std::string w = write_ok(part);
  std::size_t a = w.find("<p:embeddedFontLst"), b = w.find("</p:embeddedFontLst>");
  // A part without a list and a self-closing list both give an empty string, because neither has
  // an end tag to find.
  if (a == std::string::npos || b == std::string::npos) return {};
  // The end tag is 20 characters long, so the result includes it in full.
  return w.substr(a, b + 20 - a);
}

// ---------------------------------------------------------------------------
// The list model

TEST(EmbeddedFontList, ReadsItemsAndKeepsItsText) {
  // A raw child: a face before p:font is not an entry the reader can type.
  const std::string raw = "<p:embeddedFont><p:regular r:id=\"rId9\"/><p:font typeface=\"Raw\"/></p:embeddedFont>";
  // Mixes a typed entry, white space, a comment and the raw child, to show which of them become
  // items and which live on in the list's text alone.
  const std::string list = "<p:embeddedFontLst>\n  " + font("Calibri") + "\n  <!-- c -->" + raw + "\n</p:embeddedFontLst>";
  PresentationPart part = read_ok(prs(kNotes + list));
  ASSERT_TRUE(part.embedded_fonts.has_value());
  const EmbeddedFontList& fonts = *part.embedded_fonts;
  // The white space and the comment are not items. An item is a variant: an EmbeddedFontEntry when
  // the reader could type it, otherwise the child's text as a string.
  ASSERT_EQ(fonts.items.size(), 2u);
  const auto* entry = std::get_if<EmbeddedFontEntry>(&fonts.items[0]);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->typeface, "Calibri");
  EXPECT_EQ(entry->source, font("Calibri"));
  EXPECT_EQ(std::get<std::string>(fonts.items[1]), raw);
  EXPECT_EQ(fonts.start_tag, "<p:embeddedFontLst>");
  EXPECT_EQ(fonts.end_tag, "</p:embeddedFontLst>");
  EXPECT_FALSE(fonts.modified);
  // Untouched, the list comes back byte for byte.
  EXPECT_EQ(written_list(part), list);
  // Once edited it is rebuilt from its tags and items; the raw child stays.
  part.embedded_fonts->items.erase(part.embedded_fonts->items.begin());
  // Erasing from the vector does not set the flag, so it is set by hand to have the writer rebuild
  // the list. The rebuild drops the white space and the comment between the items.
  part.embedded_fonts->modified = true;
  EXPECT_EQ(written_list(part), "<p:embeddedFontLst>" + raw + "</p:embeddedFontLst>");
}

TEST(EmbeddedFontList, SelfClosingList) {
  PresentationPart part = read_ok(prs(kNotes + "<p:embeddedFontLst />"));
  ASSERT_TRUE(part.embedded_fonts.has_value());
  EXPECT_TRUE(part.embedded_fonts->items.empty());
  EXPECT_EQ(written_list(part), "");  // written as it was, self-closing
  EXPECT_NE(write_ok(part).find("<p:embeddedFontLst />"), std::string::npos);
  part.embedded_fonts->modified = true;
  // The stored start tag keeps its space but loses the slash, and an end tag is added, so the
  // rebuilt list is a matching pair even without items.
  EXPECT_EQ(written_list(part), "<p:embeddedFontLst >" "</p:embeddedFontLst>");
}

TEST(EmbeddedFontList, RefusesOtherElements) {
  struct Row {
    const char* label;
    std::string bytes;
    std::string message;
  };
  // The first two rows have the right local name but not the PresentationML namespace, and an
  // unbound prefix is reported just like a foreign one. The third has the right namespace and the
  // wrong name. The last passes both checks and fails for want of an end tag.
  const std::vector<Row> rows = {
      {"foreign namespace", "<p:embeddedFontLst xmlns:p=\"urn:other\"/>", "invalid value: foreign embedded font list"},
      {"unbound prefix", "<q:embeddedFontLst/>", "invalid value: foreign embedded font list"},
      {"other element", "<p:embeddedFont xmlns:p=\"" + kPml + "\"/>", "invalid value: not an embedded font list"},
      {"unclosed", "<p:embeddedFontLst xmlns:p=\"" + kPml + "\">", "invalid value: missing font element end"},
  };
  for (const auto& row : rows) {
    // The empty second argument supplies no outer bindings, so a row that needs p has to declare
    // it in its own text.
    auto list = parse_embedded_font_list(row.bytes, {});
    ASSERT_FALSE(list.has_value()) << row.label;
    EXPECT_EQ(error_text(list.error()), row.message) << row.label;
  }
}

TEST(EmbeddedFontList, FaceKinds) {
  // The numbers are the slots in an entry's faces. Matching is case-sensitive, so Bold gives
  // nothing, and neither does font, which is a child of the entry but not a face.
  const std::vector<std::pair<std::string, std::optional<std::uint8_t>>> rows = {
      {"regular", 0}, {"bold", 1}, {"italic", 2}, {"boldItalic", 3}, {"Bold", std::nullopt}, {"font", std::nullopt}};
  for (const auto& [name, kind] : rows) EXPECT_EQ(parse_embedded_font_style(name), kind) << name;
}

// ---------------------------------------------------------------------------
// Edits

TEST(EmbeddedFontEdit, FindingAnEntry) {
  // The face before p:font breaks the required order, so the reader keeps this child as raw text
  // instead of a typed entry.
  const std::string raw = "<p:embeddedFont><p:bold r:id=\"rId9\"/><p:font typeface=\"Raw\"/></p:embeddedFont>";
  // The field found matters only when message is empty; the error rows leave it at its default.
  struct Row {
    const char* label;
    std::string body;
    std::string typeface;
    std::string message;   // empty: no error
    bool found = false;
  };
  // There are three outcomes: a pointer to the entry, success with a null pointer, or an error. A
  // typeface that differs in case and a part without a list are plain misses. Two entries of one
  // name, a name held by a raw child, and a second list are errors, because the edit would have no
  // single typed target. The second list is refused even though it is empty and the first one
  // holds the typeface.
  const std::vector<Row> rows = {
      {"typed entry", "<p:embeddedFontLst>" + font("Calibri") + "</p:embeddedFontLst>", "Calibri", "", true},
      {"case differs", "<p:embeddedFontLst>" + font("Calibri") + "</p:embeddedFontLst>", "calibri", "", false},
      {"no list", "", "Calibri", "", false},
      {"two entries", "<p:embeddedFontLst>" + font("Calibri") + font("Calibri", "") + "</p:embeddedFontLst>", "Calibri",
       "invalid value: ambiguous embedded font typeface"},
      {"only in a raw child", "<p:embeddedFontLst>" + raw + "</p:embeddedFontLst>", "Raw",
       "invalid value: unsupported embedded font source cannot be edited safely"},
      {"two lists", "<p:embeddedFontLst>" + font("Calibri") + "</p:embeddedFontLst><p:embeddedFontLst/>", "Calibri",
       "invalid value: ambiguous embedded font lists cannot be edited safely"},
  };
  for (const auto& row : rows) {
    PresentationPart part = read_ok(prs(kNotes + row.body));
    auto entry = find_embedded_font_for_edit(part, row.typeface);
    if (!row.message.empty()) {
      ASSERT_FALSE(entry.has_value()) << row.label;
      EXPECT_EQ(error_text(entry.error()), row.message) << row.label;
      continue;
    }
    ASSERT_TRUE(entry.has_value()) << row.label << ": " << error_text(entry.error());
    // The result holds a pointer, so has_value() alone does not mean that the entry was found; the
    // pointer must be checked for null as well.
    EXPECT_EQ(*entry != nullptr, row.found) << row.label;
    if (row.found) {
      EXPECT_EQ((*entry)->typeface, row.typeface);
      // The lookup itself marks the list as modified, so a caller that edits through the pointer
      // need not set the flag.
      EXPECT_TRUE(part.embedded_fonts->modified) << row.label;
    }
  }
}

TEST(EmbeddedFontEdit, FoundEntryRewritesTheList) {
  PresentationPart part =
      read_ok(prs(kNotes + "<p:embeddedFontLst>\n " + font("A") + "\n " + font("B") + "\n</p:embeddedFontLst>"));
  // Nothing is changed through the pointer, yet the line breaks between the entries are gone from
  // the written list. A successful lookup is enough to lose the original layout, so it does not
  // suit mere reading.
  ASSERT_NE(find_embedded_font_for_edit(part, "B").value(), nullptr);
  EXPECT_EQ(written_list(part), "<p:embeddedFontLst>" + font("A") + font("B") + "</p:embeddedFontLst>");
}

TEST(EmbeddedFontEdit, InsertingEntries) {
  // Reads the entry with p and r bound to the same namespaces as in the root built by prs, so an
  // insert into such a part needs no extra declarations on the entry.
  auto entry_for = [](const std::string& text) {
    return read_embedded_font_entry(text, xml::build_namespace_map({{"p", kPml}, {"r", kRels}})).value();
  };
  // A part without a list gets one that declares its own p.
  PresentationPart part = read_ok(prs(kNotes));
  ASSERT_TRUE(insert_embedded_font(part, entry_for(font("New"))).has_value());
  // The new list declares p but not r; the r:id of the face still resolves through the root of the
  // part.
  EXPECT_EQ(written_list(part), "<p:embeddedFontLst xmlns:p=\"" + kPml + "\">" + font("New") + "</p:embeddedFontLst>");
  // Reading the written part back shows that the new list is accepted as a list holding one entry.
  PresentationPart again = read_ok(write_ok(part));
  ASSERT_EQ(again.embedded_fonts->items.size(), 1u);

  struct Row {
    const char* label;
    std::string body;
    std::string typeface;
    std::string message;
  };
  // A raw child cannot be edited, but its typeface still counts as taken, so an insert cannot
  // create a second font of that name beside it. Two lists are refused even for an unused
  // typeface, since it would be unclear which one should receive the entry.
  const std::vector<Row> rows = {
      {"typeface taken by an entry", "<p:embeddedFontLst>" + font("Same") + "</p:embeddedFontLst>", "Same",
       "invalid value: embedded font typeface already exists"},
      {"typeface taken by a raw child",
       "<p:embeddedFontLst><p:embeddedFont><p:bold r:id=\"r\"/><p:font typeface=\"Same\"/></p:embeddedFont>"
       "</p:embeddedFontLst>",
       "Same", "invalid value: embedded font typeface already exists"},
      {"two lists", "<p:embeddedFontLst/><p:embeddedFontLst/>", "Other",
       "invalid value: ambiguous embedded font lists cannot be edited safely"},
  };
  for (const auto& row : rows) {
    PresentationPart p = read_ok(prs(kNotes + row.body));
    // The copy lets the last check compare the whole part, so a refused insert must leave no
    // trace, not even a changed modified flag if equality covers it.
    PresentationPart before = p;
    auto inserted = insert_embedded_font(p, entry_for(font(row.typeface)));
    ASSERT_FALSE(inserted.has_value()) << row.label;
    EXPECT_EQ(error_text(inserted.error()), row.message) << row.label;
    EXPECT_EQ(p, before) << row.label;
  }
}

TEST(EmbeddedFontEdit, InsertedEntryCarriesBindingsTheListLacks) {
  // The entry was read where x is bound; the list element of the part is not.
  auto entry = read_embedded_font_entry(
      "<p:embeddedFont><p:font typeface=\"X\" x:flag=\"1\"/><p:regular r:id=\"rId3\"/></p:embeddedFont>",
      xml::build_namespace_map({{"p", kPml}, {"r", kRels}, {"x", "urn:x"}}));
  ASSERT_TRUE(entry.has_value()) << error_text(entry.error());
  PresentationPart part = read_ok(prs(kNotes + "<p:embeddedFontLst>" + font("A") + "</p:embeddedFontLst>"));
  ASSERT_TRUE(insert_embedded_font(part, *entry).has_value());
  std::string written = write_ok(part);
  // The declaration of x is added to the entry's start tag, as x:flag would otherwise have an
  // unbound prefix in the written part. The prefixes p and r are already bound by the root and are
  // not repeated.
  EXPECT_NE(written.find("<p:embeddedFont xmlns:x=\"urn:x\"><p:font typeface=\"X\" x:flag=\"1\"/>"), std::string::npos)
      << written;
  PresentationPart again = read_ok(written);
  ASSERT_EQ(again.embedded_fonts->items.size(), 2u);
  // The entry with the added declaration still reads as a typed entry, and it comes after the one
  // that was there before.
  EXPECT_EQ(std::get<EmbeddedFontEntry>(again.embedded_fonts->items[1]).typeface, "X");
}

TEST(EmbeddedFontEdit, RemovingItems) {
  PresentationPart part = read_ok(prs(kNotes + "<p:embeddedFontLst>" + font("A") + font("B") + "</p:embeddedFontLst>"));
  // A reference into the part's list, so removals through it show up when the part is written.
  auto& items = part.embedded_fonts->items;
  // The call works on the bare vector and hands the removed item back to the caller. It has no
  // access to the list's modified flag, which is why the test sets it before writing.
  auto removed = remove_embedded_font_item(items, 0);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(std::get<EmbeddedFontEntry>(*removed).typeface, "A");
  part.embedded_fonts->modified = true;
  EXPECT_EQ(written_list(part), "<p:embeddedFontLst>" + font("B") + "</p:embeddedFontLst>");
  // One item is left after the first removal, so 0 is the last valid index. Index 1 is refused
  // with an error that names both the index and the size.
  auto out_of_range = remove_embedded_font_item(items, 1);
  ASSERT_FALSE(out_of_range.has_value());
  EXPECT_EQ(error_text(out_of_range.error()), "invalid value: embedded font item index 1 is out of range for 1 items");
}

TEST(RelationshipReferences, CountsPrefixedAttributesInTheRelationshipsNamespace) {
  // The value rId7 stands in four attributes. The r:id of the face and the rel:id of p:tags are in
  // the relationships namespace and count. The plain id has no namespace and x:id belongs to
  // urn:x, so neither does, which gives 2. The declaration of rel may follow its use because it
  // applies to the whole start tag. The match in p:custDataLst shows that the count reaches beyond
  // the font list.
  PresentationPart part = read_ok(
      prs(kNotes + "<p:embeddedFontLst>" + font("A", "<p:regular r:id=\"rId7\"/>") + "</p:embeddedFontLst>" +
          "<p:custDataLst><p:tags rel:id=\"rId7\" xmlns:rel=\"" + kRels + "\"/><x:e xmlns:x=\"urn:x\" id=\"rId7\" "
          "x:id=\"rId7\"/></p:custDataLst>"));
  EXPECT_EQ(count_relationship_references(part, "rId7").value(), 2u);
  EXPECT_EQ(count_relationship_references(part, "rId8").value(), 0u);
}

// ---------------------------------------------------------------------------
// Root flags

TEST(PresentationFlags, ReadingBooleansAndTheFirstSlideNumber) {
  struct Row {
    std::string value;
    std::optional<bool> expected;
    std::string message;  // empty: reads
  };
  // Surrounding white space is trimmed, including the UTF-8 forms of U+00A0 and U+2003. That
  // literal is split after \xA0 because a hex escape takes in the hex digits that follow it, so
  // the 0 would otherwise become part of the escape. The words are case-sensitive, and an error
  // quotes both the attribute name and the value.
  const std::vector<Row> rows = {
      {"1", true, ""}, {"true", true, ""}, {" true\t", true, ""}, {"\xC2\xA0" "0\xE2\x80\x83", false, ""},
      {"false", false, ""}, {"yes", std::nullopt, "invalid value: invalid embedded font Boolean embedTrueTypeFonts: yes"},
      {"TRUE", std::nullopt, "invalid value: invalid embedded font Boolean embedTrueTypeFonts: TRUE"},
  };
  for (const auto& row : rows) {
    // An unrelated attribute comes first, so the flag has to be found by name and not by position.
    auto flag = parse_font_boolean({{"other", "x"}, {"embedTrueTypeFonts", row.value}}, "embedTrueTypeFonts");
    if (row.message.empty()) {
      ASSERT_TRUE(flag.has_value()) << row.value;
      EXPECT_EQ(*flag, row.expected) << row.value;
    } else {
      ASSERT_FALSE(flag.has_value()) << row.value;
      EXPECT_EQ(error_text(flag.error()), row.message);
    }
  }
  // A missing attribute is a success without a value, which keeps it apart from both false and an
  // unreadable value.
  EXPECT_EQ(parse_font_boolean({}, "saveSubsetFonts").value(), std::nullopt);

  struct NumberRow {
    std::string value;
    std::optional<std::uint32_t> expected;  // absent: refused
  };
  // The accepted values end at 4294967295, the largest 32-bit unsigned number; one more is refused
  // instead of wrapping to 0. A leading plus and outer spaces are allowed, but a plus without
  // digits is not. An empty value is an error, unlike a missing attribute, which reads as nullopt
  // below.
  const std::vector<NumberRow> numbers = {
      {"+3", 3u}, {" 7 ", 7u}, {"4294967295", 4294967295u}, {"-1", std::nullopt}, {"", std::nullopt},
      {"4294967296", std::nullopt}, {"1.5", std::nullopt}, {"+", std::nullopt},
  };
  for (const auto& row : numbers) {
    auto n = read_first_slide_number({{"firstSlideNum", row.value}});
    if (row.expected) {
      ASSERT_TRUE(n.has_value()) << row.value;
      EXPECT_EQ(*n, row.expected) << row.value;
    } else {
      ASSERT_FALSE(n.has_value()) << row.value;
      EXPECT_EQ(error_text(n.error()), "invalid value: invalid firstSlideNum: " + row.value);
    }
  }
  EXPECT_EQ(read_first_slide_number({}).value(), std::nullopt);
}

TEST(PresentationFlags, SettingFlags) {
  struct Row {
    const char* label;
    std::vector<RetainedAttribute> attributes;
    std::optional<bool> wanted;
    std::vector<RetainedAttribute> expected;
  };
  // A wanted value of nullopt removes the attribute, while false is written out as 0 and so
  // differs from absence. If the present value already reads as the wanted state, its spelling is
  // kept, so true is not turned into 1. An unreadable value such as yes is overwritten with either
  // state. A change keeps the attribute's place, and a new one goes to the end.
  const std::vector<Row> rows = {
      {"absent stays absent", {{"a", "1"}}, std::nullopt, {{"a", "1"}}},
      {"false is appended last", {{"embedTrueTypeFonts", "1"}, {"a", "1"}}, false,
       {{"embedTrueTypeFonts", "1"}, {"a", "1"}, {"saveSubsetFonts", "0"}}},
      {"same state keeps its spelling", {{"saveSubsetFonts", "true"}}, true, {{"saveSubsetFonts", "true"}}},
      {"unreadable value replaced", {{"saveSubsetFonts", "yes"}}, true, {{"saveSubsetFonts", "1"}}},
      {"unreadable value replaced by false", {{"saveSubsetFonts", "yes"}}, false, {{"saveSubsetFonts", "0"}}},
      {"removed", {{"x", "1"}, {"saveSubsetFonts", "0"}, {"y", "2"}}, std::nullopt, {{"x", "1"}, {"y", "2"}}},
      {"changed in place", {{"saveSubsetFonts", "0"}, {"y", "2"}}, true, {{"saveSubsetFonts", "1"}, {"y", "2"}}},
  };
  for (const auto& row : rows) {
    PresentationPart part;
    part.root_attributes = row.attributes;
    set_presentation_flag(part, "saveSubsetFonts", row.wanted);
    // Comparing the whole vector checks the order of the attributes and the untouched neighbours
    // as well as the flag.
    EXPECT_EQ(part.root_attributes, row.expected) << row.label;
  }
}

}  // namespace
}  // namespace embedded_fonts_test
}  // namespace kavlo::pml
