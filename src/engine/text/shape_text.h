// The one place where the engine reads and writes the text body of a shape
// as a text model. Shapes hold p:txBody as the typed text body, read in the
// namespace scope of its shape; an edit hands back a changed copy, which the
// shape then holds alone.
#pragma once

#include <span>

#include "dml/text/error.h"
#include "dml/text/model.h"
#include "pml/parts/retained.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine {

// A copy of the shape's text body to edit.
dml::text::TextResult<dml::text::TextBody> read_shape_text_body(const pml::ShapeElement& shape);
// Replaces the shape's text body by `body`. The shape is left as it was on
// failure.
dml::text::TextResult<void> replace_shape_text_body(pml::ShapeElement& shape, const dml::text::TextBody& body);

// Whether two shape text bodies differ in content: the same body or equal
// models are equal at once; otherwise they are compared structurally.
bool shape_text_bodies_differ(const pml::ShapeTextBody& a, const pml::ShapeTextBody& b);

}  // namespace kavlo::engine
