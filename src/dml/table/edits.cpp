/*
 * Changes the shape of a table's cell grid and verifies that its merged regions stay consistent.
 * Insertions and deletions share one sequence: collect_merge_origins proves the grid rectangular
 * and gathers the regions, those crossing the index are picked out, check_region_work bounds their
 * total size, and the cells change after the last step that can refuse. Column edits also pass
 * through normalize_table_grid, which relies on edit_table_grid to pair current widths with
 * recorded columns, so that widths, column records and fragment slots can then move together.
 * check_table_merges repeats the collection in its own pass and tests each cell's flags against
 * the region covering it.
 */
#include "dml/table/edits.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "dml/table/cell_text.h"
#include "base/propagate.h"

namespace kavlo::dml::table {

namespace {

constexpr std::string_view kAmbiguous =
    "edited table grid is ambiguous because preserved column metadata cannot be associated reliably";

PartXmlError out_of_range(std::string_view what, std::uint64_t index) {
  return invalid(std::string(what) + " index " + std::to_string(index) + " is out of range");
}

// Text, properties and source_key of `to` stay as they are; it takes over the place in a region
// and nothing else.
void copy_merge_shape(TableCell& to, const TableCell& from) {
  to.row_span = from.row_span;
  to.grid_span = from.grid_span;
  to.h_merge = from.h_merge;
  to.v_merge = from.v_merge;
}

// The counterpart of copy_merge_shape: spans and flags stay put. Deletions use it to carry the
// content of a removed origin into the cell that becomes the new origin.
void swap_content(TableCell& a, TableCell& b) {
  std::swap(a.properties, b.properties);
  std::swap(a.text_body, b.text_body);
}

// Regions that do not overlap and all meet one row (or column) cover at most
// the whole grid; a larger sum means overlapping regions, which would make
// the span updates below quadratic.
XmlResult<void> check_region_work(const std::vector<MergeOrigin>& origins, const TableModel& table) {
  const std::uint64_t limit = 2 * (table.rows.size() + 1) * (table.grid.column_widths.size() + 1);
  std::uint64_t area = 0;
  for (const auto& o : origins) {
    // The term equals (row_span + 1) * (grid_span + 1) - 1, so it leaves room for a region an
    // insertion is about to grow: 2 rows by 3 columns count 2 * 4 + 3 = 11. The casts keep the
    // product from wrapping at 32 bits.
    area += static_cast<std::uint64_t>(o.row_span) * (static_cast<std::uint64_t>(o.grid_span) + 1) + o.grid_span;
    if (area > limit) return std::unexpected(invalid("overlapping table merges"));
  }
  return {};
}

// Continuation cells may carry spans too, so a span other than 1 marks an origin only when both
// flags are clear.
bool is_origin(const TableCell& cell) {
  return !cell.h_merge && !cell.v_merge && (cell.row_span != 1 || cell.grid_span != 1);
}

// Grid fragments stably ordered by slot.
void sort_by_slot(Fragments& fragments) {
  // Stability matters because fragments of one slot are written in list order.
  std::stable_sort(fragments.begin(), fragments.end(),
                   [](const RetainedFragment& a, const RetainedFragment& b) { return a.slot < b.slot; });
}

}  // namespace

TableCell new_cell_like(const TableCell& source) {
  NewCells cells;
  return cells.like(source);
}

// Only the latest source body is remembered, so a run of templates A A B B builds two blank bodies
// while A B A builds three. A source without a body gets the shared empty one and leaves the
// memory untouched.
TableCell NewCells::like(const TableCell& source) {
  TableCell cell;
  if (!source.text_body) {
    cell.text_body = shared_empty_cell_body();
  } else if (last_source_ && last_source_.same(source.text_body)) {
    cell.text_body = last_blank_;
  } else {
    cell.text_body = blank_text_body_like(*source.text_body);
    last_source_ = source.text_body;
    last_blank_ = cell.text_body;
  }
  cell.properties = source.properties;
  // Without a key the new cell cannot be matched by key to a recorded cell.
  cell.source_key.reset();
  return cell;
}

XmlResult<std::vector<MergeOrigin>> collect_merge_origins(const TableModel& table) {
  // The edits index cells by column with no further bounds check, so every row must have exactly
  // one cell per grid column.
  const std::size_t columns = table.grid.column_widths.size();
  for (const auto& row : table.rows)
    if (row.cells.size() != columns)
      return std::unexpected(invalid("table does not have a rectangular explicit cell grid"));
  std::vector<MergeOrigin> origins;
  const std::uint64_t rows = table.rows.size();
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint64_t c = 0; c < columns; ++c) {
      const TableCell& cell = table.rows[r].cells[c];
      if (!is_origin(cell)) continue;
      // The 64-bit row and column widen the sums, so a huge span cannot wrap past this test. Loops
      // over a collected region rely on it to stay inside the grid.
      if (r + cell.row_span > rows || c + cell.grid_span > columns)
        return std::unexpected(invalid("merge origin span exceeds the table grid"));
      origins.push_back({r, c, cell.row_span, cell.grid_span});
    }
  }
  return origins;
}

