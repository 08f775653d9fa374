// The members of `SlideLayout` and `SlideLayoutCollection` beyond
// navigation: the layout's name (written in place), its master-shapes and
// background flags, its master and the slides that use it, and removing
// and duplicating layouts.
#pragma once

#include "py/binding/binding.h"
#include "py/slide/slide.h"

namespace kavlo::py {

Status set_slide_layout_name(SlideLayoutPayload& self, PyObject* value);
PyResult slide_layout_show_master_shapes(SlideLayoutPayload& self);
Status set_slide_layout_show_master_shapes(SlideLayoutPayload& self, PyObject* value);
PyResult slide_layout_follow_master_background(SlideLayoutPayload& self);
Status set_slide_layout_follow_master_background(SlideLayoutPayload& self, PyObject* value);
PyResult slide_layout_slide_master(SlideLayoutPayload& self);
PyResult slide_layout_used_by_slides(SlideLayoutPayload& self);

PyResult slide_layout_collection_remove(SlideLayoutCollectionPayload& self, PyObject* args, PyObject* kwargs);
PyResult slide_layout_collection_duplicate(SlideLayoutCollectionPayload& self, PyObject* args, PyObject* kwargs);

}  // namespace kavlo::py
