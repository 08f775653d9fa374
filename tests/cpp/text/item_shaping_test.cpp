// Shaping of itemised text: glyphs, positions in points, clusters in both
// directions, ligatures, small capitals, variations and failures.
#include <gtest/gtest.h>
#include <hb.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "font_builder.h"
#include "small_caps_font.h"
#include "text/fonts/builtin_faces.h"
#include "text/fonts/family_resolution.h"
#include "text/glyph_run.h"
#include "text/item_shaping.h"
#include "text/itemize.h"
#include "text/segmentation.h"

namespace kavlo::text {
namespace {

using testing::database;

// Shapes the text with no language through shape_text_item, the entry point most tests here
// compare against. A failure is recorded as a non-fatal one with its message, and an empty item
// comes back so the test goes on. That is why callers which index into the glyphs or clusters
// assert the sizes first.
ShapedItem shape(const FontDatabase& db, FontId id, std::string_view text, ScriptClass script = ScriptClass::Latin,
                 std::uint8_t direction = kDirectionLeftToRight, bool smcp = false, double size = 12) {
  auto item = shape_text_item(db.face_records, id, text, size, std::nullopt, script, direction, smcp);
  EXPECT_TRUE(item.has_value()) << (item ? "" : format_layout_error(item.error()));
  return item ? *item : ShapedItem{};
}

TEST(ItemShaping, PositionsInPointsAndOneClusterPerCharacter) {
  FontDatabase db = database();
  const FontId mono = *resolve_font_family(db, "Liberation Mono", false, false);
  const ShapedItem item = shape(db, mono, "a\u00E9c", ScriptClass::Latin, kDirectionLeftToRight, false, 10);
  ASSERT_EQ(item.glyph_ids.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // 1229 is the advance in font units and 2048 the units per em, so at 10 points each glyph
    // advances 1229 * 10 / 2048 = 6.0009765625 points.
    EXPECT_DOUBLE_EQ(item.x_advances[i], 1229.0 * 10 / 2048);
    EXPECT_EQ(item.y_advances[i], 0);
    EXPECT_EQ(item.x_offsets[i], 0);
    EXPECT_EQ(item.y_offsets[i], 0);
  }
  // Character ranges count characters: é takes two bytes but one place.
  EXPECT_EQ(item.clusters, (std::vector<GlyphCluster>{{0, 1, 0, 1}, {1, 2, 1, 2}, {2, 3, 2, 3}}));
}

// One shaper shaping texts again, in any order and at other sizes, gives
// each time what a fresh shaper gives: the output it keeps is told apart by
// face, text, script, direction, language and small capitals, and scaled to
// the size asked.
TEST(ItemShaping, TextsShapedAgainGiveWhatAFreshShaperGives) {
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  const FontId mono = *resolve_font_family(db, "Liberation Mono", false, false);
  const FontId sans = *resolve_font_family(db, "Liberation Sans", false, false);
  struct Case {
    const char* name;
    FontId font;
    std::string text;
    double size;
    std::optional<std::string_view> language;
    ScriptClass script;
    std::uint8_t direction;
    bool small_caps;
  };
  // The rows with the Latin text differ from the first one in a single field each, and the two
  // Hebrew rows differ only in direction. If kept output were looked up without one of those
  // fields, the row that changes it would get the glyphs of an earlier row. The size row instead
  // checks that the same glyphs are scaled anew.
  const Case cases[] = {
      {"ligature", carlito, "a fine office", 12, std::nullopt, ScriptClass::Latin, kDirectionLeftToRight, false},
      {"same text, other size", carlito, "a fine office", 7.5, std::nullopt, ScriptClass::Latin,
       kDirectionLeftToRight, false},
      {"same text, other face", mono, "a fine office", 12, std::nullopt, ScriptClass::Latin, kDirectionLeftToRight,
       false},
      {"same text, small capitals", carlito, "a fine office", 12, std::nullopt, ScriptClass::Latin,
       kDirectionLeftToRight, true},
      {"same text, a language", carlito, "a fine office", 12, "TR", ScriptClass::Latin, kDirectionLeftToRight,
       false},
      {"right to left", sans, "\u05e9\u05dc\u05d5\u05dd", 12, std::nullopt, ScriptClass::Hebrew,
       kDirectionRightToLeft, false},
      {"same text left to right", sans, "\u05e9\u05dc\u05d5\u05dd", 12, std::nullopt, ScriptClass::Hebrew,
       kDirectionLeftToRight, false},
  };
  // Declared outside both loops on purpose: the second pass asks for each case after all the
  // others have been shaped by the same object, which is when kept output gets used. Moved inside
  // a loop it would start empty and the test would check nothing kept.
  ShapedText kept;
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (pass ? " (again)" : ""));
      const ItemShaping shaping{c.font, c.size, c.language, c.script, c.direction, c.small_caps};
      ASSERT_TRUE(kept.shape(db.face_records, c.text, shaping).has_value());
      auto fresh = shape_text_item(db.face_records, c.font, c.text, c.size, c.language, c.script, c.direction,
                                   c.small_caps);
      ASSERT_TRUE(fresh.has_value());
      EXPECT_EQ(kept.item(0, c.text.size()), *fresh);
      // shape_text_item returns only the item, without cut positions, so these are compared with a
      // ShapedText that has shaped nothing else.
      ShapedText alone;
      ASSERT_TRUE(alone.shape(db.face_records, c.text, shaping).has_value());
      // Offsets are bytes and the end of the text is included. The Hebrew word has four letters of
      // two bytes, so nine offsets are asked, among them those in the middle of a letter.
      for (std::size_t at = 0; at <= c.text.size(); ++at) EXPECT_EQ(kept.can_cut_at(at), alone.can_cut_at(at)) << at;
    }
  }
}

