// Cell addresses, worksheet names, the chart series formulas that point into
// a workbook, the escaping of cell text and the writing of one cell: the
// small vocabulary every part of the workbook code shares. Pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/number_text.h"
#include "xlsx/error.h"

namespace kavlo::xlsx {

// Worksheet bounds: columns A to XFD, rows 1 to 1048576.
inline constexpr std::uint64_t kWorksheetColumns = 16384;
inline constexpr std::uint64_t kWorksheetRows = 1048576;

// One cell address: a zero-based column and a one-based row.
struct CellReference {
  std::uint64_t column = 0;
  std::uint64_t row = 1;
  friend bool operator==(const CellReference&, const CellReference&) = default;
};

// The value of one cell the workbook code writes: a finite number or a text.
struct CellValue {
  std::variant<double, std::string> value;

  static CellValue number(double d) { return CellValue{d}; }
  static CellValue text(std::string t) { return CellValue{std::move(t)}; }
  bool is_number() const { return std::holds_alternative<double>(value); }
  bool is_text() const { return std::holds_alternative<std::string>(value); }
  double as_number() const { return std::get<double>(value); }
  const std::string& as_text() const { return std::get<std::string>(value); }
  // Numbers equal as numbers (0 equals -0), texts byte for byte.
  bool same_as(const CellValue& other) const;
};

// A chart series formula reduced to one column of one worksheet.
struct ChartFormulaRange {
  std::string sheet;  // unquoted, unescaped
  std::uint64_t column = 0;
  std::uint64_t first_row = 1;
  std::uint64_t last_row = 1;
  friend bool operator==(const ChartFormulaRange&, const ChartFormulaRange&) = default;
};

// "A1", "$XFD$1048576", "b7"; the "$" markers are optional.
std::expected<CellReference, WorkbookError> parse_cell_reference(std::string_view text);
// "A" for 0, "Z" for 25, "AA" for 26, "XFD" for 16383.
std::string column_letters(std::uint64_t column);
// column_letters(column) followed by the row in decimal: "B2".
std::string cell_reference_text(std::uint64_t column, std::uint64_t row);

// Refuses an empty name, one of more than 31 UTF-16 code units, one that
// begins or ends with an apostrophe, and one holding * / : ? [ \ ], a control
// character or a byte sequence that is not UTF-8.
std::expected<void, WorkbookError> validate_sheet_name(std::string_view name);
// The name as it stands before "!" in a formula: bare when it is an ASCII
// identifier (letters, digits, "_", "." after the first), else in
// apostrophes with inner apostrophes doubled.
std::string quote_sheet_name(std::string_view name);

std::expected<ChartFormulaRange, WorkbookError> parse_chart_formula_range(std::string_view formula);
// "Sheet1!$B$2" for one cell, "Sheet1!$B$2:$B$5" for a range, after checking
// the name and the bounds.
std::expected<std::string, WorkbookError> format_chart_formula_range(const ChartFormulaRange& range);

// SpreadsheetML escaping of cell text: an underscore that would start an
// escape "_xHHHH_" is written "_x005F_", and characters below U+0020 and
// U+FFFE and U+FFFF are written "_xHHHH_". The result still needs XML
// escaping.
std::string escape_spreadsheet_text(std::string_view text);


// The value child of a cell: prefix + "v" with the number, or prefix + "is"
// holding prefix + "t" (xml:space="preserve") with the escaped text.
std::string write_inline_text(std::string_view prefix, const CellValue& value);
// A whole cell element: r = the address, t="inlineStr" for a text, and the
// value child.
std::string write_cell_value(std::string_view prefix, std::uint64_t column, std::uint64_t row, const CellValue& value);

// The first place where a text cannot be written as XML 1.0 character data
// as it stands: a byte sequence that is not UTF-8, or a character outside
// XML 1.0's Char production (a control other than tab, line feed and
// carriage return, U+FFFE, U+FFFF).
struct TextFault {
  std::uint64_t character = 0;  // 1-based, counting characters (each bad byte counts one)
  std::uint64_t byte = 0;       // 0-based byte offset
  // The character, or for a sequence that is not UTF-8 its first byte.
  std::uint32_t code_point = 0;
  bool not_utf8 = false;
  friend bool operator==(const TextFault&, const TextFault&) = default;
};
std::optional<TextFault> find_text_fault(std::string_view text);
// The first byte sequence that is not UTF-8: the only thing that keeps a
// text out of a workbook, whose escaping carries every other character.
std::optional<TextFault> find_non_utf8(std::string_view text);

// Unsigned decimals (an optional leading "+", then digits) are read by the
// one reader in base.
using base::parse_unsigned_decimal;

}  // namespace kavlo::xlsx
