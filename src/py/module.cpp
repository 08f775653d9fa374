// The extension module kavlo._kavlo: multi-phase initialisation over the
// limited C API. Classes are registered by the execution step as their
// families are added.
#include <Python.h>

namespace {

int kavlo_exec(PyObject* /*module*/) { return 0; }

PyModuleDef_Slot kavlo_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(kavlo_exec)},
    {0, nullptr},
};

PyModuleDef kavlo_module = {
    PyModuleDef_HEAD_INIT,
    "_kavlo",
    "Native core of kavlo: PowerPoint packages, their parts and their rendering.",
    0,
    nullptr,
    kavlo_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__kavlo(void) { return PyModuleDef_Init(&kavlo_module); }
