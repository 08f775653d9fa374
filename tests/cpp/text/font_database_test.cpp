// Building the database: document faces and their bounds, rebuilds, and
// what a rebuild resets.
#include <gtest/gtest.h>

#include "font_builder.h"
#include "text/fonts/builtin_faces.h"
#include "text/fonts/family_resolution.h"
#include "text/fonts/font_database.h"
#include "text/shaping.h"

namespace kavlo::text {
namespace {

using testing::build_collection;
using testing::build_font;
using testing::put32;
using testing::TestFace;

DocumentFace document(std::vector<std::string> names, std::string bytes) {
  return {std::move(names), base::SharedBytes(std::move(bytes))};
}

// The one message shared by the alias, collection and name record limits, so these tests cannot
// tell from the text which bound was hit.
std::string limit_text() {
  return "font parsing error: embedded font sources exceed the data or alias limits";
}

TEST(DocumentFaces, RegisteredUnderTheirLowerCasedNames) {
  auto db = build_font_database({document({"Brand Sans", "BRAND"}, build_font({.family = "Brand Sans Web"}))}, {});
  ASSERT_TRUE(db.has_value()) << db.error().message;
  EXPECT_EQ(db->document_families.size(), 2u);
  // Both names lead to the same list of faces, and lookups ignore case.
  EXPECT_EQ(db->document_families["brand sans"], db->document_families["brand"]);
  const FontId id = *resolve_font_family(*db, "BRAND SANS", false, false);
  // The record carries the family from the font's own name table, not the name the document
  // registered it under.
  EXPECT_EQ(db->record(id)->family_name, "Brand Sans Web");
  // Document faces are no caller families.
  EXPECT_TRUE(db->caller_families.empty());
}

TEST(DocumentFaces, Refusals) {
  const std::string font = build_font({.family = "F"});
  std::string zero_collection = "ttcf";
  put32(zero_collection, 0x00010000);
  put32(zero_collection, 0);
  // Keeps the tag and version, 8 bytes, and writes a new count. No face offsets follow, so the
  // count alone has to cause the refusal rather than a failed read further on.
  std::string big_collection = zero_collection.substr(0, 8);
  put32(big_collection, 257);
  struct Case {
    const char* label;
    std::vector<DocumentFace> faces;
    std::string text;
  };
  // The texts separate three kinds of refusal: bytes that do not parse, a font that parses but has
  // no usable family, and input beyond the limits. For the second kind, an empty TestFace writes
  // no family record at all.
  const std::vector<Case> cases = {
      {"not a font", {document({"X"}, "not a font at all")},
       "font parsing error: embedded font face: UnknownMagic"},
      {"face without a head table", {document({"X"}, build_font({.family = "F", .omit = {"head"}}))},
       "font parsing error: embedded font face: NoHeadTable"},
      {"no family name", {document({"X"}, build_font({}))},
       "font parsing error: embedded font contains no supported faces"},
      {"no names", {document({}, font)}, limit_text()},
      {"empty name", {document({""}, font)}, limit_text()},
      {"name of 4097 bytes", {document({std::string(4097, 'n')}, font)}, limit_text()},
      {"collection of 0 faces", {document({"X"}, zero_collection)}, limit_text()},
      {"collection of 257 faces", {document({"X"}, big_collection)}, limit_text()},
  };
  // Each case must fail as a whole; no database without the bad font comes back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto db = build_font_database(c.faces, {});
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(format_layout_error(db.error()), c.text);
  }
  // A name of exactly 4096 bytes is within bounds.
  EXPECT_TRUE(build_font_database({document({std::string(4096, 'n')}, font)}, {}).has_value());
}

TEST(DocumentFaces, TooManyNameRecords) {
  TestFace face{.family = "F"};
  std::string name;
  testing::put16(name, 0);
  testing::put16(name, 1025);
  // Start of the string storage, 6 + 12 * 1025 = 12306 bytes into the table.
  testing::put16(name, 6 + 12 * 1025);
  for (int i = 0; i < 1025; ++i) {
    testing::put16(name, 3); testing::put16(name, 1); testing::put16(name, 0x409);
    // Each of the 1025 records has name id 1, length 2 and offset 0, so they all share one
    // two-byte string and the table stays small.
    testing::put16(name, 1); testing::put16(name, 2); testing::put16(name, 0);
  }
  // The explicit length is needed because the first byte of "F" in UTF-16BE is zero, which would
  // end a plain C string at once.
  name += std::string("\0F", 2);
  // Replaces the name table that face_tables would otherwise generate, leaving the rest of the
  // face valid.
  face.extra["name"] = name;
  const auto db = build_font_database({document({"X"}, build_font(face))}, {});
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(format_layout_error(db.error()), limit_text());
}

TEST(Rebuild, FailureLeavesTheDatabaseAsItWas) {
  auto db = build_font_database({}, {{"c", base::SharedBytes(build_font({.family = "Caller"}))}});
  ASSERT_TRUE(db.has_value());
  (void)resolve_font_family(*db, "Caller", false, false);
  const std::size_t entries = db->face_index.entries().size();
  const auto failed = rebuild_face_index(*db, {document({"X"}, "junk")}, {});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(db->face_index.entries().size(), entries);
  // The record made by resolving "Caller" before the failed rebuild must still be there, so ids
  // already handed out stay usable.
  EXPECT_EQ(db->face_records.size(), 1u);
  EXPECT_EQ(db->caller_fonts.size(), 1u);
}

TEST(Rebuild, ResetsRecordsIdsAndCaches) {
  auto db = build_font_database({}, {});
  ASSERT_TRUE(db.has_value());
  const FontId id = *resolve_font_family(*db, "Calibri", false, false);
  // Shaping fills the cache, so that the size of 0 checked after the rebuild proves it was
  // cleared.
  ASSERT_TRUE(shape_text_run(*db, id, "abc", 12).has_value());
  EXPECT_EQ(db->shaping_cache->size(), 1u);
  ASSERT_TRUE(rebuild_face_index(*db, {}, {{"c", base::SharedBytes(build_font({.family = "Caller"}))}}));
  EXPECT_TRUE(db->face_records.empty());
  // Numbering starts again from 0, so an id held from before a rebuild must be resolved anew: the
  // same number may later stand for another face.
  EXPECT_EQ(db->next_font_id, 0u);
  EXPECT_TRUE(db->family_resolution_cache.empty());
  EXPECT_TRUE(db->face_data_cache.empty());
  EXPECT_EQ(db->shaping_cache->size(), 0u);
  EXPECT_EQ(db->face_index.entries().size(), builtin_face_index().entries().size() + 1);
}

TEST(Rebuild, CallerFontsComeAfterDocumentFaces) {
  auto db = build_font_database({document({"Doc"}, build_collection({{.family = "D1"}, {.family = "D2"}}))},
                                {{"c", base::SharedBytes(build_font({.family = "C"}))}});
  ASSERT_TRUE(db.has_value());
  const auto entries = db->face_index.entries();
  // Built-in faces come first, so the count of them is the index of the first document face.
  const std::size_t builtins = builtin_face_index().entries().size();
  ASSERT_EQ(entries.size(), builtins + 3);
  EXPECT_EQ(entries[builtins].families.front(), "D1");
  EXPECT_EQ(entries[builtins + 1].families.front(), "D2");
  EXPECT_EQ(entries[builtins + 2].families.front(), "C");
  // One document name covers every face of its collection, here D1 and D2.
  EXPECT_EQ(db->document_families["doc"].size(), 2u);
}

TEST(UnicodeLower, FullMapping) {
  EXPECT_EQ(unicode_lower("Calibri"), "calibri");
  EXPECT_EQ(unicode_lower("ÉCOLE Ärger"), "école ärger");
  // Two bytes become three: "i" followed by the combining dot above. Lower-casing can therefore
  // change a string's length and cannot be done in place byte by byte.
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");  // İ lower-cases to two characters
  EXPECT_EQ(unicode_lower(""), "");
}

}  // namespace
}  // namespace kavlo::text
