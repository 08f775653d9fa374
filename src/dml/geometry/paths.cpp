/*
 * Turns a custom geometry's path commands into absolute segments, resolving operands against
 * guides evaluated at each path's size. For each path in order, a table is fetched from a
 * one-entry cache and a new walker runs the commands, carrying the pen position from one to the
 * next. The text rectangle is resolved from the same kind of table. The first error ends the whole
 * evaluation, so no partial result is returned.
 */
#include "dml/geometry/paths.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace kavlo::dml::geometry {
namespace {

using Err = DrawingGeometryError;
constexpr double kPi = std::numbers::pi;

// Angles count 60000ths of a degree: 5400000 / 60000 = 90 degrees, which gives pi / 2.
double rad(double a) { return ((a / 60000.0) * kPi) / 180.0; }

// Into (-pi, pi].
double wrap(double a) {
  // std::remainder can give either end of the range, so -pi is folded onto pi.
  a = std::remainder(a, 2 * kPi);
  return a <= -kPi ? a + 2 * kPi : a;
}

// The ellipse parameter of the point seen at visual angle t from the centre,
// taken on the same turn as t.
double parameter_of(double t, double wR, double hR) {
  // atan2 alone would lose whole turns and so the size and sign of a sweep. With equal radii and t
  // = 3 pi / 2, atan2 gives -pi / 2, the difference -2 pi wraps to 0, and t comes back unchanged.
  return t + wrap(std::atan2(wR * std::sin(t), hR * std::cos(t)) - t);
}

// Runs the commands of one path and appends to the caller's vector. The table and the vector are
// held by reference and must outlive the walker.
class PathWalker {
 public:
  PathWalker(const GuideTable& table, std::vector<PathSegment>& out) : table_(table), out_(out) {}

  GeometryResult<void> command(const PathCommand& c) {
    // The pen is set by the first moveTo and never cleared, so the methods that dereference
    // current_ rely on this check.
    if (c.kind != PathCommandKind::MoveTo && !current_) {
      return std::unexpected(Err::make(Err::Kind::MissingCurrentPoint));
    }
    switch (c.kind) {
      case PathCommandKind::MoveTo: {
        auto p = point(c.points[0]);
        if (!p) return std::unexpected(p.error());
        current_ = start_ = *p;
        return emit({SegmentKind::Move, {*p}});
      }
      case PathCommandKind::LnTo: {
        auto p = point(c.points[0]);
        if (!p) return std::unexpected(p.error());
        current_ = *p;
        return emit({SegmentKind::Line, {*p}});
      }
      case PathCommandKind::CubicBezTo: return cubic(c);
      case PathCommandKind::QuadBezTo: return quadratic(c);
      case PathCommandKind::ArcTo: return arc(c.arc);
      case PathCommandKind::Close:
        // The pen returns to the start of the subpath, so a lnTo straight after a close draws from
        // there.
        current_ = start_;
        return emit({SegmentKind::ClosePath, {}});
    }
    return {};
  }

 private:
  GeometryResult<Point> point(const GeometryPoint& p) {
    auto x = resolve_guide_operand(table_, p.x);
    if (!x) return std::unexpected(x.error());
    auto y = resolve_guide_operand(table_, p.y);
    if (!y) return std::unexpected(y.error());
    return Point{*x, *y};
  }

  GeometryResult<void> emit(const PathSegment& s) {
    // Counts only this path's vector; evaluate_geometry_paths bounds the sum over paths.
    if (out_.size() >= kMaxSegments) return std::unexpected(Err::make(Err::Kind::TooManyArcSegments));
    out_.push_back(s);
    return {};
  }

  GeometryResult<void> cubic(const PathCommand& c) {
    PathSegment s{SegmentKind::Cubic, {}};
    for (std::size_t i = 0; i < 3; ++i) {
      auto p = point(c.points[i]);
      if (!p) return std::unexpected(p.error());
      s.points[i] = *p;
    }
    current_ = s.points[2];
    return emit(s);
  }

  // The quadratic (P0, Q1, Q2) as the cubic with the same curve.
  GeometryResult<void> quadratic(const PathCommand& c) {
    auto q1 = point(c.points[0]);
    if (!q1) return std::unexpected(q1.error());
    auto q2 = point(c.points[1]);
    if (!q2) return std::unexpected(q2.error());
    Point p0 = *current_;
    // Each control point lies two thirds of the way from an end point to Q1. With x values 0, 30
    // and 60, c1.x is 20 and c2.x is 40.
    Point c1{p0.x + 2.0 / 3.0 * (q1->x - p0.x), p0.y + 2.0 / 3.0 * (q1->y - p0.y)};
    Point c2{q2->x + 2.0 / 3.0 * (q1->x - q2->x), q2->y + 2.0 / 3.0 * (q1->y - q2->y)};
    // Finite operands can still overflow in the subtractions above.
    if (!std::isfinite(c1.x) || !std::isfinite(c1.y) || !std::isfinite(c2.x) || !std::isfinite(c2.y)) {
      return std::unexpected(Err::make(Err::Kind::NonFiniteValue, "quadratic control point"));
    }
    current_ = *q2;
    return emit({SegmentKind::Cubic, {c1, c2, *q2}});
  }

