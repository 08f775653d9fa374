// Chart geometry: a whole chart drawing: points left out, the date
// timeline, the title, legend and plot laid out, and the parts assembled.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <memory>

#include "base/limits.h"
#include "base/number_text.h"
#include "chart/frame.h"
#include "chart/geometry.h"
#include "chart/geometry_internal.h"
#include "chart/geometry_surface.h"
#include "chart/readers.h"

namespace kavlo::chart {

ChartResult<const PlotFamily*> drawable_plot_family(const ChartSpace& chart) {
  const PlotArea& area = chart.chart.plot_area;
  if (!area.typed())
    return std::unexpected(invalid_value("c:plotArea", "unsupported or combination plot area is opaque"));
  if (area.families->empty()) return std::unexpected(missing_element("c:plot"));
  // A pie or doughnut without series is drawn (as nothing) where it is read
  // for drawing.
  const PlotFamily& family = area.families->front();
  const bool empty_slices =
      family.series.empty() && (family.kind == PlotFamilyKind::Pie || family.kind == PlotFamilyKind::Doughnut);
  KAVLO_TRY(validate_plot_area_view(area, empty_slices ? ChartReadMode::Drawing : ChartReadMode::Editing));
  return &family;
}

namespace {

// Takes the points at `drop` (ascending point indexes) out of a number
// cache: its values, point indexes and per-point records, which run in step.
// Values that the cache does not place are points 0, 1, ... in order.
void drop_cache_points(NumberReference& reference, const std::vector<std::uint32_t>& drop) {
  PointCache& cache = reference.cache;
  const std::size_t n = reference.values.size();
  const bool placed = cache.point_indexes.size() == n;
  const bool records = placed && cache.points.size() == n;
  std::size_t kept = 0;
  auto next = drop.begin();
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t index = placed ? cache.point_indexes[k] : static_cast<std::uint32_t>(k);
    while (next != drop.end() && *next < index) ++next;
    if (next != drop.end() && *next == index) continue;
    reference.values[kept] = reference.values[k];
    if (placed) cache.point_indexes[kept] = index;
    if (records && kept != k) cache.points[kept] = std::move(cache.points[k]);
    ++kept;
  }
  if (!placed && kept != n) {
    // The kept values keep their points: the cache now places them.
    std::vector<std::uint32_t> indexes;
    indexes.reserve(kept);
    auto skip = drop.begin();
    for (std::uint32_t k = 0; indexes.size() < kept; ++k) {
      while (skip != drop.end() && *skip < k) ++skip;
      if (skip == drop.end() || *skip != k) indexes.push_back(k);
    }
    cache.point_indexes = std::move(indexes);
    cache.point_count = std::max<std::uint32_t>(cache.point_count, static_cast<std::uint32_t>(n));
    cache.from_part = true;
  }
  reference.values.resize(kept);
  if (placed) cache.point_indexes.resize(kept);
  if (records) cache.points.resize(kept);
}

// The point indexes of a number cache whose value is not finite, ascending.
std::vector<std::uint32_t> nonfinite_point_indexes(const NumberReference& reference) {
  std::vector<std::uint32_t> out;
  if (reference.cache.point_indexes.size() != reference.values.size()) {
    // Values not placed by the cache: the k-th value is point k.
    for (std::size_t k = 0; k < reference.values.size(); ++k)
      if (!std::isfinite(reference.values[k])) out.push_back(static_cast<std::uint32_t>(k));
    return out;
  }
  for (std::size_t k = 0; k < reference.values.size(); ++k)
    if (!std::isfinite(reference.values[k])) out.push_back(reference.cache.point_indexes[k]);
  return out;
}

bool all_cached_numbers_finite(const ChartSeriesModel& series) {
  auto finite_source = [](const ChartDataSource* source) {
    const auto* r = source ? std::get_if<NumberReference>(&source->reference) : nullptr;
    return !r || std::all_of(r->values.begin(), r->values.end(), [](double v) { return std::isfinite(v); });
  };
  return finite_source(&series.value_source) &&
         finite_source(series.category_source ? &*series.category_source : nullptr);
}

}  // namespace

std::optional<ChartSpace> without_nonfinite_points(const ChartSpace& chart, std::vector<SkippedChartPoint>& skipped) {
  const PlotArea& area = chart.chart.plot_area;
  if (!area.families) return std::nullopt;
  bool all_finite = true;
  for (const PlotFamily& family : *area.families)
    for (const ChartSeriesModel& series : family.series)
      all_finite = all_finite && all_cached_numbers_finite(series);
  if (all_finite) return std::nullopt;
  ChartSpace out = chart;
  for (PlotFamily& family : *out.chart.plot_area.families) {
    for (ChartSeriesModel& series : family.series) {
      auto* values = std::get_if<NumberReference>(&series.value_source.reference);
      auto* categories =
          series.category_source ? std::get_if<NumberReference>(&series.category_source->reference) : nullptr;
      std::vector<std::uint32_t> points = values ? nonfinite_point_indexes(*values) : std::vector<std::uint32_t>{};
      std::vector<std::uint32_t> category_points;
      if (categories) {
        std::vector<std::uint32_t> x = nonfinite_point_indexes(*categories);
        if (family.kind == PlotFamilyKind::Scatter) {
          // A scatter point is left out whichever coordinate is not finite.
          std::vector<std::uint32_t> both;
          std::set_union(points.begin(), points.end(), x.begin(), x.end(), std::back_inserter(both));
          points = std::move(both);
        } else {
          category_points = std::move(x);
        }
      }
      const auto name = first_series_name(series);
      for (const std::uint32_t p : points) skipped.push_back({name, series.idx, p, false});
      for (const std::uint32_t p : category_points) skipped.push_back({name, series.idx, p, true});
      if (!points.empty() || !category_points.empty()) family.nonfinite_points_left_out = true;
      if (values) drop_cache_points(*values, points);
      if (categories) drop_cache_points(*categories, family.kind == PlotFamilyKind::Scatter ? points : category_points);
    }
  }
  return out;
}

namespace {

// The serial day of a civil date in the 1900 date system (after February
// 1900).
double civil_serial(int year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<double>(era * 146097 + doe - 719468 + 25569);
}

}  // namespace

