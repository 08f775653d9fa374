// Adding children to a shape tree: auto shapes, text boxes, connectors and
// empty groups, appended after the last child of the part's tree or of a
// group reached by a path of group indexes. Every addition allocates the
// first free shape id of the owner part, keeps the nesting limit, refits
// the transforms of the groups that receive the child, and runs in the
// shape edit frame: a failure leaves the document as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine::shapes {

// The place of a new shape in EMU.
struct Placement {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The bare text of a builder's error: an invalid value's own sentence,
// other errors as they display.
std::string builder_error_text(const xml::PartXmlError& error);

// Appends `child` after the last child of the tree (empty path) or of the
// group the path addresses, keeping trailing unmodelled content last, and
// refits every group on the path, innermost first. Returns the new child's
// index; `InvalidShapeMutation` "shape collection" "path is not a physical
// group" when the path does not lead through groups.
std::expected<std::size_t, KavloError> append_group_member(pml::GroupShape& tree, std::span<const std::size_t> path,
                                                           pml::ShapeTreeChild child);

// Recomputes a group's transform from the boxes of its members with a
// complete transform; keeps the group's scale when it had a full transform,
// and with `compensate` corrects the offset for the group's rotation and
// flips. Changes nothing when no member has a box.
void refresh_group_bounds(pml::GroupShape& group, bool compensate);

// Whether a child has a transform with both an offset and an extent (a
// group without members never has).
bool has_complete_transform(const pml::ShapeTreeChild& child);

// The nesting check of the owner's whole tree and of a new child at the
// end of `path`, under the operation "append shape".
std::expected<void, KavloError> check_append_nesting(const pml::GroupShape& tree, std::span<const std::size_t> path,
                                                     std::size_t child_depth);

// The additions; each returns the new child's index in its collection.
std::expected<std::size_t, KavloError> add_auto_shape(Presentation& document, PartOwner owner,
                                                      std::span<const std::size_t> path, std::string_view preset,
                                                      const Placement& placement);
std::expected<std::size_t, KavloError> add_textbox(Presentation& document, PartOwner owner,
                                                   std::span<const std::size_t> path, const Placement& placement);
// `connector_type` 1 (line), 2 (bentConnector3) or 3 (curvedConnector3).
std::expected<std::size_t, KavloError> add_connector(Presentation& document, PartOwner owner,
                                                     std::span<const std::size_t> path, int connector_type,
                                                     std::int64_t begin_x, std::int64_t begin_y, std::int64_t end_x,
                                                     std::int64_t end_y);
std::expected<std::size_t, KavloError> add_group_shape(Presentation& document, PartOwner owner,
                                                       std::span<const std::size_t> path);

}  // namespace kavlo::engine::shapes
