// The workbook of a new chart: one worksheet of columns (categories, then
// one column per series) with headers in row 1, shared strings and, when a
// series has a number format, a styles part; and the checks the chart side
// makes on an existing workbook before it adds series to it.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "xlsx/error.h"

namespace kavlo::xlsx {

// A column of numbers: its header, its values (finite) and an optional
// format code.
struct NumberColumn {
  std::string header;
  std::vector<double> values;
  std::optional<std::string> number_format;
};
// A column of texts.
struct TextColumn {
  std::string header;
  std::vector<std::string> values;
};
using WorkbookColumn = std::variant<NumberColumn, TextColumn>;

// What a new workbook holds. The caller has checked it: a valid sheet name,
// 1 to 16384 columns, at most 1048575 values a column, finite numbers.
struct NewWorkbookPlan {
  std::string sheet;
  std::vector<WorkbookColumn> columns;  // A, B, C...
};

// Distinct strings in order of first use, each with its index.
struct SharedStringTable {
  std::vector<std::string> strings;
  std::map<std::string, std::uint32_t, std::less<>> index;
};

// The index of `text`, added when it is new; fails once the table holds
// more strings than 32 bits count.
std::expected<std::uint32_t, WorkbookError> intern_shared_string(SharedStringTable& table, std::string_view text);
// `<row r="N">`.
void write_row_start(std::string& out, std::uint64_t row);
// `<c r="REF" t="s"><v>INDEX</v></c>`.
void write_shared_string_cell(std::string& out, std::string_view reference, std::uint32_t index);

// The xlsx package of the plan, as bytes.
std::expected<std::string, WorkbookError> write_new_chart_workbook(const NewWorkbookPlan& plan);

// The formula of the values of column `column` of a new workbook
// ("Sheet1!$B$2:$B$5"); nothing for a column the plan lacks or one without
// values.
std::optional<std::string> value_range_formula(const NewWorkbookPlan& plan, std::uint64_t column);

// Opens the workbook, checks every cell address of worksheet `sheet`, and
// gives the `count` lowest-numbered columns that hold no cell.
std::expected<std::vector<std::uint64_t>, WorkbookError> find_free_worksheet_columns(const base::SharedBytes& workbook,
                                                                                     std::string_view sheet,
                                                                                     std::uint64_t count);

}  // namespace kavlo::xlsx
