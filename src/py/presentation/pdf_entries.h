// Presentation.to_pdf, to_pdf_with_diagnostics and to_pdfa: the deck's slides
// as a PDF file. Each takes the shared claim, converts its arguments and the
// font arguments, and runs the render with the interpreter lock released;
// the document and its revision stay as they were.
#pragma once

#include "py/binding/binding.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

PyResult presentation_to_pdf(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_to_pdf_with_diagnostics(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_to_pdfa(PresentationPayload& self, PyObject* args, PyObject* kwargs);

}  // namespace kavlo::py
