// The members of ShapeCollection and Shape that add, move, remove, group,
// ungroup, crop and fill shapes. Each converts its arguments, checks its
// handle, runs one core edit on a staging copy and commits it under its
// label with the proofs its edit calls for.
#pragma once

#include "py/binding/binding.h"
#include "py/shape/shape.h"

namespace kavlo::py {

// ShapeCollection
PyResult collection_add_shape(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs);
PyResult collection_add_textbox(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs);
PyResult collection_add_connector(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs);
PyResult collection_add_group_shape(ShapeCollectionPayload& self);
PyResult collection_add_chart(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs);
PyResult collection_add_table(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs);
PyResult collection_add_picture(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs);
PyResult collection_add_movie(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs);
PyResult collection_group(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs);
PyResult collection_remove(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs);
PyResult collection_move(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs);

// Shape
PyResult shape_ungroup(ShapePayload& self);
PyResult shape_insert_picture(ShapePayload& self, PyObject* args, PyObject* kwargs);
PyResult shape_replace_image(ShapePayload& self, PyObject* args, PyObject* kwargs);
// Shape.image: the picture's image bytes, content type and extension.
PyResult shape_image(ShapePayload& self);
PyResult shape_crop_left(ShapePayload& self);
PyResult shape_crop_top(ShapePayload& self);
PyResult shape_crop_right(ShapePayload& self);
PyResult shape_crop_bottom(ShapePayload& self);
Status set_shape_crop_left(ShapePayload& self, PyObject* value);
Status set_shape_crop_top(ShapePayload& self, PyObject* value);
Status set_shape_crop_right(ShapePayload& self, PyObject* value);
Status set_shape_crop_bottom(ShapePayload& self, PyObject* value);

}  // namespace kavlo::py
