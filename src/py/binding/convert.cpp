/*
 * Turns Python arguments into C++ colours and byte strings, and an integer into the package's
 * `Length`. A colour goes by its Python type to the text or the tuple reader; bytes are copied
 * directly or read item by item. Failures leave in two ways: a pending error with a message made
 * here, or `error_set` when the interpreter's own exception is to stand. Before a pending error
 * takes the place of an exception, that exception is cleared.
 */
#include "py/binding/convert.h"

#include "py/binding/failure.h"

#include <array>

namespace kavlo::py {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

PendingError hex_error(std::string_view label) {
  return pending(PyExc::ValueError,
                 std::string(label) + " must contain exactly six ASCII hexadecimal digits, optionally preceded by one #");
}

PendingError rgb_type_error(std::string_view label, PyObject* value) {
  return pending(PyExc::TypeError, std::string(label) +
                                       " accepts RGBColor, a legacy triple of integer channels, or six ASCII "
                                       "hexadecimal digits with optional #, got " +
                                       type_name(value));
}

PendingError channel_error(std::string_view label) {
  return pending(PyExc::ValueError, std::string(label) + " channels must be integers from 0 to 255");
}

Result<RgbValue> rgb_from_text(PyObject* value, std::string_view label) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  if (!data) {
    PyErr_Clear();  // lone surrogates cannot be hexadecimal digits
    return hex_error(label);
  }
  std::string_view text(data, static_cast<std::size_t>(size));
  // Just one "#" is dropped: "##12345" becomes "#12345", which has six characters but fails at the
  // first digit.
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // The size counts UTF-8 bytes, so non-ASCII text may pass here; `hex_digit` then refuses its
  // bytes.
  if (text.size() != 6) return hex_error(label);
  std::array<std::uint8_t, 3> channels{};
  for (std::size_t i = 0; i < 3; ++i) {
    int high = hex_digit(text[2 * i]);
    int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return hex_error(label);
    // "1F" gives 1 * 16 + 15 = 31.
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return RgbValue{channels[0], channels[1], channels[2]};
}

Result<RgbValue> rgb_from_tuple(PyObject* value, std::string_view label) {
  // Kept at 64 bits until the range check; narrowed earlier, 256 would wrap to 0.
  std::array<std::int64_t, 3> channels{};
  for (Py_ssize_t i = 0; i < 3; ++i) {
    PyObject* item = PyTuple_GetItem(value, i);  // borrowed
    if (!item) return error_set;
    PyRef index = PyRef::steal(PyNumber_Index(item));
    if (!index) {
      PyErr_Clear();
      return rgb_type_error(label, value);
    }
    long long converted = PyLong_AsLongLong(index.get());
    // -1 is also a valid conversion, so only the error indicator tells an overflow apart.
    if (converted == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return channel_error(label);
    }
    channels[static_cast<std::size_t>(i)] = converted;
  }
  // Ranges are checked after all three conversions, so (300, 0, "x") reports the type error, not
  // the range.
  for (std::int64_t channel : channels) {
    // As unsigned, a negative channel becomes huge, so one comparison covers both ends.
    if (static_cast<std::uint64_t>(channel) > 255) return channel_error(label);
  }
  return RgbValue{static_cast<std::uint8_t>(channels[0]), static_cast<std::uint8_t>(channels[1]),
                  static_cast<std::uint8_t>(channels[2])};
}

PendingError sequence_bytes_error(PyObject* value) {
  return pending(PyExc::TypeError,
                 "expected bytes, a bytearray or a sequence of integers from 0 to 255, not " + type_name(value));
}

}  // namespace

Result<RgbValue> extract_rgb_argument(PyObject* value, std::string_view label) {
  if (PyUnicode_Check(value)) return rgb_from_text(value, label);
  // `rgb_from_tuple` reads exactly three items and relies on this size check.
  if (PyTuple_Check(value) && PyTuple_Size(value) == 3) return rgb_from_tuple(value, label);
  return rgb_type_error(label, value);
}

Result<std::string> extract_bytes_argument(PyObject* value) {
  if (PyBytes_Check(value)) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(value, &data, &size) != 0) return error_set;
    return std::string(data, static_cast<std::size_t>(size));
  }
  if (PyByteArray_Check(value)) {
    const char* data = PyByteArray_AsString(value);
    Py_ssize_t size = PyByteArray_Size(value);
    if (!data || size < 0) return error_set;
    return std::string(data, static_cast<std::size_t>(size));
  }
  // A str is itself a sequence, and an empty one would otherwise pass as empty bytes.
  if (PyUnicode_Check(value) || !PySequence_Check(value)) return sequence_bytes_error(value);
  Py_ssize_t size = PySequence_Size(value);
  if (size < 0) return error_set;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyRef item = PyRef::steal(PySequence_GetItem(value, i));
    if (!item) return error_set;
    PyRef index = PyRef::steal(PyNumber_Index(item.get()));
    if (!index) {
      // Only a TypeError is reworded; anything else raised by an item's `__index__` reaches the
      // caller unchanged.
      if (!PyErr_ExceptionMatches(PyExc_TypeError)) return error_set;
      PyErr_Clear();
      return sequence_bytes_error(value);
    }
    long long byte = PyLong_AsLongLong(index.get());
    // On overflow `byte` stays -1, so 10**30 falls into the range error below.
    if (byte == -1 && PyErr_Occurred()) PyErr_Clear();
    if (byte < 0 || byte > 255) return pending(PyExc::ValueError, "byte values must be integers from 0 to 255");
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

PyResult to_py_length(std::int64_t emu) {
  PyRef cls = import_package_class("Length");
  if (!cls) return error_set;
  PyRef value = PyRef::steal(PyLong_FromLongLong(emu));
  if (!value) return error_set;
  // The null pointer ends the argument list.
  PyRef out = PyRef::steal(PyObject_CallFunctionObjArgs(cls.get(), value.get(), nullptr));
  if (!out) return error_set;
  return out;
}

}  // namespace kavlo::py
