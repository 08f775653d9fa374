// Chart geometry: the data labels of a family's points.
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

// What one c:dLbl states for its point. An empty field means the element was absent, and
// append_point_labels then falls back to the series' or family's group for that setting alone.
struct PointLabel {
  std::optional<bool> deleted;
  std::optional<NumberFormat> number_format;
  std::optional<DataLabelPosition> position;
  // Slot k is child k + 8 of kPointChildren, and append_point_labels lists the group's flags in
  // the same order. All three orders must change together.
  std::optional<bool> show[6];  // legend key, value, category, series, percent, bubble size
  std::optional<std::string> separator;
};

// A name's index here is both its rank in the order check and its case number in
// read_point_label's switch, so inserting or moving a name shifts the cases after it.
constexpr std::string_view kPointChildren[] = {
    "idx",         "delete",     "layout",        "tx",          "numFmt",         "spPr",
    "txPr",        "dLblPos",    "showLegendKey", "showVal",     "showCatName",    "showSerName",
    "showPercent", "showBubbleSize", "separator", "showLeaderLines", "leaderLines", "extLst"};

// The token's index is cast straight to the enum, so kTokens must keep the order of
// DataLabelPosition's values. A missing val and an unknown token are both errors; there is no
// fallback position.
ChartResult<DataLabelPosition> parse_label_position(std::string_view bytes) {
  static constexpr std::string_view kTokens[] = {"bestFit", "b", "ctr", "inBase", "inEnd", "l", "outEnd", "r", "t"};
  KAVLO_TRY_ASSIGN(auto read, read_scalar_element(bytes, "dLblPos"));
  if (read.val)
    for (std::size_t k = 0; k < std::size(kTokens); ++k)
      if (*read.val == kTokens[k]) return static_cast<DataLabelPosition>(k);
  return std::unexpected(invalid_attribute("dLblPos", "val", read.val ? *read.val : "<missing>"));
}

// One c:dLbl: (idx, its settings).
ChartResult<std::pair<std::uint32_t, PointLabel>> read_point_label(std::string_view text, const xml::Event& tag,
                                                                   const NamespaceScope& parent,
                                                                   CapturedElement& element) {
  KAVLO_TRY_ASSIGN(auto scope, push_scope(parent, tag));
  PointLabel label;
  std::optional<std::uint32_t> idx;
  // Rank of the furthest child met so far; -1 lets any known child come first.
  int highest = -1;
  bool any = false;
  (void)text;
  KAVLO_TRY(element.children(
      "c:dLbl",
      [&](const xml::Event& child, std::string_view bytes) -> ChartResult<void> {
        KAVLO_TRY_ASSIGN(auto local, chart_local_name(child, scope));
        // Children without a chart local name are passed over and do not affect the order check.
        if (!local) return {};
        int order = -1;
        for (std::size_t k = 0; k < std::size(kPointChildren); ++k)
          if (*local == kPointChildren[k]) order = static_cast<int>(k);
        if (order < 0) return {};
        // Ranks may not fall: numFmt (4) after dLblPos (7) fails. An equal rank passes, so that a
        // repeated child reaches once() and gets the duplicate error. The exception is idx, rank
        // 0, which must come before every other known child and so is refused here when repeated.
        if (order < highest || (order == 0 && any))
          return std::unexpected(invalid_value("c:dLbl", "c:" + *local + " is out of schema order"));
        highest = std::max(highest, order);
        any = true;
        // Each case calls this before reading its value, so a second element is an error and never
        // overwrites the first.
        auto once = [&](bool already) -> ChartResult<void> {
          if (already) return std::unexpected(duplicate_element("c:dLbl/c:" + *local));
          return {};
        };
        switch (order) {
          case 0: {
            KAVLO_TRY(once(idx.has_value()));
            KAVLO_TRY_ASSIGN(auto v, read_u32_scalar(bytes, "idx"));
            idx = v.first;
            break;
          }
          case 1: {
            KAVLO_TRY(once(label.deleted.has_value()));
            KAVLO_TRY_ASSIGN(auto v, read_boolean_scalar(bytes, "delete"));
            label.deleted = v.first;
            break;
          }
          case 4: {
            KAVLO_TRY(once(label.number_format.has_value()));
            KAVLO_TRY_ASSIGN(auto v, read_number_format_element(bytes));
            label.number_format = std::move(v);
            break;
          }
          case 7: {
            KAVLO_TRY(once(label.position.has_value()));
            KAVLO_TRY_ASSIGN(label.position, parse_label_position(bytes));
            break;
          }
          case 8:
          case 9:
          case 10:
          case 11:
          case 12:
          case 13: {
            // Ranks 8 to 13 become slots 0 to 5; showVal, rank 9, fills show[1].
            auto& flag = label.show[order - 8];
            KAVLO_TRY(once(flag.has_value()));
            KAVLO_TRY_ASSIGN(auto v, read_boolean_scalar(bytes, *local));
            flag = v.first;
            break;
          }
          case 14: {
            KAVLO_TRY(once(label.separator.has_value()));
            KAVLO_TRY_ASSIGN(auto v, read_text_element(bytes, "separator", scope));
            label.separator = std::move(v.text);
            break;
          }
          // The remaining names, such as layout, tx and spPr, count for the order check but their
          // content is not read.
          default: break;
        }
        return {};
      },
      [](std::string_view) -> ChartResult<void> { return {}; }));
  // The index is the map key in read_point_labels, so a label without one cannot be tied to a
  // point.
  if (!idx) return std::unexpected(missing_element("c:dLbl/c:idx"));
  return std::pair{*idx, std::move(label)};
}