// Inserts before `index`; the row count itself is allowed and appends. With a region on rows 1 to
// 3, index 2 falls inside: the new row joins the region and its spans go from 3 to 4. Index 1
// pushes the region down whole, and index 4 leaves it above.
XmlResult<void> insert_table_row(TableModel& table, std::uint64_t index) {
  auto origins = collect_merge_origins(table);
  KAVLO_TRY(origins);
  if (index > table.rows.size()) return std::unexpected(out_of_range("row", index));
  if (table.rows.empty()) return std::unexpected(missing("at least one a:tr"));
  // Both comparisons are strict on the inside: a region starting at `index` or ending just before
  // it is not cut and needs no change.
  std::vector<MergeOrigin> kept;
  for (const auto& o : *origins)
    if (o.row < index && index < o.row + o.row_span) kept.push_back(o);
  if (auto ok = check_region_work(kept, table); !ok) return ok;
  // The spans grow by one below and would wrap to 0 from the largest value, so this is refused
  // while the table is still untouched.
  for (const auto& o : kept)
    if (o.row_span == std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(invalid("merge row span exceeds the DrawingML range"));
  // The row above supplies height and formatting; at index 0 the first row does.
  const TableRow& tmpl = table.rows[index == 0 ? 0 : index - 1];
  TableRow row;
  row.height = tmpl.height;
  row.cells.reserve(tmpl.cells.size());
  NewCells made;
  for (const auto& cell : tmpl.cells) row.cells.push_back(made.like(cell));
  // The row now at `index` lies below the origin row of each kept region, so its cells are
  // continuations and the new cells must look the same. This has to be read before the insertion
  // moves that row.
  for (const auto& o : kept)
    for (std::uint64_t c = o.column; c < o.column + o.grid_span; ++c) copy_merge_shape(row.cells[c], table.rows[index].cells[c]);
  table.rows.insert(index, std::move(row));
  // Only the rows whose cells change are copied from a shared table.
  for (const auto& o : kept)
    for (std::uint64_t r = o.row; r <= o.row + o.row_span; ++r)
      for (std::uint64_t c = o.column; c < o.column + o.grid_span; ++c)
        if (table.rows[r].cells[c].row_span == o.row_span) table.rows.edit(r).cells[c].row_span = o.row_span + 1;
  return {};
}

// Regions crossing the row shrink by one. When the row holds the origin, the next row takes over
// as origin first: with an origin at row 2 and span 3, deleting row 2 gives row 3 the origin's
// shape and content, and the spans become 2.
XmlResult<void> delete_table_row(TableModel& table, std::uint64_t index) {
  auto origins = collect_merge_origins(table);
  KAVLO_TRY(origins);
  if (index >= table.rows.size()) return std::unexpected(out_of_range("row", index));
  if (table.rows.size() == 1) return std::unexpected(invalid("a table keeps at least one row"));
  std::vector<MergeOrigin> touched;
  for (const auto& o : *origins)
    if (o.row_span >= 2 && o.row <= index && index < o.row + o.row_span) touched.push_back(o);
  if (auto ok = check_region_work(touched, table); !ok) return ok;
  // Row index + 1 exists whenever the origin row is removed, because a touched region has a span
  // of at least 2 and lies within the grid.
  for (const auto& o : touched) {
    if (index == o.row) {
      auto& below = table.rows.edit(index + 1).cells;
      auto& removed = table.rows.edit(index).cells;
      for (std::uint64_t c = o.column; c < o.column + o.grid_span; ++c) copy_merge_shape(below[c], removed[c]);
      // Only the origin's own content moves; the other cells of the removed row go with it.
      swap_content(below[o.column], removed[o.column]);
    }
    // Cells whose span equals the origin's are lowered, which includes continuations that repeat
    // it. The loop uses the old row numbers and so must run before the erase.
    for (std::uint64_t r = o.row; r < o.row + o.row_span; ++r)
      for (std::uint64_t c = o.column; c < o.column + o.grid_span; ++c)
        if (table.rows[r].cells[c].row_span == o.row_span) table.rows.edit(r).cells[c].row_span = o.row_span - 1;
  }
  table.rows.erase(index);
  return {};
}

XmlResult<void> insert_table_column(TableModel& table, std::uint64_t index) {
  auto origins = collect_merge_origins(table);
  KAVLO_TRY(origins);
  TableGrid& grid = table.grid;
  if (index > grid.column_widths.size()) return std::unexpected(out_of_range("column", index));
  if (grid.column_widths.empty()) return std::unexpected(missing("at least one a:gridCol"));
  std::vector<MergeOrigin> kept;
  for (const auto& o : *origins)
    if (o.column < index && index < o.column + o.grid_span) kept.push_back(o);
  if (auto ok = check_region_work(kept, table); !ok) return ok;
  for (const auto& o : kept)
    if (o.grid_span == std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(invalid("merge column span exceeds the DrawingML range"));
  // This is the last step that can fail, and it changes nothing when it does. Afterwards there is
  // one record per width and the slots count current columns, which the index arithmetic below
  // assumes.
  if (auto ok = normalize_table_grid(table); !ok) return ok;
  // A fragment that stood before the old column `index` still stands before it, now one slot
  // further: on inserting at 1, slot 1 becomes 2 and slot 0 stays.
  for (auto& f : grid.fragments)
    if (f.slot >= index) ++f.slot;
  const std::uint64_t tmpl = index == 0 ? 0 : index - 1;
  const std::int64_t width = grid.column_widths[tmpl];
  grid.column_widths.insert(grid.column_widths.begin() + static_cast<std::ptrdiff_t>(index), width);
  // Recording the same width that was just inserted keeps widths and records equal, so the next
  // edit_table_grid returns the identity.
  grid.column_records.insert(grid.column_records.begin() + static_cast<std::ptrdiff_t>(index),
                             GridColumnRecord{{}, {}, width});
  // Whether a kept region covers each row (the shape comes from the row's
  // own cell at index either way).
  std::vector<bool> covered(table.rows.size(), false);
  for (const auto& o : kept)
    for (std::uint64_t r = o.row; r < o.row + o.row_span; ++r) covered[r] = true;
  NewCells made;
  for (std::uint64_t r = 0; r < table.rows.size(); ++r) {
    auto& cells = table.rows.edit(r).cells;
    // The template and the neighbour at `index` are both read before the insertion shifts the
    // row's cells. For a covered row, `index` lies strictly inside the region, so the neighbour
    // exists and is a continuation in that direction.
    TableCell cell = made.like(cells[tmpl]);
    if (covered[r]) copy_merge_shape(cell, cells[index]);
    cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(index), std::move(cell));
  }
  // The inclusive column bound takes in the widened region: a start of 1 and span of 2 now
  // occupies columns 1 to 3, and spans of 2 there become 3.
  for (const auto& o : kept)
    for (std::uint64_t r = o.row; r < o.row + o.row_span; ++r)
      for (std::uint64_t c = o.column; c <= o.column + o.grid_span; ++c) {
        TableCell& cell = table.rows.edit(r).cells[c];
        if (cell.grid_span == o.grid_span) cell.grid_span = o.grid_span + 1;
      }
  return {};
}

// Mirrors the row deletion across columns, with the grid's widths, records and slots kept in step.
XmlResult<void> delete_table_column(TableModel& table, std::uint64_t index) {
  auto origins = collect_merge_origins(table);
  KAVLO_TRY(origins);
  TableGrid& grid = table.grid;
  if (index >= grid.column_widths.size()) return std::unexpected(out_of_range("column", index));
  if (grid.column_widths.size() == 1) return std::unexpected(invalid("a table keeps at least one column"));
  std::vector<MergeOrigin> touched;
  for (const auto& o : *origins)
    if (o.grid_span >= 2 && o.column <= index && index < o.column + o.grid_span) touched.push_back(o);
  if (auto ok = check_region_work(touched, table); !ok) return ok;
  if (auto ok = normalize_table_grid(table); !ok) return ok;
  // A fragment at slot `index` stays and so comes to stand before the column that followed; later
  // ones move down by one.
  for (auto& f : grid.fragments)
    if (f.slot > index) --f.slot;
  sort_by_slot(grid.fragments);
  grid.column_widths.erase(grid.column_widths.begin() + static_cast<std::ptrdiff_t>(index));
  grid.column_records.erase(grid.column_records.begin() + static_cast<std::ptrdiff_t>(index));
  // When the first column of a region goes, its right neighbour takes the shape in every row of
  // the region, but the content only in the origin row. For a start of 1 and span of 3, column 2
  // becomes the first column and the spans drop to 2.
  for (const auto& o : touched) {
    if (index == o.column) {
      for (std::uint64_t r = o.row; r < o.row + o.row_span; ++r) {
        auto& cells = table.rows.edit(r).cells;
        copy_merge_shape(cells[index + 1], cells[index]);
      }
      auto& cells = table.rows.edit(o.row).cells;
      swap_content(cells[index + 1], cells[index]);
    }
    for (std::uint64_t r = o.row; r < o.row + o.row_span; ++r)
      for (std::uint64_t c = o.column; c < o.column + o.grid_span; ++c) {
        TableCell& cell = table.rows.edit(r).cells[c];
        if (cell.grid_span == o.grid_span) cell.grid_span = o.grid_span - 1;
      }
  }
  // The erase comes last because the region loops above address columns by their old numbers.
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    auto& cells = table.rows.edit(r).cells;
    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(index));
  }
  return {};
}

