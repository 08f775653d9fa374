// Bidirectional levels of runs, paragraphs and line items, the whitespace
// rule at line ends, visual order, glyph runs rebuilt for their level, and
// measuring the start of a run.
#include <gtest/gtest.h>

#include <variant>

#include "font_builder.h"
#include "text/bidi.h"
#include "text/fonts/family_resolution.h"
#include "text/shaping.h"

namespace kavlo::text {
namespace {

using testing::database;

const std::string kHebrew = "\u05E9\u05DC\u05D5\u05DD";  // four letters of two bytes

// Expands {level, count} pairs into one flat list, in order. Levels are held per byte of UTF-8 and
// not per character, so the counts are byte counts: {1, 8} covers the four letters of kHebrew and
// {2, 2} two digits after them.
std::vector<std::uint8_t> repeat(std::initializer_list<std::pair<std::uint8_t, std::size_t>> spans) {
  std::vector<std::uint8_t> out;
  for (const auto& [level, count] : spans) out.insert(out.end(), count, level);
  return out;
}

// The direction picks the parity, odd for right to left and even for left to right, and the run
// starts at the lowest level of that parity that is not below the base. Text of the other
// direction inside the run goes one level higher: left to right at base 1 starts at 2, and Hebrew
// within it lands on 3.
TEST(EmbedRunLevels, ExplicitRunsLandOnTheLowestLevelOfTheirParity) {
  LayoutWorkspace workspace;
  struct Case {
    const char* what;
    std::string text;
    std::uint8_t direction, base;
    std::vector<std::uint8_t> levels;
  };
  // Digits in right-to-left text sit one level up, hence 1 then 2 in the first two rows. Base 1 is
  // odd already, so the second row stays at 1 and does not move to 3. Latin forced right to left
  // at base 0 gets 2: the embedding is at 1 and the letters rise to the next even level.
  const Case cases[] = {
      {"hebrew then digits, rtl in ltr", kHebrew + "12", kDirectionRightToLeft, 0, repeat({{1, 8}, {2, 2}})},
      {"hebrew then digits, rtl in rtl", kHebrew + "12", kDirectionRightToLeft, 1, repeat({{1, 8}, {2, 2}})},
      {"latin, ltr in rtl", "ab", kDirectionLeftToRight, 1, repeat({{2, 2}})},
      {"hebrew inside latin, ltr in rtl", "ab " + kHebrew, kDirectionLeftToRight, 1, repeat({{2, 3}, {3, 8}})},
      {"latin, ltr in ltr", "ab", kDirectionLeftToRight, 0, repeat({{0, 2}})},
      {"direction 7 counts as ltr", "ab", 7, 0, repeat({{0, 2}})},
      {"latin, rtl in ltr", "ab", kDirectionRightToLeft, 0, repeat({{2, 2}})},
      {"latin, ltr at base 125", "ab", kDirectionLeftToRight, 125, repeat({{126, 2}})},
      {"empty text", "", kDirectionRightToLeft, 1, {}},
  };
  for (const Case& c : cases) {
    const auto levels = embed_run_levels(c.text, c.direction, c.base, workspace);
    ASSERT_TRUE(levels.has_value()) << c.what;
    EXPECT_EQ(*levels, c.levels) << c.what;
  }
}

TEST(EmbedRunLevels, LevelsBeyondTheLimitFail) {
  LayoutWorkspace workspace;
  const LayoutError limit{LayoutErrorKind::Layout, "run direction exceeded the Unicode bidi level limit"};
  // The Latin part would fit at 126, but the Hebrew inside it needs 127. The whole call fails; no
  // levels come back for the part that fits.
  EXPECT_EQ(embed_run_levels("ab " + kHebrew, kDirectionLeftToRight, 125, workspace).error(), limit);
  // 126 is even, so the lowest odd level from there is 127, one too many.
  EXPECT_EQ(embed_run_levels(kHebrew, kDirectionRightToLeft, 126, workspace).error(), limit);
  // The next even level after 255 is 256, which a std::uint8_t cannot hold. Expecting the limit
  // error here rules out a sum that wraps round to 0.
  EXPECT_EQ(embed_run_levels("ab", kDirectionLeftToRight, 255, workspace).error(), limit);
  // 125 is odd already, so the Hebrew needs no step up and stays within the limit.
  EXPECT_TRUE(embed_run_levels(kHebrew, kDirectionRightToLeft, 125, workspace).has_value());
}

TEST(ParagraphLevels, GivenOrDetectedDirection) {
  LayoutWorkspace workspace;
  // Without a given direction the first strong character decides, here a Hebrew letter, so the
  // paragraph is at 1. The space between Hebrew and Latin takes the paragraph level, which makes 8
  // + 1 = 9 bytes at level 1 before the Latin at 2.
  const auto detected = resolve_paragraph_levels(kHebrew + " ab", kDirectionNone, workspace);
  ASSERT_TRUE(detected.has_value());
  EXPECT_EQ(detected->paragraph_level, 1);
  EXPECT_EQ(detected->levels, repeat({{1, 9}, {2, 2}}));
  EXPECT_EQ(detected->paragraph_count, 1u);

  // The same two scripts the other way round: Latin comes first, so the paragraph is at 0 and the
  // space now counts with the Latin, 3 bytes at level 0.
  const auto latin_first = resolve_paragraph_levels("ab " + kHebrew, kDirectionNone, workspace);
  EXPECT_EQ(latin_first->paragraph_level, 0);
  EXPECT_EQ(latin_first->levels, repeat({{0, 3}, {1, 8}}));

  // Digits and spaces are not strong characters, so nothing is detected and the paragraph falls
  // back to level 0.
  const auto no_strong = resolve_paragraph_levels("12 ", kDirectionNone, workspace);
  EXPECT_EQ(no_strong->paragraph_level, 0);

  // The space stands between two Latin words, so it joins them at level 2 and does not drop to the
  // paragraph's level 1.
  const auto forced_rtl = resolve_paragraph_levels("ab cd", kDirectionRightToLeft, workspace);
  EXPECT_EQ(forced_rtl->paragraph_level, 1);
  EXPECT_EQ(forced_rtl->levels, repeat({{2, 5}}));

  const auto forced_ltr = resolve_paragraph_levels(kHebrew, kDirectionLeftToRight, workspace);
  EXPECT_EQ(forced_ltr->paragraph_level, 0);
  EXPECT_EQ(forced_ltr->levels, repeat({{1, 8}}));

  // Trailing white space returns to the paragraph level.
  const auto trailing = resolve_paragraph_levels(kHebrew + "  ", kDirectionLeftToRight, workspace);
  EXPECT_EQ(trailing->levels, repeat({{1, 8}, {0, 2}}));

  // The paragraph separator U+2029 ends the first paragraph inside the string, so one text can
  // hold several. Empty text holds none, even with a direction given.
  const auto two = resolve_paragraph_levels("ab\u2029cd", kDirectionNone, workspace);
  EXPECT_EQ(two->paragraph_count, 2u);
  EXPECT_EQ(resolve_paragraph_levels("", kDirectionRightToLeft, workspace)->paragraph_count, 0u);
}

// Checks a shortcut against the full resolution: wherever left_to_right_only says true for
// non-empty text, resolving must give level 0 for each byte and a single paragraph. A true answer
// for text that resolves otherwise would make it wrong to skip the resolution.
TEST(ParagraphLevels, LeftToRightOnlyTextIsWhatResolvesToLevelZero) {
  struct Case {
    const char* name;
    std::string text;
    bool left_to_right_only;
  };
  // Characters that end a paragraph, such as line feed, U+001D or U+0085, must give false although
  // they are not right to left, since they would make more than one paragraph. Some literals are
  // split, as in "a\x1D" "b", because a hex escape takes in all hex digits that follow and would
  // swallow the b.
  const std::vector<Case> cases = {
      {"latin", "plain words", true},
      {"numbers and their signs", "12.5 % +3,0 $4 #1", true},
      {"tab and punctuation", "a\tb (c) [d] \"e\" \xEF\xBF\xBC", true},
      {"combining mark", "e\xCC\x81", true},
      {"joiner and soft hyphen", "a\xE2\x80\x8D" "b\xC2\xAD", true},
      {"accented and greek", "\xC3\xA9t\xC3\xA9 \xCE\xB1\xCE\xB2", true},
      {"east asian", "\xE4\xB8\xAD\xE6\x96\x87", true},
      {"empty", "", true},
      {"line feed", "a\nb", false},
      {"carriage return", "a\rb", false},
      {"information separator", "a\x1D" "b", false},
      {"next line", "a\xC2\x85" "b", false},
      {"paragraph separator", "a\xE2\x80\xA9" "b", false},
      {"hebrew", "ab \xD7\xA9", false},
      {"arabic", "\xD8\xB9", false},
      {"arabic-indic digit", "\xD9\xA0", false},
      {"right-to-left mark", "a\xE2\x80\x8F", false},
      {"left-to-right embedding", "a\xE2\x80\xAA" "b", false},
      {"left-to-right isolate", "a\xE2\x81\xA6" "b", false},
  };
  LayoutWorkspace workspace;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(left_to_right_only(c.text), c.left_to_right_only);
    // Only true answers are compared with the resolution. Empty text is left out because it has no
    // paragraph, so the count of 1 expected below would not hold.
    if (!c.left_to_right_only || c.text.empty()) continue;
    // What the resolution gives such text, detected or left to right.
    for (const std::uint8_t direction : {kDirectionNone, kDirectionLeftToRight}) {
      const auto levels = resolve_paragraph_levels(c.text, direction, workspace);
      ASSERT_TRUE(levels.has_value());
      EXPECT_EQ(levels->levels, std::vector<std::uint8_t>(c.text.size(), 0));
      EXPECT_EQ(levels->paragraph_level, 0);
      EXPECT_EQ(levels->paragraph_count, 1u);
    }
  }
}

TEST(LineWhitespace, LineEndsAndTabsReturnToTheParagraphLevel) {
  LayoutWorkspace workspace;
  // In a left-to-right paragraph, the space between two Hebrew words is at
  // level 1; where a line ends after it, it goes back to level 0.
  const std::string text = kHebrew + " " + kHebrew;
  const auto paragraph = resolve_paragraph_levels(text, kDirectionLeftToRight, workspace);
  ASSERT_TRUE(paragraph.has_value());
  // Byte 8 is the space after the eight bytes of the first word. The first line then takes bytes 0
  // to 8, nine in all, and its text and its levels must be cut at the same place.
  EXPECT_EQ(paragraph->levels[8], 1);
  std::vector<std::uint8_t> first_line(paragraph->levels.begin(), paragraph->levels.begin() + 9);
  apply_line_whitespace_levels(std::string_view(text).substr(0, 9), first_line, 0);
  EXPECT_EQ(first_line, repeat({{1, 8}, {0, 1}}));

  // Before a tab, white space and the tab take the paragraph level; white
  // space followed by other text keeps its level.
  std::vector<std::uint8_t> levels = repeat({{1, 6}});
  // Bytes 1 and 2 are the space and the tab and go to 0. The space at byte 4 is followed by c, so
  // it stays at 1.
  apply_line_whitespace_levels("a \tb c", levels, 0);
  EXPECT_EQ(levels, (std::vector<std::uint8_t>{1, 0, 0, 1, 1, 1}));

  // Formatting characters take the level of the character before them and
  // count as white space at the end of a line.
  std::vector<std::uint8_t> marks{1, 3, 3, 3};
  // U+200B takes three bytes, so the levels are one for the a and three for the mark. At the line
  // end those three go from 3 to the paragraph level 2.
  apply_line_whitespace_levels("a\u200B", marks, 2);
  EXPECT_EQ(marks, (std::vector<std::uint8_t>{1, 2, 2, 2}));
  std::vector<std::uint8_t> inner{1, 3, 3, 3, 1};
  // The b after the mark means it is no longer at the line end, so it copies level 1 from the a
  // and ignores the paragraph level 2.
  apply_line_whitespace_levels("a\u200Bb", inner, 2);
  EXPECT_EQ(inner, (std::vector<std::uint8_t>{1, 1, 1, 1, 1}));
}

TEST(LineItemLevels, EachKindOfItem) {
  LayoutWorkspace workspace;
  const std::string line = "ab " + kHebrew + "  x";
  const std::vector<std::uint8_t> line_levels = repeat({{0, 3}, {1, 8}, {0, 3}});
  // Ranges are byte offsets into the 14 bytes of the line, with the end excluded. An own level
  // wins over the line's levels (3 against 1 for the Hebrew), but white space goes to the line
  // level before an own level or a direction is looked at. The x, right to left at base 0, is
  // embedded at 1 and rises to 2 as a Latin letter. The empty range at 13 gives 0 in spite of its
  // direction.
  const std::vector<LineLevelRecord> records{
      {.index = 0, .start = 0, .end = 2},
      {.index = 1, .start = 2, .end = 3, .whitespace_only = 1},
      {.index = 2, .start = 3, .end = 11, .has_own_level = 1, .own_level = 3},
      // Spaces of a right-to-left run still take the line level.
      {.index = 3, .start = 11, .end = 13, .whitespace_only = 1, .direction = kDirectionRightToLeft,
       .has_own_level = 1, .own_level = 1},
      {.index = 4, .start = 13, .end = 14, .direction = kDirectionRightToLeft},
      {.index = 5, .start = 13, .end = 13, .direction = kDirectionRightToLeft},
  };
  const auto levels = resolve_line_item_levels(records, line_levels, line, 0, workspace);
  ASSERT_TRUE(levels.has_value());
  EXPECT_EQ(*levels, (std::vector<std::uint8_t>{0, 0, 3, 0, 2, 0}));
  // In a right-to-left line a left-to-right item lands on level 2.
  const std::vector<LineLevelRecord> ltr{{.start = 0, .end = 2, .direction = kDirectionLeftToRight}};
  // The line level is 1 here, and the lowest even level from there is 2.
  EXPECT_EQ(*resolve_line_item_levels(ltr, repeat({{2, 3}}), "ab ", 1, workspace), std::vector<std::uint8_t>{2});
}

TEST(LineItemLevels, Failures) {
  LayoutWorkspace workspace;
  // The second record ends at byte 4 of a three-byte line. The first record is valid, yet the call
  // as a whole fails.
  const std::vector<LineLevelRecord> beyond{{.start = 0, .end = 1}, {.start = 3, .end = 4}};
  EXPECT_EQ(resolve_line_item_levels(beyond, repeat({{0, 3}}), "abc", 0, workspace).error(),
            (LayoutError{LayoutErrorKind::Layout, "multilingual line range exceeded its bidi paragraph"}));
  // Right to left from base 126 would need level 127, so the same limit holds for items as for
  // whole runs.
  const std::vector<LineLevelRecord> deep{{.start = 0, .end = 2, .direction = kDirectionRightToLeft}};
  EXPECT_EQ(resolve_line_item_levels(deep, repeat({{0, 2}}), "ab", 126, workspace).error().message,
            "run direction exceeded the Unicode bidi level limit");
}

TEST(VisualOrder, ReversalsByLevel) {
  struct Case {
    std::vector<std::uint8_t> levels;
    std::vector<std::size_t> order;
  };
  // Each order lists logical indexes from left to right. Spans at or above a level are reversed,
  // from the highest level down to 1. For {1, 2, 2, 1}, level 2 gives 0, 2, 1, 3, and level 1
  // reverses all four into 3, 1, 2, 0. For {2, 2} the two reversals cancel out.
  const Case cases[] = {
      {{}, {}},
      {{0, 0, 0}, {0, 1, 2}},
      {{1, 1, 1}, {2, 1, 0}},
      {{0, 1, 0}, {0, 1, 2}},
      {{0, 1, 2, 1}, {0, 3, 2, 1}},
      {{2, 2}, {0, 1}},
      {{1, 2, 2, 1}, {3, 1, 2, 0}},
      {{126, 0}, {0, 1}},
  };
  for (const Case& c : cases) {
    const auto order = visual_item_order(c.levels);
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(*order, c.order);
  }
  // 126 is accepted in the last row above, while 127 is refused for the whole list.
  EXPECT_EQ(visual_item_order(std::vector<std::uint8_t>{0, 127}).error(),
            (LayoutError{LayoutErrorKind::Layout, "Level error"}));
}

// A right-to-left run of "abc" at level 1: glyphs 10 and 11 draw 'c',
// glyph 12 'b', glyph 13 'a'.
GlyphRun rtl_run() {
  GlyphRun run;
  run.run.text = "abc";
  run.run.glyph_ids = {10, 11, 12, 13};
  run.run.advances = {1, 2, 3, 4};
  run.run.width = 10;
  run.x_advances = {1, 2, 3, 4};
  run.y_advances = {0, 0, 0, 0.5};
  run.x_offsets = {0.1, 0.2, 0.3, 0.4};
  run.y_offsets = {0, 0, 0, 0};
  // A cluster holds the glyph range first and the text range second, so {0, 2, 2, 3} says that
  // glyphs 0 and 1 draw byte 2, the c. Glyphs are in visual order, which is why the text ranges
  // run backwards.
  run.clusters = {{0, 2, 2, 3}, {2, 3, 1, 2}, {3, 4, 0, 1}};
  run.level = 1;
  run.direction = kDirectionRightToLeft;
  run.run_index = 7;
  run.language = "he";
  run.ends_at_forced_boundary = 1;
  run.script = ScriptClass::Hebrew;
  return run;
}

TEST(VisualGlyphRuns, ParityChangeReversesClustersNotTheirGlyphs) {
  // Level 2 is even and the run is at 1, so the clusters change order, but glyphs 10 and 11 of the
  // c keep theirs: 13, 12, 10, 11. Each per-glyph list must move the same way, and the clusters
  // get new glyph ranges while their text ranges stay with their letters.
  const auto flipped = glyph_run_at_level(rtl_run(), 2);
  ASSERT_TRUE(flipped.has_value());
  EXPECT_EQ(flipped->run.glyph_ids, (std::vector<std::uint16_t>{13, 12, 10, 11}));
  EXPECT_EQ(flipped->run.advances, (std::vector<double>{4, 3, 1, 2}));
  EXPECT_EQ(flipped->x_advances, (std::vector<double>{4, 3, 1, 2}));
  EXPECT_EQ(flipped->y_advances, (std::vector<double>{0.5, 0, 0, 0}));
  EXPECT_EQ(flipped->x_offsets, (std::vector<double>{0.4, 0.3, 0.1, 0.2}));
  EXPECT_EQ(flipped->clusters, (std::vector<GlyphCluster>{{0, 1, 0, 1}, {1, 2, 1, 2}, {2, 4, 2, 3}}));
  EXPECT_EQ(flipped->level, 2);
  EXPECT_EQ(flipped->direction, kDirectionLeftToRight);
  EXPECT_EQ(flipped->run_index, 7u);
  EXPECT_EQ(flipped->language, "he");
  EXPECT_EQ(flipped->ends_at_forced_boundary, 1);
  EXPECT_EQ(flipped->script, ScriptClass::Hebrew);
  EXPECT_EQ(flipped->run.text, "abc");

  // Level 3 is odd like level 1, so the glyphs stay in place and only the stored level changes.
  const auto same = glyph_run_at_level(rtl_run(), 3);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->run.glyph_ids, rtl_run().run.glyph_ids);
  EXPECT_EQ(same->clusters, rtl_run().clusters);
  EXPECT_EQ(same->level, 3);
  EXPECT_EQ(same->direction, kDirectionRightToLeft);
}

