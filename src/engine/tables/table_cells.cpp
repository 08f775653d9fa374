/*
 * Finds one cell by part, frame chain, row and index, and reads or changes what it holds. Address
 * lookups start in table_at, which walks the shape tree read-only; find_table_cell_mut walks it
 * again through table_for_change once the cell is known to exist. The getters and setters work on
 * a cell the caller has already found and never see the document. merge_cells and split_cell go
 * through edit_table_copy, because they can change several cells at once and the edit may be
 * refused.
 */
#include "engine/tables/table_cells.h"

#include <utility>

#include "dml/table/cell_text.h"
#include "dml/table/edits.h"
#include "dml/text/edit.h"
#include "engine/document/presentation.h"
#include "engine/document/owner.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine {

namespace {

namespace dtab = dml::table;

// A null child, a shape that is not a graphic frame and a frame with another payload all give
// null, so callers need a single check.
const dtab::TableModel* table_of(const pml::ShapeTreeChild* child) {
  if (child == nullptr) return nullptr;
  const auto* frame = child->get<pml::GraphicFrame>();
  if (frame == nullptr) return nullptr;
  const auto* payload = std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload);
  return payload ? &payload->table.get() : nullptr;
}

// The column is checked against its own row, since rows may differ in cell count, and the row test
// must come first because it guards the row access. Both comparisons use the 64-bit values, before
// any cast. With 2 rows of 3 cells, (1, 2) exists while (2, 0) and (1, 3) do not.
bool holds_cell(const dtab::TableModel& table, std::uint64_t row, std::uint64_t column) {
  return row < table.rows.size() && column < table.rows[static_cast<std::size_t>(row)].cells.size();
}

// The frame's table for change; the caller has checked that it exists.
dtab::TableModel* table_for_change(Presentation& document, const CellAddress& at) {
  // The part is taken for change here, before the walk can tell whether a table is there, which is
  // why callers look the table up read-only first.
  auto tree = shapes::owner_tree_mut(document, at.owner);
  if (!tree) return nullptr;
  pml::ShapeTreeChild* child = shapes::follow_index_path((*tree)->children, at.frame);
  auto* frame = child ? child->get<pml::GraphicFrame>() : nullptr;
  auto* payload = frame ? std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload) : nullptr;
  return payload ? &payload->table.edit() : nullptr;
}

// Creating the properties is itself a change to the cell, so only setters come through here; the
// getters test for missing properties and return empty values.
dtab::CellProperties& properties_for_change(dtab::TableCell& cell) {
  if (!cell.properties) cell.properties = dtab::CellProperties{};
  return cell.properties.edit();
}

using BorderSlot = dtab::SharedBox<dml::LineProperties> dtab::CellProperties::*;

// A pointer to member lets cell_border and set_cell_border share one choice of field for all four
// sides. Bottom leaves the switch and takes the final return, which gives every path a result.
BorderSlot border_slot(CellBorder side) {
  switch (side) {
    case CellBorder::Left: return &dtab::CellProperties::lnL;
    case CellBorder::Right: return &dtab::CellProperties::lnR;
    case CellBorder::Top: return &dtab::CellProperties::lnT;
    case CellBorder::Bottom: break;
  }
  return &dtab::CellProperties::lnB;
}

KavloError table_refusal(std::string_view operation, std::string message) {
  return KavloError::InvalidTableMutation{std::string(operation), std::move(message)};
}

// Runs `edit` on a copy of the cell's table, which replaces the table only
// when the edit succeeds; its message becomes the refusal of `operation`.
template <class Edit>
std::expected<void, KavloError> edit_table_copy(Presentation& staged, const CellAddress& at,
                                                std::string_view operation, Edit edit) {
  // This read-only check refuses a wrong address before the part is taken for change.
  const dtab::TableModel* table = table_at(staged, at.owner, at.frame);
  if (table == nullptr) return std::unexpected(table_refusal(operation, "shape owner is not a table"));
  dtab::TableModel copy = *table;
  if (auto done = edit(copy); !done) return std::unexpected(table_refusal(operation, std::move(done.error())));
  // Fetched only after the edit has passed. From here on `table` should not be used, because
  // taking the part for change can put another model in its place.
  dtab::TableModel* target = table_for_change(staged, at);
  if (target == nullptr) return std::unexpected(table_refusal(operation, "shape owner is not a table"));
  *target = std::move(copy);
  return {};
}

}  // namespace