TEST(ItemShaping, LigatureIsOneGlyphOverTwoCharacters) {
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  const ShapedItem fi = shape(db, carlito, "fi");
  ASSERT_EQ(fi.glyph_ids.size(), 1u);
  // A cluster is a half-open glyph range followed by a half-open character range: glyph 0 to 1
  // stands for characters 0 to 2, both letters of the ligature.
  EXPECT_EQ(fi.clusters, (std::vector<GlyphCluster>{{0, 1, 0, 2}}));
  const ShapedItem office = shape(db, carlito, "a fine");
  // 'a', ' ', the ligature, 'n', 'e'.
  ASSERT_EQ(office.glyph_ids.size(), 5u);
  // In "a fine" the ligature is glyph 2 and covers characters 2 and 3. From there on glyph indices
  // run one behind character indices, so 'n' is glyph 3 but character 4.
  EXPECT_EQ(office.clusters[2], (GlyphCluster{2, 3, 2, 4}));
  EXPECT_EQ(office.clusters[3], (GlyphCluster{3, 4, 4, 5}));
}

TEST(ItemShaping, ComposedMarkIsOneClusterOfTwoCharacters) {
  FontDatabase db = database();
  const FontId sans = *resolve_font_family(db, "Liberation Sans", false, false);
  const ShapedItem composed = shape(db, sans, "e\u0301x");
  const ShapedItem precomposed = shape(db, sans, "\u00E9x");
  ASSERT_EQ(composed.glyph_ids.size(), 2u);
  // Equal glyphs show that the letter and its combining mark were composed into the glyph of the
  // single character é. Only the clusters tell the two spellings apart: x is character 2 here, but
  // would be character 1 after the precomposed letter.
  EXPECT_EQ(composed.glyph_ids, precomposed.glyph_ids);
  EXPECT_EQ(composed.clusters, (std::vector<GlyphCluster>{{0, 1, 0, 2}, {1, 2, 2, 3}}));
}

