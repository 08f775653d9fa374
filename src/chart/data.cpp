/*
 * Checks caller data before a chart is written, builds the formula-plus-cache references that a
 * series holds, and turns a chart model back into plain data. On the way in, `validate_chart_data`
 * comes first, because later steps rely on matching lengths and on scatter categories that parse.
 * The element estimate in `check_chart_data_readable` and the two reference builders follow. On
 * the way out, `project_chart_space` takes one plot family and lays cached points out by index,
 * using `cache_indexes` for categories and values alike. Failures are returned as a `ChartError`
 * in the result, and the first one ends the work.
 */
#include "chart/data.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/number_text.h"
#include "base/limits.h"
#include "chart/frame.h"
#include "chart/readers.h"

namespace kavlo::chart {

// The checks run from whole to part: something to plot, the series count the family permits, then
// each series against the categories. The data is only inspected, so a refusal leaves nothing to
// undo.
ChartResult<void> validate_chart_data(PlotFamilyKind family, const ChartDataSet& data) {
  if (data.categories.empty()) return std::unexpected(chart_authoring_error("at least one category is required"));
  if (data.series.empty()) return std::unexpected(chart_authoring_error("at least one series is required"));
  if ((family == PlotFamilyKind::Pie || family == PlotFamilyKind::Doughnut) && data.series.size() != 1)
    return std::unexpected(chart_authoring_error("pie and doughnut charts require exactly one series"));
  for (const ChartDataSeries& s : data.series) {
    // One value per category is the rule the cache and worksheet layouts depend on. With 3
    // categories, a series of 2 or 4 values is refused rather than padded or cut.
    if (s.values.size() != data.categories.size())
      return std::unexpected(chart_authoring_error("series " + s.name + " has " + std::to_string(s.values.size()) +
                                                   " values for " + std::to_string(data.categories.size()) +
                                                   " categories"));
    for (const double v : s.values)
      if (!std::isfinite(v)) return std::unexpected(chart_authoring_error("series " + s.name + " contains a nonfinite value"));
  }
  // `build_chart_from_data` dereferences `parse_chart_double` for each scatter category without
  // testing it, so a category that does not parse must be stopped here.
  if (family == PlotFamilyKind::Scatter)
    for (const std::string& c : data.categories)
      if (!parse_chart_double(c))
        return std::unexpected(chart_authoring_error("scatter category " + c + " is not a finite number"));
  if (data.number_format) {
    // A trial build with a fixed formula and the single value 0.0 leaves the format code as the
    // part under test, so it meets the same rules as in a real series. An absent format skips
    // this, but one that is present and empty is refused. The built reference is dropped.
    auto checked = build_number_reference("Sheet1!$A$2", *data.number_format, {0.0});
    if (!checked) return std::unexpected(std::move(checked.error()));
  }
  return {};
}

ChartResult<void> check_chart_data_readable(const ChartDataSet& data) {
  // The chart part records four elements for each point of a series (a
  // point and its value in the value cache and in the category cache) and a
  // few dozen for the series itself. A worksheet row holds a row element and
  // two for each cell (the cell and its value), and an edit of the data
  // reads the sheet with two more per row. A workbook past its bound would
  // be refused when it is edited again; the chart bound keeps a written
  // chart part to the same order of size.
  constexpr std::uint64_t kSeriesElements = 64, kChartElements = 512, kSheetElements = 64;
  const std::uint64_t points = data.categories.size(), series = data.series.size();
  // For 3 series of 100 points this gives 3 * (4 * 100 + 64) + 512 = 1904. It is an estimate made
  // from the sizes alone, before any XML exists.
  const std::uint64_t chart_elements = series * (4 * points + kSeriesElements) + kChartElements;
  if (chart_elements > base::kMaxChartSourceNodes) {
    // Solves the estimate backwards for the message: the element budget of one series, from which
    // its fixed 64 are taken before dividing by 4. If the series alone use up the budget, the
    // message says 0 instead of letting the unsigned subtraction wrap.
    const std::uint64_t most = (base::kMaxChartSourceNodes - kChartElements) / std::max<std::uint64_t>(series, 1);
    return std::unexpected(chart_authoring_error(
        "the chart would hold about " + std::to_string(chart_elements) + " XML elements, above the chart XML node limit of " +
        std::to_string(base::kMaxChartSourceNodes) + ": with " + std::to_string(series) +
        " series, at most " + std::to_string(most > kSeriesElements ? (most - kSeriesElements) / 4 : 0) +
        " categories"));
  }
  const std::uint64_t per_row = 2 * (series + 2);
  // The added row is the one holding the names. With 3 series `per_row` is 10, so 100 points give
  // 101 * 10 + 64 = 1074. The message below takes that row off again to report categories rather
  // than rows.
  const std::uint64_t sheet_elements = (points + 1) * per_row + kSheetElements;
  if (sheet_elements > base::kMaxWorksheetXmlNodes) {
    return std::unexpected(chart_authoring_error(
        "the chart's worksheet would hold about " + std::to_string(sheet_elements) +
        " XML elements, above the worksheet XML node limit of " + std::to_string(base::kMaxWorksheetXmlNodes) +
        " that workbooks are read with: with " + std::to_string(series) + " series, at most " +
        std::to_string((base::kMaxWorksheetXmlNodes - kSheetElements) / per_row - 1) + " categories"));
  }
  return {};
}

// Takes both arguments by value and moves them into the result once the checks have passed. Only
// the formula and texts are filled in; the cache member keeps its default state.
ChartResult<StringReference> build_string_reference(std::string formula, std::vector<std::string> texts) {
  KAVLO_TRY(require_nonblank_chart_text(formula, "c:strRef/c:f"));
  for (const std::string& t : texts) KAVLO_TRY(check_chart_text_characters(t, "c:strCache/c:pt/c:v"));
  KAVLO_TRY(check_chart_u32_value(texts.size(), "c:strCache"));
  StringReference out;
  out.formula.text = std::move(formula);
  out.texts = std::move(texts);
  return out;
}

ChartResult<NumberReference> build_number_reference(std::string formula, std::string format_code,
                                                    std::vector<double> values) {
  KAVLO_TRY(require_nonblank_chart_text(formula, "c:numRef/c:f"));
  // An empty code is an error here, not a synonym for "General"; a caller with no format has to
  // pass "General" itself, as `new_series` does.
  if (format_code.empty()) return std::unexpected(invalid_value("c:formatCode", ""));
  KAVLO_TRY(check_chart_text_characters(format_code, "c:formatCode"));
  for (const double v : values)
    if (!std::isfinite(v)) return std::unexpected(invalid_value("c:v", base::shortest_decimal(v)));
  KAVLO_TRY(check_chart_u32_value(values.size(), "c:numCache"));
  NumberReference out;
  out.formula.text = std::move(formula);
  out.format_code = std::move(format_code);
  out.values = std::move(values);
  return out;
}

ChartResult<xlsx::ChartFormulaRange> check_chart_data_rows(const xlsx::ChartFormulaRange& range, std::uint64_t count) {
  // Zero has to be refused first, since `count - 1` in the next test would wrap to the largest
  // value.
  if (count == 0) return std::unexpected(chart_authoring_error("empty chart data range"));
  if (range.first_row > std::numeric_limits<std::uint64_t>::max() - (count - 1))
    return std::unexpected(chart_authoring_error("chart data row overflow"));
  xlsx::ChartFormulaRange out = range;
  // Whatever last row the input range had is replaced: first row 2 with 5 points ends at row 6.
  out.last_row = range.first_row + count - 1;
  // Formatting is done for its checks alone; the text is discarded and the range itself is
  // returned.
  auto text = xlsx::format_chart_formula_range(out);
  if (!text) return std::unexpected(map_workbook_error(text.error()));
  return out;
}

// Only the message text is carried over, so callers cannot tell workbook errors apart by kind
// afterwards.
ChartError map_workbook_error(const xlsx::WorkbookError& error) { return chart_authoring_error(error.message()); }

bool series_data_equal(const std::vector<ChartDataSeries>& a, const std::vector<ChartDataSeries>& b, std::size_t n) {
  // Guards the indexing below. Series beyond the first `n` are ignored, and an `n` of 0 compares
  // equal.
  if (a.size() < n || b.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].name != b[i].name || a[i].values.size() != b[i].values.size()) return false;
    for (std::size_t k = 0; k < a[i].values.size(); ++k)
      if (!(a[i].values[k] == b[i].values[k])) return false;
  }
  return true;
}

