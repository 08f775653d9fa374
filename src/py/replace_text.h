// Presentation.replace_text, try_replace_text and replace_all: literal text
// replacement across slides and speaker notes, one transaction per call.
#pragma once

#include "py/binding.h"
#include "py/presentation.h"

namespace kavlo::py {

PyResult presentation_replace_text(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_try_replace_text(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_replace_all(PresentationPayload& self, PyObject* args, PyObject* kwargs);

}  // namespace kavlo::py
