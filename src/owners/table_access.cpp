/*
 * Translates an owner path into the cell address the engine takes, and looks the table cell up
 * with it. The resolve functions first bring a handle's path up to date and pass it to the find
 * functions, which build the address through `cell_address_of` and query the document. A path that
 * names no cell yields nullopt or a null pointer, with no error object to explain why.
 */
#include "owners/table_access.h"

#include "engine/document/presentation.h"
#include "owners/resolve.h"

namespace kavlo::owners {

namespace {

bool is_grid_segment(SegmentKind kind) { return kind == SegmentKind::TableRow || kind == SegmentKind::TableColumn; }

}  // namespace

// The 0 paired with false is a filler, not row 0, so the flag has to be tested before the index is
// used.
std::pair<bool, std::uint64_t> row_segment_index(const Segment& segment) {
  if (segment.kind != SegmentKind::TableRow) return {false, 0};
  return {true, segment.index};
}

std::pair<bool, std::uint64_t> column_segment_index(const Segment& segment) {
  if (segment.kind != SegmentKind::TableColumn) return {false, 0};
  return {true, segment.index};
}

std::optional<std::uint64_t> cell_row_of(const OwnerPath& path) {
  std::optional<std::size_t> at = path.first_of(SegmentKind::TableRow);
  if (!at) return std::nullopt;
  return path[*at].index;
}

std::optional<std::uint64_t> cell_column_of(const OwnerPath& path) {
  std::optional<std::size_t> at = path.last_of(SegmentKind::TableColumn);
  if (!at) return std::nullopt;
  return path[*at].index;
}

bool is_cell_path(const OwnerPath& path) {
  return path.contains(SegmentKind::TableRow) && path.contains(SegmentKind::TableColumn);
}

std::optional<engine::CellAddress> cell_address_of(const OwnerPath& path) {
  const std::optional<std::uint64_t> row = cell_row_of(path);
  const std::optional<std::uint64_t> column = cell_column_of(path);
  // Presence is tested, not value: row 0 and column 0 are valid.
  if (!row || !column) return std::nullopt;
  auto part = part_owner_of_path(path);
  if (!part) return std::nullopt;
  engine::CellAddress at;
  // The kind crosses over by its numeric value, so renumbering it on one side alone would address
  // a different kind of part.
  at.owner = engine::PartOwner{static_cast<engine::PartOwner::Kind>(part->first), static_cast<std::size_t>(part->second)};
  for (std::uint64_t index : collect_segment_indices(path)) at.frame.push_back(static_cast<std::size_t>(index));
  if (at.frame.empty()) return std::nullopt;
  at.row = *row;
  at.column = *column;
  return at;
}

const dml::table::TableCell* find_cell(const engine::Presentation& document, const OwnerPath& path) {
  std::optional<engine::CellAddress> at = cell_address_of(path);
  if (!at) return nullptr;
  return engine::find_table_cell(document, *at);
}

dml::table::TableCell* find_cell_record(engine::Presentation& document, const OwnerPath& path) {
  std::optional<engine::CellAddress> at = cell_address_of(path);
  if (!at) return nullptr;
  return engine::find_table_cell_mut(document, *at);
}

const dml::table::TableCell* resolve_cell(const PresentationState& state,
                                          const ElementHandle& handle) {
  // A commit may have moved the owner since the handle was made, so the lookup uses the resolved
  // path and not `handle.path`.
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  if (!resolved) return nullptr;
  return find_cell(*state.document, resolved->path);
}

dml::table::TableCell* resolve_cell_record(PresentationState& state, const ElementHandle& handle) {
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  if (!resolved) return nullptr;
  return find_cell_record(*state.document, resolved->path);
}

bool same_table_owner_path(const OwnerPath& a, const OwnerPath& b) {
  // Cells (0, 1) and (4, 2) of one table compare equal, and so do a cell path and the bare path of
  // its frame.
  auto drop = [](SegmentKind kind) { return is_grid_segment(kind); };
  return a.without(drop) == b.without(drop);
}

}  // namespace kavlo::owners