bool number_format_matches(const std::optional<std::string>& current, std::string_view requested) {
  // A missing format counts as "General", which mirrors `project_chart_space` leaving the format
  // unset for that code.
  return current ? *current == requested : requested == "General";
}

std::vector<xlsx::CellValue> number_cell_values(const std::vector<double>& values) {
  std::vector<xlsx::CellValue> out;
  out.reserve(values.size());
  for (const double v : values) out.push_back(xlsx::CellValue::number(v));
  return out;
}

ChartError integer_conversion_error() {
  return chart_authoring_error("out of range integral type conversion attempted");
}

// --- projection

namespace {

// (point count, one index per cached item) of a cache.
std::pair<std::uint64_t, std::vector<std::uint32_t>> cache_indexes(const PointCache& cache, std::size_t n) {
  // The recorded indexes are used only when there is exactly one per item, so callers may index
  // the result by item position. Otherwise the items are numbered 0 to n - 1 and the count is `n`.
  if (cache.from_part && cache.point_indexes.size() == n) return {cache.point_count, cache.point_indexes};
  std::vector<std::uint32_t> dense(n);
  for (std::size_t i = 0; i < n; ++i) dense[i] = static_cast<std::uint32_t>(i);
  return {n, std::move(dense)};
}

// The name a retained c:tx gives: the text of its first direct c:v.
ChartResult<std::optional<std::string>> retained_name(const Fragment& fragment, const ChartSeriesModel& series) {
  NamespaceScope scope = new_chart_scope();
  // The fragment is parsed apart from the series element around it, so prefixes declared on the
  // series start tag must be added by hand. "xmlns:c" binds "c", and a plain "xmlns" binds the
  // empty prefix.
  for (const auto& [name, uri] : series.start_tag.namespace_bindings) {
    if (name == "xmlns") set_binding(scope, "", uri);
    else if (name.starts_with("xmlns:")) set_binding(scope, std::string_view(name).substr(6), uri);
  }
  CapturedElement element(fragment.bytes);
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::optional<std::string>();
  auto local = chart_local_name(**root, scope);
  KAVLO_TRY(local);
  // A fragment of another kind yields an empty optional rather than an error, which lets the
  // caller try the next one.
  if (!*local || **local != "tx") return std::optional<std::string>();
  auto inner = push_scope(scope, **root);
  KAVLO_TRY(inner);
  std::optional<std::string> found;
  std::optional<ChartError> failed;
  auto walked = element.children(
      "c:tx",
      [&](const xml::Event& tag, std::string_view bytes) -> ChartResult<void> {
        if (found || failed || tag.kind != xml::EventKind::StartTag) return {};
        auto child = chart_local_name(tag, *inner);
        if (!child) return std::unexpected(std::move(child.error()));
        if (!*child || **child != "v") return {};
        auto text = read_text_element(bytes, "v", *inner);
        if (!text) return std::unexpected(std::move(text.error()));
        found = std::move(text->text);
        return {};
      },
      [](std::string_view) -> ChartResult<void> { return {}; });
  KAVLO_TRY(walked);
  return found;
}

}  // namespace

