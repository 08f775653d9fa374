// Chart geometry: pie and doughnut slices and the series marks of every
// plot family.
#include <algorithm>
#include <cmath>

#include "base/limits.h"
#include "chart/frame.h"
#include "chart/geometry.h"
#include "chart/geometry_internal.h"

namespace kavlo::chart {

namespace {

// Turns plot families into drawable paths: slices, bars, lines, areas, scatter marks and radar
// polygons. The palette overload of build_series_geometry is the entry point; it picks a branch by
// family kind, has a helper compute positions, then wraps the segments in paths with fill, stroke
// and dash from the palette. Series index k ties everything together, since colours, outlines,
// widths, dashes, markers and looks are all looked up by it, so helpers must keep series in family
// order. Coordinates have y growing downward, so increasing angles run clockwise. Paths are
// appended series by series, with a series' markers after its lines.
constexpr double kDegree = 0.017453292519943295;

PathSegment move_to(double x, double y) { return PathSegment{SegmentKind::Move, {{{x, y}, {}, {}}}}; }
PathSegment line_to(double x, double y) { return PathSegment{SegmentKind::Line, {{{x, y}, {}, {}}}}; }
PathSegment cubic_to(double x1, double y1, double x2, double y2, double x, double y) {
  return PathSegment{SegmentKind::Cubic, {{{x1, y1}, {x2, y2}, {x, y}}}};
}
PathSegment close_path() { return PathSegment{SegmentKind::ClosePath, {}}; }

// Fails when series k has no colour, so a palette that is too short stops the build instead of
// drawing in an arbitrary colour.
ChartResult<ChartColor> series_palette_colour(const std::vector<ChartColor>& colours, std::size_t k) {
  if (k >= colours.size())
    return std::unexpected(invalid_value("chart series palette", "missing resolved colour for series " + std::to_string(k)));
  return colours[k];
}

// The choice between the two lists is made once for the whole palette: as soon as `lines` has an
// entry it must cover series k too, because a missing line colour is an error here and does not
// fall back to the series colour.
ChartResult<ChartColor> line_colour(const ChartPalette& palette, std::size_t k) {
  return series_palette_colour(palette.lines.empty() ? palette.series : palette.lines, k);
}

// A width of zero or less counts as unstated, just like a missing one.
double line_width(const ChartPalette& palette, std::size_t k, double fallback) {
  return k < palette.line_widths.size() && palette.line_widths[k] > 0 ? palette.line_widths[k] : fallback;
}

// A filled mark of series k with the outline the series states.
ChartPath outlined(ChartPath path, const ChartPalette& palette, std::size_t k) {
  // A missing, unstated or hidden outline leaves the path exactly as it came in, including any
  // stroke it already has.
  if (k >= palette.outlines.size() || !palette.outlines[k] || palette.outlines[k]->hidden) return path;
  const LinePaint& line = *palette.outlines[k];
  path.stroke = ChartColor{line.red, line.green, line.blue, line.alpha};
  path.stroke_width = line.width > 0 ? line.width : 0.75;
  for (const double d : line.dash) path.dash.push_back(d * path.stroke_width);
  return path;
}

// The line of series k in colour `c`: its width (else `fallback`) and dash.
ChartPath series_stroke(std::vector<PathSegment> segments, const ChartColor& c, const ChartPalette& palette,
                        std::size_t k, double fallback) {
  const double width = line_width(palette, k, fallback);
  ChartPath out{std::move(segments), std::nullopt, c, width, {}};
  // Dashes scale with the width actually used, which may be the fallback.
  if (k < palette.line_dashes.size())
    for (const double d : palette.line_dashes[k]) out.dash.push_back(d * width);
  return out;
}

// The markers of series k: the symbol its c:marker states (else the
// automatic sequence), in its own fill or its line colour.
// A line through the points; smoothed, a cubic through each pair with the
// tangents of its neighbours (a Catmull-Rom curve).
std::vector<PathSegment> series_line(const std::vector<ChartPoint>& p, bool smooth) {
  // Two points have no neighbours to bend towards, so they are joined by a straight line even when
  // smoothing is on.
  if (!smooth || p.size() < 3) return polyline_path(p, false);
  std::vector<PathSegment> out;
  out.reserve(p.size());
  out.push_back(move_to(p[0].x, p[0].y));
  for (std::size_t k = 0; k + 1 < p.size(); ++k) {
    // At either end the missing neighbour is replaced by the end point itself, which keeps the
    // indexes in range and shortens the tangent there.
    const ChartPoint& a = k ? p[k - 1] : p[k];
    const ChartPoint& b = p[k];
    const ChartPoint& c = p[k + 1];
    const ChartPoint& d = k + 2 < p.size() ? p[k + 2] : p[k + 1];
    // Each control point lies a sixth of the distance between the neighbours away from its own
    // end. For (0,0), (6,6), (12,0) the first piece has a = b = (0,0), so its controls are (1,1)
    // and (4,6); the curve passes through every given point.
    out.push_back(cubic_to(b.x + (c.x - a.x) / 6, b.y + (c.y - a.y) / 6, c.x - (d.x - b.x) / 6, c.y - (d.y - b.y) / 6,
                           c.x, c.y));
  }
  return out;
}

// A setting on the series itself wins, even when it is false; only without one does the family
// decide, by its style for scatter and by its flag for lines.
bool series_smooth(const PlotFamily& family, const std::vector<SeriesLook>* looks, std::size_t k) {
  if (looks && k < looks->size() && (*looks)[k].smooth) return *(*looks)[k].smooth;
  if (family.kind == PlotFamilyKind::Scatter)
    return family.scatter_style == ScatterStyle::Smooth || family.scatter_style == ScatterStyle::SmoothMarker;
  return family.kind == PlotFamilyKind::Line && family.smooth;
}

void series_markers(const std::vector<ChartPoint>& points, const ChartPalette& palette, std::size_t k,
                    const std::vector<SeriesLook>* looks, const ChartColor& colour, std::vector<ChartPath>& out) {
  static constexpr std::string_view kAutomatic[] = {"diamond", "square", "triangle", "x", "star", "circle", "plus"};
  // The automatic symbols repeat after seven series, so k = 7 is a diamond again.
  std::string_view symbol = kAutomatic[k % std::size(kAutomatic)];
  double size = 7;
  if (looks && k < looks->size() && (*looks)[k].marker) {
    const ChartMarkerLook& m = *(*looks)[k].marker;
    // Symbol and size are overridden separately: a look that states only a size keeps the
    // automatic symbol.
    if (m.symbol) symbol = *m.symbol;
    if (m.size) size = *m.size;
  }
  if (symbol == "none") return;
  // Without a marker fill of its own, the series' markers take the colour passed in, which the
  // callers set to the line colour.
  const ChartColor fill = k < palette.markers.size() && palette.markers[k] ? *palette.markers[k] : colour;
  emit_symbol_marker_paths(points, symbol, size, fill, out);
}

// Scales the alpha already present instead of replacing it, so a half transparent colour becomes
// fainter still.
ChartColor with_alpha(ChartColor c, double factor) {
  c.alpha *= factor;
  return c;
}

ChartPath filled(std::vector<PathSegment> segments, const ChartColor& c) {
  return ChartPath{std::move(segments), c, std::nullopt, 0, {}};
}
ChartPath stroked(std::vector<PathSegment> segments, const ChartColor& c, double width) {
  return ChartPath{std::move(segments), std::nullopt, c, width, {}};
}

// Checks the cached values as they stand, before they are stacked or totalled, so that a nonfinite
// number is reported against its source and does not spread into the coordinates.
ChartResult<void> require_finite_series(const std::vector<ChartSeriesModel>& series) {
  for (const auto& s : series) KAVLO_TRY(require_finite_geometry_values(values_of(s).values, "c:val/c:numCache"));
  return {};
}

// The stacked points of a line or area family and the value range they are
// drawn on.

std::vector<std::uint32_t> indexes_of(const std::vector<StackedPoint>& points) {
  std::vector<std::uint32_t> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(p.index);
  return out;
}

}  // namespace

ChartResult<CategoryPoints> category_points(const PlotFamily& family, DisplayBlanksAs blanks,
                                            const FamilyAxisScales& scales) {
  CategoryPoints out;
  KAVLO_TRY_ASSIGN(auto values, collect_series_values(family.series));
  KAVLO_TRY_ASSIGN(out.count, logical_point_count(family.series));
  // Blanks have to be filled before stacking: a filled point then takes part in the stack, and its
  // own top rests on the series below it.
  if (blanks == DisplayBlanksAs::Zero) values = fill_blank_points(values, out.count);
  KAVLO_TRY_ASSIGN(out.points, stack_series_values(values, family.grouping != LineGrouping::Standard,
                                                   family.grouping == LineGrouping::PercentStacked));
  KAVLO_TRY_ASSIGN(out.range, value_range_or_span(scales, out.points));
  return out;
}

// --- slices

void append_arc_beziers(std::vector<PathSegment>& out, double cx, double cy, double r, double start, double end) {
  // Appends only the curves. The path must already stand at the start angle, and passing end
  // before start draws the arc backwards, which the inner edge of a doughnut relies on.
  const double sweep = std::fabs(end - start);
  double count = std::ceil(sweep / kHalfPi);
  // Written as a negated comparison so that a NaN sweep is caught along with a zero one; both give
  // a single piece. The cap below keeps the conversion to int in range for huge sweeps.
  if (!(count >= 1)) count = 1;
  const auto n = static_cast<int>(std::min(count, 1024.0));
  const double step = (end - start) / n;
  // This is the usual handle length for approximating a circular arc by a cubic. It takes the sign
  // of the step, so the handles point the right way for backward arcs too.
  const double k = 1.3333333333333333 * std::tan(step / 4) * r;
  for (int i = 0; i < n; ++i) {
    const double a = start + i * step, b = a + step;
    out.push_back(cubic_to(cx + r * std::cos(a) - k * std::sin(a), cy + r * std::sin(a) + k * std::cos(a),
                           cx + r * std::cos(b) + k * std::sin(b), cy + r * std::sin(b) - k * std::cos(b),
                           cx + r * std::cos(b), cy + r * std::sin(b)));
  }
}

ChartResult<std::vector<PieSlice>> build_pie_slices(std::uint16_t first_slice_angle, bool doughnut,
                                                    std::uint8_t hole_size,
                                                    const std::vector<ChartSeriesModel>& series, const PlotRect& plot) {
  if (series.empty()) return std::unexpected(missing_element("c:ser"));
  KAVLO_TRY(require_finite_series(series));
  const double r = std::min(plot.width, plot.height) / 2;
  const double cx = plot.x + plot.width / 2, cy = plot.y + plot.height / 2;
  // Angle 0 points right in these coordinates, so a quarter turn is taken off to make a first
  // slice angle of 0 start at twelve o'clock.
  const double a0 = first_slice_angle * kDegree - kHalfPi;
  const double ri = doughnut ? hole_size * r / 100 : 0;
  // Labels sit midway across the ring of a doughnut, or two thirds out in a pie. With r = 100 and
  // a hole size of 50, ri is 50 and the label radius 75; a pie of that size uses about 66.7.
  const double label_radius = doughnut ? (r + ri) / 2 : 2 * r / 3;
  std::vector<PieSlice> out;
  // A pie shows its first series only.
  const std::size_t shown = doughnut ? series.size() : 1;
  for (std::size_t s = 0; s < shown; ++s) {
    // The limit is tested on the raw cache, before it is read into points and before any slice is
    // built.
    const std::size_t count = values_of(series[s]).values.size();
    if (count > base::kMaxChartPieSlices)
      return std::unexpected(invalid_value("pie and doughnut slices", "slice count " + std::to_string(count) +
                                                                       " exceeds " +
                                                                       std::to_string(base::kMaxChartPieSlices)));
    const SeriesValues values = read_number_cache(values_of(series[s]));
    double total = 0;
    // Only positive values count towards the total, matching the loop below that skips the others;
    // if the two tests differed, the slices would no longer add up to a full turn. The sum is
    // checked as it grows because finite values can still overflow together.
    for (const auto& [i, v] : values.points)
      if (v > 0) {
        total += v;
        if (!std::isfinite(total))
          return std::unexpected(invalid_value("chart geometry aggregate", "pie value total is nonfinite"));
      }
    // A series without a positive value yields no slices, and leaving here also avoids dividing by
    // zero.
    if (total <= 0) continue;
    double a = a0;
    for (const auto& [i, v] : values.points) {
      if (!(v > 0)) continue;
      // Values 1 and 3 total 4, so they sweep a quarter and three quarters of the turn, each
      // starting where the last one ended.
      const double b = a + v / total * kTwoPi;
      PieSlice slice;
      if (doughnut) {
        slice.path.push_back(move_to(cx + r * std::cos(a), cy + r * std::sin(a)));
        append_arc_beziers(slice.path, cx, cy, r, a, b);
        // The ring piece is one closed outline: out along the outer arc, across to the hole at
        // angle b, then back along the inner arc to angle a.
        slice.path.push_back(line_to(cx + ri * std::cos(b), cy + ri * std::sin(b)));
        append_arc_beziers(slice.path, cx, cy, ri, b, a);
      } else {
        slice.path.push_back(move_to(cx, cy));
        slice.path.push_back(line_to(cx + r * std::cos(a), cy + r * std::sin(a)));
        append_arc_beziers(slice.path, cx, cy, r, a, b);
      }
      slice.path.push_back(close_path());
      const double m = (a + b) / 2;
      slice.series = s;
      // Keeps the index from the cache and not the slice's position, since skipped values leave
      // gaps and colours are looked up by point index.
      slice.point_index = i;
      slice.start_angle = a;
      slice.end_angle = b;
      slice.label_point = {cx + label_radius * std::cos(m), cy + label_radius * std::sin(m)};
      slice.inner_point = doughnut ? ChartPoint{cx + ri * std::cos(m), cy + ri * std::sin(m)} : ChartPoint{cx, cy};
      slice.outer_point = {cx + r * std::cos(m), cy + r * std::sin(m)};
      out.push_back(std::move(slice));
      a = b;
    }
  }
  return out;
}

// --- bars

ChartResult<std::vector<BarRectangle>> build_bar_rectangles(const PlotFamily& family, const PlotRect& plot,
                                                            const FamilyAxisScales& scales) {
  KAVLO_TRY(require_finite_series(family.series));
  KAVLO_TRY_ASSIGN(auto values, collect_series_values(family.series));
  KAVLO_TRY_ASSIGN(auto n, logical_point_count(family.series));
  const bool stacked =
      family.bar_grouping == BarGrouping::Stacked || family.bar_grouping == BarGrouping::PercentStacked;
  KAVLO_TRY_ASSIGN(auto points,
                   stack_series_values(values, stacked, family.bar_grouping == BarGrouping::PercentStacked));
  KAVLO_TRY_ASSIGN(const AxisRange range, value_range_or_span(scales, points));
  // The gap between clusters is a percentage of one bar's width; bars of a
  // cluster overlap by a percentage of it (stacked bars by all of it).
  const double slots = stacked ? 1.0 : static_cast<double>(family.series.size());
  const double o = stacked ? 0.0 : family.overlap / 100.0;
  const bool columns = family.direction == BarDirection::Col;
  const double extent = columns ? plot.width : plot.height;
  const double band = extent / n;
  // Measured in bars: the first counts in full and each further one adds 1 - o. Three series with
  // an overlap of 50 take 3 - 2 * 0.5 = 2 bar widths; a negative overlap spreads them apart.
  const double widths = slots - std::max(slots - 1, 0.0) * o;
  // For three series with no overlap, a gap width of 150 and a band of 90, the bar is 90 / (3 +
  // 1.5) = 20, the group 60 and the offset 15, which leaves half of the gap on each side.
  const double bar = band / (widths + family.gap_width / 100.0);
  const double group = bar * widths;
  const double step = (1 - o) * bar;
  const double offset = (band - group) * 0.5;
  std::vector<BarRectangle> out;
  for (std::size_t k = 0; k < points.size(); ++k) {
    for (const auto& p : points[k]) {
      // Reversal mirrors the slot only; the rectangle still records the original point index. The
      // test against n keeps the unsigned subtraction from wrapping.
      const double ip = scales.category_reversed && p.index < n ? static_cast<double>(n - 1 - p.index)
                                                                : static_cast<double>(p.index);
      double pos = ip / n * extent + offset;
      if (!stacked) pos += static_cast<double>(k) * step;
      BarRectangle rect;
      rect.series = k;
      rect.point_index = p.index;
      if (columns) {
        KAVLO_TRY_ASSIGN(auto a, map_y_coordinate(range.reversed, p.base, range.minimum, range.maximum, plot.y,
                                                  plot.height));
        KAVLO_TRY_ASSIGN(auto b, map_y_coordinate(range.reversed, p.top, range.minimum, range.maximum, plot.y,
                                                  plot.height));
        const double x = plot.x + pos;
        // The value may map to either side of the base, for negative numbers or a reversed axis,
        // so the rectangle is normalised to a positive height. Base and tip keep the direction.
        rect.rect = {x, std::min(a, b), bar, std::fabs(b - a)};
        rect.base = {x + bar / 2, a};
        rect.tip = {x + bar / 2, b};
      } else {
        KAVLO_TRY_ASSIGN(auto a, map_x_coordinate(range.reversed, p.base, range.minimum, range.maximum, plot.x,
                                                  plot.width));
        KAVLO_TRY_ASSIGN(auto b, map_x_coordinate(range.reversed, p.top, range.minimum, range.maximum, plot.x,
                                                  plot.width));
        // A vertical category axis runs up from its origin: the first
        // category, and the first series of a cluster, lowest.
        const double y = plot.y + plot.height - pos - bar;
        rect.rect = {std::min(a, b), y, std::fabs(b - a), bar};
        rect.base = {a, y + bar / 2};
        rect.tip = {b, y + bar / 2};
      }
      out.push_back(rect);
    }
  }
  return out;
}

// --- markers

void emit_marker_paths(const std::vector<ChartPoint>& points, const ChartColor& colour, std::vector<ChartPath>& out) {
  // k is the radius times 0.5523, the handle length with which four cubics approximate a circle.
  constexpr double r = 2.5, k = 1.380711874576984;
  ChartColor c = colour;
  // Markers are drawn opaque even when the series colour is translucent.
  c.alpha = 1;
  for (const auto& [cx, cy] : points) {
    out.push_back(filled({move_to(cx + r, cy), cubic_to(cx + r, cy + k, cx + k, cy + r, cx, cy + r),
                          cubic_to(cx - k, cy + r, cx - r, cy + k, cx - r, cy),
                          cubic_to(cx - r, cy - k, cx - k, cy - r, cx, cy - r),
                          cubic_to(cx + k, cy - r, cx + r, cy - k, cx + r, cy), close_path()},
                         c));
  }
}

void emit_symbol_marker_paths(const std::vector<ChartPoint>& points, std::string_view symbol, double size,
                              const ChartColor& colour, std::vector<ChartPath>& out) {
  ChartColor c = colour;
  c.alpha = 1;
  // Size is the full width of the symbol, so the default 7 gives r = 3.5; stated sizes are held
  // between 2 and 72.
  const double r = std::clamp(size, 2.0, 72.0) / 2;
  for (const auto& [cx, cy] : points) {
    if (symbol == "square") {
      out.push_back(filled({move_to(cx - r, cy - r), line_to(cx + r, cy - r), line_to(cx + r, cy + r),
                            line_to(cx - r, cy + r), close_path()},
                           c));
    } else if (symbol == "diamond") {
      out.push_back(filled({move_to(cx, cy - r), line_to(cx + r, cy), line_to(cx, cy + r), line_to(cx - r, cy),
                            close_path()},
                           c));
    } else if (symbol == "triangle") {
      out.push_back(filled({move_to(cx, cy - r), line_to(cx + r, cy + r), line_to(cx - r, cy + r), close_path()}, c));
    } else if (symbol == "x" || symbol == "star") {
      // Crossed symbols have no area to fill, so they are stroked, with a second move lifting the
      // pen between the two diagonals.
      out.push_back(stroked({move_to(cx - r, cy - r), line_to(cx + r, cy + r), move_to(cx - r, cy + r),
                             line_to(cx + r, cy - r)},
                            c, 1));
      // A star is the x with a vertical stroke added as a separate path, so one point can yield
      // two paths.
      if (symbol == "star") out.push_back(stroked({move_to(cx, cy - r), line_to(cx, cy + r)}, c, 1));
    } else if (symbol == "plus") {
      out.push_back(stroked({move_to(cx - r, cy), line_to(cx + r, cy), move_to(cx, cy - r), line_to(cx, cy + r)}, c, 1));
    } else if (symbol == "dash") {
      // The bar is as wide as the symbol but a quarter as high: size 8 gives 8 by 2.
      out.push_back(filled({move_to(cx - r, cy - r / 4), line_to(cx + r, cy - r / 4), line_to(cx + r, cy + r / 4),
                            line_to(cx - r, cy + r / 4), close_path()},
                           c));
    } else {
      // Any symbol not matched above ends up here as a circle, so an unknown name still shows a
      // marker; "dot" is the same circle at half the radius.
      const double d = symbol == "dot" ? r / 2 : r;
      const double k = 0.5522847498307936 * d;
      out.push_back(filled({move_to(cx + d, cy), cubic_to(cx + d, cy + k, cx + k, cy + d, cx, cy + d),
                            cubic_to(cx - k, cy + d, cx - d, cy + k, cx - d, cy),
                            cubic_to(cx - d, cy - k, cx - k, cy - d, cx, cy - d),
                            cubic_to(cx + k, cy - d, cx + d, cy - k, cx + d, cy), close_path()},
                           c));
    }
  }
}

// The most specific colour wins: first one set for this very point, then the varied colours, then
// the series colour. The varied list repeats, so with 6 colours index 7 takes the one at 1. The
// legend uses this lookup too, so a change here moves keys and marks together.
ChartResult<ChartColor> point_colour(const ChartPalette& palette, std::size_t series, std::uint32_t index) {
  if (series < palette.points.size())
    if (const auto it = palette.points[series].find(index); it != palette.points[series].end()) return it->second;
  if (palette.vary && !palette.varied.empty()) return palette.varied[index % palette.varied.size()];
  return series_palette_colour(palette.series, series);
}

// --- radar

ChartResult<std::vector<std::vector<RadarPoint>>> radar_points(const PlotFamily& family, const PlotRect& plot,
                                                                const FamilyAxisScales& scales) {
  KAVLO_TRY(require_finite_series(family.series));
  KAVLO_TRY_ASSIGN(auto values, collect_series_values(family.series));
  KAVLO_TRY_ASSIGN(auto n, logical_point_count(family.series));
  AxisRange range;
  if (scales.primary) {
    range = *scales.primary;
  } else {
    // Without a given scale the range is taken over all series at once, so that their polygons
    // share one scale.
    std::vector<double> all;
    for (const auto& s : values)
      for (const auto& [i, v] : s.points) all.push_back(v);
    KAVLO_TRY_ASSIGN(auto r, family_data_range(family, all, true));
    range = AxisRange{r.low, r.high, false};
  }
  const double cx = plot.x + plot.width * 0.5, cy = plot.y + plot.height * 0.5;
  const double radius = std::min(plot.width, plot.height) * 0.5;
  std::vector<std::vector<RadarPoint>> out;
  out.reserve(values.size());
  for (const auto& s : values) {
    std::vector<RadarPoint> points;
    for (const auto& [i, v] : s.points) {
      // Points outside the range are left out, not clamped, so the polygon runs straight between
      // the neighbours that remain.
      if (v < range.minimum || v > range.maximum) continue;
      KAVLO_TRY_ASSIGN(auto f, normalize_axis_value(range.reversed, v, range.minimum, range.maximum));
      const double ip = scales.category_reversed && i < n ? static_cast<double>(n - 1 - i) : static_cast<double>(i);
      // The first category points straight up and the rest follow clockwise: with n = 4, index 1
      // has theta 0 and lies to the right.
      const double theta = ip * kTwoPi / n - kHalfPi;
      points.push_back({i, {cx + std::cos(theta) * f * radius, cy + std::sin(theta) * f * radius}, theta});
    }
    // Pushed even when empty, so that a position in the result is still the series index.
    out.push_back(std::move(points));
  }
  return out;
}

// --- every family

ChartResult<std::vector<ChartPath>> build_series_geometry(const PlotFamily& family, const PlotRect& plot,
                                                          DisplayBlanksAs blanks, const FamilyAxisScales& scales,
                                                          const std::vector<ChartColor>& colours) {
  // Only the series colours are filled in, so strokes use their fallback widths and no outline is
  // added to bars or areas.
  ChartPalette palette;
  palette.series = colours;
  return build_series_geometry(family, plot, blanks, scales, palette);
}

ChartResult<std::vector<ChartPath>> build_series_geometry(const PlotFamily& family, const PlotRect& plot,
                                                          DisplayBlanksAs blanks, const FamilyAxisScales& scales,
                                                          const ChartPalette& palette,
                                                          const std::vector<SeriesLook>* looks) {
  const std::vector<ChartColor>& colours = palette.series;
  std::vector<ChartPath> out;
  const bool pie = family.kind == PlotFamilyKind::Pie || family.kind == PlotFamilyKind::Doughnut;
  if (pie) {
    KAVLO_TRY_ASSIGN(auto slices, build_pie_slices(family.first_slice_angle, family.kind == PlotFamilyKind::Doughnut,
                                                   family.hole_size, family.series, plot));
    out.reserve(slices.size());
    for (auto& slice : slices) {
      KAVLO_TRY_ASSIGN(auto c, point_colour(palette, slice.series, slice.point_index));
      ChartPath path = filled(std::move(slice.path), c);
      const std::size_t k = slice.series;
      // A stated outline replaces the parting line even when it is hidden; the slice is then drawn
      // without a stroke.
      if (k < palette.outlines.size() && palette.outlines[k]) {
        path = outlined(std::move(path), palette, k);
      } else {
        // Slices are parted by a thin line of the background.
        path.stroke = ChartColor{1, 1, 1, 1};
        path.stroke_width = 0.75;
      }
      out.push_back(std::move(path));
    }
    return out;
  }
  if (family.series.empty()) return std::unexpected(missing_element("c:ser"));
  const bool single = blanks != DisplayBlanksAs::Gap;
  switch (family.kind) {
    case PlotFamilyKind::Bar: {
      KAVLO_TRY_ASSIGN(auto rects, build_bar_rectangles(family, plot, scales));
      out.reserve(rects.size());
      for (const auto& r : rects) {
        // Looked up per bar, so single points can differ in colour from their series.
        KAVLO_TRY_ASSIGN(auto c, point_colour(palette, r.series, r.point_index));
        out.push_back(outlined(filled({move_to(r.rect.x, r.rect.y), line_to(r.rect.x + r.rect.width, r.rect.y),
                                       line_to(r.rect.x + r.rect.width, r.rect.y + r.rect.height),
                                       line_to(r.rect.x, r.rect.y + r.rect.height), close_path()},
                                      c),
                               palette, r.series));
      }
      return out;
    }
    case PlotFamilyKind::Line:
    case PlotFamilyKind::Area: {
      KAVLO_TRY(require_finite_series(family.series));
      KAVLO_TRY_ASSIGN(auto cp, category_points(family, blanks, scales));
      const bool area = family.kind == PlotFamilyKind::Area;
      for (std::size_t k = 0; k < cp.points.size(); ++k) {
        KAVLO_TRY_ASSIGN(auto c, area ? series_palette_colour(colours, k) : line_colour(palette, k));
        const auto& points = cp.points[k];
        std::vector<ChartPoint> marks;
        // Each run becomes a path of its own, which is what leaves a break in the line. The runs
        // hold positions in `points`, with `end` exclusive.
        for (const PointRun& run : point_runs(indexes_of(points), single)) {
          std::vector<std::pair<std::uint32_t, double>> tops, bases;
          for (std::size_t p = run.start; p < run.end; ++p) {
            tops.emplace_back(points[p].index, points[p].top);
            if (area) bases.emplace_back(points[p].index, points[p].base);
          }
          KAVLO_TRY_ASSIGN(auto top_points,
                           map_category_points(tops, cp.count, scales.category_reversed, plot, cp.range,
                                               scales.categories_on_ticks));
          if (area) {
            KAVLO_TRY_ASSIGN(auto base_points,
                             map_category_points(bases, cp.count, scales.category_reversed, plot, cp.range,
                                                 scales.categories_on_ticks));
            std::vector<ChartPoint> outline = top_points;
            // The bases are added in reverse so the outline does not cross itself: tops A B C and
            // bases a b c give A B C c b a, which is then closed.
            outline.insert(outline.end(), base_points.rbegin(), base_points.rend());
            out.push_back(outlined(filled(polyline_path(outline, true), c), palette, k));
          } else {
            out.push_back(series_stroke(series_line(top_points, series_smooth(family, looks, k)), c, palette, k, 2.25));
            marks.insert(marks.end(), top_points.begin(), top_points.end());
          }
        }
        // Markers wait until all runs of the series are done, so they come after its lines in the
        // result.
        if (!area && family.marker) series_markers(marks, palette, k, looks, c, out);
      }
      return out;
    }
    case PlotFamilyKind::Scatter: {
      KAVLO_TRY(require_finite_series(family.series));
      std::vector<std::vector<ScatterPoint>> marker_points, line_points;
      std::vector<double> xs, ys;
      for (const auto& s : family.series) {
        KAVLO_TRY_ASSIGN(auto m, pair_scatter_points(s));
        KAVLO_TRY_ASSIGN(auto l, join_scatter_points(s, blanks == DisplayBlanksAs::Zero));
        // Both ranges are gathered from the joined points of all series before anything is mapped,
        // so that every series is drawn on the same axes.
        for (const auto& p : l) {
          xs.push_back(p.x);
          ys.push_back(p.y);
        }
        marker_points.push_back(std::move(m));
        line_points.push_back(std::move(l));
      }
      AxisRange xr, yr;
      // A given axis is used as it is; the gathered values matter only for an axis that is
      // missing.
      if (scales.primary) {
        xr = *scales.primary;
      } else {
        KAVLO_TRY_ASSIGN(auto r, family_data_range(family, xs, false));
        xr = AxisRange{r.low, r.high, false};
      }
      if (scales.secondary) {
        yr = *scales.secondary;
      } else {
        KAVLO_TRY_ASSIGN(auto r, family_data_range(family, ys, false));
        yr = AxisRange{r.low, r.high, false};
      }
      const ScatterStyle style = family.scatter_style;
      // Marker style draws no lines, and None draws neither lines nor markers.
      const bool lines = style != ScatterStyle::Marker && style != ScatterStyle::None;
      const bool markers =
          style == ScatterStyle::LineMarker || style == ScatterStyle::Marker || style == ScatterStyle::SmoothMarker;
      for (std::size_t k = 0; k < family.series.size(); ++k) {
        KAVLO_TRY_ASSIGN(auto c, line_colour(palette, k));
        if (lines) {
          std::vector<std::uint32_t> indexes;
          for (const auto& p : line_points[k]) indexes.push_back(p.index);
          for (const PointRun& run : point_runs(indexes, single)) {
            // The run offsets fit line_points[k] because the indexes were collected from it one
            // for one.
            std::vector<ScatterPoint> part(line_points[k].begin() + static_cast<std::ptrdiff_t>(run.start),
                                           line_points[k].begin() + static_cast<std::ptrdiff_t>(run.end));
            KAVLO_TRY_ASSIGN(auto mapped, map_scatter_points(part, plot, xr, yr));
            out.push_back(series_stroke(series_line(mapped, series_smooth(family, looks, k)), c, palette, k, 2.25));
          }
        }
        if (markers) {
          KAVLO_TRY_ASSIGN(auto mapped, map_scatter_points(marker_points[k], plot, xr, yr));
          series_markers(mapped, palette, k, looks, c, out);
        }
      }
      return out;
    }
    case PlotFamilyKind::Radar: {
      KAVLO_TRY_ASSIGN(auto series_points, radar_points(family, plot, scales));
      for (std::size_t k = 0; k < series_points.size(); ++k) {
        KAVLO_TRY_ASSIGN(auto c, family.radar_style == RadarStyle::Filled ? series_palette_colour(colours, k)
                                                                           : line_colour(palette, k));
        // Comes after the colour lookup, so a missing colour is reported even for a series with
        // nothing to draw.
        if (series_points[k].empty()) continue;
        std::vector<ChartPoint> polygon;
        for (const auto& p : series_points[k]) polygon.push_back(p.point);
        if (family.radar_style == RadarStyle::Filled) {
          ChartPath path = stroked(polyline_path(polygon, true), c, 1.0);
          // The fill is made fainter than its outline so that overlapping polygons stay visible
          // through each other.
          path.fill = with_alpha(c, 0.55);
          out.push_back(std::move(path));
        } else {
          out.push_back(series_stroke(polyline_path(polygon, true), c, palette, k, 2.25));
          if (family.radar_style == RadarStyle::Marker) series_markers(polygon, palette, k, looks, c, out);
        }
      }
      return out;
    }
    // Any other kind yields an empty list and no error.
    default: break;
  }
  return out;
}

}  // namespace kavlo::chart
