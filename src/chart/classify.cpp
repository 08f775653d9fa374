// The chart type of a chart model and the legend edits, which splice the
// part's text.
#include <array>
#include <utility>

#include "chart/data.h"
#include "chart/frame.h"
#include "chart/names.h"
#include "chart/readers.h"
#include "xml/writer.h"

namespace kavlo::chart {
namespace {

ChartResult<std::vector<ChartSourceNode>> owned_chart_space(std::string_view bytes) {
  auto nodes = read_chart_source(bytes);
  KAVLO_TRY(nodes);
  std::size_t roots = 0;
  for (const ChartSourceNode& n : *nodes) roots += n.parent ? 0 : 1;
  if (nodes->empty() || !nodes->front().in_chart_namespace || nodes->front().local_name != "chartSpace" || roots != 1)
    return std::unexpected(chart_authoring_error("owned chartSpace required"));
  return nodes;
}

constexpr std::array<std::string_view, 12> kMarkerSymbols = {"circle", "dash", "diamond", "dot", "none", "picture",
                                                             "plus", "square", "star", "triangle", "x", "auto"};

// The chart-namespace local name of the first element of `bytes`, or
// nothing for text, comments and elements of other namespaces.
ChartResult<std::optional<std::string>> fragment_local(std::string_view bytes, const NamespaceScope& scope) {
  CapturedElement element(bytes);
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::optional<std::string>();
  return chart_local_name(**root, scope);
}

struct SeriesMarks {
  bool markers_hidden = false;
  bool exploded = false;
};

// c:marker/c:symbol and c:explosion of one series, kept among its fragments.
ChartResult<void> read_series_marks(const ChartSeriesModel& series, const NamespaceScope& scope, SeriesMarks& marks) {
  for (const Fragment& f : series.fragments) {
    auto local = fragment_local(f.bytes, scope);
    KAVLO_TRY(local);
    if (*local == "explosion") {
      auto read = read_scalar_element(f.bytes, "explosion");
      KAVLO_TRY(read);
      if (!read->val || !parse_unsigned(*read->val, 0xFFFFFFFFull))
        return std::unexpected(chart_authoring_error("invalid series explosion"));
      marks.exploded = true;
    } else if (*local == "marker") {
      CapturedElement marker(f.bytes);
      auto root = marker.root();
      KAVLO_TRY(root);
      auto walked = marker.walk_children(
          [&](const xml::Event& tag, CapturedElement& child) -> ChartResult<void> {
            auto name = chart_local_name(tag, scope);
            KAVLO_TRY(name);
            if (*name != "symbol") return {};
            auto read = read_scalar_element(child, "symbol");
            KAVLO_TRY(read);
            if (!read->val) return {};
            bool known = false;
            for (const std::string_view s : kMarkerSymbols) known = known || *read->val == s;
            if (!known) return std::unexpected(chart_authoring_error("invalid marker symbol"));
            if (*read->val == "none") marks.markers_hidden = true;
            return {};
          },
          [](std::string_view) -> ChartResult<void> { return {}; });
      KAVLO_TRY(walked);
    }
  }
  return {};
}

}  // namespace

ChartResult<std::optional<int>> classify_chart_type(const ChartSpace& space) {
  const PlotArea& area = space.chart.plot_area;
  // An opaque plot area (a 3-D family, another family, or several) is not
  // classified.
  if (!area.typed() || area.families->size() != 1) return std::optional<int>();
  const PlotFamily& family = area.families->front();
  SeriesMarks marks;
  for (const ChartSeriesModel& series : family.series) KAVLO_TRY(read_series_marks(series, area.namespaces, marks));
  const auto line_kind = [](LineGrouping g) { return g == LineGrouping::Standard ? 0 : g == LineGrouping::Stacked ? 1 : 2; };
  switch (family.kind) {
    case PlotFamilyKind::Bar: {
      const bool col = family.direction == BarDirection::Col;
      switch (family.bar_grouping) {
        case BarGrouping::Clustered: return std::optional<int>(col ? 51 : 57);
        case BarGrouping::Stacked: return std::optional<int>(col ? 52 : 58);
        case BarGrouping::PercentStacked: return std::optional<int>(col ? 53 : 59);
        case BarGrouping::Standard: return std::optional<int>();
      }
      return std::optional<int>();
    }
    case PlotFamilyKind::Line: {
      const int kind = line_kind(family.grouping);
      return std::optional<int>(marks.markers_hidden ? std::array{4, 63, 64}[kind] : std::array{65, 66, 67}[kind]);
    }
    case PlotFamilyKind::Area: return std::optional<int>(std::array{1, 76, 77}[line_kind(family.grouping)]);
    case PlotFamilyKind::Pie: return std::optional<int>(marks.exploded ? 69 : 5);
    case PlotFamilyKind::Doughnut: return std::optional<int>(marks.exploded ? 80 : -4120);
    case PlotFamilyKind::Radar:
      if (family.radar_style == RadarStyle::Standard && !marks.markers_hidden) return std::optional<int>(81);
      return std::optional<int>();
    case PlotFamilyKind::Scatter:
      if (family.scatter_style == ScatterStyle::LineMarker && !marks.markers_hidden) return std::optional<int>(74);
      return std::optional<int>();
  }
  return std::optional<int>();
}

ChartResult<std::optional<int>> classify_chart_type(std::string_view bytes) {
  auto space = read_chart_space(bytes);
  KAVLO_TRY(space);
  return classify_chart_type(*space);
}

// --- legend

std::string_view legend_position_token(LegendPosition position) {
  static constexpr std::array<std::string_view, 5> kTokens = {"r", "l", "t", "b", "tr"};
  return kTokens[static_cast<int>(position)];
}

std::optional<LegendPosition> parse_legend_position(std::string_view token) {
  static constexpr std::array<std::string_view, 5> kTokens = {"r", "l", "t", "b", "tr"};
  for (std::size_t i = 0; i < kTokens.size(); ++i)
    if (kTokens[i] == token) return static_cast<LegendPosition>(i);
  return std::nullopt;
}

ChartResult<LegendState> read_chart_legend(std::string_view bytes) {
  auto space = read_chart_space(bytes);
  KAVLO_TRY(space);
  return legend_state_of(*space);
}

LegendState legend_state_of(const ChartSpace& space) {
  if (!space.chart.legend) return LegendState{};
  LegendState state = space.chart.legend->state;
  state.present = true;
  return state;
}

namespace {

// Inserts `text` into the element of the span: at `offset` when it has a
// start tag, else by opening its empty-element tag around the text.
ChartResult<std::string> write_chart_legend(std::string_view bytes, std::size_t start, std::size_t end,
                                            std::size_t offset, std::string_view text) {
  const std::string_view span = bytes.substr(start, end - start);
  CapturedElement element(span);
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(chart_authoring_error("legend scalar root"));
  std::string out(bytes);
  if (!element.root_is_empty()) {
    out.insert(offset, text);
    return out;
  }
  const std::size_t length = (*root)->end - (*root)->start;
  std::string replacement(span.substr((*root)->start, length - 2));
  replacement += '>';
  replacement += text;
  replacement += "</" + std::string((*root)->name) + ">";
  out.replace(start + (*root)->start, length, replacement);
  return out;
}

constexpr int legend_child_order(std::string_view local) {
  constexpr std::array<std::string_view, 7> kOrder = {"legendPos", "legendEntry", "layout", "overlay",
                                                      "spPr",      "txPr",        "extLst"};
  for (std::size_t i = 0; i < kOrder.size(); ++i)
    if (kOrder[i] == local) return static_cast<int>(i);
  return -1;
}

ChartResult<std::string> edit_legend_scalar(std::string bytes, std::string_view local, std::string_view value) {
  auto nodes = owned_chart_space(bytes);
  KAVLO_TRY(nodes);
  auto found_legend = find_chart_child_source(*nodes, "legend");
  KAVLO_TRY(found_legend);
  const std::size_t legend = found_legend->child;
  const ChartSourceNode& l = (*nodes)[legend];
  std::optional<std::size_t> found;
  for (std::size_t i = legend + 1; i < nodes->size() && (*nodes)[i].span_start < l.span_end; ++i) {
    const ChartSourceNode& n = (*nodes)[i];
    if (n.parent == legend && n.in_chart_namespace && n.local_name == local) {
      found = i;
      break;
    }
  }
  if (found) {
    const ChartSourceNode& n = (*nodes)[*found];
    const std::string_view span = std::string_view(bytes).substr(n.span_start, n.span_end - n.span_start);
    CapturedElement element(span);
    auto root = element.root();
    KAVLO_TRY(root);
    if (*root == nullptr) return std::unexpected(chart_authoring_error("legend scalar root"));
    const xml::Event* first = *root;
    auto others = collect_chart_attributes_except(*first, "val");
    KAVLO_TRY(others);
    std::string tag = "<" + std::string(first->name);
    for (const auto& [name, v] : *others) {
      tag += ' ' + name + "=\"";
      xml::append_attribute_escaped(tag, v);
      tag += '"';
    }
    tag += " val=\"";
    xml::append_attribute_escaped(tag, value);
    tag += '"';
    tag += element.root_is_empty() ? "/>" : ">";
    bytes.replace(n.span_start, first->end - first->start, tag);
    return bytes;
  }
  const int position = legend_child_order(local);
  std::optional<std::size_t> offset;
  for (std::size_t i = legend + 1; i < nodes->size() && (*nodes)[i].span_start < l.span_end; ++i) {
    const ChartSourceNode& n = (*nodes)[i];
    if (n.parent == legend && n.in_chart_namespace && legend_child_order(n.local_name) > position) {
      offset = n.span_start;
      break;
    }
  }
  if (!offset) offset = std::string_view(bytes).substr(0, l.span_end).rfind('<');
  std::string text = "<c:" + std::string(local) + " xmlns:c=\"" + std::string(kChartMlNamespace) + "\" val=\"" +
                     std::string(value) + "\"/>";
  return write_chart_legend(bytes, l.span_start, l.span_end, *offset, text);
}

}  // namespace

ChartResult<std::string> set_chart_legend_bytes(std::string_view bytes, const LegendRequest& request) {
  auto current = read_chart_legend(bytes);
  KAVLO_TRY(current);
  if (request.present == false) {
    if (!current->present) return std::string(bytes);
    auto nodes = owned_chart_space(bytes);
    KAVLO_TRY(nodes);
    auto found = find_chart_child_source(*nodes, "legend");
    KAVLO_TRY(found);
    const ChartSourceNode& legend = (*nodes)[found->child];
    std::string out(bytes);
    out.erase(legend.span_start, legend.span_end - legend.span_start);
    return out;
  }
  if (!current->present) {
    if (!request.present) return std::string(bytes);
    auto nodes = owned_chart_space(bytes);
    KAVLO_TRY(nodes);
    auto found = find_chart_child_source(*nodes, "plotArea");
    KAVLO_TRY(found);
    std::string text = "<c:legend xmlns:c=\"" + std::string(kChartMlNamespace) + "\"><c:legendPos val=\"" +
                       std::string(legend_position_token(request.position.value_or(LegendPosition::Right))) +
                       "\"/><c:overlay val=\"" + (request.overlay.value_or(false) ? "1" : "0") +
                       "\"/></c:legend>";
    const ChartSourceNode& c = (*nodes)[found->chart];
    return write_chart_legend(bytes, c.span_start, c.span_end, (*nodes)[found->child].span_end, text);
  }
  const LegendPosition position = request.position.value_or(current->position);
  const bool overlay = request.overlay.value_or(current->overlay);
  std::string out(bytes);
  if (request.position && *request.position != current->position) {
    auto edited = edit_legend_scalar(std::move(out), "legendPos", legend_position_token(position));
    KAVLO_TRY(edited);
    out = std::move(*edited);
  }
  if (request.overlay && *request.overlay != current->overlay) {
    auto edited = edit_legend_scalar(std::move(out), "overlay", overlay ? "1" : "0");
    KAVLO_TRY(edited);
    out = std::move(*edited);
  }
  auto check = read_chart_legend(out);
  KAVLO_TRY(check);
  if (!check->present || check->overlay != overlay || check->position != position)
    return std::unexpected(chart_authoring_error("legend edit projection mismatch"));
  return out;
}

}  // namespace kavlo::chart
