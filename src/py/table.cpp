// The table classes and the row and column iterators.
#include "py/table.h"

namespace kavlo::py {

// Built without members here, unlike the collection and iterator classes below, which fill their
// protocol slots.
const ClassDef& table_class() { return plain_class<TablePayload>("Table"); }

const ClassDef& column_class() { return plain_class<ColumnPayload>("Column"); }

// Length, indexing and iteration are wired to the `NotYet` handlers for this payload, so the class
// already has its sequence slots although its payload struct is empty.
const ClassDef& column_collection_class() {
  using P = ColumnCollectionPayload;
  static const ClassDef def = Class<P>("ColumnCollection")
                                  .len<&NotYet<P>::len>()
                                  .getitem<&NotYet<P>::getitem>()
                                  .iter<&NotYet<P>::iter>()
                                  .build();
  return def;
}

const ClassDef& row_class() { return plain_class<RowPayload>("Row"); }

const ClassDef& row_collection_class() {
  using P = RowCollectionPayload;
  static const ClassDef def = Class<P>("RowCollection")
                                  .len<&NotYet<P>::len>()
                                  .getitem<&NotYet<P>::getitem>()
                                  .iter<&NotYet<P>::iter>()
                                  .build();
  return def;
}

// `iter_self` makes the iterator its own iterable, as Python's iterator protocol requires; the
// step itself goes to `NotYet`.
const ClassDef& row_iterator_class() {
  using P = RowIteratorPayload;
  static const ClassDef def = Class<P>("PyRowIterator").iter_self().next<&NotYet<P>::next>().build();
  return def;
}

const ClassDef& column_iterator_class() {
  using P = ColumnIteratorPayload;
  static const ClassDef def = Class<P>("PyColumnIterator").iter_self().next<&NotYet<P>::next>().build();
  return def;
}

// Registration stops at the first class that fails and returns that status; classes added before
// it are not taken out again. The iterator classes are left out of the list.
Status register_table_classes(PyObject* module) {
  for (const ClassDef* cls : {&table_class(), &column_class(), &column_collection_class(), &row_class(),
                              &row_collection_class(), &cell_class()}) {
    if (Status status = register_class(module, *cls); !status) return status;
  }
  return {};
}

}  // namespace kavlo::py
