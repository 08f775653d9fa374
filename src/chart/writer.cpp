/*
 * Serializes the chart model to XML by appending to one string, weaving modelled values together
 * with the raw fragments kept from the source. Each fragment carries a slot number naming the gap
 * between children where it belongs, so the writers call slot() in ascending order between the
 * children they emit. Control runs from the chart space through the plot area to families and
 * axes, and from families to series, data sources and cached points. When the number or order of
 * series, axis ids or points changes, matching and gap rules decide where the old fragments go.
 * Errors return early, and the public functions then return the error instead of the partly built
 * string.
 */
#include "chart/writer.h"

#include <algorithm>

#include "base/number_text.h"
#include "chart/frame.h"
#include "chart/names.h"
#include "chart/readers.h"
#include "dml/text/text_body.h"
#include "xml/writer.h"

namespace kavlo::chart {
namespace {

// The leading space lets calls be chained straight after a tag name. Quotes in the value are
// escaped because the value stands between double quotes; the name is written as given.
void attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  xml::append_escaped(out, value, xml::kEscapeQuotes);
  out += '"';
}

// Appends in list order without looking for repeats. XML forbids two attributes of one name on a
// tag, so the list must not hold a name the caller has already written.
void attributes(std::string& out, const Attributes& list) {
  for (const auto& [n, v] : list) attribute(out, n, v);
}

// Binds the prefixes c, a and r on the element being opened, so markup inside it can use them
// without relying on an ancestor. Call it between the tag name and the closing bracket.
void fixed_declarations(std::string& out) {
  attribute(out, "xmlns:c", kChartMlNamespace);
  attribute(out, "xmlns:a", kDrawingMlNamespace);
  attribute(out, "xmlns:r", kRelationshipsNamespace);
}

// Writes all fragments of one slot in their list order, as raw markup without escaping. A slot
// with no fragments writes nothing, so callers need not test first.
void slot(std::string& out, const Fragments& fragments, std::uint32_t s) {
  for (const Fragment& f : fragments)
    if (f.slot == s) out += f.bytes;
}

// Both ends are included, and a range whose start lies above its end writes nothing; write_family
// relies on that for its tail.
void slots(std::string& out, const Fragments& fragments, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t s = from; s <= to; ++s) slot(out, fragments, s);
}

// Writes a val-carrying element. The current value comes first, then the source element's other
// attributes and its raw content, so an edit changes the value and keeps the rest. A null source
// gives the bare self-closing form.
void val_element(std::string& out, std::string_view name, std::string_view val, const ScalarElement* source) {
  out += '<';
  out += name;
  attribute(out, "val", val);
  if (source) attributes(out, source->attributes);
  if (source && !source->content.empty()) {
    out += '>';
    for (const std::string& c : source->content) out += c;
    out += "</";
    out += name;
    out += '>';
  } else {
    out += "/>";
  }
}

const ScalarElement* source_of(const std::optional<ScalarElement>& s) { return s ? &*s : nullptr; }

// Written "1" when true, "0" when false and the source had it, else not.
void flag_element(std::string& out, std::string_view name, bool value, const std::optional<ScalarElement>& source) {
  if (!value && !source) return;
  val_element(out, name, value ? "1" : "0", source_of(source));
}

// Writes an element back from its attributes and raw children. Only slot 0 is looked at: with
// nothing there the tag closes itself, even if fragments exist in other slots.
void opaque_element(std::string& out, std::string_view name, const Attributes& attrs, const Fragments& children) {
  out += '<';
  out += name;
  attributes(out, attrs);
  bool any = false;
  for (const Fragment& f : children) any = any || f.slot == 0;
  if (!any) {
    out += "/>";
    return;
  }
  out += '>';
  slot(out, children, 0);
  out += "</";
  out += name;
  out += '>';
}

// Slot 0 of the source goes before the text and slot 1 after it. The caller's text is what gets
// written, not source->text, and empty text still yields a start and end tag pair.
void text_element(std::string& out, std::string_view name, std::string_view text, const TextElement* source) {
  out += '<';
  out += name;
  if (source) attributes(out, source->attributes);
  out += '>';
  if (source) slot(out, source->fragments, 0);
  xml::append_escaped(out, text, xml::kEscapeQuotes);
  if (source) slot(out, source->fragments, 1);
  out += "</";
  out += name;
  out += '>';
}

// Delegates to the drawing writer and wraps its error in the chart error type, so callers here
// deal with a single error type.
ChartResult<void> chart_shape_properties(std::string& out, const dml::ShapeProperties& p) {
  if (auto w = dml::write_shape_properties_preserving(out, p, "c:spPr"); !w)
    return std::unexpected(ChartError::ShapeProperties{std::move(w.error())});
  return {};
}

// The same body writer serves two elements: the name is c:rich inside a title and c:txPr for
// default text properties.
ChartResult<void> write_text_properties(std::string& out, const dml::text::TextBody& body, std::string_view name) {
  if (auto w = dml::text::write_text_body_fragment(out, body, name); !w)
    return std::unexpected(ChartError::Text{std::move(w.error())});
  return {};
}