TEST(VisualGlyphRuns, EmitWalksTheVisualOrder) {
  using Item = std::variant<GlyphRun, double>;  // a glyph run or a fixed width
  const std::vector<Item> items{rtl_run(), 12.5, rtl_run()};
  // Returns null for a fixed width, which marks the item as one that has no level to take and
  // passes through unchanged.
  const auto glyph_run_of = [](Item& item) { return std::get_if<GlyphRun>(&item); };
  std::optional<LayoutError> error;
  const std::vector<std::size_t> order{2, 1, 0};
  // Levels belong to positions in the visual order, not to item indexes. Position 0 shows item 2
  // at level 1, so it keeps its glyph order; position 2 shows item 0 at level 2 and is flipped.
  const std::vector<std::uint8_t> levels{1, 0, 2};
  const auto visual = emit_visual_glyph_runs<Item>(order, levels, items, error, glyph_run_of);
  EXPECT_FALSE(error.has_value());
  ASSERT_EQ(visual.size(), 3u);
  EXPECT_EQ(std::get<GlyphRun>(visual[0]), *glyph_run_at_level(rtl_run(), 1));
  EXPECT_EQ(std::get<double>(visual[1]), 12.5);
  EXPECT_EQ(std::get<GlyphRun>(visual[2]).run.glyph_ids, (std::vector<std::uint16_t>{13, 12, 10, 11}));

  // The shorter list bounds the walk.
  const std::vector<std::uint8_t> one_level{1};
  EXPECT_EQ(emit_visual_glyph_runs<Item>(order, one_level, items, error, glyph_run_of).size(), 1u);

  // A broken run stops the walk; the items before it are kept.
  std::vector<GlyphRun> runs{rtl_run(), rtl_run()};
  // Leaves three x offsets for four glyphs. Level 1 is the level the run already has, so the run
  // is refused although no glyph would have to move.
  runs[1].x_offsets.pop_back();
  const std::vector<std::size_t> forward{0, 1};
  const std::vector<std::uint8_t> odd{1, 1};
  const auto partial = emit_visual_glyph_runs(forward, odd, runs, error);
  EXPECT_EQ(partial.size(), 1u);
  EXPECT_EQ(error, (LayoutError{LayoutErrorKind::Layout, "invalid multilingual glyph positioning or cluster range"}));

  // The error is handed in by the caller and still holds the last failure. Without the reset the
  // check below would pass whether or not the next call reports anything.
  error.reset();
  // There are only two runs, so index 5 names no item and must be reported as an error.
  const std::vector<std::size_t> beyond{5};
  EXPECT_TRUE(emit_visual_glyph_runs(beyond, odd, runs, error).empty());
  EXPECT_TRUE(error.has_value());
}

