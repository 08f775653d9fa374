// The Cell class: one cell of a table, addressed by the table frame's owner
// path followed by a table row segment and a table column segment.
#pragma once

#include "owners/handles.h"
#include "py/binding/binding.h"

namespace kavlo::py {

struct CellPayload {
  PyRef presentation;
  ElementHandle handle;
};

const ClassDef& cell_class();

// A new `Cell` of the `Presentation` object `presentation` (borrowed) over
// the cell handle `handle`.
PyResult make_cell(PyObject* presentation, ElementHandle handle);

}  // namespace kavlo::py