// A title without modelled rich text is written back as raw children, all from slot 0. With rich
// text, c:tx is rebuilt from the model, slot 0 goes before it and slot 1 after it.
ChartResult<void> write_title(std::string& out, const ChartTitle& title) {
  if (!title.rich_text) {
    opaque_element(out, "c:title", title.element.attributes, title.element.children);
    return {};
  }
  out += "<c:title";
  attributes(out, title.element.attributes);
  out += '>';
  slot(out, title.element.children, 0);
  out += "<c:tx>";
  KAVLO_TRY(write_text_properties(out, *title.rich_text, "c:rich"));
  out += "</c:tx>";
  slot(out, title.element.children, 1);
  out += "</c:title>";
  return {};
}

// Both formatCode and sourceLinked are written even when they hold ordinary values; the extra
// attributes and raw content follow.
void number_format(std::string& out, const NumberFormat& f) {
  out += "<c:numFmt";
  attribute(out, "formatCode", f.format_code);
  attribute(out, "sourceLinked", f.source_linked ? "1" : "0");
  attributes(out, f.attributes);
  if (f.content.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const std::string& c : f.content) out += c;
  out += "</c:numFmt>";
}

// Chooses the point count and the idx of each point. While the number of points still equals that
// of the cache read from the part, its sparse numbering is kept: a count of 5 with indexes 0, 2, 4
// and three values stays so. With four values the old indexes no longer fit, and the result is
// count 4 with 0, 1, 2, 3.
ChartResult<std::pair<std::uint32_t, std::vector<std::uint32_t>>> cache_point_indexes(const PointCache& cache,
                                                                                     std::size_t n) {
  if (n == cache.point_indexes.size() && cache.from_part) return std::pair{cache.point_count, cache.point_indexes};
  // The count and indexes are 32-bit, so this bound must come before the casts below, which would
  // otherwise cut the value short.
  if (n > 0xFFFFFFFFu) return std::unexpected(invalid_value("c:ptCount", std::to_string(n)));
  std::vector<std::uint32_t> dense(n);
  for (std::size_t i = 0; i < n; ++i) dense[i] = static_cast<std::uint32_t>(i);
  return std::pair{static_cast<std::uint32_t>(n), std::move(dense)};
}

// Writes one cached point. With a source point, its attributes and surrounding fragments are kept
// and only idx and text come from the arguments; a null source gives a plain point.
void cache_point(std::string& out, std::uint32_t idx, std::string_view text, const CachePoint* source) {
  out += "<c:pt";
  attribute(out, "idx", std::to_string(idx));
  if (source) attributes(out, source->attributes);
  out += '>';
  if (source) slot(out, source->fragments, 0);
  // Carries just the attributes and fragments of the old c:v. Its text stays empty because
  // text_element takes the new text as a separate argument.
  TextElement v;
  if (source) v = TextElement{std::string(), source->value_attributes, source->value_fragments};
  text_element(out, "c:v", text, source ? &v : nullptr);
  if (source) slot(out, source->fragments, 1);
  out += "</c:pt>";
}

// The cache points with their gap slots, from `first_gap` (slot before point 0).
ChartResult<void> cache_points(std::string& out, const PointCache& cache, const std::vector<std::string>& texts,
                               std::uint32_t first_gap) {
  auto numbering = cache_point_indexes(cache, texts.size());
  KAVLO_TRY(numbering);
  const std::size_t c = cache.points.size(), n = texts.size();
  for (std::size_t k = 0; k < n; ++k) {
    // Gap k comes before point k only while the source had a point k. Points added past the
    // source's end have no gap of their own.
    if (k < c) slot(out, cache.fragments, first_gap + static_cast<std::uint32_t>(k));
    cache_point(out, numbering->second[k], texts[k], k < c ? &cache.points[k] : nullptr);
  }
  // Writes the gaps left over, so fragments around removed points survive. With first_gap 1, three
  // source points and one new value, slot 1 precedes the point and slots 2, 3 and 4 follow it.
  // With two source points and four values, slots 1 and 2 precede the first two points and slot 3
  // follows the last.
  for (std::size_t s = first_gap + std::min(c, n); s <= first_gap + c; ++s)
    slot(out, cache.fragments, static_cast<std::uint32_t>(s));
  return {};
}

// The opening of a cell reference and its cache: `<c:strRef>` or
// `<c:numRef>` with its formula, then the cache's start tag and what stood
// before its first child.
template <class Reference>
void open_reference(std::string& out, std::string_view reference_tag, std::string_view cache_tag,
                    const Reference& r, bool standalone) {
  out += '<';
  out += reference_tag;
  // A standalone reference has no parent that binds the c prefix, so it must declare the prefix
  // itself.
  if (standalone) attribute(out, "xmlns:c", kChartMlNamespace);
  attributes(out, r.attributes);
  out += '>';
  // Reference slot 0 lies before the formula and slot 1 between formula and cache. The caller
  // writes slot 2 after closing the cache, and must close both elements opened here.
  slot(out, r.fragments, 0);
  text_element(out, "c:f", r.formula.text, &r.formula);
  slot(out, r.fragments, 1);
  out += '<';
  out += cache_tag;
  attributes(out, r.cache.attributes);
  out += '>';
  slot(out, r.cache.fragments, 0);
}

