// Cell edits spliced into a worksheet's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook_fixture.h"
#include "xlsx/worksheet_rewrite.h"

namespace kavlo::xlsx {
namespace {

using testing::kMain;
using testing::outcome;

// Checks rewrite_chart_worksheet by exact string comparison: a case wraps row markup in a small
// worksheet, applies cell edits and compares the whole returned text, so a byte changed outside
// the edited cells fails as well. Cases name cells by address; edits_of and owned_of turn the
// addresses into row and column keys. The rewrite helper folds a failure into a string starting
// with "error: ", so one expected string per case covers both success and refusal.
const std::string kOpen = "<worksheet xmlns=\"" + std::string(kMain) + "\"><sheetData>";
const std::string kClose = "</sheetData></worksheet>";

// Wraps input and expected rows alike, so the rewrite must also return the text around the rows
// unchanged.
std::string sheet(std::string_view rows) { return kOpen + std::string(rows) + kClose; }

// Each address must be one that parse_cell_reference accepts, since its result is used without a
// check. Malformed addresses are tested by writing them into the sheet text instead.
SheetCellEdits edits_of(std::vector<std::pair<std::string, CellEdit>> list) {
  SheetCellEdits out;
  for (auto& [address, edit] : list) {
    auto r = parse_cell_reference(address);
    // The list was taken by value, so its edits can be moved out.
    out.emplace(std::pair(r->row, r->column), std::move(edit));
  }
  return out;
}

OwnedCells owned_of(std::vector<std::string> addresses) {
  OwnedCells out;
  for (const std::string& a : addresses) {
    auto r = parse_cell_reference(a);
    // Ownership entries carry the sheet name too. It has to be the same name that rewrite passes
    // to the call under test.
    out.emplace("Sheet1", r->row, r->column);
  }
  return out;
}

std::string rewrite(std::string_view text, std::vector<std::pair<std::string, CellEdit>> edits,
                    std::vector<std::string> owned = {}) {
  auto out = rewrite_chart_worksheet(text, "Sheet1", edits_of(std::move(edits)), owned_of(std::move(owned)));
  return out ? *out : "error: " + out.error().message();
}

// Ownership matters only for cells that already hold something. A2, B3 and A4 have content and are
// listed as owned in their cases, while the styled but empty B2 and C2 are filled without being
// listed.
TEST(WorksheetRewrite, RewritesCellsInPlace) {
  struct Case {
    std::string name;
    std::string rows;
    std::vector<std::pair<std::string, CellEdit>> edits;
    std::vector<std::string> owned;
    std::string expected;
  };
  // Edits are spliced, not reserialised, which explains the odd spacing. Removing t="s" from A2
  // leaves the spaces on both sides, hence two before x="y", and the new t goes last. In B3 the
  // new value takes the place of the formula, the old value goes, and the space between them
  // stays. Inserted cells follow sheet order, not edit order: D2 is listed before C2 but comes out
  // after it. Row numbers are compared by value while their spelling is kept, so "05" receives A5
  // and stays "05".
  const std::vector<Case> cases = {
      {"self-closing cell", "<row r=\"2\"><c r=\"B2\" s=\"3\"/></row>", {{"B2", CellEdit::set(CellValue::number(4))}}, {},
       "<row r=\"2\"><c r=\"B2\" s=\"3\"><v>4</v></c></row>"},
      {"shared string to inline text", "<row r=\"2\"><c r=\"A2\" s=\"1\" t=\"s\" x=\"y\"><v>0</v></c></row>",
       {{"A2", CellEdit::set(CellValue::text("new"))}}, {"A2"},
       "<row r=\"2\"><c r=\"A2\" s=\"1\"  x=\"y\" t=\"inlineStr\"><is><t xml:space=\"preserve\">new</t></is></c></row>"},
      {"formula cell keeps its extension list",
       "<row r=\"3\"><c r=\"B3\"><f>1+1</f> <v>2</v><extLst/></c></row>", {{"B3", CellEdit::set(CellValue::number(7.5))}},
       {"B3"}, "<row r=\"3\"><c r=\"B3\"><v>7.5</v> <extLst/></c></row>"},
      {"clear keeps the element", "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\" s=\"2\"><is><t>x</t></is></c></row>",
       {{"A4", CellEdit::clear()}}, {"A4"}, "<row r=\"4\"><c r=\"A4\"  s=\"2\"></c></row>"},
      {"unowned empty styled cell", "<row r=\"2\"><c r=\"C2\" s=\"5\"/></row>",
       {{"C2", CellEdit::set(CellValue::number(1))}}, {}, "<row r=\"2\"><c r=\"C2\" s=\"5\"><v>1</v></c></row>"},
      {"new row between rows", "<row r=\"5\"/><row r=\"9\"/>", {{"A7", CellEdit::set(CellValue::number(1))}}, {},
       "<row r=\"5\"/><row r=\"7\"><c r=\"A7\"><v>1</v></c></row><row r=\"9\"/>"},
      {"new row after the last", "<row r=\"5\"/><row r=\"9\"/>", {{"A12", CellEdit::set(CellValue::number(1))}}, {},
       "<row r=\"5\"/><row r=\"9\"/><row r=\"12\"><c r=\"A12\"><v>1</v></c></row>"},
      {"new cells join before the next cell",
       "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"F2\"><v>2</v></c></row>",
       {{"D2", CellEdit::set(CellValue::number(4))}, {"C2", CellEdit::set(CellValue::number(3))}}, {},
       "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"C2\"><v>3</v></c><c r=\"D2\"><v>4</v></c><c r=\"F2\"><v>2</v></c>"
       "</row>"},
      {"new cell at the end of a row and into a self-closing row",
       "<row r=\"2\"><c r=\"A2\"/></row><row r=\"3\" ht=\"9\"/>",
       {{"B2", CellEdit::set(CellValue::text("t"))}, {"A3", CellEdit::set(CellValue::number(0))}}, {},
       "<row r=\"2\"><c r=\"A2\"/><c r=\"B2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">t</t></is></c></row>"
       "<row r=\"3\" ht=\"9\"><c r=\"A3\"><v>0</v></c></row>"},
      {"clearing a missing cell adds nothing", "<row r=\"2\"/>", {{"Z9", CellEdit::clear()}}, {}, "<row r=\"2\"/>"},
      {"no edit keeps every byte", "<row r=\"+5\" spans=\"1:2\"><c r=\"A5\"><v>1</v></c></row>", {}, {},
       "<row r=\"+5\" spans=\"1:2\"><c r=\"A5\"><v>1</v></c></row>"},
      {"row 05 is row 5", "<row r=\"05\"/>", {{"A5", CellEdit::set(CellValue::number(1))}}, {},
       "<row r=\"05\"><c r=\"A5\"><v>1</v></c></row>"},
  };
  for (const Case& c : cases) {
    // A failed EXPECT lets the loop go on, so one run reports every failing case by name.
    EXPECT_EQ(rewrite(sheet(c.rows), c.edits, c.owned), sheet(c.expected)) << c.name;
  }
}

TEST(WorksheetRewrite, SelfClosingSheetDataAndPrefixes) {
  // Written out in full because the shared wrapper always has an open sheetData, and this case
  // needs a self-closing one.
  const std::string empty = "<worksheet xmlns=\"" + std::string(kMain) + "\"><dimension ref=\"A1\"/><sheetData/></worksheet>";
  // The self-closing sheetData must be opened to take rows, and row 1 must precede row 3 although
  // B3 is listed first. The dimension still says A1 afterwards: the rewrite does not widen it.
  EXPECT_EQ(rewrite(empty, {{"B3", CellEdit::set(CellValue::number(2))}, {"A1", CellEdit::set(CellValue::text("h"))}}),
            "<worksheet xmlns=\"" + std::string(kMain) +
                "\"><dimension ref=\"A1\"/><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t "
                "xml:space=\"preserve\">h</t></is></c></row><row r=\"3\"><c r=\"B3\"><v>2</v></c></row></sheetData>"
                "</worksheet>");
  const std::string prefixed = "<x:worksheet xmlns:x=\"" + std::string(kMain) +
                               "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row></x:sheetData>"
                               "</x:worksheet>";
  // New elements must take the prefix the sheet uses, as an unprefixed row here would be in no
  // namespace. A1 is listed as owned because it holds 1; A2 does not exist yet and needs no entry.
  EXPECT_EQ(rewrite(prefixed, {{"A1", CellEdit::set(CellValue::number(5))}, {"A2", CellEdit::set(CellValue::number(6))}},
                    {"A1"}),
            "<x:worksheet xmlns:x=\"" + std::string(kMain) +
                "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>5</x:v></x:c></x:row><x:row r=\"2\"><x:c "
                "r=\"A2\"><x:v>6</x:v></x:c></x:row></x:sheetData></x:worksheet>");
}

TEST(WorksheetRewrite, RefusesWithTheFixedTexts) {
  // The leading "error: " is added by the rewrite helper; the rest is the start of the library's
  // own message.
  const std::string edit = "error: unsupported chart workbook edit: ";
  // Apart from the C7 case, every case edits A1, which none of the sheets contains. The faulty
  // rows and cells are therefore ones the edit does not touch, which shows that the whole sheet is
  // checked and not just the target.
  const auto one = [](const char* address) {
    return std::vector<std::pair<std::string, CellEdit>>{{address, CellEdit::set(CellValue::number(1))}};
  };
  struct Case {
    std::string name;
    // Holds the full worksheet, not just rows, because two cases need none or two sheetData
    // elements.
    std::string text;
    std::vector<std::pair<std::string, CellEdit>> edits;
    std::string expected;
  };
  // Row numbers fail in two ways with different texts. "5.0", "-5" and an empty string are not
  // accepted as numbers at all; 0 and 1048577 do parse but lie outside 1 to 1048576, and share
  // their text with a repeated row.
  const std::vector<Case> cases = {
      {"unowned value", sheet("<row r=\"7\"><c r=\"C7\"><v>9</v></c></row>"), one("C7"),
       edit + "expanded chart range would overwrite unrelated cell C7"},
      {"no sheetData", "<worksheet xmlns=\"" + std::string(kMain) + "\"/>", one("A1"),
       edit + "worksheet requires unique sheetData"},
      {"two sheetData", "<worksheet xmlns=\"" + std::string(kMain) + "\"><sheetData/><sheetData/></worksheet>", one("A1"),
       edit + "worksheet requires unique sheetData"},
      {"row without r", sheet("<row/>"), one("A1"), edit + "row has no explicit address"},
      {"row 5.0", sheet("<row r=\"5.0\"/>"), one("A1"), edit + "invalid worksheet row"},
      {"row -5", sheet("<row r=\"-5\"/>"), one("A1"), edit + "invalid worksheet row"},
      {"row empty", sheet("<row r=\"\"/>"), one("A1"), edit + "invalid worksheet row"},
      {"row 0", sheet("<row r=\"0\"/>"), one("A1"), edit + "duplicate or invalid worksheet row"},
      {"row 1048577", sheet("<row r=\"1048577\"/>"), one("A1"), edit + "duplicate or invalid worksheet row"},
      {"row twice", sheet("<row r=\"2\"/><row r=\"2\"/>"), one("A1"), edit + "duplicate or invalid worksheet row"},
      {"cell without r", sheet("<row r=\"2\"><c/></row>"), one("A1"), edit + "cell has no address"},
      {"cell in another row", sheet("<row r=\"5\"><c r=\"B6\"/></row>"), one("A1"),
       edit + "duplicate or mismatched cell address"},
      {"cell twice", sheet("<row r=\"5\"><c r=\"B5\"/><c r=\"B5\"/></row>"), one("A1"),
       edit + "duplicate or mismatched cell address"},
      {"bad cell address", sheet("<row r=\"5\"><c r=\"5B\"/></row>"), one("A1"), edit + "cell address has no column"},
  };
  // Nothing is owned in these cases, which is what makes the value 9 in C7 block the edit.
  for (const Case& c : cases) EXPECT_EQ(rewrite(c.text, c.edits, {}), c.expected) << c.name;
}

}  // namespace
}  // namespace kavlo::xlsx
