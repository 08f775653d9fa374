// Surface charts drawn: the grid of values (a category's value in each
// series) is split into triangles, four to a cell about its middle, over
// which the value runs linearly; each triangle is cut at the band edges and
// every piece filled in its band's colour (a wireframe draws the lines
// where the bands meet instead). Seen from above the grid fills the plot,
// series upward; in depth it is a mesh over the floor, the value its height.
#include "chart/geometry_surface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

#include "base/limits.h"

namespace kavlo::chart {

namespace {

// A point of the grid: its category and series positions (in steps of the
// grid) and its value.
struct GridPoint {
  double u = 0, s = 0, f = 0;
};

using Polygon = std::vector<GridPoint>;

// The part of `polygon` where the value is at least (`above`) or at most
// `level`.
Polygon clip_at(const Polygon& polygon, double level, bool above) {
  Polygon out;
  const std::size_t n = polygon.size();
  auto inside = [&](const GridPoint& p) { return above ? p.f >= level : p.f <= level; };
  for (std::size_t k = 0; k < n; ++k) {
    const GridPoint& a = polygon[k];
    const GridPoint& b = polygon[(k + 1) % n];
    if (inside(a)) out.push_back(a);
    if (inside(a) != inside(b)) {
      const double t = (level - a.f) / (b.f - a.f);
      out.push_back({a.u + (b.u - a.u) * t, a.s + (b.s - a.s) * t, level});
    }
  }
  return out;
}

// The band a value stands in.
std::size_t band_of(const std::vector<double>& edges, double f) {
  const auto it = std::upper_bound(edges.begin(), edges.end(), f);
  const std::size_t k = it == edges.begin() ? 0 : static_cast<std::size_t>(it - edges.begin()) - 1;
  return std::min(k, edges.size() - 2);
}

ChartColor colour_of(const LinePaint& paint) { return {paint.red, paint.green, paint.blue, paint.alpha}; }

// The grid's values, by series then category; unset where a point is
// missing (a blank the chart does not draw as zero).
struct SurfaceGrid {
  std::uint32_t categories = 0, series = 0;
  std::vector<std::optional<double>> values;
  const std::optional<double>& at(std::uint32_t i, std::uint32_t j) const { return values[j * categories + i]; }
};

ChartResult<SurfaceGrid> read_grid(const PlotFamily& family, DisplayBlanksAs blanks) {
  SurfaceGrid grid;
  KAVLO_TRY_ASSIGN(grid.categories, logical_point_count(family.series));
  grid.series = static_cast<std::uint32_t>(family.series.size());
  if (static_cast<double>(grid.categories) * grid.series > static_cast<double>(base::kMaxChartSurfacePoints))
    return std::unexpected(invalid_value("c:surfaceChart",
                                         "surface grid of " + std::to_string(grid.categories) + " x " +
                                             std::to_string(grid.series) + " points exceeds " +
                                             std::to_string(base::kMaxChartSurfacePoints)));
  grid.values.assign(static_cast<std::size_t>(grid.categories) * grid.series,
                     blanks == DisplayBlanksAs::Zero ? std::optional<double>(0) : std::nullopt);
  for (std::uint32_t j = 0; j < grid.series; ++j)
    for (const auto& [index, value] : read_number_cache(values_of(family.series[j])).points)
      if (index < grid.categories && std::isfinite(value)) grid.values[j * grid.categories + index] = value;
  // A single series (or category) is drawn as a strip across the plot: its
  // values stand at both edges.
  if (grid.series == 1) {
    grid.values.insert(grid.values.end(), grid.values.begin(), grid.values.end());
    grid.series = 2;
  }
  if (grid.categories == 1) {
    std::vector<std::optional<double>> wide;
    for (const auto& v : grid.values) wide.insert(wide.end(), {v, v});
    grid.values = std::move(wide);
    grid.categories = 2;
  }
  return grid;
}

// The value range of the grid's points.
std::optional<std::pair<double, double>> grid_range(const SurfaceGrid& grid) {
  std::optional<std::pair<double, double>> out;
  for (const auto& v : grid.values) {
    if (!v) continue;
    if (!out) out = std::pair{*v, *v};
    out->first = std::min(out->first, *v);
    out->second = std::max(out->second, *v);
  }
  return out;
}

// The four triangles of the cell from (i, j), about its middle, in the
// order they are painted: the back one, the sides, the front one; none
// where a corner is missing.
std::vector<Polygon> cell_triangles(const SurfaceGrid& grid, std::uint32_t i, std::uint32_t j, bool left_first) {
  const auto& a = grid.at(i, j);
  const auto& b = grid.at(i + 1, j);
  const auto& c = grid.at(i + 1, j + 1);
  const auto& d = grid.at(i, j + 1);
  if (!a || !b || !c || !d) return {};
  const double u = i, s = j;
  const GridPoint pa{u, s, *a}, pb{u + 1, s, *b}, pc{u + 1, s + 1, *c}, pd{u, s + 1, *d};
  const GridPoint m{u + 0.5, s + 0.5, (*a + *b + *c + *d) / 4};
  std::vector<Polygon> out{{pc, pd, m}};
  if (left_first) {
    out.push_back({pd, pa, m});
    out.push_back({pb, pc, m});
  } else {
    out.push_back({pb, pc, m});
    out.push_back({pd, pa, m});
  }
  out.push_back({pa, pb, m});
  return out;
}

// Where the surface's points stand: the fractions of the width (categories)
// and of the depth or height (series) of grid positions, and where a value
// stands.
struct SurfacePlace {
  const SurfaceGrid* grid = nullptr;
  PlotRect plot;
  const DepthProjection* projection = nullptr;
  AxisRange range;
  bool on_ticks = false, reversed = false, series_reversed = false;

