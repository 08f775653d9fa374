// Replacing a chart's data: the series references of the chart part are
// rewritten where they stand (every other byte of the part is kept), series
// beyond the new data are removed, new ones are appended after the last, and
// the cells of the one embedded worksheet the series point into follow.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/number_text.h"
#include "base/utf8.h"
#include "chart/data.h"
#include "chart/frame.h"
#include "chart/readers.h"
#include "chart/external_data.h"
#include "chart/writer.h"
#include "xlsx/new_workbook.h"
#include "xlsx/workbook_update.h"
#include "xml/text_splices.h"

namespace kavlo::chart {
namespace {

const std::string* formula_of(const ChartDataSource& source) {
  if (const auto* s = std::get_if<StringReference>(&source.reference)) return &s->formula.text;
  return &std::get<NumberReference>(source.reference).formula.text;
}

ChartResult<xlsx::ChartFormulaRange> parse_range(const ChartDataSource& source) {
  auto range = xlsx::parse_chart_formula_range(*formula_of(source));
  if (!range) return std::unexpected(map_workbook_error(range.error()));
  return std::move(*range);
}

ChartResult<std::string> range_text(const xlsx::ChartFormulaRange& range) {
  auto text = xlsx::format_chart_formula_range(range);
  if (!text) return std::unexpected(map_workbook_error(text.error()));
  return std::move(*text);
}

// A reference of the series rebuilt with a new formula and cache, its
// attributes and kept content unchanged; the cache is numbered afresh.
template <class Reference>
void renumber(Reference& reference) {
  reference.cache.from_part = false;
  reference.cache.point_indexes.clear();
}

// The categories as numbers, for a category axis that holds numbers (`axis`
// names it: "numeric" or "scatter X"); a category that is not a number is
// refused by its index and text.
ChartResult<std::vector<double>> parse_numbers(const std::vector<std::string>& texts, std::string_view axis) {
  std::vector<double> out;
  out.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    auto v = t.empty() ? std::nullopt : parse_chart_double(t);
    if (!v) {
      std::string shown = base::utf8_lossy(t.substr(0, 64));
      if (t.size() > 64) shown += "...";
      return std::unexpected(chart_authoring_error(
          "category " + std::to_string(i) + " (\"" + shown + "\") is not a number, and the chart's " +
          std::string(axis) + " category axis holds numbers: " +
          (t.empty() ? "cannot parse float from empty string" : "invalid float literal")));
    }
    out.push_back(*v);
  }
  return out;
}

ChartResult<std::vector<ChartSeriesModel>> series_records_of(const ChartSpace& space) {
  std::vector<ChartSeriesModel> out;
  const PlotArea& area = space.chart.plot_area;
  if (area.typed())
    for (const PlotFamily& f : *area.families)
      for (const ChartSeriesModel& s : f.series) out.push_back(s);
  return out;
}

bool same_data(const ChartDataSet& a, const ChartDataSet& b) {
  return a.categories == b.categories && a.series.size() == b.series.size() &&
         series_data_equal(a.series, b.series, a.series.size());
}

}  // namespace

ChartResult<std::vector<ChartSeriesModel>> read_chart_series_records(std::string_view bytes) {
  auto space = read_chart_space(bytes);
  KAVLO_TRY(space);
  return series_records_of(*space);
}

ChartResult<ReplacedChartParts> replace_chart_data(std::string_view chart_bytes, std::string_view workbook_bytes,
                                                   const ChartDataSet& data) {
  auto space = read_chart_space(chart_bytes);
  KAVLO_TRY(space);
  auto external = read_chart_external_data_id(*space);
  KAVLO_TRY(external);
  return replace_read_chart_data(chart_bytes, *space, *external, base::SharedBytes{std::string(workbook_bytes)}, data);
}