std::optional<ChartSpace> on_date_timeline(const ChartSpace& chart, const ChartLook& look) {
  const PlotArea& area = chart.chart.plot_area;
  if (!area.families || area.families->size() != 1) return std::nullopt;
  const PlotFamily& family = area.families->front();
  if (family.kind != PlotFamilyKind::Bar && family.kind != PlotFamilyKind::Line && family.kind != PlotFamilyKind::Area)
    return std::nullopt;
  std::string unit;
  bool dated = false;
  for (std::size_t k = 0; k < area.axes.size() && k < look.axes.size(); ++k)
    if (area.axes[k].kind == AxisKind::Date && !family.axis_ids.empty() && area.axes[k].id == family.axis_ids[0]) {
      dated = true;
      unit = look.axes[k].base_time_unit;
    }
  if (!dated || family.series.empty()) return std::nullopt;
  // Every series' categories are dates of the date system.
  std::vector<std::vector<std::pair<std::uint32_t, DateParts>>> dates;
  bool first_of_month = true, first_of_year = true;
  for (const ChartSeriesModel& series : family.series) {
    const auto* categories =
        series.category_source ? std::get_if<NumberReference>(&series.category_source->reference) : nullptr;
    if (!categories) return std::nullopt;
    std::vector<std::pair<std::uint32_t, DateParts>> own;
    for (const auto& [index, v] : read_number_cache(*categories).points) {
      const auto parts = serial_date(v);
      if (!parts || v < 61) return std::nullopt;
      first_of_month = first_of_month && parts->day == 1;
      first_of_year = first_of_year && parts->day == 1 && parts->month == 1;
      own.emplace_back(index, *parts);
    }
    dates.push_back(std::move(own));
  }
  if (unit.empty()) unit = first_of_year ? "years" : first_of_month ? "months" : "days";
  auto key = [&](const DateParts& d) -> std::int64_t {
    if (unit == "years") return d.year;
    if (unit == "months") return static_cast<std::int64_t>(d.year) * 12 + d.month - 1;
    return static_cast<std::int64_t>(civil_serial(d.year, d.month, d.day));
  };
  std::int64_t low = std::numeric_limits<std::int64_t>::max(), high = std::numeric_limits<std::int64_t>::min();
  for (const auto& own : dates)
    for (const auto& [index, d] : own) {
      low = std::min(low, key(d));
      high = std::max(high, key(d));
    }
  if (low > high || high - low >= static_cast<std::int64_t>(base::kMaxChartAnnotatedCategories)) return std::nullopt;
  const auto count = static_cast<std::uint32_t>(high - low + 1);
  // Nothing moves when every point already stands in its date's category.
  bool moved = false;
  for (std::size_t k = 0; k < family.series.size(); ++k) {
    const auto* values = std::get_if<NumberReference>(&family.series[k].value_source.reference);
    if (!values) return std::nullopt;
    if (read_number_cache(*values).point_count != count) moved = true;
    for (const auto& [index, d] : dates[k])
      if (key(d) - low != index) moved = true;
  }
  if (!moved) return std::nullopt;

  ChartSpace out = chart;
  PlotFamily& drawn = out.chart.plot_area.families->front();
  for (std::size_t k = 0; k < drawn.series.size(); ++k) {
    ChartSeriesModel& series = drawn.series[k];
    auto& values = std::get<NumberReference>(series.value_source.reference);
    std::map<std::uint32_t, std::uint32_t> slot_of;
    for (const auto& [index, d] : dates[k]) slot_of[index] = static_cast<std::uint32_t>(key(d) - low);
    std::map<std::uint32_t, double> placed;
    for (const auto& [index, v] : read_number_cache(values).points)
      if (auto it = slot_of.find(index); it != slot_of.end()) placed[it->second] = v;
    values.values.clear();
    values.cache.point_indexes.clear();
    values.cache.points.clear();
    for (const auto& [slot, v] : placed) {
      values.cache.point_indexes.push_back(slot);
      values.values.push_back(v);
    }
    values.cache.point_count = count;
    auto& categories = std::get<NumberReference>(series.category_source->reference);
    categories.values.clear();
    categories.cache.point_indexes.clear();
    categories.cache.points.clear();
    categories.cache.point_count = count;
    if (k != 0) continue;
    // The first day of every unit labels its category.
    for (std::uint32_t slot = 0; slot < count; ++slot) {
      const std::int64_t v = low + slot;
      double serial = static_cast<double>(v);
      if (unit == "years") serial = civil_serial(static_cast<int>(v), 1, 1);
      else if (unit == "months") serial = civil_serial(static_cast<int>(v / 12), static_cast<int>(v % 12) + 1, 1);
      categories.cache.point_indexes.push_back(slot);
      categories.values.push_back(serial);
    }
  }
  // A line runs on from date to date over the units that hold no date.
  if (out.chart.display_blanks_as == DisplayBlanksAs::Gap) out.chart.display_blanks_as = DisplayBlanksAs::Span;
  return out;
}

std::optional<ChartSpace> with_scatter_positions(const ChartSpace& chart) {
  const PlotArea& area = chart.chart.plot_area;
  if (!area.typed() || area.families->empty()) return std::nullopt;
  const auto numeric = [](const ChartSeriesModel& s) {
    return s.category_source && std::holds_alternative<NumberReference>(s.category_source->reference);
  };
  bool needed = false;
  for (const PlotFamily& f : *area.families)
    if (f.kind == PlotFamilyKind::Scatter)
      for (const ChartSeriesModel& s : f.series) needed = needed || !numeric(s);
  if (!needed) return std::nullopt;
  ChartSpace out = chart;
  for (PlotFamily& f : *out.chart.plot_area.families) {
    if (f.kind != PlotFamilyKind::Scatter) continue;
    for (ChartSeriesModel& s : f.series) {
      if (numeric(s)) continue;
      NumberReference positions;
      if (s.category_source) {
        const auto& texts = std::get<StringReference>(s.category_source->reference);
        positions.formula = texts.formula;
        positions.cache.point_count = texts.cache.point_count;
        positions.cache.point_indexes = texts.cache.point_indexes;
      } else {
        const NumberReference& values = values_of(s);
        positions.cache.point_count = values.cache.point_count;
        positions.cache.point_indexes = values.cache.point_indexes;
      }
      for (const std::uint32_t index : positions.cache.point_indexes)
        positions.values.push_back(static_cast<double>(index) + 1);
      ChartDataSource source;
      if (s.category_source) source = *s.category_source;
      source.reference = std::move(positions);
      s.category_source = std::move(source);
    }
  }
  return out;
}

std::string describe_skipped_chart_point(const SkippedChartPoint& point) {
  std::string out = "chart series ";
  if (point.series_name) out += "\"" + *point.series_name + "\"";
  else out += std::to_string(point.series_index);
  out += point.category ? " category " : " point ";
  out += std::to_string(point.point_index);
  out += " is not a finite number and is not drawn";
  return out;
}

