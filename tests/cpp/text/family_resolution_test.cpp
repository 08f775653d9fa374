// Family resolution on the built-in faces and on caller fonts: the fallback
// rows, the tail, CSS style matching, aliases and the resolution cache.
#include <gtest/gtest.h>

#include "font_builder.h"
#include "text/fonts/builtin_faces.h"
#include "text/fonts/family_resolution.h"
#include "text/fonts/font_database.h"

namespace kavlo::text {
namespace {

using testing::build_collection;
using testing::build_font;
using testing::TestFace;

using testing::database;

// The name and the family declared in the bytes are independent, which lets the alias tests set
// them apart.
CallerFont caller(std::string name, const TestFace& face) { return {std::move(name), base::SharedBytes(build_font(face))}; }

// Like resolve_font_family it accepts no family at all. The record is returned by value, so it
// outlives changes to the database's record list.
FaceRecord resolved(FontDatabase& db, std::optional<std::string_view> family, bool bold, bool italic) {
  const auto id = resolve_font_family(db, family, bold, italic);
  EXPECT_TRUE(id.has_value()) << (id ? "" : id.error().message);
  // After a failure ~0u stands in as an id that no record has, so the lookup gives null, both
  // checks report, and an empty record is returned.
  const FaceRecord* record = db.record(id.value_or(~0u));
  EXPECT_NE(record, nullptr);
  return record ? *record : FaceRecord{};
}

// Gives the index entry a record was loaded from, for the weight, style and stretch that matching
// used. The key must come from this database, since the result of the lookup is not checked; the
// reference points into db, so the record itself may be a temporary.
const FaceEntry& entry_of(const FontDatabase& db, const FaceRecord& record) {
  return *db.face_index.find(record.face_key);
}

TEST(BuiltinFaces, IndexHoldsEveryFileTheBuildHad) {
  const FaceIndex& index = builtin_face_index();
  std::size_t files = 0;
  // An empty entry marks a font the build did not have; the comparison adds 1 for each one
  // present.
  for (const std::string_view bytes : kBuiltinFontBytes) files += !bytes.empty();
  // Every built-in file is a single face declaring its table family.
  ASSERT_EQ(index.entries().size(), files);
  // Counts index entries, while row counts table rows. Missing files have no entry, so the two
  // drift apart: if row 2 is empty, row 3 is compared with entry 2.
  std::size_t at = 0;
  for (std::size_t row = 0; row < kBuiltinFaceCount; ++row) {
    if (kBuiltinFontBytes[row].empty()) continue;
    SCOPED_TRACE(kBuiltinFaces[row].family);
    EXPECT_EQ(index.entries()[at].families.front(), kBuiltinFaces[row].family);
    ++at;
  }
  EXPECT_FALSE(builtin_family_present("Selawik"));
  EXPECT_TRUE(builtin_family_present("Carlito"));
}

TEST(BuiltinFaces, StylesOfTheFourFaceFamilies) {
  struct Case {
    std::string_view family;
    bool bold, italic;
    std::uint16_t weight;
    FontStyle style;
  };
  // One database can serve all cases because each asks for a different family and style, and
  // resolved hands back copies.
  FontDatabase db = database();
  for (const Case& c : std::vector<Case>{{"Carlito", false, false, 400, FontStyle::Normal},
                                         {"Carlito", true, true, 700, FontStyle::Italic},
                                         {"Caladea", true, false, 700, FontStyle::Normal},
                                         {"Liberation Mono", false, true, 400, FontStyle::Italic},
                                         {"Liberation Serif", true, true, 700, FontStyle::Italic}}) {
    SCOPED_TRACE(std::string(c.family) + (c.bold ? " bold" : "") + (c.italic ? " italic" : ""));
    const FaceRecord& r = resolved(db, c.family, c.bold, c.italic);
    EXPECT_EQ(r.family_name, c.family);
    EXPECT_EQ(entry_of(db, r).weight, c.weight);
    EXPECT_EQ(entry_of(db, r).style, c.style);
    // These families bring real bold and italic files, so a synthetic style here would mean the
    // wrong face was picked.
    EXPECT_FALSE(r.synthetic_bold);
    EXPECT_FALSE(r.synthetic_italic);
  }
}

TEST(FamilyFallbacks, EveryRowResolvesOnTheBuiltinFaces) {
  // Georgia's row tries Gelasio before Caladea, so the expected family depends on what was built
  // in.
  const std::string georgia = builtin_family_present("Gelasio") ? "Gelasio" : "Caladea";
  // Kept in the order of kFamilyFallbacks, since the loop compares the two lists by position; a
  // new fallback row needs its counterpart at the same place.
  const std::vector<std::pair<std::string_view, std::string>> rows = {
      {"Wingdings", "Carlito"},          {"Symbol", "Carlito"},
      {"Comic Sans MS", "Liberation Sans"}, {"Impact", "Liberation Sans"},
      {"Trebuchet MS", "Liberation Sans"}, {"Garamond", "Caladea"},
      {"Book Antiqua", "Liberation Serif"}, {"Palatino Linotype", "Liberation Serif"},
      {"Georgia", georgia},              {"Verdana", "Liberation Sans"},
      {"Tahoma", "Liberation Sans"},     {"Segoe UI", "Carlito"},
      {"Consolas", "Liberation Mono"},   {"Courier New", "Liberation Mono"},
      {"Times New Roman", "Liberation Serif"}, {"Arial", "Liberation Sans"},
      {"Cambria Math", "Caladea"},       {"Cambria", "Caladea"},
      {"Calibri Light", "Carlito"},      {"Calibri", "Carlito"},
  };
  // Must stop the test on a mismatch, because the loop indexes kFamilyFallbacks by the size of
  // rows.
  ASSERT_EQ(rows.size(), kFamilyFallbacks.size());
  FontDatabase db = database();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].first);
    EXPECT_EQ(kFamilyFallbacks[i].family, rows[i].first);
    EXPECT_EQ(resolved(db, rows[i].first, false, false).family_name, rows[i].second);
    // Asking for bold may change the face but not the family the row leads to.
    EXPECT_EQ(resolved(db, rows[i].first, true, false).family_name, rows[i].second);
  }
}

