/*
 * Flattens chart XML into an indexed list of elements, finds a single named child in such a list,
 * and extracts the external data id from a chart that has been read. The list is built in one
 * pass: the cursor hands back opening tags while its callback sees the events between them, and
 * both share a stack of indexes of elements still open. Parents are indexes into the same list, so
 * they hold only while its order is unchanged.
 */
#include "chart/source_list.h"

#include "base/limits.h"
#include "chart/names.h"
#include "chart/readers.h"
#include "xml/element_cursor.h"
#include "xml/reader.h"

namespace kavlo::chart {

ChartResult<std::vector<ChartSourceNode>> read_chart_source(std::string_view bytes) {
  std::vector<ChartSourceNode> nodes;
  std::vector<std::size_t> open;
  xml::Reader reader(bytes);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Declarations);
  // A declaration may start only at the first byte after an optional byte order mark: offset 3
  // with the mark, 0 without.
  const std::size_t bom = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (;;) {
    std::optional<ChartError> failed;
    auto element = cursor.next_element([&](const xml::Event& e) {
      // The first failure wins; later events in the same call are skipped so they cannot replace
      // it or touch the stack.
      if (failed) return;
      switch (e.kind) {
        case xml::EventKind::EndTag:
          if (open.empty()) {
            failed = chart_authoring_error("unbalanced chart source");
            return;
          }
          // The end tag replaces the provisional end stored at the opening tag, so the span grows
          // to cover the whole element.
          nodes[open.back()].span_end = e.end;
          open.pop_back();
          return;
        case xml::EventKind::Text:
          if (open.empty() && e.raw.find_first_not_of(" \t\r\n") != std::string_view::npos)
            failed = chart_authoring_error("text outside chart XML root");
          return;
        case xml::EventKind::CData:
        case xml::EventKind::EntityRef:
        case xml::EventKind::CharRef:
          if (open.empty()) failed = chart_authoring_error("content outside chart XML root");
          return;
        case xml::EventKind::Declaration:
          if (e.start != bom) failed = chart_authoring_error("misplaced chart XML declaration");
          return;
        case xml::EventKind::DocType: failed = chart_authoring_error("DOCTYPE is unsupported in chart source"); return;
        default: return;
      }
    });
    if (failed) return std::unexpected(std::move(*failed));
    if (!element) return std::unexpected(xml_error(std::move(element.error())));
    // A null element means the input has ended. Anything still on the stack was never closed;
    // empty input gives an empty list.
    if (*element == nullptr) {
      if (!open.empty()) return std::unexpected(chart_authoring_error("truncated chart source"));
      return nodes;
    }
    const xml::CursorElement& e = **element;
    if (nodes.size() >= base::kMaxChartSourceNodes) return std::unexpected(chart_authoring_error("chart XML node limit"));
    ChartSourceNode node;
    if (!open.empty()) node.parent = open.back();
    node.local_name = std::string(e.local);
    node.span_start = e.tag.start;
    node.span_end = e.tag.end;
    node.in_chart_namespace = e.in(kChartMlNamespace);
    nodes.push_back(std::move(node));
    // An empty-element tag gets no end tag event, so pushing it would make the next end tag close
    // the wrong node.
    if (e.tag.kind == xml::EventKind::StartTag) open.push_back(nodes.size() - 1);
  }
}

// Scans the whole list rather than stopping at a match, because a second match must be refused
// too. A root has an empty parent, which equals no index.
ChartResult<std::size_t> find_owned_chart_data_source(const std::vector<ChartSourceNode>& nodes, std::size_t parent,
                                                      std::string_view local) {
  std::optional<std::size_t> found;
  std::size_t count = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ChartSourceNode& n = nodes[i];
    if (n.parent == parent && n.in_chart_namespace && n.local_name == local) {
      ++count;
      found = i;
    }
  }
  if (count != 1) return std::unexpected(chart_authoring_error("chart data requires one owned " + std::string(local)));
  return *found;
}

}  // namespace kavlo::chart

namespace kavlo::chart {

ChartResult<std::optional<std::string>> read_chart_external_data_id(std::string_view bytes) {
  auto space = read_chart_space(bytes);
  KAVLO_TRY(space);
  return read_chart_external_data_id(bytes, *space);
}

ChartResult<std::optional<std::string>> read_chart_external_data_id(std::string_view, const ChartSpace& space) {
  // The read saw each c:externalData with its r:id, in order: the first is
  // checked before a second one is refused.
  if (space.document_type_declared) return std::unexpected(chart_authoring_error("DOCTYPE is unsupported in chart data"));
  // No entry is success with an empty optional, unlike an entry that lacks its id, which is an
  // error below.
  if (space.external_data_ids.empty()) return std::optional<std::string>();
  const auto& first = space.external_data_ids.front();
  if (!first) return std::unexpected(first.error());
  if (!*first) return std::unexpected(missing_element("c:externalData/@r:id"));
  if (space.external_data_ids.size() > 1) return std::unexpected(duplicate_element("c:externalData"));
  return *first;
}

}  // namespace kavlo::chart