  static double fraction(double step, std::uint32_t count, bool on_ticks) {
    if (on_ticks) return count > 1 ? step / (count - 1) : 0.5;
    return (step + 0.5) / std::max<std::uint32_t>(count, 1);
  }
  double across(double u) const {
    const double f = fraction(u, grid->categories, on_ticks);
    return reversed ? 1 - f : f;
  }
  double back(double s) const {
    const double f = fraction(s, grid->series, on_ticks);
    return series_reversed ? 1 - f : f;
  }
  ChartResult<ChartPoint> at(const GridPoint& p) const {
    if (!projection) return ChartPoint{plot.x + across(p.u) * plot.width, plot.y + (1 - back(p.s)) * plot.height};
    const PlotRect& f = projection->front;
    const double v = std::clamp(p.f, std::min(range.minimum, range.maximum), std::max(range.minimum, range.maximum));
    KAVLO_TRY_ASSIGN(const double y, map_y_coordinate(range.reversed, v, range.minimum, range.maximum, f.y, f.height));
    return project_depth(*projection, {f.x + across(p.u) * f.width, y}, back(p.s) * projection->depth);
  }
  // The point in space: across, up and back, in points (for the shading).
  std::array<double, 3> space(const GridPoint& p) const {
    const PlotRect& f = projection->front;
    const double span = range.maximum - range.minimum;
    const double up = span != 0 ? (p.f - range.minimum) / span * f.height : 0;
    return {across(p.u) * f.width, up, back(p.s) * projection->depth};
  }
};

// A face's colour lit from above, the left and the front: lighter as it
// faces the light.
ChartColor lit(const ChartColor& c, const SurfacePlace& place, const Polygon& triangle) {
  const auto a = place.space(triangle[0]), b = place.space(triangle[1]), m = place.space(triangle[2]);
  const std::array<double, 3> e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{m[0] - a[0], m[1] - a[1], m[2] - a[2]};
  const std::array<double, 3> n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(length > 0)) return c;
  constexpr std::array<double, 3> light{-0.3, 0.85, -0.43};
  const double facing = std::fabs((n[0] * light[0] + n[1] * light[1] + n[2] * light[2]) / length);
  const double f = 0.75 + 0.35 * facing;
  auto one = [f](double v) { return std::clamp(f < 1 ? v * f : v + (1 - v) * (f - 1), 0.0, 1.0); };
  return {one(c.red), one(c.green), one(c.blue), c.alpha};
}

ChartResult<ChartPath> polygon_of(const Polygon& polygon, const SurfacePlace& place, const ChartColor& colour) {
  std::vector<ChartPoint> points;
  for (const GridPoint& p : polygon) {
    KAVLO_TRY_ASSIGN(const ChartPoint q, place.at(p));
    points.push_back(q);
  }
  // The piece's own colour round its edge closes the seams between pieces.
  return ChartPath{polyline_path(points, true), colour, colour, 0.5, {}};
}

ChartResult<ChartPath> line_of(const GridPoint& a, const GridPoint& b, const SurfacePlace& place,
                               const ChartColor& colour, double width) {
  KAVLO_TRY_ASSIGN(const ChartPoint p, place.at(a));
  KAVLO_TRY_ASSIGN(const ChartPoint q, place.at(b));
  return ChartPath{polyline_path({p, q}, false), std::nullopt, colour, width, {}};
}

// A band's line: its own, else its fill's colour.
std::pair<ChartColor, double> band_line(const SurfaceLook& surface, std::size_t k) {
  if (k < surface.lines.size() && surface.lines[k] && !surface.lines[k]->hidden)
    return {colour_of(*surface.lines[k]), surface.lines[k]->width > 0 ? surface.lines[k]->width : 1.0};
  return {k < surface.fills.size() ? colour_of(surface.fills[k]) : ChartColor{0, 0, 0, 1}, 1.0};
}

// The filled pieces of a triangle, one per band it crosses.
ChartResult<void> fill_triangle(const Polygon& triangle, const SurfaceLook& surface, const SurfacePlace& place,
                                std::vector<ChartPath>& out) {
  const std::vector<double>& edges = surface.edges;
  double lo = triangle[0].f, hi = triangle[0].f;
  for (const GridPoint& p : triangle) lo = std::min(lo, p.f), hi = std::max(hi, p.f);
  const std::size_t first = band_of(edges, lo), last = band_of(edges, hi);
  for (std::size_t k = first; k <= last; ++k) {
    Polygon piece = triangle;
    if (k > first) piece = clip_at(piece, edges[k], true);
    if (k < last) piece = clip_at(piece, edges[k + 1], false);
    if (piece.size() < 3 || k >= surface.fills.size() || surface.fills[k].hidden) continue;
    ChartColor colour = colour_of(surface.fills[k]);
    if (place.projection) colour = lit(colour, place, triangle);
    KAVLO_TRY_ASSIGN(ChartPath path, polygon_of(piece, place, colour));
    out.push_back(std::move(path));
  }
  return {};
}

// The lines where a triangle's bands meet, each in the colour of the band
// below it.
ChartResult<void> outline_triangle(const Polygon& triangle, const SurfaceLook& surface, const SurfacePlace& place,
                                   std::vector<ChartPath>& out) {
  const std::vector<double>& edges = surface.edges;
  for (std::size_t k = 1; k + 1 < edges.size(); ++k) {
    const double level = edges[k];
    std::vector<GridPoint> ends;
    for (std::size_t e = 0; e < 3; ++e) {
      const GridPoint& a = triangle[e];
      const GridPoint& b = triangle[(e + 1) % 3];
      if ((a.f < level) == (b.f < level)) continue;
      const double t = (level - a.f) / (b.f - a.f);
      ends.push_back({a.u + (b.u - a.u) * t, a.s + (b.s - a.s) * t, level});
    }
    if (ends.size() != 2) continue;
    const auto [colour, width] = band_line(surface, k - 1);
    KAVLO_TRY_ASSIGN(ChartPath path, line_of(ends[0], ends[1], place, colour, width));
    out.push_back(std::move(path));
  }
  return {};
}

// A grid line of the mesh from a to b, in pieces coloured by the band each
// stands in.
ChartResult<void> mesh_line(const GridPoint& a, const GridPoint& b, const SurfaceLook& surface,
                            const SurfacePlace& place, std::vector<ChartPath>& out) {
  const std::vector<double>& edges = surface.edges;
  std::vector<double> cuts{0, 1};
  if (a.f != b.f)
    for (std::size_t k = 1; k + 1 < edges.size(); ++k) {
      const double t = (edges[k] - a.f) / (b.f - a.f);
      if (t > 0 && t < 1) cuts.push_back(t);
    }
  std::sort(cuts.begin(), cuts.end());
  auto along = [&](double t) { return GridPoint{a.u + (b.u - a.u) * t, a.s + (b.s - a.s) * t, a.f + (b.f - a.f) * t}; };
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const GridPoint p = along(cuts[k]), q = along(cuts[k + 1]);
    const auto [colour, width] = band_line(surface, band_of(edges, (p.f + q.f) / 2));
    KAVLO_TRY_ASSIGN(ChartPath path, line_of(p, q, place, colour, width));
    out.push_back(std::move(path));
  }
  return {};
}

