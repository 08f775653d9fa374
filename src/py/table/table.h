// The table classes of the module: Table, Column, ColumnCollection, Row,
// RowCollection and Cell, and the row and column iterators.
//
// Every object is a handle: the `Presentation` object it belongs to and an
// owner path. A table, its row collection and its column collection carry
// the path of the graphic frame; a row adds one table row segment, a column
// one table column segment. Rows and columns also bind the frame's table
// grid token, so that a row or column insertion or removal makes them
// stale while the table and its collections keep working. Nothing is
// cached: every access reads the live document.
#pragma once

#include <cstdint>

#include "owners/handles.h"
#include "py/binding/binding.h"
#include "py/table/table_cell.h"

namespace kavlo::py {

struct ShapePayload;

// --- Payloads of the live classes.

struct TablePayload {
  PyRef presentation;
  ElementHandle handle;
};
struct ColumnPayload {
  PyRef presentation;
  ElementHandle handle;
};
struct ColumnCollectionPayload {
  PyRef presentation;
  ElementHandle handle;
};
struct RowPayload {
  PyRef presentation;
  ElementHandle handle;
};
struct RowCollectionPayload {
  PyRef presentation;
  ElementHandle handle;
};
// A live iterator: a copy of the collection's handle and the next position;
// the count is read again at every step.
struct RowIteratorPayload {
  PyRef presentation;
  ElementHandle collection;
  std::uint64_t position = 0;
};
struct ColumnIteratorPayload {
  PyRef presentation;
  ElementHandle collection;
  std::uint64_t position = 0;
};

const ClassDef& table_class();
const ClassDef& column_class();
const ClassDef& column_collection_class();
const ClassDef& row_class();
const ClassDef& row_collection_class();
// Not added to the module; created on first use.
const ClassDef& row_iterator_class();
const ClassDef& column_iterator_class();

// The `Shape` getters of the table view: whether the shape is a graphic
// frame holding a table, and a new `Table` for it (ValueError "shape has
// no table" otherwise).
PyResult shape_has_table(ShapePayload& self);
PyResult shape_table(ShapePayload& self);

// Adds the classes above to the module, in the order they are listed.
Status register_table_classes(PyObject* module);

}  // namespace kavlo::py
