// Presentation.refresh_autofit.
#pragma once

#include "py/binding/binding.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

// refresh_autofit($self, *, fonts=None, font_dir=None, font_dirs=None)
PyResult presentation_refresh_autofit(PresentationPayload& self, PyObject* args, PyObject* kwargs);

}  // namespace kavlo::py
