// Grouping a contiguous run of a collection's children into a new group,
// and dissolving a group into its collection with every member mapped
// through the group's transform.
#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "dml/affine.h"
#include "dml/transform.h"
#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"

namespace kavlo::engine::shapes {

// Wraps the selected children (any order, contiguous once sorted) of the
// collection at `collection_path` in a new group "Group {id}" fitted to
// their boxes; returns the group's index (the smallest selected index).
std::expected<std::size_t, KavloError> group_shapes(Presentation& document, PartOwner owner,
                                                    std::span<const std::size_t> collection_path,
                                                    std::span<const std::size_t> selection);

// Dissolves the group at `index` of the collection at `collection_path`;
// returns the number of members now at [index, index + n).
std::expected<std::size_t, KavloError> ungroup_shape(Presentation& document, PartOwner owner,
                                                     std::span<const std::size_t> collection_path, std::size_t index);

// A member transform mapped through `group` (child space to parent space):
// offset, extent, rotation and flips of the composed placement. Fails with
// the ungroup texts for a skew or singular composition and for values that
// do not round to EMU.
std::expected<dml::Transform2D, std::string> map_member_transform(const dml::Transform2D& member,
                                                                  const dml::AffineMatrix& group);

}  // namespace kavlo::engine::shapes