ChartResult<void> too_many_pieces(std::size_t count) {
  return std::unexpected(invalid_value("c:surfaceChart", "surface piece count " + std::to_string(count) +
                                                             " exceeds " +
                                                             std::to_string(base::kMaxChartSurfacePieces)));
}

}  // namespace

ChartResult<std::vector<double>> surface_band_edges(const PlotFamily& family, const std::vector<ChartAxis>& axes,
                                                    const ChartLook& look, double length) {
  const ChartAxis* axis = nullptr;
  std::optional<double> unit;
  for (std::size_t k = 0; k < axes.size(); ++k)
    if (axes[k].kind == AxisKind::Value) {
      axis = &axes[k];
      if (k < look.axes.size()) unit = look.axes[k].major_unit;
      break;
    }
  if (!axis) return std::unexpected(invalid_value("c:valAx", "surface chart has no value axis"));
  KAVLO_TRY_ASSIGN(const SurfaceGrid grid, read_grid(family, DisplayBlanksAs::Gap));
  const auto range = grid_range(grid).value_or(std::pair{0.0, 1.0});
  // A unit that would cut the values into more bands than can be drawn is
  // not taken.
  const double most = static_cast<double>(base::kMaxChartSurfaceBands);
  if (unit && !(*unit > 0 && (range.second - range.first) / *unit < most)) unit.reset();
  KAVLO_TRY_ASSIGN(const AxisScale scale,
                   value_axis_scale_for(family, *axis, range.first, range.second, unit, length, 10, false));
  std::vector<double> edges = scale.ticks;
  if (edges.size() < 2) edges = {scale.minimum, scale.maximum > scale.minimum ? scale.maximum : scale.minimum + 1};
  if (edges.size() - 1 > base::kMaxChartSurfaceBands)
    return std::unexpected(invalid_value("c:majorUnit", "surface band count " + std::to_string(edges.size() - 1) +
                                                            " exceeds " + std::to_string(base::kMaxChartSurfaceBands)));
  return edges;
}

