// The table classes of the module: Table, Column, ColumnCollection, Row,
// RowCollection and Cell, and the row and column iterators.
#pragma once

#include "py/binding.h"
#include "py/table_cell.h"

namespace kavlo::py {

// --- Payloads of the live classes (filled in with their members).

struct TablePayload {};
struct ColumnPayload {};
struct ColumnCollectionPayload {};
struct RowPayload {};
struct RowCollectionPayload {};
struct RowIteratorPayload {};
struct ColumnIteratorPayload {};

const ClassDef& table_class();
const ClassDef& column_class();
const ClassDef& column_collection_class();
const ClassDef& row_class();
const ClassDef& row_collection_class();
// Not added to the module; created on first use.
const ClassDef& row_iterator_class();
const ClassDef& column_iterator_class();

// Adds the classes above to the module, in the order they are listed.
Status register_table_classes(PyObject* module);

}  // namespace kavlo::py
