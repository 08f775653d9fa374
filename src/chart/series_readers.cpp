// Readers of references with their point caches, data labels and series.
#include <algorithm>
#include <cmath>
#include <variant>

#include "base/number_text.h"
#include "chart/frame.h"
#include "chart/names.h"
#include "chart/readers.h"

namespace kavlo::chart {
namespace {

// Turns captured chart XML into series, data label and reference models, keeping content it does
// not model as raw fragments. A fragment carries a slot number that places it among the modelled
// children, and the running slot in a walk only rises. read_series_child checks the c:ser tag and
// hands over to read_series_element, whose data wrappers pass through read_source_slot to the
// string and number reference readers, and from there to read_reference_element, read_point_cache
// and read_cache_point. Duplicates are refused during a walk, while missing required children can
// only be reported once it has ended.
struct CacheRead {
  std::vector<std::string> texts;
  std::optional<std::string> format_code;
  PointCache cache;
};

// Reads one c:pt. The text of c:v and the index go out through the two reference parameters, not
// the returned point, because the cache stores them in lists of their own beside the points. On a
// refusal the out parameters may already have been written, so a caller must not use them then.
ChartResult<CachePoint> read_cache_point(CapturedElement& element, const NamespaceScope& scope, std::string& point_text,
                                         std::uint32_t& idx) {
  auto root = element.root();
  KAVLO_TRY(root);
  // An empty tag has no children, so the required c:v is known to be missing before the attributes
  // are looked at.
  if ((*root)->kind == xml::EventKind::EmptyTag) return std::unexpected(missing_element("c:v"));
  const TagAttributes walked(**root);
  auto idx_text = find_chart_attribute(walked, "idx");
  KAVLO_TRY(idx_text);
  if (!*idx_text) return std::unexpected(invalid_attribute("pt", "idx", "<missing>"));
  // The limit passed here is the largest 32-bit value, which is what lets the result be narrowed
  // to idx without losing bits.
  const auto parsed = parse_unsigned(**idx_text, 0xFFFFFFFFu);
  if (!parsed) return std::unexpected(invalid_attribute("pt", "idx", **idx_text));
  idx = static_cast<std::uint32_t>(*parsed);
  CachePoint point;
  // idx is left out of the kept attributes because it travels separately in point_indexes; keeping
  // it here as well would hold the same value twice.
  auto attributes = collect_chart_attributes_except(walked, "idx");
  KAVLO_TRY(attributes);
  point.attributes = std::move(*attributes);
  auto point_scope = open_chart_scope(scope, walked);
  KAVLO_TRY(point_scope);
  bool seen_v = false;
  KAVLO_TRY(element.read_children(
      "c:pt",
      [&](const xml::Event& tag, CapturedElement& child) -> ChartResult<void> {
        auto local = chart_local_view(tag, *point_scope);
        KAVLO_TRY(local);
        if (*local && **local == "v") {
          if (seen_v) return std::unexpected(duplicate_element("c:v"));
          auto v = read_text_element(child, "v", *point_scope);
          KAVLO_TRY(v);
          point_text = std::move(v->text);
          point.value_attributes = std::move(v->attributes);
          point.value_fragments = std::move(v->fragments);
          seen_v = true;
          return {};
        }
        // A point has two slots: 0 for content before c:v and 1 for content after it.
        return keep_child(child, point.fragments, seen_v ? 1u : 0u);
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        point.fragments.push_back(Fragment{std::string(bytes), seen_v ? 1u : 0u});
        return {};
      }));
  if (!seen_v) return std::unexpected(missing_element("c:v"));
  order_fragments_by_slot(point.fragments, 1);
  return point;
}

// Reads a strCache or numCache, chosen by `local`, with `numeric` switching on c:formatCode and
// the slot numbering that goes with it. Point texts are returned as written; turning them into
// numbers is left to read_number_reference. texts, points and point_indexes grow together, so the
// same position in all three describes the same point.
ChartResult<CacheRead> read_point_cache(CapturedElement& element, std::string_view local, bool numeric,
                                        const NamespaceScope& scope) {
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element("c:" + std::string(local)));
  if ((*root)->kind == xml::EventKind::EmptyTag) return std::unexpected(missing_element("c:ptCount"));
  const TagAttributes walked(**root);
  auto cache_scope = enter_chart_element(walked, scope);
  KAVLO_TRY(cache_scope);
  CacheRead out;
  auto attributes = collect_chart_attributes(walked);
  KAVLO_TRY(attributes);
  out.cache.attributes = std::move(*attributes);
  std::uint32_t position = 0;
  bool seen_count = false;
  std::uint64_t point_total = 0;
  // Gives the slot that follows the first point. In a number cache c:formatCode leads to slot 1,
  // c:ptCount to 2 and the first point to 3. A text cache has no c:formatCode, so c:ptCount leads
  // to 1 and the first point to 2.
  const std::uint32_t base = numeric ? 3 : 2;
  KAVLO_TRY(element.read_children(
      "c:" + std::string(local),
      [&](const xml::Event& tag, CapturedElement& child) -> ChartResult<void> {
        auto name = chart_local_view(tag, *cache_scope);
        KAVLO_TRY(name);
        // When chart_local_view yields no name, n is empty and the element falls through to
        // keep_child. In a text cache a c:formatCode takes the same path, since it is recognised
        // only when `numeric` is set.
        const std::string_view n = name->value_or(std::string_view());
        if (*name && n == "ptCount") {
          if (seen_count) return std::unexpected(duplicate_element("c:ptCount"));
          auto count = read_u32_scalar(child, "ptCount");
          KAVLO_TRY(count);
          out.cache.point_count = count->first;
          out.cache.point_count_source = std::move(count->second);
          seen_count = true;
          // Taking the maximum keeps the slot from falling when children come out of order. If two
          // points of a number cache precede c:ptCount, the position is already 4 and stays there.
          position = std::max(position, numeric ? 2u : 1u);
          return {};
        }
        if (*name && numeric && n == "formatCode") {
          if (out.format_code) return std::unexpected(duplicate_element("c:formatCode"));
          auto code = read_text_element(child, "formatCode", *cache_scope);
          KAVLO_TRY(code);
          out.format_code = std::move(code->text);
          out.cache.format_code_attributes = std::move(code->attributes);
          out.cache.format_code_fragments = std::move(code->fragments);
          position = std::max(position, 1u);
          return {};
        }
        if (*name && n == "pt") {
          std::string point_text;
          std::uint32_t idx = 0;
          auto point = read_cache_point(child, *cache_scope, point_text, idx);
          KAVLO_TRY(point);
          out.cache.points.push_back(std::move(*point));
          out.cache.point_indexes.push_back(idx);
          out.texts.push_back(std::move(point_text));
          ++point_total;
          // The third point of a number cache gives 3 - 1 + 3 = 5. The sum is made in 64 bits and
          // clamped before it is stored in the 32-bit position, so a huge number of points cannot
          // wrap it back to a low slot.
          const std::uint64_t after = point_total - 1 + base;
          if (after > position) position = static_cast<std::uint32_t>(std::min<std::uint64_t>(after, 0xFFFFFFFFu));
          return {};
        }
        return keep_child(child, out.cache.fragments, position);
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        out.cache.fragments.push_back(Fragment{std::string(bytes), position});
        return {};
      }));
  // An absent count is told apart from a count of zero by seen_count, so a cache with c:ptCount 0
  // and no points is accepted.
  if (!seen_count) return std::unexpected(missing_element("c:ptCount"));
  if (point_total > 0xFFFFFFFFu) return std::unexpected(invalid_value("c:ptCount", std::to_string(point_total)));
  // The count may exceed the points present, because a cache can leave gaps. A count of 5 with
  // three points passes here, while a count of 2 with three points is refused.
  if (out.cache.point_count < point_total)
    return std::unexpected(invalid_attribute("ptCount", "val", std::to_string(out.cache.point_count)));
  // Indexes must rise strictly and stay below the count, which rules out duplicates and wrong
  // order in a single pass. With a count of 5, the indexes 0, 2, 4 pass; 0, 2, 2 fails at the
  // second 2, and an index of 5 fails because the last one allowed is 4.
  for (std::size_t k = 0; k < out.cache.point_indexes.size(); ++k) {
    const std::uint32_t idx = out.cache.point_indexes[k];
    if (idx >= out.cache.point_count || (k > 0 && idx <= out.cache.point_indexes[k - 1]))
      return std::unexpected(invalid_attribute("pt", "idx", std::to_string(idx)));
  }
  // The highest slot is the one after the last point: with three points it is 5 in a number cache
  // and 4 in a text cache. Without points it is the slot after c:ptCount, 2 or 1.
  order_fragments_by_slot(out.cache.fragments, static_cast<std::uint32_t>(point_total + base - 1));
  out.cache.from_part = true;
  // Records that the part held no c:formatCode, since read_number_reference fills in "General" and
  // the two cases would otherwise look alike in the model.
  out.cache.format_code_absent = numeric && !out.format_code;
  return out;
}

// Holds what strRef and numRef have in common before it is moved into the public types. The cache
// stays default constructed when a reference read for drawing has none.
struct ReferenceRead {
  TextElement formula;
  CacheRead cache;
  Attributes attributes;
  Fragments fragments;
};

// Walks a c:strRef or c:numRef for its formula and its cache. The caller names both elements, so a
// cache of the other kind is not recognised: a c:strCache inside a c:numRef is kept as a fragment
// and does not count as the cache.
ChartResult<ReferenceRead> read_reference_element(CapturedElement& element, std::string_view local,
                                                  std::string_view cache_local, bool numeric,
                                                  const NamespaceScope& scope) {
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element("c:" + std::string(local)));
  if (local_of((*root)->name) != local) return std::unexpected(unexpected_element(element_name_text(**root)));
  auto ref_scope = enter_chart_element(**root, scope);
  KAVLO_TRY(ref_scope);
  ReferenceRead out;
  // The declaration of the c prefix is left out of the kept attributes; the names below are
  // resolved through ref_scope.
  auto attributes = collect_chart_attributes_except(**root, "xmlns:c");
  KAVLO_TRY(attributes);
  out.attributes = std::move(*attributes);
  bool seen_f = false, seen_cache = false;
  std::uint32_t slot = 0;
  KAVLO_TRY(element.read_children(
      "c:" + std::string(local),
      [&](const xml::Event& tag, CapturedElement& child) -> ChartResult<void> {
        auto name = chart_local_view(tag, *ref_scope);
        KAVLO_TRY(name);
        if (*name && **name == "f") {
          if (seen_f) return std::unexpected(duplicate_element("c:f"));
          auto f = read_text_element(child, "f", *ref_scope);
          KAVLO_TRY(f);
          out.formula = std::move(*f);
          seen_f = true;
          // Slot 0 lies before the formula, 1 after it and 2 after the cache. The maximum matters
          // when the cache comes first: the slot is then already 2 and must not drop to 1.
          slot = std::max(slot, 1u);
          return {};
        }
        if (*name && **name == cache_local) {
          if (seen_cache) return std::unexpected(duplicate_element("c:" + std::string(cache_local)));
          auto cache = read_point_cache(child, cache_local, numeric, *ref_scope);
          KAVLO_TRY(cache);
          out.cache = std::move(*cache);
          seen_cache = true;
          slot = 2;
          return {};
        }
        return keep_child(child, out.fragments, slot);
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        out.fragments.push_back(Fragment{std::string(bytes), slot});
        return {};
      }));
  // The formula is required in each mode, unlike the cache, and text made only of blanks is
  // refused along with a missing element.
  if (!seen_f) return std::unexpected(missing_element("c:f"));
  KAVLO_TRY(require_nonblank_chart_text(out.formula.text, "c:f"));
  // A reference without a cache holds no points: a drawing shows none for
  // it (as the authoring application does); an edit needs the cache.
  if (!seen_cache && element.mode() != ChartReadMode::Drawing)
    return std::unexpected(missing_element("c:" + std::string(cache_local)));
  order_fragments_by_slot(out.fragments, 2);
  return out;
}

}  // namespace

