// Cell merge and split over the explicit cell grid.
#include <algorithm>
#include <limits>

#include "dml/table/cell_text.h"
#include "dml/table/edits.h"
#include "dml/table/writer.h"

namespace kavlo::dml::table {

namespace {

using Message = std::expected<void, std::string>;

// Every row must hold exactly one cell per grid column, so that rows[r].cells[c] can be indexed
// directly once both coordinates are in range. A table without rows passes here and is refused by
// the coordinate checks of the callers.
bool rectangular(const TableModel& table) {
  const std::size_t columns = table.grid.column_widths.size();
  for (const auto& row : table.rows)
    if (row.cells.size() != columns) return false;
  return true;
}

// The spans and flags a merge writes, and a split requires, for the cell at
// (r, c) of the region of (r0, c0) with spans R by C.
void region_shape(std::uint64_t r, std::uint64_t c, std::uint64_t r0, std::uint64_t c0, std::uint32_t rows,
                  std::uint32_t cols, TableCell& out) {
  // For a region of 2 rows by 3 columns at (0, 0), the origin gets row_span 2 and grid_span 3,
  // cell (0, 1) gets h_merge and row_span 2, cell (1, 0) gets v_merge and grid_span 3, and cell
  // (1, 2) gets both flags with spans of 1.
  out.h_merge = c > c0;
  out.v_merge = r > r0;
  out.row_span = r == r0 ? rows : 1;
  out.grid_span = c == c0 ? cols : 1;
}

bool has_region_shape(const TableCell& cell, std::uint64_t r, std::uint64_t c, std::uint64_t r0, std::uint64_t c0,
                      std::uint32_t rows, std::uint32_t cols) {
  // Going through region_shape keeps the test in step with what a merge writes. Text, properties
  // and attributes of the cell play no part.
  TableCell expected;
  region_shape(r, c, r0, c0, rows, cols, expected);
  return cell.h_merge == expected.h_merge && cell.v_merge == expected.v_merge &&
         cell.row_span == expected.row_span && cell.grid_span == expected.grid_span;
}

// Copies of the cells of rows r0..r1, columns c0..c1, put back on failure.
class RectangleBackup {
 public:
  RectangleBackup(const TableModel& table, std::uint64_t r0, std::uint64_t c0, std::uint64_t r1, std::uint64_t c1)
      : r0_(r0), c0_(c0), c1_(c1) {
    for (std::uint64_t r = r0; r <= r1; ++r)
      for (std::uint64_t c = c0; c <= c1; ++c) cells_.push_back(table.rows[r].cells[c]);
  }
  void restore(TableModel& table) {
    const std::uint64_t width = c1_ - c0_ + 1;
    // Cells were saved row by row, so the index gives the place back: with a width of 3, entry 4
    // returns to row r0 + 1, column c0 + 1. The saved cells are moved out, so a backup can be
    // restored only once.
    for (std::size_t i = 0; i < cells_.size(); ++i)
      table.rows.edit(r0_ + i / width).cells[c0_ + i % width] = std::move(cells_[i]);
  }

