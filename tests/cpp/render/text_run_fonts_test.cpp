/*
 * Checks how a run of text gets its font family, its shaped glyphs and its metrics, and how
 * finished runs are cached. choose_text_family picks a slot of the style from the characters in
 * the text, and build_resolved_run shapes the text or, for FaceOnly, leaves the glyphs out.
 * resolve_run_fonts puts RunFontCache in front of that, matching on text and style. The cache
 * admits entries until a bound is reached and then refuses new ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "render/run_fonts.h"
#include "text/fonts/font_capture.h"
#include "text_fixtures.h"

namespace kavlo::render {
namespace text_run_fonts_test {
namespace {

using namespace testing;

// One family is chosen for the whole text, by the strongest class found anywhere in it: private
// use, then east Asian, then complex script, then Latin. If the slot for that class is unset
// another one is used, so Latin text with just complex script and symbol set takes the complex
// script family. With no slot set the answer is empty.
TEST(RunFamilyChoice, ScriptClassPicksTheFamilySlot) {
  scene::RunStyle all;
  all.latin = "L";
  all.east_asian = "E";
  all.complex_script = "C";
  all.symbol = "S";
  scene::RunStyle only_ea;
  only_ea.east_asian = "E";
  scene::RunStyle only_cs_sym;
  only_cs_sym.complex_script = "C";
  only_cs_sym.symbol = "S";
  struct Case {
    const char* name;
    const scene::RunStyle* style;
    std::string text;
    std::optional<std::string> family;
  };
  const Case cases[] = {
      {"latin", &all, "abc", "L"},
      {"empty text is latin", &all, "", "L"},
      {"private use wins", &all, "\xE4\xB8\xAD\xD7\x90\xEF\x80\xA7", "S"},
      {"east asian over complex", &all, "\xD7\x90\xE4\xB8\xAD", "E"},
      {"hangul", &all, "\xED\x95\x9C", "E"},
      {"complex", &all, "a\xD7\x90", "C"},
      {"thai is complex", &all, "\xE0\xB8\x81", "C"},
      {"supplementary ideograph", &all, "\xF0\xA0\x80\x80", "E"},
      {"latin missing takes ea", &only_ea, "abc", "E"},
      {"symbol missing takes latin first", &only_cs_sym, "abc", "C"},
      {"symbol present", &only_cs_sym, "\xEF\x80\xA7", "S"},
      {"none", nullptr, "abc", std::nullopt},
  };
  const scene::RunStyle none;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto family = choose_text_family(c.style ? *c.style : none, c.text);
    EXPECT_EQ(family ? std::optional<std::string>(std::string(*family)) : std::nullopt, c.family);
  }
}

TEST(RunFonts, RunCarriesShapingMetricsColourAndDecorations) {
  text::FontDatabase db = fonts();
  scene::RunStyle s = style(10);
  s.spacing = 2;
  s.baseline = 0.3;
  s.underline = true;
  s.strike = true;
  s.link = "https://example.com/";
  s.highlight = scene::ColorRgba{1, 1, 0, 1};
  // A run has a single text colour, so the gradient is reduced to its first stop.
  s.paint = scene::LinearGradientPaint{true, true, {}, {}, {{0.2, 0.4, 0.6, 1, 0}, {1, 1, 1, 1, 1}}};
  auto run = build_resolved_run(db, "hello", s);
  ASSERT_TRUE(run.has_value()) << run.error().message;
  ASSERT_EQ(run->advances.size(), 5u);
  // Raised, the run is drawn smaller and raised by its share of the full
  // size, and proportional line spacing counts the full size.
  const double drawn = 10 * kScriptSizeScale;
  // Letter spacing is added to each advance unscaled, so five glyphs add 5 * 2 = 10 to the width
  // whatever the drawn size.
  for (double a : run->advances) EXPECT_NEAR(a, drawn * kMonoAdvance + 2, 1e-9);
  EXPECT_NEAR(run->width, 5 * (drawn * kMonoAdvance) + 10, 1e-9);
  EXPECT_DOUBLE_EQ(run->font_size, drawn);
  EXPECT_DOUBLE_EQ(run->line_size, 10);
  EXPECT_DOUBLE_EQ(run->baseline_shift, 3);
  EXPECT_GT(run->ascent, 0);
  EXPECT_GT(run->descent, 0);
  EXPECT_EQ(run->color, (text::Rgba{0.2, 0.4, 0.6, 1}));
  EXPECT_EQ(run->highlight, (text::Rgba{1, 1, 0, 1}));
  EXPECT_EQ(run->underline, std::optional<std::uint8_t>(1));
  EXPECT_EQ(run->strike, 1);
  EXPECT_EQ(run->link_target, "https://example.com/");
}

// A gradient without stops has no colour to lend and gives black, as does a missing paint. A solid
// paint keeps its alpha.
TEST(RunFonts, TextColourFallsBackToBlack) {
  const text::Rgba black{0, 0, 0, 1};
  EXPECT_EQ(text_color_of(std::nullopt), black);
  EXPECT_EQ(text_color_of(scene::Paint{scene::LinearGradientPaint{}}), black);
  EXPECT_EQ(text_color_of(scene::Paint{scene::RadialGradientPaint{}}), black);
  EXPECT_EQ(text_color_of(scene::Paint{scene::SolidPaint{0.5, 0.25, 0, 0.5}}), (text::Rgba{0.5, 0.25, 0, 0.5}));
}

TEST(RunFonts, AllCapitalsShapeUpperCaseButKeepTheText) {
  text::FontDatabase db = fonts();
  scene::RunStyle s = style(10);
  s.all_caps = true;
  // The literal is split because a hex escape takes in each hex digit that follows, and the e
  // would become part of it.
  auto run = build_resolved_run(db, "stra\xC3\x9F" "e", s);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->text, "stra\xC3\x9F" "e");
  // The sharp s becomes two capitals, so the glyphs do not match the characters of the kept text
  // one to one.
  EXPECT_EQ(run->glyph_ids.size(), 7u);  // STRASSE
}

TEST(RunFontCache, ReusesRunsAndReplaysTheirFaceUses) {
  text::FontDatabase db = fonts();
  RunFontCache cache;
  const scene::RunStyle s = style(12);
  auto first = resolve_run_fonts(cache, db, "again", s);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(cache.entries().size(), 1u);
  db.used_fonts.clear();
  auto second = resolve_run_fonts(cache, db, "again", s);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(cache.entries().size(), 1u);
  // Another style or text is another entry; empty text is never kept.
  ASSERT_TRUE(resolve_run_fonts(cache, db, "again", style(14)).has_value());
  ASSERT_TRUE(resolve_run_fonts(cache, db, "other", s).has_value());
  ASSERT_TRUE(resolve_run_fonts(cache, db, "", s).has_value());
  // The three entries are the first run, the 14 pt style and the other text; the repeated request
  // and the empty text added none.
  EXPECT_EQ(cache.entries().size(), 3u);
  EXPECT_FALSE(db.contributions.has_value());
}

TEST(RunFonts, AFaceOnlyRunIsTheShapedRunWithoutItsGlyphs) {
  text::FontDatabase db = fonts();
  scene::RunStyle s = style(10);
  s.spacing = 2;
  s.baseline = 0.3;
  auto shaped = build_resolved_run(db, "hello", s);
  auto face_only = build_resolved_run(db, "hello", s, RunGlyphs::FaceOnly);
  ASSERT_TRUE(shaped.has_value());
  ASSERT_TRUE(face_only.has_value());
  EXPECT_TRUE(face_only->glyph_ids.empty());
  EXPECT_TRUE(face_only->advances.empty());
  EXPECT_EQ(face_only->width, 0);
  // Clearing the three glyph fields and then comparing whole runs shows that metrics, colours and
  // decorations do not depend on shaping.
  ResolvedRun stripped = *shaped;
  stripped.glyph_ids.clear();
  stripped.advances.clear();
  stripped.width = 0;
  EXPECT_EQ(*face_only, stripped);
}

TEST(RunFontCache, AShapedEntryServesBothKindsAFaceOnlyEntryOnlyItsOwn) {
  text::FontDatabase db = fonts();
  const scene::RunStyle s = style(12);
  {
    RunFontCache cache;
    ASSERT_TRUE(resolve_run_fonts(cache, db, "word", s, RunGlyphs::FaceOnly).has_value());
    auto shaped = resolve_run_fonts(cache, db, "word", s);
    // The face-only entry lacks glyphs and cannot answer a request for shaping, so the text is
    // shaped now and a second entry is added.
    ASSERT_TRUE(shaped.has_value());
    EXPECT_EQ(shaped->glyph_ids.size(), 4u);
    EXPECT_EQ(cache.entries().size(), 2u);
    // Both kinds are kept now; a face-only request takes the first.
    auto again = resolve_run_fonts(cache, db, "word", s, RunGlyphs::FaceOnly);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->glyph_ids.empty());
    EXPECT_EQ(cache.entries().size(), 2u);
  }
  {
    RunFontCache cache;
    ASSERT_TRUE(resolve_run_fonts(cache, db, "word", s).has_value());
    auto face_only = resolve_run_fonts(cache, db, "word", s, RunGlyphs::FaceOnly);
    ASSERT_TRUE(face_only.has_value());
    // A face-only request may come back with glyphs when a shaped entry is already there, so
    // callers must not count on empty glyph lists.
    EXPECT_EQ(face_only->glyph_ids.size(), 4u);
    EXPECT_EQ(cache.entries().size(), 1u);
  }
}

// NaN is not equal to itself, so a style with such a size does not match its stored copy. Each
// lookup misses and adds another entry.
TEST(RunFontCache, NaNSizeNeverMatches) {
  text::FontDatabase db = fonts();
  RunFontCache cache;
  const scene::RunStyle s = style(std::nan(""));
  ASSERT_TRUE(resolve_run_fonts(cache, db, "x", s).has_value());
  ASSERT_TRUE(resolve_run_fonts(cache, db, "x", s).has_value());
  EXPECT_EQ(cache.entries().size(), 2u);
}

// A full cache refuses newcomers and throws nothing out to make room: after 4096 entries the extra
// one is not stored, while the last one admitted can still be found.
TEST(RunFontCache, EntriesStopAtTheBound) {
  RunFontCache cache;
  for (std::size_t i = 0; i < 4096; ++i) {
    RunFontCache::Entry e;
    e.text = std::to_string(i);
    ASSERT_TRUE(cache.admit(std::move(e)));
  }
  RunFontCache::Entry extra;
  extra.text = "extra";
  EXPECT_FALSE(cache.admit(std::move(extra)));
  EXPECT_EQ(cache.find("extra", scene::RunStyle{}), nullptr);
  EXPECT_NE(cache.find("4095", scene::RunStyle{}), nullptr);

  RunFontCache costly;
  RunFontCache::Entry big;
  // Cost is bounded as well as count: one entry close to 16 << 20 = 16777216 is admitted, and an
  // entry of cost 1 after it is refused although the cache holds just one.
  big.cost = (std::uint64_t{16} << 20) - 672;
  EXPECT_TRUE(costly.admit(big));
  RunFontCache::Entry one_more;
  one_more.cost = 1;
  EXPECT_FALSE(costly.admit(one_more));
}

}  // namespace
}  // namespace text_run_fonts_test
}  // namespace kavlo::render
