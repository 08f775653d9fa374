/*
 * Validates the requested size, fills in grid, rows and cells by hand, then runs the writer once
 * as a last check. Validation has to come first, because the splitting divides by the counts. The
 * recorded key lists are computed only after the keys they are taken from have been set.
 */
#include "dml/table/builder.h"

#include "dml/table/cell_text.h"
#include "dml/table/writer.h"
#include "base/propagate.h"

namespace kavlo::dml::table {

namespace {

std::expected<void, std::string> check_request(std::uint64_t rows, std::uint64_t cols, std::int64_t width,
                                               std::int64_t height) {
  constexpr std::uint64_t kSpanRange = std::uint64_t{1} << 32;
  if (rows >= kSpanRange) return std::unexpected("table row count exceeds the DrawingML span range");
  if (cols >= kSpanRange) return std::unexpected("table column count exceeds the DrawingML span range");
  if (rows == 0 || cols == 0) return std::unexpected("table requires at least one row and one column");
  // Both counts are below 2^32, so the product fits.
  if (rows * cols > kMaxNewTableCells)
    return std::unexpected("table of " + std::to_string(rows) + " by " + std::to_string(cols) +
                           " cells exceeds the limit of " + std::to_string(kMaxNewTableCells) + " cells");
  if (width < 1 || height < 1) return std::unexpected("table width and height must be positive");
  // Both extents are positive by now, so the unsigned casts keep their values. This also keeps
  // every share at 1 or more: a width of 5 over 6 columns would give the first five columns 0.
  if (static_cast<std::uint64_t>(width) < cols || static_cast<std::uint64_t>(height) < rows)
    return std::unexpected("table extent is too small for its row or column count");
  return {};
}

// `total` split into `count` parts, the last taking the remainder.
std::int64_t share(std::int64_t total, std::uint64_t count, std::uint64_t index) {
  // A total of 10 in 3 parts gives 3, 3 and 4, so the parts always add up to the total. The count
  // must not be zero.
  const auto n = static_cast<std::int64_t>(count);
  return total / n + (index + 1 == count ? total % n : 0);
}

}  // namespace

std::expected<TableModel, std::string> build_new_table(std::uint64_t rows, std::uint64_t cols, std::int64_t width,
                                                       std::int64_t height) {
  KAVLO_TRY(check_request(rows, cols, width, height));
  TableModel table;
  TableProperties props;
  props.first_row = true;
  props.band_row = true;
  table.properties = std::move(props);
  for (std::uint64_t c = 0; c < cols; ++c) {
    std::int64_t w = share(width, cols, c);
    table.grid.column_widths.push_back(w);
    table.grid.column_records.push_back(GridColumnRecord{{}, {}, w});
  }
  // One cell shared by value: its body and properties are shared until edited.
  TableCell blank;
  blank.text_body = new_empty_cell_body();
  blank.properties = CellProperties{};
  table.rows.reserve(rows);
  for (std::uint64_t r = 0; r < rows; ++r) {
    TableRow row;
    row.height = share(height, rows, r);
    // Keys are the starting positions; the copies of the blank cell get theirs below.
    row.source_key = r;
    row.cells.assign(cols, blank);
    for (std::uint64_t c = 0; c < cols; ++c) row.cells[c].source_key = c;
    row.recorded_cells = recorded_cell_keys(row.cells);
    table.rows.push_back(std::move(row));
  }
  table.recorded_rows = recorded_row_keys(table.rows);
  // The written text is dropped; only a failure matters here.
  auto written = write_table(table);
  if (!written) return std::unexpected(written.error().message());
  return table;
}

}  // namespace kavlo::dml::table
