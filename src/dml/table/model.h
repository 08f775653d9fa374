// The typed model of one DrawingML table (a:tbl): table properties, grid,
// rows and cells with spans, merge flags, text bodies and cell properties.
// Every level keeps what it does not model: attributes as RetainedAttribute
// values, child elements as RetainedFragment values with their slot among
// the modelled siblings. Rows and cells carry the source key they were read
// with, and the table and each row keep the keys they held when read, so
// that the writer can put retained fragments back beside their old
// neighbours after rows, cells or columns were inserted or removed.
//
// Slots: a:tbl 0 before a:tblPr, 1 after it, 2 after a:tblGrid, 2 + k after
// row k (from 1); a:tblPr 0 before a:tableStyleId, 1 after it; a:tblGrid the
// number of a:gridCol before; a:tr the number of cells before; a:tc 0, 1
// after a:txBody, 2 after a:tcPr; a:tcPr 0 to 10 (see CellProperties).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dml/fill.h"
#include "dml/line.h"
#include "dml/retained.h"
#include "dml/table/shared_box.h"
#include "dml/table/shared_items.h"
#include "dml/text/model.h"

namespace kavlo::dml::table {

enum class CellAnchor : std::uint8_t { T, Ctr, B, Just, Dist };

// The a:tcPr element. Fragment slots: 0 before a:lnL, 1 to 3 between the
// borders, 4 to 7 after a:lnB and before the fill, 8 to 10 after the fill.
// The fill and the borders are large and mostly shared between the cells of
// a copied table, so they are held copy-on-write like the cell's own parts.
struct CellProperties {
  std::optional<std::int64_t> marL, marR, marT, marB;
  SharedBox<FillChoice> fill;
  SharedBox<LineProperties> lnL, lnR, lnT, lnB;
  // "3-D properties", "diagonal border", "effects": kept children the model
  // cannot apply, in reading order.
  std::vector<std::string> unsupported_features;
  Attributes attributes;
  Fragments fragments;
  // Each retained attribute exactly as written, leading white space and
  // quotes included; written instead of `attributes` when not empty.
  std::vector<std::string> retained_attribute_texts;
  std::optional<CellAnchor> anchor;
  bool operator==(const CellProperties&) const = default;
};

struct TableProperties {
  bool rtl = false, first_row = false, first_col = false, last_row = false, last_col = false,
       band_row = false, band_col = false;
  std::optional<std::string> style_id;
  Attributes attributes;
  Fragments fragments;
  bool operator==(const TableProperties&) const = default;
};

// The preserved metadata of one a:gridCol.
struct GridColumnRecord {
  Attributes attributes;               // every attribute but w
  std::vector<std::string> children;   // child elements as source text
  std::int64_t recorded_width = 0;     // the width when the record was made
  bool operator==(const GridColumnRecord&) const = default;
  bool has_metadata() const { return !attributes.empty() || !children.empty(); }
};

struct TableGrid {
  std::vector<std::int64_t> column_widths;
  std::vector<GridColumnRecord> column_records;
  Attributes attributes;
  Fragments fragments;
  bool operator==(const TableGrid&) const = default;
};

// The cell properties and the text body are shared between copies of a
// table until changed (SharedBox: read through `->`, change through edit()).
struct TableCell {
  SharedBox<CellProperties> properties;
  Attributes attributes;
  Fragments fragments;
  SharedBox<text::TextBody> text_body;
  std::optional<std::uint64_t> source_key;
  std::uint32_t row_span = 1;
  std::uint32_t grid_span = 1;
  bool h_merge = false;
  bool v_merge = false;
  bool operator==(const TableCell&) const = default;
};

struct TableRow {
  std::vector<TableCell> cells;
  Attributes attributes;
  Fragments fragments;
  // The source keys of the cells as read (all that is consulted of them).
  std::vector<std::optional<std::uint64_t>> recorded_cells;
  std::int64_t height = 0;
  std::optional<std::uint64_t> source_key;
  bool operator==(const TableRow&) const = default;
};

// Rows are held each copy-on-write (SharedItems: read through const access,
// change through rows.edit(i)), so that copies of a table share the rows
// neither changed.
using TableRows = SharedItems<TableRow>;

struct TableModel {
  std::optional<TableProperties> properties;
  TableGrid grid;
  TableRows rows;
  Attributes attributes;  // a:tbl's own (but xmlns:a), then inherited declarations
  Fragments fragments;
  // The source keys of the rows as read.
  std::vector<std::optional<std::uint64_t>> recorded_rows;
  bool operator==(const TableModel&) const = default;
};

// The source keys of rows or cells, as the recorded lists keep them.
std::vector<std::optional<std::uint64_t>> recorded_row_keys(const TableRows& rows);
std::vector<std::optional<std::uint64_t>> recorded_cell_keys(const std::vector<TableCell>& cells);

}  // namespace kavlo::dml::table
