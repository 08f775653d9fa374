// The execution step of kavlo._kavlo: registers the 73 classes on a new
// module object.
#pragma once

#include "py/binding/binding.h"

namespace kavlo::py {

// The module's Py_mod_exec function: 0 on success, -1 with the Python
// exception set. Refuses sub-interpreters with ImportError, since the type
// objects are kept once per process.
int exec_module(PyObject* module);

}  // namespace kavlo::py