// The checks and the numbering come before the first append, so a bad formula, text or count fails
// without adding markup.
ChartResult<void> string_reference(std::string& out, const StringReference& r, bool standalone) {
  KAVLO_TRY(require_nonblank_chart_text(r.formula.text, "c:strRef/c:f"));
  for (const std::string& t : r.texts) KAVLO_TRY(check_chart_text_characters(t, "c:strCache/c:pt/c:v"));
  KAVLO_TRY(check_chart_u32_value(r.texts.size(), "c:strCache"));
  // c:ptCount stands ahead of the points, so the numbering is needed here already. cache_points
  // derives it again from the same inputs, which keeps the count and the indexes in agreement.
  auto numbering = cache_point_indexes(r.cache, r.texts.size());
  KAVLO_TRY(numbering);
  open_reference(out, "c:strRef", "c:strCache", r, standalone);
  val_element(out, "c:ptCount", std::to_string(numbering->first), &r.cache.point_count_source);
  // Point gaps start at slot 1, because open_reference has used slot 0 of the cache for what stood
  // before c:ptCount.
  KAVLO_TRY(cache_points(out, r.cache, r.texts, 1));
  out += "</c:strCache>";
  slot(out, r.fragments, 2);
  out += "</c:strRef>";
  return {};
}

// Works like string_reference, but the cache also has a c:formatCode child. That adds one gap, so
// slot 1 falls before c:ptCount and the point gaps start at 2.
ChartResult<void> number_reference(std::string& out, const NumberReference& r, bool standalone) {
  KAVLO_TRY(validate_number_reference(r));
  auto numbering = cache_point_indexes(r.cache, r.values.size());
  KAVLO_TRY(numbering);
  open_reference(out, "c:numRef", "c:numCache", r, standalone);
  // The format code is left out only when it is General and the source cache had none. A General
  // that the source spelled out is written again, and any other code is written regardless.
  if (!(r.format_code == "General" && r.cache.format_code_absent)) {
    TextElement code{std::string(), r.cache.format_code_attributes, r.cache.format_code_fragments};
    text_element(out, "c:formatCode", r.format_code, &code);
  }
  slot(out, r.cache.fragments, 1);
  val_element(out, "c:ptCount", std::to_string(numbering->first), &r.cache.point_count_source);
  std::vector<std::string> texts;
  texts.reserve(r.values.size());
  // Values become text first, so numbers and strings share cache_points and its gap handling.
  for (const double v : r.values) texts.push_back(base::shortest_decimal(v));
  KAVLO_TRY(cache_points(out, r.cache, texts, 2));
  out += "</c:numCache>";
  slot(out, r.fragments, 2);
  out += "</c:numRef>";
  return {};
}

// Wraps a string or number reference in the element named by the caller, such as c:cat or c:val.
// The reference is not standalone, since the enclosing series has already bound the prefixes.
ChartResult<void> data_source(std::string& out, std::string_view name, const ChartDataSource& source) {
  out += '<';
  out += name;
  attributes(out, source.attributes);
  out += '>';
  slot(out, source.fragments, 0);
  if (const auto* s = std::get_if<StringReference>(&source.reference)) KAVLO_TRY(string_reference(out, *s, false));
  else KAVLO_TRY(number_reference(out, std::get<NumberReference>(source.reference), false));
  slot(out, source.fragments, 1);
  out += "</";
  out += name;
  out += '>';
  return {};
}

// Writes c:dLbls with slots 0 to 9 between its children. Pass standalone as true to put the prefix
// declarations on the element itself, as plot families do; a series passes false because its own
// start tag carries them.
ChartResult<void> data_labels(std::string& out, const DataLabels& d, bool standalone) {
  // Format code and separator are checked before the start tag is appended, although the separator
  // is written near the end.
  if (d.number_format) KAVLO_TRY(check_number_format_code(d.number_format->format_code));
  if (d.separator) KAVLO_TRY(check_chart_text_characters(d.separator->text, "c:separator"));
  // Indexed by the enum's integer value, so the names must stay in the order of the enumerators.
  // The same holds for the other name tables in the writers below.
  static constexpr std::string_view kPositions[] = {"bestFit", "b", "ctr", "inBase", "inEnd", "l", "outEnd", "r", "t"};
  out += "<c:dLbls";
  if (standalone) fixed_declarations(out);
  attributes(out, d.start_tag.namespace_bindings);
  attributes(out, d.start_tag.attributes);
  out += '>';
  slot(out, d.fragments, 0);
  if (d.number_format) number_format(out, *d.number_format);
  slot(out, d.fragments, 1);
  if (d.label_position)
    val_element(out, "c:dLblPos", kPositions[static_cast<int>(*d.label_position)], source_of(d.label_position_source));
  slot(out, d.fragments, 2);
  // The array order is the order of output. The gap after flag i is slot 3 + i, so slot 3 follows
  // c:showLegendKey and slot 8 follows c:showBubbleSize; a flag inserted here would shift the
  // numbers after it.
  const std::pair<std::string_view, const LabelFlag*> flags[] = {
      {"c:showLegendKey", &d.show_legend_key},   {"c:showVal", &d.show_value},
      {"c:showCatName", &d.show_category_name}, {"c:showSerName", &d.show_series_name},
      {"c:showPercent", &d.show_percent},       {"c:showBubbleSize", &d.show_bubble_size}};
  for (std::uint32_t i = 0; i < 6; ++i) {
    flag_element(out, flags[i].first, flags[i].second->value, flags[i].second->source);
    slot(out, d.fragments, 3 + i);
  }
  if (d.separator) text_element(out, "c:separator", d.separator->text, &*d.separator);
  slot(out, d.fragments, 9);
  out += "</c:dLbls>";
  return {};
}

