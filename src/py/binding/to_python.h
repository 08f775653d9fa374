// Python values from C++ values.
// Part of the binding layer; see py/binding/binding.h for the whole.
#pragma once

#include "py/binding/class_def.h"

namespace kavlo::py {

// ---------------------------------------------------------------------------
// Python values from C++ values

PyRef to_python(std::string_view text);  // str; invalid UTF-8 fails with UnicodeDecodeError
inline PyRef to_python(const std::string& text) { return to_python(std::string_view(text)); }
inline PyRef to_python(const char* text) { return to_python(std::string_view(text)); }
PyRef to_python(bool value);
PyRef to_python(double value);
PyRef py_int(std::int64_t value);
PyRef py_uint(std::uint64_t value);
PyRef py_none();

// Bytes held by a record, read as `bytes` (a `std::string` reads as `str`).
struct OwnedBytes {
  std::string data;
  bool operator==(const OwnedBytes&) const = default;
};
PyRef to_python(const OwnedBytes& bytes);

template <std::integral T>
  requires(!std::same_as<T, bool>)
PyRef to_python(T value) {
  if constexpr (std::is_signed_v<T>) {
    return py_int(static_cast<std::int64_t>(value));
  } else {
    return py_uint(static_cast<std::uint64_t>(value));
  }
}
inline PyRef to_python(float value) { return to_python(static_cast<double>(value)); }

// None when absent.
template <class T>
PyRef to_python(const std::optional<T>& value);
// A new tuple of the converted elements.
template <class A, class B>
PyRef to_python(const std::pair<A, B>& value);
template <class T, std::size_t N>
PyRef to_python(const std::array<T, N>& value);
// Numbers read as a new list, anything else as a new tuple.
template <class T>
PyRef to_python(const std::vector<T>& values);

// A new tuple made of `items`, which must all be non-empty.
PyRef tuple_of(std::vector<PyRef> items);

template <class T>
PyRef to_python(const std::optional<T>& value) {
  if (!value) return py_none();
  return to_python(*value);
}

template <class A, class B>
PyRef to_python(const std::pair<A, B>& value) {
  std::vector<PyRef> items;
  items.reserve(2);
  items.push_back(to_python(value.first));
  if (!items.back()) return {};
  items.push_back(to_python(value.second));
  if (!items.back()) return {};
  return tuple_of(std::move(items));
}

template <class T, std::size_t N>
PyRef to_python(const std::array<T, N>& value) {
  std::vector<PyRef> items;
  items.reserve(N);
  for (const T& item : value) {
    items.push_back(to_python(item));
    if (!items.back()) return {};
  }
  return tuple_of(std::move(items));
}

template <class T>
PyRef to_python(const std::vector<T>& values) {
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return {};
    for (std::size_t i = 0; i < values.size(); ++i) {
      PyRef item = to_python(values[i]);
      if (!item) return {};
      if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release()) != 0) return {};
    }
    return list;
  } else {
    std::vector<PyRef> items;
    items.reserve(values.size());
    for (const T& value : values) {
      items.push_back(to_python(value));
      if (!items.back()) return {};
    }
    return tuple_of(std::move(items));
  }
}

}  // namespace kavlo::py