namespace {

double default_measure(const ChartLabel& label) { return static_cast<double>(label.text.size()) * label.size * 0.5; }

ChartPath rectangle_fill(const PlotRect& r, const ChartColor& c) {
  return ChartPath{polyline_path({{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}},
                                 true),
                   c, std::nullopt, 0, {}};
}

// Takes `amount` off one side of a rectangle; false when nothing is left.
bool take_side(PlotRect& r, AxisPosition side, double amount) {
  switch (side) {
    case AxisPosition::Left:
      r.x += amount;
      r.width -= amount;
      break;
    case AxisPosition::Right: r.width -= amount; break;
    case AxisPosition::Top:
      r.y += amount;
      r.height -= amount;
      break;
    case AxisPosition::Bottom: r.height -= amount; break;
  }
  return r.width > 1 && r.height > 1;
}

void set_axis_lengths(ChartLook& look, const std::vector<ChartAxis>& axes, const PlotRect& plot) {
  look.axes.resize(std::max(look.axes.size(), axes.size()));
  for (std::size_t k = 0; k < axes.size(); ++k) {
    const bool vertical = axes[k].position == AxisPosition::Left || axes[k].position == AxisPosition::Right;
    look.axes[k].length = vertical ? plot.height : plot.width;
  }
}

// More slices than a page can show are refused before anything of them is
// measured (their legend lists every category).
ChartResult<void> check_slice_count(const PlotFamily& family) {
  for (const ChartSeriesModel& series : family.series) {
    const std::size_t count = values_of(series).values.size();
    if (count > base::kMaxChartPieSlices)
      return std::unexpected(invalid_value("pie and doughnut slices", "slice count " + std::to_string(count) +
                                                                       " exceeds " +
                                                                       std::to_string(base::kMaxChartPieSlices)));
  }
  return {};
}

// The lines of a title, each broken at its spaces to stay within `width`.
std::vector<std::string> wrapped_title_lines(const ChartTitleLook& title, double width, const LabelMeasure& measure) {
  std::vector<std::string> out;
  for (const std::string& line : title.lines) {
    WrappedText wrapped = wrap_label_text(line, title.style, width, measure);
    for (std::string& piece : wrapped.lines) out.push_back(std::move(piece));
  }
  return out;
}

// The chart's title: at its stated place (its top-left corner), else
// centred at the top, wrapped within the chart space; the area below keeps
// the room it takes unless it overlays the plot.
void place_title(const ChartTitleLook& title, double width, double height, const LabelMeasure& measure,
                 PlotRect& area, std::vector<ChartLabel>& texts) {
  const ChartTextStyle& style = title.style;
  const bool placed = title.x.has_value();
  const double room = placed ? width * (1 - *title.x) - 6 : area.width;
  const std::vector<std::string> lines = wrapped_title_lines(title, std::max(room, style.size * 4), measure);
  double y = (title.y ? *title.y * height : area.y) + style.size;
  for (const std::string& line : lines) {
    texts.push_back(chart_label(line, style, placed ? *title.x * width : width / 2, y,
                                placed ? LabelAlign::Start : LabelAlign::Centre));
    y += style.size * 1.2;
  }
  if (!title.overlay) take_side(area, AxisPosition::Top, static_cast<double>(lines.size()) * style.size * 1.2 + 6);
}

// The legend's keys (into `out`) and labels (returned), beside `area`, which
// keeps what the legend leaves.
// One family's part of a legend: its entries, in its paints, with its
// look's markers.
struct LegendGroup {
  const PlotFamily* family = nullptr;
  const ChartLook* look = nullptr;
  const ChartPalette* palette = nullptr;
};

ChartResult<std::vector<ChartLabel>> place_legend(const ChartSpace& chart, const std::vector<LegendGroup>& groups,
                                                  const LabelMeasure& measure, double width, double height,
                                                  PlotRect& area, ChartDrawing& out) {
  std::vector<ChartLabel> labels;
  const ChartLook& look = *groups.front().look;
  // Each entry with the group it stands in.
  std::vector<std::pair<LegendEntry, std::size_t>> entries;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].family->series.empty()) continue;
    KAVLO_TRY_ASSIGN(auto own, legend_entries(*groups[g].family, *groups[g].palette, look.legend_deleted));
    for (LegendEntry& e : own) entries.emplace_back(std::move(e), g);
  }
  if (look.surface && !groups.front().family->series.empty()) {
    // A surface's legend lists its bands.
    entries.clear();
    for (LegendEntry& e : surface_legend_entries(*look.surface, look.legend_deleted))
      entries.emplace_back(std::move(e), 0);
  }
  if (entries.empty()) return labels;
  std::vector<double> widths;
  for (const auto& [e, g] : entries) widths.push_back(measure(chart_label(e.text, look.legend_text, 0, 0)));
  KAVLO_TRY_ASSIGN(auto layout, layout_legend(chart.chart.legend->state, area, area, widths, look.legend_text.size));
  if (look.legend_layout) {
    // A legend the file places stands there, its entries in the middle
    // of the rectangle it states (from its corner without one).
    const ManualLayout& m = *look.legend_layout;
    PlotRect box{m.x * width, m.y * height, m.width * width, m.height * height};
    if (box.width <= 0 || box.height <= 0) box = {box.x, box.y, layout.box.width, layout.box.height};
    const double dx = box.x + (box.width - layout.box.width) / 2 - layout.box.x;
    const double dy = box.y + (box.height - layout.box.height) / 2 - layout.box.y;
    for (PlotRect& key : layout.keys) key.x += dx, key.y += dy;
    for (ChartPoint& origin : layout.label_origins) origin.x += dx, origin.y += dy;
    layout.box = box;
  }
  for (std::size_t k = 0; k < entries.size() && k < layout.keys.size(); ++k) {
    const auto& [entry, g] = entries[k];
    const PlotFamily& family = *groups[g].family;
    const ChartLook& own = *groups[g].look;
    const ChartPalette& palette = *groups[g].palette;
    // A series drawn as a line has a line for its key, with its marker.
    const bool line_keys = !look.surface && !palette.vary && (family.kind == PlotFamilyKind::Line ||
                                             (family.kind == PlotFamilyKind::Scatter &&
                                              family.scatter_style != ScatterStyle::Marker &&
                                              family.scatter_style != ScatterStyle::None) ||
                                             (family.kind == PlotFamilyKind::Radar &&
                                              family.radar_style != RadarStyle::Filled));
    const bool markers = family.kind == PlotFamilyKind::Line    ? family.marker
                         : family.kind == PlotFamilyKind::Radar ? family.radar_style == RadarStyle::Marker
                                                                : family.scatter_style == ScatterStyle::LineMarker ||
                                                                      family.scatter_style == ScatterStyle::SmoothMarker;
    const PlotRect& r = layout.keys[k];
    const std::size_t s = entry.series;
    if (line_keys) {
      const double y = r.y + r.height / 2;
      out.legend_keys.push_back(ChartPath{polyline_path({{r.x - r.width * 0.4, y}, {r.x + r.width * 1.4, y}}, false),
                                          std::nullopt, entry.key, 2, {}});
      std::string_view symbol = "circle";
      if (s < own.series.size() && own.series[s].marker && own.series[s].marker->symbol)
        symbol = *own.series[s].marker->symbol;
      if (markers && symbol != "none")
        emit_symbol_marker_paths({{r.x + r.width / 2, y}}, symbol, r.height, entry.key, out.legend_keys);
      labels.push_back(chart_label(entry.text, look.legend_text, layout.label_origins[k].x + r.width * 0.4,
                                   layout.label_origins[k].y));
      continue;
    }
    ChartPath key = rectangle_fill(layout.keys[k], entry.key);
    // A series' key has the series' outline.
    if (!look.surface && !palette.vary && s < palette.outlines.size() && palette.outlines[s] &&
        !palette.outlines[s]->hidden) {
      const LinePaint& line = *palette.outlines[s];
      key.stroke = ChartColor{line.red, line.green, line.blue, line.alpha};
      key.stroke_width = std::min(line.width > 0 ? line.width : 0.75, 1.0);
    }
    out.legend_keys.push_back(std::move(key));
    labels.push_back(chart_label(entry.text, look.legend_text, layout.label_origins[k].x, layout.label_origins[k].y));
  }
  area = layout.plot;
  out.legend = layout.box;
  return labels;
}

// The axis titles, outside the axes' labels, each taking its room off the
// plot: a horizontal axis' level below (above) it, a vertical axis' turned
// a quarter up unless its body states a turn (rot="0": level), wrapped
// within the plot's side.
ChartResult<std::vector<ChartLabel>> place_axis_titles(const std::vector<ChartAxis>& axes, const ChartLook& look,
                                                       const LabelMeasure& measure, PlotRect& plot) {
  std::vector<ChartLabel> out;
  for (std::size_t k = 0; k < axes.size() && k < look.axes.size(); ++k) {
    if (axes[k].deleted || !look.axes[k].title || look.axes[k].title->lines.empty()) continue;
    const ChartTitleLook& t = *look.axes[k].title;
    const AxisPosition side = axes[k].position;
    const bool vertical = side == AxisPosition::Left || side == AxisPosition::Right;
    const double turn = vertical ? t.stated_rotation.value_or(-90) : 0;
    const bool level = std::abs(turn) < 45;
    const double along = level == vertical ? plot.width / 3 : (vertical ? plot.height : plot.width);
    const std::vector<std::string> lines = wrapped_title_lines(t, std::max(along, t.style.size * 4), measure);
    const double step = t.style.size * 1.2;
    double widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, measure(chart_label(line, t.style, 0, 0)));
    // The depth the title takes off the plot's side.
    const double depth = level == vertical ? std::min(widest, along) + 4
                                           : static_cast<double>(lines.size() - 1) * step + t.style.size * 1.3;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ChartLabel label = chart_label(lines[i], t.style, 0, 0, LabelAlign::Centre);
      label.rotation = turn;
      const double offset = static_cast<double>(i) * step;
      if (vertical && !level) {
        label.y = plot.y + plot.height / 2;
        label.x = side == AxisPosition::Left ? plot.x + t.style.size + offset
                                             : plot.x + plot.width - depth + t.style.size + offset;
      } else if (vertical) {
        label.x = side == AxisPosition::Left ? plot.x + depth / 2 : plot.x + plot.width - depth / 2;
        label.y = plot.y + plot.height / 2 + t.style.size * 0.35 + offset -
                  static_cast<double>(lines.size() - 1) * step / 2;
      } else {
        label.x = plot.x + plot.width / 2;
        label.y = side == AxisPosition::Bottom ? plot.y + plot.height - depth + t.style.size + offset
                                               : plot.y + t.style.size + offset;
      }
      out.push_back(std::move(label));
    }
    if (!take_side(plot, side, depth + 2))
      return std::unexpected(invalid_value("chart geometry bounds", "chart is too small for its axis titles"));
  }
  return out;
}