// Collects the group's c:dLbl fragments by point index. One malformed label fails the whole read,
// and the error passes up through append_point_labels.
ChartResult<std::map<std::uint32_t, PointLabel>> read_point_labels(const DataLabels& labels) {
  std::map<std::uint32_t, PointLabel> out;
  // The fragments are stored as separate bytes and may use prefixes declared on the enclosing
  // start tag, so its bindings are put into the scope before any fragment's name is resolved.
  NamespaceScope scope = new_chart_scope();
  for (const auto& [name, uri] : labels.start_tag.namespace_bindings) {
    // The default declaration "xmlns" binds the empty prefix. Any other name must begin with
    // "xmlns:", whose six characters are cut off, so "xmlns:c" gives "c".
    const std::string_view prefix = name == "xmlns" ? std::string_view() : std::string_view(name).substr(6);
    set_binding(scope, prefix, uri);
  }
  for (const Fragment& fragment : labels.fragments) {
    CapturedElement element(fragment.bytes);
    KAVLO_TRY_ASSIGN(auto root, element.root());
    if (!root) continue;
    KAVLO_TRY_ASSIGN(auto local, chart_local_name(*root, scope));
    if (!local || *local != "dLbl") continue;
    const xml::Event tag = *root;
    KAVLO_TRY_ASSIGN(auto read, read_point_label(fragment.bytes, tag, scope, element));
    // Two labels for one index are refused; neither the first nor the last wins.
    if (out.contains(read.first))
      return std::unexpected(duplicate_element("c:dLbl[c:idx=" + std::to_string(read.first) + "]"));
    out.emplace(read.first, std::move(read.second));
  }
  return out;
}

// std::clamp needs its low bound no greater than its high one, so the plot's width and height must
// not be negative.
ChartPoint clamp_into(const ChartPoint& q, const PlotRect& p) {
  return {std::clamp(q.x, p.x, p.x + p.width), std::clamp(q.y, p.y, p.y + p.height)};
}

// The small tolerance keeps points that rounding has pushed just past an edge. A NaN coordinate
// fails the comparisons and counts as outside.
bool inside(const ChartPoint& q, const PlotRect& p) {
  constexpr double e = 1e-9;
  return q.x >= p.x - e && q.x <= p.x + p.width + e && q.y >= p.y - e && q.y <= p.y + p.height + e;
}

