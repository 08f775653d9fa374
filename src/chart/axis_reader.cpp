// The axis reader (c:catAx, c:valAx, c:dateAx, c:serAx) and the checks of
// an axis and its scaling.
#include <cmath>

#include "base/number_text.h"
#include "chart/frame.h"
#include "chart/names.h"
#include "chart/readers.h"

namespace kavlo::chart {
namespace {

// Finds `text` in the table, case-sensitively, and casts its index to the enum. Each table must
// therefore list its tokens in the order of the enum's values: with kTickMarks, "none" is index 2
// and becomes the enumerator of value 2. Unknown text gives nothing.
template <class E, std::size_t N>
std::optional<E> token(std::string_view text, const std::string_view (&tokens)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (text == tokens[i]) return static_cast<E>(i);
  return std::nullopt;
}

constexpr std::string_view kPositions[] = {"b", "l", "r", "t"};
constexpr std::string_view kTickMarks[] = {"cross", "in", "none", "out"};
constexpr std::string_view kTickLabels[] = {"high", "low", "nextTo", "none"};
constexpr std::string_view kOrientations[] = {"minMax", "maxMin"};

// Returns the value together with the element it was read from, which callers store as the field's
// source. A missing `val` and an unknown token both fail as an invalid attribute, the former with
// "<missing>" as its value.
template <class E, std::size_t N>
ChartResult<std::pair<E, ScalarElement>> read_token_scalar(CapturedElement& child, std::string_view local,
                                                          const std::string_view (&tokens)[N]) {
  auto read = read_scalar_element(child, local);
  KAVLO_TRY(read);
  if (!read->val) return std::unexpected(invalid_attribute(std::string(local), "val", "<missing>"));
  const auto value = token<E>(*read->val, tokens);
  if (!value) return std::unexpected(invalid_attribute(std::string(local), "val", *read->val));
  return std::pair{*value, std::move(read->element)};
}

// Checks only that the number parses. Ranges and finiteness are left to validate_axis_scaling,
// which also covers scalings that did not come through this reader.
ChartResult<ScaledValue> read_double_scalar(CapturedElement& child, std::string_view local) {
  auto read = read_scalar_element(child, local);
  KAVLO_TRY(read);
  if (!read->val) return std::unexpected(invalid_attribute(std::string(local), "val", "<missing>"));
  const auto value = parse_chart_double(*read->val);
  if (!value) return std::unexpected(invalid_attribute(std::string(local), "val", *read->val));
  return ScaledValue{*value, std::move(read->element)};
}

ChartResult<AxisScaling> read_scaling(CapturedElement& element, const NamespaceScope& scope) {
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element("c:scaling"));
  if (local_of((*root)->name) != "scaling") return std::unexpected(unexpected_element(element_name_text(**root)));
  // `own` is the scope inside this element, and the names of its children are resolved against it
  // rather than against the caller's scope.
  auto own = enter_chart_element(**root, scope);
  KAVLO_TRY(own);
  AxisScaling out;
  auto attributes = collect_chart_attributes(**root);
  KAVLO_TRY(attributes);
  out.attributes = std::move(*attributes);
  // The slot for unknown content: one past the highest position of the known children so far
  // (logBase 0, orientation 1, max 2, min 3). Content after orientation but before max gets slot
  // 2. It never goes down, so after min it stays 4 even if max follows.
  std::uint32_t high = 0;
  KAVLO_TRY(element.read_children(
      "c:scaling",
      [&](const xml::Event& tag, CapturedElement& child) -> ChartResult<void> {
        auto name = chart_local_view(tag, *own);
        KAVLO_TRY(name);
        // Empty when the child has no chart name. The tests below check *name too, so such a child
        // falls through to keep_child.
        const std::string_view n = name->value_or(std::string_view());
        // Shared by the three numeric children. A filled field means the element was already seen,
        // so a repeat is an error and does not overwrite the first value.
        auto scaled = [&](std::optional<ScaledValue>& field, std::uint32_t position) -> ChartResult<void> {
          if (field) return std::unexpected(duplicate_element("c:" + std::string(n)));
          auto v = read_double_scalar(child, n);
          KAVLO_TRY(v);
          field = std::move(*v);
          high = std::max(high, position + 1);
          return {};
        };
        if (*name && n == "logBase") return scaled(out.log_base, 0);
        if (*name && n == "max") return scaled(out.max, 2);
        if (*name && n == "min") return scaled(out.min, 3);
        if (*name && n == "orientation") {
          if (out.orientation_source) return std::unexpected(duplicate_element("c:orientation"));
          auto v = read_token_scalar<AxisOrientation>(child, "orientation", kOrientations);
          KAVLO_TRY(v);
          out.orientation = v->first;
          out.orientation_source = std::move(v->second);
          high = std::max(high, 2u);
          return {};
        }
        return keep_child(child, out.fragments, high);
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        // Bytes between the children get the same slot numbering as unknown children, so both
        // kinds keep their place relative to the known ones.
        out.fragments.push_back(Fragment{std::string(bytes), high});
        return {};
      }));
  // Slots run from 0 to 4, as there are four known children.
  order_fragments_by_slot(out.fragments, 4);
  // Runs after all children are read, since comparing min with max needs both and they may come in
  // either order.
  KAVLO_TRY(validate_axis_scaling(out));
  return out;
}

// Serves both major and minor gridlines, with `local` as the expected name. The one known child is
// spPr, so unknown content has slot 0 before it and slot 1 after it.
ChartResult<Gridlines> read_gridlines(CapturedElement& element, std::string_view local, const NamespaceScope& scope) {
  const std::string display = "c:" + std::string(local);
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element(display));
  if (local_of((*root)->name) != local) return std::unexpected(unexpected_element(element_name_text(**root)));
  auto own = enter_chart_element(**root, scope);
  KAVLO_TRY(own);
  Gridlines out;
  auto attributes = collect_chart_attributes(**root);
  KAVLO_TRY(attributes);
  out.attributes = std::move(*attributes);
  KAVLO_TRY(element.read_children(
      display,
      [&](const xml::Event& tag, CapturedElement& child) -> ChartResult<void> {
        auto name = chart_local_view(tag, *own);
        KAVLO_TRY(name);
        if (*name && **name == "spPr") {
          auto p = read_chart_shape_properties(child, *own);
          KAVLO_TRY(p);
          // The duplicate test comes after the read, so a second spPr that cannot be read reports
          // its own error rather than the duplication.
          if (out.shape_properties) return std::unexpected(duplicate_element("c:spPr"));
          out.shape_properties = std::move(*p);
          return {};
        }
        return keep_child(child, out.fragments, out.shape_properties ? 1u : 0u);
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        out.fragments.push_back(Fragment{std::string(bytes), out.shape_properties ? 1u : 0u});
        return {};
      }));
  order_fragments_by_slot(out.fragments, 1);
  return out;
}

