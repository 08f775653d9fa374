// Owned references to Python objects and read-only object members.
// Part of the binding layer; see py/binding/binding.h for the whole.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include <array>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "owners/pending.h"

namespace kavlo::py {

// The binding is written in the owner layer's vocabulary (handles, owner
// paths, pending errors, transactions) throughout.
using namespace kavlo::owners;

// ---------------------------------------------------------------------------
// References

// An owned (strong) reference; empty after a failed call that set the
// interpreter's error indicator. Copying takes another reference. Create,
// copy and destroy only with the interpreter lock held.
class PyRef {
 public:
  PyRef() noexcept = default;
  // Takes over a new reference (null stays empty).
  static PyRef steal(PyObject* object) noexcept { return PyRef(object); }
  // Takes a new reference to a borrowed object.
  static PyRef borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return PyRef(object);
  }

  PyRef(const PyRef& other) noexcept : object_(other.object_) { Py_XINCREF(object_); }
  PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  PyRef& operator=(const PyRef& other) noexcept {
    PyRef copy(other);
    swap(copy);
    return *this;
  }
  PyRef& operator=(PyRef&& other) noexcept {
    PyRef moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~PyRef() { Py_XDECREF(object_); }

  PyObject* get() const noexcept { return object_; }
  // Hands the reference to the caller.
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  void reset() noexcept { PyRef().swap(*this); }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  void swap(PyRef& other) noexcept { std::swap(object_, other.object_); }

 private:
  explicit PyRef(PyObject* object) noexcept : object_(object) {}
  PyObject* object_ = nullptr;
};

// A shared owner of `object` for C++ buffers that point into it (the bytes
// of a bytes object), so that they may outlive the call that got them. The
// last owner may go away on a thread that does not hold the interpreter
// lock: the reference is dropped under the lock, taken for that moment.
// Once the interpreter is gone there is nothing left to release.
inline std::shared_ptr<const void> python_keeper(PyRef object) {
  struct Release {
    void operator()(PyObject* o) const noexcept {
      if (!Py_IsInitialized()) return;
      const PyGILState_STATE state = PyGILState_Ensure();
      Py_DECREF(o);
      PyGILState_Release(state);
    }
  };
  return std::shared_ptr<const void>(object.release(), Release{});
}

// Read-only object members point the interpreter straight at the stored
// reference, so a PyRef must be laid out as one object pointer.
static_assert(sizeof(PyRef) == sizeof(PyObject*) && std::is_standard_layout_v<PyRef>);

}  // namespace kavlo::py
