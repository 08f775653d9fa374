// Presentation.to_html, to_markdown, export_html, export_markdown, save_html
// and save_markdown: the deck as semantic HTML or Markdown. Each takes the
// shared claim, converts its arguments and runs the export (and, for the
// save methods, the file writing) with the interpreter lock released; the
// document and its revision stay as they were.
#pragma once

#include "py/binding/binding.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

PyResult presentation_to_html(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_to_markdown(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_export_html(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_export_markdown(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_save_html(PresentationPayload& self, PyObject* args, PyObject* kwargs);
PyResult presentation_save_markdown(PresentationPayload& self, PyObject* args, PyObject* kwargs);

}  // namespace kavlo::py