TEST(ItemShaping, RightToLeftGlyphsComeInVisualOrder) {
  FontDatabase db = database();
  const FontId hebrew = *resolve_font_family(db, "Noto Sans Hebrew", false, false);
  // Shin, lamed, vav, final mem.
  const ShapedItem shalom = shape(db, hebrew, "\u05E9\u05DC\u05D5\u05DD", ScriptClass::Hebrew, kDirectionRightToLeft);
  const ShapedItem final_mem = shape(db, hebrew, "\u05DD", ScriptClass::Hebrew, kDirectionRightToLeft);
  ASSERT_EQ(shalom.glyph_ids.size(), 4u);
  // Visual order runs from left to right, so the last letter of the word is the first glyph. Final
  // mem shaped alone gives the glyph to expect there.
  EXPECT_EQ(shalom.glyph_ids.front(), final_mem.glyph_ids.front());
  // Clusters stay in glyph order while their character ranges descend: glyph 0 covers character 3
  // and glyph 3 covers character 0.
  EXPECT_EQ(shalom.clusters,
            (std::vector<GlyphCluster>{{0, 1, 3, 4}, {1, 2, 2, 3}, {2, 3, 1, 2}, {3, 4, 0, 1}}));
  EXPECT_TRUE(clusters_cover_text(shalom.clusters, 4, 4, true));

  const FontId arabic = *resolve_font_family(db, "Noto Sans Arabic", false, false);
  const std::string marhaba = "\u0645\u0631\u062D\u0628\u0627";
  const ShapedItem joined = shape(db, arabic, marhaba, ScriptClass::Arabic, kDirectionRightToLeft);
  ASSERT_FALSE(joined.clusters.empty());
  // The number of Arabic glyphs is left open, as it depends on the face. What must hold is that
  // the first cluster ends at the fifth character, the last one starts at character 0, and
  // together they cover the text.
  EXPECT_EQ(joined.clusters.front().char_end, 5u);
  EXPECT_EQ(joined.clusters.back().char_start, 0u);
  EXPECT_TRUE(clusters_cover_text(joined.clusters, joined.glyph_ids.size(), 5, true));
  // Joining forms: the initial meem differs from the isolated one.
  const ShapedItem meem = shape(db, arabic, "\u0645", ScriptClass::Arabic, kDirectionRightToLeft);
  // The meem is the first character and so the last glyph of the joined word, hence back() against
  // the front() of the letter shaped alone.
  EXPECT_NE(joined.glyph_ids.back(), meem.glyph_ids.front());
}

// Texts in both directions with ligatures, marks, reordering and joining,
// shaped in one face each.
struct ClusterCase {
  // A view is enough because the families are string literals, which outlive the vector returned
  // below.
  std::string_view family;
  std::string text;
  ScriptClass script;
  std::uint8_t direction;
};

// Shared by the two tests that follow. The pointed Hebrew word has no space, so the cutting test
// takes it as one piece; the other texts give several.
std::vector<ClusterCase> cluster_cases() {
  return {
      {"Carlito", "office of fine affix", ScriptClass::Latin, kDirectionLeftToRight},
      {"Liberation Sans", "e\u0301x a\u0300\u0323b", ScriptClass::Latin, kDirectionLeftToRight},
      {"Noto Sans Hebrew", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", ScriptClass::Hebrew,
       kDirectionRightToLeft},
      {"Noto Sans Hebrew", "\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD", ScriptClass::Hebrew,
       kDirectionRightToLeft},
      {"Noto Sans Arabic", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0644\u0627",
       ScriptClass::Arabic, kDirectionRightToLeft},
      {"Noto Sans Arabic", "\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064E\u0647",
       ScriptClass::Arabic, kDirectionRightToLeft},
      {"Noto Sans Devanagari", "\u0915\u093F\u0924\u093E\u092C \u0939\u093F\u0928\u094D\u0926\u0940",
       ScriptClass::Devanagari, kDirectionLeftToRight},
      {"Noto Sans Thai", "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 \u0E19\u0E49\u0E33",
       ScriptClass::Thai, kDirectionLeftToRight},
  };
}

