// Fuzz target for the table-style list reader and writer. Byte 0 modulo 4
// says where the rest of the input stands: as the whole a:tblStyleLst; as
// the content of one a:tblStyle in a list; as the content of the wholeTbl
// region of such a style; as the content of that region's a:tcStyle. Each
// level's own reader also reads the input alone. A list that reads writes,
// reads back equal and writes the same bytes again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dml/table/style_reader.h"

namespace {

using namespace kavlo::dml::table;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

constexpr std::string_view kListStart =
    "<a:tblStyleLst xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "def=\"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\">";
constexpr std::string_view kStyleStart = "<a:tblStyle styleId=\"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\" styleName=\"S\">";

std::string wrapped(std::uint8_t where, std::string_view input) {
  switch (where) {
    case 0: return std::string(input);
    case 1: return std::string(kListStart) + std::string(kStyleStart) + std::string(input) + "</a:tblStyle></a:tblStyleLst>";
    case 2:
      return std::string(kListStart) + std::string(kStyleStart) + "<a:wholeTbl>" + std::string(input) +
             "</a:wholeTbl></a:tblStyle></a:tblStyleLst>";
    default:
      return std::string(kListStart) + std::string(kStyleStart) + "<a:wholeTbl><a:tcStyle>" + std::string(input) +
             "</a:tcStyle></a:wholeTbl></a:tblStyle></a:tblStyleLst>";
  }
}

// The level readers on the input alone: they read or fail, nothing more.
void read_alone(std::uint8_t where, std::string_view input) {
  switch (where) {
    case 1: (void)read_table_style(input); break;
    case 2: (void)read_table_text_style(input); break;
    case 3:
      (void)read_table_cell_style(input);
      (void)read_table_cell_borders(input);
      (void)read_style_fill_wrapper(input);
      (void)read_table_style_reference(input);
      break;
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t where = data[0] % 4;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  read_alone(where, input);
  auto list = read_table_style_list(wrapped(where, input));
  if (!list) return 0;
  auto first = write_table_style_list(*list);
  if (!first) return 0;  // content the writer cannot place
  auto again = read_table_style_list(*first);
  CHECK(again.has_value() && *again == *list);
  auto second = write_table_style_list(*again);
  CHECK(second.has_value() && *second == *first);
  return 0;
}
