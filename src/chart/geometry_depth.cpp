// Chart geometry in depth: one projection for every 3-D family (the front
// face of the plot, the depth behind it turned and tilted as c:view3D
// says), the floor and walls with gridlines on the walls, bars as shaded
// boxes, cylinders, cones or pyramids, and pies tilted with their depth.
#include <algorithm>
#include <cmath>
#include <vector>

#include "chart/geometry.h"
#include "chart/geometry_internal.h"

namespace kavlo::chart {

namespace {

constexpr double kDepthDegree = 0.017453292519943295;

ChartColor shaded(const ChartColor& c, double f) {
  auto one = [f](double v) { return f < 1 ? v * f : v + (1 - v) * (f - 1); };
  return {one(c.red), one(c.green), one(c.blue), c.alpha};
}

ChartPath polygon_path(const std::vector<ChartPoint>& points, const ChartColor& fill,
                       std::optional<ChartColor> stroke = std::nullopt, double width = 0) {
  return ChartPath{polyline_path(points, true), fill, stroke, width, {}};
}

// The end points of a path's segments (a curve by its end).
std::vector<ChartPoint> path_corners(const std::vector<PathSegment>& segments) {
  std::vector<ChartPoint> out;
  for (const PathSegment& s : segments) {
    if (s.kind == SegmentKind::ClosePath) continue;
    const auto& p = s.kind == SegmentKind::Cubic ? s.points[2] : s.points[0];
    out.push_back({p.x, p.y});
  }
  return out;
}

// The convex hull of points, in order around it.
std::vector<ChartPoint> convex_hull(std::vector<ChartPoint> points) {
  std::sort(points.begin(), points.end(),
            [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (points.size() < 3) return points;
  auto cross = [](const ChartPoint& o, const ChartPoint& a, const ChartPoint& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<ChartPoint> h(points.size() * 2);
  std::size_t k = 0;
  for (const ChartPoint& q : points) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], q) <= 0) --k;
    h[k++] = q;
  }
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(h[k - 2], h[k - 1], points[i]) <= 0) --k;
    h[k++] = points[i];
  }
  h.resize(k - 1);
  return h;
}

}  // namespace

DepthProjection make_depth_projection(const DepthLook& look, const PlotRect& plot, double depth) {
  DepthProjection out;
  const double ax = look.rot_x * kDepthDegree, ay = look.rot_y * kDepthDegree;
  // A unit of depth moves across by the turn and up by the tilt.
  out.across = std::cos(ax) * std::sin(ay);
  out.up = std::sin(ax);
  out.depth = std::clamp(depth, 0.0, std::max(plot.width, plot.height) * 1.5);
  double dx = out.across * out.depth, dy = out.up * out.depth;
  // Without right-angle axes, far parts shrink toward the middle of the
  // back by the perspective.
  out.shrink = look.right_angles ? 0 : std::clamp(look.perspective / 240.0, 0.0, 1.0) * 0.35;
  out.front = {plot.x + std::max(-dx, 0.0), plot.y + std::max(dy, 0.0), plot.width - std::fabs(dx),
               plot.height - std::fabs(dy)};
  if (out.front.width < plot.width * 0.55 || out.front.height < plot.height * 0.55) {
    // A view turned or tilted too far keeps more than half the plot for
    // its face.
    const double f = std::min(plot.width * 0.45 / std::max(std::fabs(dx), 1e-9),
                              plot.height * 0.45 / std::max(std::fabs(dy), 1e-9));
    out.depth *= std::min(f, 1.0);
    dx = out.across * out.depth;
    dy = out.up * out.depth;
    out.front = {plot.x + std::max(-dx, 0.0), plot.y + std::max(dy, 0.0), plot.width - std::fabs(dx),
                 plot.height - std::fabs(dy)};
  }
  return out;
}

ChartPoint project_depth(const DepthProjection& p, ChartPoint front, double z) {
  ChartPoint out{front.x + p.across * z, front.y - p.up * z};
  if (p.shrink > 0 && p.depth > 0) {
    const double f = 1 - p.shrink * z / p.depth;
    const ChartPoint centre{p.front.x + p.front.width / 2 + p.across * z, p.front.y + p.front.height / 2 - p.up * z};
    out = {centre.x + (out.x - centre.x) * f, centre.y + (out.y - centre.y) * f};
  }
  return out;
}

