// The chart type of a chart model and the legend edits, which splice the
// part's text at the spans its model keeps of the legend.
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "chart/data.h"
#include "chart/frame.h"
#include "chart/names.h"
#include "chart/readers.h"
#include "xml/writer.h"

namespace kavlo::chart {
namespace {

// The accepted values of c:symbol; any other value fails the classification. Of these, "none"
// alone changes the result.
constexpr std::array<std::string_view, 12> kMarkerSymbols = {"circle", "dash", "diamond", "dot", "none", "picture",
                                                             "plus", "square", "star", "triangle", "x", "auto"};

// The chart-namespace local name of the first element of `bytes`, or
// nothing for text, comments and elements of other namespaces.
ChartResult<std::optional<std::string>> fragment_local(std::string_view bytes, const NamespaceScope& scope) {
  // Fragments include the text and comments between elements. Those have no root element and so
  // give nothing, not an error.
  CapturedElement element(bytes);
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::optional<std::string>();
  return chart_local_name(**root, scope);
}

// One instance is shared by all series of a family and its flags are never cleared, so a single
// series without markers, or with an explosion, decides for the whole chart.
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
      // The number must be present and fit in 32 bits, but its size is not used: the presence of a
      // valid c:explosion is what marks the series.
      if (!read->val || !parse_unsigned(*read->val, 0xFFFFFFFFull))
        return std::unexpected(chart_authoring_error("invalid series explosion"));
      marks.exploded = true;
    } else if (*local == "marker") {
      CapturedElement marker(f.bytes);
      auto root = marker.root();
      KAVLO_TRY(root);
      // The marker is opened again from its kept text, and children other than c:symbol are passed
      // over.
      auto walked = marker.walk_children(
          [&](const xml::Event& tag, CapturedElement& child) -> ChartResult<void> {
            auto name = chart_local_name(tag, scope);
            KAVLO_TRY(name);
            if (*name != "symbol") return {};
            auto read = read_scalar_element(child, "symbol");
            KAVLO_TRY(read);
            // A symbol without val is ignored, whereas an explosion without one is refused above.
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

// An empty result means the chart has no type here, which is different from an error. Errors come
// from the series marks, which are read before the kind is looked at, so an invalid marker symbol
// also fails a bar chart, whose type does not depend on markers.
ChartResult<std::optional<int>> classify_chart_type(const ChartSpace& space) {
  const PlotArea& area = space.chart.plot_area;
  // An opaque plot area (a 3-D family, another family, or several) is not
  // classified.
  if (!area.typed() || area.families->size() != 1) return std::optional<int>();
  const PlotFamily& family = area.families->front();
  SeriesMarks marks;
  for (const ChartSeriesModel& series : family.series) KAVLO_TRY(read_series_marks(series, area.namespaces, marks));
  // Gives the index into the three-element arrays below: 0 for standard, 1 for stacked, 2 for
  // anything else, so it cannot run past their end.
  const auto line_kind = [](LineGrouping g) { return g == LineGrouping::Standard ? 0 : g == LineGrouping::Stacked ? 1 : 2; };
  switch (family.kind) {
    case PlotFamilyKind::Bar: {
      const bool col = family.direction == BarDirection::Col;
      switch (family.bar_grouping) {
        case BarGrouping::Clustered: return std::optional<int>(col ? 51 : 57);
        case BarGrouping::Stacked: return std::optional<int>(col ? 52 : 58);
        case BarGrouping::PercentStacked: return std::optional<int>(col ? 53 : 59);
        // A bar family with standard grouping gets no type.
        case BarGrouping::Standard: return std::optional<int>();
      }
      return std::optional<int>();
    }
    case PlotFamilyKind::Line: {
      const int kind = line_kind(family.grouping);
      // The array is picked by the markers and the entry by the grouping: a stacked line chart
      // gives 63 with hidden markers and 66 with visible ones.
      return std::optional<int>(marks.markers_hidden ? std::array{4, 63, 64}[kind] : std::array{65, 66, 67}[kind]);
    }
    case PlotFamilyKind::Area: return std::optional<int>(std::array{1, 76, 77}[line_kind(family.grouping)]);
    case PlotFamilyKind::Pie: return std::optional<int>(marks.exploded ? 69 : 5);
    case PlotFamilyKind::Doughnut: return std::optional<int>(marks.exploded ? 80 : -4120);
    case PlotFamilyKind::Radar:
      // Radar and scatter are classified for one style each, and only while no series hides its
      // markers.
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
  // The enumerator's value is the index, so LegendPosition must count from 0 in the order right,
  // left, top, bottom, top right. parse_legend_position relies on the same order in reverse, and
  // the two lists must change together.
  static constexpr std::array<std::string_view, 5> kTokens = {"r", "l", "t", "b", "tr"};
  return kTokens[static_cast<int>(position)];
}

std::optional<LegendPosition> parse_legend_position(std::string_view token) {
  static constexpr std::array<std::string_view, 5> kTokens = {"r", "l", "t", "b", "tr"};
  // The inverse of legend_position_token; an unknown token gives nothing.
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
  // No legend yields the default state, which is also what set_read_chart_legend expects to find
  // after a removal.
  if (!space.chart.legend) return LegendState{};
  LegendState state = space.chart.legend->state;
  state.present = true;
  return state;
}

namespace {

// One replacement of the part's bytes [start, end) by `text`.
struct LegendSplice {
  // Offsets refer to the part before any edit. Equal start and end make an insertion, and an empty
  // text makes a deletion.
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;
};

// The start tag of the scalar at `span` with its val set to `value`, its
// other attributes kept, as a splice over the start tag.
ChartResult<LegendSplice> scalar_value_splice(std::string_view bytes, const ByteSpan& span, std::string_view value) {
  // The element is parsed from its own slice, so the offsets in its events count from the slice
  // and span.start is added back at the end.
  CapturedElement element(bytes.substr(span.start, span.end - span.start));
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(chart_authoring_error("legend scalar root"));
  const xml::Event* first = *root;
  // val is left out here and written last, so an attribute that stood after it now comes before
  // it.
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
  // The tag keeps its form because only the start tag is replaced: an element with an end tag must
  // stay open, and its content remains untouched.
  tag += element.root_is_empty() ? "/>" : ">";
  // For "<c:legendPos val="r"/>" at 200 the tag runs from 0 to 22 in the slice, so the splice
  // covers 200 to 222.
  return LegendSplice{span.start + first->start, span.start + first->end, std::move(tag)};
}

std::string new_legend_scalar(std::string_view local, std::string_view value) {
  // The element declares c itself, so it is valid even in a legend written with another prefix.
  // The value is not escaped, which holds for the position tokens and "0" or "1" that callers
  // pass.
  return "<c:" + std::string(local) + " xmlns:c=\"" + std::string(kChartMlNamespace) + "\" val=\"" +
         std::string(value) + "\"/>";
}

// The bytes with the splices made; splices at one offset keep their order.
std::string apply_splices(std::string_view bytes, std::vector<LegendSplice> splices) {
  // Stability matters when a legend lacks both scalars and both go at the same offset: c:legendPos
  // was added first and must stay ahead of c:overlay.
  std::stable_sort(splices.begin(), splices.end(),
                   [](const LegendSplice& a, const LegendSplice& b) { return a.start < b.start; });
  std::string out;
  std::size_t at = 0;
  for (const LegendSplice& s : splices) {
    // Splices must not overlap, as s.start - at is unsigned. On "abcdef", replacing 1 to 3 by "X"
    // and inserting "Y" at 5 gives "aXdeYf".
    out.append(bytes.substr(at, s.start - at));
    out += s.text;
    at = s.end;
  }
  out.append(bytes.substr(at));
  return out;
}

// The splices that set the legend's c:legendPos and c:overlay where they
// differ from the legend read: an element present gets its val replaced, a
// missing one is inserted where the schema places it (an empty-element
// legend is opened around what it gets).
ChartResult<std::vector<LegendSplice>> legend_scalar_splices(std::string_view bytes, const ChartLegend& legend,
                                                             const LegendRequest& request) {
  // The caller has already checked that the legend has a source.
  const ChartLegend::Source& source = *legend.source;
  std::vector<LegendSplice> out;
  std::string opened;
  const auto set = [&](const std::optional<ByteSpan>& span, std::size_t insert, std::string_view local,
                       std::string_view value) -> ChartResult<void> {
    if (span) {
      auto splice = scalar_value_splice(bytes, *span, value);
      KAVLO_TRY(splice);
      out.push_back(std::move(*splice));
    } else if (source.empty) {
      // An empty-element legend has no inside to insert into, so its new scalars are gathered and
      // written together by one splice at the end.
      opened += new_legend_scalar(local, value);
    } else {
      out.push_back(LegendSplice{insert, insert, new_legend_scalar(local, value)});
    }
    return {};
  };
  // A value equal to the one read makes no splice, so a legend without c:legendPos does not gain
  // one when its present position is asked for. Position is handled before overlay to keep the
  // schema's order.
  if (request.position && *request.position != legend.state.position)
    KAVLO_TRY(set(source.position, source.position_insert, "legendPos", legend_position_token(*request.position)));
  if (request.overlay && *request.overlay != legend.state.overlay)
    KAVLO_TRY(set(source.overlay, source.overlay_insert, "overlay", *request.overlay ? "1" : "0"));
  if (!opened.empty()) {
    // "<c:legend .../>" becomes "<c:legend ...>" + children + "</c:legend>".
    const std::size_t close = source.element.end - 2;
    out.push_back(LegendSplice{close, source.element.end, ">" + opened + "</" + source.qualified_name + ">"});
  }
  return out;
}

}  // namespace

ChartResult<LegendEdit> set_read_chart_legend(std::string_view bytes, const ChartSpace& space,
                                              const LegendRequest& request) {
  // `space` must have been read from these same `bytes`, because its spans are used as offsets
  // into them.
  const LegendState current = legend_state_of(space);
  const auto& legend = space.chart.legend;
  // Edits are made by offset, so a legend without a recorded source, or a chart without a plot
  // area span, cannot be edited.
  if ((legend && !legend->source) || !space.chart.plot_area_span)
    return std::unexpected(chart_authoring_error("legend source inventory disagrees"));
  std::vector<LegendSplice> splices;
  LegendState expected = current;
  // Only an explicit false removes the legend. When `present` is not set, an existing legend is
  // edited and a missing one is not created, even if a position is given.
  if (request.present == false) {
    if (current.present) splices.push_back(LegendSplice{legend->source->element.start, legend->source->element.end, {}});
    expected = LegendState{};
  } else if (!current.present) {
    if (request.present) {
      // A new legend takes the right side without overlay unless the request says otherwise.
      expected = LegendState{true, request.overlay.value_or(false), request.position.value_or(LegendPosition::Right)};
      std::string text = "<c:legend xmlns:c=\"" + std::string(kChartMlNamespace) + "\"><c:legendPos val=\"" +
                         std::string(legend_position_token(expected.position)) + "\"/><c:overlay val=\"" +
                         (expected.overlay ? "1" : "0") + "\"/></c:legend>";
      // The legend follows the plot area directly in the schema's order.
      const std::size_t after = space.chart.plot_area_span->end;
      splices.push_back(LegendSplice{after, after, std::move(text)});
    }
  } else {
    // Fields the request leaves out keep the values read, so the check at the end also catches an
    // unwanted change to them.
    expected.position = request.position.value_or(current.position);
    expected.overlay = request.overlay.value_or(current.overlay);
    auto edits = legend_scalar_splices(bytes, *legend, request);
    KAVLO_TRY(edits);
    splices = std::move(*edits);
  }
  // With nothing to change the bytes are returned as they were and without a model, so the caller
  // goes on using the one it passed in.
  if (splices.empty()) return LegendEdit{std::string(bytes), std::nullopt};
  LegendEdit out{apply_splices(bytes, std::move(splices)), std::nullopt};
  // The edited part is read back as every chart part is, and must show the
  // legend asked for.
  auto check = read_chart_space(out.chart);
  KAVLO_TRY(check);
  if (legend_state_of(*check) != expected) return std::unexpected(chart_authoring_error("legend edit projection mismatch"));
  // The model read from the edited text is handed back with it, and its spans fit the new bytes;
  // those of the old model no longer do.
  out.chart_model = std::move(*check);
  return out;
}

// Reads, edits and returns the text alone. A caller that already has the model can use
// set_read_chart_legend and save the first read.
ChartResult<std::string> set_chart_legend_bytes(std::string_view bytes, const LegendRequest& request) {
  auto space = read_chart_space(bytes);
  KAVLO_TRY(space);
  auto edited = set_read_chart_legend(bytes, *space, request);
  KAVLO_TRY(edited);
  return std::move(edited->chart);
}

}  // namespace kavlo::chart