// Keeps the source's own spelling as long as it still parses to the current value, and formats the
// number only after a change. The accepted range spans signed and unsigned 32-bit ids.
void axis_id(std::string& out, std::string_view name, std::int64_t value, const IdSource* source) {
  const bool same = source && parse_signed(source->text, -2147483648LL, 4294967295LL) == value;
  val_element(out, name, same ? source->text : std::to_string(value), source ? &source->element : nullptr);
}

// For each source position, the new index that takes its place.
std::vector<std::optional<std::size_t>> match_keys(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& source,
                                                   const std::vector<std::pair<std::uint32_t, std::uint32_t>>& fresh) {
  const std::size_t m = source.size(), n = fresh.size();
  std::vector<std::optional<std::size_t>> map(m);
  // Marks new items already claimed, so no two source positions map to the same one. When the
  // source is longer than the new list, some positions stay empty.
  std::vector<bool> taken(n, false);
  // Equal keys at the same position are paired first, so items with duplicate keys keep their own
  // places instead of taking each other's.
  for (std::size_t i = 0; i < std::min(m, n); ++i)
    if (source[i] == fresh[i]) map[i] = i, taken[i] = true;
  // Next, equal keys at any position, which follows items that moved. With source keys (0,0),
  // (1,1), (2,2) and new keys (1,1), (2,2), the map becomes none, 0, 1.
  for (std::size_t i = 0; i < m; ++i) {
    if (map[i]) continue;
    for (std::size_t j = 0; j < n; ++j)
      if (!taken[j] && fresh[j] == source[i]) {
        map[i] = j, taken[j] = true;
        break;
      }
  }
  // No key matches from here on, so an item whose key was changed in place is assumed to keep its
  // position if that is free.
  for (std::size_t i = 0; i < m; ++i)
    if (!map[i] && i < n && !taken[i]) map[i] = i, taken[i] = true;
  // Finally, what is left takes the first free new item, in order.
  for (std::size_t i = 0; i < m; ++i) {
    if (map[i]) continue;
    for (std::size_t j = 0; j < n; ++j)
      if (!taken[j]) {
        map[i] = j, taken[j] = true;
        break;
      }
  }
  return map;
}

// Writes `count` new items with the gap slots base..base+m of the source
// positions around them; `item(k)` writes new item k.
template <class Item>
ChartResult<void> region(std::string& out, const Fragments& fragments, std::uint32_t base,
                         const std::vector<std::optional<std::size_t>>& map, std::size_t count, Item&& item) {
  // The m source positions have m + 1 gaps, one before each and one after the last. Each gap gets
  // one moment between 0 and count, so its fragments are written once however the items were moved
  // or dropped.
  const std::size_t m = map.size();
  // The moment (number of new items written) at which gap slot base+i is due.
  std::vector<std::size_t> due(m + 1, count);
  // The opening gap stays at the front even when the first source item is gone.
  due[0] = 0;
  // A gap moves with the item that replaces its source position, or with the next position that
  // still has one; failing that it waits for the end. For the map none, 0, 1 and two items, gaps 0
  // and 1 precede item 0, gap 2 precedes item 1 and gap 3 closes.
  for (std::size_t i = 1; i < m; ++i) {
    for (std::size_t p = i; p < m; ++p)
      if (map[p]) {
        due[i] = *map[p];
        break;
      }
  }
  // Runs one step past the last item so gaps due at count are written too. Gaps due at the same
  // moment come out in slot order.
  for (std::size_t written = 0; written <= count; ++written) {
    for (std::size_t i = 0; i <= m; ++i)
      if (due[i] == written) slot(out, fragments, base + static_cast<std::uint32_t>(i));
    if (written < count) KAVLO_TRY(item(written));
  }
  return {};
}

// Pairs axis ids as match_keys pairs series, but looks for equal ids anywhere straight away and
// tries the same position only for the first two. Source 10, 20 against new 20, 30 gives 20 to
// index 0, and 10 then takes the free index 1.
std::vector<std::optional<std::size_t>> match_axis_ids(const std::vector<std::int64_t>& source,
                                                       const std::vector<std::int64_t>& fresh) {
  std::vector<std::optional<std::size_t>> map(source.size());
  std::vector<bool> taken(fresh.size(), false);
  for (std::size_t i = 0; i < source.size(); ++i)
    for (std::size_t j = 0; j < fresh.size(); ++j)
      if (!taken[j] && source[i] == fresh[j]) {
        map[i] = j, taken[j] = true;
        break;
      }
  for (std::size_t i = 0; i < std::min<std::size_t>(2, source.size()); ++i)
    if (!map[i] && i < fresh.size() && !taken[i]) map[i] = i, taken[i] = true;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (map[i]) continue;
    for (std::size_t j = 0; j < fresh.size(); ++j)
      if (!taken[j]) {
        map[i] = j, taken[j] = true;
        break;
      }
  }
  return map;
}