TEST(PrefixAdvance, OneAdvancePerCharacterOrShaping) {
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  TextRun head;
  head.text = "a\u00E9b";  // é takes two bytes
  head.advances = {1.5, 2.25, 4};
  head.width = 7.75;
  head.font = carlito;
  head.font_size = 10;
  // Prefixes are byte offsets while advances are per character. Offset 3 ends after the two-byte
  // é, so it sums two advances, 1.5 + 2.25 = 3.75. Offset 4 is the whole text and gives the stored
  // width.
  EXPECT_EQ(prefix_advance(head, 0, db), 0);
  EXPECT_EQ(prefix_advance(head, 1, db), 1.5);
  EXPECT_EQ(prefix_advance(head, 3, db), 3.75);
  EXPECT_EQ(prefix_advance(head, 4, db), head.width);

  // "fi" shapes to one glyph: the prefix is measured by shaping.
  TextRun ligature;
  ligature.text = "fix";
  ligature.font = carlito;
  ligature.font_size = 10;
  const auto whole = shape_text_run(db, carlito, "fix", 10);
  ASSERT_TRUE(whole.has_value());
  // Two glyphs for three characters: the advances no longer match the characters one to one, so
  // they cannot simply be added up to an offset.
  ASSERT_EQ(whole->glyph_ids.size(), 2u);
  ligature.advances = whole->advances;
  ligature.width = whole->total_advance;
  // Offset 1 falls inside the ligature. The f is shaped alone, so its advance is that of a
  // separate f and not a share of the ligature's.
  EXPECT_DOUBLE_EQ(prefix_advance(ligature, 1, db), shape_text_run(db, carlito, "f", 10)->total_advance);
  EXPECT_DOUBLE_EQ(prefix_advance(ligature, 2, db), shape_text_run(db, carlito, "fi", 10)->total_advance);

  // Shaping failure: the whole width.
  ligature.font = 99;
  EXPECT_EQ(prefix_advance(ligature, 1, db), ligature.width);
}

}  // namespace
}  // namespace kavlo::text
