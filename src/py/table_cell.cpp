// The Cell class.
#include "py/table_cell.h"

#include "py/class_builder.h"

namespace kavlo::py {

// Builds a `Cell` type with a name but no members, once on first call, and wraps a presentation
// and a handle in its objects.
const ClassDef& cell_class() {
  static const ClassDef def = Class<CellPayload>("Cell").build();
  return def;
}

PyResult make_cell(PyObject* presentation, ElementHandle handle) {
  PyRef made = new_object<CellPayload>(cell_class(), CellPayload{PyRef::borrow(presentation), std::move(handle)});
  if (!made) return error_set;
  return made;
}

}  // namespace kavlo::py