// The room a label reaches past each side of the plot: left, right, top,
// bottom.
void extend_label_room(const ChartLabel& label, double w, const PlotRect& plot, double (&room)[4]) {
  double& left = room[0];
  double& right = room[1];
  double& top = room[2];
  double& bottom = room[3];
  if (label.rotation != 0) {
    // A turned label needs the room its turned box reaches past the plot.
    const double shift = label.align == LabelAlign::Centre ? w / 2 : label.align == LabelAlign::End ? w : 0;
    const double a = label.rotation * 0.017453292519943295;
    const double c = std::cos(a), s = std::sin(a);
    double min_x = label.x, max_x = label.x, min_y = label.y, max_y = label.y;
    for (const double bx : {-shift, w - shift})
      for (const double by : {-label.size * 0.8, label.size * 0.25}) {
        const double px = label.x + c * bx - s * by, py = label.y + s * bx + c * by;
        min_x = std::min(min_x, px);
        max_x = std::max(max_x, px);
        min_y = std::min(min_y, py);
        max_y = std::max(max_y, py);
      }
    left = std::max(left, plot.x - min_x + 2);
    right = std::max(right, max_x - (plot.x + plot.width) + 2);
    top = std::max(top, plot.y - min_y + 2);
    bottom = std::max(bottom, max_y - (plot.y + plot.height) + 2);
    return;
  }
  if (label.align == LabelAlign::End) left = std::max(left, w + 6);
  else if (label.align == LabelAlign::Start) right = std::max(right, w + 6);
  else if (label.y > plot.y + plot.height / 2) bottom = std::max(bottom, label.y - (plot.y + plot.height) + label.size * 0.35 + 1);
  else top = std::max(top, plot.y - label.y + label.size * 1.25);
  // The end labels of a horizontal axis reach half their width past it.
  if (label.align == LabelAlign::Centre) {
    left = std::max(left, plot.x + w / 2 - label.x);
    right = std::max(right, label.x + w / 2 - (plot.x + plot.width));
  }
}

// The plot left when the axes' labels, laid out at a trial plot, take
// the room they reach past it.
ChartResult<void> reserve_axis_label_room(const PlotFamily& family, const std::vector<ChartAxis>& axes,
                                          DisplayBlanksAs blanks, ChartLook& look, const LabelMeasure& measure,
                                          PlotRect& plot) {
  set_axis_lengths(look, axes, plot);
  KAVLO_TRY_ASSIGN(auto trial, build_axis_annotations(family, axes, plot, blanks, &look, nullptr, &measure));
  double room[4] = {0, 0, 0, 0};
  for (const ChartLabel& label : trial.texts) extend_label_room(label, measure(label), plot, room);
  room[2] = std::max(room[2], look.text.size * 0.6);
  room[1] = std::max(room[1], look.text.size * 0.6);
  if (!take_side(plot, AxisPosition::Left, room[0]) || !take_side(plot, AxisPosition::Right, room[1]) ||
      !take_side(plot, AxisPosition::Top, room[2]) || !take_side(plot, AxisPosition::Bottom, room[3]))
    return std::unexpected(invalid_value("chart geometry bounds", "chart is too small for its axis labels"));
  return {};
}

// What the marks are clipped to: the plot, with room for whole markers at
// its edges.
PlotRect marker_clip(const PlotFamily& family, const ChartLook& look, const PlotRect& plot) {
  const bool markers = (family.kind == PlotFamilyKind::Line && family.marker) ||
                       (family.kind == PlotFamilyKind::Scatter && (family.scatter_style == ScatterStyle::LineMarker ||
                                                                    family.scatter_style == ScatterStyle::Marker ||
                                                                    family.scatter_style == ScatterStyle::SmoothMarker)) ||
                       (family.kind == PlotFamilyKind::Radar && family.radar_style == RadarStyle::Marker);
  if (!markers) return plot;
  double largest = 7;
  for (const SeriesLook& s : look.series)
    if (s.marker && s.marker->size) largest = std::max(largest, *s.marker->size);
  const double room = largest / 2 + 1;
  return {plot.x - room, plot.y - room, plot.width + 2 * room, plot.height + 2 * room};
}

// The bars of a family drawn in depth: each series in its own row behind
// the others (standard grouping) or all in one, far rows first, in the
// order that lets nearer faces cover farther ones.
ChartResult<std::vector<ChartPath>> depth_bar_marks(const PlotFamily& family, const DepthProjection& projection,
                                                    const FamilyAxisScales& scales, const ChartPalette& palette,
                                                    const DepthLook& depth) {
  const bool rows = family.bar_grouping == BarGrouping::Standard && family.series.size() > 1;
  PlotFamily laid = family;
  if (rows) laid.overlap = 100;
  KAVLO_TRY_ASSIGN(auto bars, build_bar_rectangles(laid, projection.front, scales));
  const bool columns = family.direction == BarDirection::Col;
  const double row_count = rows ? static_cast<double>(family.series.size()) : 1;
  const double row = projection.depth / row_count;
  const double filled = row / (1 + depth.gap_depth / 100);
  auto middle = [&](const BarRectangle& b) {
    const double k = rows ? static_cast<double>(b.series) : 0;
    return depth_distance(projection, {b.rect.x + b.rect.width / 2, b.rect.y + b.rect.height / 2},
                          k * row + row / 2);
  };
  std::stable_sort(bars.begin(), bars.end(), [&](const BarRectangle& a, const BarRectangle& b) {
    // Turned, the bars farthest from the eye first.
    if (projection.turned) return middle(a) > middle(b);
    if (rows && a.series != b.series) return a.series > b.series;
    if (columns) return projection.across >= 0 ? a.rect.x < b.rect.x : a.rect.x > b.rect.x;
    return projection.up >= 0 ? a.rect.y > b.rect.y : a.rect.y < b.rect.y;
  });
  // A cone or pyramid narrows over its whole stack, or toward the axis'
  // maximum (the plot's edge) for the ...ToMax shapes: the base and tip of
  // each category's stack, by the way it runs.
  const bool narrows = depth.shape.starts_with("cone") || depth.shape.starts_with("pyramid");
  const bool to_max = depth.shape.ends_with("ToMax");
  const bool stacked = family.bar_grouping == BarGrouping::Stacked || family.bar_grouping == BarGrouping::PercentStacked;
  const PlotRect& f = projection.front;
  auto along = [&](ChartPoint q) { return columns ? -q.y : q.x; };
  auto rising = [&](const BarRectangle& b) { return along(b.tip) >= along(b.base); };
  std::map<std::pair<std::uint32_t, bool>, std::pair<double, double>> stacks;  // base, apex
  if (narrows)
    for (const BarRectangle& b : bars) {
      const std::pair<std::uint32_t, bool> key{stacked ? b.point_index : static_cast<std::uint32_t>(&b - bars.data()),
                                               rising(b)};
      const bool up = rising(b);
      auto [it, fresh] = stacks.try_emplace(key, along(b.base), along(b.tip));
      if (!fresh) {
        it->second.first = up ? std::min(it->second.first, along(b.base)) : std::max(it->second.first, along(b.base));
        it->second.second = up ? std::max(it->second.second, along(b.tip)) : std::min(it->second.second, along(b.tip));
      }
    }
  if (to_max)
    for (auto& [key, extent] : stacks)
      extent.second = key.second ? (columns ? -f.y : f.x + f.width) : (columns ? -(f.y + f.height) : f.x);
  std::vector<ChartPath> out;
  for (const BarRectangle& bar : bars) {
    KAVLO_TRY_ASSIGN(auto colour, point_colour(palette, bar.series, bar.point_index));
    double base_scale = 1, tip_scale = -1;
    if (narrows) {
      const auto it = stacks.find({stacked ? bar.point_index : static_cast<std::uint32_t>(&bar - bars.data()), rising(bar)});
      if (it != stacks.end() && std::fabs(it->second.second - it->second.first) > 1e-9) {
        const auto [from, apex] = it->second;
        base_scale = (apex - along(bar.base)) / (apex - from);
        tip_scale = (apex - along(bar.tip)) / (apex - from);
      }
    }
    const double k = rows ? static_cast<double>(bar.series) : 0;
    const double z0 = k * row + (row - filled) / 2;
    const std::optional<LinePaint> outline =
        !palette.vary && bar.series < palette.outlines.size() ? palette.outlines[bar.series] : std::nullopt;
    emit_depth_bar(projection, bar, columns, z0, z0 + filled, depth.shape, colour, outline, out, base_scale, tip_scale);
  }
  return out;
}

