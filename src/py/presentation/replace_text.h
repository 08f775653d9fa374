// Presentation.replace_text, try_replace_text and replace_all: literal text
// replacement across slides and speaker notes, one transaction per call.
#pragma once

#include "py/binding/binding.h"
#include "py/presentation/presentation.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kavlo::py {

// The converted placeholder, replacement and keyword-only expect of the
// replace_text family (TypeError/ValueError with the argument's name).
struct ReplaceArguments {
  std::string placeholder;
  std::string replacement;
  std::optional<std::uint64_t> expect;
};
Result<ReplaceArguments> convert_replace_arguments(PyObject* placeholder, PyObject* replacement, PyObject* expect);

PyResult presentation_replace_text(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_try_replace_text(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_replace_all(PresentationPayload& self, PyObject* args, PyObject* kwargs);

}  // namespace kavlo::py