TEST(ItemShaping, ClustersFollowTheShapersOffsets) {
  // Independently of the cutting machinery: the distinct cluster offsets
  // the shaper reports, sorted, with the text length after them; a run of
  // glyphs with one offset is a cluster from the characters before its
  // offset to those before the next larger one.
  FontDatabase db = database();
  for (const ClusterCase& c : cluster_cases()) {
    SCOPED_TRACE(c.text);
    const FontId id = *resolve_font_family(db, c.family, false, false);
    const FaceRecord* record = db.record(id);
    ASSERT_NE(record, nullptr);
    hb_buffer_t* buffer = hb_buffer_create();
    // For UTF-8 input HarfBuzz numbers clusters by byte offset, which is why the offsets are
    // turned into character counts further down.
    hb_buffer_add_utf8(buffer, c.text.data(), int(c.text.size()), 0, int(c.text.size()));
    const std::string_view tag = script_tag(c.script);
    hb_buffer_set_script(buffer, hb_script_from_string(tag.data(), int(tag.size())));
    // Script and direction are set by hand since nothing here lets HarfBuzz guess them. The
    // language stays unset and no features are passed, matching what shape() asks for by default.
    hb_buffer_set_direction(buffer, c.direction == kDirectionRightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_shape(record->shaping_font.get(), buffer, nullptr, 0);
    unsigned count = 0;
    // The array belongs to the buffer, so ids and offsets are copied out before the buffer is
    // destroyed.
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    std::vector<std::uint16_t> ids;
    std::vector<std::uint32_t> offsets;
    for (unsigned i = 0; i < count; ++i) {
      // After shaping, the codepoint field holds the glyph index, no longer a character.
      ids.push_back(std::uint16_t(infos[i].codepoint));
      offsets.push_back(infos[i].cluster);
    }
    hb_buffer_destroy(buffer);
    // Sorted in a copy, because the original order is still needed to find neighbouring glyphs
    // that share an offset, and in right-to-left text that order descends.
    std::vector<std::uint32_t> starts = offsets;
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    // The text length closes the last cluster. It is larger than any offset, so the upper_bound
    // below has an element to return for each glyph.
    starts.push_back(std::uint32_t(c.text.size()));
    const auto chars_before = [&](std::uint32_t offset) {
      return std::uint32_t(count_characters(std::string_view(c.text).substr(0, offset)));
    };
    std::vector<GlyphCluster> expected;
    for (unsigned i = 0; i < count;) {
      unsigned j = i + 1;
      while (j < count && offsets[j] == offsets[i]) ++j;
      // The next start in the text, not that of the next glyph. For the four-letter Hebrew word
      // alone the offsets are 6, 4, 2, 0 and the starts 0, 2, 4, 6, 8: glyph 0 at offset 6 ends at
      // 8, which gives characters 3 to 4.
      const std::uint32_t next = *std::upper_bound(starts.begin(), starts.end(), offsets[i]);
      expected.push_back({i, j, chars_before(offsets[i]), chars_before(next)});
      i = j;
    }

    const ShapedItem item = shape(db, id, c.text, c.script, c.direction);
    EXPECT_EQ(item.glyph_ids, ids);
    EXPECT_EQ(item.clusters, expected);
  }
}

TEST(ItemShaping, ItemsCutFromOneShapingAreThoseShapedAlone) {
  // Every word and space of the texts cut from the shaping of the whole
  // text, where both edges can be cut, in an order that goes back and on.
  FontDatabase db = database();
  for (const ClusterCase& c : cluster_cases()) {
    SCOPED_TRACE(c.text);
    const FontId id = *resolve_font_family(db, c.family, false, false);
    // Byte offsets where spaces begin or end, plus both ends of the text. "office of fine affix"
    // gives 0, 6, 7, 9, 10, 14, 15, 20, hence seven pieces. Comparing bytes is enough because no
    // byte of a multi-byte UTF-8 character equals a space.
    std::vector<std::size_t> edges{0};
    for (std::size_t i = 0; i < c.text.size(); ++i)
      if ((c.text[i] == ' ') != (i > 0 && c.text[i - 1] == ' ') && i > 0) edges.push_back(i);
    edges.push_back(c.text.size());
    std::vector<std::size_t> pieces;
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) pieces.push_back(k);
    // Only the second half is turned round: seven pieces are visited as 0, 1, 2, 6, 5, 4, 3, so
    // the cuts jump ahead and then walk back.
    std::reverse(pieces.begin() + std::ptrdiff_t(pieces.size() / 2), pieces.end());
    ShapedText whole;
    ASSERT_TRUE(whole.shape(db.face_records, c.text, {id, 12, std::nullopt, c.script, c.direction, false}));
    std::size_t cut = 0;
    for (const std::size_t k : pieces) {
      const std::size_t start = edges[k];
      const std::size_t end = edges[k + 1];
      // An edge that cannot be cut makes no promise about equal glyphs, so the pieces on both
      // sides of it are left out.
      if (!whole.can_cut_at(start) || !whole.can_cut_at(end)) continue;
      ++cut;
      const std::string_view piece = std::string_view(c.text).substr(start, end - start);
      SCOPED_TRACE(piece);
      // Equality includes the clusters, so the character ranges of a cut piece have to count from
      // its own start, not from that of the whole text.
      EXPECT_EQ(whole.item(start, end), shape(db, id, piece, c.script, c.direction, false, 12));
      GlyphRun run;
      // The same cut written into a GlyphRun; the return value is the number of characters in the
      // piece, not of bytes or glyphs.
      EXPECT_EQ(whole.item_into(start, end, run), count_characters(piece));
      const ShapedItem written{run.run.glyph_ids, run.x_advances, run.y_advances,
                               run.x_offsets,     run.y_offsets,  run.clusters};
      EXPECT_EQ(written, whole.item(start, end));
      // The head carries the x advances as its advances, and their sum.
      EXPECT_EQ(run.run.advances, run.x_advances);
      double width = 0;
      for (const double a : run.x_advances) width += a;
      // The comparison is exact, so the width has to be what adding the advances in glyph order
      // gives; another order could differ in the last bits.
      EXPECT_EQ(run.run.width, width);
    }
    // Guards the skip above: a can_cut_at that refused everything would otherwise let the test
    // pass without comparing a single piece.
    EXPECT_GT(cut, 0u);
  }
}

