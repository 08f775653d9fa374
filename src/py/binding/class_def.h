// Class definitions: what a type object is made from, type objects and
// registration.
// Part of the binding layer; see py/binding/binding.h for the whole.
#pragma once

#include "py/binding/instances.h"

namespace kavlo::py {

// ---------------------------------------------------------------------------
// Class definitions

// What one class's type object is made from. Built once by `Class<P>` in the
// class's accessor and kept for the process, like the type object itself.
struct ClassDef {
  std::string name;       // the bare class name
  std::string doc;        // empty: no docstring
  int basicsize = 0;
  const void* payload = nullptr;  // &payload_tag<P>
  std::vector<PyMethodDef> methods;
  std::vector<PyGetSetDef> getset;
  std::vector<PyMemberDef> members;
  std::vector<PyType_Slot> slots;  // dealloc, constructor and special methods
  mutable PyTypeObject* type = nullptr;
};

// The class's type object, created on the first call and then kept for the
// process; null with the interpreter's error set when creation fails.
PyTypeObject* type_object(const ClassDef& cls);
// As `type_object`, but a failure is an internal fault of the caller.
PyTypeObject* type_object_or_fault(const ClassDef& cls);
// Whether `object` is an instance of `cls` (exactly: no class can be derived).
bool is_instance(PyObject* object, const ClassDef& cls);

// Adds the class to the module under its name and appends the name to the
// module's `__all__` (created as a list when missing).
Status register_class(PyObject* module, const ClassDef& cls);

namespace detail {
[[noreturn]] void payload_mismatch(const ClassDef& cls);
void destroy_instance_memory(PyObject* object) noexcept;
PyObject* refuse_construction(PyTypeObject* type, PyObject* args, PyObject* kwargs);
PyObject* new_reference_to_self(PyObject* self);
// An instance of `type` with its borrow flag constructed and no payload.
PyObject* allocate_instance(PyTypeObject* type);
}  // namespace detail

// A new instance of `cls` whose payload is constructed from `args`; empty
// with MemoryError set when the object cannot be allocated.
template <class P, class... Args>
PyRef new_object(const ClassDef& cls, Args&&... args) {
  if (cls.payload != &payload_tag<P>) detail::payload_mismatch(cls);
  PyTypeObject* type = type_object_or_fault(cls);
  PyObject* object = detail::allocate_instance(type);
  if (!object) return {};
  try {
    ::new (static_cast<void*>(&payload<P>(object))) P(std::forward<Args>(args)...);
  } catch (...) {
    detail::destroy_instance_memory(object);
    throw;
  }
  return PyRef::steal(object);
}

// The payload of `object` when it is an instance of `cls`, else null.
template <class P>
P* payload_if(PyObject* object, const ClassDef& cls) {
  if (cls.payload != &payload_tag<P>) detail::payload_mismatch(cls);
  return is_instance(object, cls) ? &payload<P>(object) : nullptr;
}

}  // namespace kavlo::py
