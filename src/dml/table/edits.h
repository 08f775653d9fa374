// Row and column edits of a TableModel: insertion and deletion of rows and
// grid columns keeping merged regions consistent, column widths, the merge
// check, cell merge and split, and the association of the current column
// widths with the recorded a:gridCol records. Every edit checks first and
// either succeeds completely or leaves the table as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "dml/table/fragments.h"
#include "dml/table/model.h"
#include "dml/table/support.h"

namespace kavlo::dml::table {

struct MergeOrigin {
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  std::uint32_t row_span = 1;
  std::uint32_t grid_span = 1;
  bool operator==(const MergeOrigin&) const = default;
};

// The merge origins in row-major order; refuses a grid that is not
// rectangular and a region that runs past the grid.
XmlResult<std::vector<MergeOrigin>> collect_merge_origins(const TableModel& table);

XmlResult<void> insert_table_row(TableModel& table, std::uint64_t index);
XmlResult<void> delete_table_row(TableModel& table, std::uint64_t index);
XmlResult<void> insert_table_column(TableModel& table, std::uint64_t index);
XmlResult<void> delete_table_column(TableModel& table, std::uint64_t index);
XmlResult<void> set_table_column_width(TableModel& table, std::uint64_t index, std::int64_t width);

// Every continuation cell inside exactly one region with the right flags,
// every other cell without flags.
XmlResult<void> check_table_merges(const TableModel& table);

// For each current column the grid column record it belongs to, or none;
// refuses an association that preserved metadata makes uncertain.
XmlResult<Association> edit_table_grid(const TableModel& table);
// Rebuilds the column records one per width (re-slotting grid fragments).
XmlResult<void> normalize_table_grid(TableModel& table);

// Merges the rectangle spanned by two cells into its top-left cell; the
// texts of the other cells move into it. The error is the plain message.
std::expected<void, std::string> merge_table_cells(TableModel& table, std::uint64_t row_a, std::uint64_t col_a,
                                                   std::uint64_t row_b, std::uint64_t col_b);
// Gives every cell of a merge origin's region spans 1 and clear flags.
std::expected<void, std::string> split_table_cell(TableModel& table, std::uint64_t row, std::uint64_t col);

// The cell an insertion makes after `source`: its cell properties, a blank
// text body formatted like its own, nothing else.
TableCell new_cell_like(const TableCell& source);

// The same for a run of cells: templates that share one text body (as
// repeated cells read from a part do) give new cells that share one blank
// body, copied when one of them is changed.
class NewCells {
 public:
  TableCell like(const TableCell& source);

 private:
  SharedBox<text::TextBody> last_source_, last_blank_;
};

}  // namespace kavlo::dml::table
