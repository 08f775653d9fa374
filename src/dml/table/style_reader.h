// Readers and the writer of the table-style list part and its levels. Every
// level reads a self-contained text: each child is cut out of its parent's
// text and read by a parser of its own. Elements are recognised by local
// name; only the list's root checks its xmlns:a binding.
#pragma once

#include <string>
#include <string_view>

#include "dml/table/style_model.h"
#include "dml/table/support.h"

namespace kavlo::dml::table {

XmlResult<TableStyleList> read_table_style_list(std::string_view text);
XmlResult<TableStyle> read_table_style(std::string_view text);
XmlResult<TableTextStyle> read_table_text_style(std::string_view text);
XmlResult<TableCellStyle> read_table_cell_style(std::string_view text);
XmlResult<TableCellBorders> read_table_cell_borders(std::string_view text);
// A fill inside an a:fill wrapper; absent when the wrapper holds anything
// the fill model cannot (the caller keeps it whole as "fill form").
XmlResult<std::optional<FillChoice>> read_style_fill_wrapper(std::string_view text);
XmlResult<StyleReference> read_table_style_reference(std::string_view text);

// The list as one a:tblStyleLst element, no XML declaration.
XmlResult<std::string> write_table_style_list(const TableStyleList& list);

}  // namespace kavlo::dml::table
