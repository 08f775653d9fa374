// The members of `Slide` and `SlideCollection` beyond navigation: adding
// slides from a layout, the speaker notes, the layout a slide uses, its
// master-shapes and background flags, its header and footer view, and
// literal text replacement on one slide.
#pragma once

#include "py/binding/binding.h"
#include "py/slide/slide.h"

namespace kavlo::py {

PyResult slide_collection_add_slide(SlideCollectionPayload& self, PyObject* args, PyObject* kwargs);
PyResult slide_collection_add_slide_at(SlideCollectionPayload& self, PyObject* args, PyObject* kwargs);
// Not available yet.
PyResult slide_collection_duplicate(SlideCollectionPayload& self, PyObject* args, PyObject* kwargs);
PyResult slide_collection_import_slide(SlideCollectionPayload& self, PyObject* args, PyObject* kwargs);
PyResult slide_collection_import_slide_with_diagnostics(SlideCollectionPayload& self, PyObject* args,
                                                        PyObject* kwargs);
PyResult slide_collection_import_slides(SlideCollectionPayload& self, PyObject* args, PyObject* kwargs);

PyResult slide_notes_text(SlidePayload& self);
Status set_slide_notes_text(SlidePayload& self, PyObject* value);
PyResult slide_has_notes_slide(SlidePayload& self);
PyResult slide_notes_slide(SlidePayload& self);
PyResult slide_slide_layout(SlidePayload& self);
Status set_slide_slide_layout(SlidePayload& self, PyObject* value);
PyResult slide_show_master_shapes(SlidePayload& self);
Status set_slide_show_master_shapes(SlidePayload& self, PyObject* value);
PyResult slide_follow_master_background(SlidePayload& self);
Status set_slide_follow_master_background(SlidePayload& self, PyObject* value);
PyResult slide_header_footer(SlidePayload& self);
PyResult slide_transition(SlidePayload& self);
PyResult slide_try_replace_text(SlidePayload& self, PyObject* args, PyObject* kwargs);

}  // namespace kavlo::py
