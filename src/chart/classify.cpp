// The chart type of a chart part and its legend: both read from the flat
// source list and a few scalar elements, without the typed model; the
// legend edits splice the part's text.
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

struct ChildIndex {
  std::vector<std::vector<std::size_t>> children;
  std::uint64_t budget = 0;
};

ChildIndex build_child_index(const std::vector<ChartSourceNode>& nodes) {
  ChildIndex index;
  index.children.resize(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].parent) index.children[*nodes[i].parent].push_back(i);
  index.budget = 4 * static_cast<std::uint64_t>(nodes.size());
  return index;
}

ChartResult<std::optional<std::size_t>> find_metadata_child(const std::vector<ChartSourceNode>& nodes, ChildIndex& index,
                                                            std::size_t parent, std::string_view local) {
  std::optional<std::size_t> found;
  for (const std::size_t child : index.children[parent]) {
    if (index.budget == 0) return std::unexpected(chart_authoring_error("chart metadata work limit"));
    --index.budget;
    if (!nodes[child].in_chart_namespace || nodes[child].local_name != local) continue;
    if (found) return std::unexpected(duplicate_element("c:" + std::string(local)));
    found = child;
  }
  return found;
}

// The val of one scalar element given as its span.
ChartResult<std::string> read_type_scalar(std::string_view bytes, const ChartSourceNode& node) {
  const std::string_view text = bytes.substr(node.span_start, node.span_end - node.span_start);
  CapturedElement element(text);
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(chart_authoring_error("chart type scalar root"));
  auto val = find_chart_attribute(**root, "val");
  KAVLO_TRY(val);
  if (!*val) return std::unexpected(chart_authoring_error("chart type scalar requires val"));
  const auto non_scalar = [] { return std::unexpected(chart_authoring_error("chart type scalar has non-scalar content")); };
  auto content = element.children(
      "chart type scalar", [&](const xml::Event&, std::string_view) -> ChartResult<void> { return non_scalar(); },
      [&](std::string_view raw) -> ChartResult<void> {
        if (raw.starts_with("<!--") || (raw.starts_with("<?") && !raw.starts_with("<?xml"))) return {};
        if (raw.starts_with("<") || raw.starts_with("&")) return non_scalar();
        if (raw.find_first_not_of(" \t\r\n") != std::string_view::npos) return non_scalar();
        return {};
      });
  KAVLO_TRY(content);
  return std::move(**val);
}

ChartResult<std::optional<std::string>> read_type_child(std::string_view bytes, const std::vector<ChartSourceNode>& nodes,
                                                        ChildIndex& index, std::size_t parent, std::string_view local) {
  auto child = find_metadata_child(nodes, index, parent, local);
  KAVLO_TRY(child);
  if (!*child) return std::optional<std::string>();
  auto val = read_type_scalar(bytes, nodes[**child]);
  KAVLO_TRY(val);
  return std::optional<std::string>(std::move(*val));
}

constexpr std::array<std::string_view, 12> kMarkerSymbols = {"circle", "dash", "diamond", "dot", "none", "picture",
                                                             "plus", "square", "star", "triangle", "x", "auto"};

}  // namespace

