// The measuring shaper and its cache: keys, eviction, the cost bound,
// direction from the first strong script, failures, and many threads on
// one database.
#include <gtest/gtest.h>

#include "font_builder.h"

#include <atomic>
#include <thread>

#include "text/fonts/family_resolution.h"
#include "text/fonts/font_database.h"
#include "text/shaping.h"

namespace kavlo::text {
namespace {

using testing::database;

// SipHash reads the input in 8-byte words, and the last word takes the leftover bytes and the
// length. One byte gives only the last word, 8 bytes give one full word and an empty remainder, 16
// give two full words.
TEST(SipHash13, KnownValuesUnderZeroKeys) {
  // Values of an independent SipHash-1-3 with both keys zero.
  EXPECT_EQ(siphash13(0, 0, "a"), 4644417185603328019u);
  EXPECT_EQ(siphash13(0, 0, "abcdefgh"), 4574395652268504554u);
  EXPECT_EQ(siphash13(0, 0, "hello world, sip"), 9205561944928621252u);
  // The explicit length 15 is needed because the text starts with a zero byte, where a plain
  // literal would end. The 15 bytes make one full word and the largest remainder, 7.
  EXPECT_EQ(siphash13(0, 0, std::string_view("\0\1\2\3\4\5\6\7\10\11\12\13\14\15\16", 15)),
            17514137373579004394u);
}

TEST(Shaping, AdvancesInPointsAndTheirSum) {
  FontDatabase db = database();
  const FontId id = *resolve_font_family(db, "Liberation Mono", false, false);
  const auto run = shape_text_run(db, id, "abc", 10);
  ASSERT_TRUE(run.has_value());
  ASSERT_EQ(run->glyph_ids.size(), 3u);
  // Liberation Mono: every advance is 1229 of 2048 units.
  for (const double a : run->advances) EXPECT_DOUBLE_EQ(a, 1229.0 * 10 / 2048);
  EXPECT_DOUBLE_EQ(run->total_advance, 3 * 1229.0 * 10 / 2048);
  EXPECT_NE(run->glyph_ids[0], run->glyph_ids[1]);
}

TEST(Shaping, EmptyTextNeedsNoFace) {
  FontDatabase db = database();
  // No face was loaded under 77, so success here shows that empty text is answered before the id
  // is looked up.
  const auto run = shape_text_run(db, 77, "", 12);
  ASSERT_TRUE(run.has_value());
  EXPECT_TRUE(run->glyph_ids.empty());
  EXPECT_EQ(run->total_advance, 0);
}

TEST(Shaping, UnknownFontIdFailsAndLeavesNoEntry) {
  FontDatabase db = database();
  const auto run = shape_text_run(db, 5, "x", 12);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(format_layout_error(run.error()), "font not found: FontId(5) not loaded");
  // The failure is returned but not stored, so a later call with the same key shapes anew.
  EXPECT_EQ(db.shaping_cache->size(), 0u);
}

TEST(Shaping, KeysCompareSizeBitsFontAndText) {
  FontDatabase db = database();
  const FontId a = *resolve_font_family(db, "Calibri", false, false);
  const FontId b = *resolve_font_family(db, "calibri", false, false);  // same face, another id
  ASSERT_NE(a, b);
  // 12.000000000000002 is the next double above 12, and 0.0 equals -0.0 under == but differs in
  // the sign bit. Comparing bits therefore makes five keys of these five pairs.
  for (const auto& [text, size] : std::vector<std::pair<std::string, double>>{
           {"word", 12.0}, {"word", 12.000000000000002}, {"word", 0.0}, {"word", -0.0}, {"words", 12.0}})
    ASSERT_TRUE(shape_text_run(db, a, text, size));
  EXPECT_EQ(db.shaping_cache->size(), 5u);
  // The key holds the font id, not the face behind it, so the second id adds a sixth entry
  // although its glyphs are the same.
  ASSERT_TRUE(shape_text_run(db, b, "word", 12.0));
  EXPECT_EQ(db.shaping_cache->size(), 6u);
  const auto again = shape_text_run(db, a, "word", 12.0);
  EXPECT_EQ(db.shaping_cache->size(), 6u);
  // Cost: text bytes, 10 per glyph, 112 per entry.
  EXPECT_EQ(db.shaping_cache->total_cost(), 5 * (4 + 40 + 112) + (5 + 50 + 112));
  EXPECT_EQ(*again, *shape_text_run(db, b, "word", 12.0));
}

TEST(Shaping, OldestEntryLeavesFirstEvenWhenJustHit) {
  FontDatabase db = database();
  const FontId id = *resolve_font_family(db, "Arial", false, false);
  // 2048 short texts fill the cache to its entry limit without evicting one, with "0" the oldest.
  for (int i = 0; i < 2048; ++i) ASSERT_TRUE(shape_text_run(db, id, std::to_string(i), 12));
  EXPECT_EQ(db.shaping_cache->size(), 2048u);
  ASSERT_TRUE(shape_text_run(db, id, "0", 12));  // a hit keeps its place
  // Read after the hit on "0", so the difference below comes from the insertion of "new" alone.
  const std::uint64_t before = db.shaping_cache->total_cost();
  ASSERT_TRUE(shape_text_run(db, id, "new", 12));
  EXPECT_EQ(db.shaping_cache->size(), 2048u);
  // "0" (1 byte, 1 glyph) left, "new" (3 bytes, 3 glyphs) came.
  EXPECT_EQ(db.shaping_cache->total_cost(), before - (1 + 10 + 112) + (3 + 30 + 112));
  // The evicted key misses and comes back in place of the next oldest; the
  // keys still held hit.
  const std::uint64_t held = db.shaping_cache->total_cost();
  ASSERT_TRUE(shape_text_run(db, id, "2047", 12));
  ASSERT_TRUE(shape_text_run(db, id, "new", 12));
  EXPECT_EQ(db.shaping_cache->total_cost(), held);
  // "0" goes in as the newest entry and pushes out "1". Both cost 123, so the total stays at the
  // held value.
  ASSERT_TRUE(shape_text_run(db, id, "0", 12));
  EXPECT_EQ(db.shaping_cache->total_cost(), held - (1 + 10 + 112) + (1 + 10 + 112));
  EXPECT_EQ(db.shaping_cache->size(), 2048u);
  ASSERT_TRUE(shape_text_run(db, id, "1", 12));  // evicted by "0"
  EXPECT_EQ(db.shaping_cache->size(), 2048u);
  // Reset must clear the summed cost with the entries, or the total after the next run would not
  // be just that run's 145.
  db.shaping_cache->reset();
  EXPECT_EQ(db.shaping_cache->size(), 0u);
  ASSERT_TRUE(shape_text_run(db, id, "new", 12));
  EXPECT_EQ(db.shaping_cache->total_cost(), 3 + 30 + 112);
}

TEST(Shaping, RunTooCostlyToKeepIsStillReturned) {
  FontDatabase db = database();
  const FontId id = *resolve_font_family(db, "Arial", false, false);
  // 1.6 million glyphs cost more than 16 MiB.
  const std::string text(1600000, 'x');
  // The run costs 1600000 + 16000000 + 112 = 17600112, above the bound of 16777216. It is handed
  // to the caller without being stored.
  const auto run = shape_text_run(db, id, text, 1);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->glyph_ids.size(), text.size());
  EXPECT_EQ(db.shaping_cache->size(), 0u);
}

TEST(Shaping, DirectionFromTheFirstLetterOfASpecificScript) {
  FontDatabase db = database();
  const FontId hebrew = *resolve_font_family(db, "Noto Sans Hebrew", false, false);
  const auto final_mem = shape_text_run(db, hebrew, "\u05DD", 12);
  const auto shin = shape_text_run(db, hebrew, "\u05E9", 12);
  // The digits and the space belong to no specific script, so the first Hebrew letter sets the
  // direction of the whole run. The output order is final mem, vav, lamed, shin, space, 2, 1,
  // which puts shin at index 3.
  const auto word = shape_text_run(db, hebrew, "12 \u05E9\u05DC\u05D5\u05DD", 12);
  ASSERT_TRUE(final_mem && shin && word);
  ASSERT_EQ(word->glyph_ids.size(), 7u);
  // Right to left: the last letter comes out first, the digits last.
  EXPECT_EQ(word->glyph_ids.front(), final_mem->glyph_ids[0]);
  EXPECT_EQ(word->glyph_ids[3], shin->glyph_ids[0]);
}

TEST(Shaping, SixteenThreadsOnOneDatabase) {
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) texts.push_back("word " + std::to_string(i * 7919));
  texts.push_back("\u0645\u0631\u062D\u0628\u0627");
  texts.push_back("\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22");
  // What each run is with no cache: a fresh database per run.
  std::vector<ShapedRun> expected;
  // The Arabic and Thai texts are the last two, and the thread loop below picks the font by that
  // position. The order of the texts must stay as it is.
  for (const std::string& t : texts) {
    FontDatabase fresh = database();
    const FontId id = *resolve_font_family(fresh, t[0] == 'w' ? "Calibri" : "Noto Sans Arabic", false, false);
    const FontId thai = *resolve_font_family(fresh, "Noto Sans Thai", false, false);
    expected.push_back(*shape_text_run(fresh, t == texts.back() ? thai : id, t, 11));
  }
  FontDatabase db = database();
  const FontId latin = *resolve_font_family(db, "Calibri", false, false);
  const FontId arabic = *resolve_font_family(db, "Noto Sans Arabic", false, false);
  const FontId thai = *resolve_font_family(db, "Noto Sans Thai", false, false);
  // Threads only count differences, and the main thread asserts on the sum after joining them.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  // Each thread starts 13 texts after the one before it, so different keys miss at the same time
  // while the walks overlap. The index t is captured by value because the loop goes on changing
  // it.
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (std::size_t i = (t * 13) % texts.size(), n = 0; n < texts.size(); ++n, i = (i + 1) % texts.size()) {
          const FontId id = i == texts.size() - 1 ? thai : i == texts.size() - 2 ? arabic : latin;
          const auto run = shape_text_run(db, id, texts[i], 11);
          // A failed run is counted before it could be dereferenced.
          if (!run || *run != expected[i]) ++mismatches;
        }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  // The 302 texts stay below the entry limit, so none is evicted. Two threads that miss on the
  // same key must still leave one entry.
  EXPECT_EQ(db.shaping_cache->size(), texts.size());
}

}  // namespace
}  // namespace kavlo::text
