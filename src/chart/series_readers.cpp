// Readers of references with their point caches, data labels and series.
#include <cmath>

#include "chart/frame.h"
#include "chart/names.h"
#include "chart/readers.h"

namespace kavlo::chart {
namespace {

struct CacheRead {
  std::vector<std::string> texts;
  std::optional<std::string> format_code;
  PointCache cache;
};

ChartResult<CachePoint> read_cache_point(std::string_view text, const NamespaceScope& scope, std::string& point_text,
                                         std::uint32_t& idx) {
  CapturedElement element(text);
  auto root = element.root();
  KAVLO_TRY(root);
  if ((*root)->kind == xml::EventKind::EmptyTag) return std::unexpected(missing_element("c:v"));
  auto idx_text = find_chart_attribute(**root, "idx");
  KAVLO_TRY(idx_text);
  if (!*idx_text) return std::unexpected(invalid_attribute("pt", "idx", "<missing>"));
  const auto parsed = parse_unsigned(**idx_text, 0xFFFFFFFFu);
  if (!parsed) return std::unexpected(invalid_attribute("pt", "idx", **idx_text));
  idx = static_cast<std::uint32_t>(*parsed);
  CachePoint point;
  auto attributes = collect_chart_attributes_except(**root, "idx");
  KAVLO_TRY(attributes);
  point.attributes = std::move(*attributes);
  auto point_scope = push_scope(scope, **root);
  KAVLO_TRY(point_scope);
  bool seen_v = false;
  KAVLO_TRY(element.children(
      "c:pt",
      [&](const xml::Event& tag, std::string_view bytes) -> ChartResult<void> {
        auto local = chart_local_name(tag, *point_scope);
        KAVLO_TRY(local);
        if (*local && **local == "v") {
          if (seen_v) return std::unexpected(duplicate_element("c:v"));
          auto v = read_text_element(bytes, "v", *point_scope);
          KAVLO_TRY(v);
          point_text = std::move(v->text);
          point.value_attributes = std::move(v->attributes);
          point.value_fragments = std::move(v->fragments);
          seen_v = true;
          return {};
        }
        point.fragments.push_back(Fragment{std::string(bytes), seen_v ? 1u : 0u});
        return {};
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        point.fragments.push_back(Fragment{std::string(bytes), seen_v ? 1u : 0u});
        return {};
      }));
  if (!seen_v) return std::unexpected(missing_element("c:v"));
  order_fragments_by_slot(point.fragments, 1);
  return point;
}

ChartResult<CacheRead> read_point_cache(std::string_view text, std::string_view local, bool numeric,
                                        const NamespaceScope& scope) {
  CapturedElement element(text);
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element("c:" + std::string(local)));
  if ((*root)->kind == xml::EventKind::EmptyTag) return std::unexpected(missing_element("c:ptCount"));
  auto cache_scope = enter_chart_element(**root, scope);
  KAVLO_TRY(cache_scope);
  CacheRead out;
  auto attributes = collect_chart_attributes(**root);
  KAVLO_TRY(attributes);
  out.cache.attributes = std::move(*attributes);
  std::uint32_t position = 0;
  bool seen_count = false;
  std::uint64_t point_total = 0;
  const std::uint32_t base = numeric ? 3 : 2;
  KAVLO_TRY(element.children(
      "c:" + std::string(local),
      [&](const xml::Event& tag, std::string_view bytes) -> ChartResult<void> {
        auto name = chart_local_name(tag, *cache_scope);
        KAVLO_TRY(name);
        const std::string n = name->value_or("");
        if (*name && n == "ptCount") {
          if (seen_count) return std::unexpected(duplicate_element("c:ptCount"));
          auto count = read_u32_scalar(bytes, "ptCount");
          KAVLO_TRY(count);
          out.cache.point_count = count->first;
          out.cache.point_count_source = std::move(count->second);
          seen_count = true;
          position = std::max(position, numeric ? 2u : 1u);
          return {};
        }
        if (*name && numeric && n == "formatCode") {
          if (out.format_code) return std::unexpected(duplicate_element("c:formatCode"));
          auto code = read_text_element(bytes, "formatCode", *cache_scope);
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
          auto point = read_cache_point(bytes, *cache_scope, point_text, idx);
          KAVLO_TRY(point);
          out.cache.points.push_back(std::move(*point));
          out.cache.point_indexes.push_back(idx);
          out.texts.push_back(std::move(point_text));
          ++point_total;
          const std::uint64_t after = point_total - 1 + base;
          if (after > position) position = static_cast<std::uint32_t>(std::min<std::uint64_t>(after, 0xFFFFFFFFu));
          return {};
        }
        out.cache.fragments.push_back(Fragment{std::string(bytes), position});
        return {};
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        out.cache.fragments.push_back(Fragment{std::string(bytes), position});
        return {};
      }));
  if (!seen_count) return std::unexpected(missing_element("c:ptCount"));
  if (point_total > 0xFFFFFFFFu) return std::unexpected(invalid_value("c:ptCount", std::to_string(point_total)));
  if (out.cache.point_count < point_total)
    return std::unexpected(invalid_attribute("ptCount", "val", std::to_string(out.cache.point_count)));
  for (std::size_t k = 0; k < out.cache.point_indexes.size(); ++k) {
    const std::uint32_t idx = out.cache.point_indexes[k];
    if (idx >= out.cache.point_count || (k > 0 && idx <= out.cache.point_indexes[k - 1]))
      return std::unexpected(invalid_attribute("pt", "idx", std::to_string(idx)));
  }
  order_fragments_by_slot(out.cache.fragments, static_cast<std::uint32_t>(point_total + base - 1));
  out.cache.from_part = true;
  out.cache.format_code_absent = numeric && !out.format_code;
  return out;
}

struct ReferenceRead {
  TextElement formula;
  CacheRead cache;
  Attributes attributes;
  Fragments fragments;
};

ChartResult<ReferenceRead> read_reference_element(std::string_view text, std::string_view local,
                                                  std::string_view cache_local, bool numeric,
                                                  const NamespaceScope& scope) {
  CapturedElement element(text);
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element("c:" + std::string(local)));
  if (local_of((*root)->name) != local) return std::unexpected(unexpected_element(element_name_text(**root)));
  auto ref_scope = enter_chart_element(**root, scope);
  KAVLO_TRY(ref_scope);
  ReferenceRead out;
  auto attributes = collect_chart_attributes_except(**root, "xmlns:c");
  KAVLO_TRY(attributes);
  out.attributes = std::move(*attributes);
  bool seen_f = false, seen_cache = false;
  std::uint32_t slot = 0;
  KAVLO_TRY(element.children(
      "c:" + std::string(local),
      [&](const xml::Event& tag, std::string_view bytes) -> ChartResult<void> {
        auto name = chart_local_name(tag, *ref_scope);
        KAVLO_TRY(name);
        if (*name && **name == "f") {
          if (seen_f) return std::unexpected(duplicate_element("c:f"));
          auto f = read_text_element(bytes, "f", *ref_scope);
          KAVLO_TRY(f);
          out.formula = std::move(*f);
          seen_f = true;
          slot = std::max(slot, 1u);
          return {};
        }
        if (*name && **name == cache_local) {
          if (seen_cache) return std::unexpected(duplicate_element("c:" + std::string(cache_local)));
          auto cache = read_point_cache(bytes, cache_local, numeric, *ref_scope);
          KAVLO_TRY(cache);
          out.cache = std::move(*cache);
          seen_cache = true;
          slot = 2;
          return {};
        }
        out.fragments.push_back(Fragment{std::string(bytes), slot});
        return {};
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        out.fragments.push_back(Fragment{std::string(bytes), slot});
        return {};
      }));
  if (!seen_f) return std::unexpected(missing_element("c:f"));
  KAVLO_TRY(require_nonblank_chart_text(out.formula.text, "c:f"));
  if (!seen_cache) return std::unexpected(missing_element("c:" + std::string(cache_local)));
  order_fragments_by_slot(out.fragments, 2);
  return out;
}

}  // namespace