  GeometryResult<void> arc(const ArcParameters& a) {
    double v[4];
    const GuideOperand* operands[] = {&a.wR, &a.hR, &a.stAng, &a.swAng};
    for (std::size_t i = 0; i < 4; ++i) {
      auto r = resolve_guide_operand(table_, *operands[i]);
      if (!r) return std::unexpected(r.error());
      v[i] = *r;
    }
    const double wR = v[0], hR = v[1], stAng = v[2], swAng = v[3];
    const Point p0 = *current_;
    const std::pair<double, const char*> checks[] = {{p0.x, "arc start x"},      {p0.y, "arc start y"},
                                                     {wR, "arc width radius"},   {hR, "arc height radius"},
                                                     {stAng, "arc start angle"}, {swAng, "arc sweep angle"}};
    for (const auto& [value, label] : checks) {
      if (!std::isfinite(value)) return std::unexpected(Err::make(Err::Kind::NonFiniteValue, label));
    }
    if (wR < 0 || hR < 0) return std::unexpected(Err::make(Err::Kind::NonPositiveArcRadius));
    // Returns before the pen moves. A zero sweep would otherwise emit one cubic of no length,
    // because the piece count below is at least 1.
    if (wR == 0 || hR == 0 || swAng == 0) return {};
    // Limits the sweep to 4096 quarter turns, or 1024 full turns, before the piece count is cast
    // to an integer.
    if (std::ceil(std::fabs(swAng) / 5400000.0) > 4096) return std::unexpected(Err::make(Err::Kind::TooManyArcSegments));
    const double phi_s = parameter_of(rad(stAng), wR, hR);
    // The end is converted on its own because equal visual angles are not equal parameter steps.
    // With wR 200, hR 100, start 0 and a sweep of 45 degrees, phi_e is atan(2), about 63.4
    // degrees.
    const double phi_e = parameter_of(rad(stAng + swAng), wR, hR);
    const double sweep = phi_e - phi_s;
    // Each piece spans at most about a quarter turn, so 270 degrees takes 3. The 1e-9 keeps
    // rounding just above a whole number from adding a piece.
    const double pieces = std::max(1.0, std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9));
    const std::size_t n = static_cast<std::size_t>(pieces);
    if (out_.size() + n > kMaxSegments) return std::unexpected(Err::make(Err::Kind::TooManyArcSegments));
    // The centre is placed so that the point at phi_s falls on the pen.
    const double cx = p0.x - wR * std::cos(phi_s);
    const double cy = p0.y - hR * std::sin(phi_s);
    const double step = sweep / pieces;
    // Handle length for a cubic arc, 4/3 tan(step / 4), about 0.5523 for a quarter turn. It takes
    // the sign of step, so negative sweeps need no separate case.
    const double k = std::tan(step * 0.25) * 1.3333333333333333;
    Point end = p0;
    for (std::size_t i = 0; i < n; ++i) {
      const double a0 = phi_s + static_cast<double>(i) * step;
      // The last piece ends on phi_e itself, so rounding in the steps does not shift the end of
      // the arc.
      const double a1 = i + 1 == n ? phi_e : phi_s + static_cast<double>(i + 1) * step;
      const Point q0{cx + wR * std::cos(a0), cy + hR * std::sin(a0)};
      const Point q3{cx + wR * std::cos(a1), cy + hR * std::sin(a1)};
      // The handles follow the ellipse's derivative (-wR sin, hR cos), forwards from q0 and
      // backwards from q3.
      const Point q1{q0.x + (-wR * std::sin(a0)) * k, q0.y + (hR * std::cos(a0)) * k};
      const Point q2{q3.x - (-wR * std::sin(a1)) * k, q3.y - (hR * std::cos(a1)) * k};
      // q0 needs no test of its own, since a non-finite q0 would carry into q1.
      for (double c : {q1.x, q1.y, q2.x, q2.y, q3.x, q3.y}) {
        if (!std::isfinite(c)) return std::unexpected(Err::make(Err::Kind::NonFiniteValue, "arc cubic coordinate"));
      }
      // Bypasses emit because room for all n pieces was checked before the loop.
      out_.push_back({SegmentKind::Cubic, {q1, q2, q3}});
      end = q3;
    }
    current_ = end;
    return {};
  }