TEST(ItemShaping, SmallCapitalsFeatureOnlyWhereTheFaceHasIt) {
  FontDatabase db = database({{"Small Caps Test", base::SharedBytes(testing::small_caps_font("Small Caps Test"))}});
  const FontId synthetic = *resolve_font_family(db, "Small Caps Test", false, false);
  const ShapedItem plain = shape(db, synthetic, "aB c");
  const ShapedItem small = shape(db, synthetic, "aB c", ScriptClass::Latin, kDirectionLeftToRight, true, 10);
  EXPECT_EQ(plain.glyph_ids, (std::vector<std::uint16_t>{1, 28, 79, 3}));
  // Only the lowercase letters change, 'a' from 1 to 53 and 'c' from 3 to 55. The capital and the
  // space keep their glyphs.
  EXPECT_EQ(small.glyph_ids, (std::vector<std::uint16_t>{53, 28, 79, 55}));
  EXPECT_EQ(small.x_advances, (std::vector<double>{4, 5, 2.5, 4}));

  const FontId sans = *resolve_font_family(db, "Liberation Sans", false, false);
  // Asking for small capitals in a face without the feature is no error and leaves the glyphs as
  // they are.
  EXPECT_EQ(shape(db, sans, "abc").glyph_ids,
            shape(db, sans, "abc", ScriptClass::Latin, kDirectionLeftToRight, true).glyph_ids);
}

TEST(ItemShaping, LanguageTagsOfAnySpellingAreAccepted) {
  FontDatabase db = database();
  const FontId sans = *resolve_font_family(db, "Liberation Sans", false, false);
  const ShapedItem none = shape(db, sans, "abc");
  for (const std::string_view language : {"", "EN_us", "de-DE", "x"}) {
    const auto item =
        shape_text_item(db.face_records, sans, "abc", 12, language, ScriptClass::Latin, kDirectionLeftToRight, false);
    ASSERT_TRUE(item.has_value()) << language;
    // The whole item is compared, so an empty, underscored or one-letter tag must neither fail nor
    // alter glyphs, advances or clusters of this text.
    EXPECT_EQ(*item, none) << language;
  }
}

TEST(ItemShaping, VariationCoordinatesOfTheRecordApply) {
  if (!builtin_family_present("Gelasio")) GTEST_SKIP() << "the build has no Gelasio";
  FontDatabase db = database();
  const FontId bold = *resolve_font_family(db, "Gelasio", true, false);
  const FaceRecord* record = db.record(bold);
  ASSERT_TRUE(record && record->variation_coords);
  const ShapedItem varied = shape(db, bold, "mmm");
  // The copy keeps its font id, so the same id finds it in this one-element list, and clearing its
  // coordinates leaves the database's own record untouched.
  std::vector<FaceRecord> plain_records{*record};
  plain_records[0].variation_coords.reset();
  const auto plain =
      shape_text_item(plain_records, bold, "mmm", 12, std::nullopt, ScriptClass::Latin, kDirectionLeftToRight, false);
  ASSERT_TRUE(plain.has_value());
  // Only the coordinates differ between the two calls, so equal advances would mean they had been
  // ignored.
  EXPECT_NE(varied.x_advances, plain->x_advances);
}

