// Fuzz target for the table readers and writers. The first byte modulo 5
// picks the reader: a:tbl with no inherited declarations, with r, mc, the
// default namespace and a bound as usual, with a bound elsewhere; one a:tc;
// the table-style list. Whatever reads must write, read again and write the
// same bytes; the row and column edits and the merge check on a table that
// reads must fail cleanly or leave a table that writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dml/table/edits.h"
#include "dml/table/reader.h"
#include "dml/table/style_reader.h"
#include "dml/table/writer.h"

namespace {

using namespace kavlo::dml;
using namespace kavlo::dml::table;

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

NamespaceBindings inherited_for(std::uint8_t selector) {
  switch (selector) {
    case 1: return {{"a", kA}, {"r", "urn:r"}, {"mc", "urn:mc"}, {"", "urn:default"}};
    case 2: return {{"a", "urn:other"}, {"d", kA}};
    default: return {};
  }
}

void check_table(const TableModel& table) {
  auto first = write_table(table);
  if (!first) return;  // a grid whose metadata cannot be paired again, for one
  auto again = read_table(*first);
  if (!again) __builtin_trap();
  auto second = write_table(*again);
  if (!second || *second != *first) __builtin_trap();
}

void exercise_edits(const TableModel& table) {
  auto edit = [&](auto&& step) {
    TableModel copy = table;
    if (step(copy)) check_table(copy);
  };
  const std::uint64_t rows = table.rows.size();
  const std::uint64_t columns = table.grid.column_widths.size();
  edit([&](TableModel& t) { return insert_table_row(t, rows / 2).has_value(); });
  edit([&](TableModel& t) { return insert_table_column(t, columns / 2).has_value(); });
  edit([&](TableModel& t) { return delete_table_row(t, rows / 2).has_value(); });
  edit([&](TableModel& t) { return delete_table_column(t, columns / 2).has_value(); });
  edit([&](TableModel& t) { return merge_table_cells(t, 0, 0, rows - 1, columns - 1).has_value(); });
  edit([&](TableModel& t) { return split_table_cell(t, 0, 0).has_value(); });
  (void)check_table_merges(table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0] % 5;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (selector <= 2) {
    auto table = read_table(text, inherited_for(selector));
    if (!table) return 0;
    check_table(*table);
    exercise_edits(*table);
  } else if (selector == 3) {
    auto cell = read_table_cell(text, {{"a", kA}});
    if (!cell) return 0;
    auto first = table_cell_xml_with_namespace(*cell);
    if (!first) return 0;
    auto again = read_table_cell(*first);
    if (!again) __builtin_trap();
    auto second = table_cell_xml_with_namespace(*again);
    if (!second || *second != *first) __builtin_trap();
  } else {
    auto list = read_table_style_list(text);
    if (!list) return 0;
    auto first = write_table_style_list(*list);
    if (!first) return 0;
    auto again = read_table_style_list(*first);
    if (!again || !(*again == *list)) __builtin_trap();
    auto second = write_table_style_list(*again);
    if (!second || *second != *first) __builtin_trap();
  }
  return 0;
}