// Maps (series position, point index) to the places a label can stand on: centre, base, end,
// direction of growth and, for pies, half the slice's angle. A point left out here gets no label,
// because append_point_labels skips points without an anchor.
ChartResult<AnchorMap> label_anchors(const PlotFamily& family, const PlotRect& plot, DisplayBlanksAs blanks,
                                     const FamilyAxisScales& scales) {
  AnchorMap anchors;
  switch (family.kind) {
    case PlotFamilyKind::Bar: {
      KAVLO_TRY_ASSIGN(auto rects, build_bar_rectangles(family, plot, scales));
      for (const auto& r : rects) {
        // This must be tested on the raw tip: once clamped, the tip would always pass the filter
        // at the end of the function.
        if (!inside(r.tip, plot)) continue;
        // Clamping puts the centre in the middle of the visible part of the bar. In a plot
        // spanning y 0 to 100, a bar from 140 to 40 is taken as 100 to 40, with its centre at 70.
        const ChartPoint b = clamp_into(r.base, plot), e = clamp_into(r.tip, plot);
        // The extent comes from the unclamped ends, so the bar's direction survives when the
        // clamped ends coincide. With a base at 130 and a tip at 100 on the plot's edge, the
        // clamped length is 0 but the extent is still -30.
        anchors[{r.series, r.point_index}] = {{(b.x + e.x) / 2, (b.y + e.y) / 2},
                                              b,
                                              e,
                                              {r.tip.x - r.base.x, r.tip.y - r.base.y}};
      }
      break;
    }
    case PlotFamilyKind::Pie:
    case PlotFamilyKind::Doughnut: {
      KAVLO_TRY_ASSIGN(auto slices, build_pie_slices(family.first_slice_angle, family.kind == PlotFamilyKind::Doughnut,
                                                     family.hole_size, family.series, plot));
      // A doughnut gets a half sweep of 0, which keeps append_point_labels from using
      // best_fit_slice_label for it.
      const bool doughnut = family.kind == PlotFamilyKind::Doughnut;
      for (const auto& s : slices)
        anchors[{s.series, s.point_index}] = {s.label_point,
                                              s.inner_point,
                                              s.outer_point,
                                              {s.outer_point.x - s.inner_point.x, s.outer_point.y - s.inner_point.y},
                                              doughnut ? 0.0 : (s.end_angle - s.start_angle) / 2};
      break;
    }
    case PlotFamilyKind::Scatter: {
      std::optional<std::pair<ValueRange, ValueRange>> data;
      // The data ranges are worked out only when an axis scale is absent. That is also the only
      // case in which data is read below, so the optional is never empty there.
      if (!scales.primary || !scales.secondary) {
        KAVLO_TRY_ASSIGN(auto d, scatter_data_ranges(family, blanks));
        data = d;
      }
      const AxisRange xr = scales.primary ? *scales.primary : AxisRange{data->first.low, data->first.high, false};
      const AxisRange yr = scales.secondary ? *scales.secondary : AxisRange{data->second.low, data->second.high, false};
      for (std::size_t s = 0; s < family.series.size(); ++s) {
        KAVLO_TRY_ASSIGN(auto points, pair_scatter_points(family.series[s]));
        KAVLO_TRY_ASSIGN(auto mapped, map_scatter_points(points, plot, xr, yr));
        // Centre, base and end coincide and the extent is zero, so label_origin uses its fixed
        // offsets around the marker.
        for (std::size_t k = 0; k < points.size(); ++k)
          anchors[{s, points[k].index}] = {mapped[k], mapped[k], mapped[k], {0, 0}};
      }
      break;
    }
    case PlotFamilyKind::Radar: {
      KAVLO_TRY_ASSIGN(auto series_points, radar_points(family, plot, scales));
      const ChartPoint centre{plot.x + plot.width / 2, plot.y + plot.height / 2};
      // The base is the middle of the web and the end is the point, so outside and inside
      // positions move along the spoke. The unit vector from the angle still gives a direction
      // when a point falls on the middle itself.
      for (std::size_t s = 0; s < series_points.size(); ++s)
        for (const auto& p : series_points[s])
          anchors[{s, p.index}] = {p.point, centre, p.point, {std::cos(p.angle), std::sin(p.angle)}};
      break;
    }
    case PlotFamilyKind::Line:
    case PlotFamilyKind::Area: {
      // Values are checked before stacking, since a single nonfinite one would spread into the
      // sums of the points stacked on it.
      for (const auto& s : family.series)
        KAVLO_TRY(require_finite_geometry_values(values_of(s).values, "c:val/c:numCache"));
      KAVLO_TRY_ASSIGN(auto values, collect_series_values(family.series));
      KAVLO_TRY_ASSIGN(auto n, logical_point_count(family.series));
      // Blanks are filled before stacking so that they take part in it. They still get no label,
      // as append_point_labels walks only the points in the number cache.
      if (blanks == DisplayBlanksAs::Zero) values = fill_blank_points(values, n);
      KAVLO_TRY_ASSIGN(auto points, stack_series_values(values, family.grouping != LineGrouping::Standard,
                                                        family.grouping == LineGrouping::PercentStacked));
      KAVLO_TRY_ASSIGN(const AxisRange range, value_range_or_span(scales, points));
      for (std::size_t s = 0; s < points.size(); ++s) {
        // The anchor uses the top of the stacked point, not the point's own value, so the label
        // stands on the drawn line or area edge.
        std::vector<std::pair<std::uint32_t, double>> tops;
        for (const auto& p : points[s]) tops.emplace_back(p.index, p.top);
        KAVLO_TRY_ASSIGN(auto mapped,
                         map_category_points(tops, n, scales.category_reversed, plot, range, scales.categories_on_ticks));
        for (std::size_t k = 0; k < tops.size(); ++k)
          anchors[{s, tops[k].first}] = {mapped[k], mapped[k], mapped[k], {0, 0}};
      }
      break;
    }
  }
  // Applies to every family: a point whose end lies outside the plot loses its label, even if its
  // centre or base is inside.
  std::erase_if(anchors, [&](const auto& entry) { return !inside(entry.second.end, plot); });
  return anchors;
}