ChartResult<std::uint64_t> check_projection_point_count(std::uint64_t count) {
  // Both callers size a vector by this count, which can come from the chart part, so the check
  // must precede the allocation. 1048576 itself passes.
  if (count > (1u << 20)) return std::unexpected(invalid_attribute("ptCount", "val", std::to_string(count)));
  return count;
}

ChartResult<std::vector<std::string>> project_series_categories(const ChartSeriesModel& series) {
  if (!series.category_source) {
    // Categories that exist but were not modelled are an error, while a series without any gives
    // an empty list.
    if (series.category_retained)
      return std::unexpected(chart_authoring_error("unsupported literal or multilevel category projection"));
    return std::vector<std::string>();
  }
  std::vector<std::string> texts;
  const PointCache* cache = nullptr;
  if (const auto* s = std::get_if<StringReference>(&series.category_source->reference)) {
    texts = s->texts;
    cache = &s->cache;
  } else {
    const auto& n = std::get<NumberReference>(series.category_source->reference);
    texts.reserve(n.values.size());
    for (const double v : n.values) texts.push_back(base::shortest_decimal(v));
    cache = &n.cache;
  }
  auto [count, indexes] = cache_indexes(*cache, texts.size());
  KAVLO_TRY(check_projection_point_count(count));
  std::vector<std::string> out(count);
  // Slots that no item names stay empty, and items at or past the count are dropped. Texts "A" and
  // "C" at indexes 0 and 2 with a count of 4 give "A", "", "C", "". If an index repeats, the later
  // item wins.
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (indexes[i] < count) out[indexes[i]] = std::move(texts[i]);
  return out;
}

