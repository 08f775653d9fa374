// The drawing's reading of a pie-of-pie or bar-of-pie chart: its one
// c:ofPieChart read as the pie of its series, with how it splits its
// points aside.
#include <algorithm>
#include <cmath>

#include "chart/frame.h"
#include "chart/look.h"
#include "chart/readers.h"

namespace kavlo::chart {

namespace {

// The local names and source texts of the children of the first element of
// `bytes` (an empty name outside the chart namespace); nullopt when the
// element cannot be walked.
std::optional<std::vector<std::pair<std::string, std::string>>> of_pie_children(std::string_view bytes,
                                                                               const NamespaceScope& scope) {
  // Both the chart's own element and its nested ones (custSplit, serLines) pass through here. An
  // empty-element tag or one without children gives an empty list, which callers can tell from the
  // nullopt of a failed walk.
  CapturedElement element(bytes);
  auto root = element.root();
  if (!root || !*root) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> out;
  auto walked = element.children(
      "c:ofPieChart",
      [&](const xml::Event& tag, std::string_view child) -> ChartResult<void> {
        auto local = chart_local_name(tag, scope);
        // A name that fails to resolve is stored as empty just like a foreign one, so it matches
        // none of the callers' comparisons and the child is passed over without failing the chart.
        out.emplace_back(local && *local ? **local : std::string(), std::string(child));
        return {};
      },
      [](std::string_view) -> ChartResult<void> { return {}; });
  if (!walked) return std::nullopt;
  return out;
}

// Gives no value for an absent val, for text that is not a number and for an infinite or NaN
// result, so callers only have their own range to check.
std::optional<double> of_pie_number(std::string_view bytes, std::string_view local) {
  auto read = read_scalar_element(bytes, local);
  if (!read || !read->val) return std::nullopt;
  auto v = parse_chart_double(*read->val);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<ChartSpace> of_pie_chart_view(const ChartSpace& chart, OfPieLook& of_pie, std::string* error) {
  const PlotArea& area = chart.chart.plot_area;
  // A plot area holding c:ofPieChart is kept opaque by read_plot_area, because that name counts as
  // a family but has no typed kind. A typed area therefore has nothing to find here.
  if (area.typed()) return std::nullopt;
  std::string children;
  bool found = false;
  OfPieLook look;
  for (const Fragment& f : area.retained) {
    CapturedElement element(f.bytes);
    auto root = element.root();
    if (!root || !*root) continue;
    auto local = chart_local_name(**root, area.namespaces);
    if (!local || !*local) continue;
    if (**local != "ofPieChart") {
      children += f.bytes;
      continue;
    }
    if (found) return std::nullopt;  // a combination
    found = true;
    const std::string_view name = (*root)->name;
    const std::size_t colon = name.find(':');
    // The new element must carry the prefix the source used, colon included, or it would leave the
    // chart namespace: c:ofPieChart gives "c:", and a bare ofPieChart under a default namespace
    // gives an empty prefix.
    const std::string prefix(colon == std::string_view::npos ? std::string_view() : name.substr(0, colon + 1));
    auto parts = of_pie_children(f.bytes, area.namespaces);
    if (!parts) return std::nullopt;
    // The pie keeps the colours, series and labels; the rest is the split.
    std::string family = "<" + prefix + "pieChart>";
    for (const auto& [part_local, part] : *parts) {
      if (part_local == "ofPieType") {
        auto read = read_scalar_element(part, "ofPieType");
        look.bar = read && read->val == "bar";
      } else if (part_local == "splitType") {
        auto read = read_scalar_element(part, "splitType");
        if (read && read->val &&
            (*read->val == "auto" || *read->val == "cust" || *read->val == "percent" || *read->val == "pos" ||
             *read->val == "val"))
          look.split_type = *read->val;
      } else if (part_local == "splitPos") {
        look.split_position = of_pie_number(part, "splitPos");
      } else if (part_local == "custSplit") {
        auto points = of_pie_children(part, area.namespaces);
        if (!points) continue;
        for (const auto& [point_local, point] : *points)
          if (point_local == "secondPiePt")
            if (auto v = read_u32_scalar(point, "secondPiePt")) look.custom_points.push_back(v->first);
        // Sorted and without repeats, whatever order the part lists them in: points 3, 1, 3 become
        // 1, 3.
        std::sort(look.custom_points.begin(), look.custom_points.end());
        look.custom_points.erase(std::unique(look.custom_points.begin(), look.custom_points.end()),
                                 look.custom_points.end());
      } else if (part_local == "secondPieSize") {
        // A size outside 5 to 200, such as 250, is dropped and the default of OfPieLook stays. The
        // gap width below is treated likewise for 0 to 500.
        if (auto v = of_pie_number(part, "secondPieSize"); v && *v >= 5 && *v <= 200) look.second_size = *v;
      } else if (part_local == "gapWidth") {
        if (auto v = of_pie_number(part, "gapWidth"); v && *v >= 0 && *v <= 500) look.gap_width = *v;
      } else if (part_local == "serLines") {
        look.series_lines = true;
        if (auto lines = of_pie_children(part, area.namespaces))
          for (const auto& [line_local, line] : *lines)
            if (line_local == "spPr")
              if (auto p = read_chart_shape_properties(line, area.namespaces)) look.series_line_properties = std::move(*p);
      } else if (part_local == "varyColors" || part_local == "ser" || part_local == "dLbls") {
        family += part;
      }
    }
    // The angle is fixed at 0 and comes after the copied series and labels, where the chart schema
    // expects it.
    family += "<" + prefix + "firstSliceAng val=\"0\"/></" + prefix + "pieChart>";
    // Appending inside the loop leaves the pie where c:ofPieChart stood among its siblings, for
    // instance before the retained elements that follow it.
    children += family;
  }
  if (!found) return std::nullopt;
  auto out = with_drawing_plot_area(chart, children, error);
  // The caller's look is written only once the view exists; on each nullopt return it is left as
  // it was.
  if (out) of_pie = std::move(look);
  return out;
}

}  // namespace kavlo::chart
