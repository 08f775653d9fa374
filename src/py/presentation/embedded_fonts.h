// The embedded-font members of `Presentation`: the inventory
// (`embedded_fonts`) and `embed_font`, `remove_font`, `remove_embedded_font`.
#pragma once

#include "py/binding/binding.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

PyResult presentation_embedded_fonts(PresentationPayload& self);
PyResult presentation_embed_font(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_remove_font(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_remove_embedded_font(PresentationPayload& self, PyObject* args, PyObject* kwargs);

}  // namespace kavlo::py
