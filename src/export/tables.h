// Tables: a graphic frame's a:tbl as an HTML table with its spans, or as a
// Markdown pipe table, the cell texts taking the bold and italic their table
// style regions give them.
#pragma once

#include <cstddef>
#include <string_view>

#include "dml/table/model.h"
#include "export/export_error.h"
#include "export/export_state.h"

namespace kavlo::semantic {

// Appends the table of a frame of the slide; `location` is the frame's. A
// table style list part that is missing fails with the core error, one that
// does not read with "table style" and the reader's message.
ExportResult<void> export_table(ExportState& state, std::size_t slide_index, const dml::table::TableModel& table,
                                std::string_view location);

}  // namespace kavlo::semantic
