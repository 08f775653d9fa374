/*
 * Builds rectangle outlines, checks that glyph runs are consistent before they are used, and
 * copies page items.
 */
#include "scene/page_model.h"

#include <cmath>

#include "text/glyph_run.h"
#include "text/segmentation.h"

namespace kavlo::scene {

namespace {

PathSegment segment(PathSegmentKind kind, double x, double y) {
  PathSegment s;
  s.kind = kind;
  // Only the first point is set, which is enough for moves and lines but not for a cubic.
  s.points[0] = {x, y};
  return s;
}

bool all_finite(const std::vector<double>& values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

GeometryPath rectangle_path(double x, double y, double width, double height) {
  GeometryPath path;
  path.segments = {segment(PathSegmentKind::Move, x, y), segment(PathSegmentKind::Line, x + width, y),
                   segment(PathSegmentKind::Line, x + width, y + height), segment(PathSegmentKind::Line, x, y + height),
                   PathSegment{PathSegmentKind::ClosePath, {}}};
  return path;
}

bool validate_glyph_run(const GlyphRun& run) {
  const std::size_t n = run.glyph_ids.size();
  if (run.x_advances.size() != n || run.y_advances.size() != n || run.x_offsets.size() != n ||
      run.y_offsets.size() != n)
    return false;
  if (run.bidi_level > text::kMaxBidiLevel) return false;
  double sum = 0;
  for (double v : run.x_advances) sum += v;
  // The sum needs its own test: two advances of 1e308 are each finite but add up to infinity.
  if (!std::isfinite(sum)) return false;
  if (!all_finite(run.x_advances) || !all_finite(run.y_advances) || !all_finite(run.x_offsets) ||
      !all_finite(run.y_offsets))
    return false;
  // The lowest bit of the level gives the direction, so level 1 expects descending character
  // ranges and level 2 ascending ones.
  return clusters_cover_text(run.clusters, n, text::count_characters(run.text), (run.bidi_level & 1) != 0);
}

PageItem clone_page_item(const PageItem& item) { return item; }

}  // namespace kavlo::scene
