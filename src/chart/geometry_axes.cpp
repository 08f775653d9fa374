// Chart geometry: the axes' gridlines, lines, tick marks and labels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <numbers>

#include "base/limits.h"
#include "base/number_text.h"
#include "chart/frame.h"
#include "chart/geometry.h"
#include "chart/geometry_internal.h"
#include "chart/readers.h"

namespace kavlo::chart {

namespace {

constexpr ChartColor kGridColour{0.7, 0.7, 0.7, 1};
constexpr ChartColor kAxisColour{0, 0, 0, 1};

ChartPath segment_path(double x0, double y0, double x1, double y1, const ChartColor& c, double width,
                       std::vector<double> dash = {}) {
  return ChartPath{polyline_path({{x0, y0}, {x1, y1}}, false), std::nullopt, c, width, std::move(dash)};
}

}  // namespace

namespace {

struct DrawnLine {
  ChartColor colour;
  double width = 0;
  std::vector<double> dash;  // points
};

// A line in the file's paint, else in `colour` at `width`; none when hidden.
std::optional<DrawnLine> line_paint(const std::optional<LinePaint>& paint, const ChartColor& colour, double width) {
  if (!paint) return DrawnLine{colour, width, {}};
  if (paint->hidden) return std::nullopt;
  DrawnLine out{ChartColor{paint->red, paint->green, paint->blue, paint->alpha}, paint->width > 0 ? paint->width : width,
                paint->dash};
  for (double& d : out.dash) d *= out.width;
  return out;
}

void gridline_item(const PlotRect& p, AxisPosition position, double c, std::vector<ChartPath>& out,
                   const std::optional<LinePaint>& paint = std::nullopt) {
  const auto line = line_paint(paint, kGridColour, 0.5);
  if (!line) return;
  if (position == AxisPosition::Left || position == AxisPosition::Right)
    out.push_back(segment_path(p.x, c, p.x + p.width, c, line->colour, line->width, line->dash));
  else
    out.push_back(segment_path(c, p.y, c, p.y + p.height, line->colour, line->width, line->dash));
}

std::pair<double, double> tick_lengths(TickMark kind) {
  switch (kind) {
    case TickMark::Cross: return {2, 2};
    case TickMark::In: return {4, 0};
    case TickMark::Out: return {0, 4};
    case TickMark::None: break;
  }
  return {0, 0};
}

void tick_mark_item(const PlotRect& p, AxisPosition position, TickMark kind, double c, std::vector<ChartPath>& out) {
  if (kind == TickMark::None) return;
  const auto [i, o] = tick_lengths(kind);
  const double x0 = p.x, x1 = p.x + p.width, y0 = p.y, y1 = p.y + p.height;
  switch (position) {
    case AxisPosition::Left: out.push_back(segment_path(x0 + i, c, x0 - o, c, kAxisColour, 1)); break;
    case AxisPosition::Right: out.push_back(segment_path(x1 - i, c, x1 + o, c, kAxisColour, 1)); break;
    case AxisPosition::Top: out.push_back(segment_path(c, y0 + i, c, y0 - o, kAxisColour, 1)); break;
    case AxisPosition::Bottom: out.push_back(segment_path(c, y1 - i, c, y1 + o, kAxisColour, 1)); break;
  }
}

ChartResult<ValueRange> axis_value_range(const PlotFamily& family, std::int64_t axis_id, DisplayBlanksAs blanks) {
  if (family.kind == PlotFamilyKind::Scatter) {
    KAVLO_TRY_ASSIGN(auto ranges, scatter_data_ranges(family, blanks));
    if (!family.axis_ids.empty() && family.axis_ids[0] == axis_id) return ranges.first;
    return ranges.second;
  }
  KAVLO_TRY_ASSIGN(auto domain, family_value_domain(family, blanks));
  if (!domain) return std::unexpected(invalid_value("chart axis", "axis-free plot supplied an axis"));
  return *domain;
}

// A tick value as its label shows it: a multiple of the step carries the
// step's rounding error (3 x 0.2 is 0.6000000000000001), so the value is
// written from its 15 significant digits, which drop that error.
double tick_label_value(double v) { return base::at_fifteen_digits(v); }

ChartResult<AxisScale> value_axis_scale(const PlotFamily& family, const ChartAxis& axis, DisplayBlanksAs blanks,
                                        const AxisLook* look = nullptr, bool pad = true) {
  KAVLO_TRY_ASSIGN(auto range, axis_value_range(family, axis.id, blanks));
  const auto& s = axis.scaling;
  if (look)
    return value_axis_scale_for(family, axis, range.low, range.high, look->major_unit, look->length, look->text.size,
                                pad);
  return build_axis_scale(s.min.has_value(), s.max.has_value(), range.low, range.high, s.min ? s.min->value : 0,
                          s.max ? s.max->value : 0);
}

// The format code of an axis: its own, or with sourceLinked the code of the
// first series' cache.
// A percent-stacked family's value axis linked to its source (or without
// a format) shows percent: its scale runs in fractions of the whole.
std::string_view axis_format_code(const PlotFamily& family, const ChartAxis& axis, bool values) {
  if (axis.number_format && !axis.number_format->source_linked) return axis.number_format->format_code;
  const bool percent_stacked = (family.kind == PlotFamilyKind::Bar && family.bar_grouping == BarGrouping::PercentStacked) ||
                               ((family.kind == PlotFamilyKind::Line || family.kind == PlotFamilyKind::Area) &&
                                family.grouping == LineGrouping::PercentStacked);
  if (values && percent_stacked && family.kind != PlotFamilyKind::Scatter) return "0%";
  if (!family.series.empty()) {
    const ChartSeriesModel& first = family.series.front();
    const ChartDataSource* source = values ? &first.value_source
                                           : first.category_source ? &*first.category_source : nullptr;
    if (family.kind == PlotFamilyKind::Scatter && values && axis.id == (family.axis_ids.empty() ? 0 : family.axis_ids[0]))
      source = first.category_source ? &*first.category_source : nullptr;
    if (source)
      if (const auto* r = std::get_if<NumberReference>(&source->reference)) return r->format_code;
  }
  return axis.number_format ? std::string_view(axis.number_format->format_code) : std::string_view("General");
}

ChartResult<std::map<std::uint32_t, std::string>> category_texts(const PlotFamily& family, const ChartAxis& axis,
                                                                 std::vector<std::string>* notes = nullptr) {
  std::map<std::uint32_t, std::string> out;
  if (family.series.empty()) return out;
  KAVLO_TRY_ASSIGN(auto texts, collect_series_category_texts(family.series.front(), axis.number_format, notes));
  for (auto& [i, t] : texts) out[i] = std::move(t);
  return out;
}

// The direction of a radar's spoke k of n, the first straight up.
ChartPoint spoke_direction(std::uint32_t k, std::uint32_t n) {
  const double theta = k * kTwoPi / n - kHalfPi;
  return ChartPoint{std::cos(theta), std::sin(theta)};
}

// A radar's value axis: its line up the first spoke, a ring per tick
// (with gridlines), ticks across the spoke and labels beside it.
ChartResult<void> annotate_radar_value_axis(const PlotFamily& family, const ChartAxis& axis, DisplayBlanksAs blanks,
                                            const ChartTextStyle& style, ChartPoint centre, double radius,
                                            std::uint32_t n, AxisAnnotations& out) {
  auto direction = [n](std::uint32_t k) { return spoke_direction(k, n); };
  const ChartPoint up = direction(0);
  out.axis_lines.push_back(segment_path(centre.x, centre.y, centre.x + radius * up.x, centre.y + radius * up.y,
                                        kAxisColour, 1));
  KAVLO_TRY_ASSIGN(auto scale, value_axis_scale(family, axis, blanks));
  const bool reversed = axis.scaling.orientation == AxisOrientation::MaxMin;
  for (const double v : scale.ticks) {
    KAVLO_TRY_ASSIGN(auto t, normalize_axis_value(reversed, v, scale.minimum, scale.maximum));
    const double rho = t * radius;
    if (rho > 0 && axis.major_gridlines) {
      std::vector<ChartPoint> ring;
      ring.reserve(n);
      for (std::uint32_t k = 0; k < n; ++k) {
        const ChartPoint u = direction(k);
        ring.push_back({centre.x + rho * u.x, centre.y + rho * u.y});
      }
      out.gridlines.push_back(ChartPath{polyline_path(ring, true), std::nullopt, kGridColour, 0.5, {}});
    }
    if (axis.major_tick_mark != TickMark::None) {
      const auto [l, r] = tick_lengths(axis.major_tick_mark);
      out.tick_marks.push_back(
          segment_path(centre.x - l, centre.y - rho, centre.x + r, centre.y - rho, kAxisColour, 1));
    }
    if (axis.tick_label_position != TickLabelPosition::None) {
      // Beside the spoke, ending just left of it.
      const double x = axis.tick_label_position == TickLabelPosition::High  ? centre.x + radius + 4
                       : axis.tick_label_position == TickLabelPosition::Low ? centre.x - radius - 4
                                                                            : centre.x - 4;
      KAVLO_TRY_ASSIGN(auto text, format_chart_number(axis.number_format, tick_label_value(v)));
      out.texts.push_back(chart_label(std::move(text), style, x, centre.y - rho + style.size * 0.35,
                                      axis.tick_label_position == TickLabelPosition::High ? LabelAlign::Start
                                                                                          : LabelAlign::End));
    }
  }
  return {};
}

// The lines, rings, ticks and labels of a radar's axes: its value axis
// along the first spoke, its category axis as the spokes.
ChartResult<AxisAnnotations> build_radar_annotations(const PlotFamily& family, const std::vector<ChartAxis>& axes,
                                                     const PlotRect& p, DisplayBlanksAs blanks, const ChartLook* look,
                                                     std::uint32_t n) {
  AxisAnnotations out;
  if (n > base::kMaxChartAnnotatedCategories)
    return std::unexpected(invalid_value("c:radarChart annotations", "logical category count " + std::to_string(n) +
                                                                         " exceeds " +
                                                                         std::to_string(base::kMaxChartAnnotatedCategories)));
  const ChartPoint centre{p.x + p.width / 2, p.y + p.height / 2};
  const double radius = std::min(p.width, p.height) / 2;
  auto direction = [n](std::uint32_t k) { return spoke_direction(k, n); };
  for (const auto& axis : axes) {
    if (axis.deleted) continue;
    const std::size_t index = static_cast<std::size_t>(&axis - axes.data());
    // The labels take the text the cascade gives the axis.
    const ChartTextStyle style = look && index < look->axes.size()
                                     ? look->axes[index].text
                                     : cascade_text_style({}, axis.text_properties ? &*axis.text_properties : nullptr);
    if (axis.kind == AxisKind::Value) {
      KAVLO_TRY(annotate_radar_value_axis(family, axis, blanks, style, centre, radius, n, out));
      continue;
    }
    KAVLO_TRY_ASSIGN(auto texts, category_texts(family, axis));
    const bool reversed = axis.scaling.orientation == AxisOrientation::MaxMin;
    for (std::uint32_t m = 0; m < n; ++m) {
      const ChartPoint u = direction(reversed ? n - 1 - m : m);
      out.axis_lines.push_back(
          segment_path(centre.x, centre.y, centre.x + radius * u.x, centre.y + radius * u.y, kAxisColour, 1));
      if (axis.major_tick_mark != TickMark::None) {
        const auto [a, b] = tick_lengths(axis.major_tick_mark);
        out.tick_marks.push_back(segment_path(centre.x + (radius - a) * u.x, centre.y + (radius - a) * u.y,
                                              centre.x + (radius + b) * u.x, centre.y + (radius + b) * u.y,
                                              kAxisColour, 1));
      }
      if (axis.tick_label_position == TickLabelPosition::None) continue;
      const auto it = texts.find(m);
      if (it == texts.end()) continue;
      const double distance = axis.tick_label_position == TickLabelPosition::High  ? radius + 18
                              : axis.tick_label_position == TickLabelPosition::Low ? std::max(radius - 10, 0.0)
                                                                                   : radius + 10;
      double x = centre.x + distance * u.x - 4, y = centre.y + distance * u.y + 3;
      if (axis.tick_label_position == TickLabelPosition::High) {
        x = std::clamp(x, p.x - kPlotMarginLeft, p.x + p.width + kPlotMarginRight);
        y = std::clamp(y, p.y - kPlotMarginTop, p.y + p.height + kPlotMarginBottom);
      }
      out.texts.push_back(chart_label(it->second, style, x, y));
    }
  }
  return out;
}

// Where a category (or date) axis' line stands on the value axis' scale:
// at zero when autoZero and the scale spans it, at its c:crossesAt, or at
// the maximum; nullopt: at the plot's edge.
std::optional<double> category_axis_crossing(const AxisLook* own, const AxisScale& value_scale) {
  const AxisCrossing stated = own ? own->crosses : AxisCrossing::AutoZero;
  if (stated == AxisCrossing::AutoZero && value_scale.minimum < 0 && value_scale.maximum > 0) return 0.0;
  if (stated == AxisCrossing::At && own) return std::clamp(own->crosses_at, value_scale.minimum, value_scale.maximum);
  if (stated == AxisCrossing::Max) return value_scale.maximum;
  return std::nullopt;
}

// What the steps of one axis' annotation share.
struct AxisContext {
  const ChartAxis& axis;
  const AxisLook* own = nullptr;
  const PlotRect& plot;
  bool vertical = false;
  double line_at = 0;  // where its line stands across the plot
  ChartTextStyle style;
  std::optional<double> stated_turn;
};

// A tick label beside the plot: a vertical axis' labels end 4 points left
// of it (start right of it), a horizontal axis' are centred below (above)
// it. A label its c:txPr turns turns about the end nearest the axis.
// `line` counts the lines of a wrapped label from the axis outwards.
void place_tick_label(const AxisContext& a, double c, std::string text, std::vector<ChartLabel>& out,
                      std::size_t line = 0) {
  const ChartAxis& axis = a.axis;
  if (axis.tick_label_position == TickLabelPosition::None) return;
  const PlotRect& p = a.plot;
  const double x0 = p.x, x1 = p.x + p.width, y0 = p.y, y1 = p.y + p.height;
  const ChartTextStyle& style = a.style;
  const bool high = axis.tick_label_position == TickLabelPosition::High;
  const bool low = axis.tick_label_position == TickLabelPosition::Low;
  const double turn = a.stated_turn.value_or(0);
  if (a.vertical) {
    const bool right = high || (!low && axis.position == AxisPosition::Right);
    const double x = right ? x1 + 4 : (low || high ? x0 : (axis.kind == AxisKind::Value ? x0 : a.line_at)) - 4;
    ChartLabel label =
        chart_label(std::move(text), style, x, c + style.size * 0.35, right ? LabelAlign::Start : LabelAlign::End);
    if (turn != 0) {
      // Turned about its end at the axis, the label's middle on the tick.
      const double r = turn * 0.017453292519943295;
      label.x = x + (right ? 1 : -1) * style.size * 0.35 * std::abs(std::sin(r));
      label.y = c + style.size * 0.35 * std::cos(r);
      label.rotation = turn;
    }
    out.push_back(std::move(label));
    return;
  }
  const bool top = high || (!low && axis.position == AxisPosition::Top);
  const double edge = top ? y0 - 4 : (low || axis.kind == AxisKind::Value ? y1 : a.line_at) + 4;
  if (turn != 0) {
    // Below the axis, a label turned up ends at its tick, one turned
    // down starts there (above the axis, the other way round).
    const bool ends = (turn < 0) != top;
    const double r = turn * 0.017453292519943295;
    const double lift = style.size * 0.35;
    ChartLabel label = chart_label(std::move(text), style, c + (ends ? 1 : -1) * lift * std::abs(std::sin(r)),
                                   edge + (top ? -1 : 1) * lift * std::abs(std::cos(r)),
                                   ends ? LabelAlign::End : LabelAlign::Start);
    label.rotation = turn;
    out.push_back(std::move(label));
    return;
  }
  const double step = style.size * 1.2 * static_cast<double>(line);
  const double base = top ? edge - step : edge - 1 + style.size * 0.9 + step;
  out.push_back(chart_label(std::move(text), style, c, base, LabelAlign::Centre));
}

// The gridlines, ticks and labels of a value axis at its scale's ticks.
ChartResult<void> annotate_value_axis(const AxisContext& a, const PlotFamily& family, const AxisScale& scale,
                                      std::vector<std::string>* notes, AxisAnnotations& out) {
  const ChartAxis& axis = a.axis;
  const PlotRect& p = a.plot;
  const bool reversed = axis.scaling.orientation == AxisOrientation::MaxMin;
  const std::optional<LinePaint> grid = a.own ? a.own->gridlines : std::nullopt;
  const std::string_view code = axis_format_code(family, axis, true);
  for (const double v : scale.ticks) {
    double c = 0;
    if (a.vertical) {
      KAVLO_TRY_ASSIGN(c, map_y_coordinate(reversed, v, scale.minimum, scale.maximum, p.y, p.height));
    } else {
      KAVLO_TRY_ASSIGN(c, map_x_coordinate(reversed, v, scale.minimum, scale.maximum, p.x, p.width));
    }
    if (axis.major_gridlines) gridline_item(p, axis.position, c, out.gridlines, grid);
    tick_mark_item(p, axis.position, axis.major_tick_mark, c, out.tick_marks);
    place_tick_label(a, c, format_number_or_general(code, tick_label_value(v), notes), out.texts);
  }
  return {};
}

// How the labels of a category axis fit their bands: every k-th shown,
// turned 45 degrees, or each broken onto its lines.
struct CategoryLabelFit {
  std::uint32_t skip = 1;
  bool turned = false;
  std::map<std::uint32_t, std::vector<std::string>> wrapped;
};

// Labels too many for their room are thinned to every k-th as
// c:tickLblSkip states. Without it, labels under a horizontal axis that do
// not fit their bands level are wrapped where every line fits, else turned
// 45 degrees (a vertical axis' are thinned). A turn c:txPr states is kept:
// labels it leaves too wide are thinned.
CategoryLabelFit fit_category_labels(const AxisContext& a, const std::map<std::uint32_t, std::string>& texts,
                                     std::uint32_t n, const LabelMeasure& measure) {
  CategoryLabelFit fit;
  const AxisLook* own = a.own;
  if (own && own->tick_label_skip) fit.skip = own->tick_label_skip;
  if ((own && own->tick_label_skip) || n == 0 || (a.stated_turn && *a.stated_turn != 0)) return fit;
  const double room = (a.vertical ? a.plot.height : a.plot.width) / n;
  if (!(room > 0)) return fit;
  double widest = 0;
  for (const auto& [i, t] : texts)
    widest = std::max(widest, a.vertical ? a.style.size * 1.2 : measure(chart_label(t, a.style, 0, 0)));
  if (widest <= room) return fit;
  if (a.vertical || a.stated_turn) {
    fit.skip = static_cast<std::uint32_t>(std::min<double>(std::ceil(widest / room), n));
    return fit;
  }
  // Broken at spaces, with a little space between neighbours.
  const double band = room * 0.92;
  for (const auto& [i, t] : texts) {
    WrappedText w = wrap_label_text(t, a.style, band, measure);
    if (!w.fits || w.lines.size() > kWrappedCategoryLines) {
      fit.wrapped.clear();
      fit.turned = true;
      // Turned labels stand a line's height apart across their slant: where
      // the bands are narrower than that, every k-th is shown, so that no
      // two overlap.
      const double slanted = a.style.size * 1.2 * std::numbers::sqrt2;
      if (slanted > room) fit.skip = static_cast<std::uint32_t>(std::min<double>(std::ceil(slanted / room), n));
      return fit;
    }
    fit.wrapped.emplace(i, std::move(w.lines));
  }
  return fit;
}

// The outer levels of multi-level categories in rows below the innermost
// labels: each group's text in the middle of the categories it spans, a
// line at each group's edges down through its row.
void annotate_category_levels(const AxisContext& a, const CategoryLevels& levels, std::uint32_t n, bool reversed,
                              std::size_t inner_lines, AxisAnnotations& out) {
  const PlotRect& p = a.plot;
  const double row = a.style.size * 1.4;
  const double top = a.line_at + 4 + a.style.size * 1.2 * static_cast<double>(inner_lines);
  auto x_of = [&](double f) { return reversed ? p.x + p.width - f * p.width : p.x + f * p.width; };
  for (std::size_t level = 0; level < levels.size(); ++level) {
    const auto& groups = levels[level];
    const double y0 = top + row * static_cast<double>(level), y1 = y0 + row;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const double start = std::min<double>(groups[g].first, n);
      const double end = g + 1 < groups.size() ? std::min<double>(groups[g + 1].first, n) : n;
      if (end <= start) continue;
      out.texts.push_back(chart_label(groups[g].second, a.style, x_of((start + end) / 2 / n), y0 + a.style.size,
                                      LabelAlign::Centre));
      const double edge = x_of(start / n);
      out.tick_marks.push_back(segment_path(edge, a.line_at, edge, y1, kAxisColour, 0.75));
    }
    const double last = x_of(1);
    out.tick_marks.push_back(segment_path(last, a.line_at, last, y1, kAxisColour, 0.75));
  }
}

// The gridlines and ticks at a category axis' band edges and its labels.
ChartResult<void> annotate_category_axis(const AxisContext& a, const PlotFamily& family,
                                         const std::vector<ChartAxis>& axes, const ChartLook* look, std::uint32_t n,
                                         const LabelMeasure& measure, std::vector<std::string>* notes,
                                         AxisAnnotations& out) {
  const ChartAxis& axis = a.axis;
  const PlotRect& p = a.plot;
  const double x0 = p.x, y0 = p.y, y1 = p.y + p.height;
  if (n > base::kMaxChartAnnotatedCategories)
    return std::unexpected(invalid_value("c:catAx annotations", "logical category count " + std::to_string(n) +
                                                                    " exceeds " +
                                                                    std::to_string(base::kMaxChartAnnotatedCategories)));
  KAVLO_TRY_ASSIGN(auto texts, category_texts(family, axis, notes));
  const CategoryLabelFit fit = fit_category_labels(a, texts, n, measure);
  bool on_ticks = false;
  if (look && family.kind != PlotFamilyKind::Bar)
    for (std::size_t k = 0; k < axes.size() && k < look->axes.size(); ++k)
      if (axes[k].kind == AxisKind::Value && look->axes[k].categories_on_ticks) on_ticks = true;
  const bool reversed = axis.scaling.orientation == AxisOrientation::MaxMin;
  const std::optional<LinePaint> grid = a.own ? a.own->gridlines : std::nullopt;
  for (std::uint32_t m = 0; m < n; ++m) {
    const double mp = reversed ? n - 1 - m : m;
    const double f = on_ticks ? (n > 1 ? mp / (n - 1) : 0.5) : (mp + 0.5) / n;
    // A vertical category axis runs up from its origin.
    const double c = a.vertical ? y1 - f * p.height : x0 + f * p.width;
    const double e = on_ticks ? f : mp / n;
    const double edge = a.vertical ? y1 - e * p.height : x0 + e * p.width;
    if (axis.major_gridlines) gridline_item(p, axis.position, edge, out.gridlines, grid);
    tick_mark_item(p, axis.position, axis.major_tick_mark, edge, out.tick_marks);
    const auto it = texts.find(m);
    if (it == texts.end() || m % fit.skip != 0) continue;
    if (fit.turned && axis.tick_label_position != TickLabelPosition::None) {
      // Turned labels end at their category, below the axis.
      const bool top = axis.position == AxisPosition::Top;
      ChartLabel label = chart_label(it->second, a.style, c + a.style.size * 0.3,
                                     top ? y0 - 4 : a.line_at + 4 + a.style.size * 0.4, LabelAlign::End);
      label.rotation = top ? 45 : -45;
      out.texts.push_back(std::move(label));
      continue;
    }
    if (const auto w = fit.wrapped.find(m); w != fit.wrapped.end()) {
      const bool top = axis.position == AxisPosition::Top || axis.tick_label_position == TickLabelPosition::High;
      const std::size_t count = w->second.size();
      for (std::size_t line = 0; line < count; ++line)
        place_tick_label(a, c, w->second[line], out.texts, top ? count - 1 - line : line);
      continue;
    }
    place_tick_label(a, c, it->second, out.texts);
  }
  if (look && !look->category_levels.empty() && !a.vertical && !fit.turned &&
      axis.tick_label_position != TickLabelPosition::None && n > 0) {
    std::size_t inner_lines = 1;
    for (const auto& [m, lines] : fit.wrapped) inner_lines = std::max(inner_lines, lines.size());
    annotate_category_levels(a, look->category_levels, n, reversed, inner_lines, out);
  }
  return {};
}

double estimated_label_width(const ChartLabel& label) {
  return static_cast<double>(label.text.size()) * label.size * 0.5;
}

}  // namespace

