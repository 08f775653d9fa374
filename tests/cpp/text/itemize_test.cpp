// Itemisation of styled runs: cuts at breaks, classes and levels, face
// fallback, small and all capitals, the glyph runs' heads and failures.
#include <gtest/gtest.h>

#include "font_builder.h"
#include "small_caps_font.h"
#include "text/fonts/family_resolution.h"
#include "text/bidi.h"
#include "text/break_opportunities.h"
#include "text/glyph_run.h"
#include "text/item_shaping.h"
#include "text/itemize.h"
#include "text/segmentation.h"

namespace kavlo::text {
namespace {

using testing::database;

// Sets up the input run as a caller would hand it over: text, face, size and drawing attributes,
// with glyphs and metrics left for itemize_text to fill in. The colour, link and underline are
// there so that a test can see them arrive on the cut runs. The default of 20 pt makes the 80
// percent small capital size a round 16. Tests that follow character ranges set char_range
// themselves.
TextRun style_of(FontId font, std::string text, double size = 20) {
  LayoutWorkspace workspace;
  TextRun style;
  style.text = std::move(text);
  style.font = font;
  style.font_size = size;
  style.color = {0.2, 0.4, 0.6, 1};
  style.link_target = "https://example.com/";
  style.underline = 1;
  return style;
}

// Keeps the runs of one call together with the notes it wrote, so that a test can check that a
// path was taken without leaving a note.
struct Itemized {
  std::vector<GlyphRun> runs;
  std::vector<std::string> diagnostics;
};

// Runs itemize_text with a fresh workspace and diagnostics list for each call. Breaks and levels
// are byte positions into style.text, not character positions. A failed call is recorded as a test
// failure and comes back as an empty run list, so tests that expect an error or look at notes left
// by an earlier call use itemize_text directly.
Itemized itemize(FontDatabase& db, const TextRun& style, std::vector<std::size_t> breaks,
                 std::vector<std::uint8_t> levels = {}, ItemizeOptions options = {}, std::uint64_t first = 0) {
  // An empty list stands for a plain left-to-right text and becomes one zero per byte; "Hello "
  // with two ideographs after it needs 12 entries although it has 8 characters.
  if (levels.empty()) levels.assign(style.text.size(), 0);
  LayoutWorkspace workspace;
  Itemized out;
  auto runs = itemize_text(db, style, "en-US", breaks, levels, first, options, out.diagnostics, workspace);
  EXPECT_TRUE(runs.has_value()) << (runs ? "" : format_layout_error(runs.error()));
  if (runs) out.runs = std::move(*runs);
  return out;
}

std::vector<std::string> texts(const std::vector<GlyphRun>& runs) {
  std::vector<std::string> out;
  for (const GlyphRun& run : runs) out.push_back(run.run.text);
  return out;
}

TEST(ScriptClasses, RowsTagsAndNames) {
  struct Case {
    char32_t c;
    std::optional<ScriptClass> script;
  };
  // The rows sit on the edges of the ranges: U+024F is still Latin and U+0250 has no class; U+FF66
  // is Kana while U+FFA0, in the same block of halfwidth forms, is Hangul. Having no class is a
  // result of its own, since such characters later join the item before them. Punctuation is not
  // uniform: '[' and '~' count as Latin, '@' does not.
  const Case cases[] = {
      {U'A', ScriptClass::Latin},       {U'z', ScriptClass::Latin},      {U'[', ScriptClass::Latin},
      {U'~', ScriptClass::Latin},       {0x00D7, ScriptClass::Latin},    {0x024F, ScriptClass::Latin},
      {0x1E9E, ScriptClass::Latin},     {0x0628, ScriptClass::Arabic},   {0x08A0, ScriptClass::Arabic},
      {0x05D0, ScriptClass::Hebrew},    {0x0915, ScriptClass::Devanagari}, {0xA8E0, ScriptClass::Devanagari},
      {0x0E01, ScriptClass::Thai},      {0x4E16, ScriptClass::Han},      {0xF900, ScriptClass::Han},
      {0xAC00, ScriptClass::Hangul},    {0xFFA0, ScriptClass::Hangul},   {0x3042, ScriptClass::Kana},
      {0xFF66, ScriptClass::Kana},      {U'1', std::nullopt},            {U' ', std::nullopt},
      {U'@', std::nullopt},             {0x0250, std::nullopt},          {0x0301, std::nullopt},
      {0x3000, std::nullopt},
  };
  // The cast is needed for the message: C++20 deletes the stream operator for char32_t on narrow
  // streams, and a number in hex names the code point that failed.
  for (const Case& c : cases) EXPECT_EQ(script_class_of(c.c), c.script) << std::hex << std::uint32_t(c.c);

  // Tag and name can differ for the same class: Kana is shaped under "Hira" and Han under "Hani".
  // Common stands here although no character above maps to it; items whose characters have no
  // class at all carry it.
  const std::pair<ScriptClass, std::pair<std::string_view, std::string_view>> names[] = {
      {ScriptClass::Latin, {"Latn", "Latin"}},     {ScriptClass::Arabic, {"Arab", "Arabic"}},
      {ScriptClass::Hebrew, {"Hebr", "Hebrew"}},   {ScriptClass::Devanagari, {"Deva", "Devanagari"}},
      {ScriptClass::Thai, {"Thai", "Thai"}},       {ScriptClass::Han, {"Hani", "Han"}},
      {ScriptClass::Hangul, {"Hang", "Hangul"}},   {ScriptClass::Kana, {"Hira", "Kana"}},
      {ScriptClass::Common, {"Zyyy", "Common"}},
  };
  for (const auto& [script, tag_name] : names) {
    EXPECT_EQ(script_tag(script), tag_name.first);
    EXPECT_EQ(script_name(script), tag_name.second);
  }
}

// The break at byte 6 lies behind the space, yet the text is also cut at byte 5, so that the space
// becomes an item and can hang at a line's end without the word.
TEST(Itemize, WordsAndTheirSpacesAreSeparateItems) {
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  TextRun style = style_of(carlito, "Hello world");
  // Eleven characters numbered from 10 let the test see that each item takes its own part of the
  // range: five for "Hello", one for the space, five for "world".
  style.char_range = std::pair<std::uint32_t, std::uint32_t>{10, 21};
  const Itemized out = itemize(db, style, {6, 11}, {}, {}, 4);
  ASSERT_EQ(texts(out.runs), (std::vector<std::string>{"Hello", " ", "world"}));
  // The flag marks an item that ends at a given break. "Hello" ends at byte 5, which is merely the
  // start of the space, so it stays 0; the space ends at 6 and the last word at 11, both in the
  // break list.
  const std::uint8_t flags[] = {0, 1, 1};
  const std::pair<std::uint32_t, std::uint32_t> ranges[] = {{10, 15}, {15, 16}, {16, 21}};
  for (std::size_t i = 0; i < 3; ++i) {
    const GlyphRun& run = out.runs[i];
    EXPECT_EQ(run.script, ScriptClass::Latin);
    EXPECT_EQ(run.ends_at_forced_boundary, flags[i]) << i;
    EXPECT_EQ(run.run_index, 4 + i);
    EXPECT_EQ(run.run.char_range, ranges[i]);
    EXPECT_EQ(run.level, 0);
    EXPECT_EQ(run.direction, kDirectionLeftToRight);
    EXPECT_EQ(run.language, "en-US");
    EXPECT_TRUE(validate_glyph_run(run));
    // Drawing attributes pass through.
    EXPECT_EQ(run.run.color, style.color);
    EXPECT_EQ(run.run.link_target, style.link_target);
    EXPECT_EQ(run.run.underline, style.underline);
  }
  // The head's metrics come from the face at the item's size.
  const FaceRecord& face = *db.record(carlito);
  // Face metrics are in font units, so they are scaled by size over units per em. The record's
  // descender has the opposite sign to the run's descent, hence the minus below.
  const double s = 20.0 / face.units_per_em;
  EXPECT_DOUBLE_EQ(out.runs[0].run.ascent, face.ascender * s);
  EXPECT_DOUBLE_EQ(out.runs[0].run.descent, -face.descender * s);
  EXPECT_DOUBLE_EQ(out.runs[0].run.line_gap, face.line_gap * s);
  const auto hello = shape_text_item(db.face_records, carlito, "Hello", 20, std::nullopt, ScriptClass::Latin, 1, false);
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(out.runs[0].run.glyph_ids, hello->glyph_ids);
  EXPECT_EQ(out.runs[0].run.advances, hello->x_advances);
  // The width must be the plain sum of the advances, because line breaking adds up run widths and
  // expects the glyphs to fill them.
  double width = 0;
  for (const double a : hello->x_advances) width += a;
  EXPECT_DOUBLE_EQ(out.runs[0].run.width, width);
}

// Each break produces a cut at its own position and one before the U+0020 characters leading up to
// it. In "a  b" with a break at 3, the walk back over two spaces gives a second cut at 1 and so
// the items [0,1), [1,3) and [3,4). The last item has flag 0 because 4, the end of the text, is
// not in that list.
TEST(Itemize, CutsFollowBreaksAndTheSpacesBeforeThem) {
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  struct Case {
    std::string text;
    std::vector<std::size_t> breaks;
    std::vector<std::string> items;
    std::vector<std::uint8_t> flags;
  };
  const Case cases[] = {
      {"a  b", {3}, {"a", "  ", "b"}, {0, 1, 0}},
      {"ab", {}, {"ab"}, {0}},
      {"ab  ", {4}, {"ab", "  "}, {0, 1}},
      // Only U+0020 is moved over: a no-break space stays with its word.
      {"ab\u00A0cd", {6}, {"ab\u00A0cd"}, {1}},
      {"ab cd ef", {3, 6, 8}, {"ab", " ", "cd", " ", "ef"}, {0, 1, 0, 1, 1}},
      // Positions beyond the text are ignored; duplicates are harmless.
      {"ab cd", {3, 3, 40}, {"ab", " ", "cd"}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    const Itemized out = itemize(db, style_of(carlito, c.text), c.breaks);
    EXPECT_EQ(texts(out.runs), c.items) << c.text;
    std::vector<std::uint8_t> flags;
    for (const GlyphRun& run : out.runs) flags.push_back(run.ends_at_forced_boundary);
    EXPECT_EQ(flags, c.flags) << c.text;
  }
}

// Digits, full stops and spaces have no class. At the start of "1. Hello" there is no class before
// them to join, so bytes 0 to 3 form a Common item and the cut comes where 'H' brings in Latin.
// The space is not an item of its own, since the break list names only the end of the text.
TEST(Itemize, UnclassifiedCharactersJoinTheClassBeforeThem) {
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  const Itemized numbered = itemize(db, style_of(carlito, "1. Hello"), {8});
  ASSERT_EQ(texts(numbered.runs), (std::vector<std::string>{"1. ", "Hello"}));
  EXPECT_EQ(numbered.runs[0].script, ScriptClass::Common);
  EXPECT_EQ(script_tag(numbered.runs[0].script), "Zyyy");
  EXPECT_EQ(numbered.runs[1].script, ScriptClass::Latin);

  // Six bytes for "Hello " and three for each ideograph make 12. The space follows Latin text and
  // so stays Latin; the cut at 6 comes from the change to Han alone.
  const Itemized mixed = itemize(db, style_of(carlito, "Hello \u4E16\u754C"), {12});
  ASSERT_EQ(texts(mixed.runs), (std::vector<std::string>{"Hello ", "\u4E16\u754C"}));
  EXPECT_EQ(mixed.runs[0].script, ScriptClass::Latin);
  EXPECT_EQ(mixed.runs[0].run.font, carlito);
  EXPECT_EQ(mixed.runs[1].script, ScriptClass::Han);
  // Carlito has no ideographs: the Han item is drawn with a fallback face.
  EXPECT_NE(mixed.runs[1].run.font, carlito);
  EXPECT_TRUE(db.record(mixed.runs[1].run.font)->family_name.starts_with("Noto Sans"));
}

// Level 2 is even, so both halves still run left to right, but a run has one level and the text
// must be cut where the level changes. That cut is not a break, so "abc" keeps flag 0 and the two
// halves may not be parted by it.
TEST(Itemize, LevelChangeCutsAWord) {
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  const Itemized out = itemize(db, style_of(carlito, "abcdef"), {6}, {0, 0, 0, 2, 2, 2});
  ASSERT_EQ(texts(out.runs), (std::vector<std::string>{"abc", "def"}));
  EXPECT_EQ(out.runs[0].level, 0);
  EXPECT_EQ(out.runs[1].level, 2);
  EXPECT_EQ(out.runs[0].ends_at_forced_boundary, 0);
  EXPECT_EQ(out.runs[1].ends_at_forced_boundary, 1);
  // A level change inside a grapheme cluster does not cut it: the level of
  // a cluster is the level of its first byte.
  const FontId sans = *resolve_font_family(db, "Liberation Sans", false, false);
  // The bytes are 'a', 'e' and two for the accent. The levels change at byte 2, between the 'e'
  // and its mark; cutting there would shape the mark without its letter.
  const Itemized accent = itemize(db, style_of(sans, "ae\u0301"), {}, {0, 0, 2, 2});
  EXPECT_EQ(texts(accent.runs), (std::vector<std::string>{"ae\u0301"}));
}

// Seven Thai characters of three bytes each put the second break at 3 + 21 = 24. The family name
// is compared rather than the id, so that the test does not depend on which face of that family
// the fallback picks.
TEST(Itemize, CharactersTheFaceLacksMoveToAFallbackFace) {
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  const FontId thai_face = *resolve_font_family(db, "Noto Sans Thai", false, false);
  const std::string thai = "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22";
  const Itemized out = itemize(db, style_of(carlito, "ab " + thai), {3, 3 + thai.size()});
  ASSERT_EQ(texts(out.runs), (std::vector<std::string>{"ab", " ", thai}));
  EXPECT_EQ(out.runs[0].run.font, carlito);
  EXPECT_EQ(out.runs[2].script, ScriptClass::Thai);
  EXPECT_EQ(db.record(out.runs[2].run.font)->family_name, db.record(thai_face)->family_name);
  EXPECT_TRUE(validate_glyph_run(out.runs[2]));
  // The fallback face's metrics head the run.
  const FaceRecord& face = *db.record(out.runs[2].run.font);
  // A line takes its height from these metrics, so they have to describe the face that draws the
  // glyphs, not the one the style asked for.
  EXPECT_DOUBLE_EQ(out.runs[2].run.ascent, face.ascender * 20.0 / face.units_per_em);
}

// Glyphs are stored left to right as drawn, so in a right-to-left run the first cluster belongs to
// the end of the text. For the four letters of the Hebrew word the first cluster ends at character
// 4 and the last one starts at 0.
TEST(Itemize, RightToLeftRunsComeOutInVisualOrderWithDescendingClusters) {
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  const std::string shalom = "\u05E9\u05DC\u05D5\u05DD";
  const std::string marhaba = "\u0645\u0631\u062D\u0628\u0627";
  for (const auto& [text, script] :
       {std::pair{shalom, ScriptClass::Hebrew}, std::pair{marhaba, ScriptClass::Arabic}}) {
    const Itemized out = itemize(db, style_of(carlito, text), {text.size()}, std::vector<std::uint8_t>(text.size(), 1));
    ASSERT_EQ(out.runs.size(), 1u);
    const GlyphRun& run = out.runs[0];
    EXPECT_EQ(run.script, script);
    EXPECT_EQ(run.direction, kDirectionRightToLeft);
    EXPECT_EQ(run.level, 1);
    EXPECT_NE(run.run.font, carlito);
    ASSERT_FALSE(run.clusters.empty());
    EXPECT_EQ(run.clusters.front().char_end, count_characters(text));
    EXPECT_EQ(run.clusters.back().char_start, 0u);
    // Each cluster has to end where the one before it starts. Together with the two ends checked
    // above this proves full coverage without gaps, and it still holds when a ligature gives one
    // cluster several characters.
    for (std::size_t i = 1; i < run.clusters.size(); ++i)
      EXPECT_EQ(run.clusters[i].char_end, run.clusters[i - 1].char_start);
  }
}

// With a face that has the feature, the word stays one item at full size and the substitution
// happens in shaping. The empty diagnostics show that the fallback of the next test was not taken.
TEST(Itemize, SmallCapitalsByTheFaceFeature) {
  FontDatabase db = database({{"Small Caps Test", base::SharedBytes(testing::small_caps_font("Small Caps Test"))}});
  const FontId synthetic = *resolve_font_family(db, "Small Caps Test", false, false);
  const Itemized out = itemize(db, style_of(synthetic, "Hello"), {5}, {}, {.small_caps = true});
  ASSERT_EQ(texts(out.runs), (std::vector<std::string>{"Hello"}));
  // H stays a capital; e, l, l, o become small capitals.
  EXPECT_EQ(out.runs[0].run.glyph_ids, (std::vector<std::uint16_t>{34, 57, 64, 64, 67}));
  EXPECT_EQ(out.runs[0].run.font_size, 20);
  EXPECT_TRUE(out.diagnostics.empty());
}

// Without the feature each lowercase letter is shaped as its capital at 80 percent, 16 pt for a 20
// pt style, while the 'H' keeps 20. The runs still carry the original letters as their text; the
// capitals show in the glyph ids alone.
TEST(Itemize, SmallCapitalsFallBackToSmallerUpperCase) {
  LayoutWorkspace workspace;
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  // A note that is already in the list shows that the call appends to what the caller has gathered
  // and does not clear it.
  std::vector<std::string> diagnostics{"an earlier note"};
  const TextRun style = style_of(carlito, "Hello");
  const std::vector<std::size_t> breaks{5};
  const std::vector<std::uint8_t> levels(5, 0);
  const auto runs =
      itemize_text(db, style, std::nullopt, breaks, levels, 0, {.small_caps = true}, diagnostics, workspace);
  ASSERT_TRUE(runs.has_value());
  ASSERT_EQ(texts(*runs), (std::vector<std::string>{"H", "e", "l", "l", "o"}));
  EXPECT_EQ((*runs)[0].run.font_size, 20);
  const auto capitals =
      shape_text_item(db.face_records, carlito, "ELLO", 16, std::nullopt, ScriptClass::Latin, 1, false);
  ASSERT_TRUE(capitals.has_value());
  // Run 0 is the full-size 'H', so run i matches glyph i - 1 of "ELLO": run 1 has the glyph of
  // 'E', run 4 that of 'O'.
  for (std::size_t i = 1; i < 5; ++i) {
    EXPECT_DOUBLE_EQ((*runs)[i].run.font_size, 16) << i;
    EXPECT_EQ((*runs)[i].run.glyph_ids, std::vector<std::uint16_t>{capitals->glyph_ids[i - 1]}) << i;
    EXPECT_EQ((*runs)[i].run_index, i);
  }
  // The word was cut into five runs for its sizes, but the one break lies at byte 5, so the last
  // run alone ends at it.
  EXPECT_EQ((*runs)[4].ends_at_forced_boundary, 1);
  const std::string note =
      "small caps: selected face 'Carlito' lacks an applicable smcp substitution for Latin; using 80 percent "
      "uppercase fallback";
  EXPECT_EQ(diagnostics, (std::vector<std::string>{"an earlier note", note}));
  // Once per distinct text: another class adds its own note.
  ASSERT_TRUE(itemize_text(db, style, std::nullopt, breaks, levels, 0, {.small_caps = true}, diagnostics, workspace));
  EXPECT_EQ(diagnostics.size(), 2u);
  const TextRun greek = style_of(carlito, "\u03B1\u03B2");  // no class of its own: Common
  const std::vector<std::size_t> greek_breaks{4};
  const std::vector<std::uint8_t> greek_levels(4, 0);
  ASSERT_TRUE(itemize_text(db, greek, std::nullopt, greek_breaks, greek_levels, 0, {.small_caps = true}, diagnostics,
                           workspace));
  ASSERT_EQ(diagnostics.size(), 3u);
  EXPECT_EQ(diagnostics[2],
            "small caps: selected face 'Carlito' lacks an applicable smcp substitution for Common; using 80 percent "
            "uppercase fallback");
}

// Carlito lacks the feature, as the test before this one shows, so a probe would leave a note.
// Text without lowercase letters has nothing to substitute and must come out at full size with no
// note. "42" follows Latin text and is cut off by the break at 5, not by a change of class.
TEST(Itemize, SmallCapitalsWithoutLowercaseNeedNoProbe) {
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  const Itemized out = itemize(db, style_of(carlito, "NASA 42"), {5, 7}, {}, {.small_caps = true});
  EXPECT_EQ(texts(out.runs), (std::vector<std::string>{"NASA", " ", "42"}));
  for (const GlyphRun& run : out.runs) EXPECT_EQ(run.run.font_size, 20);
  EXPECT_TRUE(out.diagnostics.empty());
}

// The capitals are shaped, but text and character positions remain those of the source. "straße"
// has six characters and its upper case seven, so the ß at character 4 owns the two glyphs 4 and
// 5, written as {4, 6, 4, 5}, and the 'e' after it is glyph 6 for character 5.
TEST(Itemize, AllCapitalsShapeTheUpperCaseAndMapClustersBack) {
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  const std::string strasse = "stra\u00DFe";
  // The second entry sets both options. All capitals must win: the result is the same single run
  // at 20 pt, without smaller letters or a note about them.
  for (const ItemizeOptions options : {ItemizeOptions{.all_caps = true}, ItemizeOptions{true, true}}) {
    const Itemized out = itemize(db, style_of(carlito, strasse), {strasse.size()}, {}, options);
    ASSERT_EQ(out.runs.size(), 1u);
    const GlyphRun& run = out.runs[0];
    EXPECT_EQ(run.run.text, strasse);
    const auto upper =
        shape_text_item(db.face_records, carlito, "STRASSE", 20, "en-US", ScriptClass::Latin, 1, false);
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(run.run.glyph_ids, upper->glyph_ids);
    EXPECT_EQ(run.clusters, (std::vector<GlyphCluster>{
                                {0, 1, 0, 1}, {1, 2, 1, 2}, {2, 3, 2, 3}, {3, 4, 3, 4}, {4, 6, 4, 5}, {6, 7, 5, 6}}));
    EXPECT_TRUE(validate_glyph_run(run));
    EXPECT_TRUE(out.diagnostics.empty());
  }
}

// Bytes that form no character still have to land in some run, because callers map runs back to
// the source by bytes and character counts. Joining the runs must give the input byte for byte.
TEST(Itemize, UndecodableBytesStillMakeConsistentRuns) {
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  // The first literal is split because a hex escape takes in every hex digit that follows, and
  // "cd" would become part of it. The last text mixes a cut-off four-byte sequence, a valid Hebrew
  // letter that changes the class, and an encoded surrogate, which UTF-8 does not allow.
  for (const std::string& text : {std::string("ab\xFF\xFE" "cd \xE2\x82"), std::string("\xC3"),
                                 std::string("x\xF0\x9F\x98 \xD7\x90\xED\xA0\x80y")}) {
    const Itemized out = itemize(db, style_of(carlito, text), {text.size()});
    std::string joined;
    for (const GlyphRun& run : out.runs) {
      joined += run.run.text;
      EXPECT_TRUE(validate_glyph_run(run));
    }
    EXPECT_EQ(joined, text);
  }
}

// owners holds, for each upper-case character, the source character it came from. Clusters that
// lead to the same owner are merged, since a source character cannot be divided between two
// clusters: the first two glyphs both lead to ß and become {0, 2, 0, 1}.
TEST(UpperCaseClusters, MapBackAndMerge) {
  // "ßa" upper-cased is "SSA": characters 0 and 1 come from ß.
  const std::vector<std::uint32_t> owners{0, 0, 1};
  const std::vector<GlyphCluster> separate{{0, 1, 0, 1}, {1, 2, 1, 2}, {2, 3, 2, 3}};
  EXPECT_EQ(*clusters_of_upper_case_source(separate, owners),
            (std::vector<GlyphCluster>{{0, 2, 0, 1}, {2, 3, 1, 2}}));
  // Right to left: the glyph order runs against the characters.
  const std::vector<GlyphCluster> reversed{{0, 1, 2, 3}, {1, 2, 1, 2}, {2, 4, 0, 1}};
  EXPECT_EQ(*clusters_of_upper_case_source(reversed, owners),
            (std::vector<GlyphCluster>{{0, 1, 1, 2}, {1, 4, 0, 1}}));

  struct Case {
    std::vector<GlyphCluster> clusters;
    const char* message;
  };
  // With three owners the valid characters are 0 to 2. The rows start at 3, cover nothing, and
  // start inside but end at 4; each has its own message.
  const Case failures[] = {
      {{{0, 1, 3, 4}}, "uppercase cluster starts outside its logical owner"},
      {{{0, 1, 0, 0}}, "empty uppercase cluster"},
      {{{0, 1, 2, 4}}, "uppercase cluster ends outside its logical owner"},
  };
  for (const Case& c : failures)
    EXPECT_EQ(clusters_of_upper_case_source(c.clusters, owners).error(),
              (LayoutError{LayoutErrorKind::Shaping, c.message}));
}

// Texts put together from words of every class, with levels from the
// paragraph's bidirectional resolution and the paragraph's break
// opportunities: whatever the mix, the runs cover the text in order, carry
// consecutive numbers and character ranges, and pass the consumers' check,
// also when drawn at the other parity.
TEST(Itemize, MixedTextsKeepEveryInvariant) {
  LayoutWorkspace workspace;
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  const std::vector<std::string> words{
      "Hello", " ", "  ", "world", "1.", "42", "\u05E9\u05DC\u05D5\u05DD", "\u0645\u0631\u062D\u0628\u0627",
      "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22", "\u4E16\u754C", "\uC548\uB155", "\u3053\u3093",
      "\u0928\u092E\u0938\u094D\u0924\u0947", "stra\u00DFe", "e\u0301", "(x)", "\u2713", "\t", "ﬁ",
      "\xFF", "\U0001F600"};
  // A fixed start value makes the 150 texts the same on every run, so that a failure can be
  // repeated. The result is taken from the upper bits, because the low bits of such a generator
  // repeat after short periods. Adding or moving a call to next changes every text after it.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  const auto next = [&state](std::size_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return std::size_t((state >> 33) % bound);
  };
  for (int round = 0; round < 150; ++round) {
    std::string text;
    for (std::size_t n = 1 + next(8); n > 0; --n) text += words[next(words.size())];
    const auto paragraph = resolve_paragraph_levels(text, std::uint8_t(next(3)), workspace);
    ASSERT_TRUE(paragraph.has_value());
    const std::vector<std::size_t> breaks = paragraph_break_opportunities(text, workspace);
    ItemizeOptions options;
    options.small_caps = next(4) == 0;
    // Here next is called only when small capitals are off, so the two options are never on
    // together in this test; the case of both is covered with the ß word above.
    options.all_caps = !options.small_caps && next(4) == 0;
    TextRun style = style_of(carlito, text, 11);
    style.char_range = std::pair<std::uint32_t, std::uint32_t>{7, 7 + std::uint32_t(count_characters(text))};
    const Itemized out = itemize(db, style, breaks, paragraph->levels, options, 3);
    ASSERT_FALSE(out.runs.empty()) << text;
    std::string joined;
    // Starting at 7 rather than 0 reveals an item that counts from the start of the text and
    // forgets the range of its style. Each run must begin where the one before it ended.
    std::uint32_t expected_first = 7;
    for (std::size_t i = 0; i < out.runs.size(); ++i) {
      const GlyphRun& run = out.runs[i];
      joined += run.run.text;
      EXPECT_EQ(run.run_index, 3 + i) << text;
      ASSERT_TRUE(run.run.char_range.has_value());
      EXPECT_EQ(run.run.char_range->first, expected_first) << text;
      expected_first = run.run.char_range->second;
      EXPECT_TRUE(validate_glyph_run(run)) << text;
      // One level up turns the direction round. The flipped run must pass the same check, which
      // needs its glyphs and clusters to be reversed together.
      const auto flipped = glyph_run_at_level(run, std::uint8_t(run.level + 1));
      ASSERT_TRUE(flipped.has_value()) << text;
      EXPECT_TRUE(validate_glyph_run(*flipped)) << text;
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(expected_first, style.char_range->second) << text;
  }
}

// Items shaped in one go with their neighbours must come out as shaping
// each alone gives, also where the text across an edge would change the
// glyphs (a ligature or a kerning pair cut by a break).
TEST(Itemize, EveryRunIsItsTextShapedAlone) {
  LayoutWorkspace workspace;
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  // Shapes the text of each run again with the run's own face, size, class and direction and
  // compares the numbers exactly, without a tolerance. This works because no capitals option is
  // used here: with one, the run's text would not be the text that was shaped.
  const auto expect_shaped_alone = [&](const std::vector<GlyphRun>& runs, const std::string& text) {
    for (const GlyphRun& run : runs) {
      const auto alone = shape_text_item(db.face_records, run.run.font, run.run.text, run.run.font_size, "en-US",
                                         run.script, run.direction, false);
      ASSERT_TRUE(alone.has_value()) << text;
      EXPECT_EQ(run.run.glyph_ids, alone->glyph_ids) << text << " | " << run.run.text;
      EXPECT_EQ(run.x_advances, alone->x_advances) << text << " | " << run.run.text;
      EXPECT_EQ(run.y_advances, alone->y_advances) << text << " | " << run.run.text;
      EXPECT_EQ(run.x_offsets, alone->x_offsets) << text << " | " << run.run.text;
      EXPECT_EQ(run.y_offsets, alone->y_offsets) << text << " | " << run.run.text;
      EXPECT_EQ(run.clusters, alone->clusters) << text << " | " << run.run.text;
    }
  };

  struct Case {
    std::string text;
    std::vector<std::size_t> breaks;
    std::vector<std::string> pieces;
  };
  // In "office" the break at 2 parts the two f's, and the second piece must then be shaped as
  // "fice" alone. In the Arabic row the letters take two bytes each, so the space ends at 11 and
  // the text at 15; the letters on either side of it must take the forms they have without the
  // neighbour.
  const Case cases[] = {
      // A break inside the ligature: 'f' and 'i' keep their own glyphs.
      {"fi", {1, 2}, {"f", "i"}},
      {"office", {2, 6}, {"of", "fice"}},
      // A kerning pair cut apart loses its kerning.
      {"AVAV", {1, 3, 4}, {"A", "VA", "V"}},
      {"To Tay", {3, 6}, {"To", " ", "Tay"}},
      {"fine office", {5, 11}, {"fine", " ", "office"}},
      {"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643",
       {11, 15},
       {"\u0645\u0631\u062D\u0628\u0627", " ", "\u0628\u0643"}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> levels(c.text.size(), 0);
    // 0xD9 is the first byte of the Arabic letter that opens the last row, which thereby gets
    // level 1 throughout; the Latin rows stay at 0.
    if (c.text[0] == '\xD9') levels.assign(c.text.size(), 1);
    const Itemized out = itemize(db, style_of(carlito, c.text, 13), c.breaks, levels);
    EXPECT_EQ(texts(out.runs), c.pieces) << c.text;
    expect_shaped_alone(out.runs, c.text);
  }
  // The cut ligature really is two glyphs, unlike the whole word's one.
  const Itemized fi = itemize(db, style_of(carlito, "fi"), {1, 2});
  ASSERT_EQ(fi.runs.size(), 2u);
  EXPECT_EQ(fi.runs[0].run.glyph_ids.size() + fi.runs[1].run.glyph_ids.size(), 2u);

  const std::vector<std::string> words{
      "Hello", " ", "  ", "world", "1.", "42", "\u05E9\u05DC\u05D5\u05DD", "\u0645\u0631\u062D\u0628\u0627",
      "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22", "\u4E16\u754C", "\uC548\uB155", "\u3053\u3093",
      "\u0928\u092E\u0938\u094D\u0924\u0947", "e\u0301", "(x)", "AV", "To", "ffi", "office", "\t", "-", "/"};
  std::uint64_t state = 0x2545F4914F6CDD1Du;
  const auto next = [&state](std::size_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return std::size_t((state >> 33) % bound);
  };
  for (int round = 0; round < 150; ++round) {
    std::string text;
    for (std::size_t n = 1 + next(10); n > 0; --n) text += words[next(words.size())];
    const auto paragraph = resolve_paragraph_levels(text, std::uint8_t(next(3)), workspace);
    ASSERT_TRUE(paragraph.has_value());
    // The paragraph's opportunities, or a cut after every character.
    std::vector<std::size_t> breaks;
    // Half of the rounds offer a break after every character, even between a letter and its
    // combining mark. The loop has no step of its own: next_character moves pos past one
    // character, and the new position is the break, the last one being the end of the text.
    if (next(2) == 0) {
      breaks = paragraph_break_opportunities(text, workspace);
    } else {
      for (std::size_t pos = 0; pos < text.size();) {
        next_character(text, pos);
        breaks.push_back(pos);
      }
    }
    const Itemized out = itemize(db, style_of(carlito, text, 11), breaks, paragraph->levels);
    expect_shaped_alone(out.runs, text);
  }
}

TEST(Itemize, EmptyTextGivesNoRuns) {
  FontDatabase db = database();
  EXPECT_TRUE(itemize(db, style_of(5, ""), {}).runs.empty());
}

// Calls itemize_text directly, since the helper above counts an error as a failed test. The third
// row gives one level for two bytes, which must be refused before a level is read for the second
// byte. The small capitals row shows that this path reports an unknown face with the same kind of
// error as plain text.
TEST(Itemize, Failures) {
  LayoutWorkspace workspace;
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  struct Case {
    const char* what;
    TextRun style;
    std::vector<std::uint8_t> levels;
    ItemizeOptions options;
    LayoutError error;
  };
  const Case cases[] = {
      {"face not loaded", style_of(77, "ab"), {0, 0}, {}, {LayoutErrorKind::FontNotFound, "FontId(77) not loaded"}},
      {"face not loaded, small capitals", style_of(78, "ab"), {0, 0}, {.small_caps = true},
       {LayoutErrorKind::FontNotFound, "FontId(78) not loaded"}},
      {"too few levels", style_of(carlito, "ab"), {0}, {},
       {LayoutErrorKind::Layout, "run of 2 bytes was given 1 bidi levels"}},
      {"level beyond the limit", style_of(carlito, "ab"), {127, 127}, {},
       {LayoutErrorKind::Layout, "invalid multilingual glyph positioning or cluster range"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> diagnostics;
    const auto runs = itemize_text(db, c.style, std::nullopt, std::vector<std::size_t>{}, c.levels, 0, c.options,
                                   diagnostics, workspace);
    ASSERT_FALSE(runs.has_value()) << c.what;
    EXPECT_EQ(runs.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace kavlo::text