namespace {

// The series of a chart whose data can be replaced, with the worksheet
// ranges of the first series that new series are laid out after.
struct ReplaceableChart {
  PlotFamilyKind family = PlotFamilyKind::Bar;
  ChartSeriesView view;
  std::vector<ChartSeriesModel> series;
  xlsx::ChartFormulaRange title_range, value_range, category_range;  // of the first series
};

// Refuses what replace_data does not change and a chart whose series do
// not all own formulas into one embedded worksheet.
ChartResult<ReplaceableChart> replaceable_chart(const ChartSpace& space, const std::optional<std::string>& workbook_id,
                                                const ChartDataSet& data) {
  auto view = project_chart_space(space);
  KAVLO_TRY(view);
  ReplaceableChart out;
  out.family = view->family;
  KAVLO_TRY(validate_chart_data(out.family, data));
  KAVLO_TRY(check_chart_data_readable(data));
  if (data.category_axis_title || data.value_axis_title || !data.palette.empty())
    return std::unexpected(chart_authoring_error("replace_data changes chart data, not axis titles or palette"));
  if (!workbook_id) return std::unexpected(chart_authoring_error("chart has no embedded workbook reference"));
  auto records = series_records_of(space);
  KAVLO_TRY(records);
  out.series = std::move(*records);
  if (out.series.empty()) return std::unexpected(chart_authoring_error("chart has no editable series"));

  const ChartSeriesModel& first = out.series.front();
  if (!first.tx) return std::unexpected(chart_authoring_error("series title needs an owned workbook formula"));
  auto t0 = parse_range(*first.tx);
  KAVLO_TRY(t0);
  auto v0 = parse_range(first.value_source);
  KAVLO_TRY(v0);
  if (t0->first_row != t0->last_row || t0->sheet != v0->sheet)
    return std::unexpected(chart_authoring_error("series title and values must own one embedded worksheet"));
  if (!first.category_source) return std::unexpected(chart_authoring_error("categories need an owned workbook formula"));
  auto c0 = parse_range(*first.category_source);
  KAVLO_TRY(c0);
  if (c0->sheet != v0->sheet) return std::unexpected(chart_authoring_error("chart data must own one embedded worksheet"));
  for (const ChartSeriesModel& s : out.series) {
    if (!s.tx) return std::unexpected(chart_authoring_error("series needs ordinary formula-backed data"));
    for (const ChartDataSource* source : {&*s.tx, &s.value_source}) {
      auto r = parse_range(*source);
      KAVLO_TRY(r);
      if (r->sheet != v0->sheet) return std::unexpected(chart_authoring_error("series formula refers to a different worksheet"));
    }
    if (!s.category_source) return std::unexpected(chart_authoring_error("series needs ordinary formula-backed data"));
    auto r = parse_range(*s.category_source);
    KAVLO_TRY(r);
    if (r->sheet != v0->sheet) return std::unexpected(chart_authoring_error("series formula refers to a different worksheet"));
  }
  out.view = std::move(*view);
  out.title_range = std::move(*t0);
  out.value_range = std::move(*v0);
  out.category_range = std::move(*c0);
  return out;
}

// The edits of one replacement: the worksheet's cells and the chart part's
// text, spliced at the spans the model keeps of the part.
struct ReplacementEdits {
  std::vector<xlsx::ChartRangeEdit> cells;
  std::vector<xml::TextSplice> splices;
};

// Each series of the model was read from the part whose text the edits
// splice: it keeps where it stands there.
ChartResult<void> check_series_spans(const std::vector<ChartSeriesModel>& series) {
  for (const ChartSeriesModel& s : series)
    if (!s.element_span) return std::unexpected(chart_authoring_error("editable series source inventory disagrees"));
  return {};
}

// The span of a series' reference element, "chart data requires one owned
// {wrapper}" when the series holds none there.
ChartResult<ByteSpan> reference_span(const std::optional<ByteSpan>& span, std::string_view wrapper) {
  if (!span) return std::unexpected(chart_authoring_error("chart data requires one owned " + std::string(wrapper)));
  return *span;
}

// The worksheet ranges of a series: its one title cell, its values and its
// categories.
struct SeriesRanges {
  xlsx::ChartFormulaRange title, values, categories;
};
ChartResult<SeriesRanges> series_ranges(const ChartSeriesModel& s) {
  if (!s.tx) return std::unexpected(chart_authoring_error("series title needs formula-backed data"));
  auto t = parse_range(*s.tx);
  KAVLO_TRY(t);
  if (t->first_row != t->last_row) return std::unexpected(chart_authoring_error("series title formula must own one cell"));
  auto v = parse_range(s.value_source);
  KAVLO_TRY(v);
  if (!s.category_source) return std::unexpected(chart_authoring_error("series categories are missing"));
  auto c = parse_range(*s.category_source);
  KAVLO_TRY(c);
  return SeriesRanges{std::move(*t), std::move(*v), std::move(*c)};
}

// The text of the reference of `source` with a new formula and cache.
ChartResult<std::string> rewritten_categories(const ChartDataSource& source, std::string formula,
                                              const ChartDataSet& data, std::vector<double> numbers) {
  if (std::holds_alternative<StringReference>(source.reference)) {
    StringReference categories = std::get<StringReference>(source.reference);
    categories.formula.text = std::move(formula);
    categories.texts = data.categories;
    renumber(categories);
    return write_string_reference(categories);
  }
  NumberReference categories = std::get<NumberReference>(source.reference);
  categories.formula.text = std::move(formula);
  categories.values = std::move(numbers);
  renumber(categories);
  return write_number_reference(categories);
}

// Series `s` of the chart given the data of `d`: its three cell ranges
// rewritten and its name, values and categories spliced.
ChartResult<void> rewrite_series(const ChartSeriesModel& s, const ChartDataSeries& d, const ChartDataSet& data,
                                 bool scatter, ReplacementEdits& edits) {
  const std::string_view category_name = scatter ? "xVal" : "cat";
  const std::string_view value_name = scatter ? "yVal" : "val";
  KAVLO_TRY_ASSIGN(const SeriesRanges ranges, series_ranges(s));
  const xlsx::ChartFormulaRange* t = &ranges.title;
  const xlsx::ChartFormulaRange* v = &ranges.values;
  const xlsx::ChartFormulaRange* c = &ranges.categories;
  auto v1 = check_chart_data_rows(*v, d.values.size());
  KAVLO_TRY(v1);
  auto c1 = check_chart_data_rows(*c, data.categories.size());
  KAVLO_TRY(c1);
  const auto& old_values = std::get<NumberReference>(s.value_source.reference);
  const std::string format = data.number_format.value_or(old_values.format_code);
  const bool string_categories = std::holds_alternative<StringReference>(s.category_source->reference);
  std::vector<xlsx::CellValue> category_cells;
  std::vector<double> category_numbers;
  if (string_categories) {
    for (const std::string& text : data.categories) category_cells.push_back(xlsx::CellValue::text(text));
  } else {
    auto parsed = parse_numbers(data.categories, "numeric");
    KAVLO_TRY(parsed);
    category_numbers = std::move(*parsed);
    category_cells = number_cell_values(category_numbers);
  }
  edits.cells.push_back({{xlsx::CellValue::text(d.name)}, *t, *t, std::nullopt});
  edits.cells.push_back({number_cell_values(d.values), *v, *v1, format});
  edits.cells.push_back({std::move(category_cells), *c, *c1, std::nullopt});

  // name
  auto name_ref = reference_span(s.tx_span, "tx");
  KAVLO_TRY(name_ref);
  const auto* old_name = std::get_if<StringReference>(&s.tx->reference);
  if (old_name == nullptr) return std::unexpected(chart_authoring_error("series title needs formula-backed data"));
  StringReference name = *old_name;
  auto t_text = range_text(*t);
  KAVLO_TRY(t_text);
  name.formula.text = std::move(*t_text);
  name.texts = {d.name};
  renumber(name);
  auto name_text = write_string_reference(name);
  KAVLO_TRY(name_text);
  edits.splices.push_back({name_ref->start, name_ref->end, std::move(*name_text)});
  // values
  auto value_ref = reference_span(s.xy_form == scatter ? s.value_span : std::nullopt, value_name);
  KAVLO_TRY(value_ref);
  NumberReference values = old_values;
  auto v_text = range_text(*v1);
  KAVLO_TRY(v_text);
  values.formula.text = std::move(*v_text);
  values.values = d.values;
  if (data.number_format) {
    values.format_code = *data.number_format;
    values.cache.format_code_absent = false;
  }
  renumber(values);
  auto values_text = write_number_reference(values);
  KAVLO_TRY(values_text);
  edits.splices.push_back({value_ref->start, value_ref->end, std::move(*values_text)});
  // categories
  auto category_ref = reference_span(s.xy_form == scatter ? s.category_span : std::nullopt, category_name);
  KAVLO_TRY(category_ref);
  auto c_text = range_text(*c1);
  KAVLO_TRY(c_text);
  auto written = rewritten_categories(*s.category_source, std::move(*c_text), data, std::move(category_numbers));
  KAVLO_TRY(written);
  edits.splices.push_back({category_ref->start, category_ref->end, std::move(*written)});
  return {};
}

// Series `s` has no data left: its cells are cleared and its element
// removed.
ChartResult<void> remove_series(const ChartSeriesModel& s, ReplacementEdits& edits) {
  KAVLO_TRY_ASSIGN(const SeriesRanges ranges, series_ranges(s));
  edits.cells.push_back({{}, ranges.title, std::nullopt, std::nullopt});
  edits.cells.push_back({{}, ranges.values, std::nullopt, std::nullopt});
  edits.cells.push_back({{}, ranges.categories, std::nullopt, std::nullopt});
  edits.splices.push_back({s.element_span->start, s.element_span->end, std::string()});
  return {};
}

// The series of the data beyond the chart's, written after its last series
// element (`end`) into free worksheet columns of the first series' sheet.
ChartResult<void> append_series(const ReplaceableChart& chart, const base::SharedBytes& workbook,
                                const std::string& workbook_id, const ChartDataSet& data, std::size_t end,
                                ReplacementEdits& edits) {
  const std::size_t n = chart.series.size();
  const std::size_t d = data.series.size() - n;
  const bool scatter = chart.family == PlotFamilyKind::Scatter;
  auto free = xlsx::find_free_worksheet_columns(workbook, chart.value_range.sheet, d);
  if (!free) {
    if (free.error().unsupported_message() == "no free worksheet columns for new chart series")
      return std::unexpected(
          chart_authoring_error("unsupported chart workbook edit: no free worksheet column for new chart series"));
    return std::unexpected(map_workbook_error(free.error()));
  }
  auto fresh = build_chart_from_data(chart.family, data, workbook_id);
  KAVLO_TRY(fresh);
  auto templates = read_chart_series_records(fresh->chart);
  KAVLO_TRY(templates);
  std::uint64_t next_index = 0, next_order = 0;
  for (const ChartSeriesModel& s : chart.series) {
    next_index = std::max<std::uint64_t>(next_index, s.idx);
    next_order = std::max<std::uint64_t>(next_order, s.order);
  }
  ++next_index;
  ++next_order;
  const std::string format =
      data.number_format.value_or(std::get<NumberReference>(chart.series.front().value_source.reference).format_code);
  std::string inserted;
  for (std::size_t k = 0; k < d; ++k) {
    const std::size_t j = n + k;
    if (k >= 0xFFFFFFFFu) return std::unexpected(integer_conversion_error());
    if (next_index + k > 0xFFFFFFFFu) return std::unexpected(chart_authoring_error("chart series index overflow"));
    if (next_order + k > 0xFFFFFFFFu) return std::unexpected(chart_authoring_error("chart series order overflow"));
    ChartSeriesModel model = (*templates)[j];
    model.idx = static_cast<std::uint32_t>(next_index + k);
    model.order = static_cast<std::uint32_t>(next_order + k);
    model.idx_source = {};
    model.order_source = {};
    xlsx::ChartFormulaRange name_cell = chart.title_range;
    name_cell.column = (*free)[k];
    name_cell.first_row = name_cell.last_row = chart.title_range.first_row;
    auto values_range = check_chart_data_rows(chart.value_range, data.series[j].values.size());
    KAVLO_TRY(values_range);
    values_range->column = (*free)[k];
    auto categories_range = check_chart_data_rows(chart.category_range, data.categories.size());
    KAVLO_TRY(categories_range);
    auto name_text = range_text(name_cell);
    KAVLO_TRY(name_text);
    auto values_text = range_text(*values_range);
    KAVLO_TRY(values_text);
    auto categories_text = range_text(*categories_range);
    KAVLO_TRY(categories_text);
    auto tx = build_string_reference(std::move(*name_text), {data.series[j].name});
    KAVLO_TRY(tx);
    model.tx = ChartDataSource{std::move(*tx), {}, {}};
    auto values = build_number_reference(std::move(*values_text), format, data.series[j].values);
    KAVLO_TRY(values);
    model.value_source = ChartDataSource{std::move(*values), {}, {}};
    if (scatter) {
      auto x = parse_numbers(data.categories, "scatter X");
      KAVLO_TRY(x);
      auto ref = build_number_reference(std::move(*categories_text), "General", std::move(*x));
      KAVLO_TRY(ref);
      model.category_source = ChartDataSource{std::move(*ref), {}, {}};
    } else {
      auto ref = build_string_reference(std::move(*categories_text), data.categories);
      KAVLO_TRY(ref);
      model.category_source = ChartDataSource{std::move(*ref), {}, {}};
    }
    auto written = write_chart_series(model, scatter);
    KAVLO_TRY(written);
    inserted += *written;
    // The cells of a new series were no part of the chart: they have no
    // range before the replacement, so that what describes the data's old
    // extent in the workbook (its tables) is told where the data grew.
    edits.cells.push_back({{xlsx::CellValue::text(data.series[j].name)}, std::nullopt, name_cell, std::nullopt});
    edits.cells.push_back({number_cell_values(data.series[j].values), std::nullopt, *values_range, format});
  }
  edits.splices.push_back({end, end, std::move(inserted)});
  return {};
}

// The new part reads back as the requested data: its model, read once,
// is returned for the part's next reads. X values read back in their
// shortest form ("1.0" as "1"): for scatter the categories are compared as
// the numbers they stand for.
ChartResult<ChartSpace> check_replacement(std::string_view part, const ChartDataSet& data, bool scatter) {
  auto space = read_chart_space(part);
  KAVLO_TRY(space);
  auto check = project_chart_space(*space);
  KAVLO_TRY(check);
  ChartDataSet requested;
  const ChartDataSet* expected = &data;
  if (scatter) {
    requested = data;
    for (std::string& text : requested.categories) text = base::shortest_decimal(*parse_chart_double(text));
    expected = &requested;
  }
  if (!same_data(check->data, *expected))
    return std::unexpected(chart_authoring_error("replacement chart cache projection disagrees with requested data"));
  return space;
}

}  // namespace