// Guards each division by a length; zero, infinity and NaN are all refused.
bool positive_length(double l) { return std::isfinite(l) && l > 0; }

// Turns an anchor and a position into the label's reference point, before append_label_lines
// adjusts it for alignment and text size. Y grows downward, so Top subtracts. An absent position
// counts as Center.
ChartPoint label_origin(const LabelAnchor& a, std::optional<DataLabelPosition> position) {
  const ChartPoint c = a.centre;
  const double dx = a.end.x - a.base.x, dy = a.end.y - a.base.y;
  const double l = std::hypot(dx, dy);
  const double vl = std::hypot(a.extent.x, a.extent.y);
  const bool has_extent = positive_length(vl);
  // The zero vector is only a placeholder: the cases that use u return earlier when the length is
  // not positive.
  const ChartPoint u = positive_length(l) ? ChartPoint{dx / l, dy / l} : ChartPoint{0, 0};
  switch (position.value_or(DataLabelPosition::Center)) {
    case DataLabelPosition::BestFit:
    case DataLabelPosition::Center: return c;
    case DataLabelPosition::Bottom: return {c.x, c.y + 8};
    case DataLabelPosition::Top: return {c.x, c.y - 5};
    case DataLabelPosition::Left: return {c.x - 8, c.y};
    case DataLabelPosition::Right: return {c.x + 8, c.y};
    case DataLabelPosition::InsideEnd: {
      if (!positive_length(l)) return has_extent ? a.end : c;
      // The inset is 5 but at most half the length, so it never passes the middle. A bar from y
      // 100 to 40 puts the label at 45; one only 6 long insets by 3.
      const double d = std::min(5.0, l / 2);
      return {a.end.x - u.x * d, a.end.y - u.y * d};
    }
    case DataLabelPosition::InsideBase: {
      // With no length and no direction, the label goes 8 below the point, as for Bottom.
      if (!positive_length(l)) return has_extent ? a.base : ChartPoint{c.x, c.y + 8};
      const double d = std::min(5.0, l / 2);
      return {a.base.x + u.x * d, a.base.y + u.y * d};
    }
    case DataLabelPosition::OutsideEnd: {
      if (!positive_length(l)) {
        // The ends coincide but the direction is known, so the label still steps 5 the way the bar
        // or spoke would grow.
        if (has_extent) return {a.end.x + a.extent.x / vl * 5, a.end.y + a.extent.y / vl * 5};
        return {c.x, c.y - 5};
      }
      return {a.end.x + u.x * 5, a.end.y + u.y * 5};
    }
  }
  return c;
}

// What a series' labels draw on, read once for all its points.
struct SeriesLabelSources {
  // An empty optional means not read yet, while an empty map means read with nothing found, so the
  // categories are collected at most once per series.
  std::optional<std::map<std::uint32_t, std::string>> categories;
  // May be set beforehand by append_point_labels from percent_total, in which case label_parts
  // does not sum the series.
  std::optional<double> total;
  std::optional<std::map<std::uint32_t, double>> bubbles;
};

