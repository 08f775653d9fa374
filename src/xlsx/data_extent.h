// What describes the extent of a chart's data in its workbook, brought in
// line with the cells once they are written: the worksheet's used range
// (`dimension`), the worksheet tables laid over the data (their `ref`, the
// `autoFilter` inside and the `tableColumns` list) and the defined names
// that name the data's ranges. Each change is a splice of the part's text;
// every other byte stays.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "opc/package.h"
#include "xlsx/cells.h"
#include "xlsx/error.h"

namespace kavlo::xlsx {

// A rectangle of cells: zero-based columns, one-based rows, both ends in.
struct CellBox {
  std::uint64_t first_column = 0, first_row = 1, last_column = 0, last_row = 1;
  friend bool operator==(const CellBox&, const CellBox&) = default;
  bool intersects(const CellBox& other) const {
    return first_column <= other.last_column && other.first_column <= last_column && first_row <= other.last_row &&
           other.first_row <= last_row;
  }
  // The smallest box holding both.
  CellBox joined(const CellBox& other) const;
  // "A1" for a single cell, "A1:D5" otherwise; with `absolute`, "$A$1:$D$5".
  std::string text(bool absolute = false) const;
};

// "A1:D5" or "A1", the "$" markers optional.
std::expected<CellBox, WorkbookError> parse_cell_box(std::string_view text);

// The extent of the chart's data on one worksheet, before and after its
// cells were rewritten, with the texts now written into the cells (a
// table column takes its name from its header cell).
struct SheetDataExtent {
  std::optional<CellBox> before;
  std::optional<CellBox> after;
  // The chart's series formulas on the sheet as they were and as they are
  // (none for a removed one), for the defined names that name one of them.
  std::vector<std::pair<ChartFormulaRange, std::optional<ChartFormulaRange>>> ranges;
  // (row, column) of each text and number written, as its cell shows it.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> written;
};

// Brings the worksheet part `worksheet` (rewritten already) and what
// describes its data in `package` in line: the dimension spans the cells
// that hold a value; every table over the data before follows it, each
// edge keeping its distance from the data's edge, its columns named by the
// header cells (a kept column keeps its element and id); defined names that
// named the data, a table's range or one of the chart's ranges name them
// as they are now. A table with more than one header row is refused, as is
// one that would leave the worksheet.
std::expected<void, WorkbookError> follow_chart_data_extent(opc::Package& package, const std::string& sheet_name,
                                                            const std::string& worksheet,
                                                            const SheetDataExtent& extent);

}  // namespace kavlo::xlsx
