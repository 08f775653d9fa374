// Conversions of Python arguments shared by several classes: colours and
// byte strings; the package's `Length` values.
#pragma once

#include "py/binding/binding.h"

#include <cstdint>
#include <string>

namespace kavlo::py {

// Three 8-bit channels: red, green, blue.
struct RgbValue {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const RgbValue&) const = default;
};

// A colour argument: a str of six ASCII hexadecimal digits with an optional
// leading "#", or a tuple (an RGBColor included) of three integer channels
// from 0 to 255. `label` names the argument in messages ("Font.color").
Result<RgbValue> extract_rgb_argument(PyObject* value, std::string_view label);

// A bytes argument: bytes (or a subclass) copied as they are; otherwise a
// bytearray or any sequence of integers from 0 to 255 (a str is refused).
Result<std::string> extract_bytes_argument(PyObject* value);

// The `kavlo` package's `Length` of `emu`.
PyResult to_py_length(std::int64_t emu);

}  // namespace kavlo::py