ChartResult<std::optional<int>> classify_chart_type(std::string_view bytes) {
  auto nodes = owned_chart_space(bytes);
  KAVLO_TRY(nodes);
  auto found = find_chart_child_source(*nodes, "plotArea");
  KAVLO_TRY(found);
  const std::size_t area = found->child;
  std::optional<std::size_t> family;
  std::size_t families = 0;
  for (std::size_t i = area + 1; i < nodes->size(); ++i) {
    const ChartSourceNode& n = (*nodes)[i];
    if (n.parent != area || !n.in_chart_namespace) continue;
    if (n.local_name.size() >= 5 && n.local_name.ends_with("Chart")) {
      ++families;
      family = i;
    }
  }
  if (families != 1) return std::optional<int>();
  ChildIndex index = build_child_index(*nodes);
  bool markers_hidden = false, exploded = false;
  for (const std::size_t child : index.children[*family]) {
    const ChartSourceNode& ser = (*nodes)[child];
    if (!ser.in_chart_namespace || ser.local_name != "ser") continue;
    auto marker = find_metadata_child(*nodes, index, child, "marker");
    KAVLO_TRY(marker);
    if (*marker) {
      auto symbol = read_type_child(bytes, *nodes, index, **marker, "symbol");
      KAVLO_TRY(symbol);
      if (*symbol) {
        bool known = false;
        for (const std::string_view s : kMarkerSymbols) known = known || **symbol == s;
        if (!known) return std::unexpected(chart_authoring_error("invalid marker symbol"));
        if (**symbol == "none") markers_hidden = true;
      }
    }
    auto explosion = read_type_child(bytes, *nodes, index, child, "explosion");
    KAVLO_TRY(explosion);
    if (*explosion) {
      if (!parse_unsigned(**explosion, 0xFFFFFFFFull)) return std::unexpected(chart_authoring_error("invalid series explosion"));
      exploded = true;
    }
  }
  const std::string& name = (*nodes)[*family].local_name;
  const auto grouping_of = [&]() -> ChartResult<std::string> {
    auto g = read_type_child(bytes, *nodes, index, *family, "grouping");
    KAVLO_TRY(g);
    return g->value_or("standard");
  };
  if (name == "barChart") {
    auto dir = read_type_child(bytes, *nodes, index, *family, "barDir");
    KAVLO_TRY(dir);
    if (!*dir) return std::unexpected(missing_element("c:barDir"));
    if (**dir != "bar" && **dir != "col") return std::unexpected(chart_authoring_error("invalid bar direction"));
    auto grouping = grouping_of();
    KAVLO_TRY(grouping);
    const bool col = **dir == "col";
    if (*grouping == "clustered") return std::optional<int>(col ? 51 : 57);
    if (*grouping == "stacked") return std::optional<int>(col ? 52 : 58);
    if (*grouping == "percentStacked") return std::optional<int>(col ? 53 : 59);
    if (*grouping == "standard") return std::optional<int>();
    return std::unexpected(chart_authoring_error("invalid bar grouping"));
  }
  if (name == "lineChart" || name == "areaChart") {
    auto grouping = grouping_of();
    KAVLO_TRY(grouping);
    int kind = -1;
    if (*grouping == "standard") kind = 0;
    else if (*grouping == "stacked") kind = 1;
    else if (*grouping == "percentStacked") kind = 2;
    else return std::unexpected(chart_authoring_error("invalid chart grouping"));
    if (name == "areaChart") return std::optional<int>(std::array{1, 76, 77}[kind]);
    return std::optional<int>(markers_hidden ? std::array{4, 63, 64}[kind] : std::array{65, 66, 67}[kind]);
  }
  if (name == "pieChart") return std::optional<int>(exploded ? 69 : 5);
  if (name == "doughnutChart") return std::optional<int>(exploded ? 80 : -4120);
  if (name == "radarChart") {
    auto style = read_type_child(bytes, *nodes, index, *family, "radarStyle");
    KAVLO_TRY(style);
    if (!*style) return std::unexpected(missing_element("c:radarStyle"));
    if (**style != "standard" && **style != "marker" && **style != "filled")
      return std::unexpected(chart_authoring_error("invalid radar style"));
    if (**style == "standard" && !markers_hidden) return std::optional<int>(81);
    return std::optional<int>();
  }
  if (name == "scatterChart") {
    auto style = read_type_child(bytes, *nodes, index, *family, "scatterStyle");
    KAVLO_TRY(style);
    if (!*style) return std::unexpected(missing_element("c:scatterStyle"));
    static constexpr std::array<std::string_view, 6> kStyles = {"line", "lineMarker", "marker", "none", "smooth",
                                                                "smoothMarker"};
    bool known = false;
    for (const std::string_view s : kStyles) known = known || **style == s;
    if (!known) return std::unexpected(chart_authoring_error("invalid scatter style"));
    if (**style == "lineMarker" && !markers_hidden) return std::optional<int>(74);
    return std::optional<int>();
  }
  return std::optional<int>();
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
