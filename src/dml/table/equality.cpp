/*
 * Decides whether two tables are equal by comparing the XML each would be written as, falling back
 * to fields where writing fails. tables_equal tries the whole table, then descends to properties,
 * grid and rows; rows_equal descends to cells in the same way, so a part that cannot be written
 * does not force field comparison on its neighbours. Nothing is modified and no error reaches the
 * caller.
 */
#include "dml/table/equality.h"

#include "dml/equality.h"
#include "dml/table/cell_properties.h"
#include "dml/table/writer.h"

namespace kavlo::dml::table {

namespace {

// Both written: compare the texts. Otherwise absent.
template <class WriteA, class WriteB>
std::optional<bool> written_equal(WriteA write_a, WriteB write_b) {
  // Nothing returned means undecided, which is different from false: callers test for presence
  // first and only then read the answer. If the first write fails the second is not tried, and
  // partial text is discarded.
  std::string a, b;
  if (!write_a(a) || !write_b(b)) return std::nullopt;
  return a == b;
}

bool cells_equal(const TableCell& a, const TableCell& b) {
  auto ta = table_cell_xml(a);
  auto tb = table_cell_xml(b);
  if (ta && tb) return *ta == *tb;
  // Reached when at least one cell could not be written. Presence is compared before the contents,
  // so both optionals hold a value when they are dereferenced.
  if (a.text_body.has_value() != b.text_body.has_value()) return false;
  if (a.text_body && !(*a.text_body == *b.text_body)) return false;
  if (a.row_span != b.row_span || a.grid_span != b.grid_span || a.h_merge != b.h_merge || a.v_merge != b.v_merge)
    return false;
  if (a.properties.has_value() != b.properties.has_value()) return false;
  if (a.properties && !cell_properties_equal(*a.properties, *b.properties)) return false;
  return a.attributes == b.attributes && a.fragments == b.fragments;
}

bool rows_equal(const TableRow& a, const TableRow& b) {
  auto same = written_equal([&](std::string& out) { return write_table_row(out, a).has_value(); },
                            [&](std::string& out) { return write_table_row(out, b).has_value(); });
  if (same) return *same;
  // The equal cell counts allow one index to serve both rows.
  if (a.height != b.height || a.cells.size() != b.cells.size()) return false;
  for (std::size_t i = 0; i < a.cells.size(); ++i)
    if (!cells_equal(a.cells[i], b.cells[i])) return false;
  return a.attributes == b.attributes && a.fragments == b.fragments;
}

bool grids_equal(const TableModel& a, const TableModel& b) {
  auto same = written_equal([&](std::string& out) { return write_table_grid(out, a).has_value(); },
                            [&](std::string& out) { return write_table_grid(out, b).has_value(); });
  if (same) return *same;
  const TableGrid& ga = a.grid;
  const TableGrid& gb = b.grid;
  // The records' recorded_width takes no part here; the current widths, attributes and children
  // decide.
  if (ga.column_widths != gb.column_widths || ga.column_records.size() != gb.column_records.size()) return false;
  for (std::size_t i = 0; i < ga.column_records.size(); ++i)
    if (ga.column_records[i].attributes != gb.column_records[i].attributes ||
        ga.column_records[i].children != gb.column_records[i].children)
      return false;
  return ga.attributes == gb.attributes && ga.fragments == gb.fragments;
}

}  // namespace

// Compares fields directly without writing anything. A field added to CellProperties must be added
// here as well, or a difference in it goes unnoticed.
bool cell_properties_equal(const CellProperties& a, const CellProperties& b) {
  return a.anchor == b.anchor && a.marL == b.marL && a.marR == b.marR && a.marT == b.marT && a.marB == b.marB &&
         a.fill == b.fill && a.lnL == b.lnL && a.lnR == b.lnR && a.lnT == b.lnT && a.lnB == b.lnB &&
         a.attributes == b.attributes && a.fragments == b.fragments &&
         a.retained_attribute_texts == b.retained_attribute_texts && a.unsupported_features == b.unsupported_features;
}

bool tables_equal(const TableModel& a, const TableModel& b) {
  auto ta = write_table(a);
  auto tb = write_table(b);
  if (ta && tb) return *ta == *tb;
  if (a.properties.has_value() != b.properties.has_value()) return false;
  // Properties are compared by their written text even in the fallback.
  if (a.properties) {
    std::string pa, pb;
    write_table_properties(pa, *a.properties);
    write_table_properties(pb, *b.properties);
    if (pa != pb) return false;
  }
  if (!grids_equal(a, b)) return false;
  // Rows are paired by position, so the same rows in another order make the tables unequal.
  if (a.rows.size() != b.rows.size()) return false;
  for (std::size_t i = 0; i < a.rows.size(); ++i)
    if (!rows_equal(a.rows[i], b.rows[i])) return false;
  return a.attributes == b.attributes && a.fragments == b.fragments;
}

}  // namespace kavlo::dml::table