// Writes one plot family. Slots are numbered against the source: its m series occupy m + 1 gaps,
// so later slots are given as m plus a constant. In a bar family slots 0 and 1 surround c:barDir,
// the series use 2 to m + 2, and m + 3 follows the data labels.
ChartResult<void> write_family(std::string& out, const PlotFamily& f, const PlotFamilySource* src) {
  using Option = PlotFamilySource::Option;
  KAVLO_TRY(validate_plot_family(f));
  // The retained slots and options have meaning only for the kind they were read from, so another
  // kind is refused rather than written with misplaced fragments.
  if (src && src->kind != f.kind)
    return std::unexpected(
        invalid_value("c:plotArea", "a parsed plot family cannot be replaced while preserved payload remains"));
  // A family without a source uses one shared empty record, so m is 0, the fragments are empty and
  // the code below needs no null tests. It is never deleted, so the reference stays valid for the
  // life of the program.
  static const PlotFamilySource& kNone = *new PlotFamilySource{};
  const PlotFamilySource& s = src ? *src : kNone;
  const Fragments& fr = s.retained;
  const auto opt = [&](Option o) { return source_of(s.option(o)); };
  // Counts the source's series, not f.series: adding or removing a series must not shift the slot
  // numbers of the fragments.
  const std::uint32_t m = static_cast<std::uint32_t>(s.series_keys.size());
  const std::string name = "c:" + std::string(family_local_name(f.kind));
  out += '<';
  out += name;
  attributes(out, s.attributes);
  out += '>';
  std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
  for (const ChartSeriesModel& ser : f.series) keys.emplace_back(ser.idx, ser.order);
  const bool scatter = f.kind == PlotFamilyKind::Scatter;
  auto series_region = [&](std::uint32_t base) -> ChartResult<void> {
    return region(out, fr, base, match_keys(s.series_keys, keys), f.series.size(), [&](std::size_t k) -> ChartResult<void> {
      const ChartSeriesModel& ser = f.series[k];
      // Scatter series take the x/y element names in any case, bar and line series only when
      // marked so, and the other kinds use category and value names.
      const bool xy = scatter || ((f.kind == PlotFamilyKind::Bar || f.kind == PlotFamilyKind::Line) && ser.xy_form);
      auto written = write_chart_series(ser, xy);
      KAVLO_TRY(written);
      out += *written;
      return {};
    });
  };
  auto labels = [&]() -> ChartResult<void> {
    if (f.data_labels) KAVLO_TRY(data_labels(out, *f.data_labels, true));
    return {};
  };
  auto axis_region = [&](std::uint32_t base) -> ChartResult<void> {
    return region(out, fr, base, match_axis_ids(s.axis_ids, f.axis_ids), f.axis_ids.size(),
                  [&](std::size_t k) -> ChartResult<void> {
                    const IdSource* source = nullptr;
                    // Inverts the match: finds the source position that maps to new id k, so its
                    // spelling and attributes are reused. A new id claimed by no position keeps a
                    // null source.
                    const auto map = match_axis_ids(s.axis_ids, f.axis_ids);
                    for (std::size_t i = 0; i < map.size(); ++i)
                      if (map[i] == k) source = &s.axis_id_sources[i];
                    // Accepts the same range that axis_id parses, from the lowest signed to the
                    // highest unsigned 32-bit value.
                    if (f.axis_ids[k] < -2147483648LL || f.axis_ids[k] > 4294967295LL)
                      return std::unexpected(invalid_value("c:axId", std::to_string(f.axis_ids[k])));
                    axis_id(out, "c:axId", f.axis_ids[k], source);
                    return {};
                  });
  };
  static constexpr std::string_view kBarGroupings[] = {"clustered", "percentStacked", "stacked", "standard"};
  static constexpr std::string_view kGroupings[] = {"percentStacked", "stacked", "standard"};
  static constexpr std::string_view kScatterStyles[] = {"line", "lineMarker", "marker", "none", "smooth", "smoothMarker"};
  static constexpr std::string_view kRadarStyles[] = {"filled", "marker", "standard"};
  switch (f.kind) {
    case PlotFamilyKind::Bar:
      slot(out, fr, 0);
      val_element(out, "c:barDir", f.direction == BarDirection::Col ? "col" : "bar", opt(Option::BarDir));
      slot(out, fr, 1);
      val_element(out, "c:grouping", kBarGroupings[static_cast<int>(f.bar_grouping)], opt(Option::Grouping));
      KAVLO_TRY(series_region(2));
      KAVLO_TRY(labels());
      slot(out, fr, m + 3);
      // A value of 150 is left out unless the source spelled the element out. Overlap 0, first
      // slice angle 0 and hole size 50 are treated alike, so writing back adds no elements the
      // source lacked.
      if (f.gap_width != 150 || opt(Option::GapWidth))
        val_element(out, "c:gapWidth", std::to_string(f.gap_width), opt(Option::GapWidth));
      slot(out, fr, m + 4);
      if (f.overlap != 0 || opt(Option::Overlap)) val_element(out, "c:overlap", std::to_string(f.overlap), opt(Option::Overlap));
      KAVLO_TRY(axis_region(m + 5));
      break;
    case PlotFamilyKind::Line:
      slot(out, fr, 0);
      val_element(out, "c:grouping", kGroupings[static_cast<int>(f.grouping)], opt(Option::Grouping));
      KAVLO_TRY(series_region(1));
      KAVLO_TRY(labels());
      slot(out, fr, m + 2);
      flag_element(out, "c:marker", f.marker, s.option(Option::Marker));
      slot(out, fr, m + 3);
      flag_element(out, "c:smooth", f.smooth, s.option(Option::Smooth));
      KAVLO_TRY(axis_region(m + 4));
      break;
    case PlotFamilyKind::Pie:
    case PlotFamilyKind::Doughnut:
      // Nothing precedes the series here, so their gaps start at slot 0 and the gap after the
      // labels is m + 1. These two kinds write no axis ids.
      KAVLO_TRY(series_region(0));
      KAVLO_TRY(labels());
      slot(out, fr, m + 1);
      if (f.first_slice_angle != 0 || opt(Option::FirstSliceAng))
        val_element(out, "c:firstSliceAng", std::to_string(f.first_slice_angle), opt(Option::FirstSliceAng));
      slot(out, fr, m + 2);
      if (f.kind == PlotFamilyKind::Doughnut) {
        if (f.hole_size != 50 || opt(Option::HoleSize))
          val_element(out, "c:holeSize", std::to_string(f.hole_size), opt(Option::HoleSize));
        slot(out, fr, m + 3);
      }
      break;
    case PlotFamilyKind::Area:
    case PlotFamilyKind::Scatter:
    case PlotFamilyKind::Radar:
      // These three kinds share one layout and differ only in the leading element: series gaps
      // start at slot 1 and axis gaps at m + 2.
      slot(out, fr, 0);
      if (f.kind == PlotFamilyKind::Area)
        val_element(out, "c:grouping", kGroupings[static_cast<int>(f.grouping)], opt(Option::Grouping));
      else if (f.kind == PlotFamilyKind::Scatter)
        val_element(out, "c:scatterStyle", kScatterStyles[static_cast<int>(f.scatter_style)], opt(Option::Style));
      else
        val_element(out, "c:radarStyle", kRadarStyles[static_cast<int>(f.radar_style)], opt(Option::Style));
      KAVLO_TRY(series_region(1));
      KAVLO_TRY(labels());
      KAVLO_TRY(axis_region(m + 2));
      break;
  }
  // Fragments above the last gap the table names (a reader may place some
  // there, as c:extLst of the other families) close the element.
  std::uint32_t last = 0;
  // The last slot the layout above names. For a bar family the axis gaps start at m + 5, and with
  // two source axis ids they end at m + 7.
  switch (f.kind) {
    case PlotFamilyKind::Bar: last = m + 7; break;
    case PlotFamilyKind::Line: last = m + 6; break;
    case PlotFamilyKind::Pie: last = m + 2; break;
    case PlotFamilyKind::Doughnut: last = m + 3; break;
    default: last = m + 4; break;
  }
  // Starting from last keeps the range below empty when no fragment lies higher. In a bar family
  // with m of 2, last is 9, and a fragment in slot 10 is written just before the end tag.
  std::uint32_t highest = last;
  for (const Fragment& x : fr) highest = std::max(highest, x.slot);
  slots(out, fr, last + 1, highest);
  out += "</";
  out += name;
  out += '>';
  return {};
}

