// Face loading: variation axes moved for bold and italic requests, the
// styles left to synthesis, metrics, and the refusals.
#include <gtest/gtest.h>

#include "font_builder.h"
#include "text/fonts/builtin_faces.h"
#include "text/fonts/face_loading.h"
#include "text/fonts/family_resolution.h"
#include "text/fonts/font_database.h"
#include "text/fonts/sfnt.h"

namespace kavlo::text {
namespace {

using testing::build_font;
using testing::TestAxis;
using testing::TestFace;

// The tests ask for the family the face declares in its name table, not for "probe", which is just
// the name the caller gives the file.
FontDatabase with_font(const TestFace& face) {
  return testing::database({{"probe", base::SharedBytes(build_font(face))}});
}

// Resolves the family and returns a copy of the record, so the result stays usable while later
// loads add records to the same database. A failed resolution is reported by the EXPECT and gives
// an empty record, so the calling test goes on to its own checks instead of following a null
// pointer.
FaceRecord load(FontDatabase& db, std::string_view family, bool bold, bool italic) {
  const auto id = resolve_font_family(db, family, bold, italic);
  EXPECT_TRUE(id.has_value()) << (id ? "" : id.error().message);
  const FaceRecord* record = id ? db.record(*id) : nullptr;
  return record ? *record : FaceRecord{};
}

TEST(FaceLoading, SyntheticStylesAndAxes) {
  constexpr std::uint32_t wght = sfnt_tag("wght"), ital = sfnt_tag("ital"), slnt = sfnt_tag("slnt");
  struct Case {
    const char* label;
    TestFace face;
    bool bold, italic;
    // Axes expected to be moved, in the order the record lists them; an axis already at the wanted
    // value is left out.
    std::vector<AxisSetting> variations;
    // What remains to be drawn artificially once the axes have been moved as far as they go.
    bool synthetic_bold, synthetic_italic;
  };
  // Bold asks wght for 700 and is held to the axis range: 400-700 reaches 700 and needs no help,
  // while 100-500 stops at 500 and is emboldened as well. On static faces weight 600 is emboldened
  // and 700 is not, and the bold bit is enough even at 400. Italic asks slnt for -12, so a -10-0
  // axis gives -10 and a -20-0 axis gives -12.
  const std::vector<Case> cases = {
      {"wght 400-700 set to 700", {.family = "P", .axes = {{"wght", 400, 400, 700}}}, true, false,
       {{wght, 700}}, false, false},
      {"wght 100-500 set to 500 and emboldened", {.family = "P", .axes = {{"wght", 100, 100, 500}}}, true, false,
       {{wght, 500}}, true, false},
      {"wght at 700 already", {.family = "P", .axes = {{"wght", 100, 700, 900}}}, true, false, {}, false, false},
      {"regular request leaves wght", {.family = "P", .axes = {{"wght", 100, 100, 900}}}, false, false, {}, false,
       false},
      {"static 700 without the bold bit", {.family = "P", .weight = 700, .fs_selection = 0}, true, false, {}, false,
       false},
      {"static 600 without the bold bit", {.family = "P", .weight = 600, .fs_selection = 0}, true, false, {}, true,
       false},
      {"static 400 with the bold bit", {.family = "P", .weight = 400, .fs_selection = 0x20}, true, false, {}, false,
       false},
      {"no OS/2 counts as weight 0", {.family = "P", .os2 = false}, true, false, {}, true, false},
      {"italic bit", {.family = "P", .fs_selection = 1}, false, true, {}, false, false},
      {"oblique bit of version 4", {.family = "P", .fs_selection = 0x200, .os2_version = 4}, false, true, {}, false,
       false},
      {"oblique bit of version 3 ignored", {.family = "P", .fs_selection = 0x200, .os2_version = 3}, false, true, {},
       false, true},
      {"ital axis 0-1", {.family = "P", .axes = {{"ital", 0, 0, 1}}}, false, true, {{ital, 1}}, false, false},
      {"slnt axis -10-0", {.family = "P", .axes = {{"slnt", -10, 0, 0}}}, false, true, {{slnt, -10}}, false, false},
      {"slnt axis -20-0", {.family = "P", .axes = {{"slnt", -20, 0, 0}}}, false, true, {{slnt, -12}}, false, false},
      {"bold italic on wght and ital", {.family = "P", .axes = {{"wght", 400, 400, 700}, {"ital", 0, 0, 1}}}, true,
       true, {{wght, 700}, {ital, 1}}, false, false},
      {"nothing to slant with", {.family = "P"}, false, true, {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every row uses the family "P", so each needs a database of its own; in a shared one the
    // cached resolution of an earlier row could answer a later one.
    FontDatabase db = with_font(c.face);
    const FaceRecord& r = load(db, "P", c.bold, c.italic);
    EXPECT_EQ(r.variations, c.variations);
    // Coordinates exist exactly when some axis was moved; a face left at its default instance has
    // none.
    EXPECT_EQ(r.variation_coords.has_value(), !c.variations.empty());
    EXPECT_EQ(r.synthetic_bold, c.synthetic_bold);
    EXPECT_EQ(r.synthetic_italic, c.synthetic_italic);
    // These two flags echo the request, not the face: a face that is only emboldened still reports
    // bold.
    EXPECT_EQ(r.bold, c.bold);
    EXPECT_EQ(r.italic, c.italic);
  }
}

TEST(FaceLoading, NormalisedCoordinates) {
  FontDatabase db = with_font({.family = "P", .axes = {{"wght", 400, 400, 700}}});
  const FaceRecord& r = load(db, "P", true, false);
  ASSERT_TRUE(r.variation_coords.has_value());
  // The default is 400 and the maximum 700, so 700 normalises to (700 - 400) / (700 - 400) = 1.0,
  // which is 1.0 * 16384 in this fixed-point form.
  EXPECT_EQ(*r.variation_coords, std::vector<int>{16384});  // 1.0 in 2.14
}

TEST(FaceLoading, Metrics) {
  struct Case {
    const char* label;
    TestFace face;
    // Taken from hhea unless the typo flag is set in an OS/2 table of version 4 or later. If
    // hhea's ascender and descender are both zero the typo values step in, and if those are zero
    // too, the win values with the descent negated and no gap.
    std::int16_t ascender, descender, line_gap;
    // Here the descent is positive, unlike the descender above. Without usable win values there is
    // nothing to build this from, and it stays empty.
    std::optional<LineMetrics> line_metrics;
  };
  // The gap beside win values is the hhea gap less what the win height adds, never below zero. For
  // the default face that is 90 - (1200 - 1000) = -110, so 0; with hhea 1000/-400/200 it is 200 -
  // (1200 - 1400) = 400.
  const std::vector<Case> cases = {
      {"hhea values", {.family = "P"}, 800, -200, 90, LineMetrics{900, 300, 0}},
      {"typo metrics flag", {.family = "P", .fs_selection = 0x80}, 750, -250, 100, LineMetrics{750, 250, 100}},
      {"typo flag before version 4 ignored", {.family = "P", .fs_selection = 0x80, .os2_version = 3}, 800, -200, 90,
       LineMetrics{900, 300, 0}},
      {"zero hhea takes typo values", {.family = "P", .ascender = 0, .descender = 0}, 750, -250, 100,
       LineMetrics{900, 300, 0}},
      {"zero hhea and typo take win values",
       {.family = "P", .ascender = 0, .descender = 0, .typo_ascender = 0, .typo_descender = 0}, 900, -300, 0,
       LineMetrics{900, 300, 0}},
      {"win gap below the hhea height",
       {.family = "P", .ascender = 1000, .descender = -400, .line_gap = 200}, 1000, -400, 200,
       LineMetrics{900, 300, 400}},
      {"no OS/2", {.family = "P", .os2 = false}, 800, -200, 90, std::nullopt},
      {"zero win values", {.family = "P", .win_ascent = 0, .win_descent = 0}, 800, -200, 90, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FontDatabase db = with_font(c.face);
    const FaceRecord& r = load(db, "P", false, false);
    EXPECT_EQ(r.ascender, c.ascender);
    EXPECT_EQ(r.descender, c.descender);
    EXPECT_EQ(r.line_gap, c.line_gap);
    EXPECT_EQ(r.line_metrics, c.line_metrics);
    // No row sets units per em, so this is the builder's default.
    EXPECT_EQ(r.units_per_em, 1000);
  }
}

TEST(FaceLoading, ZeroUnitsPerEmIsRefusedAndTriedAgain) {
  FontDatabase db = with_font({.family = "Zero", .units_per_em = 0});
  // A failure is not remembered, so the second request loads the face again and takes another id:
  // the next id reads 1 after the first round and 2 after the second.
  for (FontId expected_next : {1u, 2u}) {
    const auto id = resolve_font_family(db, "Zero", false, false);
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(format_layout_error(id.error()), "font parsing error: font 'Zero' declares zero units per em");
    EXPECT_EQ(db.next_font_id, expected_next);  // the failed load used up its id
    // Nothing half-loaded may remain: a record or cache entry left here would let a later request
    // succeed with a face that cannot be scaled.
    EXPECT_TRUE(db.face_records.empty());
    EXPECT_TRUE(db.family_resolution_cache.empty());
  }
  // Ids ascend with gaps after failures.
  EXPECT_EQ(*resolve_font_family(db, "Carlito", false, false), 2u);
}

TEST(FaceLoading, KeyOfAnotherIndexIsRefused) {
  FontDatabase db = with_font({.family = "P"});
  // The loader is called directly with a hand-made key, so family resolution plays no part and the
  // refusal is the loader's own.
  const auto loaded = load_face_record(db, FaceKey{9999, 1}, "P", false, false);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), font_parse_error("Failed to load font data"));
}

TEST(FaceLoading, GelasioBoldMovesItsWeightAxis) {
  // Gelasio is optional in a build. Without it Georgia resolves to Caladea, and the checks below
  // would fail for a reason that has nothing to do with axes.
  if (!builtin_family_present("Gelasio")) GTEST_SKIP() << "built without Gelasio";
  auto db = build_font_database({}, {});
  ASSERT_TRUE(db.has_value());
  // Georgia reaches Gelasio through its fallback row. The bold comes from the weight axis alone,
  // and as that reaches 700 nothing is left to embolden.
  const FaceRecord& r = load(*db, "Georgia", true, false);
  EXPECT_EQ(r.family_name, "Gelasio");
  EXPECT_EQ(r.variations, (std::vector<AxisSetting>{{sfnt_tag("wght"), 700}}));
  EXPECT_FALSE(r.synthetic_bold);
}

TEST(FaceLoading, DatabasesShareEachFacesShaperAndCoverage) {
  TestFace variable;
  variable.family = "Probe Variable";
  // The default of 400 lies inside the range, so a regular request leaves the axis alone and a
  // bold one moves it to 700.
  variable.axes = {TestAxis{"wght", 100, 400, 900}};
  // Both databases get the same buffer, so the separate faces expected below cannot be put down to
  // different bytes.
  const base::SharedBytes file(build_font(variable));
  FontDatabase first = testing::database({{"probe", file}});
  FontDatabase second = testing::database({{"probe", file}});
  // A built-in face loaded by two databases: one shaper face, one font at
  // the default instance, one coverage.
  const FaceRecord a = load(first, "Carlito", false, false);
  const FaceRecord b = load(second, "Carlito", false, false);
  // Checked first because two null pointers would compare equal below and pass for sharing.
  ASSERT_TRUE(a.parsed_face && a.shaping_font && a.coverage);
  EXPECT_EQ(a.parsed_face.get(), b.parsed_face.get());
  EXPECT_EQ(a.shaping_font.get(), b.shaping_font.get());
  EXPECT_EQ(a.coverage.get(), b.coverage.get());
  // Caller fonts are indexed per database: their faces are not shared.
  const FaceRecord regular = load(first, "Probe Variable", false, false);
  EXPECT_NE(regular.parsed_face.get(), load(second, "Probe Variable", false, false).parsed_face.get());
  // A face moved along an axis shapes with a font of its own at its
  // coordinates, over the same shaper face.
  const FaceRecord bold = load(first, "Probe Variable", true, false);
  ASSERT_TRUE(bold.variation_coords.has_value());
  EXPECT_EQ(bold.parsed_face.get(), regular.parsed_face.get());
  EXPECT_NE(bold.shaping_font.get(), regular.shaping_font.get());
  EXPECT_FALSE(regular.variation_coords.has_value());
}

TEST(PageFonts, ListEveryRecordInOrder) {
  auto db = build_font_database({}, {});
  ASSERT_TRUE(db.has_value());
  // Building the database loads no face; records appear as families are resolved.
  EXPECT_TRUE(collect_page_fonts(*db).empty());
  (void)resolve_font_family(*db, "Calibri", false, false);
  (void)resolve_font_family(*db, "Arial", true, true);
  const auto fonts = collect_page_fonts(*db);
  ASSERT_EQ(fonts.size(), 2u);
  // The list carries the family of the face that was found, not the requested name: Calibri shows
  // up as Carlito and Arial as Liberation Sans.
  EXPECT_EQ(fonts[0].family_name, "Carlito");
  EXPECT_EQ(fonts[1].family_name, "Liberation Sans");
  EXPECT_TRUE(fonts[1].bold && fonts[1].italic);
  // Ids start at 0 and no load has failed here, so the id equals the position in the list.
  EXPECT_EQ(fonts[1].font_id, 1u);
  // Equal pointers show that the page font shares the record's bytes instead of holding a copy.
  EXPECT_EQ(fonts[1].data.view().data(), db->face_records[1].data.view().data());
  EXPECT_EQ(debug_font_id(fonts[1].font_id), "FontId(1)");
}

TEST(FaceDeclaresFamily, ComparesAsciiWithoutCase) {
  auto db = build_font_database({}, {});
  ASSERT_TRUE(db.has_value());
  (void)resolve_font_family(*db, "Noto Sans Thai", false, false);
  // Id 0 is the record made by the resolution above, the first in this database.
  EXPECT_TRUE(face_declares_family(*db, 0, "noto sans thai"));
  EXPECT_TRUE(face_declares_family(*db, 0, "Noto Sans Thai"));
  // The whole name has to match; a declared family that is merely a prefix of the asked name does
  // not count.
  EXPECT_FALSE(face_declares_family(*db, 0, "Noto Sans Thai Regular"));
  // No record has id 1, and the answer is a plain false, not an error.
  EXPECT_FALSE(face_declares_family(*db, 1, "Noto Sans Thai"));
}

}  // namespace
}  // namespace kavlo::text