 private:
  std::uint64_t r0_, c0_, c1_;
  std::vector<TableCell> cells_;
};

// Writes the whole table just to learn whether it can be written; the output is dropped and only
// the error's message is passed on.
Message check_writes(const TableModel& table) {
  auto written = write_table(table);
  if (!written) return std::unexpected(written.error().message());
  return {};
}

}  // namespace

Message merge_table_cells(TableModel& table, std::uint64_t row_a, std::uint64_t col_a, std::uint64_t row_b,
                          std::uint64_t col_b) {
  if (!rectangular(table)) return std::unexpected("table does not have a rectangular explicit cell grid");
  const std::uint64_t rows = table.rows.size();
  const std::uint64_t columns = table.grid.column_widths.size();
  if (row_a >= rows || row_b >= rows || col_a >= columns || col_b >= columns)
    return std::unexpected("merge coordinate is out of range");
  if (row_a == row_b && col_a == col_b) return std::unexpected("merge requires at least two cells");
  // The two corners may come in any order: (3, 1) and (1, 2) give rows 1 to 3 and columns 1 to 2.
  const std::uint64_t r0 = std::min(row_a, row_b), r1 = std::max(row_a, row_b);
  const std::uint64_t c0 = std::min(col_a, col_b), c1 = std::max(col_a, col_b);
  for (std::uint64_t r = r0; r <= r1; ++r)
    for (std::uint64_t c = c0; c <= c1; ++c) {
      const TableCell& cell = table.rows[r].cells[c];
      // One cell already in a merge, as origin or continuation, refuses the whole range, so
      // regions never overlap or nest.
      if (cell.h_merge || cell.v_merge || cell.row_span != 1 || cell.grid_span != 1)
        return std::unexpected("merge range contains one or more merged cells");
    }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Spans are stored in 32 bits, so these limits must hold before the casts further down. All
  // checks up to here come before the first change to the table.
  if (r1 - r0 + 1 > kMax) return std::unexpected("merge row span exceeds the DrawingML range");
  if (c1 - c0 + 1 > kMax) return std::unexpected("merge column span exceeds the DrawingML range");
  // The rectangle's cells as they were (their parts are shared, so this
  // is cheap): restored when the merged table cannot be written.
  RectangleBackup backup(table, r0, c0, r1, c1);
  TableCell& origin = table.rows.edit(r0).cells[c0];
  if (!origin.text_body) origin.text_body = shared_empty_cell_body();
  for (std::uint64_t r = r0; r <= r1; ++r)
    for (std::uint64_t c = c0; c <= c1; ++c) {
      if (r == r0 && c == c0) continue;
      TableCell& cell = table.rows.edit(r).cells[c];
      if (!cell.text_body) cell.text_body = shared_empty_cell_body();
      // Cells are visited row by row, which sets the order in which their texts are joined with
      // the origin's. A body without text is skipped, so edit() is not called on it.
      if (!body_text_empty(*cell.text_body)) merge_text_bodies(cell.text_body.edit(), origin.text_body.edit());
    }
  const auto span_rows = static_cast<std::uint32_t>(r1 - r0 + 1);
  const auto span_cols = static_cast<std::uint32_t>(c1 - c0 + 1);
  for (std::uint64_t r = r0; r <= r1; ++r)
    for (std::uint64_t c = c0; c <= c1; ++c) region_shape(r, c, r0, c0, span_rows, span_cols, table.rows.edit(r).cells[c]);
  if (auto ok = check_writes(table); !ok) {
    backup.restore(table);
    return ok;
  }
  return {};
}

Message split_table_cell(TableModel& table, std::uint64_t row, std::uint64_t col) {
  if (!rectangular(table)) return std::unexpected("table does not have a rectangular explicit cell grid");
  const std::uint64_t rows = table.rows.size();
  const std::uint64_t columns = table.grid.column_widths.size();
  if (row >= rows || col >= columns) return std::unexpected("split coordinate is out of range");
  const TableCell& origin = table.rows[row].cells[col];
  if (origin.h_merge || origin.v_merge || (origin.row_span == 1 && origin.grid_span == 1))
    return std::unexpected("only a merge-origin cell can be split");
  // Copied because the reset loop sets the origin's own spans to 1 while these values still bound
  // it.
  const std::uint32_t span_rows = origin.row_span, span_cols = origin.grid_span;
  if (row + span_rows > rows || col + span_cols > columns)
    return std::unexpected("merge origin span exceeds the table grid");
  // The full rectangle is compared before anything changes, so one cell with a wrong flag or span
  // refuses the split and leaves the table as it was.
  for (std::uint64_t r = row; r < row + span_rows; ++r)
    for (std::uint64_t c = col; c < col + span_cols; ++c)
      if (!has_region_shape(table.rows[r].cells[c], r, c, row, col, span_rows, span_cols))
        return std::unexpected("merge origin does not have a valid continuation rectangle");
  RectangleBackup backup(table, row, col, row + span_rows - 1, col + span_cols - 1);
  for (std::uint64_t r = row; r < row + span_rows; ++r)
    for (std::uint64_t c = col; c < col + span_cols; ++c) {
      // Only spans and flags are reset. The text bodies stay as they are, so a split does not hand
      // joined text back to the cells it came from.
      TableCell& cell = table.rows.edit(r).cells[c];
      cell.row_span = 1;
      cell.grid_span = 1;
      cell.h_merge = false;
      cell.v_merge = false;
    }
  if (auto ok = check_writes(table); !ok) {
    backup.restore(table);
    return ok;
  }
  return {};
}

}  // namespace kavlo::dml::table