// Reports failure through status instead of a return value, and still appends its end tag, so the
// caller must test status after the call.
void gridlines(std::string& out, std::string_view name, const Gridlines& g, ChartResult<void>& status) {
  out += '<';
  out += name;
  attributes(out, g.attributes);
  if (!g.shape_properties && g.fragments.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  slot(out, g.fragments, 0);
  if (g.shape_properties) {
    if (auto w = chart_shape_properties(out, *g.shape_properties); !w) status = w;
  }
  slot(out, g.fragments, 1);
  out += "</";
  out += name;
  out += '>';
}

// Writes one axis with its children in the fixed order the chart format demands, with slots 0 to
// 14 in the gaps around them. An omitted child does not change the numbering, so its neighbouring
// slots are still written.
ChartResult<void> write_axis(std::string& out, const ChartAxis& a) {
  // Checks the axis before any output, ahead of the table lookups by enum value further down.
  KAVLO_TRY(check_chart_axis(a));
  static constexpr std::string_view kPositions[] = {"b", "l", "r", "t"};
  static constexpr std::string_view kTickMarks[] = {"cross", "in", "none", "out"};
  static constexpr std::string_view kTickLabels[] = {"high", "low", "nextTo", "none"};
  const std::string name = "c:" + std::string(axis_local_name(a.kind));
  const Fragments& fr = a.fragments;
  out += '<';
  out += name;
  fixed_declarations(out);
  attributes(out, a.start_tag.namespace_bindings);
  attributes(out, a.start_tag.attributes);
  out += '>';
  slot(out, fr, 0);
  axis_id(out, "c:axId", a.id, a.id_source ? &*a.id_source : nullptr);
  slot(out, fr, 1);
  // c:scaling is written even when it has no children. It keeps its own fragments in slots 0 to 4,
  // numbered apart from those of the axis.
  const AxisScaling& s = a.scaling;
  out += "<c:scaling";
  attributes(out, s.attributes);
  out += '>';
  slot(out, s.fragments, 0);
  if (s.log_base) val_element(out, "c:logBase", base::shortest_decimal(s.log_base->value), &s.log_base->source);
  slot(out, s.fragments, 1);
  // The reversed direction is written whenever set; the ordinary one only if the source had the
  // element.
  if (s.orientation == AxisOrientation::MaxMin || s.orientation_source)
    val_element(out, "c:orientation", s.orientation == AxisOrientation::MaxMin ? "maxMin" : "minMax",
                source_of(s.orientation_source));
  slot(out, s.fragments, 2);
  if (s.max) val_element(out, "c:max", base::shortest_decimal(s.max->value), &s.max->source);
  slot(out, s.fragments, 3);
  if (s.min) val_element(out, "c:min", base::shortest_decimal(s.min->value), &s.min->source);
  slot(out, s.fragments, 4);
  out += "</c:scaling>";
  slot(out, fr, 2);
  flag_element(out, "c:delete", a.deleted, a.deleted_source);
  slot(out, fr, 3);
  val_element(out, "c:axPos", kPositions[static_cast<int>(a.position)], source_of(a.position_source));
  slot(out, fr, 4);
  // Shared by both gridline calls and tested after each, so a failure in the major gridlines stops
  // before the minor ones.
  ChartResult<void> status;
  if (a.major_gridlines) gridlines(out, "c:majorGridlines", *a.major_gridlines, status);
  KAVLO_TRY(status);
  slot(out, fr, 5);
  if (a.minor_gridlines) gridlines(out, "c:minorGridlines", *a.minor_gridlines, status);
  KAVLO_TRY(status);
  slot(out, fr, 6);
  if (a.title) KAVLO_TRY(write_title(out, *a.title));
  slot(out, fr, 7);
  if (a.number_format) number_format(out, *a.number_format);
  slot(out, fr, 8);
  // The value that goes unwritten without a source element is None for both tick marks and NextTo
  // for the tick labels.
  if (a.major_tick_mark != TickMark::None || a.major_tick_mark_source)
    val_element(out, "c:majorTickMark", kTickMarks[static_cast<int>(a.major_tick_mark)], source_of(a.major_tick_mark_source));
  slot(out, fr, 9);
  if (a.minor_tick_mark != TickMark::None || a.minor_tick_mark_source)
    val_element(out, "c:minorTickMark", kTickMarks[static_cast<int>(a.minor_tick_mark)], source_of(a.minor_tick_mark_source));
  slot(out, fr, 10);
  if (a.tick_label_position != TickLabelPosition::NextTo || a.tick_label_position_source)
    val_element(out, "c:tickLblPos", kTickLabels[static_cast<int>(a.tick_label_position)],
                source_of(a.tick_label_position_source));
  slot(out, fr, 11);
  if (a.shape_properties) KAVLO_TRY(chart_shape_properties(out, *a.shape_properties));
  slot(out, fr, 12);
  if (a.text_properties) KAVLO_TRY(write_text_properties(out, *a.text_properties, "c:txPr"));
  slot(out, fr, 13);
  // The crossing axis id goes through axis_id as well, so an unchanged id keeps its source
  // spelling here and in c:axId alike.
  axis_id(out, "c:crossAx", a.crosses_axis, a.crosses_axis_source ? &*a.crosses_axis_source : nullptr);
  slot(out, fr, 14);
  out += "</";
  out += name;
  out += '>';
  return {};
}

ChartResult<void> write_plot_area(std::string& out, const PlotArea& p) {
  // A plot area that is not typed is written back from its raw slot 0 content; families and axes
  // are then not consulted.
  if (!p.typed()) {
    opaque_element(out, "c:plotArea", p.attributes, p.retained);
    return {};
  }
  KAVLO_TRY(validate_plot_area_view(p));
  out += "<c:plotArea";
  attributes(out, p.attributes);
  out += '>';
  slot(out, p.retained, 0);
  // Families pair with their sources by index. Those beyond the end of the source list are new and
  // get a null source.
  for (std::size_t i = 0; i < p.families->size(); ++i)
    KAVLO_TRY(write_family(out, (*p.families)[i], i < p.family_sources.size() ? &p.family_sources[i] : nullptr));
  slot(out, p.retained, 1);
  // The families end at slot 1, and the gap after axis k is slot k + 2: with two axes, slots 2 and
  // 3.
  for (std::size_t k = 0; k < p.axes.size(); ++k) {
    KAVLO_TRY(write_axis(out, p.axes[k]));
    slot(out, p.retained, static_cast<std::uint32_t>(k + 2));
  }
  out += "</c:plotArea>";
  return {};
}

}  // namespace

