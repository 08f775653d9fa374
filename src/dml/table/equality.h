// Structural comparison of tables, as the editing code uses it to tell an
// edit that changes nothing: the written forms are compared first, and a
// level that cannot be written is compared field by field.
#pragma once

#include "dml/table/model.h"

namespace kavlo::dml::table {

bool tables_equal(const TableModel& a, const TableModel& b);
bool cell_properties_equal(const CellProperties& a, const CellProperties& b);

}  // namespace kavlo::dml::table