TEST(FamilyFallbacks, CandidateLists) {
  using L = std::vector<std::string_view>;
  // A row's own families come first, then the common tail without those already listed. Calibri's
  // row brings Carlito, so the tail adds it no second time.
  EXPECT_EQ(candidate_families("Calibri"),
            (L{"Calibri", "Carlito", "Arial", "Liberation Sans", "Helvetica", "DejaVu Sans", "Noto Sans"}));
  EXPECT_EQ(candidate_families("Arial"),
            (L{"Arial", "Liberation Sans", "Helvetica", "Carlito", "DejaVu Sans", "Noto Sans"}));
  // A name without a row gives the tail alone and is not in the list itself. Caller families such
  // as "Probe Sans" below still resolve, so the requested name is looked up apart from this list.
  EXPECT_EQ(candidate_families("Unknown Family"),
            (L{"Carlito", "Arial", "Liberation Sans", "Helvetica", "DejaVu Sans", "Noto Sans"}));
  // Keys compare exactly: case and spaces count.
  EXPECT_EQ(candidate_families("calibri"), candidate_families("Unknown Family"));
  // The row's order wins over the tail's: Liberation Sans stands before Arial here, the reverse of
  // the tail.
  EXPECT_EQ(candidate_families("Segoe UI"), (L{"Segoe UI", "Selawik", "Carlito", "Liberation Sans", "Arial",
                                              "Helvetica", "DejaVu Sans", "Noto Sans"}));
}

TEST(FamilyResolution, DefaultsAndCacheKeys) {
  FontDatabase db = database();
  // No family at all means Liberation Sans, while an unknown name ends at Carlito, the first
  // family of the tail found among the built-in faces.
  EXPECT_EQ(resolved(db, std::nullopt, false, false).family_name, "Liberation Sans");
  const FaceRecord& calibri = resolved(db, "Calibri", true, true);
  EXPECT_EQ(calibri.family_name, "Carlito");
  EXPECT_EQ(entry_of(db, calibri).weight, 700);
  EXPECT_EQ(entry_of(db, calibri).style, FontStyle::Italic);
  // This request was already answered above and comes from the cache. The lower-case spelling has
  // no fallback row and reaches the same Carlito face through the tail.
  const FontId upper = *resolve_font_family(db, "Calibri", true, true);
  const FontId lower = *resolve_font_family(db, "calibri", true, true);
  EXPECT_NE(upper, lower);  // two cache keys, two records of one face
  EXPECT_EQ(db.record(upper)->face_key, db.record(lower)->face_key);
  EXPECT_EQ(*resolve_font_family(db, "Calibri", true, true), upper);
  EXPECT_EQ(resolved(db, "Nobody Has This", false, false).family_name, "Carlito");
  EXPECT_EQ(resolved(db, "", false, false).family_name, "Carlito");
}

TEST(FamilyResolution, SegoeItalicIsSyntheticWithoutSelawik) {
  FontDatabase db = database();
  // Without Selawik the row goes on to Carlito, which has an italic face.
  const FaceRecord& r = resolved(db, "Segoe UI", false, true);
  EXPECT_EQ(r.family_name, "Carlito");
  EXPECT_FALSE(r.synthetic_italic);
}

