// The extension module kavlo._kavlo: multi-phase initialisation over the
// limited C API. The entry only hands back the static definition; the
// execution step registers the classes.
#include "py/binding/module_exec.h"

namespace {

PyModuleDef_Slot kavlo_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&kavlo::py::exec_module)},
    {0, nullptr},
};

PyModuleDef kavlo_module = {
    PyModuleDef_HEAD_INIT,
    "_kavlo",
    "",  // __doc__ is the empty string
    0,   // no per-module state
    nullptr,
    kavlo_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__kavlo(void) { return PyModuleDef_Init(&kavlo_module); }
