// The plot area and plot-family readers, the family option parsers and the
// validation of typed plot areas.
#include <algorithm>

#include "chart/frame.h"
#include "chart/names.h"
#include "chart/readers.h"

namespace kavlo::chart {

// A kind for which this is true must name two axes; for the others the reader refuses c:axId and
// validate_plot_area_view refuses the axes themselves.
bool owns_axes(PlotFamilyKind kind) { return kind != PlotFamilyKind::Pie && kind != PlotFamilyKind::Doughnut; }

// Also the lookup table of typed_family, which searches these names backwards from text to kind,
// so a changed name changes both what is recognised and what is reported in errors.
std::string_view family_local_name(PlotFamilyKind kind) {
  switch (kind) {
    case PlotFamilyKind::Bar: return "barChart";
    case PlotFamilyKind::Line: return "lineChart";
    case PlotFamilyKind::Pie: return "pieChart";
    case PlotFamilyKind::Doughnut: return "doughnutChart";
    case PlotFamilyKind::Area: return "areaChart";
    case PlotFamilyKind::Scatter: return "scatterChart";
    case PlotFamilyKind::Radar: return "radarChart";
  }
  return "barChart";
}

namespace {

using Option = PlotFamilySource::Option;

std::optional<PlotFamilyKind> typed_family(std::string_view local) {
  // The bound relies on Radar being the last enumerator and on the values running without gaps
  // from 0. A kind added after Radar would not be recognised until the bound moves with it.
  for (int k = 0; k <= static_cast<int>(PlotFamilyKind::Radar); ++k)
    if (family_local_name(static_cast<PlotFamilyKind>(k)) == local) return static_cast<PlotFamilyKind>(k);
  return std::nullopt;
}

// Wider than typed_family on purpose of the count in read_plot_area: bar3DChart is a family there,
// yet has no typed kind, so it makes the plot area opaque. A family name absent from this list
// would be taken for an ordinary child and would not stop the area from being typed.
bool is_plot_family_name(std::string_view n) {
  static constexpr std::string_view kNames[] = {
      "barChart",  "bar3DChart",   "lineChart",   "line3DChart",  "pieChart",    "pie3DChart",
      "doughnutChart", "ofPieChart", "areaChart", "area3DChart", "scatterChart", "bubbleChart",
      "radarChart", "stockChart",  "surfaceChart", "surface3DChart"};
  return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

// The index of the matching token is cast straight to the enumerator, so each table must list its
// tokens in the order of its enum. With kBarGroupings, "stacked" is at index 2 and gives
// BarGrouping::Stacked; with kGroupings it is at 1 and gives LineGrouping::Stacked. Matching is
// exact, including case.
template <class E, std::size_t N>
std::optional<E> token(std::string_view text, const std::string_view (&tokens)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (text == tokens[i]) return static_cast<E>(i);
  return std::nullopt;
}
constexpr std::string_view kBarDirections[] = {"bar", "col"};
constexpr std::string_view kBarGroupings[] = {"clustered", "percentStacked", "stacked", "standard"};
constexpr std::string_view kGroupings[] = {"percentStacked", "stacked", "standard"};
constexpr std::string_view kScatterStyles[] = {"line", "lineMarker", "marker", "none", "smooth", "smoothMarker"};
constexpr std::string_view kRadarStyles[] = {"filled", "marker", "standard"};

// What one family read gathers: the typed values in family, and in source what is needed to write
// the element back. The counter is the writer position reached so far, and an unmodelled child
// without a fixed slot is kept at that position.
struct FamilyBuilder {
  PlotFamily family;
  PlotFamilySource source;
  std::uint32_t counter = 0;
  // Scatter and radar share Option::Style but not an enum, so the accepted text waits here and is
  // turned into the right enum once all children are read. Its absence then also tells that the
  // style element was missing.
  std::optional<std::string> style_text;
  bool seen[static_cast<int>(Option::Count)] = {};

  std::uint32_t n() const { return static_cast<std::uint32_t>(family.series.size()); }
  // The position only grows. If a bar chart has two series (position 4) and its barDir comes after
  // them, the counter stays at 4 and does not drop to 1, so kept children never move ahead of ones
  // met earlier.
  void raise(std::uint32_t position) { counter = std::max(counter, position); }
  ChartResult<void> retain(CapturedElement& child, std::uint32_t slot) {
    return keep_child(child, source.retained, slot);
  }
};

// Position of a modelled child in writer order.
std::uint32_t dlbls_position(PlotFamilyKind k, std::uint32_t n) {
  // Positions count the modelled children in the order they are written. A bar chart with 3 series
  // has barDir 1, grouping 2, series 3 to 5, c:dLbls 6, gapWidth 7, overlap 8 and the axis ids 9
  // and 10. The count n is that of the series read so far. Changing one position means changing
  // series_base, axis_id_base, the raises in read_family_child and the writer's order together.
  switch (k) {
    case PlotFamilyKind::Bar: return n + 3;
    case PlotFamilyKind::Pie:
    case PlotFamilyKind::Doughnut: return n + 1;
    default: return n + 2;
  }
}
std::uint32_t series_base(PlotFamilyKind k) {
  // The number of modelled children ahead of the first series: barDir and grouping for a bar
  // chart, nothing for pie and doughnut, and one grouping or style element for the rest.
  switch (k) {
    case PlotFamilyKind::Bar: return 2;
    case PlotFamilyKind::Pie:
    case PlotFamilyKind::Doughnut: return 0;
    default: return 1;
  }
}
std::uint32_t axis_id_base(PlotFamilyKind k, std::uint32_t n) {
  // The position just before the first axis id; the caller adds 1 or 2 for the id itself. For a
  // line chart with 2 series the base is 6, so the ids stand at 7 and 8, after marker (5) and
  // smooth (6).
  switch (k) {
    case PlotFamilyKind::Bar: return n + 5;
    case PlotFamilyKind::Line: return n + 4;
    default: return n + 2;
  }
}

ChartResult<ScalarRead> read_option(FamilyBuilder& b, Option o, CapturedElement& child, std::string_view local) {
  // A repeated option is refused before its value is looked at, so a bad second element is
  // reported as a duplicate. The option is marked as seen only after a successful read, and
  // storing the element in source is left to the caller, which does it once the value is accepted.
  if (b.seen[static_cast<int>(o)]) return std::unexpected(duplicate_element("c:" + std::string(local)));
  auto read = read_scalar_element(child, local);
  KAVLO_TRY(read);
  b.seen[static_cast<int>(o)] = true;
  return read;
}

template <class E, std::size_t N>
ChartResult<E> read_token_option(FamilyBuilder& b, Option o, CapturedElement& child, std::string_view local,
                                 const std::string_view (&tokens)[N]) {
  auto read = read_option(b, o, child, local);
  KAVLO_TRY(read);
  // A missing val is an error here and does not fall back to a default, because the typed model
  // would otherwise state a value that the part does not.
  if (!read->val) return std::unexpected(invalid_attribute(std::string(local), "val", "<missing>"));
  const auto value = token<E>(*read->val, tokens);
  if (!value) return std::unexpected(invalid_attribute(std::string(local), "val", *read->val));
  b.source.option(o) = std::move(read->element);
  return *value;
}

ChartResult<std::uint64_t> read_number_option(FamilyBuilder& b, Option o, CapturedElement& child,
                                               std::string_view local, std::uint64_t lo, std::uint64_t hi,
                                               std::uint64_t parse_max) {
  auto read = read_option(b, o, child, local);
  KAVLO_TRY(read);
  if (!read->val) return std::unexpected(invalid_attribute(std::string(local), "val", "<missing>"));
  // Two limits apply: parse_max bounds the parse to the width of the target field, then lo and hi
  // give the permitted range. Since hi fits the field (500 in 16 bits, 90 in 8), the narrowing
  // casts of the callers lose nothing.
  const auto value = parse_unsigned(*read->val, parse_max);
  if (!value || *value < lo || *value > hi) return std::unexpected(invalid_attribute(std::string(local), "val", *read->val));
  b.source.option(o) = std::move(read->element);
  return *value;
}

ChartResult<bool> read_flag_option(FamilyBuilder& b, Option o, CapturedElement& child, std::string_view local) {
  // Repeats the check of read_option because read_boolean_scalar hands back the parsed flag along
  // with its element, and read_option cannot return that.
  if (b.seen[static_cast<int>(o)]) return std::unexpected(duplicate_element("c:" + std::string(local)));
  auto read = read_boolean_scalar(child, local);
  KAVLO_TRY(read);
  b.seen[static_cast<int>(o)] = true;
  b.source.option(o) = std::move(read->second);
  return read->first;
}

ChartResult<void> read_axis_id_option(FamilyBuilder& b, CapturedElement& child) {
  // Two ids are legitimate, so the size of the list stands in for a seen flag and the third id is
  // the duplicate. Too few ids are noticed only after the last child, in read_plot_family.
  if (b.family.axis_ids.size() >= 2) return std::unexpected(duplicate_element("c:axId"));
  auto id = read_axis_id(child, "axId");
  KAVLO_TRY(id);
  b.family.axis_ids.push_back(id->first);
  b.source.axis_ids.push_back(id->first);
  b.source.axis_id_sources.push_back(std::move(id->second));
  // The size already includes the id just added, which makes the offset 1 or 2: in a bar chart
  // with 3 series the ids raise the counter to 8 + 1 and 8 + 2.
  b.raise(axis_id_base(b.family.kind, b.n()) + static_cast<std::uint32_t>(b.family.axis_ids.size()));
  return {};
}

// One child of a family element; false when it is no modelled option.
ChartResult<bool> read_family_child(FamilyBuilder& b, std::string_view n, CapturedElement& child,
                                    const NamespaceScope& scope) {
  const PlotFamilyKind kind = b.family.kind;
  PlotFamily& f = b.family;
  if (n == "ser") {
    auto s = read_series_child(child, scope);
    KAVLO_TRY(s);
    // The keys must be taken before the series is moved into the family on the next line.
    b.source.series_keys.emplace_back(s->idx, s->order);
    f.series.push_back(std::move(*s));
    // The count includes the series just pushed, so the first series of a bar chart gives 2 + 1 =
    // 3 and the first of a pie gives 1.
    b.raise(series_base(kind) + b.n());
    return true;
  }
  if (n == "dLbls") {
    if (f.data_labels) return std::unexpected(duplicate_element("c:dLbls"));
    auto d = read_data_labels(child, scope);
    KAVLO_TRY(d);
    f.data_labels = std::move(*d);
    b.raise(dlbls_position(kind, b.n()));
    return true;
  }
  if (n == "axId") {
    // An axis id in a pie or doughnut fails the typed read; it is not kept as an unmodelled child.
    if (!owns_axes(kind))
      return std::unexpected(invalid_value("c:axId", "axis-free plot contains axis reference"));
    KAVLO_TRY(read_axis_id_option(b, child));
    return true;
  }
  const std::uint32_t m = b.n();
  switch (kind) {
    case PlotFamilyKind::Bar:
      if (n == "barDir") {
        auto v = read_token_option<BarDirection>(b, Option::BarDir, child, n, kBarDirections);
        KAVLO_TRY(v);
        f.direction = *v;
        b.raise(1);
        return true;
      }
      if (n == "grouping") {
        auto v = read_token_option<BarGrouping>(b, Option::Grouping, child, n, kBarGroupings);
        KAVLO_TRY(v);
        f.bar_grouping = *v;
        b.raise(2);
        return true;
      }
      if (n == "gapWidth") {
        auto v = read_number_option(b, Option::GapWidth, child, n, 0, 500, 0xFFFF);
        KAVLO_TRY(v);
        f.gap_width = static_cast<std::uint16_t>(*v);
        b.raise(m + 4);
        return true;
      }
      if (n == "overlap") {
        auto read = read_option(b, Option::Overlap, child, n);
        KAVLO_TRY(read);
        if (!read->val) return std::unexpected(invalid_attribute("overlap", "val", "<missing>"));
        // Overlap is the one signed option, so it cannot use read_number_option. The parse is held
        // to the range of the int8_t field, and the permitted -100 to 100 is tested after it,
        // before the element is stored.
        const auto v = parse_signed(*read->val, -128, 127);
        if (!v || *v < -100 || *v > 100) return std::unexpected(invalid_attribute("overlap", "val", *read->val));
        f.overlap = static_cast<std::int8_t>(*v);
        b.source.option(Option::Overlap) = std::move(read->element);
        b.raise(m + 5);
        return true;
      }
      // Anything else in a bar chart, such as varyColors or serLines, is left to the caller, which
      // keeps its text at the current counter.
      return false;
    case PlotFamilyKind::Line:
      if (n == "grouping") {
        // Line and area charts use the three-token table, so "clustered" is valid for a bar chart
        // and refused here.
        auto v = read_token_option<LineGrouping>(b, Option::Grouping, child, n, kGroupings);
        KAVLO_TRY(v);
        f.grouping = *v;
        b.raise(1);
        return true;
      }
      if (n == "marker" || n == "smooth") {
        auto v = read_flag_option(b, n == "marker" ? Option::Marker : Option::Smooth, child, n);
        KAVLO_TRY(v);
        (n == "marker" ? f.marker : f.smooth) = *v;
        b.raise(n == "marker" ? m + 3 : m + 4);
        return true;
      }
      return false;
    case PlotFamilyKind::Pie:
    case PlotFamilyKind::Doughnut:
      if (n == "firstSliceAng") {
        auto v = read_number_option(b, Option::FirstSliceAng, child, n, 0, 360, 0xFFFF);
        KAVLO_TRY(v);
        f.first_slice_angle = static_cast<std::uint16_t>(*v);
        b.raise(m + 2);
        return true;
      }
      // In a pie, holeSize is no modelled option: it falls through to false and is kept as text
      // without its value being checked.
      if (kind == PlotFamilyKind::Doughnut && n == "holeSize") {
        auto v = read_number_option(b, Option::HoleSize, child, n, 10, 90, 0xFF);
        KAVLO_TRY(v);
        f.hole_size = static_cast<std::uint8_t>(*v);
        b.raise(m + 3);
        return true;
      }
      return false;
    case PlotFamilyKind::Area:
      if (n == "grouping") {
        auto v = read_token_option<LineGrouping>(b, Option::Grouping, child, n, kGroupings);
        KAVLO_TRY(v);
        f.grouping = *v;
        b.raise(1);
        return true;
      }
      return false;
    case PlotFamilyKind::Scatter:
    case PlotFamilyKind::Radar: {
      const std::string_view style = kind == PlotFamilyKind::Scatter ? "scatterStyle" : "radarStyle";
      if (n != style) return false;
      auto read = read_option(b, Option::Style, child, n);
      KAVLO_TRY(read);
      if (!read->val) return std::unexpected(invalid_attribute(std::string(n), "val", "<missing>"));
      // Only validity is settled here, so that a bad style fails where it stands. The text must be
      // checked before it is moved into style_text, since the error message still needs it.
      const bool valid = kind == PlotFamilyKind::Scatter ? token<ScatterStyle>(*read->val, kScatterStyles).has_value()
                                                         : token<RadarStyle>(*read->val, kRadarStyles).has_value();
      if (!valid) return std::unexpected(invalid_attribute(std::string(n), "val", *read->val));
      b.style_text = std::move(read->val);
      b.source.option(Option::Style) = std::move(read->element);
      b.raise(1);
      return true;
    }
  }
  return false;
}

// Gives known but unmodelled children the slot where the schema wants them, wherever they were
// met. With m = 2 series, the extLst of an area chart goes to slot 6, after the second axis id at
// 2 + 2 + 2; that of a pie goes to 4, after firstSliceAng. Bar and line charts have no such slots,
// and their unmodelled children follow the counter.
std::optional<std::uint32_t> fixed_retained_slot(PlotFamilyKind kind, std::string_view n, std::uint32_t m) {
  const bool pie = kind == PlotFamilyKind::Pie, doughnut = kind == PlotFamilyKind::Doughnut;
  if (kind == PlotFamilyKind::Bar || kind == PlotFamilyKind::Line) return std::nullopt;
  if (n == "varyColors") return pie || doughnut ? 0u : 1u;
  if (n == "dropLines" && !pie && !doughnut) return m + 2;
  if (n == "extLst") return pie ? m + 2 : doughnut ? m + 3 : m + 4;
  return std::nullopt;
}

ChartResult<std::pair<PlotFamily, PlotFamilySource>> read_plot_family(CapturedElement& element, PlotFamilyKind kind,
                                                                      const NamespaceScope& scope) {
  const std::string name(family_local_name(kind));
  const std::string display = "c:" + name;
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element(display));
  if (local_of((*root)->name) != name) return std::unexpected(unexpected_element(element_name_text(**root)));
  auto own = enter_chart_element(**root, scope);
  KAVLO_TRY(own);
  FamilyBuilder b;
  b.family.kind = kind;
  b.source.kind = kind;
  auto split = split_start_tag_attributes(**root);
  KAVLO_TRY(split);
  b.source.attributes = std::move(split->first);
  // Declarations go behind the ordinary attributes, the order PlotFamilySource promises the
  // writer.
  for (auto& d : split->second) b.source.attributes.push_back(std::move(d));
  // An empty-element tag of a bar or line chart is reported by its first required child at once.
  // Other kinds go on with no children and meet the checks after the walk, where an empty pie can
  // still pass for drawing.
  if (element.root_is_empty()) {
    if (kind == PlotFamilyKind::Bar) return std::unexpected(missing_element("c:barDir"));
    if (kind == PlotFamilyKind::Line) return std::unexpected(missing_element("c:grouping"));
  }
  KAVLO_TRY(element.read_children(
      display,
      [&](const xml::Event& tag, CapturedElement& child) -> ChartResult<void> {
        auto local = chart_local_view(tag, *own);
        KAVLO_TRY(local);
        // No local name means an element of another namespace. It is kept at the counter even if
        // its name equals that of a chart option.
        if (*local) {
          auto modelled = read_family_child(b, **local, child, *own);
          KAVLO_TRY(modelled);
          if (*modelled) return {};
          if (const auto slot = fixed_retained_slot(kind, **local, b.n())) {
            KAVLO_TRY(b.retain(child, *slot));
            // Later unmodelled children must not land before this one, so the counter follows the
            // fixed slot.
            b.raise(*slot);
            return {};
          }
        }
        return b.retain(child, b.counter);
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        // Content between the child elements is kept in place too, at the position of the last
        // modelled child before it.
        b.source.retained.push_back(Fragment{std::string(bytes), b.counter});
        return {};
      }));
  PlotFamily& f = b.family;
  const std::size_t ids = f.axis_ids.size();
  // Required children can be judged only now, since the walk accepts them in any order. Pie and
  // doughnut have none to test here; their series are checked by validate_plot_family.
  switch (kind) {
    case PlotFamilyKind::Bar:
      if (!b.seen[static_cast<int>(Option::BarDir)]) return std::unexpected(missing_element("c:barDir"));
      if (!b.seen[static_cast<int>(Option::Grouping)]) return std::unexpected(missing_element("c:grouping"));
      if (ids != 2)
        return std::unexpected(invalid_value("c:barChart/c:axId", "expected 2, found " + std::to_string(ids)));
      break;
    case PlotFamilyKind::Line:
      if (!b.seen[static_cast<int>(Option::Grouping)]) return std::unexpected(missing_element("c:grouping"));
      if (ids != 2)
        return std::unexpected(invalid_value("c:lineChart/c:axId", "expected 2, found " + std::to_string(ids)));
      break;
    case PlotFamilyKind::Area:
      if (!b.seen[static_cast<int>(Option::Grouping)]) return std::unexpected(missing_element("c:grouping"));
      if (ids != 2) return std::unexpected(missing_element("c:areaChart/c:axId"));
      break;
    case PlotFamilyKind::Scatter:
    case PlotFamilyKind::Radar: {
      const bool scatter = kind == PlotFamilyKind::Scatter;
      if (!b.style_text) return std::unexpected(missing_element(scatter ? "c:scatterStyle" : "c:radarStyle"));
      // The dereference cannot fail: read_family_child stores style_text only after the same table
      // has accepted it.
      if (scatter) f.scatter_style = *token<ScatterStyle>(*b.style_text, kScatterStyles);
      else f.radar_style = *token<RadarStyle>(*b.style_text, kRadarStyles);
      if (ids != 2) return std::unexpected(missing_element(scatter ? "c:scatterChart/c:axId" : "c:radarChart/c:axId"));
      break;
    }
    default: break;
  }
  KAVLO_TRY(validate_plot_family(f, element.mode()));
  const std::uint32_t n = b.n();
  // The upper bound for the slot ordering. For a bar chart n + 7 is the position of the second
  // axis id, so 3 series give 10; for a line chart it is n + 6. The loop below lifts the bound to
  // any larger slot that a fragment holds, so none falls outside it.
  std::uint32_t highest = kind == PlotFamilyKind::Bar ? n + 7 : kind == PlotFamilyKind::Line ? n + 6 : std::max(b.counter, n + 6);
  for (const Fragment& fr : b.source.retained) highest = std::max(highest, fr.slot);
  order_fragments_by_slot(b.source.retained, highest);
  return std::pair{std::move(b.family), std::move(b.source)};
}

}  // namespace

ChartResult<PlotArea> read_plot_area(CapturedElement& element, const NamespaceScope& scope) {
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element("c:plotArea"));
  const xml::Event tag = **root;
  if (local_of(tag.name) != "plotArea") return std::unexpected(unexpected_element(element_name_text(tag)));
  KAVLO_TRY(bind_chart_prefix(tag, "c", kChartMlNamespace));
  PlotArea area;
  auto attributes = collect_chart_attributes(tag);
  KAVLO_TRY(attributes);
  area.attributes = std::move(*attributes);
  auto in = resolves_to(tag, kChartMlNamespace, scope);
  KAVLO_TRY(in);
  if (!*in) return std::unexpected(unexpected_element(element_name_text(tag)));
  auto own = open_chart_scope(scope, tag);
  KAVLO_TRY(own);
  // The bindings stay with the area because its retained texts are read again on their own later,
  // as depth_axis_shown and of_pie_chart_view do, and prefixes declared further out would be
  // unknown there.
  area.namespaces = std::move(*own);