ChartResult<AxisAnnotations> build_axis_annotations(const PlotFamily& family, const std::vector<ChartAxis>& axes,
                                                    const PlotRect& p, DisplayBlanksAs blanks, const ChartLook* look,
                                                    std::vector<std::string>* notes, const LabelMeasure* measure) {
  const bool radar = family.kind == PlotFamilyKind::Radar;
  std::uint32_t n = 1;
  if (radar || !family.series.empty()) {
    bool needed = radar;
    for (const auto& a : axes) needed = needed || (!a.deleted && a.kind != AxisKind::Value);
    if (needed) {
      KAVLO_TRY_ASSIGN(n, logical_point_count(family.series));
    }
  }
  if (radar) return build_radar_annotations(family, axes, p, blanks, look, n);
  const LabelMeasure estimate(estimated_label_width);
  const LabelMeasure& measured = measure && *measure ? *measure : estimate;
  AxisAnnotations out;
  std::optional<AxisScale> value_scale;
  const ChartAxis* value_axis = nullptr;
  for (const auto& a : axes)
    if (a.kind == AxisKind::Value && !value_axis) value_axis = &a;
  auto axis_look = [&](const ChartAxis& a) -> const AxisLook* {
    if (!look) return nullptr;
    const std::size_t k = static_cast<std::size_t>(&a - axes.data());
    return k < look->axes.size() ? &look->axes[k] : nullptr;
  };
  const bool pad = !(look && look->depth_flattened);
  if (value_axis && family.kind != PlotFamilyKind::Scatter) {
    KAVLO_TRY_ASSIGN(auto scale, value_axis_scale(family, *value_axis, blanks, axis_look(*value_axis), pad));
    value_scale = std::move(scale);
  }
  for (const auto& axis : axes) {
    if (axis.deleted) continue;
    const AxisLook* own = axis_look(axis);
    const AxisPosition position = axis.position;
    const bool vertical = position == AxisPosition::Left || position == AxisPosition::Right;
    AxisContext a{axis, own, p, vertical, 0, {}, std::nullopt};
    a.line_at = vertical ? (position == AxisPosition::Left ? p.x : p.x + p.width)
                         : (position == AxisPosition::Top ? p.y : p.y + p.height);
    // The line of a category axis crosses the value axis where its
    // c:crosses says (negative bars then hang below it).
    if (axis.kind != AxisKind::Value && value_scale && value_axis)
      if (const auto at = category_axis_crossing(own, *value_scale)) {
        const bool r = value_axis->scaling.orientation == AxisOrientation::MaxMin;
        if (vertical) {
          KAVLO_TRY_ASSIGN(a.line_at, map_x_coordinate(r, *at, value_scale->minimum, value_scale->maximum, p.x, p.width));
        } else {
          KAVLO_TRY_ASSIGN(a.line_at, map_y_coordinate(r, *at, value_scale->minimum, value_scale->maximum, p.y, p.height));
        }
      }
    if (const auto line = line_paint(own ? own->line : std::nullopt, kAxisColour, 0.75)) {
      if (vertical)
        out.axis_lines.push_back(segment_path(a.line_at, p.y, a.line_at, p.y + p.height, line->colour, line->width,
                                              line->dash));
      else
        out.axis_lines.push_back(segment_path(p.x, a.line_at, p.x + p.width, a.line_at, line->colour, line->width,
                                              line->dash));
    }
    a.style = own ? own->text : cascade_text_style({}, axis.text_properties ? &*axis.text_properties : nullptr);
    a.stated_turn = own ? own->label_rotation : std::nullopt;
    if (axis.kind == AxisKind::Value) {
      AxisScale scale;
      if (family.kind != PlotFamilyKind::Scatter && value_scale && &axis == value_axis) {
        scale = *value_scale;
      } else {
        KAVLO_TRY_ASSIGN(scale, value_axis_scale(family, axis, blanks, own, pad));
      }
      KAVLO_TRY(annotate_value_axis(a, family, scale, notes, out));
      continue;
    }
    KAVLO_TRY(annotate_category_axis(a, family, axes, look, n, measured, notes, out));
  }
  return out;
}

}  // namespace kavlo::chart