ChartResult<void> validate_number_reference(const NumberReference& r) {
  KAVLO_TRY(require_nonblank_chart_text(r.formula.text, "c:numRef/c:f"));
  if (r.format_code.empty()) return std::unexpected(invalid_value("c:formatCode", ""));
  KAVLO_TRY(check_chart_text_characters(r.format_code, "c:formatCode"));
  for (const double v : r.values)
    if (!std::isfinite(v)) return std::unexpected(invalid_value("c:v", format_chart_double(v)));
  return check_chart_u32_value(r.values.size(), "c:numCache");
}

ChartResult<StringReference> read_string_reference(std::string_view text, const NamespaceScope& scope) {
  auto read = read_reference_element(text, "strRef", "strCache", false, scope);
  KAVLO_TRY(read);
  StringReference out{std::move(read->formula), std::move(read->cache.texts), std::move(read->cache.cache),
                      std::move(read->attributes), std::move(read->fragments)};
  KAVLO_TRY(require_nonblank_chart_text(out.formula.text, "c:strRef/c:f"));
  for (const std::string& t : out.texts) KAVLO_TRY(check_chart_text_characters(t, "c:strCache/c:pt/c:v"));
  KAVLO_TRY(check_chart_u32_value(out.texts.size(), "c:strCache"));
  return out;
}