ChartResult<ReplacedChartParts> replace_read_chart_data(std::string_view chart_bytes, const ChartSpace& space,
                                                        const std::optional<std::string>& workbook_id,
                                                        const base::SharedBytes& workbook,
                                                        const ChartDataSet& data) {
  // The model gives the projection, the series records and where each
  // series stands in the part: the edits splice there, and only when the
  // data changes.
  auto chart = replaceable_chart(space, workbook_id, data);
  KAVLO_TRY(chart);
  if (same_data(data, chart->view.data) &&
      (!data.number_format || number_format_matches(chart->view.data.number_format, *data.number_format))) {
    auto opened = xlsx::find_free_worksheet_columns(workbook, chart->value_range.sheet, 0);
    if (!opened) return std::unexpected(map_workbook_error(opened.error()));
    return ReplacedChartParts{std::string(chart_bytes), std::string(workbook.view()), std::nullopt};
  }

  KAVLO_TRY(check_series_spans(chart->series));
  const std::size_t n = chart->series.size();
  const bool scatter = chart->family == PlotFamilyKind::Scatter;
  ReplacementEdits edits;
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= data.series.size()) KAVLO_TRY(remove_series(chart->series[i], edits));
    else KAVLO_TRY(rewrite_series(chart->series[i], data.series[i], data, scatter, edits));
  }
  if (data.series.size() > n)
    KAVLO_TRY(append_series(*chart, workbook, *workbook_id, data, chart->series.back().element_span->end, edits));

  auto updated = xlsx::update_chart_workbook(workbook, edits.cells);
  if (!updated) return std::unexpected(map_workbook_error(updated.error()));
  if (!xml::sort_text_splices(edits.splices))
    return std::unexpected(chart_authoring_error("overlapping chart data source edits"));
  std::string out = xml::apply_sorted_text_splices(chart_bytes, edits.splices);
  auto model = check_replacement(out, data, scatter);
  KAVLO_TRY(model);
  return ReplacedChartParts{std::move(out), std::move(*updated), std::move(*model)};
}

}  // namespace kavlo::chart
