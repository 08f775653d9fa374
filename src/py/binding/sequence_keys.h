// Sequence keys: integer and slice rules of __getitem__.
// Part of the binding layer; see py/binding/binding.h for the whole.
#pragma once

#include "py/binding/arguments.h"

namespace kavlo::py {

// ---------------------------------------------------------------------------
// Sequence keys

// What a `__getitem__` key selects among a list's items: one position, or
// the positions of a slice in walking order.
struct SequenceKey {
  bool single = false;
  std::vector<std::uint64_t> positions;
};

// Python sequence rules over `count` items: an integer that fits 64 bits
// (negative counts from the end; IndexError "{item} index out of range"
// outside the list), or an object of exactly the slice type, walked with the
// slice's own `indices`. Anything else is TypeError "{item} indices must be
// integers or slices".
Result<SequenceKey> sequence_key(PyObject* key, std::uint64_t count, std::string_view item);

// `__getitem__` over `count` items by those rules: `make(position)` (a
// PyResult) for an integer, a new list of them for a slice.
template <class Make>
PyResult sequence_getitem(PyObject* key, std::uint64_t count, std::string_view item, Make make) {
  Result<SequenceKey> selected = sequence_key(key, count, item);
  if (!selected) return std::move(selected).error();
  if (selected->single) return make(selected->positions.front());
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return error_set;
  for (std::uint64_t position : selected->positions) {
    PyResult object = make(position);
    if (!object) return std::move(object).error();
    if (PyList_Append(list.get(), object->get()) != 0) return error_set;
  }
  return list;
}

}  // namespace kavlo::py