ChartResult<NumberReference> read_number_reference(std::string_view text, const NamespaceScope& scope) {
  auto read = read_reference_element(text, "numRef", "numCache", true, scope);
  KAVLO_TRY(read);
  NumberReference out;
  out.formula = std::move(read->formula);
  out.format_code = read->cache.format_code.value_or("General");
  out.cache = std::move(read->cache.cache);
  out.attributes = std::move(read->attributes);
  out.fragments = std::move(read->fragments);
  out.values.reserve(read->cache.texts.size());
  for (const std::string& t : read->cache.texts) {
    const auto value = parse_chart_double(t);
    if (!value) return std::unexpected(invalid_value("c:v", t));
    out.values.push_back(*value);
  }
  KAVLO_TRY(validate_number_reference(out));
  return out;
}

// --- data labels

namespace {

std::optional<DataLabelPosition> parse_data_label_position(std::string_view t) {
  static constexpr std::string_view kTokens[] = {"bestFit", "b", "ctr", "inBase", "inEnd", "l", "outEnd", "r", "t"};
  for (std::size_t i = 0; i < std::size(kTokens); ++i)
    if (t == kTokens[i]) return static_cast<DataLabelPosition>(i);
  return std::nullopt;
}

}  // namespace

ChartResult<DataLabels> read_data_labels(std::string_view text, const NamespaceScope& scope) {
  CapturedElement element(text);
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
  auto own_scope = push_scope(scope, tag);
  KAVLO_TRY(own_scope);
  auto start = read_chart_start_tag(tag, *own_scope);
  KAVLO_TRY(start);
  out.start_tag = std::move(*start);
  if (element.root_is_empty()) return out;
  KAVLO_TRY(bind_chart_prefix(tag, "a", kDrawingMlNamespace));
  KAVLO_TRY(require_scope_binding(*own_scope, "c", kChartMlNamespace, tag));
  std::uint32_t high = 0;
  auto retain = [&](std::string_view bytes, std::uint32_t slot) {
    out.fragments.push_back(Fragment{std::string(bytes), slot});
    high = std::max(high, slot);
  };
  auto flag = [&](LabelFlag& field, std::string_view bytes, std::string_view local,
                  std::uint32_t position) -> ChartResult<void> {
    if (field.source) return std::unexpected(duplicate_element("c:" + std::string(local)));
    auto read = read_boolean_scalar(bytes, local);
    KAVLO_TRY(read);
    field.value = read->first;
    field.source = std::move(read->second);
    high = std::max(high, position + 1);
    return {};
  };
  KAVLO_TRY(element.children(
      "c:dLbls",
      [&](const xml::Event& child, std::string_view bytes) -> ChartResult<void> {
        auto name = chart_local_name(child, *own_scope);
        KAVLO_TRY(name);
        const std::string n = name->value_or("");
        if (!*name) {
          retain(bytes, high);
          return {};
        }
        if (n == "numFmt") {
          if (out.number_format) return std::unexpected(duplicate_element("c:numFmt"));
          auto f = read_number_format_element(bytes);
          KAVLO_TRY(f);
          out.number_format = std::move(*f);
          high = std::max(high, 1u);
        } else if (n == "dLblPos") {
          if (out.label_position) return std::unexpected(duplicate_element("c:dLblPos"));
          auto read = read_scalar_element(bytes, "dLblPos");
          KAVLO_TRY(read);
          if (!read->val) return std::unexpected(invalid_attribute("dLblPos", "val", "<missing>"));
          const auto position = parse_data_label_position(*read->val);
          if (!position) return std::unexpected(invalid_attribute("dLblPos", "val", *read->val));
          out.label_position = *position;
          out.label_position_source = std::move(read->element);
          high = std::max(high, 2u);
        } else if (n == "showLegendKey") {
          return flag(out.show_legend_key, bytes, n, 2);
        } else if (n == "showVal") {
          return flag(out.show_value, bytes, n, 3);
        } else if (n == "showCatName") {
          return flag(out.show_category_name, bytes, n, 4);
        } else if (n == "showSerName") {
          return flag(out.show_series_name, bytes, n, 5);
        } else if (n == "showPercent") {
          return flag(out.show_percent, bytes, n, 6);
        } else if (n == "showBubbleSize") {
          return flag(out.show_bubble_size, bytes, n, 7);
        } else if (n == "separator") {
          if (out.separator) return std::unexpected(duplicate_element("c:separator"));
          auto s = read_text_element(bytes, "separator", *own_scope);
          KAVLO_TRY(s);
          out.separator = std::move(*s);
          high = std::max(high, 9u);
        } else if (n == "dLbl" || n == "delete") {
          out.fragments.push_back(Fragment{std::string(bytes), 0});
        } else if (n == "spPr" || n == "txPr") {
          retain(bytes, 1);
          high = std::max(high, 1u);
        } else if (n == "showLeaderLines" || n == "leaderLines" || n == "extLst") {
          retain(bytes, 9);
        } else {
          retain(bytes, high);
        }
        return {};
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        retain(bytes, high);
        return {};
      }));
  order_fragments_by_slot(out.fragments, 9);
  if (out.number_format) KAVLO_TRY(check_number_format_code(out.number_format->format_code));
  if (out.separator) KAVLO_TRY(check_chart_text_characters(out.separator->text, "c:separator"));
  return out;
}

