// Presentation.from_odp, to_odp and save_odp: decks from OpenDocument
// presentations and decks as OpenDocument presentations, each with the list
// of (path, message) diagnostics of what the conversion left out.
#pragma once

#include "py/binding/binding.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

PyResult presentation_from_odp(PyObject* args, PyObject* kwargs);
PyResult presentation_to_odp(PresentationPayload& self);
PyResult presentation_save_odp(PresentationPayload& self, PyObject* args, PyObject* kwargs);

}  // namespace kavlo::py
