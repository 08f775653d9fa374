/*
 * Converts worksheet addresses, sheet names, one-column chart ranges and cell values between typed
 * form and the text a workbook stores. Columns are zero-based in typed form while rows start at 1,
 * and the parsers and formatters share that convention. Range parsing and formatting both go
 * through the same sheet name check, so neither yields a range with a name the check refuses. Cell
 * text passes through spreadsheet escaping before XML escaping. The two fault finders at the end
 * report where a text stops being acceptable, by character and by byte.
 */
#include "xlsx/cells.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "base/limits.h"
#include "base/number_text.h"
#include "base/utf8.h"
#include "xml/names.h"
#include "xml/writer.h"

namespace kavlo::xlsx {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The code point at `pos`, advancing past it; nothing for a byte that does
// not start a well-formed sequence, which is passed over alone.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
  // Read as unsigned, since plain char may be signed and bytes from 0x80 up would then compare as
  // negative. The caller must keep `pos` inside the text.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  if (s[pos] < 0x80) return static_cast<char32_t>(s[pos++]);
  std::size_t length = 0;
  // A true result means the sequence is malformed; stepping a single byte lets the scan pick up at
  // the next one.
  if (base::check_utf8_sequence(s, text.size(), pos, length)) {
    ++pos;
    return std::nullopt;
  }
  return base::decode_utf8_at(text, pos);
}

void append_hex_escape(std::string& out, std::uint32_t cp) {
  char buf[16];
  // Pads to four uppercase hex digits, so a line feed becomes _x000A_. Callers pass at most
  // 0xFFFF.
  std::snprintf(buf, sizeof buf, "_x%04X_", static_cast<unsigned>(cp));
  out += buf;
}

}  // namespace

// A number never equals a text, even when the text spells the same number.
bool CellValue::same_as(const CellValue& other) const {
  if (is_number() && other.is_number()) return as_number() == other.as_number();
  if (is_text() && other.is_text()) return as_text() == other.as_text();
  return false;
}

// Accepts "B3", "$B$3" and mixed forms, in either letter case. The whole text must be one address;
// trailing characters are refused.
std::expected<CellReference, WorkbookError> parse_cell_reference(std::string_view text) {
  if (!text.empty() && text.front() == '$') text.remove_prefix(1);
  if (text.empty()) return std::unexpected(WorkbookError::unsupported("cell address has no row"));
  if (!is_ascii_letter(text.front())) return std::unexpected(WorkbookError::unsupported("cell address has no column"));
  std::size_t letters = 0;
  while (letters < text.size() && is_ascii_letter(text[letters])) ++letters;
  // Besides refusing "AB", this guarantees that `rest` below has a first character to look at.
  if (letters == text.size()) return std::unexpected(WorkbookError::unsupported("cell address has no row"));
  std::uint64_t column = 0;
  for (std::size_t i = 0; i < letters; ++i) {
    // Setting bit 0x20 folds upper case to lower, so A and a both count as 1 and Z as 26.
    const std::uint64_t digit = static_cast<std::uint64_t>((text[i] | 0x20) - 'a') + 1;
    // Tested before multiplying, so a very long run of letters is refused instead of wrapping
    // round to a valid column.
    if (column > (~std::uint64_t{0} - digit) / 26) return std::unexpected(WorkbookError::unsupported("cell column overflow"));
    // Letters form a base 26 number without a zero digit: "AA" is 1 * 26 + 1 = 27, and "B" is 2.
    column = column * 26 + digit;
  }
  std::string_view rest = text.substr(letters);
  if (rest.front() == '$') rest.remove_prefix(1);
  // Refuses "A$", signs, spaces and a second address before the number is parsed.
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), is_ascii_digit))
    return std::unexpected(WorkbookError::unsupported("unsupported cell address"));
  const std::optional<std::uint64_t> row = parse_unsigned_decimal(rest);
  if (!row) return std::unexpected(WorkbookError::unsupported("cell row overflow"));
  if (column < 1 || column > kWorksheetColumns || *row < 1 || *row > kWorksheetRows)
    return std::unexpected(WorkbookError::unsupported("cell address exceeds worksheet bounds"));
  // The running count starts at 1 and the stored column at 0, so "B3" becomes column 1, row 3.
  return CellReference{column - 1, *row};
}

