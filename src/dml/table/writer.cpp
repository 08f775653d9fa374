/*
 * Writes a table model as DrawingML text by appending to one string: properties, then the column
 * grid, then the rows with their cells. Retained source fragments are placed between these parts
 * by slot, and where columns, rows or cells may have moved since reading, their recorded
 * counterparts decide where each fragment goes. append_table, write_table_grid and write_table_row
 * leave the string as they found it when they fail, so a caller can go on using it. A single cell
 * can also be written alone, with or without its own namespace declaration.
 */
#include "dml/table/writer.h"

#include "dml/table/cell_properties.h"
#include "dml/table/edits.h"
#include "dml/table/fragments.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::dml::table {

using xml::Event;
using xml::EventKind;

namespace {

// The width comes from the model's current list and not from the record, which supplies only
// further attributes and children. A column without a record gets `w` alone.
void write_grid_column(std::string& out, std::int64_t width, const GridColumnRecord* record) {
  open_tag(out, "a:gridCol");
  put_attribute(out, "w", width);
  if (!record) {
    close_empty(out);
    return;
  }
  put_attributes(out, record->attributes);
  if (record->children.empty()) {
    close_empty(out);
    return;
  }
  close_start(out);
  for (const auto& child : record->children) out.append(child);
  end_tag(out, "a:gridCol");
}

// Where the fragments of `fragments` from slot `base` go among `items`
// (rows or cells) that carry source keys: through the association of their
// keys with the recorded ones, or in place when none moved.
template <class Items>
MappedFragments fragments_by_keys(const Fragments& fragments, std::size_t base, const Items& items,
                                  const std::vector<std::optional<std::uint64_t>>& recorded) {
  if (keys_in_place(items, recorded)) return MappedFragments::in_place(fragments, base, items.size());
  std::vector<std::optional<std::uint64_t>> keys;
  keys.reserve(items.size());
  for (const auto& item : items) keys.push_back(item.source_key);
  // The association leads from each current item to its recorded one. Fragment slots count
  // recorded positions, so it is inverted before fragments are placed.
  auto association = associate_recorded_keys(keys, recorded);
  return MappedFragments(fragments, base, invert_association(association, recorded.size()), items.size());
}

}  // namespace

XmlResult<std::string> write_table(const TableModel& table) {
  std::string out;
  KAVLO_TRY(append_table(out, table));
  return out;
}

namespace {

// A failure in the grid or a row leaves a started a:tbl in `out`, so this is called through
// append_table, which cuts it off again.
XmlResult<void> append_table_at_end(std::string& out, const TableModel& table) {
  open_tag(out, "a:tbl");
  put_attribute(out, kXmlnsA, kDrawingMlUri);
  put_attributes(out, table.attributes);
  close_start(out);
  write_fragments_at_slot(out, table.fragments, 0);
  if (table.properties) write_table_properties(out, *table.properties);
  write_fragments_at_slot(out, table.fragments, 1);
  KAVLO_TRY(write_table_grid(out, table));
  const std::size_t n = table.rows.size();
  // Slots 0 and 1 are used up around the properties, so row positions start at 2: slot 2 lies
  // before the first row.
  const MappedFragments mapped = fragments_by_keys(table.fragments, 2, table.rows, table.recorded_rows);
  // The loop runs one past the last row so that the fragments after it are written too.
  for (std::size_t l = 0; l <= n; ++l) {
    mapped.write_at(out, l);
    if (l < n)
      KAVLO_TRY(write_table_row(out, table.rows[l]));
  }
  end_tag(out, "a:tbl");
  return {};
}

}  // namespace

// The check for rows comes before anything is appended. A later failure shrinks the string to its
// old length, keeping what the caller had written before.
XmlResult<void> append_table(std::string& out, const TableModel& table) {
  if (table.rows.empty()) return std::unexpected(missing("at least one a:tr"));
  const std::size_t start = out.size();
  auto written = append_table_at_end(out, table);
  if (!written) out.resize(start);
  return written;
}

