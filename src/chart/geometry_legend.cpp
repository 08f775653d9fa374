// Chart geometry: the legend's entries and its layout.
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
#include "chart/readers.h"

namespace kavlo::chart {

// Turns a plot family into legend entries, then places those entries beside or over the plot.
// Entries are named after the series, except where colours vary by point or the family is a pie or
// doughnut; then the points of the first series are listed by category. The layout takes label
// widths instead of entries, so the texts have to be measured between the two steps, and its keys
// and label origins come back in the order of those widths. It also returns the plot rectangle
// left once a legend that is not an overlay has taken its strip.
std::vector<std::string> legend_entry_texts(const PlotFamily& family) {
  std::vector<std::string> out;
  out.reserve(family.series.size());
  for (std::size_t k = 0; k < family.series.size(); ++k)
    out.push_back(first_series_name(family.series[k]).value_or("Series " + std::to_string(k + 1)));
  return out;
}

// The numbers in `deleted` are matched before anything is dropped or reversed: they are point
// indexes in the category branch and series indexes otherwise.
ChartResult<std::vector<LegendEntry>> legend_entries(const PlotFamily& family, const ChartPalette& palette,
                                                     const std::vector<std::uint32_t>& deleted) {
  std::vector<LegendEntry> out;
  auto kept = [&](std::uint32_t k) { return std::find(deleted.begin(), deleted.end(), k) == deleted.end(); };
  const bool slices = family.kind == PlotFamilyKind::Pie || family.kind == PlotFamilyKind::Doughnut;
  if ((palette.vary || slices) && !family.series.empty()) {
    KAVLO_TRY_ASSIGN(auto categories, collect_series_category_texts(family.series.front(), std::nullopt));
    std::map<std::uint32_t, std::string> names(categories.begin(), categories.end());
    const SeriesValues values = read_number_cache(values_of(family.series.front()));
    std::uint32_t n = values.point_count;
    // Names can reach past the cached points: 3 points and a name at index 4 give n = 5, and an
    // unnamed index 3 is then listed as "4".
    for (const auto& [i, t] : names) n = std::max(n, i + 1);
    for (std::uint32_t i = 0; i < n && i < base::kMaxChartLegendEntries; ++i) {
      if (!kept(i)) continue;
      const auto it = names.find(i);
      // Asking for the colour of point i in series 0 gives the key the same colour as the slice or
      // bar it stands for.
      KAVLO_TRY_ASSIGN(auto key, point_colour(palette, 0, i));
      out.push_back({it == names.end() ? std::to_string(i + 1) : it->second, key, 0, i});
    }
    return out;
  }
  const auto texts = legend_entry_texts(family);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (!kept(static_cast<std::uint32_t>(k))) continue;
    // A series beyond the resolved colours has no key to show, so the list ends here without an
    // error.
    if (k >= palette.series.size()) break;
    const bool lines = family.kind == PlotFamilyKind::Line || family.kind == PlotFamilyKind::Scatter ||
                       (family.kind == PlotFamilyKind::Radar && family.radar_style != RadarStyle::Filled);
    const ChartColor key = lines && k < palette.lines.size() ? palette.lines[k] : palette.series[k];
    out.push_back({texts[k], key, k, 0});
  }
  // Horizontal bars stack their series upward: the legend lists them from
  // the top, last first.
  if (family.kind == PlotFamilyKind::Bar && family.direction == BarDirection::Bar) std::reverse(out.begin(), out.end());
  return out;
}

ChartResult<LegendLayout> layout_legend(const LegendState& legend, const PlotRect& frame, const PlotRect& plot,
                                        const std::vector<double>& label_widths, double s) {
  if (label_widths.size() > base::kMaxChartLegendEntries) return std::unexpected(chart_authoring_error("legend entry limit"));
  const PlotRect area = legend.overlay ? plot : frame;
  // Leaves 6 units free on both sides of the area, the same inset the origins below use.
  const double available = area.width - 12;
  const double available_height = area.height - 12;
  const double row = 1.875 * s;
  const LegendPosition position = legend.position;
  const bool flow = position == LegendPosition::Top || position == LegendPosition::Bottom;
  std::vector<ChartPoint> places;
  places.reserve(label_widths.size());
  double x = 0, y = 0, widest = 0;
  for (const double label : label_widths) {
    const double width = s * 7 / 9 + label + 4;
    if (!std::isfinite(width) || width > available)
      return std::unexpected(chart_authoring_error("legend label exceeds chart width"));
    if (flow) {
      // With 100 available and entries 40 wide, the second starts at 44 and ends at 84; the third
      // would end at 128, so it opens a new row.
      if (x > 0 && x + width > available) {
        x = 0;
        y += row;
      }
      places.push_back({x, y});
      widest = std::max(widest, x + width);
      x += width + 4;
    } else {
      places.push_back({0, y});
      widest = std::max(widest, width);
      y += row;
    }
  }
  // In a flow y is still the top of the last row, so that row's height is added; in a column y has
  // already moved past it.
  const double total = label_widths.empty() ? 0 : (flow ? y + row : y);
  if (total > available_height) return std::unexpected(chart_authoring_error("legend entries exceed chart height"));
  LegendLayout out;
  out.plot = plot;
  if (!legend.overlay) {
    switch (position) {
      case LegendPosition::Left:
        out.plot.x += widest + 10;
        out.plot.width -= widest + 10;
        break;
      case LegendPosition::Right:
      case LegendPosition::TopRight: out.plot.width -= widest + 10; break;
      case LegendPosition::Top:
        out.plot.y += total + 10;
        out.plot.height -= total + 10;
        break;
      case LegendPosition::Bottom: out.plot.height -= total + 10; break;
    }
  }
  ChartPoint origin;
  switch (position) {
    case LegendPosition::Left: origin = {area.x + 6, area.y + (area.height - total) / 2}; break;
    case LegendPosition::Top: origin = {area.x + (area.width - widest) / 2, area.y + 6}; break;
    case LegendPosition::Bottom: origin = {area.x + (area.width - widest) / 2, area.y + area.height - total - 6}; break;
    case LegendPosition::TopRight: origin = {area.x + area.width - widest - 6, area.y + 6}; break;
    case LegendPosition::Right:
      origin = {area.x + area.width - widest - 6, area.y + (area.height - total) / 2};
      break;
  }
  const double side = s * 5 / 9;
  out.box = {origin.x - 3, origin.y - 2, widest + 6, total + 4};
  for (const auto& [ex, ey] : places) {
    // Centres the square key in its row.
    out.keys.push_back({origin.x + ex, origin.y + ey + (row - side) / 2, side, side});
    out.label_origins.push_back({origin.x + ex + s * 7 / 9, origin.y + ey + s * 7 / 6});
  }
  return out;
}

}  // namespace kavlo::chart
