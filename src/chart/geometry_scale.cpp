// Chart geometry: the frame rectangle, series value preparation, value
// domains, axis scales and the mapping of values onto the plot rectangle.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "base/number_text.h"
#include "chart/frame.h"
#include "chart/geometry.h"
#include "chart/geometry_internal.h"

namespace kavlo::chart {

namespace {

// The smallest positive double. It serves as a floor for steps and magnitudes, so that a scale
// over tiny values never gets a step or a divisor that has rounded down to zero.
constexpr double kLeastSubnormal = std::numeric_limits<double>::denorm_min();

bool finite(double v) { return std::isfinite(v); }
std::string num(double v) { return base::shortest_decimal(v); }

ChartError scale_error(std::string value) { return invalid_value("chart axis scale", std::move(value)); }

// Null covers two cases: no source at all, and a source that holds something other than numbers.
// scatter_value_maps turns both into one error.
const NumberReference* number_reference(const std::optional<ChartDataSource>& source) {
  if (!source) return nullptr;
  return std::get_if<NumberReference>(&source->reference);
}

// A series whose values are not numbers reads as an empty one. The fallback is allocated once and
// never freed, so the returned reference stays valid until the program ends, even while other
// statics are being destroyed.
const NumberReference& value_reference(const ChartSeriesModel& series) {
  static const NumberReference& empty = *new NumberReference();
  const auto* r = std::get_if<NumberReference>(&series.value_source.reference);
  return r ? *r : empty;
}

// Takes the larger of the declared count and the number of values held: a cache that declares 5
// points but holds 3 values counts 5. The size is capped at 32 bits before the cast, which would
// otherwise drop its high bits.
std::uint32_t cache_point_count(const PointCache& cache, std::size_t values) {
  return std::max<std::uint32_t>(cache.point_count, static_cast<std::uint32_t>(std::min<std::size_t>(values, 0xFFFFFFFFu)));
}

}  // namespace

// --- frame

ChartResult<PlotRect> check_chart_bounds(double x, double y, double width, double height) {
  // The finite checks are needed beside the sign checks because NaN compares false with everything
  // and would pass "<= 0". The far edges are tested too, since x + width can overflow even when
  // both terms are finite.
  if (!finite(x) || !finite(y) || !finite(width) || !finite(height) || width <= 0 || height <= 0 ||
      !finite(x + width) || !finite(y + height))
    return std::unexpected(invalid_value("chart geometry bounds", "x=" + num(x) + ", y=" + num(y) + ", width=" +
                                                                      num(width) + ", height=" + num(height)));
  const PlotRect p{x + kPlotMarginLeft, y + kPlotMarginTop, width - (kPlotMarginLeft + kPlotMarginRight),
                   height - (kPlotMarginTop + kPlotMarginBottom)};
  // Tested again after the margins are taken off: a chart with a valid size of its own can be left
  // with a plot of zero or negative width or height.
  if (!finite(p.x) || !finite(p.y) || !finite(p.width) || !finite(p.height) || !finite(p.x + p.width) ||
      !finite(p.y + p.height) || p.width <= 0 || p.height <= 0)
    return std::unexpected(invalid_value("chart geometry bounds", "chart is too small for the fixed plot margins"));
  return p;
}

// The first point becomes a Move and each later one a Line. No points give an empty path even with
// close set, so a ClosePath never stands alone.
std::vector<PathSegment> polyline_path(const std::vector<ChartPoint>& points, bool close) {
  std::vector<PathSegment> out;
  if (points.empty()) return out;
  out.reserve(points.size() + 1);
  for (std::size_t i = 0; i < points.size(); ++i) {
    PathSegment s;
    s.kind = i == 0 ? SegmentKind::Move : SegmentKind::Line;
    s.points[0] = {points[i].x, points[i].y};
    out.push_back(s);
  }
  if (close) out.push_back(PathSegment{SegmentKind::ClosePath, {}});
  return out;
}

ChartResult<void> check_render_path_finite(const std::vector<ChartPath>& paths) {
  for (const ChartPath& path : paths) {
    for (const PathSegment& s : path.segments) {
      // Counts the points that a segment kind really uses: three for a cubic, none for a close,
      // one for a move or a line. The unused slots are not looked at.
      const int n = s.kind == SegmentKind::Cubic ? 3 : s.kind == SegmentKind::ClosePath ? 0 : 1;
      for (int i = 0; i < n; ++i)
        if (!finite(s.points[static_cast<std::size_t>(i)].x) || !finite(s.points[static_cast<std::size_t>(i)].y))
          return std::unexpected(
              invalid_value("chart geometry coordinate", "generated path contains a nonfinite point"));
    }
  }
  return {};
}

ChartLabel chart_label(std::string text, const ChartTextStyle& style, double x, double y, LabelAlign align) {
  ChartLabel label;
  label.text = std::move(text);
  label.x = x;
  label.y = y;
  label.family = style.family;
  label.size = style.size;
  label.bold = style.bold;
  label.italic = style.italic;
  label.color = style.color;
  label.align = align;
  return label;
}

// --- series values

SeriesValues read_number_cache(const NumberReference& reference) {
  SeriesValues out;
  out.point_count = cache_point_count(reference.cache, reference.values.size());
  out.points.reserve(reference.values.size());
  // The index list is used only if it has one entry for each value. Otherwise the values are
  // numbered by position: three values with two indexes become points 0, 1 and 2.
  const bool indexed = reference.cache.point_indexes.size() == reference.values.size();
  for (std::size_t k = 0; k < reference.values.size(); ++k)
    out.points.emplace_back(indexed ? reference.cache.point_indexes[k] : static_cast<std::uint32_t>(k),
                            reference.values[k]);
  return out;
}

// Stops at the first infinite or NaN value and names the given element in the error. An empty list
// passes, so callers that need points must check for them separately.
ChartResult<void> require_finite_geometry_values(const std::vector<double>& values, std::string_view element) {
  for (const double v : values)
    if (!finite(v)) return std::unexpected(invalid_value(std::string(element), num(v)));
  return {};
}

// Gives one entry for each series in the same order, also for a series without numbers, so that
// positions in the result match positions in the series list.
ChartResult<std::vector<SeriesValues>> collect_series_values(const std::vector<ChartSeriesModel>& series) {
  std::vector<SeriesValues> out;
  out.reserve(series.size());
  for (const auto& s : series) out.push_back(read_number_cache(value_reference(s)));
  return out;
}

// The count is the largest that any series gives through its values or its categories: three
// values under five category names make five points. A count of zero is an error here, so callers
// may rely on at least one point.
ChartResult<std::uint32_t> logical_point_count(const std::vector<ChartSeriesModel>& series) {
  std::uint32_t n = 0;
  for (const auto& s : series) {
    const NumberReference& values = value_reference(s);
    n = std::max(n, cache_point_count(values.cache, values.values.size()));
    if (s.category_source) {
      if (const auto* str = std::get_if<StringReference>(&s.category_source->reference))
        n = std::max(n, cache_point_count(str->cache, str->texts.size()));
      else if (const auto* nr = std::get_if<NumberReference>(&s.category_source->reference))
        n = std::max(n, cache_point_count(nr->cache, nr->values.size()));
    }
  }
  if (n == 0) return std::unexpected(invalid_value("c:ser", "cached series contain no points"));
  return n;
}

namespace {

// Picks the indexes that need a point when blanks read as zero: those present, their direct
// neighbours, and both ends. With 3 and 4 present and n = 10 the result is 0, 2, 3, 4, 5, 9.
// Inside a longer gap the line runs flat at zero anyway, so the set grows with the points present
// and not with n, which may be huge.
std::set<std::uint32_t> blank_keys(const std::set<std::uint32_t>& present, std::uint32_t n) {
  std::set<std::uint32_t> keys = present;
  // Without this test n - 1 would wrap to the largest index when n is zero.
  if (n > 0) {
    keys.insert(0);
    keys.insert(n - 1);
  }
  for (const std::uint32_t i : present) {
    if (i > 0) keys.insert(i - 1);
    // The sum is taken in 64 bits, since i + 1 would wrap to 0 for the largest 32-bit index and
    // pass the test.
    if (static_cast<std::uint64_t>(i) + 1 < n) keys.insert(i + 1);
  }
  return keys;
}

}  // namespace

// The keys come from the points of all the series together, so each filled series ends up with the
// same indexes in ascending order. A point present in one series adds a zero to the others where
// they lack it.
std::vector<SeriesValues> fill_blank_points(const std::vector<SeriesValues>& values, std::uint32_t n) {
  std::set<std::uint32_t> present;
  for (const auto& s : values)
    for (const auto& [i, v] : s.points) present.insert(i);
  const std::set<std::uint32_t> keys = blank_keys(present, n);
  std::vector<SeriesValues> out;
  out.reserve(values.size());
  for (const auto& s : values) {
    // The map gives lookup by index and reduces repeated indexes to a single value.
    std::map<std::uint32_t, double> own(s.points.begin(), s.points.end());
    SeriesValues filled;
    filled.point_count = s.point_count;
    filled.points.reserve(keys.size());
    for (const std::uint32_t k : keys) {
      const auto it = own.find(k);
      filled.points.emplace_back(k, it == own.end() ? 0.0 : it->second);
    }
    out.push_back(std::move(filled));
  }
  return out;
}

// Positive and negative values at an index pile up apart, away from zero on either side: 3, -2 and
// 4 become 0 to 3, 0 to -2 and 3 to 7. Series order therefore decides which segment lies nearest
// zero.
ChartResult<std::vector<std::vector<StackedPoint>>> stack_series_values(const std::vector<SeriesValues>& values,
                                                                        bool stacked, bool percentage) {
  std::map<std::uint32_t, double> positive_total, negative_total;
  if (percentage) {
    for (const auto& s : values)
      for (const auto& [i, v] : s.points) {
        // For percentages each sign has its own total, kept as a magnitude. Values 3, 1 and -2
        // give totals of 4 and 2, and so shares of 0.75, 0.25 and -1. All totals must be complete
        // before the second pass divides by them.
        double& t = v >= 0 ? positive_total[i] : negative_total[i];
        t += v >= 0 ? v : -v;
        if (!finite(t))
          return std::unexpected(invalid_value("chart geometry aggregate", "stacked percentage total is nonfinite"));
      }
  }
  std::map<std::uint32_t, double> positive_sum, negative_sum;
  std::vector<std::vector<StackedPoint>> out;
  out.reserve(values.size());
  for (const auto& s : values) {
    std::vector<StackedPoint> points;
    points.reserve(s.points.size());
    for (auto [i, v] : s.points) {
      if (percentage) {
        const auto& totals = v >= 0 ? positive_total : negative_total;
        const auto it = totals.find(i);
        const double e = it == totals.end() ? 0.0 : it->second;
        // A zero total means that the values on this side are all zero. They stay as they are,
        // which avoids 0 / 0.
        if (e != 0) v = v / e;
      }
      if (stacked) {
        double& sum = (v >= 0 || (v == 0)) ? positive_sum[i] : negative_sum[i];
        const double base = sum;
        const double top = base + v;
        if (!finite(top))
          return std::unexpected(invalid_value("chart geometry aggregate", "stacked value total is nonfinite"));
        sum = top;
        points.push_back({i, base, top});
      } else {
        // Unstacked points still get a base of zero, so that aggregate_value_range can treat both
        // layouts alike.
        points.push_back({i, 0.0, v});
      }
    }
    out.push_back(std::move(points));
  }
  return out;
}

// Both ends start at zero, so the range always contains the baseline: a stack from 3 to 7 still
// gives 0 to 7. Unstacked values, which stack_series_values may pass on unchecked, are tested for
// finiteness here.
ChartResult<ValueRange> aggregate_value_range(const std::vector<std::vector<StackedPoint>>& points) {
  double low = 0, high = 0;
  for (const auto& series : points)
    for (const auto& p : series) {
      if (!finite(p.base) || !finite(p.top))
        return std::unexpected(invalid_value("chart geometry domain", "aggregate produced a nonfinite value"));
      low = std::min({low, p.base, p.top});
      high = std::max({high, p.base, p.top});
    }
  // Without points, or with nothing but zeros, the range would be empty. It becomes 0 to 1 so that
  // a scale can be built on it.
  if (low == high) return ValueRange{0, 1};
  return ValueRange{low, high};
}

namespace {

// The x and y values of one series, each keyed by point index, which keeps them in index order and
// leaves one value per index. The counts are kept beside them because blank points at the end do
// not show in the maps.
struct ScatterMaps {
  std::uint32_t x_count = 0, y_count = 0;
  std::map<std::uint32_t, double> x, y;
};

// Missing numeric x values are an error, whereas missing numeric y values only give an empty y
// map.
ChartResult<ScatterMaps> scatter_value_maps(const ChartSeriesModel& series) {
  const NumberReference* xr = number_reference(series.category_source);
  if (!xr) return std::unexpected(invalid_value("c:xVal", "scatter series requires numeric cached x values"));
  KAVLO_TRY(require_finite_geometry_values(xr->values, "c:xVal/c:numCache"));
  ScatterMaps maps;
  const SeriesValues xs = read_number_cache(*xr);
  const SeriesValues ys = read_number_cache(value_reference(series));
  maps.x_count = xs.point_count;
  maps.y_count = ys.point_count;
  maps.x.insert(xs.points.begin(), xs.points.end());
  maps.y.insert(ys.points.begin(), ys.points.end());
  return maps;
}

// Keeps only the indexes that have both coordinates, in ascending order: x at 0, 1, 2 and y at 1,
// 2, 5 give points 1 and 2.
std::vector<ScatterPoint> paired(const ScatterMaps& maps) {
  std::vector<ScatterPoint> out;
  for (const auto& [i, y] : maps.y) {
    const auto it = maps.x.find(i);
    if (it != maps.x.end()) out.push_back({i, it->second, y});
  }
  return out;
}

}  // namespace

// Without zero_mode a point lacking either coordinate is dropped. With it each missing coordinate
// becomes zero by itself, so a point with only x lands at (x, 0), and a fully blank one at the
// origin.
ChartResult<std::vector<ScatterPoint>> join_scatter_points(const ChartSeriesModel& series, bool zero_mode) {
  KAVLO_TRY_ASSIGN(auto maps, scatter_value_maps(series));
  if (!zero_mode) return paired(maps);
  std::set<std::uint32_t> present;
  for (const auto& [i, v] : maps.x) present.insert(i);
  for (const auto& [i, v] : maps.y) present.insert(i);
  std::vector<ScatterPoint> out;
  for (const std::uint32_t k : blank_keys(present, std::max(maps.x_count, maps.y_count))) {
    const auto xi = maps.x.find(k);
    const auto yi = maps.y.find(k);
    out.push_back({k, xi == maps.x.end() ? 0.0 : xi->second, yi == maps.y.end() ? 0.0 : yi->second});
  }
  return out;
}

ChartResult<std::vector<ScatterPoint>> pair_scatter_points(const ChartSeriesModel& series) {
  KAVLO_TRY_ASSIGN(auto maps, scatter_value_maps(series));
  return paired(maps);
}

// Splits a line where the point indexes jump. The runs are half-open ranges of positions in the
// list, not of point indexes: 0, 1, 2, 5, 6 gives {0, 3} and {3, 5}. With single set the gaps are
// ignored and one run spans everything.
std::vector<PointRun> point_runs(const std::vector<std::uint32_t>& indexes, bool single) {
  std::vector<PointRun> out;
  if (indexes.empty()) return out;
  if (single) return {PointRun{0, indexes.size()}};
  std::size_t start = 0;
  // The comparison is made in 64 bits, so that the largest index followed by 0 does not look like
  // a neighbour.
  for (std::size_t k = 1; k < indexes.size(); ++k)
    if (static_cast<std::uint64_t>(indexes[k]) != static_cast<std::uint64_t>(indexes[k - 1]) + 1) {
      out.push_back({start, k});
      start = k;
    }
  // The loop closes a run only when it meets a gap, so the last run is still open here.
  out.push_back({start, indexes.size()});
  return out;
}

// --- axis scales

ChartResult<double> raw_tick_step(int tick_count, double low, double high) {
  // Works on values divided by the largest magnitude, because high - low can overflow when the two
  // lie near opposite ends of the double range. For 0 to 10 and six ticks, m is 10, s is 0.2 and
  // the step is 2. The tick count must be at least 2.
  double m = std::max(std::fabs(low), std::fabs(high));
  // Avoids 0 / 0 when both ends are zero. The step then comes out as zero and is rejected below.
  if (m == 0) m = kLeastSubnormal;
  const double s = (high / m - low / m) / (tick_count - 1);
  if (!(s > 0) || !finite(s) || !finite(s * m)) return std::unexpected(scale_error("scale step is nonfinite or empty"));
  return std::max(s * m, kLeastSubnormal);
}

// Rounds a step up to 1, 2, 5 or 10 times a power of ten, never down, so there are no more steps
// than asked for. For 14 the power is 10 and r is 1.4, which gives 20; for 2.4 the result is 5.
ChartResult<double> nice_number_step(double s) {
  if (!(s > 0) || !finite(s)) return std::unexpected(scale_error("invalid raw tick step " + num(s)));
  // For the very smallest steps the power can underflow to zero, and the floor keeps the division
  // below defined.
  const double p = std::max(std::pow(10.0, std::floor(std::log10(s))), kLeastSubnormal);
  const double r = s / p;
  const double factor = r <= 1 ? 1 : r <= 2 ? 2 : r <= 5 ? 5 : 10;
  const double result = std::max(factor * p, kLeastSubnormal);
  if (!finite(result)) return std::unexpected(scale_error("nice-number step is nonfinite"));
  return result;
}

// Finds an automatic bound that lies strictly beyond the fixed bound b, normally one step away.
ChartResult<double> one_sided_scale_bound(BoundDirection direction, double b, double step) {
  const bool below = direction == BoundDirection::Below;
  const double c = below ? b - step : b + step;
  // The step can be lost in rounding: 1e20 + 1 is still 1e20. In that case, or on overflow, the
  // next representable double is taken instead. That fails too when b is already the largest
  // finite value in the direction asked for.
  if (finite(c) && (below ? c < b : c > b)) return c;
  double neighbour;
  if (b == 0)
    neighbour = below ? -kLeastSubnormal : kLeastSubnormal;
  else
    neighbour = std::nextafter(b, below ? -std::numeric_limits<double>::infinity()
                                        : std::numeric_limits<double>::infinity());
  if (finite(neighbour) && (below ? neighbour < b : neighbour > b)) return neighbour;
  return std::unexpected(invalid_value("c:scaling", "one-sided bound " + num(b) + " leaves no finite automatic extent"));
}

// Gives a single value some room to be drawn in: half its size on either side, so 8 gives 4 to 12
// and -8 gives -12 to -4. Zero has no size to go by and gets -1 to 1.
ChartResult<ValueRange> constant_value_extent(double x) {
  if (x == 0) return ValueRange{-1, 1};
  if (finite(x)) {
    const double a = std::max(std::fabs(x) * 0.5, kLeastSubnormal);
    if (finite(x - a) && finite(x + a) && x - a < x + a) return ValueRange{x - a, x + a};
    // The value is too large to be widened without overflow, so the extent runs between it and
    // zero.
    if (x < 0) return ValueRange{x, 0};
    return ValueRange{0, x};
  }
  if (x < 0 && !std::isnan(x)) return ValueRange{x, 0};
  if (x > 0) return ValueRange{0, x};
  return std::unexpected(scale_error("constant value " + num(x) + " has no finite renderable extent"));
}

// Fixed bounds are kept exactly, while automatic ones are rounded outward to a multiple of the
// step. Data from 0 to 9.3 without bounds or unit gives a raw step of 1.86, a step of 2, and ticks
// 0 to 10. On success there are at least two ticks, strictly increasing, and minimum is less than
// maximum.
ChartResult<AxisScale> build_axis_scale(bool has_minimum, bool has_maximum, double data_a, double data_b,
                                        double minimum, double maximum, std::optional<double> major_unit) {
  if (!finite(data_a) || !finite(data_b) || (has_minimum && !finite(minimum)) || (has_maximum && !finite(maximum)))
    return std::unexpected(scale_error("scale bounds and target tick count must be finite and valid"));
  double low = std::min(data_a, data_b), high = std::max(data_a, data_b);
  if (low == high) {
    KAVLO_TRY_ASSIGN(auto extent, constant_value_extent(low));
    low = extent.low;
    high = extent.high;
  }
  double t = low, u = high;
  if (has_minimum) {
    t = minimum;
  } else if (has_maximum && low >= maximum) {
    // The fixed maximum lies at or below all the data, so the data's own low end cannot serve as
    // the minimum. Data from 4 to 10 with a maximum of 3 has a step of 3, which puts the minimum
    // at 0.
    KAVLO_TRY_ASSIGN(auto step, raw_tick_step(3, low, high));
    KAVLO_TRY_ASSIGN(t, one_sided_scale_bound(BoundDirection::Below, maximum, step));
  }
  if (has_maximum) {
    u = maximum;
  } else if (has_minimum && minimum >= high) {
    // The mirror case: data from 4 to 10 with a minimum of 12 gets a maximum of 15.
    KAVLO_TRY_ASSIGN(auto step, raw_tick_step(3, low, high));
    KAVLO_TRY_ASSIGN(u, one_sided_scale_bound(BoundDirection::Above, minimum, step));
  }
  if (t >= u)
    return std::unexpected(invalid_value("c:scaling", "minimum " + num(t) + " is not less than maximum " + num(u)));
  double step = 0;
  // A given unit is used only if it is positive, finite and makes at most 1000 steps. This bounds
  // the number of ticks; any other unit falls back to the automatic step.
  if (major_unit && *major_unit > 0 && finite(*major_unit) && (u - t) / *major_unit <= 1000) {
    step = *major_unit;
  } else {
    KAVLO_TRY_ASSIGN(auto raw, raw_tick_step(6, t, u));
    KAVLO_TRY_ASSIGN(step, nice_number_step(raw));
  }
  const double low_nice = std::floor(t / step) * step;
  const double high_nice = std::ceil(u / step) * step;
  // A fixed bound wins over rounding. If rounding overflowed, the unrounded end is used.
  const double min_v = has_minimum ? minimum : finite(low_nice) ? low_nice : t;
  const double max_v = has_maximum ? maximum : finite(high_nice) ? high_nice : u;
  if (!finite(min_v) || !finite(max_v) || min_v >= max_v)
    return std::unexpected(scale_error("nice-number bounds are nonfinite or empty"));
  std::vector<double> ticks;
  // The first and last multiples of the step inside the bounds. A fixed minimum of 0.5 with a step
  // of 2 gives k0 = 1, so the first tick is 2 and the bound itself has none.
  const double k0 = std::ceil(min_v / step), k1 = std::floor(max_v / step);
  if (k1 >= k0 && finite(k0) && finite(k1)) {
    const double count = std::min(k1 - k0, 1024.0) + 1;
    for (int i = 0; i < static_cast<int>(count); ++i) {
      // Each tick is computed from its multiple rather than by adding to the one before, so
      // rounding errors do not build up. A product that rounds to just outside the bounds is
      // dropped by the next line.
      double v = (k0 + i) * step;
      if (!finite(v) || v < min_v || v > max_v) continue;
      if (std::fabs(v) <= std::fabs(step) * 1e-12) v = 0;
      ticks.push_back(v);
    }
  }
  // Where rounding overflowed, the bound is no multiple of the step, so the end may lack a tick
  // and gets one here.
  if (!has_minimum && !finite(low_nice) && (ticks.empty() || ticks.front() > t)) ticks.insert(ticks.begin(), t);
  if (!has_maximum && !finite(high_nice) && (ticks.empty() || ticks.back() < u)) ticks.push_back(u);
  // A wide unit can leave the range almost bare: a fixed 1 to 3 with a unit of 5 holds no
  // multiple, so the bounds themselves become the ticks.
  if (ticks.size() < 2) {
    ticks.push_back(min_v);
    ticks.push_back(max_v);
    std::sort(ticks.begin(), ticks.end(), [](double a, double b) {
      if (a == b) return std::signbit(a) && !std::signbit(b);
      return a < b;
    });
  }
  // An end added above may already have been a tick: a fixed 0 to 3 with a unit of 5 gives 0, 0, 3
  // before this line. The check below needs the duplicates gone.
  ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
  bool increasing = ticks.size() >= 2;
  for (std::size_t k = 1; increasing && k < ticks.size(); ++k) increasing = ticks[k] > ticks[k - 1];
  if (!increasing) return std::unexpected(scale_error("scale cannot produce two increasing finite ticks"));
  return AxisScale{std::move(ticks), min_v, max_v};
}

// Empty input is an error here, unlike in aggregate_value_range. With include_zero, 3 to 7 widens
// to 0 to 7, and all zeros give 0 to 1. Without it the range follows the data, and a single
// repeated value is widened by constant_value_extent.
ChartResult<ValueRange> data_value_range(const std::vector<double>& values, bool include_zero) {
  for (const double v : values)
    if (!finite(v)) return std::unexpected(invalid_value("chart geometry cache", num(v)));
  if (values.empty()) return std::unexpected(invalid_value("c:numCache", "cached series contain no points"));
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  if (include_zero) {
    const double low = std::min(*lo, 0.0), high = std::max(*hi, 0.0);
    if (low == 0 && high == 0) return ValueRange{0, 1};
    return ValueRange{low, high};
  }
  if (*lo == *hi) return constant_value_extent(*lo);
  return ValueRange{*lo, *hi};
}

// An empty optional means that this family has no single value domain, which is not an error.
// Scatter families fall there, as their two ranges come from scatter_data_ranges.
ChartResult<std::optional<ValueRange>> family_value_domain(const PlotFamily& family, DisplayBlanksAs blanks) {
  switch (family.kind) {
    case PlotFamilyKind::Bar: {
      KAVLO_TRY_ASSIGN(auto values, collect_series_values(family.series));
      const bool stacked =
          family.bar_grouping == BarGrouping::Stacked || family.bar_grouping == BarGrouping::PercentStacked;
      // Clustered bars go through the same call, because their base of zero brings the baseline
      // into the domain.
      KAVLO_TRY_ASSIGN(auto points,
                       stack_series_values(values, stacked, family.bar_grouping == BarGrouping::PercentStacked));
      KAVLO_TRY_ASSIGN(auto range, aggregate_value_range(points));
      return std::optional<ValueRange>(range);
    }
    case PlotFamilyKind::Line:
    case PlotFamilyKind::Area: {
      KAVLO_TRY_ASSIGN(auto values, collect_series_values(family.series));
      // Only plain lines are ranged without the zero baseline that stacking would bring in. A
      // standard area does not enter here: it goes on unstacked and keeps zero in its domain.
      if (family.kind == PlotFamilyKind::Line && family.grouping == LineGrouping::Standard) {
        if (blanks == DisplayBlanksAs::Zero) {
          KAVLO_TRY_ASSIGN(auto n, logical_point_count(family.series));
          // The filled zeros must count toward the range, or the line would dip out of the plot at
          // its blanks.
          values = fill_blank_points(values, n);
        }
        std::vector<double> all;
        for (const auto& s : values)
          for (const auto& [i, v] : s.points) all.push_back(v);
        KAVLO_TRY_ASSIGN(auto range, family_data_range(family, all, false));
        return std::optional<ValueRange>(range);
      }
      const bool stacked = family.grouping != LineGrouping::Standard;
      KAVLO_TRY_ASSIGN(auto points,
                       stack_series_values(values, stacked, family.grouping == LineGrouping::PercentStacked));
      KAVLO_TRY_ASSIGN(auto range, aggregate_value_range(points));
      return std::optional<ValueRange>(range);
    }
    case PlotFamilyKind::Radar: {
      std::vector<double> all;
      for (const auto& s : family.series) {
        const auto& v = value_reference(s).values;
        all.insert(all.end(), v.begin(), v.end());
      }
      KAVLO_TRY_ASSIGN(auto range, family_data_range(family, all, true));
      return std::optional<ValueRange>(range);
    }
    default: return std::optional<ValueRange>();
  }
}

ChartResult<std::pair<ValueRange, ValueRange>> scatter_data_ranges(const PlotFamily& family, DisplayBlanksAs blanks) {
  if (family.kind != PlotFamilyKind::Scatter) return std::unexpected(unexpected_element("non-scatter plot"));
  std::vector<double> xs, ys;
  for (const auto& s : family.series) {
    // The blank mode decides which points exist, so it also decides the ranges: an x without a y
    // widens the x axis only when blanks read as zero.
    KAVLO_TRY_ASSIGN(auto points, join_scatter_points(s, blanks == DisplayBlanksAs::Zero));
    for (const auto& p : points) {
      xs.push_back(p.x);
      ys.push_back(p.y);
    }
  }
  KAVLO_TRY_ASSIGN(auto x, family_data_range(family, xs, false));
  KAVLO_TRY_ASSIGN(auto y, family_data_range(family, ys, false));
  return std::pair{x, y};
}

// Adjusts the bounds and data first, builds a scale of about five steps, then tries finer ones. A
// given unit, or a length of zero, skips the refinement.
ChartResult<AxisScale> value_axis_scale_for(const PlotFamily& family, const ChartAxis& axis, double data_min,
                                             double data_max, std::optional<double> major_unit, double length,
                                             double label_size, bool pad) {
  const auto& s = axis.scaling;
  const bool percent = (family.kind == PlotFamilyKind::Bar && family.bar_grouping == BarGrouping::PercentStacked) ||
                       ((family.kind == PlotFamilyKind::Line || family.kind == PlotFamilyKind::Area) &&
                        family.grouping == LineGrouping::PercentStacked);
  bool has_min = s.min.has_value(), has_max = s.max.has_value();
  double min = s.min ? s.min->value : 0, max = s.max ? s.max->value : 0;
  if (percent) {
    // A percent-stacked axis reads 0%..100% (from -100% with negative values).
    if (!has_max) {
      max = data_max > 0 ? 1 : 0;
      has_max = true;
    }
    if (!has_min) {
      min = data_min < 0 ? -1 : 0;
      has_min = true;
    }
    // Ten steps between 0 and 1. Since the unit is now set, the refinement further down is skipped
    // too.
    if (!major_unit) major_unit = 0.1;
  }
  // A scatter chart's x axis scales as a value axis does: data from 0 to 8
  // starts at zero, not below it.
  if (!percent) {
    // All-positive data starts at zero unless its values sit high above it.
    if (!has_min && data_min > 0 && data_min < data_max * 5 / 6) data_min = 0;
    else if (!has_max && data_max < 0 && data_max > data_min * 5 / 6) data_max = 0;
  }
  if (!finite(data_min) || !finite(data_max))
    return std::unexpected(scale_error("scale bounds and target tick count must be finite and valid"));
  // An automatic bound of a flat chart leaves a twentieth of the span
  // beyond the data.
  const double span = data_max - data_min;
  // Padding applies only to automatic bounds, and only on a side where the data passes zero: 0 to
  // 8 becomes 0 to 8.4, which then rounds up to 10 at a step of 2. The span was taken before
  // either end moved, so the two sides do not affect each other.
  if (pad && !has_max && data_max > 0 && finite(data_max + span / 20)) data_max += span / 20;
  if (pad && !has_min && data_min < 0 && finite(data_min - span / 20)) data_min -= span / 20;
  KAVLO_TRY_ASSIGN(auto scale, build_axis_scale(has_min, has_max, data_min, data_max, min, max, major_unit));
  if (major_unit || !(length > 0) || scale.ticks.size() < 2) return scale;
  // The automatic unit of about five steps is made finer (2 to 1 to 0.5
  // times a power of ten), the bounds taken anew on each unit, while that
  // keeps at most ten steps and leaves each step room for its label.
  const bool vertical = axis.position == AxisPosition::Left || axis.position == AxisPosition::Right;
  // The least length of a step along the axis. Labels of size 10 need 15 on a vertical axis and 25
  // on a horizontal one, where they lie side by side.
  const double needed = (vertical ? 1.5 : 2.5) * label_size;
  double step = scale.ticks[1] - scale.ticks[0];
  for (int guard = 0; guard < 8 && step > 0 && finite(step); ++guard) {
    // The small addition keeps an exact power of ten from falling into the decade below when its
    // logarithm comes out slightly short.
    const double p = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double r = step / p;
    // Takes 5 to 2, 2 to 1 and 1 to 0.5. For 0 to 8.4, step 2 becomes 1 with bounds 0 to 9 and
    // nine steps; 0.5 would make seventeen and is refused.
    step = r < 1.5 ? 0.5 * p : r < 3 ? p : 2 * p;
    auto finer = build_axis_scale(has_min, has_max, data_min, data_max, min, max, step);
    // A failure here is not passed on, because the last scale that fitted is still valid.
    if (!finer || finer->ticks.size() < 2) break;
    const double count = static_cast<double>(finer->ticks.size() - 1);
    if (count > 10 || length / count < needed) break;
    scale = std::move(*finer);
  }
  return scale;
}

// The plain path for charts without a look: there is no percent handling, padding or refinement,
// only the fixed bounds and the automatic step.
ChartResult<AxisRange> check_linear_scaling(const ChartAxis& axis, double data_min, double data_max) {
  if (axis.scaling.log_base)
    return std::unexpected(
        invalid_value("c:scaling/c:logBase", "native chart rendering currently supports linear axes"));
  const auto& s = axis.scaling;
  KAVLO_TRY_ASSIGN(auto scale, build_axis_scale(s.min.has_value(), s.max.has_value(), data_min, data_max,
                                                s.min ? s.min->value : 0, s.max ? s.max->value : 0));
  return AxisRange{scale.minimum, scale.maximum, s.orientation == AxisOrientation::MaxMin};
}

namespace {

// The axis must be an element of axes itself and not a copy, since its position is worked out from
// its address. The look's axes run parallel to that list; one beyond their end has no unit.
std::optional<double> axis_major_unit(const ChartAxis& axis, const std::vector<ChartAxis>& axes, const ChartLook* look) {
  if (!look) return std::nullopt;
  const std::size_t k = static_cast<std::size_t>(&axis - axes.data());
  return k < look->axes.size() ? look->axes[k].major_unit : std::nullopt;
}

ChartResult<AxisRange> family_axis_range(const PlotFamily& family, const ChartAxis& axis,
                                         const std::vector<ChartAxis>& axes, const ChartLook* look, double data_min,
                                         double data_max) {
  if (!look) return check_linear_scaling(axis, data_min, data_max);
  if (axis.scaling.log_base)
    return std::unexpected(
        invalid_value("c:scaling/c:logBase", "native chart rendering currently supports linear axes"));
  const std::size_t k = static_cast<std::size_t>(&axis - axes.data());
  const AxisLook* own = k < look->axes.size() ? &look->axes[k] : nullptr;
  // An axis without a look entry passes a length of 0, which keeps value_axis_scale_for from
  // refining the step.
  KAVLO_TRY_ASSIGN(auto scale, value_axis_scale_for(family, axis, data_min, data_max, axis_major_unit(axis, axes, look),
                                                    own ? own->length : 0, own ? own->text.size : 10,
                                                    !look->depth_flattened));
  // A reversed axis keeps minimum below maximum. The direction travels as a flag that
  // normalize_axis_value applies.
  return AxisRange{scale.minimum, scale.maximum, axis.scaling.orientation == AxisOrientation::MaxMin};
}

}  // namespace

ChartResult<FamilyAxisScales> scale_family_axes(const PlotFamily& family, const std::vector<ChartAxis>& axes,
                                                DisplayBlanksAs blanks, const ChartLook* look) {
  FamilyAxisScales out;
  for (const auto& a : axes)
    if (a.kind != AxisKind::Value) {
      out.category_reversed = a.scaling.orientation == AxisOrientation::MaxMin;
      break;
    }
  if (look && family.kind != PlotFamilyKind::Bar)
    for (std::size_t k = 0; k < axes.size() && k < look->axes.size(); ++k)
      if (axes[k].kind == AxisKind::Value && look->axes[k].categories_on_ticks) out.categories_on_ticks = true;
  // Hands out a pointer into axes, as family_axis_range needs the element's own address.
  auto axis_by_id = [&](std::int64_t id) -> const ChartAxis* {
    for (const auto& a : axes)
      if (a.id == id) return &a;
    return nullptr;
  };
  if (family.kind == PlotFamilyKind::Scatter) {
    KAVLO_TRY_ASSIGN(auto ranges, scatter_data_ranges(family, blanks));
    // The first axis id stands for x and the second for y. A missing or unknown id leaves that
    // range at its default.
    if (!family.axis_ids.empty())
      if (const ChartAxis* a = axis_by_id(family.axis_ids[0])) {
        KAVLO_TRY_ASSIGN(auto r, family_axis_range(family, *a, axes, look, ranges.first.low, ranges.first.high));
        out.primary = r;
      }
    if (family.axis_ids.size() > 1)
      if (const ChartAxis* a = axis_by_id(family.axis_ids[1])) {
        KAVLO_TRY_ASSIGN(auto r, family_axis_range(family, *a, axes, look, ranges.second.low, ranges.second.high));
        out.secondary = r;
      }
    return out;
  }
  KAVLO_TRY_ASSIGN(auto domain, family_value_domain(family, blanks));
  if (!domain) return out;
  for (const auto& a : axes)
    if (a.kind == AxisKind::Value) {
      // The first value axis in the list sets the scale, and the function returns at once.
      KAVLO_TRY_ASSIGN(auto r, family_axis_range(family, a, axes, look, domain->low, domain->high));
      out.primary = r;
      return out;
    }
  // With no value axis there is nothing to round for, so the domain is used as it is.
  out.primary = AxisRange{domain->low, domain->high, false};
  return out;
}

ChartResult<double> normalize_axis_value(bool reversed, double v, double min, double max) {
  const double l = std::max({std::fabs(v), std::fabs(min), std::fabs(max), 1.0});
  const double span = max / l - min / l;
  const double f = (v / l - min / l) / span;
  // The division above may already have run with a zero span. Floating point then yields an
  // infinity or NaN, which is caught here together with min >= max.
  if (!(span > 0) || !finite(span) || !finite(f))
    return std::unexpected(
        invalid_value("chart geometry domain", "cannot map finite domain " + num(min) + " to " + num(max)));
  return reversed ? 1 - f : f;
}

ChartResult<double> map_x_coordinate(bool reversed, double v, double min, double max, double left, double width) {
  KAVLO_TRY_ASSIGN(auto f, normalize_axis_value(reversed, v, min, max));
  const double x = left + width * f;
  if (!finite(x)) return std::unexpected(invalid_value("chart geometry coordinate", "x coordinate is nonfinite"));
  return x;
}

ChartResult<double> map_y_coordinate(bool reversed, double v, double min, double max, double top, double height) {
  KAVLO_TRY_ASSIGN(auto f, normalize_axis_value(reversed, v, min, max));
  // Page y grows downward, so the fraction is taken off the bottom edge: the minimum lands at top
  // + height and the maximum at top.
  const double y = top + height - height * f;
  if (!finite(y)) return std::unexpected(invalid_value("chart geometry coordinate", "y coordinate is nonfinite"));
  return y;
}

ChartResult<std::vector<ChartPoint>> map_category_points(const std::vector<std::pair<std::uint32_t, double>>& points,
                                                         std::uint32_t n, bool category_reversed,
                                                         const PlotRect& plot, const AxisRange& value, bool on_ticks) {
  std::vector<ChartPoint> out;
  out.reserve(points.size());
  for (const auto& [i, v] : points) {
    KAVLO_TRY_ASSIGN(auto y, map_y_coordinate(value.reversed, v, value.minimum, value.maximum, plot.y, plot.height));
    // The test against n keeps the unsigned subtraction from wrapping for an index beyond the
    // count.
    const double ip = category_reversed && i < n ? static_cast<double>(n - 1 - i) : static_cast<double>(i);
    // On ticks, the first and last points sit on the plot's edges, and a lone point goes to the
    // middle, which avoids dividing by zero. Otherwise each point sits in the middle of its band:
    // with four categories the first is at 0.125 of the width.
    const double x = on_ticks ? plot.x + plot.width * (n > 1 ? ip / (n - 1) : 0.5) : plot.x + plot.width * ((ip + 0.5) / n);
    if (!finite(x))
      return std::unexpected(invalid_value("chart geometry coordinate", "category x coordinate is nonfinite"));
    out.push_back({x, y});
  }
  return out;
}

// Keeps the order and number of the points, so results can be matched to the input by position.
// One point that cannot be mapped fails the whole call.
ChartResult<std::vector<ChartPoint>> map_scatter_points(const std::vector<ScatterPoint>& points, const PlotRect& plot,
                                                        const AxisRange& xr, const AxisRange& yr) {
  std::vector<ChartPoint> out;
  out.reserve(points.size());
  for (const auto& p : points) {
    KAVLO_TRY_ASSIGN(auto x, map_x_coordinate(xr.reversed, p.x, xr.minimum, xr.maximum, plot.x, plot.width));
    KAVLO_TRY_ASSIGN(auto y, map_y_coordinate(yr.reversed, p.y, yr.minimum, yr.maximum, plot.y, plot.height));
    out.push_back({x, y});
  }
  return out;
}

}  // namespace kavlo::chart