// The bubbles of a bubble chart's scatter view: circles at their points,
// the largest a quarter of the plot's shorter side at a bubble scale of
// 100, the others by area (or width) as their sizes are to the largest,
// larger bubbles beneath smaller ones.
ChartResult<std::vector<ChartPath>> bubble_marks(const PlotFamily& family, const PlotRect& plot,
                                                 const FamilyAxisScales& scales, const ChartPalette& palette,
                                                 const BubbleLook& bubbles) {
  std::vector<ChartPath> out;
  if (!scales.primary || !scales.secondary) return out;
  double largest = 0;
  for (const auto& sizes : bubbles.sizes)
    for (const auto& [i, v] : sizes)
      if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  if (!(largest > 0)) return out;
  const double full = std::min(plot.width, plot.height) * 0.25 * bubbles.scale / 100;
  struct Bubble {
    double diameter;
    ChartPoint centre;
    std::size_t series;
    std::uint32_t point;
  };
  std::vector<Bubble> drawn;
  for (std::size_t k = 0; k < family.series.size() && k < bubbles.sizes.size(); ++k) {
    KAVLO_TRY_ASSIGN(auto points, pair_scatter_points(family.series[k]));
    KAVLO_TRY_ASSIGN(auto mapped, map_scatter_points(points, plot, *scales.primary, *scales.secondary));
    for (std::size_t p = 0; p < points.size() && p < mapped.size(); ++p) {
      const auto size = bubbles.sizes[k].find(points[p].index);
      if (size == bubbles.sizes[k].end() || !std::isfinite(size->second)) continue;
      if (size->second < 0 && !bubbles.show_negative) continue;
      const double f = std::fabs(size->second) / largest;
      const double d = full * (bubbles.by_width ? f : std::sqrt(f));
      if (d > 0) drawn.push_back({d, mapped[p], k, points[p].index});
    }
  }
  std::stable_sort(drawn.begin(), drawn.end(), [](const Bubble& a, const Bubble& b) { return a.diameter > b.diameter; });
  for (const Bubble& b : drawn) {
    KAVLO_TRY_ASSIGN(auto colour, point_colour(palette, b.series, b.point));
    const double r = b.diameter / 2;
    ChartPath circle;
    circle.segments.push_back(PathSegment{SegmentKind::Move, {{{b.centre.x + r, b.centre.y}, {}, {}}}});
    append_arc_beziers(circle.segments, b.centre.x, b.centre.y, r, 0, kTwoPi);
    circle.segments.push_back(PathSegment{SegmentKind::ClosePath, {}});
    circle.fill = colour;
    const std::optional<LinePaint>& line = b.series < palette.outlines.size() ? palette.outlines[b.series] : std::nullopt;
    if (!line || !line->hidden) {
      circle.stroke = line ? ChartColor{line->red, line->green, line->blue, line->alpha}
                           : ChartColor{colour.red * 0.8, colour.green * 0.8, colour.blue * 0.8, colour.alpha};
      circle.stroke_width = line && line->width > 0 ? line->width : 0.75;
    }
    out.push_back(std::move(circle));
  }
  return out;
}

// A stock chart's marks: at each category a line from its lowest to its
// highest value, and a bar from the first series' value to the last's,
// beneath the series' markers (their lines are not drawn).
ChartResult<std::vector<ChartPath>> stock_marks(const PlotFamily& family, const PlotRect& plot, DisplayBlanksAs blanks,
                                                const FamilyAxisScales& scales, const ChartPalette& palette,
                                                const std::vector<SeriesLook>& looks, const StockLook& stock) {
  std::vector<ChartPath> out;
  if (!scales.primary || family.series.empty()) return out;
  const AxisRange& range = *scales.primary;
  KAVLO_TRY_ASSIGN(const std::uint32_t n, logical_point_count(family.series));
  std::vector<std::map<std::uint32_t, double>> values;
  for (const ChartSeriesModel& series : family.series) {
    const SeriesValues v = read_number_cache(values_of(series));
    values.emplace_back(v.points.begin(), v.points.end());
  }
  const auto colour_of = [](const std::optional<LinePaint>& paint, ChartColor fallback) -> std::optional<ChartColor> {
    if (!paint) return fallback;
    if (paint->hidden) return std::nullopt;
    return ChartColor{paint->red, paint->green, paint->blue, paint->alpha};
  };
  const std::optional<ChartColor> line = colour_of(stock.high_low_line, ChartColor{0, 0, 0, 1});
  const double line_width = stock.high_low_line && stock.high_low_line->width > 0 ? stock.high_low_line->width : 0.75;
  const std::optional<ChartColor> up = colour_of(stock.up_fill, ChartColor{1, 1, 1, 1});
  const std::optional<ChartColor> down = colour_of(stock.down_fill, ChartColor{0, 0, 0, 1});
  const double band = plot.width / std::max<std::uint32_t>(n, 1);
  const double bar = band / (1 + stock.gap_width / 100);
  for (std::uint32_t m = 0; m < n; ++m) {
    const double mp = scales.category_reversed ? n - 1 - m : m;
    const double f = scales.categories_on_ticks ? (n > 1 ? mp / (n - 1) : 0.5) : (mp + 0.5) / n;
    const double x = plot.x + f * plot.width;
    std::vector<double> at;
    for (const auto& v : values)
      if (const auto it = v.find(m); it != v.end()) at.push_back(it->second);
    if (at.empty()) continue;
    auto y_of = [&](double v) { return map_y_coordinate(range.reversed, v, range.minimum, range.maximum, plot.y, plot.height); };
    if (stock.high_low && line && at.size() > 1) {
      const auto [lo, hi] = std::minmax_element(at.begin(), at.end());
      KAVLO_TRY_ASSIGN(const double y0, y_of(*lo));
      KAVLO_TRY_ASSIGN(const double y1, y_of(*hi));
      out.push_back(ChartPath{polyline_path({{x, y0}, {x, y1}}, false), std::nullopt, *line, line_width, {}});
    }
    const auto open = values.front().find(m), close = values.back().find(m);
    if (stock.up_down && values.size() > 1 && open != values.front().end() && close != values.back().end()) {
      KAVLO_TRY_ASSIGN(const double y0, y_of(open->second));
      KAVLO_TRY_ASSIGN(const double y1, y_of(close->second));
      const std::optional<ChartColor> fill = close->second >= open->second ? up : down;
      ChartPath box{polyline_path({{x - bar / 2, y0}, {x + bar / 2, y0}, {x + bar / 2, y1}, {x - bar / 2, y1}}, true),
                    fill, ChartColor{0, 0, 0, 1}, 0.75, {}};
      out.push_back(std::move(box));
    }
  }
  KAVLO_TRY_ASSIGN(auto series_marks, build_series_geometry(family, plot, blanks, scales, palette, &looks));
  for (ChartPath& p : series_marks)
    if (p.fill) out.push_back(std::move(p));
  return out;
}