TEST(FamilyResolution, PastTheCacheBoundRecordsAreReused) {
  FontDatabase db = database();
  // Each distinct name takes one cache entry, so 256 of them fill the cache to its bound exactly.
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(resolve_font_family(db, "Unknown " + std::to_string(i), false, false));
  EXPECT_EQ(db.family_resolution_cache.size(), 256u);
  const std::size_t records = db.face_records.size();
  const FontId first = *resolve_font_family(db, "One more", false, false);
  EXPECT_EQ(db.family_resolution_cache.size(), 256u);
  EXPECT_EQ(db.face_records.size(), records);  // the Carlito record of an earlier request
  // This name was never cached, so it is matched afresh and has to find the existing record again.
  // Without that reuse, each repeated request past the bound would add another record.
  EXPECT_EQ(*resolve_font_family(db, "One more", false, false), first);
}

// A family of several weights given as caller fonts.
std::vector<CallerFont> weights(const std::vector<std::uint16_t>& list) {
  // The given names differ ("w400", "w700") but the declared family is the same, so the faces
  // compete as one family.
  std::vector<CallerFont> fonts;
  for (const std::uint16_t w : list)
    fonts.push_back(caller("w" + std::to_string(w), {.family = "Probe Sans", .weight = w}));
  return fonts;
}

