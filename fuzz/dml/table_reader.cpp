// Fuzz target for the table readers and writers. The first byte modulo 5
// picks the reader: a:tbl with no inherited declarations, with r, mc, the
// default namespace and a bound as usual, with a bound elsewhere; one a:tc;
// the table-style list. Whatever reads must write, read again to a model
// equal to the first on every level, and write the same bytes; the row and
// column edits and the merge check on a table that reads must fail cleanly
// or leave a table that writes to a fixed point. The input with its
// attribute values quoted the other way, which means the same, reads to
// what writes the same text (quotes folded) or fails with the same error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dml/table/edits.h"
#include "dml/table/equality.h"
#include "dml/table/reader.h"
#include "dml/table/style_reader.h"
#include "dml/table/writer.h"
#include "dml/text/equal.h"
#include "general_twin.h"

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

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

void check_cells_equal(const TableCell& a, const TableCell& b) {
  CHECK(a.row_span == b.row_span && a.grid_span == b.grid_span);
  CHECK(a.h_merge == b.h_merge && a.v_merge == b.v_merge);
  CHECK(a.source_key == b.source_key);
  CHECK(a.attributes == b.attributes && a.fragments == b.fragments);
  CHECK(a.properties.has_value() == b.properties.has_value());
  if (a.properties) CHECK(cell_properties_equal(*a.properties, *b.properties));
  CHECK(a.text_body.has_value() == b.text_body.has_value());
  if (a.text_body) CHECK(text::text_bodies_equal(*a.text_body, *b.text_body));
}

// A table read from the written form of `a` holds what `a` held, level by
// level: the writer neither dropped, moved nor invented anything.
void check_tables_equal(const TableModel& a, const TableModel& b) {
  CHECK(a.properties == b.properties);
  CHECK(a.grid == b.grid);
  CHECK(a.attributes == b.attributes && a.fragments == b.fragments);
  CHECK(a.recorded_rows == b.recorded_rows);
  CHECK(a.rows.size() == b.rows.size());
  for (std::size_t r = 0; r < a.rows.size(); ++r) {
    const TableRow& x = a.rows[r];
    const TableRow& y = b.rows[r];
    CHECK(x.height == y.height && x.source_key == y.source_key);
    CHECK(x.attributes == y.attributes && x.fragments == y.fragments);
    CHECK(x.recorded_cells == y.recorded_cells);
    CHECK(x.cells.size() == y.cells.size());
    for (std::size_t c = 0; c < x.cells.size(); ++c) check_cells_equal(x.cells[c], y.cells[c]);
  }
}

// Writes, reads again and writes again; with `read`, the table as read,
// whose second reading must equal it.
void check_table(const TableModel& table, bool read = false) {
  auto first = write_table(table);
  if (!first) return;  // a grid whose metadata cannot be paired again, for one
  auto again = read_table(*first);
  CHECK(again.has_value());
  if (read) check_tables_equal(table, *again);
  auto second = write_table(*again);
  CHECK(second.has_value() && *second == *first);
}

// The error's message with the reader's offset, when it has one.
std::string error_text(const kavlo::xml::PartXmlError& e) {
  std::string text = kavlo_fuzz::quotes_folded(e.message());
  if (const auto* reader = e.reader_error()) text += " @" + std::to_string(reader->offset);
  return text;
}

// `read(text)` and `read(twin)` agree: the same error, or models whose
// written forms agree but for the quotes of retained source text.
template <class Read, class Write>
void same_as_twin(std::string_view text, Read read, Write write) {
  const std::string twin = kavlo_fuzz::general_twin(text);
  if (twin == text) return;
  auto plain = read(text);
  auto general = read(std::string_view(twin));
  CHECK(plain.has_value() == general.has_value());
  if (!plain) {
    CHECK(error_text(plain.error()) == error_text(general.error()));
    return;
  }
  auto a = write(*plain);
  auto b = write(*general);
  CHECK(a.has_value() == b.has_value());
  if (a) CHECK(kavlo_fuzz::quotes_folded(*a) == kavlo_fuzz::quotes_folded(*b));
}

// The same for the input with a space before the ">" of its end tags: the
// outcome agrees but for that spacing and offsets.
template <class Read, class Write>
void same_as_spaced_twin(std::string_view text, Read read, Write write) {
  const std::string twin = kavlo_fuzz::spaced_end_tags(text);
  if (twin.size() == text.size()) return;
  auto plain = read(text);
  auto general = read(std::string_view(twin));
  CHECK(plain.has_value() == general.has_value());
  if (!plain) {
    CHECK(kavlo_fuzz::without_offsets(plain.error().message()) == kavlo_fuzz::without_offsets(general.error().message()));
    return;
  }
  auto a = write(*plain);
  auto b = write(*general);
  CHECK(a.has_value() == b.has_value());
  if (a) CHECK(kavlo_fuzz::without_offsets(*a) == kavlo_fuzz::without_offsets(*b));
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
    const auto read = [&](std::string_view t) { return read_table(t, inherited_for(selector)); };
    const auto write = [](const TableModel& t) { return write_table(t); };
    same_as_twin(text, read, write);
    same_as_spaced_twin(text, read, write);
    auto table = read_table(text, inherited_for(selector));
    if (!table) return 0;
    check_table(*table, true);
    exercise_edits(*table);
  } else if (selector == 3) {
    const auto read = [](std::string_view t) { return read_table_cell(t, {{"a", kA}}); };
    const auto write = [](const TableCell& c) { return table_cell_xml_with_namespace(c); };
    same_as_twin(text, read, write);
    same_as_spaced_twin(text, read, write);
    auto cell = read_table_cell(text, {{"a", kA}});
    if (!cell) return 0;
    auto first = table_cell_xml_with_namespace(*cell);
    if (!first) return 0;
    auto again = read_table_cell(*first);
    CHECK(again.has_value());
    auto second = table_cell_xml_with_namespace(*again);
    CHECK(second.has_value() && *second == *first);
  } else {
    auto list = read_table_style_list(text);
    if (!list) return 0;
    auto first = write_table_style_list(*list);
    if (!first) return 0;
    auto again = read_table_style_list(*first);
    CHECK(again.has_value() && *again == *list);
    auto second = write_table_style_list(*again);
    CHECK(second.has_value() && *second == *first);
  }
  return 0;
}
