// Presentation.render_slides, render_all_slides, render_slide_to_png and
// the diagnostics forms of the last two: the deck's slides as PNG, JPEG or
// multi-page TIFF images. Each takes the shared claim, converts its
// arguments and the font arguments, and renders and paints with the
// interpreter lock released; the document and its revision stay as they
// were.
#pragma once

#include "py/binding/binding.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

PyResult presentation_render_slides(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_render_all_slides(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_render_all_slides_with_diagnostics(PresentationPayload& self, PyObject* args,
                                                         PyObject* kwargs);
PyResult presentation_render_slide_to_png(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_render_slide_to_png_with_diagnostics(PresentationPayload& self, PyObject* args,
                                                           PyObject* kwargs);

}  // namespace kavlo::py