std::vector<ChartPath> depth_walls(const DepthProjection& p, const DepthWallFills& fills) {
  const PlotRect& f = p.front;
  const double d = p.depth;
  const ChartPoint bl{f.x, f.y + f.height}, br{f.x + f.width, f.y + f.height}, tl{f.x, f.y}, tr{f.x + f.width, f.y};
  const ChartColor edge{0.75, 0.75, 0.75, 1};
  std::vector<ChartPath> out;
  auto wall = [&](std::vector<ChartPoint> corners, const std::optional<ChartColor>& fill) {
    ChartPath path = polygon_path(corners, fill.value_or(ChartColor{1, 1, 1, 0}), edge, 0.5);
    if (!fill) path.fill.reset();
    out.push_back(std::move(path));
  };
  wall({project_depth(p, bl, d), project_depth(p, br, d), project_depth(p, tr, d), project_depth(p, tl, d)},
       fills.back);
  const bool left_side = p.across >= 0;
  const ChartPoint sb = left_side ? bl : br, st = left_side ? tl : tr;
  wall({sb, project_depth(p, sb, d), project_depth(p, st, d), st}, fills.side);
  wall({bl, br, project_depth(p, br, d), project_depth(p, bl, d)}, fills.floor);
  return out;
}

void gridlines_on_walls(const DepthProjection& p, std::vector<ChartPath>& gridlines) {
  std::vector<ChartPath> out;
  const PlotRect& f = p.front;
  const double d = p.depth;
  const double side_x = p.across >= 0 ? f.x : f.x + f.width;
  for (ChartPath& line : gridlines) {
    const std::vector<ChartPoint> ends = path_corners(line.segments);
    if (ends.size() != 2) {
      out.push_back(std::move(line));
      continue;
    }
    ChartPath back = line, side = line;
    if (std::fabs(ends[0].y - ends[1].y) < 1e-9) {
      // A value gridline runs along the side wall and across the back.
      const ChartPoint at{side_x, ends[0].y};
      side.segments = polyline_path({at, project_depth(p, at, d)}, false);
      back.segments = polyline_path({project_depth(p, {f.x, ends[0].y}, d), project_depth(p, {f.x + f.width, ends[0].y}, d)},
                                    false);
      out.push_back(std::move(side));
      out.push_back(std::move(back));
    } else {
      // A category gridline runs up the back and across the floor.
      const double x = ends[0].x;
      back.segments = polyline_path({project_depth(p, {x, f.y + f.height}, d), project_depth(p, {x, f.y}, d)}, false);
      side.segments = polyline_path({{x, f.y + f.height}, project_depth(p, {x, f.y + f.height}, d)}, false);
      out.push_back(std::move(side));
      out.push_back(std::move(back));
    }
  }
  gridlines = std::move(out);
}