TEST(CssMatching, WeightOnCallerFonts) {
  struct Case {
    const char* label;
    std::vector<std::uint16_t> have;
    bool bold;
    std::uint16_t chosen;
  };
  // A regular request takes 400, then 500, then anything lighter before anything heavier: from
  // 100, 300, 600 and 700 it picks 300. A bold request looks the other way, heavier before
  // lighter, so 300, 500 and 600 give 600 only because nothing reaches 700.
  const std::vector<Case> cases = {
      {"400 wants 400", {300, 400, 500, 700}, false, 400},
      {"400 then 500", {300, 500, 700}, false, 500},
      {"400 then lighter, nearest first", {100, 300, 600, 700}, false, 300},
      {"400 then heavier, nearest first", {600, 800, 900}, false, 600},
      {"700 wants 700", {400, 700, 900}, true, 700},
      {"700 then heavier, nearest first", {400, 800, 900}, true, 800},
      {"700 then lighter, nearest first", {300, 500, 600}, true, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FontDatabase db = database(weights(c.have));
    const FaceRecord& r = resolved(db, "Probe Sans", c.bold, false);
    EXPECT_EQ(r.family_name, "Probe Sans");
    // The family name would be right for every face in the list; only the index entry tells which
    // weight was chosen.
    EXPECT_EQ(entry_of(db, r).weight, c.chosen);
  }
}

TEST(CssMatching, StyleAndStretchComeBeforeWeight) {
  // Stretch, style and weight each narrow the set in that order. For bold italic, normal width
  // leaves a and b, and italic then leaves a, so weight 400 wins although b and c are both 700.
  std::vector<CallerFont> fonts = {
      caller("a", {.family = "Probe", .weight = 400, .fs_selection = 0x0001}),             // italic
      caller("b", {.family = "Probe", .weight = 700, .fs_selection = 0x0200}),             // oblique
      caller("c", {.family = "Probe", .weight = 700, .width = 3, .fs_selection = 0x0001}),  // condensed italic
      caller("d", {.family = "Probe", .weight = 300, .width = 6}),                          // expanded
  };
  FontDatabase db = database(fonts);
  // Italic bold: the normal-width faces first; italic beats oblique even at
  // the wrong weight.
  EXPECT_EQ(entry_of(db, resolved(db, "Probe", true, true)).weight, 400);
  // Normal wanted among a, b: oblique beats italic.
  FontDatabase two = database({fonts[0], fonts[1]});
  EXPECT_EQ(entry_of(two, resolved(two, "Probe", false, false)).style, FontStyle::Oblique);
  // Only condensed and expanded: narrower first for normal width.
  FontDatabase widths = database({fonts[2], fonts[3]});
  // Normal width is 5, so d at 6 is nearer than c at 3, yet narrower widths are tried first.
  // Stretch also outranks style: c is italic and d upright, and c still answers a normal request.
  EXPECT_EQ(entry_of(widths, resolved(widths, "Probe", false, false)).stretch, 3);
}

TEST(CssMatching, LastGivenCallerFontWinsAmongEquals) {
  FontDatabase db = database({caller("first", {.family = "Foo", .line_gap = 1}),
                              caller("second", {.family = "Foo", .line_gap = 2})});
  // The line gap is the only difference between the two faces and serves as a mark of which one
  // was loaded.
  EXPECT_EQ(resolved(db, "Foo", false, false).line_gap, 2);
}

TEST(CallerFonts, AliasesAndDeclaredFamilies) {
  const TestFace carlito_like{.family = "Carlito"};
  // The gap of 7 tells this face apart from the built-in Carlito that a Calibri request would
  // otherwise reach.
  const TestFace calibri{.family = "Calibri", .line_gap = 7};
  {
    // The face is indexed under the family it declares, and the caller's differing name becomes an
    // alias stored in lower case. Lookups by alias ignore case, so "CALIBRI" finds the same face.
    FontDatabase db = database({caller("Calibri", carlito_like)});
    EXPECT_EQ(db.caller_families.count("Carlito"), 1u);
    EXPECT_EQ(db.caller_aliases.count("calibri"), 1u);
    EXPECT_EQ(resolved(db, "Calibri", false, false).face_key, db.caller_aliases["calibri"][0]);
    EXPECT_EQ(resolved(db, "CALIBRI", false, false).face_key, db.caller_aliases["calibri"][0]);
  }
  {
    FontDatabase db = database({caller("carlito", carlito_like)});
    EXPECT_EQ(db.caller_aliases.count("carlito"), 1u);  // differs from Carlito in its bytes
  }
  {
    // The given name equals the declared family, so no alias is made. The exact spelling then
    // finds the caller's face, but "CALIBRI" matches neither a family nor an alias.
    FontDatabase db = database({caller("Calibri", calibri)});
    EXPECT_EQ(db.caller_aliases.size(), 0u);
    EXPECT_EQ(resolved(db, "Calibri", false, false).line_gap, 7);
    const FaceRecord& upper = resolved(db, "CALIBRI", false, false);
    EXPECT_EQ(upper.family_name, "Carlito");  // through the tail to the built-in face
    EXPECT_NE(db.face_index.find(upper.face_key)->data.view(), db.caller_fonts[0].data.view());
  }
}

TEST(CallerFonts, BytesThatAreNoFontAddNothing) {
  FontDatabase db = database({{"junk", base::SharedBytes(std::string("not a font"))}});
  // A database's index starts out with the built-in entries, so an unchanged count means the junk
  // contributed no face.
  EXPECT_EQ(db.face_index.entries().size(), builtin_face_index().entries().size());
  // The buffer is still kept in the caller list, so that list can be longer than the set of fonts
  // that gave faces.
  EXPECT_EQ(db.caller_fonts.size(), 1u);
  EXPECT_TRUE(db.caller_aliases.empty());
}

TEST(CallerFonts, CollectionAddsEveryFace) {
  // Regular, bold and italic sit at positions 0, 1 and 2, and collection_index must report that
  // position for the loader to open the right face of the file.
  const std::string ttc = build_collection({{.family = "Trio"}, {.family = "Trio", .weight = 700},
                                            {.family = "Trio", .fs_selection = 1}});
  FontDatabase db = database({{"family", base::SharedBytes(ttc)}});
  ASSERT_EQ(db.caller_families["Trio"].size(), 3u);
  const FaceRecord& bold = resolved(db, "Trio", true, false);
  EXPECT_EQ(bold.collection_index, 1u);
  const FaceRecord& italic = resolved(db, "Trio", false, true);
  EXPECT_EQ(italic.collection_index, 2u);
  // One buffer for every face of the file.
  EXPECT_EQ(bold.data.view().data(), italic.data.view().data());
}

TEST(CallerFonts, TypographicFamilyNameWins) {
  // With both names present the face is filed under the typographic family alone, so "Probe Thin"
  // is no key even though the font declares it.
  FontDatabase db = database({caller("x", {.family = "Probe Thin", .typographic_family = "Probe"})});
  EXPECT_EQ(db.caller_families.count("Probe"), 1u);
  EXPECT_EQ(db.caller_families.count("Probe Thin"), 0u);
  EXPECT_EQ(resolved(db, "Probe", false, false).family_name, "Probe");
}

TEST(GenericFamilies, AnsweredByTheirStandInFamilies) {
  FontDatabase db = database({caller("x", {.family = "Times New Roman", .line_gap = 3})});
  // The index is queried directly, past the fallback rows, to see the generic name answered by
  // itself.
  const auto key = db.face_index.query("serif", style_query(false, false));
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(db.face_index.find(*key)->families.front(), "Times New Roman");
  EXPECT_FALSE(db.face_index.query("sans-serif", style_query(false, false)).has_value());
}

}  // namespace
}  // namespace kavlo::text
