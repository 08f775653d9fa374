// Where shape operations find their shapes: the shape tree of a slide,
// layout or master, child index paths through groups (and, for reading, into
// the fallback children of mc:AlternateContent), shapes by id, and the matrix
// that maps a group's child space into the part's space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dml/affine.h"
#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine::shapes {

using ChildPath = std::vector<std::size_t>;

// "[0, 3]".
std::string path_text(std::span<const std::size_t> path);

// The owner's top-level shape tree; errors of `owner_record` pass through.
std::expected<const pml::GroupShape*, KavloError> owner_tree(const Presentation& document, PartOwner owner);
// The same for change (copies a shared model; marks a layout or master changed).
std::expected<pml::GroupShape*, KavloError> owner_tree_mut(Presentation& document, PartOwner owner);

// The group-only walk; nothing for an empty path or a miss.
const pml::ShapeTreeChild* follow_index_path(const std::vector<pml::ShapeTreeChild>& children,
                                             std::span<const std::size_t> path);
pml::ShapeTreeChild* follow_index_path(std::vector<pml::ShapeTreeChild>& children, std::span<const std::size_t> path);

// The children a collection path (empty, or ending at a group) addresses.
std::vector<pml::ShapeTreeChild>* collection_children(pml::GroupShape& tree, std::span<const std::size_t> path);

// Reading walk that also steps into parsed mc:Fallback children;
// "shape owner" / "missing physical path" otherwise.
std::expected<const pml::ShapeTreeChild*, KavloError> resolve_physical_shape_path(const Presentation& document,
                                                                                 PartOwner owner,
                                                                                 std::span<const std::size_t> path);

// The number of children at every depth (through groups) whose id is `id`.
std::size_t count_shapes_with_id(const std::vector<pml::ShapeTreeChild>& children, std::uint32_t id);
// The path of the first such child in pre-order; nothing when none.
std::optional<ChildPath> locate_shape_by_id(const std::vector<pml::ShapeTreeChild>& children, std::uint32_t id);

// Both in one walk that stops at the second match: `count` is 0, 1 or 2
// (two or more), `path` the first match's path when there is one.
struct ShapeIdLookup {
  std::size_t count = 0;
  std::optional<ChildPath> path;
  bool unique() const { return count == 1; }
};
ShapeIdLookup lookup_shape_id(const std::vector<pml::ShapeTreeChild>& children, std::uint32_t id);
// The same for every id of `wanted` in one walk of the tree; an id that no
// child carries has no entry.
std::unordered_map<std::uint32_t, ShapeIdLookup> lookup_shape_ids(const std::vector<pml::ShapeTreeChild>& children,
                                                                  const std::unordered_set<std::uint32_t>& wanted);

// Child-to-part matrix of the groups along `path` (identity when empty);
// nothing when a step is not a group with a transform whose child extent is
// at least 1 on both axes.
std::optional<dml::AffineMatrix> group_chain_matrix(const std::vector<pml::ShapeTreeChild>& children,
                                                    std::span<const std::size_t> path);

}  // namespace kavlo::engine::shapes