// Checks a number reference as a whole, so it works on the finished object and not on XML. `mode`
// must be the mode the values were read in: a drawing may hold infinities or NaN, which a check in
// another mode would refuse.
ChartResult<void> validate_number_reference(const NumberReference& r, ChartReadMode mode) {
  KAVLO_TRY(require_nonblank_chart_text(r.formula.text, "c:numRef/c:f"));
  // An absent c:formatCode has already become "General" when the reader calls this, so an empty
  // code means the element was there without text.
  if (r.format_code.empty()) return std::unexpected(invalid_value("c:formatCode", ""));
  KAVLO_TRY(check_chart_text_characters(r.format_code, "c:formatCode"));
  if (mode != ChartReadMode::Drawing)
    for (const double v : r.values)
      if (!std::isfinite(v)) return std::unexpected(invalid_value("c:v", base::shortest_decimal(v)));
  // Limits the number of values to what a 32-bit point count can express.
  return check_chart_u32_value(r.values.size(), "c:numCache");
}

// Reads a c:strRef. The point texts are taken as they stand, and their characters are checked only
// after the whole element has been read, so a structural error is reported before a bad character.
ChartResult<StringReference> read_string_reference(CapturedElement& element, const NamespaceScope& scope) {
  auto read = read_reference_element(element, "strRef", "strCache", false, scope);
  KAVLO_TRY(read);
  // The values are given in the order of the members of StringReference, so reordering those
  // members means changing this list too.
  StringReference out{std::move(read->formula), std::move(read->cache.texts), std::move(read->cache.cache),
                      std::move(read->attributes), std::move(read->fragments)};
  KAVLO_TRY(require_nonblank_chart_text(out.formula.text, "c:strRef/c:f"));
  for (const std::string& t : out.texts) KAVLO_TRY(check_chart_text_characters(t, "c:strCache/c:pt/c:v"));
  KAVLO_TRY(check_chart_u32_value(out.texts.size(), "c:strCache"));
  return out;
}