// Inverse of the letter loop in parse_cell_reference, for a zero-based column. Letters come out
// last first and are reversed at the end.
std::string column_letters(std::uint64_t column) {
  std::string reversed;
  for (;;) {
    reversed.push_back(static_cast<char>('A' + column % 26));
    if (column < 26) break;
    // The 1 is subtracted because there is no zero digit: 27 gives B, then 27 / 26 - 1 = 0 gives
    // A, so the result is "AB".
    column = column / 26 - 1;
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

// Takes a zero-based column and a one-based row, so (0, 1) is "A1". Bounds are left to the caller.
std::string cell_reference_text(std::uint64_t column, std::uint64_t row) {
  return column_letters(column) + std::to_string(row);
}

// The order of checks decides which message a name with several faults gets. Malformed UTF-8 skips
// the length count and is reported as a forbidden character, after the apostrophe test.
std::expected<void, WorkbookError> validate_sheet_name(std::string_view name) {
  if (name.empty()) return std::unexpected(WorkbookError::invalid_sheet_name("name is empty"));
  const bool utf8 = base::is_valid_utf8(name);
  if (utf8) {
    std::size_t units = 0;
    // Code points above 0xFFFF take two UTF-16 units: 16 of them make 32 and are refused, 15 make
    // 30 and fit.
    for (std::size_t pos = 0; pos < name.size();) units += base::decode_utf8_at(name, pos) > 0xFFFF ? 2 : 1;
    if (units > 31) return std::unexpected(WorkbookError::invalid_sheet_name("name exceeds 31 UTF-16 code units"));
  }
  if (name.front() == '\'' || name.back() == '\'')
    return std::unexpected(WorkbookError::invalid_sheet_name("name begins or ends with an apostrophe"));
  const auto forbidden = [] { return WorkbookError::invalid_sheet_name("name contains a forbidden character"); };
  if (!utf8) return std::unexpected(forbidden());
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = base::decode_utf8_at(name, pos);
    // Control characters of both ranges, with DEL, are refused here.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::unexpected(forbidden());
    switch (c) {
      case '*': case '/': case ':': case '?': case '[': case '\\': case ']': return std::unexpected(forbidden());
      default: break;
    }
  }
  return {};
}

std::string quote_sheet_name(std::string_view name) {
  // A name goes unquoted only if it starts with an ASCII letter or underscore, so "2024", an empty
  // name and one starting with a non-ASCII character get quotes.
  bool bare = !name.empty() && (is_ascii_letter(name.front()) || name.front() == '_');
  for (std::size_t i = 0; bare && i < name.size(); ++i) {
    const char c = name[i];
    bare = is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || (c == '.' && i > 0);
  }
  if (bare) return std::string(name);
  std::string out = "'";
  for (char c : name) {
    out.push_back(c);
    // An apostrophe inside quotes is doubled, so O'Neil becomes 'O''Neil';
    // parse_chart_formula_range undoes this.
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

std::expected<ChartFormulaRange, WorkbookError> parse_chart_formula_range(std::string_view formula) {
  // The last '!' is the separator, because a quoted sheet name may contain one itself while a cell
  // address cannot.
  const std::size_t bang = formula.rfind('!');
  if (bang == std::string_view::npos) return std::unexpected(WorkbookError::unsupported("formula has no worksheet owner"));
  if (formula.size() > base::kMaxChartFormulaBytes) return std::unexpected(WorkbookError::unsupported("external workbook formula"));
  const std::string_view sheet_part = formula.substr(0, bang);
  // Checked before unquoting, so a bracketed workbook name is found inside quotes too. Sheet names
  // may not contain brackets, so no valid name is lost.
  if (sheet_part.find_first_of("[]") != std::string_view::npos)
    return std::unexpected(WorkbookError::unsupported("external workbook formula"));
  if (sheet_part.empty()) return std::unexpected(WorkbookError::unsupported("unsupported worksheet formula"));
  std::string sheet;
  // The size test keeps a lone apostrophe from counting as both opening and closing quote; it
  // falls to the other branch and is refused there.
  if (sheet_part.size() >= 2 && sheet_part.front() == '\'' && sheet_part.back() == '\'') {
    const std::string_view inner = sheet_part.substr(1, sheet_part.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] == '\'') {
        if (i + 1 >= inner.size() || inner[i + 1] != '\'') return std::unexpected(WorkbookError::unsupported("malformed quoted worksheet"));
        // Skips the first of a doubled pair, so the push below adds one apostrophe.
        ++i;
      }
      sheet.push_back(inner[i]);
    }
  } else {
    // Also stops formulas with several references: in "S!A1,S!B1" the part before the last '!'
    // contains a comma.
    if (sheet_part.find_first_of("'(),:=") != std::string_view::npos)
      return std::unexpected(WorkbookError::unsupported("unsupported worksheet formula"));
    for (std::size_t pos = 0; pos < sheet_part.size();) {
      const std::optional<char32_t> c = next_code_point(sheet_part, pos);
      // Malformed bytes come back empty and pass this test; validate_sheet_name below refuses
      // them.
      if (c && base::is_unicode_whitespace(*c)) return std::unexpected(WorkbookError::unsupported("unsupported worksheet formula"));
    }
    sheet = std::string(sheet_part);
  }
  if (auto valid = validate_sheet_name(sheet); !valid) return std::unexpected(std::move(valid.error()));
  const std::string_view refs = formula.substr(bang + 1);
  const std::size_t colon = refs.find(':');
  const std::string_view first_text = colon == std::string_view::npos ? refs : refs.substr(0, colon);
  // Without a colon both ends are the same text, giving a one-cell range. A second colon ends up
  // in this part and fails as an address.
  const std::string_view last_text = colon == std::string_view::npos ? refs : refs.substr(colon + 1);
  auto first = parse_cell_reference(first_text);
  if (!first) return std::unexpected(std::move(first.error()));
  auto last = parse_cell_reference(last_text);
  if (!last) return std::unexpected(std::move(last.error()));
  // "$A$2:$A$5" passes as column 0, rows 2 to 5; "A5:A2" and "A1:B4" are refused.
  if (first->column != last->column || last->row < first->row)
    return std::unexpected(WorkbookError::unsupported("chart range must be one ordered column"));
  return ChartFormulaRange{std::move(sheet), first->column, first->row, last->row};
}

std::expected<std::string, WorkbookError> format_chart_formula_range(const ChartFormulaRange& range) {
  if (auto valid = validate_sheet_name(range.sheet); !valid) return std::unexpected(std::move(valid.error()));
  // Column is zero-based, hence >= here against > for the row. Together the row tests keep
  // first_row within the limit as well.
  if (range.column >= kWorksheetColumns || range.first_row < 1 || range.last_row > kWorksheetRows ||
      range.last_row < range.first_row)
    return std::unexpected(WorkbookError::unsupported("chart range exceeds worksheet bounds"));
  const std::string letters = column_letters(range.column);
  std::string out = quote_sheet_name(range.sheet) + "!$" + letters + "$" + std::to_string(range.first_row);
  // A one-cell range is written without a colon, as in Sheet1!$A$2, and the parser reads it back
  // to equal rows.
  if (range.last_row != range.first_row) out += ":$" + letters + "$" + std::to_string(range.last_row);
  return out;
}

std::string escape_spreadsheet_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Text that already looks like an escape has its underscore escaped, so that a reader gets it
    // back literally: _x0041_ becomes _x005F_x0041_. Just the underscore is consumed, so a closing
    // underscore that also opens another such run is tested in its turn.
    if (c == '_' && i + 6 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && is_hex_digit(text[i + 2]) &&
        is_hex_digit(text[i + 3]) && is_hex_digit(text[i + 4]) && is_hex_digit(text[i + 5]) && text[i + 6] == '_') {
      out += "_x005F_";
    } else if (c < 0x20) {
      // Covers tab, line feed and carriage return too, although XML could carry them.
      append_hex_escape(out, c);
    } else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
      // The bytes EF BF BE and EF BF BF encode U+FFFE and U+FFFF, which XML 1.0 does not allow.
      // The skip below passes over the two remaining bytes.
      append_hex_escape(out, static_cast<unsigned char>(text[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF);
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// `prefix` is put directly before element names, so it must bring its own colon or be empty.
std::string write_inline_text(std::string_view prefix, const CellValue& value) {
  std::string out;
  if (value.is_number()) {
    out += '<';
    out += prefix;
    out += "v>";
    out += base::shortest_decimal(value.as_number());
    out += "</";
    out += prefix;
    out += "v>";
    return out;
  }
  // Spreadsheet escapes come first; they turn control characters into plain letters, digits and
  // underscores that XML escaping leaves alone.
  const std::string escaped = escape_spreadsheet_text(value.as_text());
  out += '<';
  out += prefix;
  out += "is><";
  out += prefix;
  // Keeps leading and trailing spaces from being dropped by readers.
  out += "t xml:space=\"preserve\"";
  if (escaped.empty()) {
    out += "/>";
  } else {
    out += '>';
    xml::append_escaped(out, escaped, xml::kEscapeQuotes);
    out += "</";
    out += prefix;
    out += "t>";
  }
  out += "</";
  out += prefix;
  out += "is>";
  return out;
}

std::string write_cell_value(std::string_view prefix, std::uint64_t column, std::uint64_t row, const CellValue& value) {
  std::string out = "<";
  out += prefix;
  out += "c r=\"";
  out += cell_reference_text(column, row);
  out += '"';
  // A number needs no type attribute, as numeric is the default for a cell.
  if (value.is_text()) out += " t=\"inlineStr\"";
  out += '>';
  out += write_inline_text(prefix, value);
  out += "</";
  out += prefix;
  out += "c>";
  return out;
}

std::optional<TextFault> find_text_fault(std::string_view text) {
  std::uint64_t character = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    ++character;
    // Saved because next_code_point moves `pos` past the character, while the fault must give its
    // first byte.
    const std::size_t at = pos;
    const std::optional<char32_t> c = next_code_point(text, pos);
    // The final flag tells a malformed byte (true) from a well-formed character that XML forbids
    // (false). For "a" followed by 0x01 the result is character 2, offset 1, value 1, false.
    if (!c) return TextFault{character, at, static_cast<unsigned char>(text[at]), true};
    if (!xml::is_xml_char(*c)) return TextFault{character, at, static_cast<std::uint32_t>(*c), false};
  }
  return std::nullopt;
}

// Looks for malformed UTF-8 alone; control characters pass, unlike in find_text_fault.
std::optional<TextFault> find_non_utf8(std::string_view text) {
  const auto bad = base::validate_utf8(text);
  if (!bad) return std::nullopt;
  std::uint64_t character = 1;
  // Everything before valid_up_to is well formed and can be decoded without checks. With "é"
  // before a byte 0xFF, the offset is 2 and the character number is also 2.
  for (std::size_t pos = 0; pos < bad->valid_up_to;) {
    base::decode_utf8_at(text, pos);
    ++character;
  }
  return TextFault{character, bad->valid_up_to, static_cast<unsigned char>(text[bad->valid_up_to]), true};
}

}  // namespace kavlo::xlsx