// The depth behind a bar family's front face: a category's band (times
// its rows of series) at the depth percent, within the plot.
double bar_depth(const PlotFamily& family, const DepthLook& depth, const PlotRect& plot, std::uint32_t categories) {
  const bool columns = family.direction == BarDirection::Col;
  const double band = (columns ? plot.width : plot.height) / std::max<std::uint32_t>(categories, 1);
  const double rows = family.bar_grouping == BarGrouping::Standard ? std::max<double>(family.series.size(), 1) : 1;
  if (!depth.right_angles) {
    // Turned, a bar is as deep as it is wide at 100 percent, and each row
    // holds its bars with the gap between rows.
    const double side_by_side =
        family.bar_grouping == BarGrouping::Clustered ? std::max<double>(family.series.size(), 1) : 1;
    const double bar = band / (1 + family.gap_width / 100.0) / side_by_side;
    // Rows of series stand a quarter farther apart.
    return (rows > 1 ? 1.25 : 1.0) * bar * (1 + depth.gap_depth / 100) * rows * depth.depth_percent / 100;
  }
  // With right angles, as deep as LibreOffice draws them: a row of bars
  // side by side less deep than one of single (stacked) columns, each row
  // holding its gap (150 percent by default) behind its bars.
  const double share = rows > 1 ? 0.6 : !columns ? 0.4 : family.bar_grouping == BarGrouping::Clustered ? 0.55 : 0.85;
  return band * rows * depth.depth_percent / 100 * share * (1 + depth.gap_depth / 100) / 2.5;
}

ChartResult<void> check_drawing_finite(const ChartDrawing& out) {
  KAVLO_TRY(check_render_path_finite(out.walls));
  KAVLO_TRY(check_render_path_finite(out.gridlines));
  KAVLO_TRY(check_render_path_finite(out.marks));
  KAVLO_TRY(check_render_path_finite(out.axis_lines));
  KAVLO_TRY(check_render_path_finite(out.tick_marks));
  KAVLO_TRY(check_render_path_finite(out.legend_keys));
  return {};
}

}  // namespace