// Reads a c:numRef and converts the cached texts to doubles in order, so that values[i] belongs to
// cache.point_indexes[i]. With gaps in the cache, the position in values is not the index of the
// point.
ChartResult<NumberReference> read_number_reference(CapturedElement& element, const NamespaceScope& scope) {
  auto read = read_reference_element(element, "numRef", "numCache", true, scope);
  KAVLO_TRY(read);
  NumberReference out;
  out.formula = std::move(read->formula);
  out.format_code = read->cache.format_code.value_or("General");
  out.cache = std::move(read->cache.cache);
  out.attributes = std::move(read->attributes);
  out.fragments = std::move(read->fragments);
  out.values.reserve(read->cache.texts.size());
  const bool drawing = element.mode() == ChartReadMode::Drawing;
  for (const std::string& t : read->cache.texts) {
    // For drawing, a text that stands for a non-finite value is accepted by the more lenient
    // parser. A text neither parser understands refuses the whole reference; skipping it would
    // shift the later values against their indexes.
    const auto value = drawing ? parse_chart_double_or_nonfinite(t) : parse_chart_double(t);
    if (!value) return std::unexpected(invalid_value("c:v", t));
    out.values.push_back(*value);
  }
  KAVLO_TRY(validate_number_reference(out, element.mode()));
  return out;
}

