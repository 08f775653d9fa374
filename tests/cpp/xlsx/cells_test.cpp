// Cell addresses, sheet names, series formulas, escaping and cell writing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "workbook_fixture.h"
#include "xlsx/cells.h"
#include "xml/writer.h"

namespace kavlo::xlsx {
namespace {

using testing::outcome;

// Writes column and row as one string, so values and refusals fit in the same table. The column
// counts from 0 and the row from 1, which makes A1 come out as 0,1.
std::string reference_outcome(std::string_view text) {
  auto r = parse_cell_reference(text);
  if (!r) return r.error().message();
  return std::to_string(r->column) + "," + std::to_string(r->row);
}

TEST(CellReference, ParsesAndRefusesWithTheFixedTexts) {
  const std::string edit = "unsupported chart workbook edit: ";
  struct Case {
    std::string text;
    std::string expected;
  };
  // XFD is 24*676 + 6*26 + 4 = 16384, hence index 16383, the last column. The long addresses
  // separate overflow from bounds in 64 bits: fourteen A's are about 2.6e18 and still fit, so they
  // merely exceed the sheet, while fourteen Z's or fifteen A's are about 6.7e19 and overflow. The
  // row 18446744073709551616 is 2^64. Lower case, leading zeros and a single dollar sign before
  // either part are accepted.
  const std::vector<Case> cases = {
      {"A1", "0,1"},
      {"$XFD$1048576", "16383,1048576"},
      {"xfd1048576", "16383,1048576"},
      {"A01", "0,1"},
      {"b$7", "1,7"},
      {"XFE1", edit + "cell address exceeds worksheet bounds"},
      {"A0", edit + "cell address exceeds worksheet bounds"},
      {"A1048577", edit + "cell address exceeds worksheet bounds"},
      {"A18446744073709551616", edit + "cell row overflow"},
      {std::string(14, 'Z') + "1", edit + "cell column overflow"},
      {std::string(14, 'A') + "1", edit + "cell address exceeds worksheet bounds"},
      {std::string(15, 'A') + "1", edit + "cell column overflow"},
      {"1", edit + "cell address has no column"},
      {"$1", edit + "cell address has no column"},
      {"\xC3\x89" "1", edit + "cell address has no column"},
      {"", edit + "cell address has no row"},
      {"$", edit + "cell address has no row"},
      {"AB", edit + "cell address has no row"},
      {"A$", edit + "unsupported cell address"},
      {"A1B", edit + "unsupported cell address"},
      {"A 1", edit + "unsupported cell address"},
      {"A+1", edit + "unsupported cell address"},
      {"A$$1", edit + "unsupported cell address"},
  };
  for (const Case& c : cases) EXPECT_EQ(reference_outcome(c.text), c.expected) << c.text;
}

TEST(CellReference, ColumnLettersAreBijectiveBase26) {
  // There is no zero digit, so 25 is Z and 26 is AA. The rows sit on each change of length: 701 is
  // the last with two letters, 702 the first with three.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
  for (const auto& [column, letters] : cases) {
    EXPECT_EQ(column_letters(column), letters);
    // A row number is added because the parser refuses letters alone.
    auto back = parse_cell_reference(letters + "1");
    ASSERT_TRUE(back) << letters;
    EXPECT_EQ(back->column, column);
  }
  // The column index is zero-based but the row is used as it stands, so 1 and 2 give B2.
  EXPECT_EQ(cell_reference_text(1, 2), "B2");
}

// The length limit counts UTF-16 units, not bytes or characters: sixteen of these symbols make 32
// units and fail, fifteen plus one letter make 31 and pass. An apostrophe is refused only at
// either end. Control characters and invalid UTF-8 share the message for forbidden characters.
TEST(SheetName, ValidatesInOrder) {
  const std::string invalid = "invalid worksheet name: ";
  const std::string astral = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  std::string sixteen_astral;
  for (int i = 0; i < 16; ++i) sixteen_astral += astral;
  std::string fifteen_astral;
  for (int i = 0; i < 15; ++i) fifteen_astral += astral;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string(31, 'a'), "ok"},
      {std::string(32, 'a'), invalid + "name exceeds 31 UTF-16 code units"},
      {sixteen_astral, invalid + "name exceeds 31 UTF-16 code units"},
      {fifteen_astral + "a", "ok"},
      {"O'Brien", "ok"},
      {"'quoted", invalid + "name begins or ends with an apostrophe"},
      {"quoted'", invalid + "name begins or ends with an apostrophe"},
      {"a/b", invalid + "name contains a forbidden character"},
      {"a\xC2\x85" "b", invalid + "name contains a forbidden character"},
      {"tab\there", invalid + "name contains a forbidden character"},
      {"x*", invalid + "name contains a forbidden character"},
      {"x[1]", invalid + "name contains a forbidden character"},
      {"bad\xFF", invalid + "name contains a forbidden character"},
      {"", invalid + "name is empty"},
      {"My Sheet", "ok"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(outcome(validate_sheet_name(name)), expected) << name;
}

TEST(SheetName, QuotesWhatIsNoPlainIdentifier) {
  // A name stays bare if it has only ASCII letters, digits, underscores and dots and does not
  // begin with a digit or dot. AB12 stays bare although it resembles a cell address. An apostrophe
  // inside quotes is doubled.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Sheet1", "Sheet1"},       {"_data", "_data"},         {"Q1.Sales", "Q1.Sales"}, {"AB12", "AB12"},
      {"My Sheet", "'My Sheet'"}, {"2024", "'2024'"},         {".x", "'.x'"},
      {"Donn\xC3\xA9" "es", "'Donn\xC3\xA9" "es'"},           {"O'Brien", "'O''Brien'"},
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(quote_sheet_name(name), quoted);
}

// A single cell is reported with equal first and last rows, so A1 gives 0|1|1 after the sheet
// name.
std::string formula_outcome(std::string_view formula) {
  auto r = parse_chart_formula_range(formula);
  if (!r) return r.error().message();
  return r->sheet + "|" + std::to_string(r->column) + "|" + std::to_string(r->first_row) + "|" +
         std::to_string(r->last_row);
}

TEST(ChartFormula, ParsesOneColumnRanges) {
  const std::string edit = "unsupported chart workbook edit: ";
  // An exclamation mark inside quotes belongs to the name and does not end it. A formula that is
  // too long gets the same message as an external one: nine characters plus 4090 zeros make 4099.
  // The empty quoted name passes the formula syntax and is refused by the sheet name check
  // instead.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Sheet1!$B$2:$B$5", "Sheet1|1|2|5"},
      {"Sheet1!B2:B5", "Sheet1|1|2|5"},
      {"'My Sheet'!A1", "My Sheet|0|1|1"},
      {"'It''s'!A1:A3", "It's|0|1|3"},
      {"'a!b'!A1", "a!b|0|1|1"},
      {"Sheet1!B5:B2", edit + "chart range must be one ordered column"},
      {"Sheet1!A1:B1", edit + "chart range must be one ordered column"},
      {"[1]Sheet1!A1", edit + "external workbook formula"},
      {"Sheet1!A1" + std::string(4090, '0'), edit + "external workbook formula"},
      {"A1:A3", edit + "formula has no worksheet owner"},
      {"!A1", edit + "unsupported worksheet formula"},
      {"My Sheet!A1", edit + "unsupported worksheet formula"},
      {"a=b!A1", edit + "unsupported worksheet formula"},
      {"'a'b'!A1", edit + "malformed quoted worksheet"},
      {"''!A1", "invalid worksheet name: name is empty"},
      {"Sheet1!A1:", edit + "cell address has no row"},
  };
  for (const auto& [formula, expected] : cases) EXPECT_EQ(formula_outcome(formula), expected) << formula;
  // 4096 bytes in all still parse.
  const std::string longest = "Sheet1!A" + std::string(4096 - 9, '0') + "1";
  // Guards the construction of the string: eight leading characters, 4087 zeros and the final 1
  // make exactly 4096. The zeros are leading zeros of row 1.
  ASSERT_EQ(longest.size(), 4096u);
  EXPECT_EQ(formula_outcome(longest), "Sheet1|0|1|1");
}

TEST(ChartFormula, FormatsAndReadsBack) {
  // A range of one row collapses to a single address with no colon.
  EXPECT_EQ(*format_chart_formula_range({"Sheet1", 1, 2, 2}), "Sheet1!$B$2");
  EXPECT_EQ(*format_chart_formula_range({"Sheet1", 1, 2, 5}), "Sheet1!$B$2:$B$5");
  EXPECT_EQ(*format_chart_formula_range({"It's", 27, 1, 3}), "'It''s'!$AB$1:$AB$3");
  // Round trips at the far corner of the sheet and with a name that needs a doubled apostrophe.
  for (const ChartFormulaRange& range : {ChartFormulaRange{"My Sheet", 16383, 1, 1048576},
                                         ChartFormulaRange{"O'Brien", 3, 7, 9}}) {
    auto text = format_chart_formula_range(range);
    ASSERT_TRUE(text);
    auto back = parse_chart_formula_range(*text);
    ASSERT_TRUE(back) << *text;
    EXPECT_EQ(*back, range);
  }
  const std::string bounds = "unsupported chart workbook edit: chart range exceeds worksheet bounds";
  EXPECT_EQ(outcome(format_chart_formula_range({"Sheet1", 16384, 1, 1})), bounds);
  EXPECT_EQ(outcome(format_chart_formula_range({"Sheet1", 0, 0, 1})), bounds);
  EXPECT_EQ(outcome(format_chart_formula_range({"Sheet1", 0, 1, 1048577})), bounds);
  // A reversed range gets the bounds message here, whereas parsing one reports that it must be an
  // ordered column.
  EXPECT_EQ(outcome(format_chart_formula_range({"Sheet1", 0, 5, 4})), bounds);
  EXPECT_EQ(outcome(format_chart_formula_range({"", 0, 1, 1})), "invalid worksheet name: name is empty");
}

TEST(Escaping, WritesSpreadsheetEscapes) {
  // A literal _x0041_ would be decoded as the letter A, so its first underscore is itself escaped
  // as _x005F_. This applies only when four hex digits and a closing underscore follow, in either
  // case of letter; _x004_ is left alone. The less-than sign also passes through, because XML
  // escaping is a separate step.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\tb", "a_x0009_b"},
      {"_x0041_", "_x005F_x0041_"},
      {"_X00ff_", "_x005F_X00ff_"},
      {"_x00G1_", "_x00G1_"},
      {"_x004_", "_x004_"},
      {"\xEF\xBF\xBE", "_xFFFE_"},
      {"\xEF\xBF\xBF" "x", "_xFFFF_x"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"line\r\n", "line_x000D__x000A_"},
      {"<", "<"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escape_spreadsheet_text(text), escaped) << text;
  std::string xml;
  xml::append_escaped(xml, "<a & 'b' \"c\">", xml::kEscapeQuotes);
  EXPECT_EQ(xml, "&lt;a &amp; &apos;b&apos; &quot;c&quot;&gt;");
}

TEST(Numbers, AreShortestPlainDecimals) {
  const std::vector<std::pair<double, std::string>> cases = {
      {3.0, "3"},       {1.0, "1"},         {0.1, "0.1"},   {-2.5, "-2.5"},        {1e-7, "0.0000001"},
      {-0.0, "-0"},     {0.0, "0"},         {1e21, "1" + std::string(21, '0')},    {123456.789, "123456.789"},
      {1.5e-300, "0." + std::string(299, '0') + "15"},      {std::numeric_limits<double>::max(), ""},
  };
  for (const auto& [value, text] : cases) {
    const std::string written = base::shortest_decimal(value);
    if (!text.empty()) {
      EXPECT_EQ(written, text);
    }
    // Plain notation is required even for tiny and huge values, so no exponent may appear.
    EXPECT_EQ(written.find_first_of("eE"), std::string::npos) << written;
    // Exact equality is intended, since the text has to convert back to the same double. It cannot
    // tell -0 from 0, so the sign is covered by the text comparison alone.
    EXPECT_EQ(std::stod(written), value) << written;
  }
}

// The first argument is a prefix that goes on each element, colon included. Text receives both
// escapes, so a less-than sign becomes an entity and a tab becomes _x0009_. Empty text still
// writes its t element, in self-closing form.
TEST(CellWriting, WritesNumbersAndInlineStrings) {
  EXPECT_EQ(write_cell_value("", 1, 2, CellValue::number(1.5)), "<c r=\"B2\"><v>1.5</v></c>");
  EXPECT_EQ(write_cell_value("", 0, 2, CellValue::text("a<b")),
            "<c r=\"A2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">a&lt;b</t></is></c>");
  EXPECT_EQ(write_cell_value("x:", 0, 3, CellValue::text("")),
            "<x:c r=\"A3\" t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\"/></x:is></x:c>");
  EXPECT_EQ(write_inline_text("", CellValue::text("tab\t")), "<is><t xml:space=\"preserve\">tab_x0009_</t></is>");
}

TEST(TextFaults, NameTheCharacterAndItsPosition) {
  struct Case {
    std::string text;
    std::optional<TextFault> fault;
  };
  // The first number counts characters from 1 and the second counts bytes from 0, so a fault
  // behind the two-byte é is character 2 at byte 2. The third is the code point, or the offending
  // byte when the flag says the text is not valid UTF-8. Tab, line feed and carriage return are no
  // faults.
  const std::vector<Case> cases = {
      {"plain \xC3\xA9 text\t\n\r", std::nullopt},
      {"ab\x01", TextFault{3, 2, 0x01, false}},
      {"\xC3\xA9\xEF\xBF\xBE", TextFault{2, 2, 0xFFFE, false}},
      {"a\xFF", TextFault{2, 1, 0xFF, true}},
      {"\xED\xA0\x80", TextFault{1, 0, 0xED, true}},  // an encoded surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(find_text_fault(c.text), c.fault) << c.text;
  // A control character is valid UTF-8, so this narrower check lets it pass although
  // find_text_fault reports it.
  EXPECT_EQ(find_non_utf8("ab\x01"), std::nullopt);
  EXPECT_EQ(find_non_utf8("\xC3\xA9" "a\xFF"), (TextFault{3, 3, 0xFF, true}));
}

}  // namespace
}  // namespace kavlo::xlsx
