// Fuzz target for the chart workbook reader and its edits.
//
// Byte 0 chooses what the rest is. Even: a whole workbook package, opened
// under the workbook limits; its sheets are listed, the first sheet's free
// columns found, and an update that writes two series cells and clears one
// planned; an update that succeeds gives a package that opens again with the
// same sheet names. Odd: one part, read with the root byte 1 names
// (worksheet, workbook, styleSheet, table); a list that reads has a root
// without a parent, parents before their children and spans nested in their
// parents'; a worksheet that reads is rewritten with a few edits, and a
// rewrite that succeeds reads back, while a rewrite with no edits gives the
// input back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "xlsx/new_workbook.h"
#include "xlsx/sheet_xml.h"
#include "xlsx/workbook_parts.h"
#include "xlsx/workbook_update.h"
#include "xlsx/worksheet_rewrite.h"

using namespace kavlo::xlsx;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

namespace {

std::vector<std::string> sheet_names(const kavlo::base::SharedBytes& bytes) {
  std::vector<std::string> names;
  auto package = read_chart_workbook_package(bytes);
  if (!package) return names;
  auto sheets = open_chart_workbook_parts(*package);
  if (!sheets) return names;
  for (const auto& [name, part] : *sheets) names.push_back(name);
  return names;
}

void fuzz_package(std::string_view data) {
  const kavlo::base::SharedBytes bytes{std::string(data)};
  auto package = read_chart_workbook_package(bytes);
  if (!package) {
    CHECK(!package.error().message().empty());
    return;
  }
  auto sheets = open_chart_workbook_parts(*package);
  if (!sheets || sheets->empty()) return;
  const std::string& sheet = sheets->begin()->first;
  auto free = find_free_worksheet_columns(bytes, sheet, 2);
  if (free) CHECK(free->size() == 2 && (*free)[0] < (*free)[1]);
  std::vector<ChartRangeEdit> edits(3);
  edits[0].old_range = ChartFormulaRange{sheet, 1, 2, 3};
  edits[0].new_range = edits[0].old_range;
  edits[0].values = {CellValue::number(1.5), CellValue::text("t & <u>")};
  edits[1].old_range = ChartFormulaRange{sheet, 2, 1, 1};
  edits[2].new_range = ChartFormulaRange{sheet, 1, 4, 4};
  edits[2].values = {CellValue::number(-2)};
  edits[2].number_format = "0.0%";
  auto updated = update_chart_workbook(bytes, edits);
  if (!updated) {
    CHECK(!updated.error().message().empty());
    return;
  }
  std::vector<std::string> before;
  for (const auto& [name, part] : *sheets) before.push_back(name);
  CHECK(sheet_names(kavlo::base::SharedBytes(std::move(*updated))) == before);
}

void fuzz_part(std::string_view text, std::uint8_t root_byte) {
  static constexpr std::string_view kRoots[] = {"worksheet", "workbook", "styleSheet", "table"};
  const std::string_view root = kRoots[root_byte % 4];
  auto xml = read_worksheet_xml(text, root);
  if (!xml) {
    CHECK(!xml.error().message().empty());
    return;
  }
  CHECK(xml->size() > 0 && (*xml)[0].parent == kNoNode);
  for (std::uint32_t i = 0; i < xml->size(); ++i) {
    const SheetXmlNode& n = (*xml)[i];
    CHECK(n.start < n.start_tag_end && n.start_tag_end <= n.end_tag_start && n.end_tag_start <= n.end);
    CHECK(n.end <= text.size());
    if (i > 0) {
      CHECK(n.parent < i);
      const SheetXmlNode& p = (*xml)[n.parent];
      CHECK(p.start_tag_end <= n.start && n.end <= p.end_tag_start);
    }
    (void)xml->attributes(i);
  }
  if (root != "worksheet") return;
  auto same = rewrite_chart_worksheet(text, "Sheet1", {}, {});
  if (same) CHECK(*same == text);
  SheetCellEdits edits;
  edits.emplace(std::pair<std::uint64_t, std::uint64_t>{1, 0}, CellEdit::set(CellValue::text("x")));
  edits.emplace(std::pair<std::uint64_t, std::uint64_t>{2, 1}, CellEdit::set(CellValue::number(3)));
  edits.emplace(std::pair<std::uint64_t, std::uint64_t>{3, 1}, CellEdit::clear());
  OwnedCells owned{{"Sheet1", 1, 0}, {"Sheet1", 3, 1}};
  auto rewritten = rewrite_chart_worksheet(text, "Sheet1", edits, owned);
  if (rewritten) CHECK(read_worksheet_xml(*rewritten, "worksheet").has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (data[0] % 2 == 0) fuzz_package(rest);
  else fuzz_part(rest, data[1]);
  return 0;
}