  const GuideTable& table_;
  std::vector<PathSegment>& out_;
  std::optional<Point> current_;
  Point start_;
};

const GuideList* list_of(const std::optional<GuideList>& list) { return list ? &*list : nullptr; }

// The guide table of the last size asked for: paths of one size (and a text
// frame of that size) share one evaluation, which gives the same values.
class TableCache {
 public:
  TableCache(const CustomGeometry& g, const AdjustOverrides& overrides) : g_(g), overrides_(overrides) {}

  GeometryResult<const GuideTable*> at(double w, double h) {
    // Sizes are compared by bit pattern, so 0.0 and -0.0 count as different sizes.
    if (!table_ || std::bit_cast<std::uint64_t>(w) != w_ || std::bit_cast<std::uint64_t>(h) != h_) {
      auto table = evaluate_geometry_guides(w, h, list_of(g_.avLst), list_of(g_.gdLst), overrides_, &budget_);
      if (!table) return std::unexpected(table.error());
      // Overwrites the table behind earlier results, so a returned pointer serves only until at()
      // is called with another size.
      table_ = std::move(*table);
      w_ = std::bit_cast<std::uint64_t>(w);
      h_ = std::bit_cast<std::uint64_t>(h);
    }
    return &*table_;
  }

 private:
  const CustomGeometry& g_;
  const AdjustOverrides& overrides_;
  std::optional<GuideTable> table_;
  std::uint64_t w_ = 0, h_ = 0;
  // Shared by every table this cache evaluates, so alternating sizes, which miss the cache each
  // time, keep drawing on one budget.
  std::size_t budget_ = 0;
};

}  // namespace

GeometryResult<EvaluatedRect> evaluate_text_rect(const GuideTable& table, const TextRect& rect) {
  EvaluatedRect out;
  double* fields[] = {&out.l, &out.t, &out.r, &out.b};
  const GuideOperand* operands[] = {&rect.l, &rect.t, &rect.r, &rect.b};
  for (std::size_t i = 0; i < 4; ++i) {
    auto v = resolve_guide_operand(table, *operands[i]);
    if (!v) return std::unexpected(v.error());
    *fields[i] = *v;
  }
  return out;
}

GeometryResult<EvaluatedGeometry> evaluate_geometry_paths(const CustomGeometry& geometry,
                                                          const AdjustOverrides& overrides,
                                                          std::optional<Size> fallback_size,
                                                          std::optional<Size> text_frame) {
  EvaluatedGeometry result;
  TableCache tables(geometry, overrides);
  std::size_t segments = 0;
  const auto& paths = geometry.path_list.paths;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const GeometryPath& path = paths[i];
    if ((!path.w && !fallback_size) || (!path.h && !fallback_size)) {
      return std::unexpected(Err::make(Err::Kind::MissingPathSize));
    }
    // Each dimension falls back separately: a path with w 100 and no h, given a fallback of 50 by
    // 80, is evaluated at 100 by 80.
    double w = path.w ? *path.w : fallback_size->w;
    double h = path.h ? *path.h : fallback_size->h;
    auto table = tables.at(w, h);
    if (!table) return std::unexpected(table.error());
    std::vector<PathSegment> out;
    PathWalker walker(**table, out);
    for (const auto& command : path.commands) {
      if (auto ok = walker.command(command); !ok) return std::unexpected(ok.error());
    }
    segments += out.size();
    if (segments > kMaxSegments) return std::unexpected(Err::make(Err::Kind::TooManyArcSegments));
    result.paths.push_back(std::move(out));
    // With no fallback size, the first path's size stands in for the shape's when resolving the
    // text rectangle.
    if (!fallback_size && i == 0 && geometry.rect) {
      auto rect = evaluate_text_rect(**table, *geometry.rect);
      if (!rect) return std::unexpected(rect.error());
      result.text_rect = *rect;
    }
  }
  // A text frame overrides the rectangle found above. With a fallback size and no frame, text_rect
  // stays empty.
  if (text_frame) {
    result.text_rect.reset();
    auto table = tables.at(text_frame->w, text_frame->h);
    if (!table) return std::unexpected(table.error());
    if (geometry.rect) {
      auto rect = evaluate_text_rect(**table, *geometry.rect);
      if (!rect) return std::unexpected(rect.error());
      result.text_rect = *rect;
    }
  }
  return result;
}

}  // namespace kavlo::dml::geometry
