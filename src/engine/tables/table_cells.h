// One cell of the table a graphic frame holds: finding it from its part, the
// frame's shape chain and its row and column, reading and changing its text,
// margins, anchor, fill and borders, and merging and splitting cells.
//
// Lookups check on the shared model first and take the part for change only
// when the cell exists, so a miss copies nothing and marks nothing changed.
// A cell exists when its row is below the table's row count and its column
// below that row's cell count. Merge and split work on a copy of the table
// that replaces it only when every check and the table writer succeed;
// their refusals are `InvalidTableMutation` "merge cells" / "split cell".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dml/fill.h"
#include "dml/line.h"
#include "dml/table/model.h"
#include "dml/text/model.h"
#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/resolve.h"

namespace kavlo::engine {

// Where a cell is: the part, the shape index chain of its graphic frame
// (through groups), its row and the index of the cell within that row.
struct CellAddress {
  PartOwner owner;
  std::vector<std::size_t> frame;
  std::uint64_t row = 0;
  std::uint64_t column = 0;
};

// The four borders of a cell, in the order of their border codes.
enum class CellBorder : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };

// The four margins, left, right, top, bottom (marL, marR, marT, marB).
struct CellMargins {
  std::optional<std::int64_t> left, right, top, bottom;
  bool operator==(const CellMargins&) const = default;
};

// The table of the graphic frame at `frame` of `owner`; null when the
// chain leads nowhere or to anything but a frame holding a table.
const dml::table::TableModel* table_at(const Presentation& document, PartOwner owner,
                                       const std::vector<std::size_t>& frame);

// The cell at `at`; null when the table or the cell does not exist.
const dml::table::TableCell* find_table_cell(const Presentation& document, const CellAddress& at);
// The same for change: the part is taken for change and the table copied
// when shared (it then writes from its model). Null, with nothing taken,
// when the cell does not exist.
dml::table::TableCell* find_table_cell_mut(Presentation& document, const CellAddress& at);

// The joined paragraph texts of the cell's body; empty without a body.
std::string cell_plain_text(const dml::table::TableCell& cell);
// The cell's body for change, given the empty cell body first when it has
// none.
dml::text::TextBody& cell_text_body_for_edit(dml::table::TableCell& cell);
// Replaces the cell's paragraphs by the lines of `text`.
void set_cell_text(dml::table::TableCell& cell, std::string_view text);

CellMargins cell_margins(const dml::table::TableCell& cell);
// Stores all four margins; a cell without a:tcPr gets an empty one first.
void set_cell_margins(dml::table::TableCell& cell, const CellMargins& margins);

std::optional<dml::table::CellAnchor> cell_anchor(const dml::table::TableCell& cell);
// Sets the a:tcPr anchor; none on a cell without a:tcPr creates nothing.
// False when nothing changed.
bool set_cell_anchor(dml::table::TableCell& cell, std::optional<dml::table::CellAnchor> anchor);

// The fill of the cell's a:tcPr; none without one.
std::optional<dml::FillChoice> cell_fill(const dml::table::TableCell& cell);
void set_cell_fill(dml::table::TableCell& cell, dml::FillChoice fill);

// The line of one border; none without one.
std::optional<dml::LineProperties> cell_border(const dml::table::TableCell& cell, CellBorder side);
void set_cell_border(dml::table::TableCell& cell, CellBorder side, dml::LineProperties line);

// Merges the rectangle between the cell at `at` and the cell at
// (`other_row`, `other_column`) of the same table into its top-left cell.
std::expected<void, KavloError> merge_cells(Presentation& staged, const CellAddress& at, std::uint64_t other_row,
                                            std::uint64_t other_column);
// Gives every cell of the merged region whose origin is `at` spans 1 and
// clear merge flags.
std::expected<void, KavloError> split_cell(Presentation& staged, const CellAddress& at);

}  // namespace kavlo::engine