// The parts of a point's label, in their order: series name, category,
// value, percentage of the series' total, bubble size.
ChartResult<std::vector<std::string>> label_parts(const ChartSeriesModel& series, std::size_t s, std::uint32_t index,
                                                  double value, const bool (&show)[6],
                                                  const std::optional<NumberFormat>& format,
                                                  SeriesLabelSources& sources, std::vector<std::string>* notes) {
  std::vector<std::string> parts;
  if (show[3]) parts.push_back(first_series_name(series).value_or("Series " + std::to_string(s + 1)));
  if (show[2]) {
    if (!sources.categories) {
      KAVLO_TRY_ASSIGN(auto list, collect_series_category_texts(series, std::nullopt));
      sources.categories.emplace();
      for (auto& [i, t] : list) (*sources.categories)[i] = std::move(t);
    }
    // A point without a category text drops this part instead of leaving an empty one between
    // separators.
    if (const auto it = sources.categories->find(index); it != sources.categories->end()) parts.push_back(it->second);
  }
  if (show[1]) {
    // A stated format counts only when it is not linked to the source; otherwise the code stored
    // with the values is used.
    const std::string_view code = format && !format->source_linked ? std::string_view(format->format_code)
                                                                   : std::string_view(values_of(series).format_code);
    parts.push_back(format_number_or_general(code, value, notes));
  }
  if (show[4]) {
    // Only positive values are summed: 30, -10 and 70 total 100, so the first reads 30% and the
    // second -10%.
    if (!sources.total) {
      double t = 0;
      for (const double v : values_of(series).values)
        if (v > 0) {
          t += v;
          // Finite values can still overflow when added, and an infinite total would turn the
          // shares into 0%.
          if (!std::isfinite(t))
            return std::unexpected(
                invalid_value("chart geometry aggregate", "data-label percentage total is nonfinite"));
        }
      sources.total = t;
    }
    // With no positive value there is nothing to divide by, and the percentage part is left out.
    if (*sources.total > 0) {
      // A percentage in General (or linked to the values' format) reads
      // as a whole percent.
      const std::string code =
          format && !format->source_linked && !equals_general(format->format_code) ? format->format_code : "0%";
      KAVLO_TRY(check_chart_text_characters(code, "c:numFmt/@formatCode"));
      parts.push_back(format_number_or_general(code, value / *sources.total, notes));
    }
  }
  if (show[5] && series.bubble_size_source) {
    if (!sources.bubbles) {
      // The map is created before the source is examined, so a source that is not a number
      // reference leaves it empty and is not examined again for each point.
      sources.bubbles.emplace();
      if (const auto* r = std::get_if<NumberReference>(&series.bubble_size_source->reference)) {
        const SeriesValues b = read_number_cache(*r);
        sources.bubbles->insert(b.points.begin(), b.points.end());
      }
    }
    if (const auto it = sources.bubbles->find(index); it != sources.bubbles->end())
      parts.push_back(format_number_or_general(format ? std::string_view(format->format_code) : "General",
                                               it->second, notes));
  }
  return parts;
}

// The text of a point's label: its own c:dLbl's, else its series', else
// the family's.
const ChartTextStyle& point_label_style(const ChartTextStyle& family_style, const std::vector<SeriesLook>* looks,
                                        std::size_t s, std::uint32_t index) {
  // Looks may be null or shorter than the list of series. The result refers into looks or
  // family_style, so both must outlive it.
  if (!looks || s >= looks->size()) return family_style;
  const SeriesLook& look = (*looks)[s];
  if (const auto it = look.point_label_text.find(index); it != look.point_label_text.end()) return it->second;
  return look.label_text ? *look.label_text : family_style;
}

// Where each family's labels stand when no position is stated, as
// LibreOffice shows them: outside the end of a bar, beside a point, within
// a slice.
std::optional<DataLabelPosition> default_label_position(const PlotFamily& family) {
  switch (family.kind) {
    case PlotFamilyKind::Bar:
      return family.bar_grouping == BarGrouping::Clustered || family.bar_grouping == BarGrouping::Standard
                 ? DataLabelPosition::OutsideEnd
                 : DataLabelPosition::Center;
    case PlotFamilyKind::Line:
    case PlotFamilyKind::Scatter:
    case PlotFamilyKind::Radar: return DataLabelPosition::Right;
    // Pies, doughnuts and areas get no default. For a pie this leaves best fit to decide; for the
    // others label_origin takes the centre.
    default: return std::nullopt;
  }
}