  // Whether the plot area is typed is known only at its end tag: it is
  // typed when it holds exactly one plot family, of a supported kind. The
  // walk reads that family and the axes in place as it meets them, while
  // the plot area can still be typed, and keeps every child's text. What
  // decides between typed and opaque comes first: a child whose name cannot
  // be resolved fails the read before any refusal of the typed readers,
  // and an opaque plot area is kept as it stands whatever they refused.
  enum class Role : std::uint8_t { Family, Axis, Other };
  // The bytes are views into the captured element, good only while it lives. They are copied into
  // Fragment strings before the function returns.
  struct Child {
    std::string_view bytes;
    Role role = Role::Other;
  };
  std::vector<Child> children;
  // Both errors are held back and not returned from the walk, because which one counts, if either,
  // depends on children still to come.
  std::optional<ChartError> name_error, typed_error;
  std::size_t family_count = 0;
  // The kind of the family met last, empty for an unsupported one. It says something about the
  // whole area only while family_count is 1.
  std::optional<PlotFamilyKind> only;
  std::optional<std::pair<PlotFamily, PlotFamilySource>> family;
  std::vector<ChartAxis> axes;
  // The typed readers run while the plot area can still turn out typed and
  // none of them has failed.
  auto typed_open = [&] { return !name_error && !typed_error && family_count <= 1 && (family_count == 0 || only); };
  auto closed = element.walk_children(
      [&](const xml::Event& child_tag, CapturedElement& child) -> ChartResult<void> {
        Role role = Role::Other;
        std::optional<std::string> name;
        if (!name_error) {
          auto n = chart_local_view(child_tag, area.namespaces);
          if (n) name = std::move(*n);
          else name_error = std::move(n.error());
        }
        if (name && is_plot_family_name(*name)) {
          // Counted before typed_open is asked, so a second family already closes the area and is
          // not parsed. In a combination of barChart and lineChart only the first one is read, and
          // that result is dropped.
          ++family_count;
          only = typed_family(*name);
          if (typed_open()) {
            auto read = read_plot_family(child, *only, area.namespaces);
            if (read) family = std::move(*read);
            else typed_error = std::move(read.error());
          }
          role = Role::Family;
        } else if (name && classify_axis_element(*name)) {
          if (typed_open()) {
            auto read = read_chart_axis(child, area.namespaces);
            if (read) axes.push_back(std::move(*read));
            else typed_error = std::move(read.error());
          }
          role = Role::Axis;
        }
        // The text is captured whether or not a typed reader has gone through the child or failed
        // in it, as an opaque result needs the source of all children.
        auto bytes = child.capture();
        KAVLO_TRY(bytes);
        children.push_back(Child{*bytes, role});
        return {};
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        children.push_back(Child{bytes, Role::Other});
        return {};
      });
  // The order of the returns from here on is the precedence of the errors: a failed walk, then an
  // unresolved name, then for a typed area the refusal of its family or axes, and last a missing
  // end tag.
  KAVLO_TRY(closed);
  if (name_error) return std::unexpected(std::move(*name_error));
  // Opaque covers no family, several families and a single unsupported one. Axes that were read on
  // the way are discarded with typed_error; area.axes stays empty and the axis texts are found
  // among the retained children.
  if (family_count != 1 || !only) {
    if (!*closed) return std::unexpected(unclosed_element("c:plotArea"));
    area.retained.reserve(children.size());
    for (const Child& c : children) area.retained.push_back(Fragment{std::string(c.bytes), 0});
    return area;
  }
  if (typed_error) return std::unexpected(std::move(*typed_error));
  if (!*closed) return std::unexpected(unclosed_element("c:plotArea"));
  area.families.emplace();
  // The family is surely set here: exactly one supported family was met, and whatever could have
  // kept it from being read left name_error or typed_error, which have returned above.
  area.families->push_back(std::move(family->first));
  area.family_sources.push_back(std::move(family->second));
  area.axes = std::move(axes);
  // Turns the roles into the slots of PlotArea. For the children layout, barChart, catAx, valAx,
  // spPr, the layout gets slot 0 and spPr slot 3, after the second axis. Families and axes only
  // move the counter, since they are written from their typed records.
  std::uint32_t counter = 0;
  std::uint32_t axes_met = 0;
  for (const Child& c : children) {
    if (c.role == Role::Family) {
      counter = 1;
    } else if (c.role == Role::Axis) {
      counter = 1 + ++axes_met;
    } else {
      area.retained.push_back(Fragment{std::string(c.bytes), counter});
    }
  }
  KAVLO_TRY(validate_plot_area_view(area, element.mode()));
  return area;
}

