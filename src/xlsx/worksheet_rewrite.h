// Writing planned cell edits into one worksheet's XML in place: every
// change is a byte span of the input and its replacement, and everything
// outside the spans is kept byte for byte.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "xlsx/cells.h"
#include "xlsx/error.h"

namespace kavlo::xlsx {

// The planned change of one cell: no value clears it (the element stays
// when it carries a style or anything but its address, type and value, and
// goes otherwise), a value replaces what it holds.
struct CellEdit {
  std::optional<CellValue> value;

  static CellEdit clear() { return CellEdit{}; }
  static CellEdit set(CellValue v) { return CellEdit{std::move(v)}; }
  bool is_clear() const { return !value.has_value(); }
};

// (row, zero-based column) to the edit of that cell, by row then column.
using SheetCellEdits = std::map<std::pair<std::uint64_t, std::uint64_t>, CellEdit>;
// (sheet name, row, column) of every cell the chart's current formulas
// cover: cells the chart may overwrite or clear.
using OwnedCells = std::set<std::tuple<std::string, std::uint64_t, std::uint64_t>>;

// The worksheet `text` with `edits` written in: existing cells rewritten
// (their "t" replaced, their value children swapped, other attributes and
// children kept), new cells and rows inserted in address order. A cell that
// holds a value and is not in `owned` is never overwritten. The result is
// read back before it is returned.
std::expected<std::string, WorkbookError> rewrite_chart_worksheet(std::string_view text, std::string_view sheet_name,
                                                                  SheetCellEdits edits, const OwnedCells& owned);

}  // namespace kavlo::xlsx