// Builds one c:ser as a string of its own, with prefix declarations on its start tag. With xy true
// the category source is written as c:xVal and the value source as c:yVal.
ChartResult<std::string> write_chart_series(const ChartSeriesModel& s, bool xy) {
  // A child may be modelled or retained as raw markup, not both, since the series would then hold
  // the element twice.
  if (s.tx && s.tx_retained) return std::unexpected(duplicate_element("c:tx"));
  if (s.category_source && s.category_retained) return std::unexpected(duplicate_element("c:cat"));
  if (s.bubble_size_source && s.bubble_size_retained) return std::unexpected(duplicate_element("c:bubbleSize"));
  // X values are mandatory in this form and must be numbers; a string reference, valid as a
  // category, is refused before anything is written.
  if (xy) {
    if (!s.category_source) return std::unexpected(missing_element("c:xVal"));
    if (std::holds_alternative<StringReference>(s.category_source->reference))
      return std::unexpected(invalid_value("c:xVal", "scatter x values must use a numeric cache"));
  }
  std::string out = "<c:ser";
  fixed_declarations(out);
  attributes(out, s.start_tag.namespace_bindings);
  attributes(out, s.start_tag.attributes);
  out += '>';
  const Fragments& fr = s.fragments;
  slot(out, fr, 0);
  val_element(out, "c:idx", std::to_string(s.idx), &s.idx_source);
  slot(out, fr, 1);
  val_element(out, "c:order", std::to_string(s.order), &s.order_source);
  slot(out, fr, 2);
  if (s.tx) KAVLO_TRY(data_source(out, "c:tx", *s.tx));
  slot(out, fr, 3);
  if (s.shape_properties) KAVLO_TRY(chart_shape_properties(out, *s.shape_properties));
  slot(out, fr, 4);
  // Data points are written from the model alone, without a source for their idx. No slot lies
  // between them and the data labels; slot 4 comes before both.
  for (const ChartDataPoint& p : s.data_points) {
    out += "<c:dPt>";
    val_element(out, "c:idx", std::to_string(p.idx), nullptr);
    KAVLO_TRY(chart_shape_properties(out, p.shape_properties));
    out += "</c:dPt>";
  }
  if (s.data_labels) KAVLO_TRY(data_labels(out, *s.data_labels, false));
  slot(out, fr, 5);
  if (s.category_source) KAVLO_TRY(data_source(out, xy ? "c:xVal" : "c:cat", *s.category_source));
  slot(out, fr, 6);
  // The value source is the one data source without a condition: a series is not written without
  // it.
  KAVLO_TRY(data_source(out, xy ? "c:yVal" : "c:val", s.value_source));
  slot(out, fr, 7);
  if (s.bubble_size_source) KAVLO_TRY(data_source(out, "c:bubbleSize", *s.bubble_size_source));
  slot(out, fr, 8);
  out += "</c:ser>";
  return out;
}