namespace {

// The plot left in `area` for the marks: placed where the file places it,
// else inside the axis titles and labels (a radar and a pie keep a margin).
ChartResult<PlotRect> lay_out_plot(const ChartSpace& chart, const PlotFamily& family, ChartLook& look,
                                   const LabelMeasure& measure, double width, double height, PlotRect area,
                                   std::vector<ChartLabel>& axis_titles) {
  // An inner layout is the plot itself, an outer one the plot with its
  // axis labels.
  std::optional<PlotRect> placed_plot;
  if (look.plot_layout) {
    const ManualLayout& m = *look.plot_layout;
    const PlotRect r{m.x * width, m.y * height, m.width * width, m.height * height};
    if (m.inner) placed_plot = r;
    else area = r;
  }
  const bool pie = family.kind == PlotFamilyKind::Pie || family.kind == PlotFamilyKind::Doughnut;
  PlotRect plot = area;
  if (family.kind == PlotFamilyKind::Radar) {
    const double m = look.text.size * 2;
    plot = {area.x + m, area.y + m, area.width - 2 * m, area.height - 2 * m};
  } else if (!pie) {
    const auto& axes = chart.chart.plot_area.axes;
    KAVLO_TRY_ASSIGN(axis_titles, place_axis_titles(axes, look, measure, plot));
    KAVLO_TRY(reserve_axis_label_room(family, axes, chart.chart.display_blanks_as, look, measure, plot));
  } else {
    const double m = std::min(area.width, area.height) * 0.02;
    plot = {area.x + m, area.y + m, area.width - 2 * m, area.height - 2 * m};
  }
  if (placed_plot) plot = *placed_plot;
  if (!(plot.width > 0) || !(plot.height > 0))
    return std::unexpected(invalid_value("chart geometry bounds", "chart is too small for the fixed plot margins"));
  return plot;
}

// How a family in depth is drawn: bars behind the front face the depth
// leaves of the plot, or a pie laid out in the square that, tilted, fills
// the plot.
struct DepthPlan {
  std::optional<DepthProjection> projection;  // bars
  bool pie = false;
  PieDepthView pie_view;                // a pie's, with `pie`
  std::vector<ChartLabel> axis_labels;  // of the depth axis
};

// The names of a family's rows in depth, when its depth axis is labelled.
std::vector<std::string> depth_row_names(const PlotFamily& family, const DepthLook& depth) {
  std::vector<std::string> out;
  const bool rows = family.kind != PlotFamilyKind::Bar || family.bar_grouping == BarGrouping::Standard;
  if (!depth.depth_axis_labels || !rows) return out;
  if (family.kind == PlotFamilyKind::Area && family.grouping != LineGrouping::Standard) return out;
  for (std::size_t k = 0; k < family.series.size(); ++k)
    out.push_back(first_series_name(family.series[k]).value_or("Series " + std::to_string(k + 1)));
  return out;
}

ChartResult<DepthPlan> plan_depth(const PlotFamily& family, const ChartLook& look, const ChartTextStyle& label_style,
                                  const LabelMeasure& measure, PlotRect& plot) {
  DepthPlan plan;
  if (!look.depth) return plan;
  const std::vector<std::string> names = family.kind == PlotFamilyKind::Pie ? std::vector<std::string>{}
                                                                             : depth_row_names(family, *look.depth);
  if (!names.empty()) {
    // The depth axis' labels take their room beside the plot.
    double widest = 0;
    for (const std::string& name : names) widest = std::max(widest, measure(chart_label(name, label_style, 0, 0)));
    const double room = std::min(widest + 8, plot.width * 0.3);
    if (look.depth->rot_y <= 180) plot.width -= room;
    else plot = {plot.x + room, plot.y, plot.width - room, plot.height};
  }
  // A turned box may reach a little into the room the flat layout keeps
  // for the axis labels, which stand beside the projected box.
  const PlotRect fit = look.depth->right_angles ? plot
                                               : PlotRect{plot.x - plot.width * 0.03, plot.y - plot.height * 0.03,
                                                          plot.width * 1.06, plot.height * 1.06};
  const auto label_rows = [&] {
    if (plan.projection) plan.axis_labels = depth_axis_labels(*plan.projection, names, label_style);
  };
  if (family.kind == PlotFamilyKind::Bar) {
    KAVLO_TRY_ASSIGN(auto categories, logical_point_count(family.series));
    plan.projection = make_depth_projection(*look.depth, fit, bar_depth(family, *look.depth, plot, categories));
    label_rows();
    plot = plan.projection->front;
  } else if (family.kind == PlotFamilyKind::Line || family.kind == PlotFamilyKind::Area) {
    // Lines, and areas not stacked, stand in a row each.
    KAVLO_TRY_ASSIGN(auto categories, logical_point_count(family.series));
    const bool rows = family.kind == PlotFamilyKind::Line || family.grouping == LineGrouping::Standard;
    const double band = plot.width / std::max<std::uint32_t>(categories, 1);
    const double count = rows ? std::max<double>(family.series.size(), 1) : 1;
    plan.projection = make_depth_projection(*look.depth, fit, band * count * look.depth->depth_percent / 100);
    label_rows();
    plot = plan.projection->front;
  } else if (family.kind == PlotFamilyKind::Pie) {
    plan.pie = true;
    double farthest = 0;
    for (const SeriesLook& s : look.series) {
      farthest = std::max(farthest, s.explosion);
      for (const auto& [idx, e] : s.point_explosions) farthest = std::max(farthest, e);
    }
    plan.pie_view = make_pie_depth_view(*look.depth, plot, farthest);
    plot = plan.pie_view.disc;
  }
  return plan;
}

// A surface is seen from above in the plot less the room its series names
// take at its right, or in depth behind the front face that room and its
// depth leave.
ChartResult<DepthPlan> plan_surface(const PlotFamily& family, const ChartLook& look, const LabelMeasure& measure,
                                    PlotRect& plot) {
  DepthPlan plan;
  plot.width -= std::min(surface_series_room(family, look, measure), plot.width / 3);
  if (look.surface->depth && look.depth) {
    plan.projection = make_depth_projection(*look.depth, plot, surface_depth(plot, *look.depth));
    plot = plan.projection->front;
  }
  return plan;
}

// The family's marks in `out` (and its walls, in depth) with the clip
// they are drawn in.
ChartResult<void> draw_family_marks(const PlotFamily& family, const ChartLook& look, const ChartPalette& palette,
                                    const DepthWallFills& walls, const PlotRect& plot, DisplayBlanksAs blanks,
                                    const FamilyAxisScales& scales, const DepthPlan& depth, ChartDrawing& out) {
  const bool pie = family.kind == PlotFamilyKind::Pie || family.kind == PlotFamilyKind::Doughnut;
  const bool surface = look.surface && family.kind == PlotFamilyKind::Line;
  if (const auto& p = depth.projection) {
    if (surface) {
      KAVLO_TRY(surface_marks(family, look, scales, plot, &*p, out.marks, out.texts));
    } else if (family.kind == PlotFamilyKind::Bar) {
      KAVLO_TRY_ASSIGN(out.marks, depth_bar_marks(family, *p, scales, palette, *look.depth));
    } else {
      KAVLO_TRY_ASSIGN(out.marks, depth_category_marks(family, *p, blanks, scales, palette,
                                                       1 / (1 + look.depth->gap_depth / 100)));
    }
    out.walls = depth_walls(*p, walls);
    // The marks stand out of the front face: they are clipped to the
    // whole of the depth.
    out.clip = {p->bounds.x - 1, p->bounds.y - 1, p->bounds.width + 2, p->bounds.height + 2};
    return {};
  }
  if (surface) {
    KAVLO_TRY(surface_marks(family, look, scales, plot, nullptr, out.marks, out.texts));
    out.clip = plot;
    return {};
  }
  if (look.stock && family.kind == PlotFamilyKind::Line) {
    KAVLO_TRY_ASSIGN(out.marks, stock_marks(family, plot, blanks, scales, palette, look.series, *look.stock));
    return {};
  }
  if (look.bubbles && family.kind == PlotFamilyKind::Scatter) {
    KAVLO_TRY_ASSIGN(out.marks, bubble_marks(family, plot, scales, palette, *look.bubbles));
    out.clip = plot;
    return {};
  }
  // A pie or doughnut without series draws nothing of its plot.
  if (pie && family.series.empty()) return {};
  if (look.of_pie && family.kind == PlotFamilyKind::Pie) {
    KAVLO_TRY_ASSIGN(out.marks, of_pie_marks(family, *look.of_pie, plot, palette));
    return {};
  }
  KAVLO_TRY_ASSIGN(out.marks, build_series_geometry(family, plot, blanks, scales, palette, &look.series));
  if (!depth.pie) return {};
  KAVLO_TRY_ASSIGN(auto slices, build_pie_slices(family.first_slice_angle, false, 0, family.series, plot));
  out.marks = pie_depth_marks(depth.pie_view, slices, palette, std::move(out.marks));
  const PlotRect& b = depth.pie_view.bounds;
  out.clip = {b.x - 1, b.y - 1, b.width + 2, b.height + 2};
  return {};
}

// A companion family as the drawing uses it: its look and paints, and the
// axes it does not share with the first family, with their looks.
struct CompanionFamily {
  const PlotFamily* family = nullptr;
  ChartLook look;
  ChartPalette palette;
  const ChartSpace* chart = nullptr;
  std::vector<ChartAxis> own_axes;
  ChartLook own_look;  // `look` with the looks of `own_axes` alone
  bool shares_value_axis = false;
};

ChartResult<std::vector<CompanionFamily>> companion_families(const std::vector<ChartCompanion>& companions,
                                                             const std::vector<ChartAxis>& axes) {
  std::vector<CompanionFamily> out;
  for (const ChartCompanion& c : companions) {
    KAVLO_TRY_ASSIGN(const PlotFamily* f, drawable_plot_family(c.chart));
    CompanionFamily cf{f, c.look, c.palette, &c.chart, {}, c.look, false};
    cf.palette.vary = false;
    cf.own_look.axes.clear();
    const auto& own = c.chart.chart.plot_area.axes;
    for (std::size_t k = 0; k < own.size(); ++k) {
      const bool shared = std::any_of(axes.begin(), axes.end(), [&](const ChartAxis& m) { return m.id == own[k].id; });
      if (shared) {
        cf.shares_value_axis = cf.shares_value_axis || own[k].kind == AxisKind::Value;
        continue;
      }
      cf.own_axes.push_back(own[k]);
      if (k < c.look.axes.size()) cf.own_look.axes.push_back(c.look.axes[k]);
    }
    out.push_back(std::move(cf));
  }
  return out;
}

// The first family with the series of the companions that share its value
// axis: the family its shared axes are scaled and annotated by.
PlotFamily family_of_shared_axes(const PlotFamily& family, const std::vector<CompanionFamily>& companions) {
  PlotFamily merged = family;
  for (const CompanionFamily& c : companions)
    if (c.shares_value_axis) merged.series.insert(merged.series.end(), c.family->series.begin(), c.family->series.end());
  return merged;
}

// A companion's marks, its own axes' annotations and its data labels.
ChartResult<void> draw_companion(CompanionFamily& c, const PlotRect& plot, DisplayBlanksAs blanks,
                                 const FamilyAxisScales& shared_scales, const LabelMeasure& measure,
                                 ChartDrawing& out) {
  FamilyAxisScales scales = shared_scales;
  if (!c.shares_value_axis) {
    set_axis_lengths(c.look, c.chart->chart.plot_area.axes, plot);
    KAVLO_TRY_ASSIGN(scales, scale_family_axes(*c.family, c.chart->chart.plot_area.axes, blanks, &c.look));
  }
  ChartDrawing marks;
  KAVLO_TRY(draw_family_marks(*c.family, c.look, c.palette, {}, plot, blanks, scales, DepthPlan{}, marks));
  out.marks.insert(out.marks.end(), marks.marks.begin(), marks.marks.end());
  if (!c.own_axes.empty()) {
    set_axis_lengths(c.own_look, c.own_axes, plot);
    KAVLO_TRY_ASSIGN(auto annotations,
                     build_axis_annotations(*c.family, c.own_axes, plot, blanks, &c.own_look, &out.notes, &measure));
    out.gridlines.insert(out.gridlines.end(), annotations.gridlines.begin(), annotations.gridlines.end());
    out.axis_lines.insert(out.axis_lines.end(), annotations.axis_lines.begin(), annotations.axis_lines.end());
    out.tick_marks.insert(out.tick_marks.end(), annotations.tick_marks.begin(), annotations.tick_marks.end());
    out.texts.insert(out.texts.end(), annotations.texts.begin(), annotations.texts.end());
  }
  if (!c.family->series.empty())
    KAVLO_TRY(build_chart_geometry(*c.family, plot, blanks, scales, out.texts, c.look.data_label_text, &out.notes,
                                   &c.look.series));
  return {};
}

}  // namespace

// A flat pie whose labels stand outside their slices (best fit, where a
// label does not fit inside) gives them room: the plot shrinks on every
// side by as much as the farthest label reaches past it, so the pie and
// its labels stay within the plot, as the authoring application draws them.
ChartResult<void> make_room_for_pie_labels(const PlotFamily& family, const ChartLook& look, DisplayBlanksAs blanks,
                                           const LabelMeasure& measure, PlotRect& plot) {
  if (family.kind != PlotFamilyKind::Pie || family.series.empty() || look.of_pie) return {};
  std::vector<ChartLabel> trial;
  KAVLO_TRY(build_chart_geometry(family, plot, blanks, FamilyAxisScales{}, trial, look.data_label_text, nullptr,
                                 &look.series));
  double overflow = 0;
  for (const ChartLabel& l : trial) {
    const double w = measure(l);
    const double left = l.align == LabelAlign::Centre ? l.x - w / 2 : l.align == LabelAlign::End ? l.x - w : l.x;
    overflow = std::max({overflow, plot.x - left, left + w - (plot.x + plot.width), plot.y - (l.y - l.size * 0.8),
                         l.y + l.size * 0.25 - (plot.y + plot.height)});
  }
  if (!(overflow > 0)) return {};
  // One round, and the pie keeps at least half of its plot's shorter side.
  const double m = std::min(overflow, std::min(plot.width, plot.height) / 4);
  plot = {plot.x + m, plot.y + m, plot.width - 2 * m, plot.height - 2 * m};
  return {};
}