XmlResult<void> set_table_column_width(TableModel& table, std::uint64_t index, std::int64_t width) {
  if (index >= table.grid.column_widths.size()) return std::unexpected(out_of_range("column", index));
  // Normalizing first ties record `index` to this column by its old width. Changing the width
  // beforehand could pair it with another record or make the association ambiguous.
  if (auto ok = normalize_table_grid(table); !ok) return ok;
  table.grid.column_widths[index] = width;
  table.grid.column_records[index].recorded_width = width;
  return {};
}

// Pairs columns by width, as the widths are the only key both sides have. Attributes, children or
// fragments tied to a column make a wrong pairing harmful, so the rules are stricter when such
// metadata exists.
XmlResult<Association> edit_table_grid(const TableModel& table) {
  const auto& widths = table.grid.column_widths;
  const auto& records = table.grid.column_records;
  std::vector<std::int64_t> recorded;
  recorded.reserve(records.size());
  for (const auto& r : records) recorded.push_back(r.recorded_width);
  if (recorded == widths) {
    Association identity(widths.size());
    for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = i;
    return identity;
  }
  bool metadata = !table.grid.fragments.empty();
  for (const auto& r : records) metadata = metadata || r.has_metadata();
  if (!metadata) return associate_recorded_keys(widths, recorded);
  // Repeated widths give no unique match: with 100 twice, either record could belong to either
  // column.
  std::unordered_set<std::int64_t> current_set(widths.begin(), widths.end());
  std::unordered_set<std::int64_t> recorded_set(recorded.begin(), recorded.end());
  if (current_set.size() != widths.size() || recorded_set.size() != recorded.size())
    return std::unexpected(invalid(std::string(kAmbiguous)));
  // Pure additions, removals or reorderings leave the remaining widths matching. One width
  // replaced by another is accepted too: recorded 100, 200, 300 against 100, 250, 300 pairs 250
  // with 200 by position. Against 100, 250, 350 two have changed on both sides, and this is
  // refused.
  std::size_t added = 0, removed = 0;
  for (auto w : widths) added += recorded_set.count(w) ? 0 : 1;
  for (auto w : recorded) removed += current_set.count(w) ? 0 : 1;
  if (added > 0 && removed > 0 && !(added == 1 && removed == 1))
    return std::unexpected(invalid(std::string(kAmbiguous)));
  return associate_recorded_keys(widths, recorded);
}

