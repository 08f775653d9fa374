// What a drawing in depth reads of a chart beyond its flat view: whether
// its depth axis is labelled.
#include <string_view>

#include "chart/look.h"
#include "chart/readers.h"

namespace kavlo::chart {

bool depth_axis_shown(const ChartSpace& chart) {
  const PlotArea& area = chart.chart.plot_area;
  for (const ChartAxis& axis : area.axes)
    if (axis.kind == AxisKind::Series) return !axis.deleted && axis.tick_label_position != TickLabelPosition::None;
  for (const Fragment& f : area.retained) {
    // Only an element whose start tag names the series axis is read.
    const std::string_view head = std::string_view(f.bytes).substr(0, std::string_view(f.bytes).find('>'));
    if (head.find("serAx") == std::string_view::npos) continue;
    auto axis = read_chart_axis(std::string_view(f.bytes), area.namespaces);
    if (axis && axis->kind == AxisKind::Series)
      return !axis->deleted && axis->tick_label_position != TickLabelPosition::None;
  }
  return false;
}

}  // namespace kavlo::chart
