// The cell level of the table format: a:tcPr into CellProperties and back,
// the children of one a:tc, border lines read through the DrawingML line
// reader under their own names, and one TableCell written as a:tc.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dml/table/model.h"
#include "dml/table/support.h"

namespace kavlo::dml::table {

// The text of one a:tcPr with the scope in force at its a:tc.
XmlResult<CellProperties> read_cell_properties(std::string_view text, const Scope& scope);
// The same with `reader` just after the start tag `root` (already known to
// be a:tcPr); reads through its end tag.
XmlResult<CellProperties> read_cell_properties_at(xml::Reader& reader, const xml::Event& root, const Scope& scope);
// The same sharing the lines of borders that repeat ones kept in `borders`
// (when given), and keeping the borders it reads there.
class RecentBorders;
XmlResult<CellProperties> read_cell_properties_at(xml::Reader& reader, const xml::Event& root, const Scope& scope,
                                                  RecentBorders* borders);

// One child of a:tc: a:txBody while the counter is 0, a:tcPr while it is at
// most 1, anything else kept at the counter's slot. `local` is empty for a
// child outside DrawingML.
XmlResult<void> read_cell_child(std::string_view local, std::string_view text, const Scope& scope, TableCell& cell,
                                std::size_t& counter);

// A border element (a:lnL, a:left's a:ln, ...) read as an a:ln.
XmlResult<LineProperties> read_table_border_line(std::string_view text);

// The errors of the nested DrawingML readers as InvalidValue with their text.
PartXmlError fill_error_as_xml_error(const DrawingFillError& e);
PartXmlError line_error_as_xml_error(const DrawingLineError& e);

// Appends the cell as a:tc. On failure `out` is left as it was.
XmlResult<void> write_table_cell(std::string& out, const TableCell& cell);
// Appends a:tcPr.
XmlResult<void> write_cell_properties(std::string& out, const CellProperties& properties);
// Appends the line under `name` (a:lnL, a:lnR, ...); nothing when absent.
XmlResult<void> write_table_border_line(std::string& out, std::string_view name,
                                        const SharedBox<LineProperties>& line);

std::string_view cell_anchor_name(CellAnchor anchor);
std::optional<CellAnchor> parse_cell_anchor(std::string_view text);

}  // namespace kavlo::dml::table