ChartResult<ChartDrawing> build_chart_drawing(const ChartSpace& chart, double width, double height,
                                              const ChartDrawingInputs& inputs) {
  KAVLO_TRY_ASSIGN(const PlotFamily* family, drawable_plot_family(chart));
  KAVLO_TRY(check_chart_bounds(0, 0, width, height));
  ChartLook look = inputs.look;
  const LabelMeasure measure = inputs.measure ? inputs.measure : LabelMeasure(default_measure);
  ChartPalette palette = inputs.palette;
  const bool pie = family->kind == PlotFamilyKind::Pie || family->kind == PlotFamilyKind::Doughnut;
  palette.vary = look.vary_colors && (pie || family->series.size() == 1);
  ChartDrawing out;
  PlotRect area{6, 6, width - 12, height - 12};
  if (area.width <= 1 || area.height <= 1)
    return std::unexpected(invalid_value("chart geometry bounds", "chart is too small for the fixed plot margins"));
  if (pie) KAVLO_TRY(check_slice_count(*family));
  const auto& axes = chart.chart.plot_area.axes;
  KAVLO_TRY_ASSIGN(auto companions, companion_families(inputs.companions, axes));
  if (look.title && !look.title->lines.empty()) place_title(*look.title, width, height, measure, area, out.texts);
  std::vector<ChartLabel> legend_labels;
  if (chart.chart.legend) {
    std::vector<LegendGroup> groups{{family, &look, &palette}};
    for (const CompanionFamily& c : companions) groups.push_back({c.family, &c.look, &c.palette});
    KAVLO_TRY_ASSIGN(legend_labels, place_legend(chart, groups, measure, width, height, area, out));
  }
  std::vector<ChartLabel> axis_titles;
  const DisplayBlanksAs blanks = chart.chart.display_blanks_as;
  // The shared axes scale and label the values of every family on them.
  const PlotFamily shared = family_of_shared_axes(*family, companions);
  KAVLO_TRY_ASSIGN(PlotRect plot, lay_out_plot(chart, shared, look, measure, width, height, area, axis_titles));
  for (CompanionFamily& c : companions)
    if (!c.own_axes.empty()) {
      set_axis_lengths(c.own_look, c.own_axes, plot);
      KAVLO_TRY(reserve_axis_label_room(*c.family, c.own_axes, blanks, c.own_look, measure, plot));
    }
  ChartTextStyle depth_label_style = look.text;
  for (std::size_t k = 0; k < axes.size() && k < look.axes.size(); ++k)
    if (axes[k].kind == AxisKind::Category || axes[k].kind == AxisKind::Date) depth_label_style = look.axes[k].text;
  KAVLO_TRY_ASSIGN(DepthPlan depth, look.surface ? plan_surface(*family, look, measure, plot)
                                                 : plan_depth(*family, look, depth_label_style, measure, plot));
  if (depth.pie && !family->series.empty()) {
    // The slices that stand out, for their marks and labels alike.
    KAVLO_TRY_ASSIGN(auto slices, build_pie_slices(family->first_slice_angle, false, 0, family->series, plot));
    explode_pie_slices(depth.pie_view, slices, look.series);
  }
  if (!depth.pie) KAVLO_TRY(make_room_for_pie_labels(*family, look, blanks, measure, plot));
  out.plot = plot;
  out.clip = marker_clip(*family, look, plot);
  for (const CompanionFamily& c : companions) {
    const PlotRect clip = marker_clip(*c.family, c.look, plot);
    if (clip.width > out.clip.width) out.clip = clip;
  }
  set_axis_lengths(look, axes, plot);
  KAVLO_TRY_ASSIGN(auto scales, scale_family_axes(shared, axes, blanks, &look));
  KAVLO_TRY(draw_family_marks(*family, look, palette, inputs.walls, plot, blanks, scales, depth, out));
  if (out.marks.empty() && !inputs.points_skipped && !family->series.empty()) {
    bool cached = false;
    for (const auto& s : family->series) cached = cached || !values_of(s).values.empty();
    if (family->kind != PlotFamilyKind::Radar || !cached)
      return std::unexpected(invalid_value("c:plotArea", "plot has no renderable cached data"));
  }
  KAVLO_TRY_ASSIGN(auto annotations, build_axis_annotations(shared, axes, plot, blanks, &look, &out.notes, &measure));
  out.gridlines = std::move(annotations.gridlines);
  if (depth.projection) gridlines_on_walls(*depth.projection, out.gridlines);
  out.axis_lines = std::move(annotations.axis_lines);
  out.tick_marks = std::move(annotations.tick_marks);
  std::vector<ChartLabel> texts = std::move(out.texts);
  out.texts = std::move(annotations.texts);
  if (depth.projection) {
    // The front face's axes stand where it is projected, the depth axis
    // beside the floor.
    project_front_paths(*depth.projection, out.axis_lines);
    project_front_paths(*depth.projection, out.tick_marks);
    project_front_labels(*depth.projection, out.texts, 0, out.texts.size());
    for (const ChartLabel& label : depth.axis_labels) out.texts.push_back(label);
  }
  out.texts.insert(out.texts.end(), texts.begin(), texts.end());
  out.texts.insert(out.texts.end(), axis_titles.begin(), axis_titles.end());
  const std::size_t before_labels = out.texts.size();
  if (look.of_pie && family->kind == PlotFamilyKind::Pie)
    KAVLO_TRY(of_pie_labels(*family, *look.of_pie, plot, out.texts, look.data_label_text, &out.notes, &look.series));
  else if (!family->series.empty())
    KAVLO_TRY(build_chart_geometry(*family, plot, blanks, scales, out.texts, look.data_label_text, &out.notes,
                                   &look.series));
  if (depth.projection) project_front_labels(*depth.projection, out.texts, before_labels, out.texts.size());
  for (CompanionFamily& c : companions) KAVLO_TRY(draw_companion(c, plot, blanks, scales, measure, out));
  // A tilted pie's labels stand on its tilted slices.
  if (depth.pie) project_pie_labels(depth.pie_view, out.texts, before_labels, out.texts.size());
  out.texts.insert(out.texts.end(), legend_labels.begin(), legend_labels.end());
  KAVLO_TRY(check_drawing_finite(out));
  return out;
}

ChartResult<ChartDrawing> build_chart_drawing(const ChartSpace& chart, double width, double height,
                                              const std::vector<ChartColor>& colours,
                                              const std::vector<double>& legend_label_widths, bool points_skipped) {
  ChartDrawingInputs inputs;
  inputs.palette.series = colours;
  inputs.points_skipped = points_skipped;
  // Legend labels measure as given, in entry order; other labels by size.
  auto widths = std::make_shared<std::map<std::string, double>>();
  if (const auto* family = chart.chart.plot_area.families && !chart.chart.plot_area.families->empty()
                               ? &chart.chart.plot_area.families->front()
                               : nullptr) {
    const auto texts = legend_entry_texts(*family);
    for (std::size_t k = 0; k < texts.size() && k < legend_label_widths.size(); ++k)
      widths->emplace(texts[k], legend_label_widths[k]);
  }
  inputs.measure = [widths](const ChartLabel& label) {
    const auto it = widths->find(label.text);
    return it != widths->end() ? it->second : default_measure(label);
  };
  return build_chart_drawing(chart, width, height, inputs);
}

}  // namespace kavlo::chart
