// Glyph run assembly and the consumers' check: list lengths, levels, finite
// numbers and cluster coverage in both directions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text/glyph_run.h"

namespace kavlo::text {
namespace {

// A run of `text` with `glyphs` glyphs of advance 5 and the given clusters.
GlyphRun run_of(const std::string& text, std::size_t glyphs, std::vector<GlyphCluster> clusters,
                std::uint8_t level = 0) {
  // The defaults are consistent as long as the clusters cover the text, so a test can spoil one
  // property and know what caused the failure. The head's advances and width agree with
  // x_advances.
  GlyphRun run;
  run.run.text = text;
  run.run.glyph_ids.assign(glyphs, 3);
  run.run.advances.assign(glyphs, 5.0);
  run.run.width = 5.0 * double(glyphs);
  run.x_advances.assign(glyphs, 5.0);
  run.y_advances.assign(glyphs, 0.0);
  run.x_offsets.assign(glyphs, 0.0);
  run.y_offsets.assign(glyphs, 0.0);
  run.clusters = std::move(clusters);
  run.level = level;
  return run;
}

// A cluster is {glyph start, glyph end, character start, character end} with exclusive ends: {1,
// 2, 1, 3} maps glyph 1 to characters 1 and 2.
TEST(ClusterCoverage, Cases) {
  struct Case {
    const char* what;
    std::vector<GlyphCluster> clusters;
    std::size_t glyphs, chars;
    bool rtl, covered;
  };
  // Glyph ranges must be non-empty and join up from 0 to the glyph count in either direction.
  // Character ranges must join up too, rising from 0 for ltr and falling from the character count
  // for rtl. A single cluster over everything satisfies both directions.
  const Case cases[] = {
      {"nothing at all", {}, 0, 0, false, true},
      {"no glyphs for one character", {}, 0, 1, false, false},
      {"glyphs without clusters", {}, 1, 1, false, false},
      {"one cluster over everything", {{0, 1, 0, 3}}, 1, 3, false, true},
      {"one cluster over everything, rtl", {{0, 1, 0, 3}}, 1, 3, true, true},
      {"ascending characters", {{0, 1, 0, 1}, {1, 2, 1, 3}}, 2, 3, false, true},
      {"ascending characters, rtl", {{0, 1, 0, 1}, {1, 2, 1, 3}}, 2, 3, true, false},
      {"descending characters, rtl", {{0, 1, 1, 3}, {1, 2, 0, 1}}, 2, 3, true, true},
      {"descending characters, ltr", {{0, 1, 1, 3}, {1, 2, 0, 1}}, 2, 3, false, false},
      {"glyph gap", {{0, 1, 0, 1}, {2, 3, 1, 2}}, 3, 2, false, false},
      {"last glyph left out", {{0, 1, 0, 2}}, 2, 2, false, false},
      {"character left out", {{0, 1, 0, 1}}, 1, 2, false, false},
      {"empty glyph range", {{0, 0, 0, 1}, {0, 1, 1, 2}}, 1, 2, false, false},
      {"empty character range", {{0, 1, 0, 0}, {1, 2, 0, 2}}, 2, 2, false, false},
      {"glyphs beyond the count", {{0, 3, 0, 2}}, 2, 2, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clusters_cover_text(c.clusters, c.glyphs, c.chars, c.rtl), c.covered) << c.what;
}

TEST(BuildGlyphRun, ConsistentRunComesBackUnchanged) {
  // The text has 3 characters in 4 bytes, and the last cluster ends at 3; counting bytes would
  // leave one uncovered.
  const GlyphRun run = run_of("a\u00E9c", 2, {{0, 1, 0, 1}, {1, 2, 1, 3}});
  const auto built = build_glyph_run(run);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(*built, run);
  EXPECT_TRUE(check_glyph_run(run).has_value());
  // Characters, not bytes, are counted: é is two bytes.
  EXPECT_TRUE(validate_glyph_run(run));
}

TEST(BuildGlyphRun, EveryInconsistencyFailsWithOneMessage) {
  struct Case {
    const char* what;
    void (*spoil)(GlyphRun&);
  };
  // Each function starts from a valid run and breaks one thing. Level 1 fails because odd levels
  // run right to left, while these clusters ascend; the added "x" makes 4 characters where the
  // clusters stop at 3.
  const Case cases[] = {
      {"short x advances", [](GlyphRun& r) { r.x_advances.pop_back(); }},
      {"long y advances", [](GlyphRun& r) { r.y_advances.push_back(0); }},
      {"short x offsets", [](GlyphRun& r) { r.x_offsets.clear(); }},
      {"short y offsets", [](GlyphRun& r) { r.y_offsets.pop_back(); }},
      {"head advances of another length", [](GlyphRun& r) { r.run.advances.pop_back(); }},
      {"level 127", [](GlyphRun& r) { r.level = 127; }},
      {"infinite width", [](GlyphRun& r) { r.run.width = std::numeric_limits<double>::infinity(); }},
      {"NaN x advance", [](GlyphRun& r) { r.x_advances[1] = std::numeric_limits<double>::quiet_NaN(); }},
      {"NaN y offset", [](GlyphRun& r) { r.y_offsets[0] = std::numeric_limits<double>::quiet_NaN(); }},
      {"infinite x offset", [](GlyphRun& r) { r.x_offsets[0] = -std::numeric_limits<double>::infinity(); }},
      {"clusters ascending at an odd level", [](GlyphRun& r) { r.level = 1; }},
      {"text longer than the clusters", [](GlyphRun& r) { r.run.text += "x"; }},
  };
  for (const Case& c : cases) {
    // A fresh run for each case, so that one case's damage does not carry over to the next.
    GlyphRun run = run_of("abc", 2, {{0, 1, 0, 1}, {1, 2, 1, 3}});
    c.spoil(run);
    const auto built = build_glyph_run(run);
    ASSERT_FALSE(built.has_value()) << c.what;
    EXPECT_EQ(built.error(),
              (LayoutError{LayoutErrorKind::Layout, "invalid multilingual glyph positioning or cluster range"}))
        << c.what;
    // The check of a run in place fails alike.
    const auto checked = check_glyph_run(run);
    ASSERT_FALSE(checked.has_value()) << c.what;
    EXPECT_EQ(checked.error(), built.error()) << c.what;
  }
}

// The single cluster covers the text in both directions, so the odd level 127 is refused for
// exceeding the limit and not for its direction.
TEST(BuildGlyphRun, LevelLimitIsInclusive) {
  EXPECT_TRUE(build_glyph_run(run_of("abc", 1, {{0, 1, 0, 3}}, 126)).has_value());
  EXPECT_FALSE(build_glyph_run(run_of("abc", 1, {{0, 1, 0, 3}}, 127)).has_value());
  EXPECT_TRUE(validate_glyph_run(run_of("abc", 1, {{0, 1, 0, 3}}, 126)));
  EXPECT_FALSE(validate_glyph_run(run_of("abc", 1, {{0, 1, 0, 3}}, 127)));
}

TEST(ValidateGlyphRun, EmptyRunsAndNonFiniteNumbers) {
  EXPECT_TRUE(validate_glyph_run(run_of("", 0, {})));
  // An empty run is valid, but one character without a glyph or cluster is not covered.
  EXPECT_FALSE(validate_glyph_run(run_of("a", 0, {})));

  GlyphRun nan_offset = run_of("ab", 2, {{0, 1, 0, 1}, {1, 2, 1, 2}});
  nan_offset.x_offsets[1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(validate_glyph_run(nan_offset));

  // Finite advances whose sum is not.
  GlyphRun huge = run_of("ab", 2, {{0, 1, 0, 1}, {1, 2, 1, 2}});
  // Each value passes a finite check alone, but their sum overflows to infinity, so the total has
  // to be checked as well.
  huge.x_advances = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  EXPECT_FALSE(validate_glyph_run(huge));

  // The head's advances are not the consumers' concern.
  GlyphRun stale_head = run_of("ab", 2, {{0, 1, 0, 1}, {1, 2, 1, 2}});
  // The two checks differ here: building a run requires the head's advances to match the glyph
  // count, while validation accepts the same run without them.
  stale_head.run.advances.clear();
  EXPECT_TRUE(validate_glyph_run(stale_head));
  EXPECT_FALSE(build_glyph_run(stale_head).has_value());
}

}  // namespace
}  // namespace kavlo::text