void write_table_properties(std::string& out, const TableProperties& props) {
  open_tag(out, "a:tblPr");
  const std::pair<std::string_view, bool> flags[] = {
      {"rtl", props.rtl},           {"firstRow", props.first_row}, {"firstCol", props.first_col},
      {"lastRow", props.last_row},  {"lastCol", props.last_col},   {"bandRow", props.band_row},
      {"bandCol", props.band_col}};
  // Only flags that are set are written, so false and absent look the same in the output.
  for (const auto& [name, set] : flags)
    if (set) put_attribute(out, name, "1");
  put_attributes(out, props.attributes);
  if (!props.style_id && props.fragments.empty()) {
    close_empty(out);
    return;
  }
  close_start(out);
  write_fragments_at_slot(out, props.fragments, 0);
  if (props.style_id) {
    out.append("<a:tableStyleId>");
    xml::append_escaped(out, *props.style_id, xml::kEscapeQuotes | xml::kEscapeCarriageReturn);
    out.append("</a:tableStyleId>");
  }
  write_fragments_at_slot(out, props.fragments, 1);
  write_fragments_above_slot(out, props.fragments, 1);
  end_tag(out, "a:tblPr");
}

// Every failure is found before the first tag is appended, so no rollback is needed here.
XmlResult<void> write_table_grid(std::string& out, const TableModel& table) {
  const TableGrid& grid = table.grid;
  if (grid.column_widths.empty()) return std::unexpected(missing("at least one a:gridCol"));
  auto association = edit_table_grid(table);
  KAVLO_TRY(association);
  const std::size_t n = grid.column_widths.size();
  MappedFragments mapped(grid.fragments, 0, invert_association(*association, grid.column_records.size()), n);
  open_tag(out, "a:tblGrid");
  put_attributes(out, grid.attributes);
  close_start(out);
  for (std::size_t j = 0; j < n; ++j) {
    mapped.write_at(out, j);
    // An association of 0, none, 1 means that a column was inserted in the middle: it is written
    // without a record, and its neighbours keep theirs.
    const auto& r = (*association)[j];
    write_grid_column(out, grid.column_widths[j], r ? &grid.column_records[*r] : nullptr);
  }
  mapped.write_at(out, n);
  end_tag(out, "a:tblGrid");
  return {};
}

XmlResult<void> write_table_row(std::string& out, const TableRow& row) {
  if (row.cells.empty()) return std::unexpected(missing("at least one a:tc"));
  const std::size_t mark = out.size();
  open_tag(out, "a:tr");
  put_attribute(out, "h", row.height);
  put_attributes(out, row.attributes);
  close_start(out);
  const std::size_t n = row.cells.size();
  // Without fragments there is nothing to place, so the matching of cell keys is skipped.
  if (row.fragments.empty()) {
    for (const auto& cell : row.cells) {
      if (auto ok = write_table_cell(out, cell); !ok) {
        out.resize(mark);
        return ok;
      }
    }
  } else {
    const MappedFragments mapped = fragments_by_keys(row.fragments, 0, row.cells, row.recorded_cells);
    for (std::size_t j = 0; j <= n; ++j) {
      mapped.write_at(out, j);
      // The last round has no cell and serves only the fragments behind the final one.
      if (j == n) break;
      if (auto ok = write_table_cell(out, row.cells[j]); !ok) {
        out.resize(mark);
        return ok;
      }
    }
  }
  end_tag(out, "a:tr");
  return {};
}

XmlResult<std::string> table_cell_xml(const TableCell& cell) {
  std::string out;
  KAVLO_TRY(write_table_cell(out, cell));
  return out;
}

// The cell is written first and its own output then read back to see whether the root tag already
// declares xmlns:a.
XmlResult<std::string> table_cell_xml_with_namespace(const TableCell& cell) {
  auto text = table_cell_xml(cell);
  if (!text) return text;
  xml::Reader reader(*text);
  auto first = first_event_of<xml::PartXmlError>(reader, [](xml::PartXmlError e) { return e; });
  KAVLO_TRY(first);
  if (!first->is_element()) return std::unexpected(missing("a:tc"));
  auto own = lookup_attribute_value(*first, kXmlnsA);
  KAVLO_TRY(own);
  // A second declaration would repeat an attribute name in one tag, which is not well-formed XML.
  if (*own) return text;
  // The writer's tag ends in ">" or "/>" with nothing before it to keep.
  std::size_t close = first->end - (first->kind == EventKind::EmptyTag ? 2 : 1);
  std::string declaration;
  put_attribute(declaration, kXmlnsA, kDrawingMlUri);
  // In `<a:tc>` the insertion point is offset 5, just before ">", and in `<a:tc/>` it is also 5,
  // before "/>". Inserting may move the string's buffer, so `reader` and `first`, which read from
  // it, must not be used afterwards.
  text->insert(close, declaration);
  return text;
}

}  // namespace kavlo::dml::table
