/*
 * Turns geometry paths into page items and builds the filled shapes that end a line.
 * append_line_ends first asks find_line_end_placement for a tip and an outward unit direction at
 * each end, then hands each pair with the stroke width to build_line_end_path and appends the
 * result, filled with the stroke's paint. Nothing is kept between calls. A step without a usable
 * answer leaves its optional empty, and that line end is then not drawn.
 */
#include "render/geometry_drawing.h"

#include <cmath>
#include <utility>

namespace kavlo::render {

namespace {

using scene::PagePoint;
using scene::PathSegment;
using scene::PathSegmentKind;

// Circle constant of a cubic quarter arc: 4(sqrt 2 - 1)/3.
constexpr double kKappa = 0.5522847498307936;
// A direction shorter than this is no direction.
constexpr double kDegenerateLength = 1e-10;
// Total width and length of a line end per size code (small, medium, large),
// in line widths.
constexpr double kEndFactors[3] = {2, 3, 5};

PagePoint operator+(PagePoint a, PagePoint b) { return {a.x + b.x, a.y + b.y}; }
PagePoint operator-(PagePoint a, PagePoint b) { return {a.x - b.x, a.y - b.y}; }
PagePoint operator*(double k, PagePoint a) { return {k * a.x, k * a.y}; }

PagePoint at(const dml::geometry::Point& p) { return {p.x, p.y}; }

PathSegment move_to(PagePoint p) {
  PathSegment s;
  s.kind = PathSegmentKind::Move;
  s.points[0] = {p.x, p.y};
  return s;
}
PathSegment line_to(PagePoint p) {
  PathSegment s;
  s.kind = PathSegmentKind::Line;
  s.points[0] = {p.x, p.y};
  return s;
}
PathSegment cubic_to(PagePoint c1, PagePoint c2, PagePoint p) {
  PathSegment s;
  s.kind = PathSegmentKind::Cubic;
  s.points = {dml::geometry::Point{c1.x, c1.y}, dml::geometry::Point{c2.x, c2.y}, dml::geometry::Point{p.x, p.y}};
  return s;
}

// The unit vector of `d`, or none when it is degenerate.
std::optional<PagePoint> unit(PagePoint d) {
  const double length = std::hypot(d.x, d.y);
  // An infinite length is refused too, since dividing by it would give zeros or NaN instead of a
  // unit vector.
  if (!std::isfinite(length) || !(length > kDegenerateLength)) return std::nullopt;
  return PagePoint{d.x / length, d.y / length};
}

// A code outside 0 to 2 falls back to the medium factor, so 7 gives 3 line widths.
double size_factor(std::uint8_t code) { return kEndFactors[code < 3 ? code : 1]; }

// Reads every point slot of a segment, including those its kind does not use, so an unused slot
// must hold finite numbers too.
bool all_finite(const scene::GeometryPath& path) {
  for (const auto& s : path.segments)
    for (const auto& p : s.points)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

}  // namespace

scene::GeometryPath polygon_path(std::span<const PagePoint> points) {
  scene::GeometryPath path;
  if (points.empty()) return path;
  // n points give n + 1 segments: one move, n - 1 lines and the close.
  path.segments.reserve(points.size() + 1);
  path.segments.push_back(move_to(points[0]));
  for (std::size_t i = 1; i < points.size(); ++i) path.segments.push_back(line_to(points[i]));
  path.segments.push_back(PathSegment{PathSegmentKind::ClosePath, {}});
  return path;
}

std::optional<scene::GeometryPath> build_line_end_path(const scene::LineEnd& end, PagePoint t, PagePoint u,
                                                       double w) {
  if (end.width_class == scene::LineEnd::kNone) return std::nullopt;
  if (!std::isfinite(w) || !(w > 0)) return std::nullopt;
  const double d = size_factor(end.width_class) * w;
  const double c = size_factor(end.length_class) * w;
  const double e = d / 2;
  // n is u turned by a quarter, so it has unit length when u has. With w = 2, width code 1, length
  // code 2, tip (100, 50) and u = (1, 0): d = 6, c = 10, e = 3, n = (0, 1), back = (90, 50), and
  // the triangle's corners are (100, 50), (90, 53) and (90, 47).
  const PagePoint n{-u.y, u.x};
  const PagePoint back = t - c * u;
  scene::GeometryPath path;
  switch (end.shape) {
    case 0: {  // triangle
      const PagePoint points[] = {t, back + e * n, back - e * n};
      path = polygon_path(points);
      break;
    }
    case 1: {  // stealth
      const PagePoint points[] = {t, back + e * n, t - (c / 2) * u, back - e * n};
      path = polygon_path(points);
      break;
    }
    case 2: {  // diamond
      const PagePoint mid = t - (c / 2) * u;
      const PagePoint points[] = {t, mid + e * n, back, mid - e * n};
      path = polygon_path(points);
      break;
    }
    case 3: {  // oval touching the tip, semi-axes c/2 along u and e along n
      const double a = c / 2;
      const PagePoint centre = t - a * u;
      const PagePoint side1 = centre + e * n, rear = back, side2 = centre - e * n;
      // Four quarter arcs run from the tip over side1, rear and side2 back to the tip. Each
      // control point lies kKappa times a semi-axis from its arc's end, along the tangent there,
      // which keeps the joins smooth.
      path.segments = {
          move_to(t),
          cubic_to(t + (kKappa * e) * n, side1 + (a * kKappa) * u, side1),
          cubic_to(side1 - (a * kKappa) * u, rear + (kKappa * e) * n, rear),
          cubic_to(rear - (kKappa * e) * n, side2 - (a * kKappa) * u, side2),
          cubic_to(side2 + (a * kKappa) * u, t - (kKappa * e) * n, t),
          PathSegment{PathSegmentKind::ClosePath, {}},
      };
      break;
    }
    case 4: {  // open arrow drawn as a filled chevron with arms k thick
      // The smallest factor is 2, so e is at least w and e - k is never negative: the inner
      // corners do not cross the axis, and at that factor both fall on `back`.
      const double k = std::min(w, e);
      const PagePoint points[] = {t, back + e * n, back + (e - k) * n, t - k * u, back - (e - k) * n, back - e * n};
      path = polygon_path(points);
      break;
    }
    default:
      return std::nullopt;
  }
  // A huge but finite width can overflow in the products above, so the finished points are checked
  // and not just the inputs.
  if (!all_finite(path)) return std::nullopt;
  return path;
}

// The head is written once and the tail at each segment with a usable direction, so the two may
// come from different paths. For Move (0, 0), Line (0, 0), Line (10, 0) the zero-length line is
// skipped: the head is (0, 0) with direction (-1, 0), the tail (10, 0) with (1, 0).
LineEndPlacement find_line_end_placement(std::span<const scene::GeometryPath> paths) {
  LineEndPlacement out;
  auto note = [&out](PagePoint from, PagePoint to) {
    const auto u = unit(to - from);
    if (!u) return;
    if (!out.head) out.head = std::pair{from, PagePoint{-u->x, -u->y}};
    out.tail = std::pair{to, *u};
  };
  for (const auto& path : paths) {
    // Reset for each path, so that no direction is taken from the end of one path to the start of
    // the next. A line or curve met without a current point only sets it.
    std::optional<PagePoint> current, start;
    for (const auto& s : path.segments) {
      switch (s.kind) {
        case PathSegmentKind::Move:
          current = start = at(s.points[0]);
          break;
        case PathSegmentKind::Line: {
          const PagePoint p = at(s.points[0]);
          if (current) note(*current, p);
          current = p;
          break;
        }
        case PathSegmentKind::Cubic: {
          const PagePoint c1 = at(s.points[0]), c2 = at(s.points[1]), p = at(s.points[2]);
          if (current) {
            // A control point may coincide with an end of the curve, so the tangent is taken from
            // the nearest point that differs: c1, c2, then p for the start, and c2, c1, then the
            // start point for the end.
            std::optional<PagePoint> first = unit(c1 - *current);
            if (!first) first = unit(c2 - *current);
            if (!first) first = unit(p - *current);
            std::optional<PagePoint> last = unit(p - c2);
            if (!last) last = unit(p - c1);
            if (!last) last = unit(p - *current);
            if (!out.head && first) out.head = std::pair{*current, PagePoint{-first->x, -first->y}};
            if (last) out.tail = std::pair{p, *last};
          }
          current = p;
          break;
        }
        case PathSegmentKind::ClosePath:
          // The closing edge counts as a drawn line, so a closed path has its tail at its start
          // point. If the pen is already there, the edge has no direction and the earlier tail
          // stays.
          if (current && start) note(*current, *start);
          current = start;
          break;
      }
    }
  }
  return out;
}

void append_geometry_paths(std::vector<scene::PageItem>& out, std::span<const scene::GeometryPath> paths,
                           const ItemOutline& outline, const std::optional<scene::Paint>& fill) {
  for (const auto& path : paths)
    out.push_back(scene::PageItem{scene::Path{path.segments, path.fill_rule, outline, fill}});
}

void append_line_ends(std::vector<scene::PageItem>& out, std::span<const scene::GeometryPath> paths,
                      const ItemOutline& outline, const scene::LineEnd& head, const scene::LineEnd& tail) {
  if (!outline || paths.empty()) return;
  const LineEndPlacement placement = find_line_end_placement(paths);
  auto add = [&](const scene::LineEnd& end, const auto& where) {
    if (!where) return;
    auto path = build_line_end_path(end, where->first, where->second, outline->width);
    if (!path) return;
    // The shape is filled but gets no stroke, which would widen it beyond the computed size.
    out.push_back(scene::PageItem{scene::Path{std::move(path->segments), path->fill_rule, std::nullopt, outline->paint}});
  };
  add(head, placement.head);
  add(tail, placement.tail);
}

}  // namespace kavlo::render