// Writes the whole chart part in document order. The space has slots 0 to 14, of which 0 to 7
// precede c:chart, while c:chart numbers its own children separately from 0 to 13.
ChartResult<std::string> write_chart_space(const ChartSpace& space) {
  std::string out = "<c:chartSpace";
  fixed_declarations(out);
  attributes(out, space.namespace_declarations);
  attributes(out, space.attributes);
  out += '>';
  slots(out, space.fragments, 0, 7);
  const ChartElement& c = space.chart;
  out += "<c:chart";
  attributes(out, c.attributes);
  out += '>';
  slot(out, c.fragments, 0);
  if (c.title) KAVLO_TRY(write_title(out, *c.title));
  slot(out, c.fragments, 1);
  flag_element(out, "c:autoTitleDeleted", c.auto_title_deleted, c.auto_title_deleted_source);
  // Slots 2 to 7 hold whatever stood between c:autoTitleDeleted and the plot area; no modelled
  // child separates them.
  slots(out, c.fragments, 2, 7);
  KAVLO_TRY(write_plot_area(out, c.plot_area));
  slot(out, c.fragments, 8);
  if (c.legend) opaque_element(out, c.legend->element_name, c.legend->attributes, c.legend->children);
  slot(out, c.fragments, 9);
  // True counts as the ordinary state, so it is written only if the source had the element; false
  // is written without exception.
  if (!c.plot_vis_only || c.plot_vis_only_source)
    val_element(out, "c:plotVisOnly", c.plot_vis_only ? "1" : "0", source_of(c.plot_vis_only_source));
  slot(out, c.fragments, 10);
  if (c.display_blanks_as != DisplayBlanksAs::Gap || c.display_blanks_as_source) {
    static constexpr std::string_view kBlanks[] = {"gap", "zero", "span"};
    val_element(out, "c:dispBlanksAs", kBlanks[static_cast<int>(c.display_blanks_as)], source_of(c.display_blanks_as_source));
  }
  slots(out, c.fragments, 11, 13);
  out += "</c:chart>";
  slot(out, space.fragments, 8);
  if (space.shape_properties) KAVLO_TRY(chart_shape_properties(out, *space.shape_properties));
  slot(out, space.fragments, 9);
  if (space.text_properties) KAVLO_TRY(write_text_properties(out, *space.text_properties, "c:txPr"));
  slots(out, space.fragments, 10, 14);
  out += "</c:chartSpace>";
  return out;
}

}  // namespace kavlo::chart

namespace kavlo::chart {

// Produces a c:strRef that declares the c prefix itself, so the text can be parsed or spliced
// without its parent. write_number_reference does the same for c:numRef.
ChartResult<std::string> write_string_reference(const StringReference& reference) {
  std::string out;
  KAVLO_TRY(string_reference(out, reference, true));
  return out;
}

ChartResult<std::string> write_number_reference(const NumberReference& reference) {
  std::string out;
  KAVLO_TRY(number_reference(out, reference, true));
  return out;
}

}  // namespace kavlo::chart
