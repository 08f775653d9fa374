/*
 * Checks that a glyph run's parallel lists agree in length, that its positions are finite and that
 * its clusters map all glyphs and characters without gaps or overlaps. check_glyph_run reports a
 * failure as a LayoutError, and build_glyph_run hands a good run back. validate_glyph_run answers
 * with a plain bool and tests the sum of the x advances in place of the run's own advances and
 * width.
 */
#include "text/glyph_run.h"

#include <cmath>
#include <string>

#include "text/segmentation.h"
#include "base/propagate.h"

namespace kavlo::text {
namespace {

// Whether every position of the run is finite; its four position lists
// have one length. (v - v is 0 for a finite v and NaN for any other, and a
// sum of such terms is 0 only when each is: one pass without a branch per
// value.)
bool positions_finite(const GlyphRun& run) {
  // The other lists are indexed by this one's size, so callers must run position_lists_match
  // first. The test needs IEEE arithmetic: under an option such as -ffast-math a compiler may fold
  // v - v to 0.
  const std::size_t n = run.x_advances.size();
  const double* x_advances = run.x_advances.data();
  const double* y_advances = run.y_advances.data();
  const double* x_offsets = run.x_offsets.data();
  const double* y_offsets = run.y_offsets.data();
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    sum += (x_advances[i] - x_advances[i]) + (y_advances[i] - y_advances[i]) + (x_offsets[i] - x_offsets[i]) +
           (y_offsets[i] - y_offsets[i]);
  return sum == 0;
}

bool position_lists_match(const GlyphRun& run, std::size_t n) {
  return run.x_advances.size() == n && run.y_advances.size() == n && run.x_offsets.size() == n &&
         run.y_offsets.size() == n;
}

}  // namespace

bool clusters_cover_text(std::span<const GlyphCluster> clusters, std::size_t glyph_count, std::size_t char_count,
                         bool right_to_left) {
  // An empty run is valid only for empty text and without clusters.
  if (glyph_count == 0) return char_count == 0 && clusters.empty();
  if (char_count == 0 || clusters.empty()) return false;
  std::size_t covered = 0;
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    const GlyphCluster& c = clusters[i];
    if (!(c.glyph_start < c.glyph_end && c.glyph_end <= glyph_count)) return false;
    if (!(c.char_start < c.char_end && c.char_end <= char_count)) return false;
    // Glyph ranges follow each other from 0.
    if (c.glyph_start != (i == 0 ? 0 : clusters[i - 1].glyph_end)) return false;
    if (right_to_left) {
      // Glyphs run in visual order, so right-to-left clusters walk the text backwards. For 3
      // characters, clusters over characters 2 to 3 and then 0 to 2 pass: the first ends at 3 and
      // the second ends where the first begins.
      if (i == 0 ? c.char_end != char_count : c.char_end != clusters[i - 1].char_start) return false;
    } else {
      if (i == 0 ? c.char_start != 0 : c.char_start != clusters[i - 1].char_end) return false;
    }
    covered += c.char_end - c.char_start;
  }
  if (clusters.back().glyph_end != glyph_count) return false;
  if (right_to_left ? clusters.back().char_start != 0 : clusters.back().char_end != char_count) return false;
  return covered == char_count;
}

std::expected<void, LayoutError> check_glyph_run(const GlyphRun& run) {
  // Cluster ranges are checked against a count of characters; a caller that already has it can use
  // the other overload and avoid the recount.
  return check_glyph_run(run, count_characters(run.run.text));
}

std::expected<void, LayoutError> check_glyph_run(const GlyphRun& run, std::size_t char_count) {
  const std::size_t n = run.run.glyph_ids.size();
  // The order matters: && stops at a length mismatch before positions_finite indexes the lists. An
  // odd level means right-to-left text.
  const bool consistent = position_lists_match(run, n) && run.run.advances.size() == n &&
                          run.level <= kMaxBidiLevel && std::isfinite(run.run.width) && positions_finite(run) &&
                          clusters_cover_text(run.clusters, n, char_count, run.level % 2 == 1);
  if (!consistent) return std::unexpected(LayoutError{LayoutErrorKind::Layout, std::string(kInvalidGlyphRunMessage)});
  return {};
}

std::expected<GlyphRun, LayoutError> build_glyph_run(GlyphRun run) {
  KAVLO_TRY(check_glyph_run(run));
  return run;
}

bool validate_glyph_run(const GlyphRun& run) {
  const std::size_t n = run.run.glyph_ids.size();
  if (!position_lists_match(run, n) || run.level > kMaxBidiLevel) return false;
  double sum = 0;
  // Finite advances can still overflow together: two of 1e308 add up to infinity, which the
  // per-value test would not catch.
  for (const double a : run.x_advances) sum += a;
  if (!std::isfinite(sum) || !positions_finite(run)) return false;
  return clusters_cover_text(run.clusters, n, count_characters(run.run.text), run.level % 2 == 1);
}

}  // namespace kavlo::text