// Accepts whatever fits a signed or an unsigned 32-bit integer, from -2147483648 to 4294967295.
// The 64-bit parameter is what lets one type hold both ranges.
bool axis_id_in_range(std::int64_t id) { return id >= -2147483648LL && id <= 4294967295LL; }

}  // namespace

// Goes by the local name alone, so the caller still has to check the namespace. axis_local_name is
// the inverse and must change along with it.
std::optional<AxisKind> classify_axis_element(std::string_view local) {
  if (local == "catAx") return AxisKind::Category;
  if (local == "valAx") return AxisKind::Value;
  if (local == "dateAx") return AxisKind::Date;
  if (local == "serAx") return AxisKind::Series;
  return std::nullopt;
}

std::string_view axis_local_name(AxisKind kind) {
  switch (kind) {
    case AxisKind::Category: return "catAx";
    case AxisKind::Value: return "valAx";
    case AxisKind::Date: return "dateAx";
    case AxisKind::Series: return "serAx";
  }
  // Reached only by a value outside the enumerators, which a cast could produce.
  return "catAx";
}

ChartResult<void> validate_axis_scaling(const AxisScaling& s) {
  // Bases from 2 to 1000 pass, both ends included. The finiteness test is needed for NaN, which
  // compares false with both limits and would otherwise get through.
  if (s.log_base && (!std::isfinite(s.log_base->value) || s.log_base->value < 2 || s.log_base->value > 1000))
    return std::unexpected(invalid_value("c:logBase", base::shortest_decimal(s.log_base->value)));
  if (s.max && !std::isfinite(s.max->value)) return std::unexpected(invalid_value("c:max", base::shortest_decimal(s.max->value)));
  if (s.min && !std::isfinite(s.min->value)) return std::unexpected(invalid_value("c:min", base::shortest_decimal(s.min->value)));
  // Equal limits are accepted. A minimum of 10 with a maximum of 5 fails with "minimum 10 exceeds
  // maximum 5". Both are known to be finite by now, so the comparison means what it says.
  if (s.max && s.min && s.min->value > s.max->value)
    return std::unexpected(invalid_value("c:scaling", "minimum " + base::shortest_decimal(s.min->value) +
                                                          " exceeds maximum " + base::shortest_decimal(s.max->value)));
  return {};
}