void emit_depth_bar(const DepthProjection& p, const BarRectangle& bar, bool columns, double z0, double z1,
                    std::string_view shape, const ChartColor& colour, const std::optional<LinePaint>& outline,
                    std::vector<ChartPath>& out) {
  std::optional<ChartColor> stroke;
  double width = 0;
  if (outline && !outline->hidden) {
    stroke = ChartColor{outline->red, outline->green, outline->blue, outline->alpha};
    width = outline->width > 0 ? outline->width : 0.75;
  }
  const PlotRect& r = bar.rect;
  // The base and the tip of the bar, each a rectangle across its width
  // and depth; a cone or pyramid narrows to its tip (to the axis' maximum
  // for the ...ToMax shapes, here its own tip).
  const bool narrows = shape.starts_with("cone") || shape.starts_with("pyramid");
  const bool round = shape.starts_with("cone") || shape == "cylinder";
  const double zm = (z0 + z1) / 2;
  auto at = [&](double along, double across, double z) {
    // `along` runs from base (0) to tip (1), `across` over the bar's width.
    const double x = columns ? r.x + across * r.width : bar.base.x + (bar.tip.x - bar.base.x) * along;
    const double y = columns ? bar.base.y + (bar.tip.y - bar.base.y) * along : r.y + across * r.height;
    return project_depth(p, {x, y}, z);
  };
  if (round) {
    // An ellipse at the base and at the tip, joined by their outer sides.
    const int n = 24;
    auto ring = [&](double along, double scale) {
      std::vector<ChartPoint> pts;
      for (int i = 0; i < n; ++i) {
        const double t = kTwoPi * i / n;
        const double across = 0.5 + 0.5 * scale * std::cos(t);
        const double z = zm + (z1 - z0) / 2 * scale * std::sin(t);
        pts.push_back(at(along, across, z));
      }
      return pts;
    };
    const std::vector<ChartPoint> base = ring(0, 1), tip = ring(1, narrows ? 0 : 1);
    std::vector<ChartPoint> both = base;
    both.insert(both.end(), tip.begin(), tip.end());
    // The body: the outline of both rings (their convex hull).
    const std::vector<ChartPoint> h = convex_hull(std::move(both));
    out.push_back(polygon_path(h, shaded(colour, 0.85), stroke, width));
    if (!narrows) out.push_back(polygon_path(tip, shaded(colour, 1.15), stroke, width));
    return;
  }
  const double inset = narrows ? 0.5 : 0;
  // The eight corners: base (b) and tip (t), front (f) and back (k), low
  // and high side across the width.
  const ChartPoint bf0 = at(0, 0, z0), bf1 = at(0, 1, z0), bk0 = at(0, 0, z1), bk1 = at(0, 1, z1);
  const double zt0 = z0 + (zm - z0) * inset * 2, zt1 = z1 - (z1 - zm) * inset * 2;
  const ChartPoint tf0 = at(1, inset, zt0), tf1 = at(1, 1 - inset, zt0), tk0 = at(1, inset, zt1),
                   tk1 = at(1, 1 - inset, zt1);
  // The faces seen from the front, the side the view turns to and the
  // tip's end (for a column, its top when it rises).
  const bool rises = columns ? bar.tip.y <= bar.base.y : bar.tip.x >= bar.base.x;
  const bool right = p.across >= 0;
  std::vector<ChartPath> faces;
  if (columns) {
    faces.push_back(polygon_path(right ? std::vector{bf1, bk1, tk1, tf1} : std::vector{bf0, bk0, tk0, tf0},
                                 shaded(colour, 0.75), stroke, width));
    if (rises) faces.push_back(polygon_path({tf0, tf1, tk1, tk0}, shaded(colour, 1.2), stroke, width));
    else faces.push_back(polygon_path({bf0, bf1, bk1, bk0}, shaded(colour, 1.2), stroke, width));
  } else {
    // A bar's top edge is at the low side across (its rectangle's top).
    faces.push_back(polygon_path(p.up >= 0 ? std::vector{bf0, bk0, tk0, tf0} : std::vector{bf1, bk1, tk1, tf1},
                                 shaded(colour, 1.2), stroke, width));
    faces.push_back(polygon_path(rises == right ? std::vector{tf0, tf1, tk1, tk0} : std::vector{bf0, bf1, bk1, bk0},
                                 shaded(colour, 0.75), stroke, width));
    if (p.up < 0) std::swap(faces[0], faces[1]);
  }
  for (ChartPath& face : faces) out.push_back(std::move(face));
  out.push_back(polygon_path({bf0, bf1, tf1, tf0}, colour, stroke, width));
}

std::vector<ChartPath> pie_depth_sides(const std::vector<PieSlice>& slices, const ChartPalette& palette,
                                       const PlotRect& disc, double tilt, double thickness) {
  std::vector<ChartPath> out;
  const double cx = disc.x + disc.width / 2, cy = disc.y + disc.height / 2;
  const double r = std::min(disc.width, disc.height) / 2;
  // The front half of the rim shows (angles 0 to pi, y downward), nearest
  // the front last.
  std::vector<const PieSlice*> order;
  for (const PieSlice& s : slices) order.push_back(&s);
  auto distance = [](const PieSlice* s) {
    const double m = std::remainder((s->start_angle + s->end_angle) / 2 - kHalfPi, kTwoPi);
    return std::fabs(m);
  };
  std::sort(order.begin(), order.end(), [&](const PieSlice* a, const PieSlice* b) { return distance(a) > distance(b); });
  for (const PieSlice* s : order) {
    auto colour = point_colour(palette, s->series, s->point_index);
    if (!colour) continue;
    // The slice's span within each turn's front half.
    for (int turn = -1; turn <= 1; ++turn) {
      const double lo = std::max(s->start_angle, turn * kTwoPi), hi = std::min(s->end_angle, turn * kTwoPi + kHalfPi * 2);
      if (hi <= lo) continue;
      std::vector<ChartPoint> band;
      const int n = std::max(2, static_cast<int>(std::ceil((hi - lo) / 0.1)));
      for (int i = 0; i <= n; ++i) {
        const double a = lo + (hi - lo) * i / n;
        band.push_back({cx + r * std::cos(a), cy + r * std::sin(a) * tilt});
      }
      for (int i = n; i >= 0; --i) {
        const double a = lo + (hi - lo) * i / n;
        band.push_back({cx + r * std::cos(a), cy + r * std::sin(a) * tilt + thickness});
      }
      out.push_back(polygon_path(band, shaded(*colour, 0.7)));
    }
  }
  return out;
}