ChartResult<PlotArea> read_plot_area(std::string_view text, const NamespaceScope& scope) {
  // The element may go out of scope with this call because the returned area owns its strings.
  CapturedElement element(text);
  return read_plot_area(element, scope);
}

// --- validation

ChartResult<void> validate_plot_family(const PlotFamily& f, ChartReadMode mode) {
  // Takes any PlotFamily, not only one that read_plot_family has just filled, so the ranges are
  // tested again here. The lower bound of 0 needs no test for the unsigned fields, while the
  // int8_t overlap can hold values beyond both of its limits.
  switch (f.kind) {
    case PlotFamilyKind::Bar:
      if (f.gap_width > 500) return std::unexpected(invalid_value("c:gapWidth", std::to_string(f.gap_width)));
      if (f.overlap < -100 || f.overlap > 100) return std::unexpected(invalid_value("c:overlap", std::to_string(f.overlap)));
      break;
    case PlotFamilyKind::Pie:
      if (f.first_slice_angle > 360)
        return std::unexpected(invalid_value("c:firstSliceAng", std::to_string(f.first_slice_angle)));
      break;
    case PlotFamilyKind::Doughnut:
      if (f.first_slice_angle > 360)
        return std::unexpected(invalid_value("c:firstSliceAng", std::to_string(f.first_slice_angle)));
      if (f.hole_size < 10 || f.hole_size > 90) return std::unexpected(invalid_value("c:holeSize", std::to_string(f.hole_size)));
      break;
    case PlotFamilyKind::Scatter:
      // Read for drawing, x values that are text (or none) stand for the
      // points' positions 1 to n.
      if (mode == ChartReadMode::Drawing) break;
      // Outside drawing each series must have x values and they must be a number reference; an
      // absent source is refused just like a text one.
      for (const ChartSeriesModel& s : f.series)
        if (!s.category_source || !std::holds_alternative<NumberReference>(s.category_source->reference))
          return std::unexpected(invalid_value("c:xVal", "scatter series requires numeric x values"));
      break;
    default: break;
  }
  // A pie or doughnut without series is drawn as nothing; every other
  // family, and any family read for editing, needs one.
  const bool slices = f.kind == PlotFamilyKind::Pie || f.kind == PlotFamilyKind::Doughnut;
  if (f.series.empty() && !(slices && mode == ChartReadMode::Drawing)) return std::unexpected(missing_element("c:ser"));
  for (const ChartSeriesModel& s : f.series) {
    if (s.bubble_size_source || s.bubble_size_retained)
      return std::unexpected(invalid_value("c:bubbleSize", "bubble size is only valid in an opaque bubble plot"));
    if (f.kind == PlotFamilyKind::Scatter) {
      // Only a series read from a part is held to the x/y wrappers; one built from caller data
      // passes without xy_form. The reverse below holds for both: x/y wrappers in another family
      // are refused.
      if (s.read_from_part && !s.xy_form)
        return std::unexpected(invalid_value("c:ser", "scatter plots require xVal/yVal wrappers"));
    } else if (s.xy_form) {
      return std::unexpected(invalid_value("c:ser", "x/y wrappers are only valid in scatter plots"));
    }
  }
  if (owns_axes(f.kind)) {
    // Tests only that the ids differ and are in range. How many there are is checked by the family
    // reader, and whether the axes exist by validate_plot_area_view.
    if (f.axis_ids.size() >= 2 && f.axis_ids[0] == f.axis_ids[1])
      return std::unexpected(duplicate_element("c:axId " + std::to_string(f.axis_ids[0])));
    // The range joins signed and unsigned 32 bits, so an id written as -5 and one written as
    // 4294967291 are both accepted and remain different ids.
    for (const std::int64_t id : f.axis_ids)
      if (id < -2147483648LL || id > 4294967295LL) return std::unexpected(invalid_value("c:axId", std::to_string(id)));
  }
  if (f.data_labels) {
    if (f.data_labels->number_format) KAVLO_TRY(check_number_format_code(f.data_labels->number_format->format_code));
    if (f.data_labels->separator) KAVLO_TRY(check_chart_text_characters(f.data_labels->separator->text, "c:separator"));
  }
  // Values held as a string reference are passed over here; only number references are validated,
  // with the mode deciding how.
  for (const ChartSeriesModel& s : f.series)
    if (const auto* values = std::get_if<NumberReference>(&s.value_source.reference))
      KAVLO_TRY(validate_number_reference(*values, mode));
  return {};
}

