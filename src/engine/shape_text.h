// The one place where the engine reads and writes the text body of a shape
// as a text model. Shapes keep p:txBody as its exact text today; the body is
// read in the namespace scope of its shape and written back under its own
// names, keeping the paragraph and run outline the tree records.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "dml/text/error.h"
#include "dml/text/model.h"
#include "pml/retained.h"
#include "pml/shape_tree.h"

namespace kavlo::engine {

// The namespace bindings in force at a shape: the fixed writer prefixes
// (p, a, r, mc) and the declarations of the enclosing elements, outermost
// first, later ones winning.
dml::text::Bindings shape_text_scope(std::span<const pml::AttributeList* const> enclosing);

// The shape's text body as a model, read in `scope`.
dml::text::TextResult<dml::text::TextBody> read_shape_text_body(const pml::ShapeElement& shape,
                                                                const dml::text::Bindings& scope);
// Replaces the shape's text body by `body`, written as p:txBody. The shape
// is left as it was on failure.
dml::text::TextResult<void> replace_shape_text_body(pml::ShapeElement& shape, const dml::text::TextBody& body);

// Whether two text bodies held as text differ: equal bytes are equal
// without reading; otherwise both are read in the fixed writer scope and
// compared structurally, and bodies that do not read differ when their
// bytes do. Absent and present differ.
bool text_body_texts_differ(const std::optional<std::string_view>& a, const std::optional<std::string_view>& b);

}  // namespace kavlo::engine