ChartResult<void> prepare_surface_look(const ChartSpace& view, ChartLook& look, SurfaceLook& surface, double length) {
  KAVLO_TRY_ASSIGN(const PlotFamily* family, drawable_plot_family(view));
  const auto& axes = view.chart.plot_area.axes;
  KAVLO_TRY_ASSIGN(surface.edges, surface_band_edges(*family, axes, look, length));
  for (std::size_t k = 0; k < axes.size() && k < look.axes.size(); ++k) {
    if (axes[k].kind == AxisKind::Value) {
      if (!look.axes[k].major_unit && surface.edges.size() > 2)
        look.axes[k].major_unit = surface.edges[1] - surface.edges[0];
      look.axes[k].categories_on_ticks = true;
    } else {
      if (!axes[k].deleted) surface.series_text = look.axes[k].text;
      // Seen from above, the category axis runs along the plot's edge.
      if (!surface.depth) look.axes[k].crosses = AxisCrossing::Min;
    }
  }
  look.depth_flattened = true;
  return {};
}

std::string surface_band_text(double low, double high) {
  return format_number_or_general("General", low, nullptr) + "-" + format_number_or_general("General", high, nullptr);
}

std::vector<LegendEntry> surface_legend_entries(const SurfaceLook& surface, const std::vector<std::uint32_t>& deleted) {
  std::vector<LegendEntry> out;
  for (std::size_t k = 0; k + 1 < surface.edges.size() && k < surface.fills.size(); ++k)
    if (std::find(deleted.begin(), deleted.end(), k) == deleted.end())
      out.push_back({surface_band_text(surface.edges[k], surface.edges[k + 1]), colour_of(surface.fills[k]), k, 0});
  return out;
}

double surface_series_room(const PlotFamily& family, const ChartLook& look, const LabelMeasure& measure) {
  if (!look.surface || look.surface->series_axis_deleted) return 0;
  const ChartTextStyle& style = look.surface->series_text;
  double widest = 0;
  for (const std::string& name : legend_entry_texts(family))
    widest = std::max(widest, measure(chart_label(name, style, 0, 0)));
  return widest > 0 ? widest + 8 + style.size * 0.5 : 0;
}

double surface_depth(const PlotRect& plot, const DepthLook& look) {
  return std::min(plot.width, plot.height) * 0.8 * std::clamp(look.depth_percent, 20.0, 2000.0) / 100;
}