ChartResult<std::vector<ChartPath>> depth_category_marks(const PlotFamily& family, const DepthProjection& p,
                                                         DisplayBlanksAs blanks, const FamilyAxisScales& scales,
                                                         const ChartPalette& palette, double filled) {
  KAVLO_TRY_ASSIGN(auto cp, category_points(family, blanks, scales));
  const bool area = family.kind == PlotFamilyKind::Area;
  const bool rows = !area || family.grouping == LineGrouping::Standard;
  const std::size_t n = cp.points.size();
  const double row = p.depth / static_cast<double>(rows ? std::max<std::size_t>(n, 1) : 1);
  const double body = row * filled;
  std::vector<ChartPath> out;
  for (std::size_t step = 0; step < n; ++step) {
    // Far rows first; stacked areas in their order.
    const std::size_t k = rows ? n - 1 - step : step;
    if (k >= palette.series.size()) continue;
    const ChartColor colour =
        !area && k < palette.lines.size() ? palette.lines[k] : palette.series[k];
    const double z0 = (rows ? static_cast<double>(k) : 0) * row + (row - body) / 2, z1 = z0 + body;
    const auto& points = cp.points[k];
    // Each run of neighbouring categories is one ribbon or slab.
    std::size_t start = 0;
    while (start < points.size()) {
      std::size_t end = start + 1;
      while (end < points.size() && points[end].index == points[end - 1].index + 1) ++end;
      std::vector<std::pair<std::uint32_t, double>> tops, bases;
      for (std::size_t i = start; i < end; ++i) {
        tops.emplace_back(points[i].index, points[i].top);
        bases.emplace_back(points[i].index, area ? points[i].base : points[i].top);
      }
      start = end;
      KAVLO_TRY_ASSIGN(auto top, map_category_points(tops, cp.count, scales.category_reversed, p.front, cp.range,
                                                     scales.categories_on_ticks));
      KAVLO_TRY_ASSIGN(auto base, map_category_points(bases, cp.count, scales.category_reversed, p.front, cp.range,
                                                      scales.categories_on_ticks));
      for (std::size_t i = 0; i + 1 < top.size(); ++i)
        out.push_back(polygon_path({project_depth(p, top[i], z0), project_depth(p, top[i + 1], z0),
                                    project_depth(p, top[i + 1], z1), project_depth(p, top[i], z1)},
                                   shaded(colour, area ? 1.2 : 1.0), shaded(colour, 0.8), 0.5));
      if (!area || top.empty()) continue;
      const ChartPoint last_top = top.back(), last_base = base.back();
      out.push_back(polygon_path({project_depth(p, last_top, z0), project_depth(p, last_base, z0),
                                  project_depth(p, last_base, z1), project_depth(p, last_top, z1)},
                                 shaded(colour, 0.75)));
      std::vector<ChartPoint> face;
      for (const ChartPoint& q : top) face.push_back(project_depth(p, q, z0));
      for (auto it = base.rbegin(); it != base.rend(); ++it) face.push_back(project_depth(p, *it, z0));
      out.push_back(polygon_path(face, colour));
    }
  }
  return out;
}

void tilt_points(std::vector<ChartPath>& paths, double cy, double tilt) {
  for (ChartPath& path : paths)
    for (PathSegment& s : path.segments)
      for (auto& q : s.points) q.y = cy + (q.y - cy) * tilt;
}

}  // namespace kavlo::chart
