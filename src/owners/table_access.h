// How the cell members and the cell paths of the text and formatting views
// find a table cell: the row and column segments of an owner path, the
// cell address a path names, the cell itself in a document (the live one
// or a staged copy), and whether two paths address the same table.
//
// A cell path is the graphic frame's path followed by a table row segment
// and a table column segment; the row is that of the first row segment and
// the column that of the last column segment. Lookups walk the path's
// segments and the frame's shape chain only: their cost does not grow with
// the number of slides or the size of the table.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "dml/table/model.h"
#include "engine/tables/table_cells.h"
#include "owners/handles.h"
#include "owners/state.h"

namespace kavlo::owners {

// (matched, index) for a row segment and for a column segment.
std::pair<bool, std::uint64_t> row_segment_index(const Segment& segment);
std::pair<bool, std::uint64_t> column_segment_index(const Segment& segment);

// The index of the first row segment, and of the last column segment.
std::optional<std::uint64_t> cell_row_of(const OwnerPath& path);
std::optional<std::uint64_t> cell_column_of(const OwnerPath& path);

// Whether the path holds a row and a column segment.
bool is_cell_path(const OwnerPath& path);

// The address of the cell the path names; none without a part segment, a
// shape segment, a row segment or a column segment.
std::optional<engine::CellAddress> cell_address_of(const OwnerPath& path);

// The cell at the (resolved) path in `document`; none when it does not
// exist. The mutable form takes the owning part and the table for change
// only when the cell exists.
const dml::table::TableCell* find_cell(const engine::Presentation& document, const OwnerPath& path);
dml::table::TableCell* find_cell_record(engine::Presentation& document, const OwnerPath& path);

// The cell the handle addresses now in `state`, after resolving its owner
// path; none when the owner is gone or the cell does not exist.
const dml::table::TableCell* resolve_cell(const PresentationState& state,
                                          const ElementHandle& handle);
dml::table::TableCell* resolve_cell_record(PresentationState& state, const ElementHandle& handle);

// Whether the two paths address the same table: equal once every row and
// column segment is left out.
bool same_table_owner_path(const OwnerPath& a, const OwnerPath& b);

}  // namespace kavlo::owners