ChartResult<void> check_axis_crossings(const std::vector<ChartAxis>& axes) {
  // Unique ids come first because the search below takes the first axis with a matching id and
  // would be ambiguous with duplicates. An empty list passes the whole function.
  for (std::size_t i = 0; i < axes.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (axes[j].id == axes[i].id) return std::unexpected(duplicate_element("c:axId " + std::to_string(axes[i].id)));
  for (const ChartAxis& a : axes) {
    if (a.crosses_axis == a.id)
      return std::unexpected(invalid_value("c:crossAx", "axis " + std::to_string(a.id) + " crosses itself"));
    const auto other = std::find_if(axes.begin(), axes.end(), [&](const ChartAxis& b) { return b.id == a.crosses_axis; });
    if (other == axes.end())
      return std::unexpected(invalid_value("c:crossAx", "axis " + std::to_string(a.id) + " references missing axis " +
                                                            std::to_string(a.crosses_axis)));
    // Crossing must be mutual. Axes 10 and 20 pass when each names the other; if 20 names 30
    // instead, the check of axis 10 fails and reports all three ids. A third axis crossing 10
    // fails as well, since 10 already answers to 20.
    if (other->crosses_axis != a.id)
      return std::unexpected(invalid_value("c:crossAx", "axis " + std::to_string(a.id) + " references " +
                                                            std::to_string(a.crosses_axis) + ", which references " +
                                                            std::to_string(other->crosses_axis)));
  }
  return {};
}

ChartResult<void> validate_plot_area_view(const PlotArea& area, ChartReadMode mode) {
  if (!area.families)
    return std::unexpected(invalid_value("c:plotArea", "opaque plot area has no typed validation view"));
  if (area.families->size() != 1)
    return std::unexpected(invalid_value("c:plotArea", "typed plot area requires exactly one plot family"));
  // Runs before the family checks, so when both are at fault the axis error is the one reported.
  KAVLO_TRY(check_axis_crossings(area.axes));
  const PlotFamily& f = area.families->front();
  KAVLO_TRY(validate_plot_family(f, mode));
  if (!owns_axes(f.kind)) {
    if (!area.axes.empty())
      return std::unexpected(invalid_value("c:plotArea", "pie and doughnut plot areas must not own axes"));
    return {};
  }
  // Both ids of the family must belong to axes of this area. As the ids differ and exactly two
  // axes are allowed below, a family with two ids uses each axis once and no axis is left over.
  for (const std::int64_t id : f.axis_ids)
    if (std::none_of(area.axes.begin(), area.axes.end(), [&](const ChartAxis& a) { return a.id == id; }))
      return std::unexpected(invalid_value("c:axId", "plot references missing axis " + std::to_string(id)));
  if (area.axes.size() != 2)
    return std::unexpected(invalid_value("c:plotArea", "axis-owned plot requires exactly 2 axes, found " +
                                                           std::to_string(area.axes.size())));
  return {};
}

}  // namespace kavlo::chart