XmlResult<void> normalize_table_grid(TableModel& table) {
  auto association = edit_table_grid(table);
  KAVLO_TRY(association);
  TableGrid& grid = table.grid;
  const std::size_t columns = grid.column_widths.size();
  const Association inverted = invert_association(*association, grid.column_records.size());
  // Each entry tells where a fragment of that recorded slot now belongs: before the next surviving
  // column. With recorded 100, 200, 300 and current 100, 300 the entries are 0, 1, 1, 2, so a
  // fragment before the lost column moves before 300.
  std::vector<std::size_t> first_kept(inverted.size() + 1, columns);
  for (std::size_t k = inverted.size(); k-- > 0;) first_kept[k] = inverted[k] ? *inverted[k] : first_kept[k + 1];
  for (auto& f : grid.fragments) f.slot = f.slot < inverted.size() ? first_kept[f.slot] : columns;
  // Reordered columns can map rising recorded slots to falling ones, so the order is restored
  // here.
  sort_by_slot(grid.fragments);
  std::vector<GridColumnRecord> records(columns);
  for (std::size_t j = 0; j < columns; ++j) {
    // A column with no recorded partner keeps empty attributes and children; all take their
    // current width as recorded.
    if (const auto& r = (*association)[j]) {
      records[j].attributes = grid.column_records[*r].attributes;
      records[j].children = grid.column_records[*r].children;
    }
    records[j].recorded_width = grid.column_widths[j];
  }
  grid.column_records = std::move(records);
  return {};
}

