// The table writer: a TableModel back into the text of one a:tbl, with
// xmlns:a first on the root, modelled elements written from the model in
// canonical form, and retained attributes and fragments put back; fragments
// between rows, cells and grid columns stay beside the items they stood
// beside when read, even after those were inserted, removed or moved.
#pragma once

#include <string>

#include "dml/table/model.h"
#include "dml/table/support.h"

namespace kavlo::dml::table {

XmlResult<std::string> write_table(const TableModel& table);
// The same appended to `out`, which is left as it was on error: a caller
// writing a part holds the table's text once, in the part.
XmlResult<void> append_table(std::string& out, const TableModel& table);
void write_table_properties(std::string& out, const TableProperties& properties);
XmlResult<void> write_table_grid(std::string& out, const TableModel& table);
XmlResult<void> write_table_row(std::string& out, const TableRow& row);
// One a:tc with no declaration added.
XmlResult<std::string> table_cell_xml(const TableCell& cell);
// One a:tc whose start tag declares the prefix a (unless the cell keeps its own).
XmlResult<std::string> table_cell_xml_with_namespace(const TableCell& cell);

}  // namespace kavlo::dml::table
