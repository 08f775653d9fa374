// Updating a chart's embedded workbook after its data was replaced: the
// chart's range edits become a per-cell plan that is checked, written into
// the worksheets in place and given its number formats; every other part
// keeps its bytes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "xlsx/cells.h"
#include "xlsx/error.h"

namespace kavlo::xlsx {

// One chart series formula (a name, category or value range) before and
// after the replacement.
struct ChartRangeEdit {
  // The new values, top to bottom; numbers must be finite.
  std::vector<CellValue> values;
  // The cells the formula covers now: they belong to the chart and are
  // cleared unless a new value lands on them.
  std::optional<ChartFormulaRange> old_range;
  // The cells it will cover: `values` go there, the first in its first row.
  std::optional<ChartFormulaRange> new_range;
  // The format code of the edit's numbers.
  std::optional<std::string> number_format;
};

// The workbook package with the edits applied, as bytes; `workbook` is not
// changed. Cells the chart did not own are never overwritten while they
// hold a value. What describes the data's extent follows it
// (follow_chart_data_extent): the used range, the tables over the data and
// the defined names of its ranges.
std::expected<std::string, WorkbookError> update_chart_workbook(const base::SharedBytes& workbook,
                                                                const std::vector<ChartRangeEdit>& edits);

}  // namespace kavlo::xlsx