// A label's lines (at its line breaks) about `origin`, aligned to its
// position.
// Where a pie slice's best-fit label stands: at its place inside the slice
// when the whole label fits there, else just outside the slice's rim on
// its middle, clear of it. The label's box is estimated at half its size
// per character and 1.2 times its size per line, as a chart without a text
// engine measures.
ChartPoint best_fit_slice_label(const LabelAnchor& a, const std::string& text, const ChartTextStyle& style) {
  double widest = 0, lines = 1, run = 0;
  for (const char c : text) {
    if (c == '\n') {
      ++lines;
      run = 0;
      continue;
    }
    // Counts UTF-8 characters, not bytes: continuation bytes, of the form 10xxxxxx, are skipped,
    // so a two-byte letter adds 1.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) run += 1;
    widest = std::max(widest, run);
  }
  // At size 10, "Apples" over "25%" has a widest line of 6 characters and 2 lines, giving a box 30
  // wide and 24 high.
  const double w = widest * style.size * 0.5, h = lines * style.size * 1.2;
  const double dx = a.end.x - a.base.x, dy = a.end.y - a.base.y;
  const double radius = std::hypot(dx, dy);
  if (!positive_length(radius)) return a.centre;
  const ChartPoint u{dx / radius, dy / radius};
  // A corner lies within the slice's angle when the cosine of its angle from the middle is at
  // least this limit. For a quarter slice the half sweep is 45 degrees and the limit about 0.707.
  // Capping at pi keeps the cosine falling over the whole range, which the comparison relies on.
  const double limit = std::cos(std::min(a.half_sweep, std::numbers::pi));
  bool fits = true;
  for (const double sx : {-0.5, 0.5})
    for (const double sy : {-0.5, 0.5}) {
      const double px = a.centre.x + sx * w - a.base.x, py = a.centre.y + sy * h - a.base.y;
      const double d = std::hypot(px, py);
      // A corner fails beyond the rim or outside the slice's angle. A full circle has no sides, so
      // only the rim counts, and a corner exactly on the apex skips the division by d.
      if (d > radius || (a.half_sweep < std::numbers::pi && d > 0 && (px * u.x + py * u.y) / d < limit)) fits = false;
    }
  if (fits) return a.centre;
  // Outside: the box's centre as far out as half its extent along the
  // slice's middle, 5 points beyond the rim.
  const double reach = 5 + std::fabs(u.x) * w / 2 + std::fabs(u.y) * h / 2;
  return {a.end.x + u.x * reach, a.end.y + u.y * reach};
}

void append_label_lines(const PlotFamily& family, const std::string& text, ChartPoint origin,
                        std::optional<DataLabelPosition> position, const ChartTextStyle& style,
                        std::vector<ChartLabel>& texts) {
  LabelAlign align = LabelAlign::Centre;
  if (position == DataLabelPosition::Right) {
    // label_origin has moved the point 8 to the side; taking back 4 leaves a gap of 4 before the
    // text, which starts there. The Left case mirrors this.
    origin.x -= 4;
    align = LabelAlign::Start;
  } else if (position == DataLabelPosition::Left) {
    origin.x += 4;
    align = LabelAlign::End;
  }
  origin.y += style.size * 0.35;
  // Undoes the shift just made, so that text beyond a column's end keeps the height label_origin
  // gave it.
  if (position == DataLabelPosition::OutsideEnd && family.kind == PlotFamilyKind::Bar &&
      family.direction == BarDirection::Col)
    origin.y -= style.size * 0.35;
  std::vector<std::string> lines;
  // The loop ends at the last piece, not at a length, so text without a break gives one line and a
  // trailing break gives an empty last line.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Centres the block of lines on the origin. Three lines at size 10 stand at -12, 0 and +12 from
  // it.
  const double first = origin.y - (static_cast<double>(lines.size()) - 1) * style.size * 0.6;
  for (std::size_t k = 0; k < lines.size(); ++k)
    texts.push_back(chart_label(std::move(lines[k]), style, origin.x, first + k * style.size * 1.2, align));
}

}  // namespace