const dtab::TableModel* table_at(const Presentation& document, PartOwner owner,
                                 const std::vector<std::size_t>& frame) {
  // An empty chain names no shape, so it is answered before the tree is looked up.
  if (frame.empty()) return nullptr;
  auto tree = shapes::owner_tree(document, owner);
  if (!tree) return nullptr;
  return table_of(shapes::follow_index_path((*tree)->children, frame));
}

const dtab::TableCell* find_table_cell(const Presentation& document, const CellAddress& at) {
  const dtab::TableModel* table = table_at(document, at.owner, at.frame);
  if (table == nullptr || !holds_cell(*table, at.row, at.column)) return nullptr;
  return &table->rows[static_cast<std::size_t>(at.row)].cells[static_cast<std::size_t>(at.column)];
}

dtab::TableCell* find_table_cell_mut(Presentation& document, const CellAddress& at) {
  if (find_table_cell(document, at) == nullptr) return nullptr;
  dtab::TableModel* table = table_for_change(document, at);
  if (table == nullptr) return nullptr;
  // Only the addressed row is asked for change. The result points into that row's cells, so it
  // must not be kept across merge_cells or split_cell on the same table, which replace the whole
  // model.
  return &table->rows.edit(static_cast<std::size_t>(at.row)).cells[static_cast<std::size_t>(at.column)];
}

std::string cell_plain_text(const dtab::TableCell& cell) {
  if (!cell.text_body) return {};
  return dml::text::join_paragraph_texts(cell.text_body->paragraphs);
}

dml::text::TextBody& cell_text_body_for_edit(dtab::TableCell& cell) {
  if (!cell.text_body) cell.text_body = dtab::new_empty_cell_body();
  return cell.text_body.edit();
}

void set_cell_text(dtab::TableCell& cell, std::string_view text) {
  dml::text::set_text_body_text(cell_text_body_for_edit(cell), text);
}

// No default is filled in: a cell without properties and one that sets no margins both give four
// empty values.
CellMargins cell_margins(const dtab::TableCell& cell) {
  if (!cell.properties) return {};
  return {cell.properties->marL, cell.properties->marR, cell.properties->marT, cell.properties->marB};
}

// An empty margin clears the stored one instead of keeping it. To change a single margin, read
// cell_margins, alter that field and pass the whole set back.
void set_cell_margins(dtab::TableCell& cell, const CellMargins& margins) {
  dtab::CellProperties& properties = properties_for_change(cell);
  properties.marL = margins.left;
  properties.marR = margins.right;
  properties.marT = margins.top;
  properties.marB = margins.bottom;
}

std::optional<dtab::CellAnchor> cell_anchor(const dtab::TableCell& cell) {
  if (!cell.properties) return std::nullopt;
  return cell.properties->anchor;
}

// The comparison runs before properties_for_change, so an unchanged anchor creates no properties.
// Setting the same new anchor twice returns true, then false.
bool set_cell_anchor(dtab::TableCell& cell, std::optional<dtab::CellAnchor> anchor) {
  if (cell_anchor(cell) == anchor) return false;
  properties_for_change(cell).anchor = anchor;
  return true;
}

std::optional<dml::FillChoice> cell_fill(const dtab::TableCell& cell) {
  if (!cell.properties || !cell.properties->fill) return std::nullopt;
  return *cell.properties->fill;
}

void set_cell_fill(dtab::TableCell& cell, dml::FillChoice fill) { properties_for_change(cell).fill = std::move(fill); }

std::optional<dml::LineProperties> cell_border(const dtab::TableCell& cell, CellBorder side) {
  if (!cell.properties) return std::nullopt;
  const auto& line = (*cell.properties).*border_slot(side);
  if (!line) return std::nullopt;
  return *line;
}

void set_cell_border(dtab::TableCell& cell, CellBorder side, dml::LineProperties line) {
  properties_for_change(cell).*border_slot(side) = std::move(line);
}

// Neither corner is range-checked here. The indices go straight to dtab::merge_table_cells, whose
// message becomes the refusal.
std::expected<void, KavloError> merge_cells(Presentation& staged, const CellAddress& at, std::uint64_t other_row,
                                            std::uint64_t other_column) {
  return edit_table_copy(staged, at, "merge cells", [&](dtab::TableModel& table) {
    return dtab::merge_table_cells(table, at.row, at.column, other_row, other_column);
  });
}

std::expected<void, KavloError> split_cell(Presentation& staged, const CellAddress& at) {
  return edit_table_copy(staged, at, "split cell",
                         [&](dtab::TableModel& table) { return dtab::split_table_cell(table, at.row, at.column); });
}

}  // namespace kavlo::engine
