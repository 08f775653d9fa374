// TextFrame.fit_text.
#pragma once

#include "py/binding/binding.h"
#include "py/text/text.h"

namespace kavlo::py {

// fit_text($self, font_family=None, max_size=18, *, fonts=None, font_dir=None, font_dirs=None)
PyResult frame_fit_text(TextFramePayload& self, PyObject* args, PyObject* kwargs);

}  // namespace kavlo::py