ChartResult<void> build_chart_geometry(const PlotFamily& family, const PlotRect& plot, DisplayBlanksAs blanks,
                                       const FamilyAxisScales& scales, std::vector<ChartLabel>& texts,
                                       const ChartTextStyle& family_style, std::vector<std::string>* notes,
                                       const std::vector<SeriesLook>* looks) {
  bool any_labels = family.data_labels.has_value();
  for (const auto& s : family.series) any_labels = any_labels || s.data_labels.has_value();
  // Leaves before any anchors are built, so a family without labels cannot fail here because of
  // its values.
  if (!any_labels) return {};
  KAVLO_TRY_ASSIGN(auto anchors, label_anchors(family, plot, blanks, scales));
  return append_point_labels(family, anchors, texts, family_style, notes, looks);
}

// Writes the labels of all series onto anchors that are already built. Keys must use the series'
// position in family.series and the point's cache index. An error stops the run but leaves labels
// already added in texts.
ChartResult<void> append_point_labels(const PlotFamily& family, const AnchorMap& anchors,
                                      std::vector<ChartLabel>& texts, const ChartTextStyle& family_style,
                                      std::vector<std::string>* notes, const std::vector<SeriesLook>* looks,
                                      std::optional<double> percent_total) {
  for (std::size_t s = 0; s < family.series.size(); ++s) {
    const ChartSeriesModel& series = family.series[s];
    // A series' own group replaces the family's as a whole; settings missing from it are not
    // looked up in the family's.
    const DataLabels* group = series.data_labels ? &*series.data_labels
                              : family.data_labels ? &*family.data_labels
                                                   : nullptr;
    if (!group) continue;
    // When the group is the family's, its point labels apply to the same index in every series
    // that falls back to it.
    KAVLO_TRY_ASSIGN(auto points, read_point_labels(*group));
    const SeriesValues values = read_number_cache(values_of(series));
    // Created anew for each series, so categories and bubble sizes never carry over from one to
    // the next.
    SeriesLabelSources sources;
    sources.total = percent_total;
    for (const auto& [index, value] : values.points) {
      const auto pit = points.find(index);
      const PointLabel* own = pit == points.end() ? nullptr : &pit->second;
      if (own && own->deleted.value_or(false)) continue;
      const ChartTextStyle* style = &point_label_style(family_style, looks, s, index);
      // Same order as PointLabel::show, because both are read with the same k below.
      const LabelFlag* flags[6] = {&group->show_legend_key,   &group->show_value,   &group->show_category_name,
                                   &group->show_series_name,  &group->show_percent, &group->show_bubble_size};
      bool show[6];
      // Each flag falls back separately: a point that states only showVal false hides its value
      // and keeps the group's other parts.
      for (int k = 0; k < 6; ++k) show[k] = own && own->show[k] ? *own->show[k] : flags[k]->value;
      std::optional<DataLabelPosition> position = own && own->position ? own->position : group->label_position;
      std::optional<std::string> separator = own && own->separator ? own->separator
                                             : group->separator    ? std::optional<std::string>(group->separator->text)
                                                                   : std::nullopt;
      const std::optional<NumberFormat>& format =
          own && own->number_format ? own->number_format : group->number_format;
      const auto anchor = anchors.find({s, index});
      // Points outside the plot end here, before their parts are read or formatted.
      if (anchor == anchors.end()) continue;
      KAVLO_TRY_ASSIGN(auto parts, label_parts(series, s, index, value, show, format, sources, notes));
      if (parts.empty()) continue;
      std::string text;
      const bool slices = family.kind == PlotFamilyKind::Pie || family.kind == PlotFamilyKind::Doughnut;
      // A slice's parts stand on lines of their own unless a separator is stated.
      const std::string sep = separator.value_or(slices ? "\n" : ", ");
      for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) text += sep;
        text += parts[k];
      }
      // Filled in only after the point's and the group's positions have been tried. It may stay
      // empty, which the best-fit test below depends on.
      if (!position) position = default_label_position(family);
      // Needs a positive half sweep, which label_anchors gives only to pie slices. A stated
      // BestFit on any other family goes to label_origin and lands on the centre.
      const bool best_fit = anchor->second.half_sweep > 0 && (!position || position == DataLabelPosition::BestFit);
      append_label_lines(family, text,
                         best_fit ? best_fit_slice_label(anchor->second, text, *style)
                                  : label_origin(anchor->second, position),
                         position, *style, texts);
    }
  }
  return {};
}

}  // namespace kavlo::chart