ChartResult<ChartSeriesView> project_chart_series_data(std::string_view bytes) {
  auto space = read_chart_space(bytes);
  KAVLO_TRY(space);
  return project_chart_space(*space);
}

ChartResult<ChartSeriesView> project_chart_space(const ChartSpace& space) {
  const PlotArea& area = space.chart.plot_area;
  if (!area.typed())
    return std::unexpected(invalid_value("c:plotArea", "unsupported or combination plot area is opaque"));
  if (area.families->size() != 1)
    return std::unexpected(chart_authoring_error("chart data projection requires one supported plot"));
  const PlotFamily& family = area.families->front();
  if (family.series.empty()) return std::unexpected(chart_authoring_error("chart has no series"));
  ChartSeriesView view;
  view.family = family.kind;
  auto shared = project_series_categories(family.series.front());
  KAVLO_TRY(shared);
  view.data.categories = std::move(*shared);
  view.data.series.reserve(family.series.size());
  for (const ChartSeriesModel& s : family.series) {
    auto categories = project_series_categories(s);
    KAVLO_TRY(categories);
    // The data set has a single category list, so each series must project to exactly the first
    // one's texts, gaps and length included.
    if (*categories != view.data.categories)
      return std::unexpected(chart_authoring_error("chart series use different category or X vectors"));
    ChartDataSeries out;
    if (s.tx) {
      // A name source that is not a string reference, or whose cache is empty, leaves the name
      // empty without an error.
      if (const auto* r = std::get_if<StringReference>(&s.tx->reference); r && !r->texts.empty()) out.name = r->texts.front();
    } else if (s.tx_retained) {
      std::optional<std::string> name;
      for (const Fragment& f : s.fragments) {
        if (f.slot != 2) continue;
        auto got = retained_name(f, s);
        KAVLO_TRY(got);
        if (*got) {
          name = std::move(*got);
          break;
        }
      }
      if (!name) return std::unexpected(chart_authoring_error("unsupported series name projection"));
      out.name = std::move(*name);
    }
    const auto* number = std::get_if<NumberReference>(&s.value_source.reference);
    if (number == nullptr) return std::unexpected(chart_authoring_error("series values need a number reference"));
    const NumberReference& values = *number;
    auto [count, indexes] = cache_indexes(values.cache, values.values.size());
    KAVLO_TRY(check_projection_point_count(count));
    // Points missing from the cache stay NaN: 1.5 and 4 at indexes 0 and 2 of 3 give 1.5, NaN, 4.
    // Such a gap makes `series_data_equal` report a difference, and `validate_chart_data` refuses
    // it as input.
    out.values.assign(count, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = 0; i < values.values.size(); ++i)
      if (indexes[i] < count) out.values[indexes[i]] = values.values[i];
    view.data.series.push_back(std::move(out));
  }
  // The loop has already shown that the first series holds a number reference, so this `std::get`
  // cannot throw. Formats of later series are not consulted.
  const auto& first = std::get<NumberReference>(family.series.front().value_source.reference);
  if (first.format_code != "General") view.data.number_format = first.format_code;
  return view;
}

}  // namespace kavlo::chart