ChartResult<void> check_chart_axis(const ChartAxis& axis) {
  // An axis that was read from XML keeps the kind it was read as, and changing `kind` afterwards
  // is an error. One with no parsed_kind may have any kind.
  if (axis.parsed_kind && *axis.parsed_kind != axis.kind)
    return std::unexpected(invalid_value("ChartML axis root", "parsed c:" + std::string(axis_local_name(*axis.parsed_kind)) +
                                                                  " cannot be relabelled c:" +
                                                                  std::string(axis_local_name(axis.kind))));
  if (!axis_id_in_range(axis.id)) return std::unexpected(invalid_value("c:axId", std::to_string(axis.id)));
  if (!axis_id_in_range(axis.crosses_axis))
    return std::unexpected(invalid_value("c:axId", std::to_string(axis.crosses_axis)));
  KAVLO_TRY(validate_axis_scaling(axis.scaling));
  if (axis.number_format) KAVLO_TRY(check_number_format_code(axis.number_format->format_code));
  return {};
}

ChartResult<ChartAxis> read_chart_axis(CapturedElement& element, const NamespaceScope& scope) {
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element("ChartML axis"));
  const xml::Event tag = **root;
  const auto kind = classify_axis_element(local_of(tag.name));
  if (!kind) return std::unexpected(unexpected_element(element_name_text(tag)));
  // An empty element cannot hold the required children, so it fails at once, naming the first of
  // those checked after the loop.
  if (element.root_is_empty()) return std::unexpected(missing_element("c:axId"));
  const std::string display = "c:" + std::string(axis_local_name(*kind));
  KAVLO_TRY(check_element_namespace_declaration(tag));
  // The kind was chosen by local name only; this confirms that the name really belongs to the
  // chart namespace. It is resolved in the outer scope, together with the tag's own declarations,
  // before the inner scope is opened.
  auto in = resolves_to(tag, kChartMlNamespace, scope);
  KAVLO_TRY(in);
  if (!*in) return std::unexpected(unexpected_element(element_name_text(tag)));
  KAVLO_TRY(bind_chart_prefix(tag, "a", kDrawingMlNamespace));
  KAVLO_TRY(bind_chart_prefix(tag, "r", kRelationshipsNamespace));
  auto own = open_chart_scope(scope, tag);
  KAVLO_TRY(own);
  KAVLO_TRY(require_scope_binding(*own, "c", kChartMlNamespace, tag));
  KAVLO_TRY(require_scope_binding(*own, "a", kDrawingMlNamespace, tag));
  KAVLO_TRY(require_scope_binding(*own, "r", kRelationshipsNamespace, tag));
  ChartAxis axis;
  auto start = read_chart_start_tag(tag, *own);
  KAVLO_TRY(start);
  axis.start_tag = std::move(*start);
  // Scaling needs a flag of its own: axis.scaling is a plain value with no source element or empty
  // state to show that it was read.
  bool seen_scaling = false;
  std::uint32_t high = 0;
  // Records a known child by its position, 0 for axId to 13 for crossAx. After title (6) `high` is
  // 7, so unknown content that comes next is placed between title and numFmt. A known child out of
  // order cannot lower it.
  auto stored = [&](std::uint32_t position) { high = std::max(high, position + 1); };
  KAVLO_TRY(element.read_children(
      display,
      [&](const xml::Event& child_tag, CapturedElement& child) -> ChartResult<void> {
        auto name = chart_local_view(child_tag, *own);
        KAVLO_TRY(name);
        if (!*name) return keep_child(child, axis.fragments, high);
        const std::string_view n = **name;
        auto dup = [&]() { return std::unexpected(duplicate_element("c:" + std::string(n))); };
        if (n == "axId" || n == "crossAx") {
          // The stored source element doubles as the mark that the child was seen, so a repeat is
          // caught before it is read and the first value stays.
          auto& source = n == "axId" ? axis.id_source : axis.crosses_axis_source;
          if (source) return dup();
          auto v = read_axis_id(child, n);
          KAVLO_TRY(v);
          (n == "axId" ? axis.id : axis.crosses_axis) = v->first;
          source = std::move(v->second);
          stored(n == "axId" ? 0 : 13);
        } else if (n == "scaling") {
          if (seen_scaling) return dup();
          auto v = read_scaling(child, *own);
          KAVLO_TRY(v);
          axis.scaling = std::move(*v);
          seen_scaling = true;
          stored(1);
        } else if (n == "delete") {
          if (axis.deleted_source) return dup();
          auto v = read_boolean_scalar(child, "delete");
          KAVLO_TRY(v);
          axis.deleted = v->first;
          axis.deleted_source = std::move(v->second);
          stored(2);
        } else if (n == "axPos") {
          if (axis.position_source) return dup();
          auto v = read_token_scalar<AxisPosition>(child, "axPos", kPositions);
          KAVLO_TRY(v);
          axis.position = v->first;
          axis.position_source = std::move(v->second);
          stored(3);
        } else if (n == "majorGridlines" || n == "minorGridlines") {
          auto& field = n == "majorGridlines" ? axis.major_gridlines : axis.minor_gridlines;
          if (field) return dup();
          auto v = read_gridlines(child, n, *own);
          KAVLO_TRY(v);
          field = std::move(*v);
          stored(n == "majorGridlines" ? 4 : 5);
        } else if (n == "title") {
          if (axis.title) return dup();
          auto v = read_chart_title(child);
          KAVLO_TRY(v);
          axis.title = std::move(*v);
          stored(6);
        } else if (n == "numFmt") {
          if (axis.number_format) return dup();
          auto v = read_number_format_element(child);
          KAVLO_TRY(v);
          axis.number_format = std::move(*v);
          stored(7);
        } else if (n == "majorTickMark" || n == "minorTickMark") {
          const bool major = n == "majorTickMark";
          auto& source = major ? axis.major_tick_mark_source : axis.minor_tick_mark_source;
          if (source) return dup();
          auto v = read_token_scalar<TickMark>(child, n, kTickMarks);
          KAVLO_TRY(v);
          (major ? axis.major_tick_mark : axis.minor_tick_mark) = v->first;
          source = std::move(v->second);
          stored(major ? 8 : 9);
        } else if (n == "tickLblPos") {
          if (axis.tick_label_position_source) return dup();
          auto v = read_token_scalar<TickLabelPosition>(child, "tickLblPos", kTickLabels);
          KAVLO_TRY(v);
          axis.tick_label_position = v->first;
          axis.tick_label_position_source = std::move(v->second);
          stored(10);
        } else if (n == "spPr") {
          // Here the duplicate test comes before the read, so a second spPr is reported as a
          // duplicate whatever it contains.
          if (axis.shape_properties) return dup();
          auto v = read_chart_shape_properties(child, *own);
          KAVLO_TRY(v);
          axis.shape_properties = std::move(*v);
          stored(11);
        } else if (n == "txPr") {
          if (axis.text_properties) return dup();
          auto v = read_chart_text_properties(child, *own);
          KAVLO_TRY(v);
          axis.text_properties = std::move(*v);
          stored(12);
        } else {
          // Chart children without a branch above are kept as fragments, not rejected. A c:crosses
          // right after crossAx goes here and gets slot 14.
          return keep_child(child, axis.fragments, high);
        }
        return {};
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        axis.fragments.push_back(Fragment{std::string(bytes), high});
        return {};
      }));
  // These four are required and the other children are optional. An axis that lacks several
  // reports the first in this order, wherever the gaps are in the text.
  if (!axis.id_source) return std::unexpected(missing_element("c:axId"));
  if (!seen_scaling) return std::unexpected(missing_element("c:scaling"));
  if (!axis.position_source) return std::unexpected(missing_element("c:axPos"));
  if (!axis.crosses_axis_source) return std::unexpected(missing_element("c:crossAx"));
  order_fragments_by_slot(axis.fragments, 14);
  // Both are set from the root's name, so the relabelling test in check_chart_axis passes here and
  // matters only for later changes to `kind`.
  axis.kind = *kind;
  axis.parsed_kind = *kind;
  // The id ranges and the number format code are checked here, once every field is in place. The
  // scaling is checked a second time, as this function also has to serve axes that did not come
  // from read_scaling.
  KAVLO_TRY(check_chart_axis(axis));
  return axis;
}

// Wraps the text in a captured element that lives only for this call, then follows the same path
// as the overload above.
ChartResult<ChartAxis> read_chart_axis(std::string_view text, const NamespaceScope& scope) {
  CapturedElement element(text);
  return read_chart_axis(element, scope);
}

}  // namespace kavlo::chart
