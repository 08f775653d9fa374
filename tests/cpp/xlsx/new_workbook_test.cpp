// The workbook of a new chart, and the free-column check of an existing one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opc/package_io.h"
#include "opc/relationships.h"
#include "workbook_fixture.h"
#include "xlsx/new_workbook.h"
#include "xlsx/workbook_parts.h"

namespace kavlo::xlsx {
namespace {

using testing::kMain;
using testing::outcome;

// Opens the expected text of the workbook, worksheet and shared-string parts. These are compared
// whole, so nothing, not even a newline, may stand between this declaration and the root element.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// Two data rows under a header row, so the cells run from A1 to B3. The format decides whether a
// styles part is expected: nullopt leaves it out, while a code gives the number cells a style
// index.
NewWorkbookPlan category_plan(std::optional<std::string> format) {
  return NewWorkbookPlan{"Sheet1",
                         {TextColumn{"Category", {"a", "b"}}, NumberColumn{"S1", {1, 2.5}, std::move(format)}}};
}

// Reads the written archive back through the package reader, so that the tests compare parts and
// relationships instead of zip bytes. A read error is reported with its message, and the package
// is moved out of the result to the caller.
opc::Package open(const std::string& bytes) {
  auto package = opc::read_workbook_package(base::SharedBytes(bytes));
  EXPECT_TRUE(package) << package.error().message();
  return std::move(*package);
}

// An absent part comes back as "<missing>", which no XML part can equal, so one string comparison
// can check either the content of a part or its absence.
std::string part(const opc::Package& package, std::string_view name) {
  const base::SharedBytes* bytes = package.part_bytes(name);
  return bytes == nullptr ? "<missing>" : std::string(*opc::payload_view(*bytes));
}

// Parts are compared as whole strings, which pins attribute order, ids and the lack of whitespace
// as well as the values. The archive check near the end reads from offset 30 because the fixed
// fields of a zip local header take 30 bytes and the first entry's name follows them.
TEST(NewWorkbook, WritesTheFixedLayout) {
  auto bytes = write_new_chart_workbook(category_plan(std::nullopt));
  ASSERT_TRUE(bytes) << bytes.error().message();
  const opc::Package package = open(*bytes);
  EXPECT_EQ(part(package, "/xl/workbook.xml"),
            kDecl + "<workbook xmlns=\"" + std::string(kMain) +
                "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
                "name=\"Sheet1\" sheetId=\"1\" r:id=\"rId0\"/></sheets></workbook>");
  // The indexes show the order in which strings enter the table: the header row first, then the
  // rows below, giving Category 0, S1 1, a 2 and b 3. Going down one column at a time would have
  // given S1 the index 3. Numbers are written in place, with neither a type nor a style attribute.
  EXPECT_EQ(part(package, "/xl/worksheets/sheet1.xml"),
            kDecl + "<worksheet xmlns=\"" + std::string(kMain) +
                "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
                "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\"><v>1</v></c></row>"
                "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>3</v></c><c r=\"B3\"><v>2.5</v></c></row></sheetData></worksheet>");
  EXPECT_EQ(part(package, "/xl/sharedStrings.xml"),
            kDecl + "<sst xmlns=\"" + std::string(kMain) +
                "\" count=\"4\" uniqueCount=\"4\"><si><t>Category</t></si><si><t>S1</t></si><si><t>a</t></si>"
                "<si><t>b</t></si></sst>");
  // With no number format in the plan, no cell needs a style, so the part, its content type and
  // its relationship are left out together.
  EXPECT_EQ(part(package, "/xl/styles.xml"), "<missing>");
  EXPECT_EQ(package.content_types.content_type_of("/xl/styles.xml"), "application/xml");  // no Override
  // The package and the workbook part each have their own relationship list, so rId1 can occur in
  // both without a clash.
  ASSERT_EQ(package.package_relationships.relationships.size(), 1u);
  EXPECT_EQ(package.package_relationships.relationships[0].id, "rId1");
  EXPECT_EQ(package.package_relationships.relationships[0].target, "xl/workbook.xml");
  const opc::RelationshipSet* rels = package.relationship_set("/xl/workbook.xml");
  ASSERT_NE(rels, nullptr);
  ASSERT_EQ(rels->relationships.size(), 2u);
  // Targets here are relative to the folder of the workbook part, unlike the package's own target
  // above, which starts at the root.
  EXPECT_EQ(rels->relationships[0].target, "worksheets/sheet1.xml");
  EXPECT_EQ(rels->relationships[1].id, "rId1");
  EXPECT_EQ(rels->relationships[1].target, "sharedStrings.xml");
  EXPECT_EQ(package.content_types.content_type_of("/xl/worksheets/sheet1.xml"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
  // The archive starts with the content types and the package relationships.
  EXPECT_EQ(bytes->substr(30, 19), "[Content_Types].xml");
  // Opening it as a chart workbook finds the one sheet.
  auto sheets = open_chart_workbook_parts(package);
  ASSERT_TRUE(sheets);
  // The relative target has been resolved to an absolute part name, the form in which parts are
  // looked up.
  EXPECT_EQ(sheets->at("Sheet1"), "/xl/worksheets/sheet1.xml");
}

// Three number columns share two distinct codes, which shows that formats are stored once per code
// and not once per column.
TEST(NewWorkbook, NumberFormatsGetCellFormats) {
  NewWorkbookPlan plan = category_plan("0.00");
  // S2 repeats the code of S1 and is shorter than the category column, while S3 brings a new code
  // and is one row longer.
  plan.columns.push_back(NumberColumn{"S2", {3}, "0.00"});
  plan.columns.push_back(NumberColumn{"S3", {4, 5, 6}, "#,##0"});
  auto bytes = write_new_chart_workbook(plan);
  ASSERT_TRUE(bytes) << bytes.error().message();
  const opc::Package package = open(*bytes);
  const std::string sheet = part(package, "/xl/worksheets/sheet1.xml");
  // Cell format 0 is the default one, so the first code gets index 1 and the second gets 2. C2
  // below reuses 1 because its code equals that of B2.
  EXPECT_NE(sheet.find("<c r=\"B2\" s=\"1\"><v>1</v></c>"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"C2\" s=\"1\"><v>3</v></c>"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"D4\" s=\"2\"><v>6</v></c>"), std::string::npos);
  // Longer columns get rows of their own cells only.
  EXPECT_NE(sheet.find("<row r=\"4\"><c r=\"D4\""), std::string::npos);
  const std::string styles = part(package, "/xl/styles.xml");
  // Custom number formats are numbered from 164, since lower ids belong to the built-in formats of
  // SpreadsheetML.
  EXPECT_NE(styles.find("<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.00\"/><numFmt numFmtId=\"165\" "
                        "formatCode=\"#,##0\"/></numFmts>"),
            std::string::npos);
  // The default format plus one for each of the two codes.
  EXPECT_NE(styles.find("<cellXfs count=\"3\">"), std::string::npos);
  EXPECT_EQ(package.content_types.content_type_of("/xl/styles.xml"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
  const opc::RelationshipSet* rels = package.relationship_set("/xl/workbook.xml");
  ASSERT_EQ(rels->relationships.size(), 3u);
  // The styles come after the sheet (rId0) and the shared strings (rId1), so adding them does not
  // renumber the other two.
  EXPECT_EQ(rels->relationships[2].id, "rId2");
  EXPECT_EQ(rels->relationships[2].target, "styles.xml");
}

// Each category value tries one rule of the string table: reuse of a header's text, outer and
// inner whitespace, the empty string, a control character and markup characters.
TEST(NewWorkbook, SharedStringsAreInternedAndPreserved) {
  const NewWorkbookPlan plan{"Sheet1",
                             {TextColumn{"Category", {"S1", " lead", "trail\xC2\xA0", "in ner", "", "\ttab", "a&<b"}},
                              NumberColumn{"S1", {1, 2, 3, 4, 5, 6, 7}, std::nullopt}}};
  auto bytes = write_new_chart_workbook(plan);
  ASSERT_TRUE(bytes);
  const std::string sst = part(open(*bytes), "/xl/sharedStrings.xml");
  // Two headers and seven categories make 9 references. "S1" is both a header and a category and
  // is stored once, which leaves 8 unique strings.
  EXPECT_NE(sst.find("count=\"9\" uniqueCount=\"8\""), std::string::npos) << sst;
  EXPECT_NE(sst.find("<si><t xml:space=\"preserve\"> lead</t></si>"), std::string::npos);
  // The bytes C2 A0 are a no-break space, so the whitespace that calls for xml:space is not
  // limited to ASCII. The inner space in the next check does not call for it.
  EXPECT_NE(sst.find("<si><t xml:space=\"preserve\">trail\xC2\xA0</t></si>"), std::string::npos);
  EXPECT_NE(sst.find("<si><t>in ner</t></si>"), std::string::npos);
  EXPECT_NE(sst.find("<si><t/></si>"), std::string::npos);
  // The tab is written as an _x0009_ escape, yet the attribute is still there: whether to preserve
  // space is decided from the original text, not from its escaped form.
  EXPECT_NE(sst.find("<si><t xml:space=\"preserve\">_x0009_tab</t></si>"), std::string::npos);
  EXPECT_NE(sst.find("<si><t>a&amp;&lt;b</t></si>"), std::string::npos);
}

// The bytes FF and C0 cannot occur in UTF-8. In the message the column counts from 0 while the row
// is the sheet's own, counted from 1, so the second category is reported as column 0, row 3.
TEST(NewWorkbook, RefusesTextThatIsNotUtf8) {
  const NewWorkbookPlan plan{"Sheet1", {TextColumn{"Category", {"ok", "bad\xFF"}}, NumberColumn{"S1", {1, 2}, {}}}};
  EXPECT_EQ(outcome(write_new_chart_workbook(plan)),
            "unsupported chart workbook edit: column 0, row 3 holds text that is not UTF-8");
  const NewWorkbookPlan header{"Sheet1", {TextColumn{"Category", {"a"}}, NumberColumn{"S\xC0", {1}, {}}}};
  EXPECT_EQ(outcome(write_new_chart_workbook(header)),
            "unsupported chart workbook edit: column 1, row 1 holds text that is not UTF-8");
}

// Values start in row 2, below the header, so n values end in row n + 1: four values give rows 2
// to 5. A column without values and an index past the last column both give no formula.
TEST(NewWorkbook, ValueRangeFormula) {
  NewWorkbookPlan plan{"Sheet1", {NumberColumn{"x", {1, 2, 3, 4}, {}}, NumberColumn{"y", {}, {}},
                                  NumberColumn{"z", {1}, {}}}};
  EXPECT_EQ(value_range_formula(plan, 0), "Sheet1!$A$2:$A$5");
  EXPECT_EQ(value_range_formula(plan, 1), std::nullopt);
  // A single value still gives a range with two ends. The empty column y keeps its place at B, so
  // z is at C.
  EXPECT_EQ(value_range_formula(plan, 2), "Sheet1!$C$2:$C$2");
  EXPECT_EQ(value_range_formula(plan, 3), std::nullopt);
  // A space in the sheet name makes the quotes necessary.
  plan.sheet = "My Data";
  EXPECT_EQ(value_range_formula(plan, 0), "'My Data'!$A$2:$A$5");
}

// Interning a text again returns its first index and adds nothing, so indexes already written into
// cells stay valid.
TEST(NewWorkbook, SharedStringTable) {
  SharedStringTable table;
  EXPECT_EQ(*intern_shared_string(table, "a"), 0u);
  EXPECT_EQ(*intern_shared_string(table, "b"), 1u);
  EXPECT_EQ(*intern_shared_string(table, "a"), 0u);
  std::string out;
  // The row is left open so that cells can be appended to it; closing it is up to the caller.
  write_row_start(out, 3);
  write_shared_string_cell(out, "C3", 7);
  EXPECT_EQ(out, "<row r=\"3\"><c r=\"C3\" t=\"s\"><v>7</v></c>");
  // 4294967296 is 2 to the power 32, one more than a u32 can hold. The error is built by hand
  // because reaching it through a real workbook would take billions of cells.
  EXPECT_EQ(WorkbookError(WorkbookError::TooManySharedStrings{4294967296}).message(),
            "workbook has 4294967296 shared-string references, exceeding the u32 limit");
}

// Gives the free columns as text, each followed by a comma, or the error message, so that both
// kinds of result can be compared with a plain string. Columns count from 0.
std::string free_columns(const std::string& rows, std::uint64_t count, std::string_view sheet = "Sheet1") {
  const std::string bytes = testing::workbook_package({{{"Sheet1", testing::worksheet(rows)}}, {}, {}});
  auto free = find_free_worksheet_columns(base::SharedBytes(bytes), sheet, count);
  if (!free) return free.error().message();
  std::string out;
  for (std::uint64_t c : *free) out += std::to_string(c) + ",";
  return out;
}

TEST(FreeColumns, FindsTheLowestUnusedColumns) {
  const std::string edit = "unsupported chart workbook edit: ";
  // Columns 0 and 2 are taken by cells that hold no value: an addressed cell is enough to occupy
  // its column. The lowest two left are 1 and 3.
  const std::string ac = "<row r=\"1\"><c r=\"A1\"/><c r=\"C1\"/></row>";
  EXPECT_EQ(free_columns(ac, 0), "");
  EXPECT_EQ(free_columns(ac, 2), "1,3,");
  // Sheet names are matched with their letter case.
  EXPECT_EQ(free_columns(ac, 2, "sheet1"), edit + "new series worksheet is missing");
  EXPECT_EQ(free_columns("<row r=\"1\"><c/></row>", 1), edit + "cell has no address");
  // Addresses are checked even when no column is asked for. "1A" fails because the letters must
  // come before the digits.
  EXPECT_EQ(free_columns("<row r=\"1\"><c r=\"1A\"/></row>", 0), edit + "cell address has no column");
  // Fills all 16384 columns of a sheet, A to XFD, with one cell each. This is an error when a
  // column is requested, while a request for none still succeeds.
  std::string all = "<row r=\"1\">";
  for (std::uint64_t c = 0; c < 16384; ++c) all += "<c r=\"" + column_letters(c) + "1\"/>";
  all += "</row>";
  EXPECT_EQ(free_columns(all, 1), edit + "no free worksheet columns for new chart series");
  EXPECT_EQ(free_columns(all, 0), "");
  // The sheet listed but its part absent.
  const std::string missing = testing::zip_of(
      {{"[Content_Types].xml", testing::kContentTypes},
       {"_rels/.rels", testing::relationships({{"rId1", "officeDocument|xl/workbook.xml"}})},
       {"xl/workbook.xml", "<workbook xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" + std::string(testing::kRel) +
                               "\"><sheets><sheet name=\"Sheet1\" r:id=\"rId1\"/></sheets></workbook>"},
       {"xl/_rels/workbook.xml.rels", testing::relationships({{"rId1", "worksheet|worksheets/none.xml"}})}});
  // The sheet is found by name here, but its relationship leads to a part that is not in the
  // package, which has its own message, different from that of an unknown sheet name.
  EXPECT_EQ(outcome(find_free_worksheet_columns(base::SharedBytes(missing), "Sheet1", 1)),
            edit + "new series worksheet part is missing");
}

}  // namespace
}  // namespace kavlo::xlsx
