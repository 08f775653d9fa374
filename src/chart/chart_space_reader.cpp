// The chart space and chart element readers, with the legend.
#include <algorithm>
#include <iterator>

#include "base/limits.h"
#include "chart/frame.h"
#include "chart/names.h"
#include "chart/readers.h"
#include "xml/fragment.h"
#include "xml/reader.h"

namespace kavlo::chart {
namespace {

// Matching is exact and case-sensitive. An unknown token gives nothing here, and
// read_legend_scalar turns that into an authoring error that names the token.
std::optional<LegendPosition> legend_position(std::string_view t) {
  if (t == "r") return LegendPosition::Right;
  if (t == "l") return LegendPosition::Left;
  if (t == "t") return LegendPosition::Top;
  if (t == "b") return LegendPosition::Bottom;
  if (t == "tr") return LegendPosition::TopRight;
  return std::nullopt;
}

// One c:legendPos or c:overlay of the legend, read in place: its val, set
// into `state` (`seen` marks the element met).
ChartResult<void> read_legend_scalar(CapturedElement& child, std::string_view local, LegendState& state, bool& seen) {
  // Errors come out in a fixed order: a failed walk, child elements, a bad val attribute, stray
  // content, a missing end tag, then a duplicate or a bad value. The walk has to finish before the
  // checks below can use its flags.
  const xml::Event& tag = child.tag();
  bool has_child = false, non_scalar = false;
  auto walked = child.walk_children(
      [&](const xml::Event&, CapturedElement&) -> ChartResult<void> {
        has_child = true;
        return {};
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        // Comments, processing instructions and runs of whitespace may stand inside a scalar. The
        // empty test is needed because find_first_not_of also returns npos for an empty view, so
        // an empty run is not taken for whitespace.
        if (bytes.starts_with("<!--") || bytes.starts_with("<?")) return {};
        if (!bytes.empty() && bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) return {};
        non_scalar = true;
        return {};
      });
  KAVLO_TRY(walked);
  if (has_child) return std::unexpected(chart_authoring_error("legend scalar has child elements"));
  auto val = find_chart_attribute(tag, "val");
  KAVLO_TRY(val);
  if (non_scalar) return std::unexpected(chart_authoring_error("legend scalar has non-scalar content"));
  // The walk can succeed and still yield false, which means the element was never closed.
  if (!*walked) return std::unexpected(unclosed_element("c:" + std::string(local)));
  if (local == "legendPos") {
    // `seen` belongs to the caller and outlives this call, so a second c:legendPos is refused even
    // when it repeats the same value.
    if (seen) return std::unexpected(duplicate_element("c:legendPos"));
    seen = true;
    // An element without val counts as "r". If the element is missing altogether, this function is
    // not called and the state keeps its initial position.
    const std::string token = val->value_or("r");
    const auto position = legend_position(token);
    if (!position) return std::unexpected(chart_authoring_error("unknown legend position " + token));
    state.position = *position;
  } else {
    if (seen) return std::unexpected(duplicate_element("c:overlay"));
    seen = true;
    // A bare c:overlay means true, since a missing val is read as "1".
    auto overlay = parse_xsd_boolean("c:overlay", "val", val->value_or("1"));
    KAVLO_TRY(overlay);
    state.overlay = *overlay;
  }
  return {};
}

// The place of a chart child of c:legend in the schema's order; -1 for a
// name the legend does not have.
constexpr int legend_child_order(std::string_view local) {
  // The index in this array is the rank that read_legend_element compares to find insertion
  // points: legendPos is 0, layout 2, overlay 3, extLst 6. Reordering the names would move where
  // new scalars are inserted.
  constexpr std::string_view kOrder[] = {"legendPos", "legendEntry", "layout", "overlay", "spPr", "txPr", "extLst"};
  for (std::size_t i = 0; i < std::size(kOrder); ++i)
    if (kOrder[i] == local) return static_cast<int>(i);
  return -1;
}

// c:legend, read in place in one walk: its children kept whole, its
// c:legendPos and c:overlay read on the way, and where each stands (or
// would go) in the part. What is not well-formed in the legend is reported
// before what its scalars hold.
ChartResult<ChartLegend> read_legend_element(CapturedElement& element, const NamespaceScope& scope) {
  const xml::Event tag = element.tag();
  ChartLegend out;
  out.state.present = true;
  // The scope includes declarations made on the legend tag itself, so children that use a prefix
  // declared there still resolve.
  auto own = open_chart_scope(scope, tag);
  KAVLO_TRY(own);
  // The first scalar error is held back until the walk ends, so that a syntax error later in the
  // legend is reported instead of it.
  std::optional<ChartError> scalar_error;
  bool seen_position = false, seen_overlay = false;
  ChartLegend::Source source;
  source.qualified_name = std::string(tag.name);
  source.empty = element.root_is_empty();
  // These stay empty until a child that ranks after the scalar is met. With the children layout,
  // overlay and spPr, position_insert becomes the start of layout (2 > 0) and overlay_insert the
  // start of spPr (4 > 3).
  std::optional<std::size_t> position_insert, overlay_insert;
  auto read = element.read_children(
      "c:legend",
      [&](const xml::Event& child_tag, CapturedElement& child) -> ChartResult<void> {
        auto name = chart_local_view(child_tag, *own);
        KAVLO_TRY(name);
        // Points at the source span to fill, if there is one. It is chosen before the child is
        // read and written after the child is kept, because the length is known only then.
        std::optional<ByteSpan>* span = nullptr;
        if (*name) {
          const int order = legend_child_order(**name);
          // The first later-ranking child wins and is not overwritten. Names the legend does not
          // have rank -1, so they never set an insertion point.
          if (!position_insert && order > legend_child_order("legendPos")) position_insert = child_tag.start;
          if (!overlay_insert && order > legend_child_order("overlay")) overlay_insert = child_tag.start;
          if (**name == "legendPos" && !source.position) span = &source.position;
          if (**name == "overlay" && !source.overlay) span = &source.overlay;
        }
        // Once an error is held, further scalars are no longer interpreted, but they are still
        // kept below so that the walk can go on checking the rest.
        if (!scalar_error && *name && (**name == "legendPos" || **name == "overlay")) {
          const bool position = **name == "legendPos";
          auto done = read_legend_scalar(child, **name, out.state, position ? seen_position : seen_overlay);
          if (!done) scalar_error = std::move(done.error());
        }
        // Children all get slot 0, as do the text runs between them, so the list itself carries
        // the document order.
        KAVLO_TRY(keep_child(child, out.children, 0));
        // The span's length comes from the fragment just appended, so this must follow keep_child
        // directly. It relies on the fragment holding the child's bytes exactly as they stand in
        // the part.
        if (span) *span = ByteSpan{child_tag.start, child_tag.start + out.children.back().bytes.size()};
        return {};
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        out.children.push_back(Fragment{std::string(bytes), 0});
        return {};
      });
  KAVLO_TRY(read);
  // Reached only when the whole legend was walked without a structural error.
  if (scalar_error) return std::unexpected(std::move(*scalar_error));
  auto bytes = element.capture();
  KAVLO_TRY(bytes);
  source.element = ByteSpan{tag.start, tag.start + bytes->size()};
  // The last '<' of the element opens its end tag. For "<c:legend><c:layout/></c:legend>" starting
  // at 100, rfind gives 21, so the end tag is at 121 and the element ends at 132. An empty-element
  // legend has no end tag, and legend_scalar_splices does not use the insertion points in that
  // case.
  const std::size_t end_tag = source.empty ? tag.start : tag.start + bytes->rfind('<');
  source.position_insert = position_insert.value_or(end_tag);
  source.overlay_insert = overlay_insert.value_or(end_tag);
  out.source = std::move(source);
  auto attributes = collect_chart_attributes(tag);
  KAVLO_TRY(attributes);
  out.attributes = std::move(*attributes);
  auto own_c = find_chart_attribute(tag, "xmlns:c");
  KAVLO_TRY(own_c);
  // The usual name is c:legend whatever prefix the part used. If the legend itself binds c to
  // another namespace, that name would mean a different element, so its own name is kept.
  out.element_name = *own_c && **own_c != kChartMlNamespace ? element_name_text(tag) : std::string("c:legend");
  return out;
}

// Unlike the legend scalars, a missing val is refused here rather than given a default. The
// element's source is returned beside the value, and the caller uses its presence to detect a
// duplicate.
ChartResult<std::pair<DisplayBlanksAs, ScalarElement>> read_display_blanks_as(CapturedElement& child) {
  auto read = read_scalar_element(child, "dispBlanksAs");
  KAVLO_TRY(read);
  if (!read->val) return std::unexpected(invalid_attribute("dispBlanksAs", "val", "<missing>"));
  if (*read->val == "gap") return std::pair{DisplayBlanksAs::Gap, std::move(read->element)};
  if (*read->val == "zero") return std::pair{DisplayBlanksAs::Zero, std::move(read->element)};
  if (*read->val == "span") return std::pair{DisplayBlanksAs::Span, std::move(read->element)};
  return std::unexpected(invalid_attribute("dispBlanksAs", "val", *read->val));
}

// Children with a model go into fields of the result, while the others are kept as fragments with
// a slot number that records their place among the modelled ones.
ChartResult<ChartElement> read_chart_element(CapturedElement& element, const NamespaceScope& scope) {
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element("c:chart"));
  if (local_of((*root)->name) != "chart") return std::unexpected(unexpected_element(element_name_text(**root)));
  // An empty c:chart cannot hold the required plot area, so that is reported without a walk.
  if (element.root_is_empty()) return std::unexpected(missing_element("c:plotArea"));
  KAVLO_TRY(bind_chart_prefix(**root, "c", kChartMlNamespace));
  // The scope is copied before the chart's own declarations are set over it, so a prefix rebound
  // on c:chart does not leak to its siblings in the chart space.
  NamespaceScope own = scope;
  auto declared = collect_declarations(**root);
  KAVLO_TRY(declared);
  for (const auto& [p, u] : *declared) set_binding(own, p, u);
  ChartElement out;
  auto attributes = collect_chart_attributes(**root);
  KAVLO_TRY(attributes);
  out.attributes = std::move(*attributes);
  // The slot for whatever has no place of its own, such as text, comments and unknown elements. It
  // is the highest slot reached so far: a comment between title and plotArea gets 1, and one after
  // plotArea gets 8.
  std::uint32_t high = 0;
  bool seen_plot_area = false;
  auto keep = [&](CapturedElement& child, std::uint32_t slot, std::uint32_t after) -> ChartResult<void> {
    KAVLO_TRY(keep_child(child, out.fragments, slot));
    // Taking the maximum keeps `high` from falling when children are out of order. A pivotFmts met
    // after plotArea is stored in slot 2, yet text after it still gets 8.
    high = std::max(high, after);
    return {};
  };
  KAVLO_TRY(element.read_children(
      "c:chart",
      [&](const xml::Event& tag, CapturedElement& child) -> ChartResult<void> {
        auto name = chart_local_view(tag, own);
        KAVLO_TRY(name);
        // An element of another namespace stays where it was met and does not advance `high`.
        if (!*name) return keep(child, high, high);
        const std::string_view n = **name;
        auto dup = [&]() { return std::unexpected(duplicate_element("c:" + std::string(n))); };
        if (n == "title") {
          if (out.title) return dup();
          auto v = read_chart_title(child);
          KAVLO_TRY(v);
          out.title = std::move(*v);
          high = std::max(high, 1u);
        } else if (n == "autoTitleDeleted" || n == "plotVisOnly") {
          // The two booleans share one path but not one place: autoTitleDeleted moves `high` to 2,
          // plotVisOnly to 10. A new boolean would need its own slot here.
          const bool auto_title = n == "autoTitleDeleted";
          auto& source = auto_title ? out.auto_title_deleted_source : out.plot_vis_only_source;
          if (source) return dup();
          auto v = read_boolean_scalar(child, n);
          KAVLO_TRY(v);
          (auto_title ? out.auto_title_deleted : out.plot_vis_only) = v->first;
          source = std::move(v->second);
          high = std::max(high, auto_title ? 2u : 10u);
        } else if (n == "pivotFmts") {
          // The first number is the slot of the element itself, the second the slot for what
          // follows it. These kept elements are not checked for duplicates; repeats are stored in
          // the same slot.
          return keep(child, 2, 3);
        } else if (n == "view3D") {
          return keep(child, 3, 4);
        } else if (n == "floor") {
          return keep(child, 4, 5);
        } else if (n == "sideWall") {
          return keep(child, 5, 6);
        } else if (n == "backWall") {
          return keep(child, 6, 7);
        } else if (n == "plotArea") {
          if (seen_plot_area) return dup();
          auto v = read_plot_area(child, own);
          KAVLO_TRY(v);
          out.plot_area = std::move(*v);
          // The span is taken from the child's full source text. Its end is where
          // set_read_chart_legend inserts a legend into a chart that has none.
          auto bytes = child.capture();
          KAVLO_TRY(bytes);
          out.plot_area_span = ByteSpan{tag.start, tag.start + bytes->size()};
          seen_plot_area = true;
          high = std::max(high, 8u);
        } else if (n == "legend") {
          if (out.legend) return dup();
          // The chart's own scope is passed on, so prefixes declared on c:chart hold inside the
          // legend.
          auto v = read_legend_element(child, own);
          KAVLO_TRY(v);
          out.legend = std::move(*v);
          high = std::max(high, 9u);
        } else if (n == "dispBlanksAs") {
          if (out.display_blanks_as_source) return dup();
          auto v = read_display_blanks_as(child);
          KAVLO_TRY(v);
          out.display_blanks_as = v->first;
          out.display_blanks_as_source = std::move(v->second);
          high = std::max(high, 11u);
        } else if (n == "showDLblsOverMax" || n == "extLst") {
          // Both share slot 11, the same one that text after dispBlanksAs gets.
          return keep(child, 11, 11);
        } else {
          return keep(child, high, high);
        }
        return {};
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        out.fragments.push_back(Fragment{std::string(bytes), high});
        return {};
      }));
  if (!seen_plot_area) return std::unexpected(missing_element("c:plotArea"));
  // Fragments were appended in document order. Sorting them by slot puts a misplaced one, such as
  // a pivotFmts after the plot area, at its schema place.
  order_fragments_by_slot(out.fragments, 13);
  return out;
}

// The index in the array is the slot, so date1904 is 0 and protection is 6. Slots 7 to 9 are left
// out because chart, spPr and txPr are modelled, and reading them moves `high` to 8, 9 and 10.
// Renumbering here must go with those values in read_chart_space.
std::optional<std::uint32_t> chart_space_slot(std::string_view n) {
  static constexpr std::string_view kKept[] = {"date1904", "lang", "roundedCorners", "style", "clrMapOvr",
                                               "pivotSource", "protection"};
  for (std::uint32_t i = 0; i < std::size(kKept); ++i)
    if (n == kKept[i]) return i;
  if (n == "externalData") return 10;
  if (n == "printSettings") return 11;
  if (n == "userShapes") return 12;
  if (n == "extLst") return 13;
  return std::nullopt;
}

// The r:id of one c:externalData: its first attribute named id whose
// prefix is bound to the relationships namespace; nothing without one.
ChartResult<std::optional<std::string>> external_data_id(const xml::Event& tag, const NamespaceScope& scope) {
  // The element's own declarations are pushed first, since the relationships prefix may be
  // declared on c:externalData itself.
  auto own = push_scope(scope, tag);
  KAVLO_TRY(own);
  auto attributes = tag.attributes(true);
  for (;;) {
    auto a = attributes.next();
    if (!a) return std::unexpected(xml_error(xml::PartXmlError::from_attr(std::move(a.error()))));
    if (!*a) return std::optional<std::string>();
    const std::string_view name = (*a)->name;
    const std::size_t colon = name.find(':');
    // An attribute without a prefix is in no namespace, so a plain id cannot be the relationship
    // id.
    if (colon == std::string_view::npos || xml::local_name_of(name) != "id") continue;
    const std::string_view prefix = name.substr(0, colon);
    // The scope is searched from the back so that the innermost binding of a prefix hides an outer
    // one.
    const auto bound = std::find_if(own->rbegin(), own->rend(), [&](const auto& b) { return b.first == prefix; });
    if (bound == own->rend() || bound->second != kRelationshipsNamespace) continue;
    // The value's offset in the part goes along so that a decoding error can point at its place.
    auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Unescape, tag.offset_of((*a)->value));
    if (!value) return std::unexpected(xml_error(xml::PartXmlError::from_xml(std::move(value.error()))));
    return std::optional<std::string>(std::move(*value));
  }
}

}  // namespace

