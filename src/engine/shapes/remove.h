// Z-order moves and removals of a top-level child of a slide, layout or
// master shape tree. A move cuts and splices the tree's written text so
// every child keeps its exact markup; a removal refuses anything that could
// leave the part inconsistent (a child without id, duplicate ids, animations
// still aiming at it), detaches connectors glued to it, and drops the
// relationships and parts only the removed child used.
#pragma once

#include <cstddef>
#include <expected>

#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"

namespace kavlo::engine::shapes {

// Moves child `from` to index `to` of the owner's tree (changes `document`,
// a staged copy, only on success).
std::expected<void, KavloError> move_shape(Presentation& document, PartOwner owner, std::size_t from, std::size_t to);

// Removes child `index` of the owner's tree; `document` changes only on
// success.
std::expected<void, KavloError> remove_shape(Presentation& document, PartOwner owner, std::size_t index);

}  // namespace kavlo::engine::shapes
