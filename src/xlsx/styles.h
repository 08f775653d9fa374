// The styles part of a chart workbook: the default stylesheet of a new
// workbook, and giving cells of a worksheet a number format by its code,
// spliced into the existing styles and worksheet text.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "opc/package.h"
#include "xlsx/error.h"
#include "xlsx/sheet_xml.h"

namespace kavlo::xlsx {

// (row, zero-based column) to the format code the cell must get.
using SheetNumberFormats = std::map<std::pair<std::uint64_t, std::uint64_t>, std::string>;

// One "xf" of the default stylesheet: numFmtId = `id`, fontId, fillId,
// borderId and xfId 0, and applyNumberFormat="1" when `apply` is set.
std::string write_cell_format(std::string_view id, bool apply);

// A whole styles part: the i-th code gets number format id 164 + i and cell
// format index i + 1.
std::expected<std::string, WorkbookError> write_default_stylesheet(const std::vector<std::string>& codes);

// The element `element` of `xml` with its count attribute set to `count` and
// `children` appended to its content: the text that replaces it.
std::expected<std::string, WorkbookError> append_counted_children(const SheetXml& xml, std::uint32_t element,
                                                                  std::string_view children, std::uint64_t count);

// Gives the cells of `worksheet` named in `formats` their number formats:
// finds or adds the format code and a cell format deriving from the cell's
// own, and sets the cell's "s". Creates the styles part (with its
// relationship and content type) when the workbook has none. On success the
// worksheet and styles parts in `package` hold their new text.
std::expected<void, WorkbookError> update_workbook_styles(opc::Package& package, std::string_view worksheet,
                                                          const SheetNumberFormats& formats);

}  // namespace kavlo::xlsx