// Checks the size, the namespaces and the root, then walks the root's children once. c:chart goes
// to read_chart_element, which hands the legend on, while shape and text properties have readers
// of their own and the rest is kept as fragments. The first failure ends the read, except for the
// id of an external data element, whose result is stored as it is.
ChartResult<ChartSpace> read_chart_space(std::string_view bytes, ChartReadMode mode) {
  if (bytes.size() > base::kMaxChartPartBytes)
    return std::unexpected(invalid_value("c:chartSpace", "chart part of " + std::to_string(bytes.size()) +
                                                             " bytes exceeds the limit of " +
                                                             std::to_string(base::kMaxChartPartBytes)));
  // The walk below binds the c, a and r prefixes itself and does not look at
  // every declaration or attribute name: the part's namespaces are checked
  // first, so that a rebound xml prefix or an attribute named twice through
  // two prefixes is refused as malformed, whichever reader meets the part.
  // What the walk refuses itself (syntax, characters) it reports as before.
  if (auto problem = xml::check_xml_fragment(bytes);
      problem && ((problem->kind == xml::XmlFragmentError::Kind::InvalidNamespace &&
                   problem->message == "invalid namespace declaration") ||
                  problem->kind == xml::XmlFragmentError::Kind::DuplicateExpandedAttribute))
    return std::unexpected(chart_authoring_error("invalid chart XML: " + xml::debug_string(*problem)));
  CapturedElement element(bytes, mode);
  bool document_type = false;
  auto root = element.root(&document_type);
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element("c:chartSpace"));
  const xml::Event tag = **root;
  if (local_of(tag.name) != "chartSpace") return std::unexpected(unexpected_element(element_name_text(tag)));
  // The root carries its own namespace, and c, a and r only with theirs.
  const std::string_view prefix = xml::prefix_of(tag.name);
  // The declaration must stand on the root itself: a root named x:chartSpace needs xmlns:x, and an
  // unprefixed one needs xmlns.
  auto own = find_chart_attribute(tag, prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix));
  KAVLO_TRY(own);
  if (!*own) return std::unexpected(invalid_attribute("chartSpace", "namespace", "<missing>"));
  if (**own != kChartMlNamespace) return std::unexpected(invalid_attribute("chartSpace", "namespace", **own));
  KAVLO_TRY(bind_chart_prefix(tag, "c", kChartMlNamespace));
  KAVLO_TRY(bind_chart_prefix(tag, "a", kDrawingMlNamespace));
  KAVLO_TRY(bind_chart_prefix(tag, "r", kRelationshipsNamespace));
  if (element.root_is_empty()) return std::unexpected(missing_element("c:chart"));
  auto scope = collect_declarations(tag);
  KAVLO_TRY(scope);
  ChartSpace out;
  // A document type declaration does not stop the read here; it is recorded for the caller.
  out.document_type_declared = document_type;
  auto split = split_start_tag_attributes(tag);
  KAVLO_TRY(split);
  out.attributes = std::move(split->first);
  out.namespace_declarations = std::move(split->second);
  std::uint32_t high = 0;
  bool seen_chart = false;
  KAVLO_TRY(element.read_children(
      "c:chartSpace",
      [&](const xml::Event& tag, CapturedElement& child) -> ChartResult<void> {
        auto name = chart_local_view(tag, *scope);
        KAVLO_TRY(name);
        // A foreign element has no chart name and gives an empty view. The branches therefore test
        // *name as well before they trust n.
        const std::string_view n = name->value_or(std::string_view());
        if (*name && n == "chart") {
          if (seen_chart) return std::unexpected(duplicate_element("c:chart"));
          auto chart = read_chart_element(child, *scope);
          KAVLO_TRY(chart);
          out.chart = std::move(*chart);
          seen_chart = true;
          high = std::max(high, 8u);
        } else if (*name && n == "spPr") {
          // The properties are read before the duplicate test, so an error inside a second c:spPr
          // is reported ahead of the duplicate. For c:chart the order is the other way round.
          auto v = read_chart_shape_properties(child, *scope);
          KAVLO_TRY(v);
          if (out.shape_properties) return std::unexpected(duplicate_element("c:spPr"));
          out.shape_properties = std::move(*v);
          high = std::max(high, 9u);
        } else if (*name && n == "txPr") {
          auto v = read_chart_text_properties(child, *scope);
          KAVLO_TRY(v);
          if (out.text_properties) return std::unexpected(duplicate_element("c:txPr"));
          out.text_properties = std::move(*v);
          high = std::max(high, 10u);
        } else if (const auto slot = *name ? chart_space_slot(n) : std::nullopt) {
          // The result is stored unopened: a malformed id does not fail the whole read, and an
          // element without an id still gets an entry. The element is also kept as a fragment.
          if (n == "externalData") out.external_data_ids.push_back(external_data_id(tag, *scope));
          KAVLO_TRY(keep_child(child, out.fragments, *slot));
          // What follows a kept element gets the next slot: after style, which is 3, a comment is
          // stored with 4.
          high = std::max(high, *slot + 1);
        } else {
          return keep_child(child, out.fragments, high);
        }
        return {};
      },
      [&](std::string_view text) -> ChartResult<void> {
        out.fragments.push_back(Fragment{std::string(text), high});
        return {};
      }));
  if (!seen_chart) return std::unexpected(missing_element("c:chart"));
  order_fragments_by_slot(out.fragments, 14);
  return out;
}

}  // namespace kavlo::chart
