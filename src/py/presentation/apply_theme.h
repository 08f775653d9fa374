// `Presentation.apply_theme`: the branding schemes of another deck or theme
// package copied into this deck's themes, as one transaction.
#pragma once

#include "py/binding/binding.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

PyResult presentation_apply_theme(PresentationPayload& self, PyObject* args, PyObject* kwargs);

}  // namespace kavlo::py