// Wraps the text in a CapturedElement of its own and uses the reader above, so both entry points
// apply the same rules.
ChartResult<StringReference> read_string_reference(std::string_view text, const NamespaceScope& scope) {
  CapturedElement element(text);
  return read_string_reference(element, scope);
}

ChartResult<NumberReference> read_number_reference(std::string_view text, const NamespaceScope& scope) {
  CapturedElement element(text);
  return read_number_reference(element, scope);
}

// --- data labels

namespace {

// Maps the val of c:dLblPos to its enumerator, or to nothing when the token is unknown. The
// comparison is exact, so case and surrounding blanks matter.
std::optional<DataLabelPosition> parse_data_label_position(std::string_view t) {
  // The position in this list is cast straight to DataLabelPosition, so both must keep the same
  // order. "ctr" gives 2 and "t" gives 8; a token inserted in only one of them would shift the
  // meaning of those after it.
  static constexpr std::string_view kTokens[] = {"bestFit", "b", "ctr", "inBase", "inEnd", "l", "outEnd", "r", "t"};
  for (std::size_t i = 0; i < std::size(kTokens); ++i)
    if (t == kTokens[i]) return static_cast<DataLabelPosition>(i);
  return std::nullopt;
}

}  // namespace

// Reads a c:dLbls. Known children fill fields, and the remaining ones are kept as bytes in
// numbered slots. c:numFmt leads to slot 1, c:dLblPos to 2, the six show flags to 3 through 8, and
// c:separator to 9.
ChartResult<DataLabels> read_data_labels(CapturedElement& element, const NamespaceScope& scope) {
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element("c:dLbls"));
  const xml::Event tag = **root;
  if (local_of(tag.name) != "dLbls") return std::unexpected(unexpected_element(element_name_text(tag)));
  KAVLO_TRY(check_element_namespace_declaration(tag));
  auto in = resolves_to(tag, kChartMlNamespace, scope);
  KAVLO_TRY(in);
  if (!*in) return std::unexpected(unexpected_element(element_name_text(tag)));
  DataLabels out;
  auto own_scope = open_chart_scope(scope, tag);
  KAVLO_TRY(own_scope);
  auto start = read_chart_start_tag(tag, *own_scope);
  KAVLO_TRY(start);
  out.start_tag = std::move(*start);
  // An empty c:dLbls is valid and yields only its start tag. It returns before the prefix checks
  // below, which concern elements with content.
  if (element.root_is_empty()) return out;
  KAVLO_TRY(bind_chart_prefix(tag, "a", kDrawingMlNamespace));
  KAVLO_TRY(require_scope_binding(*own_scope, "c", kChartMlNamespace, tag));
  // The highest slot reached so far. Text between children and unknown elements take it, so they
  // stay behind the modelled children they followed.
  std::uint32_t high = 0;
  auto retain = [&](std::string_view bytes, std::uint32_t slot) {
    out.fragments.push_back(Fragment{std::string(bytes), slot});
    high = std::max(high, slot);
  };
  auto keep = [&](CapturedElement& child, std::uint32_t slot) -> ChartResult<void> {
    auto bytes = child.capture();
    KAVLO_TRY(bytes);
    retain(*bytes, slot);
    return {};
  };
  auto flag = [&](LabelFlag& field, CapturedElement& child, std::string_view local,
                  std::uint32_t position) -> ChartResult<void> {
    // The source stored by the first read doubles as the mark that the flag was seen, so a second
    // element is refused even if it repeats the same value.
    if (field.source) return std::unexpected(duplicate_element("c:" + std::string(local)));
    auto read = read_boolean_scalar(child, local);
    KAVLO_TRY(read);
    field.value = read->first;
    field.source = std::move(read->second);
    // `position` is the slot in front of the flag and one more is the slot behind it: c:showVal is
    // passed 3 and raises the slot to 4.
    high = std::max(high, position + 1);
    return {};
  };
  KAVLO_TRY(element.read_children(
      "c:dLbls",
      [&](const xml::Event& tag, CapturedElement& child) -> ChartResult<void> {
        auto name = chart_local_view(tag, *own_scope);
        KAVLO_TRY(name);
        if (!*name) return keep(child, high);
        const std::string_view n = **name;
        if (n == "numFmt") {
          if (out.number_format) return std::unexpected(duplicate_element("c:numFmt"));
          auto f = read_number_format_element(child);
          KAVLO_TRY(f);
          out.number_format = std::move(*f);
          high = std::max(high, 1u);
        } else if (n == "dLblPos") {
          if (out.label_position) return std::unexpected(duplicate_element("c:dLblPos"));
          auto read = read_scalar_element(child, "dLblPos");
          KAVLO_TRY(read);
          if (!read->val) return std::unexpected(invalid_attribute("dLblPos", "val", "<missing>"));
          const auto position = parse_data_label_position(*read->val);
          if (!position) return std::unexpected(invalid_attribute("dLblPos", "val", *read->val));
          out.label_position = *position;
          out.label_position_source = std::move(read->element);
          high = std::max(high, 2u);
        } else if (n == "showLegendKey") {
          return flag(out.show_legend_key, child, n, 2);
        } else if (n == "showVal") {
          return flag(out.show_value, child, n, 3);
        } else if (n == "showCatName") {
          return flag(out.show_category_name, child, n, 4);
        } else if (n == "showSerName") {
          return flag(out.show_series_name, child, n, 5);
        } else if (n == "showPercent") {
          return flag(out.show_percent, child, n, 6);
        } else if (n == "showBubbleSize") {
          return flag(out.show_bubble_size, child, n, 7);
        } else if (n == "separator") {
          if (out.separator) return std::unexpected(duplicate_element("c:separator"));
          auto s = read_text_element(child, "separator", *own_scope);
          KAVLO_TRY(s);
          out.separator = std::move(*s);
          high = std::max(high, 9u);
        } else if (n == "dLbl" || n == "delete") {
          // Entries for single labels and c:delete go to slot 0, ahead of c:numFmt, wherever they
          // stood in the input.
          return keep_child(child, out.fragments, 0);
        } else if (n == "spPr" || n == "txPr") {
          // These belong between c:numFmt and c:dLblPos. Keeping them in slot 1 also raises the
          // running slot to 1, so text that follows does not fall in front of them.
          return keep(child, 1);
        } else if (n == "showLeaderLines" || n == "leaderLines" || n == "extLst") {
          // Slot 9 lies behind c:separator, so these stay last even when no separator is present.
          return keep(child, 9);
        } else {
          return keep(child, high);
        }
        return {};
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        retain(bytes, high);
        return {};
      }));
  order_fragments_by_slot(out.fragments, 9);
  // The contents of the format code and separator are checked after the walk, so a duplicate or
  // malformed child is reported first.
  if (out.number_format) KAVLO_TRY(check_number_format_code(out.number_format->format_code));
  if (out.separator) KAVLO_TRY(check_chart_text_characters(out.separator->text, "c:separator"));
  return out;
}

