// Filling a picture placeholder: the p:sp of a pic placeholder becomes a
// p:pic showing an image while keeping what the placeholder carried (id,
// name, non-visual properties with the p:ph, locks as far as a picture can
// hold them, shape properties with a new transform, style, retained
// children). Whatever a picture cannot carry is refused, never dropped.
#pragma once

#include <string_view>

#include "dml/transform.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::pml {

// The picture that replaces `shape` (which is not changed), showing the
// image of `relationship_id` at `transform`. Works on the shape's written
// text, so every slot of the shape record keeps its bytes. Refusals
// (InvalidValue): "fill picture requires a picture placeholder", "fill
// picture cannot preserve a foreign root relationship binding", "picture
// placeholder text body contains source that a picture cannot retain",
// "picture placeholder has an unrepresentable owned attribute {name}",
// "placeholder has no shape id"; writer and reader errors pass through.
XmlResult<Picture> fill_picture_placeholder(const ShapeElement& shape, std::string_view relationship_id,
                                            const dml::Transform2D& transform);

}  // namespace kavlo::pml
