// The bodies of the Shape, ShapeCollection, PlaceholderCollection and
// PlaceholderFormat members, one file per family: geometry (position,
// size, rotation, flips, connector ends, effective geometry), identity
// (name, id, text, type, placeholder tests) and arranging (align,
// distribute, title and placeholder lookup), adjustments. The class definitions in
// shape.cpp list them, one row per member.
//
// Reading members resolve the shape afresh under shared claims; setters are
// structural edits that publish under "Shape.{member}" only when the package
// bytes change (the name and geometry setters, align and distribute).
#pragma once

#include "py/binding/binding.h"
#include "py/shape/shape.h"

namespace kavlo::py {

// --- Geometry (shape_geometry.cpp)
PyResult shape_left(ShapePayload& self);
PyResult shape_top(ShapePayload& self);
PyResult shape_width(ShapePayload& self);
PyResult shape_height(ShapePayload& self);
Status set_shape_left(ShapePayload& self, PyObject* value);
Status set_shape_top(ShapePayload& self, PyObject* value);
Status set_shape_width(ShapePayload& self, PyObject* value);
Status set_shape_height(ShapePayload& self, PyObject* value);
PyResult shape_rotation(ShapePayload& self);
Status set_shape_rotation(ShapePayload& self, PyObject* value);
PyResult shape_flip_h(ShapePayload& self);
PyResult shape_flip_v(ShapePayload& self);
Status set_shape_flip_h(ShapePayload& self, PyObject* value);
Status set_shape_flip_v(ShapePayload& self, PyObject* value);
PyResult shape_begin_x(ShapePayload& self);
PyResult shape_begin_y(ShapePayload& self);
PyResult shape_end_x(ShapePayload& self);
PyResult shape_end_y(ShapePayload& self);
Status set_shape_begin_x(ShapePayload& self, PyObject* value);
Status set_shape_begin_y(ShapePayload& self, PyObject* value);
Status set_shape_end_x(ShapePayload& self, PyObject* value);
Status set_shape_end_y(ShapePayload& self, PyObject* value);
PyResult shape_begin_connect(ShapePayload& self, PyObject* args, PyObject* kwargs);
PyResult shape_end_connect(ShapePayload& self, PyObject* args, PyObject* kwargs);
PyResult shape_effective_geometry(ShapePayload& self);

// --- Identity and type (shape_identity.cpp)
PyResult shape_name(ShapePayload& self);
Status set_shape_name(ShapePayload& self, PyObject* value);
PyResult shape_shape_id(ShapePayload& self);
PyResult shape_text(ShapePayload& self);
Status set_shape_text(ShapePayload& self, PyObject* value);
PyResult shape_has_text_frame(ShapePayload& self);
PyResult shape_is_placeholder(ShapePayload& self);
PyResult shape_placeholder_format(ShapePayload& self);
PyResult shape_shape_type(ShapePayload& self);
PyResult shape_auto_shape_type(ShapePayload& self);
Status set_shape_auto_shape_type(ShapePayload& self, PyObject* value);
PyResult shape_has_chart(ShapePayload& self);

// --- Accessibility and the theme effect reference (shape_accessibility.cpp)
PyResult shape_alt_text(ShapePayload& self);
Status set_shape_alt_text(ShapePayload& self, PyObject* value);
PyResult shape_alt_title(ShapePayload& self);
Status set_shape_alt_title(ShapePayload& self, PyObject* value);
PyResult shape_decorative(ShapePayload& self);
Status set_shape_decorative(ShapePayload& self, PyObject* value);
PyResult shape_theme_effect_index(ShapePayload& self);
Status set_shape_theme_effect_index(ShapePayload& self, PyObject* value);

// --- Arranging and placeholders (shape_arrange.cpp)
PyResult collection_align(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs);
PyResult collection_distribute(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs);
PyResult collection_title(ShapeCollectionPayload& self);
PyResult collection_placeholders(ShapeCollectionPayload& self);
PyResult placeholder_collection_getitem(PlaceholderCollectionPayload& self, PyObject* key);
PyResult placeholder_format_idx(PlaceholderFormatPayload& self);
PyResult placeholder_format_type(PlaceholderFormatPayload& self);

// --- Adjustments (shape_adjustments.cpp)
PyResult shape_adjustments(ShapePayload& self);
Result<Py_ssize_t> adjustments_len(AdjustmentCollectionPayload& self);
PyResult adjustments_getitem(AdjustmentCollectionPayload& self, PyObject* key);
PyResult adjustments_iter(AdjustmentCollectionPayload& self);
Status adjustments_setitem(AdjustmentCollectionPayload& self, PyObject* key, PyObject* value);
Status adjustments_delitem(AdjustmentCollectionPayload& self, PyObject* key);

// --- Click actions (shape_click.cpp)
PyResult shape_click_action(ShapePayload& self);
PyResult click_action_hyperlink(ShapeClickActionPayload& self);
PyResult click_action_target_slide(ShapeClickActionPayload& self);
Status set_click_action_target_slide(ShapeClickActionPayload& self, PyObject* value);
PyResult hyperlink_address(ShapeHyperlinkPayload& self);
Status set_hyperlink_address(ShapeHyperlinkPayload& self, PyObject* value);

}  // namespace kavlo::py