ChartResult<DataLabels> read_data_labels(std::string_view text, const NamespaceScope& scope) {
  CapturedElement element(text);
  return read_data_labels(element, scope);
}

// --- series

namespace {

// One data slot of a series (c:tx, c:cat, c:xVal, c:val, c:yVal,
// c:bubbleSize): the wrapper element, the references it may hold, and what
// becomes of a wrapper that holds none: kept whole at `kept_slot`, or
// refused with "ChartML requires c:{wrapper}/c:numRef".
struct SourceSlot {
  std::string_view wrapper;
  // The list refers to an array that lives no longer than the braced expression that made it. A
  // SourceSlot is therefore built inside the call that uses it and must not be stored.
  std::initializer_list<std::string_view> references;
  std::optional<std::uint32_t> kept_slot;
};

using SourceReference = std::variant<StringReference, NumberReference>;

// Reads a slot's wrapper in place. The wrapper's own walk (its content,
// a second reference) is checked before what its reference holds, so the
// reference is read where it stands and its refusal reported once the
// wrapper has been walked. Gives the source, or nothing when the wrapper
// held no reference and was kept through `keep(bytes, slot)`.
template <class Keep>
ChartResult<std::optional<ChartDataSource>> read_source_slot(CapturedElement& element, const SourceSlot& slot,
                                                             const NamespaceScope& scope, Keep&& keep,
                                                             std::optional<ByteSpan>& reference_span) {
  const xml::Event tag = element.tag();
  ChartDataSource source;
  // Has three states: no reference seen, one read successfully, and one refused. The last is held
  // back as a value, so the walk goes on and a second reference is reported in preference to the
  // error inside the first.
  std::optional<ChartResult<SourceReference>> reference;
  if (!element.root_is_empty()) {
    auto own_scope = enter_chart_element(tag, scope);
    KAVLO_TRY(own_scope);
    auto attributes = collect_chart_attributes(tag);
    KAVLO_TRY(attributes);
    source.attributes = std::move(*attributes);
    std::uint32_t position = 0;
    const std::string display = "c:" + std::string(slot.wrapper);
    KAVLO_TRY(element.read_children(
        display,
        [&](const xml::Event& child_tag, CapturedElement& child) -> ChartResult<void> {
          auto name = chart_local_view(child_tag, *own_scope);
          KAVLO_TRY(name);
          const bool allowed = *name && std::find(slot.references.begin(), slot.references.end(),
                                                  std::string_view(**name)) != slot.references.end();
          // A reference type outside the slot's list is treated like unknown content. It is kept
          // in the source's fragments and does not count as the reference.
          if (!allowed) return keep_child(child, source.fragments, position);
          if (reference) return std::unexpected(duplicate_element(display + " reference"));
          if (**name == "strRef") {
            auto r = read_string_reference(child, *own_scope);
            reference = r ? ChartResult<SourceReference>(std::move(*r))
                          : ChartResult<SourceReference>(std::unexpected(std::move(r.error())));
          } else {
            auto r = read_number_reference(child, *own_scope);
            reference = r ? ChartResult<SourceReference>(std::move(*r))
                          : ChartResult<SourceReference>(std::unexpected(std::move(r.error())));
          }
          // The span is taken only for a successful read. It starts at the child's tag and its
          // length is that of the captured bytes: a start of 100 with 40 bytes gives 100 to 140.
          if (*reference) {
            auto bytes = child.capture();
            KAVLO_TRY(bytes);
            reference_span = ByteSpan{child_tag.start, child_tag.start + bytes->size()};
          }
          position = 1;
          return {};
        },
        [&](std::string_view bytes) -> ChartResult<void> {
          source.fragments.push_back(Fragment{std::string(bytes), position});
          return {};
        }));
    order_fragments_by_slot(source.fragments, 1);
  }
  // Here the attributes and fragments gathered in `source` are dropped, because the wrapper is
  // kept whole as bytes and they would repeat its content.
  if (!reference) {
    if (!slot.kept_slot) return std::unexpected(missing_element("c:" + std::string(slot.wrapper) + "/c:numRef"));
    auto bytes = element.capture();
    KAVLO_TRY(bytes);
    keep(*bytes, *slot.kept_slot);
    return std::optional<ChartDataSource>();
  }
  if (!*reference) return std::unexpected(std::move(reference->error()));
  source.reference = std::move(**reference);
  return std::optional<ChartDataSource>(std::move(source));
}

// Gives the slot for series children that are kept as bytes but have a set place: 4 follows
// c:spPr, 5 follows c:dLbls, 7 follows the values and 8 follows c:bubbleSize. Other names give
// nothing and stay at the running position.
std::optional<std::uint32_t> series_fixed_slot(std::string_view n) {
  if (n == "invertIfNegative" || n == "pictureOptions" || n == "marker" || n == "explosion" || n == "dPt") return 4;
  if (n == "trendline" || n == "errBars") return 5;
  if (n == "shape" || n == "smooth") return 7;
  if (n == "extLst") return 8;
  return std::nullopt;
}

// Walks the children of a c:ser that its caller has already identified. The slots follow the
// modelled children: c:idx leads to 1, c:order to 2, c:tx to 3, c:spPr to 4, c:dLbls to 5,
// categories or x values to 6, values to 7 and c:bubbleSize to 8.
ChartResult<ChartSeriesModel> read_series_element(CapturedElement& element, const xml::Event& tag,
                                                  const NamespaceScope& scope) {
  KAVLO_TRY(bind_chart_prefix(tag, "a", kDrawingMlNamespace));
  auto own_scope = open_chart_scope(scope, tag);
  KAVLO_TRY(own_scope);
  KAVLO_TRY(require_scope_binding(*own_scope, "c", kChartMlNamespace, tag));
  KAVLO_TRY(require_scope_binding(*own_scope, "a", kDrawingMlNamespace, tag));
  KAVLO_TRY(require_scope_binding(*own_scope, "r", kRelationshipsNamespace, tag));
  ChartSeriesModel s;
  auto start = read_chart_start_tag(tag, *own_scope);
  KAVLO_TRY(start);
  s.start_tag = std::move(*start);
  std::uint32_t position = 0;
  bool seen_idx = false, seen_order = false, seen_tx = false, seen_cat = false, seen_val = false;
  bool seen_bubble = false, category_form = false, xy_form = false;
  // Keeping bytes also raises the position, so a c:marker kept in slot 4 puts the text after it in
  // slot 4 as well, even when the series has no c:spPr.
  auto retain = [&](std::string_view bytes, std::uint32_t slot) {
    s.fragments.push_back(Fragment{std::string(bytes), slot});
    position = std::max(position, slot);
  };
  auto keep = [&](CapturedElement& child, std::uint32_t slot) -> ChartResult<void> {
    auto bytes = child.capture();
    KAVLO_TRY(bytes);
    retain(*bytes, slot);
    return {};
  };
  auto raise = [&](std::uint32_t p) { position = std::max(position, p); };
  // A data slot read into `field`; a wrapper kept whole sets `kept`.
  auto data_slot = [&](CapturedElement& child, const SourceSlot& slot, std::optional<ChartDataSource>& field,
                       bool* kept, std::optional<ByteSpan>* span = nullptr) -> ChartResult<void> {
    std::optional<ByteSpan> reference_span;
    auto source = read_source_slot(child, slot, *own_scope, retain, reference_span);
    // The span stays empty for a wrapper that was kept whole, which tells it apart from one with a
    // reference that was read.
    if (span != nullptr) *span = reference_span;
    KAVLO_TRY(source);
    if (*source) field = std::move(**source);
    else if (kept != nullptr) *kept = true;
    return {};
  };
  KAVLO_TRY(element.read_children(
      "c:ser",
      [&](const xml::Event& child_tag, CapturedElement& child) -> ChartResult<void> {
        auto name = chart_local_view(child_tag, *own_scope);
        KAVLO_TRY(name);
        if (!*name) return keep(child, position);
        const std::string_view n = **name;
        if (n == "idx" || n == "order") {
          auto v = read_u32_scalar(child, n);
          KAVLO_TRY(v);
          bool& seen = n == "idx" ? seen_idx : seen_order;
          if (seen) return std::unexpected(duplicate_element("c:" + std::string(n)));
          seen = true;
          (n == "idx" ? s.idx : s.order) = v->first;
          (n == "idx" ? s.idx_source : s.order_source) = std::move(v->second);
          raise(n == "idx" ? 1 : 2);
        } else if (n == "tx") {
          if (seen_tx) return std::unexpected(duplicate_element("c:tx"));
          seen_tx = true;
          // A c:tx without c:strRef is kept in slot 2, the place in front of the modelled c:tx,
          // and tx_retained records that it exists. The raise to 3 that follows applies in both
          // cases.
          KAVLO_TRY(data_slot(child, {"tx", {"strRef"}, 2}, s.tx, &s.tx_retained, &s.tx_span));
          raise(3);
        } else if (n == "spPr") {
          auto p = read_chart_shape_properties(child, *own_scope);
          KAVLO_TRY(p);
          // The duplicate test comes after the read, so an error inside a second c:spPr is
          // reported before the fact that it is a second one.
          if (s.shape_properties) return std::unexpected(duplicate_element("c:spPr"));
          s.shape_properties = std::move(*p);
          raise(4);
        } else if (n == "dLbls") {
          auto d = read_data_labels(child, *own_scope);
          KAVLO_TRY(d);
          if (s.data_labels) return std::unexpected(duplicate_element("c:dLbls"));
          s.data_labels = std::move(*d);
          raise(5);
        } else if (n == "cat" || n == "xVal") {
          // c:cat and c:xVal share one flag and one field, so having both is a duplicate whichever
          // comes first.
          if (seen_cat) return std::unexpected(duplicate_element("c:" + std::string(n)));
          seen_cat = true;
          const bool cat = n == "cat";
          (cat ? category_form : xy_form) = true;
          // Categories without a reference are kept as bytes in slot 5, while x values without one
          // are refused. Outside drawing, c:xVal lists only c:numRef, so a c:strRef there ends in
          // the error for a missing c:xVal/c:numRef.
          if (cat)
            KAVLO_TRY(data_slot(child, {"cat", {"strRef", "numRef"}, 5}, s.category_source, &s.category_retained,
                                &s.category_span));
          else if (child.mode() == ChartReadMode::Drawing)
            // Read for drawing, text x values are read, to stand for the
            // points' positions.
            KAVLO_TRY(data_slot(child, {"xVal", {"strRef", "numRef"}, std::nullopt}, s.category_source, nullptr,
                                &s.category_span));
          else
            KAVLO_TRY(data_slot(child, {"xVal", {"numRef"}, std::nullopt}, s.category_source, nullptr, &s.category_span));
          raise(6);
        } else if (n == "val" || n == "yVal") {
          (n == "val" ? category_form : xy_form) = true;
          std::optional<ChartDataSource> values;
          KAVLO_TRY(
              data_slot(child, {n == "val" ? "val" : "yVal", {"numRef"}, std::nullopt}, values, nullptr, &s.value_span));
          if (seen_val) return std::unexpected(duplicate_element("c:val or c:yVal"));
          seen_val = true;
          // Dereferencing is sound because the slot has no kept_slot: read_source_slot then either
          // gives a source or refuses, and a refusal does not reach this line.
          s.value_source = std::move(*values);
          raise(7);
        } else if (n == "bubbleSize") {
          if (seen_bubble) return std::unexpected(duplicate_element("c:bubbleSize"));
          seen_bubble = true;
          KAVLO_TRY(data_slot(child, {"bubbleSize", {"numRef"}, 7}, s.bubble_size_source, &s.bubble_size_retained));
          raise(8);
        } else if (const auto slot = series_fixed_slot(n)) {
          return keep(child, *slot);
        } else {
          return keep(child, position);
        }
        return {};
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        retain(bytes, position);
        return {};
      }));
  // Tested after the walk because the two forms can arrive in either order. c:cat with c:yVal is
  // refused here, whereas c:cat with c:xVal has already failed as a duplicate.
  if (category_form && xy_form)
    return std::unexpected(invalid_value("c:ser", "category/value and x/y wrappers cannot be combined"));
  if (!seen_idx) return std::unexpected(missing_element("c:idx"));
  if (!seen_order) return std::unexpected(missing_element("c:order"));
  if (!seen_val) return std::unexpected(missing_element("c:val"));
  order_fragments_by_slot(s.fragments, 8);
  s.xy_form = xy_form;
  s.read_from_part = true;
  return s;
}

}  // namespace