TEST(ItemShaping, EachItemShapesAsOnAFreshThread) {
  FontDatabase db = database();
  const FontId sans = *resolve_font_family(db, "Liberation Sans", false, false);
  const FontId arabic = *resolve_font_family(db, "Noto Sans Arabic", false, false);
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  struct Item {
    FontId font;
    std::string text;
    std::optional<std::string> language;
    ScriptClass script;
    std::uint8_t direction;
    bool smcp;
  };
  // Twelve bytes are added until the size passes 5000, which gives 417 repeats or 5004 bytes. The
  // two-letter item right after it would show anything left over from the long one.
  std::string long_text;
  while (long_text.size() <= 5000) long_text += "office fine ";
  // Items whose script, direction, language, features and length all
  // change from one to the next.
  const std::vector<Item> items = {
      {arabic, "\u0633\u0644\u0627\u0645", "AR", ScriptClass::Arabic, kDirectionRightToLeft, false},
      {carlito, "office", std::nullopt, ScriptClass::Latin, kDirectionLeftToRight, true},
      {carlito, "fine", "en_US", ScriptClass::Latin, kDirectionLeftToRight, false},
      {sans, long_text, "tr", ScriptClass::Latin, kDirectionLeftToRight, false},
      {sans, "fi", "TR", ScriptClass::Latin, kDirectionLeftToRight, false},
      {sans, "e\u0301", std::nullopt, ScriptClass::Common, kDirectionRightToLeft, false},
      {arabic, "\u0628", "", ScriptClass::Arabic, kDirectionRightToLeft, false},
      {carlito, "office", "en", ScriptClass::Latin, kDirectionLeftToRight, false},
  };
  const auto shape_item = [&](const Item& item) {
    const std::optional<std::string_view> language =
        item.language ? std::optional<std::string_view>(*item.language) : std::nullopt;
    auto shaped = shape_text_item(db.face_records, item.font, item.text, 12, language, item.script, item.direction,
                                  item.smcp);
    EXPECT_TRUE(shaped.has_value());
    return shaped ? *shaped : ShapedItem{};
  };
  // These are shaped one after another on the test's own thread, so each item after the first
  // follows one with other settings.
  std::vector<ShapedItem> in_turn;
  for (const Item& item : items) in_turn.push_back(shape_item(item));
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    ShapedItem alone;
    // A new thread starts with fresh thread-local state. Joining at once means the result is
    // written before it is read and no two threads use the database together.
    std::thread([&] { alone = shape_item(items[i]); }).join();
    EXPECT_EQ(in_turn[i], alone);
  }
}

TEST(ItemShaping, EmptyTextAndFailures) {
  FontDatabase db = database();
  const FontId sans = *resolve_font_family(db, "Liberation Sans", false, false);
  // Empty text counts as success: the helper also expects a value, and that value has no glyphs
  // and no clusters.
  EXPECT_EQ(shape(db, sans, ""), ShapedItem{});

  const auto unknown =
      shape_text_item(db.face_records, 99, "a", 12, std::nullopt, ScriptClass::Latin, kDirectionLeftToRight, false);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(format_layout_error(unknown.error()), "font not found: FontId(99) not loaded");

  std::vector<FaceRecord> broken(1);
  // The id matches the one asked for below, so the record is found and the failure comes from
  // reading its bytes, not from the lookup as with id 99.
  broken[0].font_id = 4;
  broken[0].units_per_em = 1000;
  broken[0].data = base::SharedBytes(std::string("not a font at all"));
  const auto garbage =
      shape_text_item(broken, 4, "a", 12, std::nullopt, ScriptClass::Latin, kDirectionLeftToRight, false);
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error().kind, LayoutErrorKind::Shaping);
  // Only the prefix is fixed; what follows it is left open and printed if the check fails.
  EXPECT_TRUE(garbage.error().message.starts_with("failed to read font face: ")) << garbage.error().message;
}

}  // namespace
}  // namespace kavlo::text