// --- series

namespace {

struct WrapperRead {
  std::optional<std::pair<std::string, std::string>> reference;  // (local name, text)
  Attributes attributes;
  Fragments fragments;
  NamespaceScope scope;
};

ChartResult<WrapperRead> read_data_reference(std::string_view text, std::string_view wrapper,
                                             std::initializer_list<std::string_view> allowed,
                                             const NamespaceScope& scope) {
  CapturedElement element(text);
  auto root = element.root();
  KAVLO_TRY(root);
  WrapperRead out;
  if (*root == nullptr || element.root_is_empty()) {
    out.scope = scope;
    return out;
  }
  auto own_scope = enter_chart_element(**root, scope);
  KAVLO_TRY(own_scope);
  out.scope = *own_scope;
  auto attributes = collect_chart_attributes(**root);
  KAVLO_TRY(attributes);
  out.attributes = std::move(*attributes);
  std::uint32_t slot = 0;
  KAVLO_TRY(element.children(
      "c:" + std::string(wrapper),
      [&](const xml::Event& tag, std::string_view bytes) -> ChartResult<void> {
        auto name = chart_local_name(tag, *own_scope);
        KAVLO_TRY(name);
        bool is_allowed = false;
        if (*name)
          for (std::string_view a : allowed) is_allowed = is_allowed || **name == a;
        if (is_allowed) {
          if (out.reference)
            return std::unexpected(duplicate_element("c:" + std::string(wrapper) + " reference"));
          out.reference.emplace(**name, std::string(bytes));
          slot = 1;
          return {};
        }
        out.fragments.push_back(Fragment{std::string(bytes), slot});
        return {};
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        out.fragments.push_back(Fragment{std::string(bytes), slot});
        return {};
      }));
  order_fragments_by_slot(out.fragments, 1);
  return out;
}

ChartResult<ChartDataSource> finish_source(WrapperRead&& wrapper) {
  ChartDataSource source;
  source.attributes = std::move(wrapper.attributes);
  source.fragments = std::move(wrapper.fragments);
  if (wrapper.reference->first == "strRef") {
    auto r = read_string_reference(wrapper.reference->second, wrapper.scope);
    KAVLO_TRY(r);
    source.reference = std::move(*r);
  } else {
    auto r = read_number_reference(wrapper.reference->second, wrapper.scope);
    KAVLO_TRY(r);
    source.reference = std::move(*r);
  }
  return source;
}

std::optional<std::uint32_t> series_fixed_slot(std::string_view n) {
  if (n == "invertIfNegative" || n == "pictureOptions" || n == "marker" || n == "explosion" || n == "dPt") return 4;
  if (n == "trendline" || n == "errBars") return 5;
  if (n == "shape" || n == "smooth") return 7;
  if (n == "extLst") return 8;
  return std::nullopt;
}

ChartResult<ChartSeriesModel> read_series_element(CapturedElement& element, const xml::Event& tag,
                                                  const NamespaceScope& scope) {
  KAVLO_TRY(bind_chart_prefix(tag, "a", kDrawingMlNamespace));
  auto own_scope = push_scope(scope, tag);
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
  auto retain = [&](std::string_view bytes, std::uint32_t slot) {
    s.fragments.push_back(Fragment{std::string(bytes), slot});
    position = std::max(position, slot);
  };
  auto raise = [&](std::uint32_t p) { position = std::max(position, p); };
  KAVLO_TRY(element.children(
      "c:ser",
      [&](const xml::Event& child, std::string_view bytes) -> ChartResult<void> {
        auto name = chart_local_name(child, *own_scope);
        KAVLO_TRY(name);
        if (!*name) {
          retain(bytes, position);
          return {};
        }
        const std::string& n = **name;
        if (n == "idx" || n == "order") {
          auto v = read_u32_scalar(bytes, n);
          KAVLO_TRY(v);
          bool& seen = n == "idx" ? seen_idx : seen_order;
          if (seen) return std::unexpected(duplicate_element("c:" + n));
          seen = true;
          (n == "idx" ? s.idx : s.order) = v->first;
          (n == "idx" ? s.idx_source : s.order_source) = std::move(v->second);
          raise(n == "idx" ? 1 : 2);
        } else if (n == "tx") {
          if (seen_tx) return std::unexpected(duplicate_element("c:tx"));
          seen_tx = true;
          auto w = read_data_reference(bytes, "tx", {"strRef"}, *own_scope);
          KAVLO_TRY(w);
          if (w->reference) {
            auto source = finish_source(std::move(*w));
            KAVLO_TRY(source);
            s.tx = std::move(*source);
          } else {
            retain(bytes, 2);
            s.tx_retained = true;
          }
          raise(3);
        } else if (n == "spPr") {
          auto p = read_chart_shape_properties(bytes, *own_scope);
          KAVLO_TRY(p);
          if (s.shape_properties) return std::unexpected(duplicate_element("c:spPr"));
          s.shape_properties = std::move(*p);
          raise(4);
        } else if (n == "dLbls") {
          auto d = read_data_labels(bytes, *own_scope);
          KAVLO_TRY(d);
          if (s.data_labels) return std::unexpected(duplicate_element("c:dLbls"));
          s.data_labels = std::move(*d);
          raise(5);
        } else if (n == "cat" || n == "xVal") {
          if (seen_cat) return std::unexpected(duplicate_element("c:" + n));
          seen_cat = true;
          (n == "cat" ? category_form : xy_form) = true;
          auto w = n == "cat" ? read_data_reference(bytes, n, {"strRef", "numRef"}, *own_scope)
                              : read_data_reference(bytes, n, {"numRef"}, *own_scope);
          KAVLO_TRY(w);
          if (w->reference) {
            auto source = finish_source(std::move(*w));
            KAVLO_TRY(source);
            s.category_source = std::move(*source);
          } else if (n == "cat") {
            retain(bytes, 5);
            s.category_retained = true;
          } else {
            return std::unexpected(missing_element("c:xVal/c:numRef"));
          }
          raise(6);
        } else if (n == "val" || n == "yVal") {
          (n == "val" ? category_form : xy_form) = true;
          auto w = read_data_reference(bytes, n, {"numRef"}, *own_scope);
          KAVLO_TRY(w);
          if (!w->reference) return std::unexpected(missing_element("c:" + n + "/c:numRef"));
          auto source = finish_source(std::move(*w));
          KAVLO_TRY(source);
          if (seen_val) return std::unexpected(duplicate_element("c:val or c:yVal"));
          seen_val = true;
          s.value_source = std::move(*source);
          raise(7);
        } else if (n == "bubbleSize") {
          if (seen_bubble) return std::unexpected(duplicate_element("c:bubbleSize"));
          seen_bubble = true;
          auto w = read_data_reference(bytes, n, {"numRef"}, *own_scope);
          KAVLO_TRY(w);
          if (w->reference) {
            auto source = finish_source(std::move(*w));
            KAVLO_TRY(source);
            s.bubble_size_source = std::move(*source);
          } else {
            retain(bytes, 7);
            s.bubble_size_retained = true;
          }
          raise(8);
        } else if (const auto slot = series_fixed_slot(n)) {
          retain(bytes, *slot);
        } else {
          retain(bytes, position);
        }
        return {};
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        retain(bytes, position);
        return {};
      }));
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

ChartResult<ChartSeriesModel> read_series_child(std::string_view text, const NamespaceScope& scope) {
  CapturedElement element(text);
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element("c:ser"));
  const xml::Event tag = **root;
  auto in = resolves_to(tag, kChartMlNamespace, scope);
  KAVLO_TRY(in);
  if (local_of(tag.name) != "ser" || !*in) return std::unexpected(unexpected_element(element_name_text(tag)));
  if (element.root_is_empty()) return std::unexpected(missing_element("c:idx"));
  return read_series_element(element, tag, scope);
}

}  // namespace kavlo::chart