// Reads one c:ser and records where it stood. Both the local name and the namespace must match, so
// a `ser` from another vocabulary is refused.
ChartResult<ChartSeriesModel> read_series_child(CapturedElement& element, const NamespaceScope& scope) {
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element("c:ser"));
  const xml::Event tag = **root;
  auto in = resolves_to(tag, kChartMlNamespace, scope);
  KAVLO_TRY(in);
  if (local_of(tag.name) != "ser" || !*in) return std::unexpected(unexpected_element(element_name_text(tag)));
  // c:idx is the first of the required children, so an empty series is reported as lacking it
  // without a walk.
  if (element.root_is_empty()) return std::unexpected(missing_element("c:idx"));
  auto series = read_series_element(element, tag, scope);
  KAVLO_TRY(series);
  auto bytes = element.capture();
  KAVLO_TRY(bytes);
  // The end is worked out from the captured length, so the span covers the whole element from its
  // start tag on, in the same offsets as tag.start.
  series->element_span = ByteSpan{tag.start, tag.start + bytes->size()};
  return series;
}

// For a caller that holds only the text of a series. The spans in the result then count from the
// CapturedElement made here, not from a surrounding part.
ChartResult<ChartSeriesModel> read_series_child(std::string_view text, const NamespaceScope& scope) {
  CapturedElement element(text);
  return read_series_child(element, scope);
}

}  // namespace kavlo::chart
