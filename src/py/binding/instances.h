// Instances: the object head, borrow flag and payload of every kavlo object.
// Part of the binding layer; see py/binding/binding.h for the whole.
#pragma once

#include "py/binding/claims.h"

namespace kavlo::py {

// ---------------------------------------------------------------------------
// Instances

// Every instance: the object head, the borrow flag, then the payload.
struct InstanceHeader {
  PyObject_HEAD
  BorrowFlag borrow;
};

template <class P>
inline constexpr std::size_t payload_offset = (sizeof(InstanceHeader) + alignof(P) - 1) / alignof(P) * alignof(P);

template <class P>
P& payload(PyObject* object) noexcept {
  return *std::launder(reinterpret_cast<P*>(reinterpret_cast<char*>(object) + payload_offset<P>));
}
// The instance that holds `value`.
template <class P>
PyObject* object_of(P& value) noexcept {
  return reinterpret_cast<PyObject*>(reinterpret_cast<char*>(&value) - payload_offset<P>);
}
// The borrow flag of an instance of any kavlo class.
inline BorrowFlag& borrow_flag(PyObject* instance) noexcept {
  return reinterpret_cast<InstanceHeader*>(instance)->borrow;
}
template <class P>
BorrowFlag& borrow_flag_of(P& value) noexcept {
  return borrow_flag(object_of(value));
}

// A distinct address per payload type, naming it at run time.
template <class P>
inline constexpr char payload_tag = 0;

}  // namespace kavlo::py
