// Opening chart workbooks and updating them after a data replacement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opc/package_io.h"
#include "workbook_fixture.h"
#include "xlsx/start_tags.h"
#include "xlsx/styles.h"
#include "xlsx/workbook_parts.h"
#include "xlsx/new_workbook.h"
#include "xlsx/workbook_update.h"

namespace kavlo::xlsx {
namespace {

using testing::Entry;
using testing::kMain;
using testing::kRel;
using testing::outcome;
using testing::relationships;
using testing::shared;
using testing::worksheet;
using testing::zip_of;

// Begins the message of a refused edit. Errors in the package itself have a different beginning,
// as the last test shows.
const std::string kEdit = "unsupported chart workbook edit: ";

// Dereferences the parse result without a check, so it is meant for formulas that are known to
// parse.
ChartFormulaRange range(const char* formula) { return *parse_chart_formula_range(formula); }

// Builds an edit for number cells. A null old range stands for cells the chart did not have
// before, and a null new range for a removal, which must come with no values. Otherwise there must
// be one value for each cell of the new range.
ChartRangeEdit numbers(const char* old_range, const char* new_range, std::vector<double> values,
                       std::optional<std::string> format = std::nullopt) {
  ChartRangeEdit e;
  if (old_range != nullptr) e.old_range = range(old_range);
  if (new_range != nullptr) e.new_range = range(new_range);
  for (double v : values) e.values.push_back(CellValue::number(v));
  e.number_format = std::move(format);
  return e;
}

// The counterpart for text cells, with the same meaning of null ranges and no number format.
ChartRangeEdit texts(const char* old_range, const char* new_range, std::vector<std::string> values) {
  ChartRangeEdit e;
  if (old_range != nullptr) e.old_range = range(old_range);
  if (new_range != nullptr) e.new_range = range(new_range);
  for (std::string& v : values) e.values.push_back(CellValue::text(std::move(v)));
  return e;
}

// Headers in row 1 and the values 1, 2 and 3 in B2 to B4, with no category cells. The texts are
// inline strings, so the package needs no shared-string part.
const std::string kThree =
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Category</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>S1</t>"
    "</is></c></row><row r=\"2\"><c r=\"B2\"><v>1</v></c></row><row r=\"3\"><c r=\"B3\"><v>2</v></c></row>"
    "<row r=\"4\"><c r=\"B4\"><v>3</v></c></row>";

// Wraps the rows in a package with a single sheet, Sheet1. Extra parts such as styles also need a
// relationship in rels to be found by their role and not just by their name.
std::string book(const std::string& rows, std::vector<Entry> extra = {},
                 std::vector<std::pair<std::string, std::string>> rels = {}) {
  return testing::workbook_package({{{"Sheet1", worksheet(rows)}}, std::move(extra), std::move(rels)});
}

// Runs the update, reads the resulting bytes as a new package and returns the text of one part. A
// refusal comes back as "error: " and its message, so a test that expects XML shows the reason
// when it fails.
std::string sheet_after(const std::string& workbook, const std::vector<ChartRangeEdit>& edits,
                        const char* part = "/xl/worksheets/sheet1.xml") {
  auto bytes = update_chart_workbook(shared(workbook), edits);
  if (!bytes) return "error: " + bytes.error().message();
  auto package = opc::read_workbook_package(shared(*bytes));
  const base::SharedBytes* payload = package->part_bytes(part);
  return payload == nullptr ? "<missing>" : std::string(*opc::payload_view(*payload));
}

// The old range says which cells belong to the chart. Cells in the old range but not in the new
// one are cleared, and a cell in the new range but not in the old one must not hold a value
// already.
TEST(WorkbookUpdate, GrowsAndShrinksSeriesRanges) {
  // Three values become four: rows 2-4 rewritten, row 5 added.
  EXPECT_EQ(sheet_after(book(kThree), {numbers("Sheet1!$B$2:$B$4", "Sheet1!$B$2:$B$5", {4, 5, 6, 7})}),
            worksheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Category</t></is></c><c r=\"B1\" "
                      "t=\"inlineStr\"><is><t>S1</t></is></c></row><row r=\"2\"><c r=\"B2\"><v>4</v></c></row>"
                      "<row r=\"3\"><c r=\"B3\"><v>5</v></c></row><row r=\"4\"><c r=\"B4\"><v>6</v></c></row>"
                      "<row r=\"5\"><c r=\"B5\"><v>7</v></c></row>"));
  // Four become three: the fourth is cleared; a cell with nothing but its
  // value goes, a styled one keeps its element and style.
  const std::string four = kThree + "<row r=\"5\"><c r=\"B5\"><v>9</v></c></row>";
  // The row element stays after its last cell is gone.
  EXPECT_EQ(sheet_after(book(four), {numbers("Sheet1!$B$2:$B$5", "Sheet1!$B$2:$B$4", {1, 2, 3})}),
            worksheet(kThree + "<row r=\"5\"></row>"));
  const std::string styled = kThree + "<row r=\"5\"><c r=\"B5\" s=\"1\"><v>9</v></c></row>";
  EXPECT_EQ(sheet_after(book(styled), {numbers("Sheet1!$B$2:$B$5", "Sheet1!$B$2:$B$4", {1, 2, 3})}),
            worksheet(kThree + "<row r=\"5\"><c r=\"B5\" s=\"1\"></c></row>"));
  // Growing over an unrelated value is refused.
  const std::string blocked = kThree + "<row r=\"5\"><c r=\"B5\"><v>42</v></c></row>";
  // B5 lies outside the old range B2:B4, so its 42 is not the chart's to replace.
  EXPECT_EQ(sheet_after(book(blocked), {numbers("Sheet1!$B$2:$B$4", "Sheet1!$B$2:$B$5", {4, 5, 6, 7})}),
            "error: " + kEdit + "expanded chart range would overwrite unrelated cell B5");
}

// Each case breaks one rule of the edit list, except for the last row, which is accepted. The
// workbook is the same for all, so the outcome depends on the edits alone.
TEST(WorkbookUpdate, RefusesPlansWithTheFixedTexts) {
  const std::string workbook = book(kThree);
  ChartRangeEdit nan = numbers(nullptr, "Sheet1!$B$2", {std::nan("")});
  // An old range and no new one means removal, so the single value has no cell to go to.
  ChartRangeEdit removed_with_values = numbers("Sheet1!$B$2", nullptr, {1});
  ChartRangeEdit bad_text = texts(nullptr, "Sheet1!$C$2", {"a\xFF"});
  struct Case {
    std::string name;
    std::vector<ChartRangeEdit> edits;
    std::string expected;
  };
  // In the first case B2:B3 has two cells but one value is given. Overlapping edits may name the
  // same cell as long as they agree on its value and its format. Row 1048576 is the last row of a
  // sheet and is still valid.
  const std::vector<Case> cases = {
      {"count mismatch", {numbers(nullptr, "Sheet1!$B$2:$B$3", {1})}, kEdit + "replacement values disagree with formula range"},
      {"nonfinite", {nan}, kEdit + "nonfinite chart workbook cell"},
      {"overlap disagrees", {texts(nullptr, "Sheet1!$A$2:$A$3", {"a", "b"}), texts(nullptr, "Sheet1!$A$2:$A$3", {"a", "c"})},
       kEdit + "overlapping chart ranges disagree"},
      {"empty format", {numbers(nullptr, "Sheet1!$B$2", {1}, "")}, kEdit + "empty chart number format"},
      {"formats disagree", {numbers(nullptr, "Sheet1!$B$2", {1}, "0.0"), numbers(nullptr, "Sheet1!$B$2", {1}, "0.00")},
       kEdit + "overlapping chart number formats disagree"},
      {"removed with values", {removed_with_values}, kEdit + "removed range carries replacement values"},
      {"missing sheet", {numbers(nullptr, "Data!$B$2", {1})}, kEdit + "formula worksheet \"Data\" is missing"},
      {"last row in bounds", {numbers(nullptr, "Sheet1!$B$1048576", {1})}, "ok"},
      {"text not UTF-8", {bad_text}, kEdit + "text for cell C2 is not UTF-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(update_chart_workbook(shared(workbook), c.edits)), c.expected) << c.name;
  // Texts never look at the format; equal overlaps (0 and -0 too) pass.
  ChartRangeEdit text_with_empty_format = texts(nullptr, "Sheet1!$C$2", {"x"});
  text_with_empty_format.number_format = "";
  EXPECT_EQ(outcome(update_chart_workbook(shared(workbook), {text_with_empty_format})), "ok");
  EXPECT_EQ(outcome(update_chart_workbook(shared(workbook), {numbers(nullptr, "Sheet1!$C$2", {0.0}),
                                                             numbers(nullptr, "Sheet1!$C$2", {-0.0})})),
            "ok");
  // A new value wins over a clear whichever edit comes first.
  EXPECT_EQ(sheet_after(workbook, {numbers(nullptr, "Sheet1!$B$2", {8}), numbers("Sheet1!$B$2", nullptr, {})}),
            sheet_after(workbook, {numbers("Sheet1!$B$2", nullptr, {}), numbers(nullptr, "Sheet1!$B$2", {8})}));
}

// The limit applies to the cells named by the ranges, not to cells that exist: columns C to G are
// empty in this workbook and are counted all the same.
TEST(WorkbookUpdate, TheCellLimitCountsOldAndNewRanges) {
  const std::string workbook = book(kThree);
  // 4 columns of 1048576 rows: 4194304 cells pass the limit; one more fails.
  std::vector<ChartRangeEdit> at_limit;
  for (const char* column : {"C", "D", "E", "F"}) {
    const std::string formula = std::string("Sheet1!$") + column + "$1:$" + column + "$1048576";
    ChartRangeEdit e;
    // Just the old range is set, so these edits are clears, and they count towards the limit as
    // written values would.
    e.old_range = range(formula.c_str());
    at_limit.push_back(e);
  }
  EXPECT_EQ(outcome(update_chart_workbook(shared(workbook), at_limit)), "ok");
  // A fifth range of a single cell brings the total to 4194305.
  at_limit.push_back(numbers("Sheet1!$G$1", nullptr, {}));
  EXPECT_EQ(outcome(update_chart_workbook(shared(workbook), at_limit)),
            kEdit + "chart-owned cell edit limit of 4194304 cells");
}

TEST(WorkbookUpdate, AnEmptyListWritesThePackageAgain) {
  const std::string workbook = book(kThree);
  auto bytes = update_chart_workbook(shared(workbook), {});
  ASSERT_TRUE(bytes);
  // The second pass, again with an empty list, shows that the first output can be opened as a
  // chart workbook and that the sheet text has not changed.
  EXPECT_EQ(sheet_after(*bytes, {}), worksheet(kThree));
}

// A sheet whose data fill A1 to C2, with A2 and B2 absent, and one table reached through the
// sheet's own relationships. The argument is the whole table part, root included, so that a test
// can also pass a malformed table or another root element.
std::string with_table(const std::string& table_root) {
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Category</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>S1</t>"
      "</is></c><c r=\"C1\" t=\"inlineStr\"><is><t>S2</t></is></c></row><row r=\"2\"><c r=\"C2\"><v>5</v></c></row>";
  return testing::workbook_package(
      {{{"Sheet1", worksheet(rows, "<tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts>")}},
       {{"xl/worksheets/_rels/sheet1.xml.rels", relationships({{"rId1", "table|../tables/table1.xml"}})},
        {"xl/tables/table1.xml", table_root}},
       {}});
}

// Puts attributes and content into a table root in the main namespace. The attributes must hold
// the ref, from which the update tells whether the table lies over the data.
std::string table_part(const std::string& attributes, const std::string& content) {
  return "<table xmlns=\"" + std::string(kMain) + "\" " + attributes + ">" + content + "</table>";
}

// The columns for the categories and the two series. Their ids skip from 2 to 7, so a new column
// shows whether its id follows the largest one, giving 8, or the number of columns, giving 4. The
// dataDxfId shows whether a column that stays keeps its other attributes.
const std::string kTwoColumns =
    "<autoFilter ref=\"A1:C2\"/><tableColumns count=\"3\"><tableColumn id=\"1\" name=\"Category\"/>"
    "<tableColumn id=\"2\" name=\"S1\"/><tableColumn id=\"7\" name=\"S2\" dataDxfId=\"3\"/></tableColumns>";

// The edits of a replacement of the two series (A, B, C over rows 1 and 2)
// by `series` names and values over `rows` category rows.
std::vector<ChartRangeEdit> replacement(std::vector<std::string> names, std::uint64_t rows) {
  std::vector<ChartRangeEdit> edits;
  // The header takes row 1, so the last category is one row further down than the number of
  // categories.
  const std::string last = std::to_string(rows + 1);
  std::vector<std::string> categories(rows, "k");
  edits.push_back(texts("Sheet1!$A$2:$A$2", ("Sheet1!$A$2:$A$" + last).c_str(), categories));
  // Runs over at least the two old series, so that a removed one still gets its edits. With one
  // name, column C gets old ranges only; with three names, column D gets new ranges only.
  for (std::size_t j = 0; j < std::max<std::size_t>(names.size(), 2); ++j) {
    const std::string column(1, static_cast<char>('B' + j));
    // The body formula stops before its last row number, because the old range always ends in row
    // 2 and the new one in the last category row.
    const std::string head = "Sheet1!$" + column + "$1", body = "Sheet1!$" + column + "$2:$" + column + "$";
    // The two flags choose among the cases: both set is a series that stays, old alone is one that
    // is removed, and now alone is one that is added.
    const bool old = j < 2, now = j < names.size();
    // A missing new range goes with an empty value list, since a removal that carries values is
    // refused.
    ChartRangeEdit name = texts(old ? head.c_str() : nullptr, now ? head.c_str() : nullptr,
                                now ? std::vector<std::string>{names[j]} : std::vector<std::string>{});
    // The joined strings are temporaries. The pointers into them stay valid because the formulas
    // are parsed before this statement ends.
    ChartRangeEdit values = numbers(old ? (body + "2").c_str() : nullptr, now ? (body + last).c_str() : nullptr,
                                    now ? std::vector<double>(rows, 1.0) : std::vector<double>{});
    edits.push_back(std::move(name));
    edits.push_back(std::move(values));
  }
  return edits;
}

// A table over the chart's data must keep the same area and columns as the data. Its ref, its
// filter's ref, the column count and the column list therefore change together, while the
// remaining text is expected back as it was.
TEST(WorkbookUpdate, TablesOverTheDataFollowIt) {
  const std::string table = table_part("id=\"1\" ref=\"A1:C2\"", kTwoColumns);
  const char* part = "/xl/tables/table1.xml";
  struct Case {
    std::string name;
    std::vector<ChartRangeEdit> edits;
    std::string expected;
  };
  // With three names and two rows the data reach D3, so the new column takes id 8 and the name
  // from the header D1. In the renaming case X and x are equal when letter case is ignored, so the
  // second column is named x2.
  const std::vector<Case> cases = {
      {"a series fewer: the column goes",
       replacement({"S1"}, 1),
       table_part("id=\"1\" ref=\"A1:B2\"",
                  "<autoFilter ref=\"A1:B2\"/><tableColumns count=\"2\"><tableColumn id=\"1\" name=\"Category\"/>"
                  "<tableColumn id=\"2\" name=\"S1\"/></tableColumns>")},
      {"a series more and a category more: the next id, the header's name",
       replacement({"S1", "S2", "New"}, 2),
       table_part("id=\"1\" ref=\"A1:D3\"",
                  "<autoFilter ref=\"A1:D3\"/><tableColumns count=\"4\"><tableColumn id=\"1\" name=\"Category\"/>"
                  "<tableColumn id=\"2\" name=\"S1\"/><tableColumn id=\"7\" name=\"S2\" dataDxfId=\"3\"/>"
                  "<tableColumn id=\"8\" name=\"New\"/></tableColumns>")},
      {"renamed headers rename their columns, names kept unique",
       replacement({"X", "x"}, 1),
       table_part("id=\"1\" ref=\"A1:C2\"",
                  "<autoFilter ref=\"A1:C2\"/><tableColumns count=\"3\"><tableColumn id=\"1\" name=\"Category\"/>"
                  "<tableColumn id=\"2\" name=\"X\"/><tableColumn id=\"7\" name=\"x2\" dataDxfId=\"3\"/>"
                  "</tableColumns>")},
      {"the same data: the table as it was", replacement({"S1", "S2"}, 1), table},
  };
  // The third argument selects the table part, so these comparisons do not look at the sheet.
  for (const Case& c : cases) EXPECT_EQ(sheet_after(with_table(table), c.edits, part), c.expected) << c.name;

  // The removed series' header is cleared with its values.
  const std::string sheet = sheet_after(with_table(table), replacement({"S1"}, 1));
  // Searches the whole sheet text, so S2 may remain neither as a header nor anywhere else.
  EXPECT_EQ(sheet.find("S2"), std::string::npos) << sheet;
  // A table that does not lie over the data is left alone.
  const std::string elsewhere = table_part("id=\"1\" ref=\"H1:I2\"", "");
  // H1:I2 shares no cell with the data in A to C, and the part comes back unchanged.
  EXPECT_EQ(sheet_after(with_table(elsewhere), replacement({"S1"}, 1), part), elsewhere);

  // A start tag left open on purpose: each case below adds its own attributes and closes it.
  const std::string root = "<table xmlns=\"" + std::string(kMain) + "\" ";
  // A header row count of 2 is a readable number that is not supported, whereas an empty one or x
  // is not a number, and the messages differ. C2:A1 has its corners in the wrong order. A1:C2
  // spans three columns while one is listed.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {root + "ref=\"A1:C2\" headerRowCount=\"2\"/>", kEdit + "unsupported table header row count"},
      {root + "ref=\"A1:C2\" headerRowCount=\"\"/>", kEdit + "invalid table header row count"},
      {root + "ref=\"A1:C2\" headerRowCount=\"x\"/>", kEdit + "invalid table header row count"},
      {root + "id=\"1\"/>", kEdit + "table has no cell range"},
      {root + "ref=\"C2:A1\"/>", kEdit + "unordered table cell range"},
      {table_part("ref=\"A1:C2\"", "<tableColumns count=\"1\"><tableColumn id=\"1\" name=\"a\"/></tableColumns>"),
       kEdit + "table columns disagree with the table range"},
      {"<worksheet xmlns=\"" + std::string(kMain) + "\"/>", kEdit + "invalid worksheet or workbook root"},
  };
  // The edits are valid for this sheet, so each refusal comes from the table part. One bad table
  // fails the whole update.
  for (const auto& [part_text, expected] : refusals)
    EXPECT_EQ(outcome(update_chart_workbook(shared(with_table(part_text)), replacement({"S1"}, 1))), expected)
        << part_text;
}

// The sheet's dimension and the defined names that cover the data must follow it as it grows or
// shrinks, while names that cover something else stay.
TEST(WorkbookUpdate, TheDimensionAndTheNamesOfTheDataFollowIt) {
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Category</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>S1</t>"
      "</is></c><c r=\"C1\" t=\"inlineStr\"><is><t>S2</t></is></c></row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is>"
      "<t>k</t></is></c><c r=\"B2\"><v>5</v></c><c r=\"C2\"><v>5</v></c></row>";
  // The space before the closing slash is deliberate: the checks below expect it back, so just the
  // value of ref may be rewritten.
  const std::string sheet = "<worksheet xmlns=\"" + std::string(kMain) + "\"><dimension ref=\"A1:C2\" /><sheetData>" +
                            rows + "</sheetData></worksheet>";
  // Data covers the whole block and S1 the values of one series, so both should follow. Other
  // begins at the same corner but reaches row 9, so it is not the data's own range. Relative is
  // written without dollar signs and should stay that way.
  const std::string names =
      "<definedNames><definedName name=\"Data\">Sheet1!$A$1:$C$2</definedName><definedName name=\"S1\">"
      "Sheet1!$B$2:$B$2</definedName><definedName name=\"Other\">Sheet1!$A$1:$C$9</definedName>"
      "<definedName name=\"Relative\">Sheet1!A1:C2</definedName></definedNames>";
  std::string workbook = testing::workbook_package({{{"Sheet1", sheet}}, {}, {}});
  // The fixture's workbook part with the names, written in place.
  auto package = opc::read_workbook_package(shared(workbook));
  ASSERT_TRUE(package);
  // A copy of the payload, since the text is edited before it is put back into the package.
  std::string book_xml(*opc::payload_view(*package->part_bytes("/xl/workbook.xml")));
  // Puts the names after the sheets, which is where the workbook schema has them.
  book_xml.insert(book_xml.find("</workbook>"), names);
  package->set_part_bytes("/xl/workbook.xml", book_xml);
  auto rezipped = opc::write_workbook_package_zip(*package);
  ASSERT_TRUE(rezipped);

  // Three series and three categories fill columns A to D and rows 1 to 4, so the used range
  // becomes A1:D4.
  const std::string after = sheet_after(*rezipped, replacement({"S1", "S2", "S3"}, 3));
  EXPECT_NE(after.find("<dimension ref=\"A1:D4\" />"), std::string::npos) << after;
  // The same update once more from the same source, this time to read the workbook part.
  const std::string book_after = sheet_after(*rezipped, replacement({"S1", "S2", "S3"}, 3), "/xl/workbook.xml");
  EXPECT_NE(book_after.find("<definedName name=\"Data\">Sheet1!$A$1:$D$4</definedName>"), std::string::npos)
      << book_after;
  // One category becomes three, so the values that ended in row 2 now end in row 4.
  EXPECT_NE(book_after.find("<definedName name=\"S1\">Sheet1!$B$2:$B$4</definedName>"), std::string::npos);
  // Still ends at C9, because a name that merely overlaps the data is not resized.
  EXPECT_NE(book_after.find("<definedName name=\"Other\">Sheet1!$A$1:$C$9</definedName>"), std::string::npos);
  EXPECT_NE(book_after.find("<definedName name=\"Relative\">Sheet1!A1:D4</definedName>"), std::string::npos);
  // Fewer: the used range is what still holds a value.
  const std::string fewer = sheet_after(*rezipped, replacement({"S1"}, 1));
  // Column C has been cleared, so A and B are what is left, over rows 1 and 2.
  EXPECT_NE(fewer.find("<dimension ref=\"A1:B2\" />"), std::string::npos) << fewer;
}

// A new number format must not disturb the rest of a cell's look. Each cell therefore gets a copy
// of the format it already had, with the number format exchanged, and cells that start from the
// same format share one copy.
TEST(WorkbookUpdate, NumberFormatsGoThroughTheStyles) {
  // The two cell formats differ in font, and the second has a child element, so a copy shows which
  // one it was made from. The custom ids 5 and 7 lie below 164, which shows that a new id does not
  // simply follow the largest one.
  const std::string styles =
      "<styleSheet xmlns=\"" + std::string(kMain) +
      "\"><numFmts count=\"2\"><numFmt numFmtId=\"5\" formatCode=\"x\"/><numFmt numFmtId=\"7\" formatCode=\"y\"/>"
      "</numFmts><cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\"><alignment "
      "horizontal=\"left\"/></xf></cellXfs></styleSheet>";
  // B2 has no style attribute and so uses format 0, while C2 and D2 both use format 1.
  const std::string rows = "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"C2\" s=\"1\"><v>1</v></c><c r=\"D2\" "
                           "s=\"1\"><v>1</v></c></row>";
  const std::string workbook = book(rows, {{"xl/styles.xml", styles}}, {{"rId9", "styles|styles.xml"}});
  // One code for three cells, so a single number format should be added.
  const std::vector<ChartRangeEdit> edits = {numbers("Sheet1!$B$2", "Sheet1!$B$2", {2}, "0.0%"),
                                             numbers("Sheet1!$C$2", "Sheet1!$C$2", {3}, "0.0%"),
                                             numbers("Sheet1!$D$2", "Sheet1!$D$2", {4}, "0.0%")};
  // The copy of format 0 is appended as 2 and the copy of format 1 as 3. D2 starts from the same
  // format as C2 and asks for the same code, so it reuses 3.
  EXPECT_EQ(sheet_after(workbook, edits),
            worksheet("<row r=\"2\"><c r=\"B2\" s=\"2\"><v>2</v></c><c r=\"C2\" s=\"3\"><v>3</v></c><c r=\"D2\" "
                      "s=\"3\"><v>4</v></c></row>"));
  // The existing entries keep their places and text, since cells elsewhere refer to them by index.
  // The new ones go at the end, and the counts rise from 2 to 3 and from 2 to 4.
  EXPECT_EQ(sheet_after(workbook, edits, "/xl/styles.xml"),
            "<styleSheet xmlns=\"" + std::string(kMain) +
                "\"><numFmts count=\"3\"><numFmt numFmtId=\"5\" formatCode=\"x\"/><numFmt numFmtId=\"7\" "
                "formatCode=\"y\"/><numFmt numFmtId=\"164\" formatCode=\"0.0%\"/></numFmts><cellXfs count=\"4\"><xf "
                "numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\"><alignment horizontal=\"left\"/></xf>"
                "<xf numFmtId=\"164\" fontId=\"0\" applyNumberFormat=\"1\"/><xf numFmtId=\"164\" fontId=\"1\" "
                "applyNumberFormat=\"1\"><alignment horizontal=\"left\"/></xf></cellXfs></styleSheet>");
  // A built-in code needs no custom format; a cell already in it keeps its index.
  const std::string plain = book("<row r=\"2\"><c r=\"B2\"><v>1</v></c></row>", {{"xl/styles.xml", styles}},
                                 {{"rId9", "styles|styles.xml"}});
  // General is number format 0, which cell format 0 already has, so nothing is added. The index is
  // still written out on the cell, which had none.
  EXPECT_EQ(sheet_after(plain, {numbers("Sheet1!$B$2", "Sheet1!$B$2", {1}, "General")}),
            worksheet("<row r=\"2\"><c r=\"B2\" s=\"0\"><v>1</v></c></row>"));
  // The built-in code 0.00% has the id 10. No cell format uses it yet, so one is appended that
  // refers to the id directly.
  EXPECT_EQ(sheet_after(plain, {numbers("Sheet1!$B$2", "Sheet1!$B$2", {1}, "0.00%")}, "/xl/styles.xml")
                .find("<xf numFmtId=\"10\" fontId=\"0\" applyNumberFormat=\"1\"/>") != std::string::npos,
            true);
}

// With no styles part in the workbook, a default one is created along with the requested format.
// Index 0 is the default cell format, so the new one is 1.
TEST(WorkbookStyles, AWorkbookWithoutStylesGetsThem) {
  const std::string workbook = book("<row r=\"2\"><c r=\"B2\"><v>1</v></c></row>");
  EXPECT_EQ(sheet_after(workbook, {numbers("Sheet1!$B$2", "Sheet1!$B$2", {1}, "0.0")}),
            worksheet("<row r=\"2\"><c r=\"B2\" s=\"1\"><v>1</v></c></row>"));
  // The same update again, this time reading the part that it created.
  const std::string styles = sheet_after(workbook, {numbers("Sheet1!$B$2", "Sheet1!$B$2", {1}, "0.0")}, "/xl/styles.xml");
  EXPECT_NE(styles.find("<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.0\"/></numFmts>"), std::string::npos)
      << styles;
  // A part already named styles.xml that is not the styles part.
  const std::string taken = book("<row r=\"2\"><c r=\"B2\"><v>1</v></c></row>", {{"xl/styles.xml", "not styles"}});
  // The entry named styles.xml has no styles relationship, so it does not serve as the stylesheet.
  // It occupies the name, and the new part goes to styles1.xml.
  EXPECT_NE(sheet_after(taken, {numbers("Sheet1!$B$2", "Sheet1!$B$2", {1}, "0.0")}, "/xl/styles1.xml").find("numFmtId=\"164\""),
            std::string::npos);
}

// Covers two helpers directly: the writer of a complete stylesheet for a list of codes, and the
// function that sets one attribute in the raw text of a start tag.
TEST(WorkbookStyles, DefaultStylesheetAndStartTags) {
  auto none = write_default_stylesheet({});
  ASSERT_TRUE(none);
  // The list of number formats is written even when it is empty, and the default cell format is
  // there in any case.
  EXPECT_NE(none->find("<numFmts count=\"0\"></numFmts>"), std::string::npos);
  EXPECT_NE(none->find("<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                       "</cellXfs>"),
            std::string::npos);
  auto two = write_default_stylesheet({"0.0", "#,##0"});
  // The second code has id 165, following 164 for the first. With the default, that makes the
  // three cell formats checked next.
  EXPECT_NE(two->find("<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"),
            std::string::npos);
  EXPECT_NE(two->find("<cellXfs count=\"3\">"), std::string::npos);
  // An existing attribute has just the text between its quotes replaced. The spaces around the
  // equals sign and the single quotes of the other attribute survive.
  EXPECT_EQ(*set_start_tag_attribute("<c r='A1' s = \"3\">", "s", "7"), "<c r='A1' s = \"7\">");
  // A missing attribute is added after the others, before the closing slash of a self-closing tag.
  EXPECT_EQ(*set_start_tag_attribute("<c r=\"A1\"/>", "s", "7"), "<c r=\"A1\" s=\"7\"/>");
  // A prefixed x:s is a different attribute from s, so it keeps its value and s is added.
  EXPECT_EQ(*set_start_tag_attribute("<c x:s=\"1\">", "s", "2"), "<c x:s=\"1\" s=\"2\">");
  // Each text breaks off or goes wrong at a later point of an attribute: no equals sign, nothing
  // after it, no quote, no closing quote. The last one has no closing bracket at all.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"<c r>", kEdit + "invalid source attribute"},
      {"<c r=", kEdit + "truncated source attribute"},
      {"<c r=1>", kEdit + "unquoted source attribute"},
      {"<c r=\"1>", kEdit + "truncated source attribute value"},
      {"<c", kEdit + "invalid XML start span"},
  };
  for (const auto& [tag, expected] : bad) EXPECT_EQ(outcome(set_start_tag_attribute(tag, "s", "1")), expected) << tag;
}

// Builds a package around the given workbook part and lists its sheets as name=part; pairs. If
// reading the package or listing the sheets fails, the message of that step is returned instead.
std::string parts_outcome(const std::string& workbook_xml, const std::string& rels) {
  std::vector<Entry> entries{{"[Content_Types].xml", testing::kContentTypes},
                             {"_rels/.rels", relationships({{"rId1", "officeDocument|xl/workbook.xml"}})},
                             {"xl/workbook.xml", workbook_xml}};
  // An empty text means that there is no relationships part at all, which is a different case from
  // a part with no entries.
  if (!rels.empty()) entries.push_back({"xl/_rels/workbook.xml.rels", rels});
  auto package = read_chart_workbook_package(shared(zip_of(entries)));
  if (!package) return package.error().message();
  auto sheets = open_chart_workbook_parts(*package);
  if (!sheets) return sheets.error().message();
  std::string out;
  for (const auto& [name, part] : *sheets) out += name + "=" + part + ";";
  return out;
}

TEST(WorkbookParts, ListsSheetsByName) {
  // Both r and q are bound to the relationships namespace, so a sheet may use either for its id:
  // the match is by namespace and not by prefix.
  const std::string head = "<workbook xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" + std::string(kRel) +
                           "\" xmlns:q=\"" + std::string(kRel) + "\"><sheets>";
  // The first 9 characters are the closing tag of the sheets element. The extension-list case
  // below takes just these, so that it can add content before the workbook ends.
  const std::string tail = "</sheets></workbook>";
  // Targets come in both forms, relative to the workbook part and absolute. rId3 has the right
  // shape but the type of a chart sheet.
  const std::string rels = relationships({{"rId1", "worksheet|worksheets/sheet1.xml"},
                                          {"rId2", "worksheet|/xl/worksheets/data.xml"},
                                          {"rId3", "chartsheet|chartsheets/sheet1.xml"},
                                          {"rId4", "worksheet|worksheets/sheet4.xml"}});
  struct Case {
    std::string sheets;
    std::string expected;
  };
  // The result is ordered by name and not by position in the workbook, so Data comes before
  // Sheet1, and A before a, because capitals sort first. Names that differ in case are separate
  // sheets. An id without a namespace does not count, and two namespaced ids are refused even when
  // they are equal.
  const std::vector<Case> cases = {
      {"<sheet name=\"Sheet1\" r:id=\"rId1\"/><sheet name=\"Data\" q:id=\"rId2\"/>",
       "Data=/xl/worksheets/data.xml;Sheet1=/xl/worksheets/sheet1.xml;"},
      {"<sheet name=\"a\" r:id=\"rId1\"/><sheet name=\"A\" r:id=\"rId4\"/>",
       "A=/xl/worksheets/sheet4.xml;a=/xl/worksheets/sheet1.xml;"},
      {"", ""},
      {"<sheet r:id=\"rId1\"/>", kEdit + "worksheet has no name"},
      {"<sheet name=\"S\" id=\"rId1\"/>", kEdit + "worksheet has no unique relationship identity"},
      {"<sheet name=\"S\" r:id=\"rId1\" q:id=\"rId1\"/>", kEdit + "worksheet has no unique relationship identity"},
      {"<sheet name=\"S\" r:id=\"rId9\"/>", kEdit + "missing owned worksheet relationship"},
      {"<sheet name=\"S\" r:id=\"rId3\"/>", kEdit + "external or unsupported worksheet owner"},
      {"<sheet name=\"S\" r:id=\"rId1\"/><sheet name=\"S\" r:id=\"rId4\"/>", kEdit + "duplicate worksheet name"},
  };
  for (const Case& c : cases) EXPECT_EQ(parts_outcome(head + c.sheets + tail, rels), c.expected) << c.sheets;
  // A sheet inside an extension list is not a sheet entry.
  EXPECT_EQ(parts_outcome(head + tail.substr(0, 9) + "<extLst><ext><sheet name=\"x\"/></ext></extLst></workbook>", rels),
            "");
  // The workbook lists no sheets here and is still refused, so the relationships are required
  // before any entry needs them.
  EXPECT_EQ(parts_outcome(head + tail, ""), kEdit + "missing worksheet relationships");
  EXPECT_EQ(parts_outcome("<workbook/>", rels), kEdit + "invalid worksheet or workbook root");
  // The type is that of a worksheet, but the target lies outside the package, so there is no part
  // to open.
  const std::string external =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"" + std::string(kRel) + "/worksheet\" Target=\"http://x/y.xml\" TargetMode=\"External\"/></Relationships>";
  EXPECT_EQ(parts_outcome(head + "<sheet name=\"S\" r:id=\"rId1\"/>" + tail, external),
            kEdit + "external or unsupported worksheet owner");
  // No officeDocument relationship, and one naming no part.
  auto no_main = read_chart_workbook_package(shared(zip_of({{"[Content_Types].xml", testing::kContentTypes},
                                                            {"_rels/.rels", relationships({})}})));
  // Reading the package succeeds without a main document. The lack of one is noticed when the
  // sheets are looked up.
  ASSERT_TRUE(no_main);
  EXPECT_EQ(outcome(open_chart_workbook_parts(*no_main)), kEdit + "missing workbook relationship");
  auto no_part = read_chart_workbook_package(
      shared(zip_of({{"[Content_Types].xml", testing::kContentTypes},
                     {"_rels/.rels", relationships({{"rId1", "officeDocument|xl/none.xml"}})}})));
  ASSERT_TRUE(no_part);
  // The relationship exists here, but no part has the name it points to, hence a message different
  // from the one above.
  EXPECT_EQ(outcome(open_chart_workbook_parts(*no_part)), kEdit + "missing workbook part");
}

// None of these archives contains a workbook, so getting a limit message shows that the limits are
// applied before the workbook is looked for.
TEST(WorkbookPackage, BombsFailWithTheLimitsBeforeTheyInflate) {
  const std::string package = "SpreadsheetML package error: ";
  // 4097 entries.
  std::vector<Entry> many{{"[Content_Types].xml", testing::kContentTypes}};
  // The content types already count as one entry, so the loop adds 4096 more and ends with one too
  // many.
  for (int i = 0; many.size() < 4097; ++i) many.push_back({"xl/f" + std::to_string(i) + ".bin", "x"});
  EXPECT_EQ(outcome(update_chart_workbook(shared(zip_of(many)), {})),
            package + "OPC package exceeds entry count limit of 4096");
  // One part that inflates past 64 MiB.
  const std::string big(std::size_t{64} << 20 | 1, '\0');
  // The part is 67108865 bytes long, one more than the limit. As a run of zero bytes it compresses
  // very well, so a small archive can stand for a large part.
  EXPECT_EQ(outcome(update_chart_workbook(shared(zip_of({{"[Content_Types].xml", testing::kContentTypes},
                                                         {"xl/big.bin", big}})),
                                          {})),
            package + "OPC package exceeds part size limit of 67108864");
  // Five parts of 60 MiB: past 256 MiB in all.
  const std::string sixty(std::size_t{60} << 20, '\0');
  std::vector<Entry> total{{"[Content_Types].xml", testing::kContentTypes}};
  // Each part stays below the limit of 64 MiB for a single part, so only the total can fail: four
  // of them make 240 MiB, and the fifth brings it to 300.
  for (int i = 0; i < 5; ++i) total.push_back({"xl/p" + std::to_string(i) + ".bin", sixty});
  // Goes through the free-column search instead of the update, which shows that this entry point
  // applies the limits too, even when it is asked for no columns.
  EXPECT_EQ(outcome(find_free_worksheet_columns(shared(zip_of(total)), "Sheet1", 0)),
            package + "OPC package exceeds total uncompressed size limit of 268435456");
}

}  // namespace
}  // namespace kavlo::xlsx
