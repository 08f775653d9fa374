// Chart data as callers give it: the data set a new chart is built from and
// a chart's data is replaced with, its checks, the builders of the data
// references of new or rewritten series, the translation of workbook errors,
// and the projection of a chart part back to such a data set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "chart/error.h"
#include "chart/model.h"
#include "xlsx/cells.h"
#include "xlsx/error.h"

namespace kavlo::chart {

struct ChartDataSeries {
  std::string name;
  std::vector<double> values;
};

struct ChartDataSet {
  std::vector<std::string> categories;  // scatter: the X values as texts
  std::vector<ChartDataSeries> series;
  std::vector<std::array<std::uint8_t, 3>> palette;
  std::optional<std::string> number_format;
  std::optional<std::string> category_axis_title;
  std::optional<std::string> value_axis_title;
};

// The plot family of a chart with its data laid out by point index.
struct ChartSeriesView {
  PlotFamilyKind family = PlotFamilyKind::Bar;
  ChartDataSet data;
};

ChartResult<void> validate_chart_data(PlotFamilyKind family, const ChartDataSet& data);
// Refuses data whose chart part or worksheet would pass the element bounds
// the chart and workbook readers keep, so that a chart written from it can
// always be read again; the message gives the limit and the most categories
// that fit. Chart creation and data replacement run it after their own
// checks of the data and the workbook.
ChartResult<void> check_chart_data_readable(const ChartDataSet& data);
ChartResult<StringReference> build_string_reference(std::string formula, std::vector<std::string> texts);
ChartResult<NumberReference> build_number_reference(std::string formula, std::string format_code,
                                                    std::vector<double> values);
// The range with its last row at first row + count - 1, checked against the
// worksheet's bounds.
ChartResult<xlsx::ChartFormulaRange> check_chart_data_rows(const xlsx::ChartFormulaRange& range, std::uint64_t count);
ChartError map_workbook_error(const xlsx::WorkbookError& error);
// Names byte-equal and values equal as numbers (a NaN never equal) for the
// first n series of both lists.
bool series_data_equal(const std::vector<ChartDataSeries>& a, const std::vector<ChartDataSeries>& b, std::size_t n);
bool number_format_matches(const std::optional<std::string>& current, std::string_view requested);
std::vector<xlsx::CellValue> number_cell_values(const std::vector<double>& values);
ChartError integer_conversion_error();

// The chart part and its new embedded workbook for the data; `workbook_id`
// is the chart's relationship id of the workbook, written as is.
struct NewChartParts {
  std::string chart;
  std::string workbook;
};
ChartResult<NewChartParts> build_chart_from_data(PlotFamilyKind family, const ChartDataSet& data,
                                                 std::string_view workbook_id);

// The chart part's one plot family and its data.
ChartResult<ChartSeriesView> project_chart_series_data(std::string_view bytes);
// The same for a chart part already read.
ChartResult<ChartSeriesView> project_chart_space(const ChartSpace& space);
ChartResult<std::vector<std::string>> project_series_categories(const ChartSeriesModel& series);
ChartResult<std::uint64_t> check_projection_point_count(std::uint64_t count);

// The chart part and workbook after the chart's data is replaced; both
// inputs unchanged when the data is the chart's own. A new chart part is
// read back once to check it: `chart_model` is what that read gave.
struct ReplacedChartParts {
  std::string chart;
  std::string workbook;
  std::optional<ChartSpace> chart_model;
};
ChartResult<ReplacedChartParts> replace_chart_data(std::string_view chart_bytes, std::string_view workbook_bytes,
                                                   const ChartDataSet& data);
// The same for a chart part its caller has read already: `space` is the
// model of `chart_bytes` (which keeps where each series stands in them)
// and `workbook_id` the relationship id of its c:externalData (nothing
// when it has none), so the part is not read again.
ChartResult<ReplacedChartParts> replace_read_chart_data(std::string_view chart_bytes, const ChartSpace& space,
                                                        const std::optional<std::string>& workbook_id,
                                                        const base::SharedBytes& workbook,
                                                        const ChartDataSet& data);
ChartResult<std::vector<ChartSeriesModel>> read_chart_series_records(std::string_view bytes);

// The XL_CHART_TYPE value of the chart's one two-dimensional plot family,
// or nothing for a chart it does not classify (an opaque plot area). The
// text form reads the part as every chart reader does and refuses what it
// refuses.
ChartResult<std::optional<int>> classify_chart_type(const ChartSpace& space);
ChartResult<std::optional<int>> classify_chart_type(std::string_view bytes);

// The legend of the chart part: absent reads as right without overlay.
ChartResult<LegendState> read_chart_legend(std::string_view bytes);
// The same of a chart part already read.
LegendState legend_state_of(const ChartSpace& space);
// One requested change of a legend field: nothing keeps it.
struct LegendRequest {
  std::optional<bool> present;
  std::optional<LegendPosition> position;
  std::optional<bool> overlay;
};
// The chart part with its legend changed as asked, every other byte kept.
ChartResult<std::string> set_chart_legend_bytes(std::string_view bytes, const LegendRequest& request);
// The same for a part its caller has read already as `space`, which keeps
// where the legend, its scalars and the plot area stand in `bytes`. A new
// part is read back to check it: `chart_model` is what that read gave
// (nothing when the legend is already as asked and `chart` is `bytes`).
struct LegendEdit {
  std::string chart;
  std::optional<ChartSpace> chart_model;
};
ChartResult<LegendEdit> set_read_chart_legend(std::string_view bytes, const ChartSpace& space,
                                              const LegendRequest& request);
std::string_view legend_position_token(LegendPosition position);
std::optional<LegendPosition> parse_legend_position(std::string_view token);

}  // namespace kavlo::chart
