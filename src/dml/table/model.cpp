/*
 * Collects the source keys of rows or cells in their current order, one entry per item and empty
 * where an item has no key, for the recorded lists.
 */
#include "dml/table/model.h"

namespace kavlo::dml::table {

std::vector<std::optional<std::uint64_t>> recorded_row_keys(const TableRows& rows) {
  std::vector<std::optional<std::uint64_t>> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(row.source_key);
  return out;
}

std::vector<std::optional<std::uint64_t>> recorded_cell_keys(const std::vector<TableCell>& cells) {
  std::vector<std::optional<std::uint64_t>> out;
  out.reserve(cells.size());
  for (const auto& cell : cells) out.push_back(cell.source_key);
  return out;
}

}  // namespace kavlo::dml::table
