// Fuzz target for one table cell (a:tc) on its own. Byte 0 (bits 0-1) picks
// the declarations in scope: none; a; a bound elsewhere with d bound to
// DrawingML; a, r and DrawingML as the default namespace. The rest is the
// cell. A cell that reads writes standalone (declaring a), reads again with
// nothing in scope to a cell equal to the first on every level (the
// declaration of a aside), and writes the same text again; the cell also
// reads the same inside a one-cell table. The cell with its attribute values
// quoted the other way, which means the same, reads to what writes the
// same text (quotes folded) or fails the same way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dml/table/equality.h"
#include "dml/table/reader.h"
#include "dml/table/writer.h"
#include "dml/text/equal.h"
#include "general_twin.h"

namespace {

using namespace kavlo::dml;
using namespace kavlo::dml::table;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

NamespaceBindings scope_for(std::uint8_t selector) {
  switch (selector & 3) {
    case 1: return {{"a", kA}};
    case 2: return {{"a", "urn:other"}, {"d", kA}};
    case 3: return {{"a", kA}, {"r", "urn:r"}, {"", kA}};
    default: return {};
  }
}

// The attributes of `again`, read from the standalone text, are those of
// `first` with xmlns:a appended when `first` had none.
bool attributes_match(const Attributes& first, const Attributes& again) {
  if (again == first) return true;
  if (again.size() != first.size() + 1 || again.back().name != "xmlns:a") return false;
  return Attributes(again.begin(), again.end() - 1) == first;
}

void check_equal(const TableCell& a, const TableCell& b) {
  CHECK(a.row_span == b.row_span && a.grid_span == b.grid_span);
  CHECK(a.h_merge == b.h_merge && a.v_merge == b.v_merge);
  CHECK(attributes_match(a.attributes, b.attributes));
  CHECK(a.fragments == b.fragments);
  CHECK(a.properties.has_value() == b.properties.has_value());
  if (a.properties) CHECK(cell_properties_equal(*a.properties, *b.properties));
  CHECK(a.text_body.has_value() == b.text_body.has_value());
  if (a.text_body) CHECK(text::text_bodies_equal(*a.text_body, *b.text_body));
}

// The cell as the only cell of a table, read with the same declarations.
void check_in_table(std::string_view cell_text, const NamespaceBindings& scope, const TableCell& alone) {
  std::string text = "<a:tbl><a:tblGrid><a:gridCol w=\"1\"/></a:tblGrid><a:tr h=\"1\">";
  text.append(cell_text);
  text += "</a:tr></a:tbl>";
  auto table = read_table(text, scope);
  if (!table) return;  // the table's own rules (namespaces, trailing text) may refuse it
  const auto& row = table->rows.front();
  if (row.cells.size() != 1 || !row.fragments.empty()) return;
  TableCell cell = row.cells.front();
  cell.source_key = alone.source_key;
  CHECK(cell == alone);
}

// The error's message with the reader's offset, when it has one.
std::string error_text(const kavlo::xml::PartXmlError& e) {
  std::string text = kavlo_fuzz::quotes_folded(e.message());
  if (const auto* reader = e.reader_error()) text += " @" + std::to_string(reader->offset);
  return text;
}

void same_as_twin(std::string_view text, const NamespaceBindings& scope) {
  const std::string twin = kavlo_fuzz::general_twin(text);
  if (twin == text) return;
  auto plain = read_table_cell(text, scope);
  auto general = read_table_cell(twin, scope);
  CHECK(plain.has_value() == general.has_value());
  if (!plain) {
    CHECK(error_text(plain.error()) == error_text(general.error()));
    return;
  }
  auto a = table_cell_xml_with_namespace(*plain);
  auto b = table_cell_xml_with_namespace(*general);
  CHECK(a.has_value() == b.has_value());
  if (a) CHECK(kavlo_fuzz::quotes_folded(*a) == kavlo_fuzz::quotes_folded(*b));
}

// The same for the cell with a space before the ">" of its end tags: the
// outcome agrees but for that spacing and offsets.
void same_as_spaced_twin(std::string_view text, const NamespaceBindings& scope) {
  const std::string twin = kavlo_fuzz::spaced_end_tags(text);
  if (twin.size() == text.size()) return;
  auto plain = read_table_cell(text, scope);
  auto general = read_table_cell(twin, scope);
  CHECK(plain.has_value() == general.has_value());
  if (!plain) {
    CHECK(kavlo_fuzz::without_offsets(plain.error().message()) == kavlo_fuzz::without_offsets(general.error().message()));
    return;
  }
  auto a = table_cell_xml_with_namespace(*plain);
  auto b = table_cell_xml_with_namespace(*general);
  CHECK(a.has_value() == b.has_value());
  if (a) CHECK(kavlo_fuzz::without_offsets(*a) == kavlo_fuzz::without_offsets(*b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const NamespaceBindings scope = scope_for(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  same_as_twin(text, scope);
  same_as_spaced_twin(text, scope);
  auto cell = read_table_cell(text, scope);
  if (!cell) return 0;
  CHECK(cell->source_key == 0u);
  auto first = table_cell_xml_with_namespace(*cell);
  if (!first) return 0;  // a text body or border the writers cannot place
  auto again = read_table_cell(*first);
  CHECK(again.has_value());
  check_equal(*cell, *again);
  auto second = table_cell_xml_with_namespace(*again);
  CHECK(second.has_value() && *second == *first);
  check_in_table(text, scope, *cell);
  return 0;
}