XmlResult<void> check_table_merges(const TableModel& table) {
  // One pass over the cells collects the origins (as collect_merge_origins
  // does, with its errors in the same order) and copies each cell's merge
  // flags into a compact grid; the checks below read only that grid, so a
  // large table is walked once.
  const std::size_t columns = table.grid.column_widths.size();
  for (const auto& row : table.rows)
    if (row.cells.size() != columns)
      return std::unexpected(invalid("table does not have a rectangular explicit cell grid"));
  const std::size_t rows = table.rows.size();
  constexpr std::uint8_t kH = 1, kV = 2;
  // One byte per cell, row after row, with the horizontal and vertical flags as separate bits.
  std::vector<std::uint8_t> flags(rows * columns);
  std::vector<MergeOrigin> origins;
  bool any_flag = false;
  for (std::size_t r = 0; r < rows; ++r) {
    const TableCell* cells = table.rows[r].cells.data();
    std::uint8_t* out = flags.data() + r * columns;
    for (std::size_t c = 0; c < columns; ++c) {
      const TableCell& cell = cells[c];
      out[c] = static_cast<std::uint8_t>((cell.h_merge ? kH : 0) | (cell.v_merge ? kV : 0));
      any_flag = any_flag || out[c] != 0;
      if (!is_origin(cell)) continue;
      if (r + cell.row_span > rows || c + cell.grid_span > columns)
        return std::unexpected(invalid("merge origin span exceeds the table grid"));
      origins.push_back({r, c, cell.row_span, cell.grid_span});
    }
  }
  if (columns == 0 || rows == 0) return std::unexpected(missing("nonempty table grid and rows"));
  // Without origins no region exists, so a single flag anywhere is already an orphan and the cover
  // grid is not needed.
  if (origins.empty()) {
    if (any_flag) return std::unexpected(invalid("table merge continuation has no matching origin"));
    return {};
  }
  // The first region covering each cell, or kOverlap when a second one
  // does. Regions that do not overlap cover each cell once; marking stops
  // once the work passes twice the cell count, which only overlapping
  // regions reach.
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint32_t kOverlap = kNone - 1;
  std::vector<std::uint32_t> cover(rows * columns, kNone);
  // Regions that do not overlap mark each cell at most once and use no more than half of this.
  std::size_t budget = 2 * rows * columns;
  for (std::size_t k = 0; k < origins.size(); ++k) {
    const MergeOrigin& o = origins[k];
    for (std::uint64_t r = o.row; r < o.row + o.row_span; ++r) {
      std::uint32_t* line = cover.data() + r * columns;
      for (std::uint64_t c = o.column; c < o.column + o.grid_span; ++c) {
        line[c] = line[c] == kNone ? static_cast<std::uint32_t>(k) : kOverlap;
        if (--budget == 0) return std::unexpected(invalid("overlapping table merges"));
      }
    }
  }
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c) {
      const std::size_t at = r * columns + c;
      const std::uint8_t f = flags[at];
      if (cover[at] == kNone) {
        if (f != 0) return std::unexpected(invalid("table merge continuation has no matching origin"));
        continue;
      }
      if (cover[at] == kOverlap) return std::unexpected(invalid("overlapping table merges"));
      const MergeOrigin& o = origins[cover[at]];
      // A cell must be flagged horizontally exactly when it lies right of the origin's column, and
      // vertically exactly when it lies below its row. In a 2 by 2 region the origin has neither,
      // its right neighbour the first, the cell below the second, and the diagonal one both.
      if (((f & kH) != 0) != (c > o.column) || ((f & kV) != 0) != (r > o.row))
        return std::unexpected(invalid("table merge continuation has no matching origin"));
    }
  return {};
}

}  // namespace kavlo::dml::table