ChartResult<void> surface_marks(const PlotFamily& family, const ChartLook& look, const FamilyAxisScales& scales,
                                const PlotRect& plot, const DepthProjection* projection,
                                std::vector<ChartPath>& marks, std::vector<ChartLabel>& texts) {
  if (!look.surface || look.surface->edges.size() < 2) return {};
  const SurfaceLook& surface = *look.surface;
  KAVLO_TRY_ASSIGN(const SurfaceGrid grid, read_grid(family, DisplayBlanksAs::Gap));
  const AxisRange bands{surface.edges.front(), surface.edges.back()};
  SurfacePlace place{&grid, plot, projection, scales.primary.value_or(bands), scales.categories_on_ticks,
                     scales.category_reversed, surface.series_reversed};
  // Far cells first: the back rows, and in each row the side the depth
  // turns away from.
  bool left_first = true;
  if (projection) {
    const ChartPoint near = project_depth(*projection, {projection->front.x, projection->front.y}, 0);
    const ChartPoint far = project_depth(*projection, {projection->front.x, projection->front.y}, projection->depth);
    left_first = (far.x >= near.x) != place.reversed;
  }
  if (grid.categories >= 2 && grid.series >= 2) {
    for (std::uint32_t row = 0; row + 1 < grid.series; ++row) {
      const std::uint32_t j = projection && !place.series_reversed ? grid.series - 2 - row : row;
      for (std::uint32_t step = 0; step + 1 < grid.categories; ++step) {
        const std::uint32_t i = left_first ? step : grid.categories - 2 - step;
        std::vector<Polygon> triangles = cell_triangles(grid, i, j, left_first);
        if (place.series_reversed) std::reverse(triangles.begin(), triangles.end());
        for (const Polygon& triangle : triangles) {
          if (!surface.wireframe) KAVLO_TRY(fill_triangle(triangle, surface, place, marks));
          else if (!projection) KAVLO_TRY(outline_triangle(triangle, surface, place, marks));
        }
        if (marks.size() > base::kMaxChartSurfacePieces) return too_many_pieces(marks.size());
      }
    }
  }
  if (marks.size() > base::kMaxChartSurfacePieces) return too_many_pieces(marks.size());
  if (surface.wireframe && projection) {
    // The mesh: a line along each series' row and along each category.
    for (std::uint32_t j = 0; j < grid.series; ++j)
      for (std::uint32_t i = 0; i < grid.categories; ++i) {
        const auto& v = grid.at(i, j);
        if (!v) continue;
        const GridPoint p{static_cast<double>(i), static_cast<double>(j), *v};
        if (i + 1 < grid.categories)
          if (const auto& w = grid.at(i + 1, j)) KAVLO_TRY(mesh_line(p, {p.u + 1, p.s, *w}, surface, place, marks));
        if (j + 1 < grid.series)
          if (const auto& w = grid.at(i, j + 1)) KAVLO_TRY(mesh_line(p, {p.u, p.s + 1, *w}, surface, place, marks));
        if (marks.size() > base::kMaxChartSurfacePieces) return too_many_pieces(marks.size());
      }
  }
  if (surface.series_axis_deleted) return {};
  // The series names: beside the plot at each row's height, or along the
  // floor's edge at each row's depth.
  const ChartTextStyle& style = look.surface->series_text;
  const std::vector<std::string> names = legend_entry_texts(family);
  for (std::uint32_t j = 0; j < grid.series && j < names.size(); ++j) {
    const double b = place.back(j);
    if (!projection) {
      texts.push_back(chart_label(names[j], style, plot.x + plot.width + 4,
                                  plot.y + (1 - b) * plot.height + style.size * 0.35));
      continue;
    }
    const PlotRect& f = projection->front;
    const ChartPoint near = project_depth(*projection, {f.x + f.width, f.y + f.height}, 0);
    const ChartPoint far = project_depth(*projection, {f.x + f.width, f.y + f.height}, projection->depth);
    const bool right = far.x >= near.x;
    const ChartPoint corner{right ? f.x + f.width : f.x, f.y + f.height};
    const ChartPoint at = project_depth(*projection, corner, b * projection->depth);
    // Off the edge, clear of the category label at its corner.
    const double off = 6 + style.size * 0.5;
    texts.push_back(chart_label(names[j], style, at.x + (right ? off : -off), at.y + style.size * 0.9,
                                right ? LabelAlign::Start : LabelAlign::End));
  }
  return {};
}

}  // namespace kavlo::chart
