// A new table for the add-table operation: rows x cols plain cells dividing
// the given extent, built so that it looks as if it had just been read.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "base/limits.h"
#include "dml/table/model.h"

namespace kavlo::dml::table {

// The most cells a new table may have.
using base::kMaxNewTableCells;

// Widths width / cols each (the last column also takes the remainder),
// heights likewise; every cell one empty paragraph and empty cell
// properties; firstRow and bandRow set. The error is the plain message of
// the first check that fails (counts, the cell limit, the extent, writing).
std::expected<TableModel, std::string> build_new_table(std::uint64_t rows, std::uint64_t cols, std::int64_t width,
                                                       std::int64_t height);

}  // namespace kavlo::dml::table
