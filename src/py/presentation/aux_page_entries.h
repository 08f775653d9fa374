// Presentation.to_notes_pdf, to_notes_pdf_with_diagnostics, to_handout_pdf,
// render_all_notes, render_all_notes_with_diagnostics, render_all_handouts
// and render_all_handouts_with_diagnostics: the deck's notes pages and
// handout pages as one PDF file or as one PNG image a page. Each takes the
// shared claim, converts its arguments and the font arguments, and runs the
// render with the interpreter lock released; the document and its revision
// stay as they were.
#pragma once

#include "py/binding/binding.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

PyResult presentation_to_notes_pdf(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_to_notes_pdf_with_diagnostics(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_to_handout_pdf(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_render_all_notes(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_render_all_notes_with_diagnostics(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_render_all_handouts(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_render_all_handouts_with_diagnostics(PresentationPayload& self, PyObject* args,
                                                           PyObject* kwargs);

}  // namespace kavlo::py
