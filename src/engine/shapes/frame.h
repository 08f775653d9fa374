// The shape edit frame: every shape edit runs on an inner copy of the
// document it is given, re-glues the connectors attached to what moved,
// proves the owner part still writes, and only then replaces the document.
// A failing edit leaves the document exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>

#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "engine/shapes/arrange.h"
#include "engine/shapes/connect.h"
#include "engine/document/geometry_edit.h"

namespace kavlo::engine::shapes {

using ShapeFrameEdit = std::function<std::expected<void, KavloError>(Presentation&)>;

// Runs `edit` on an inner copy of `document`, re-glues the connectors of
// `owner` that it moved (when `reroute`), proves the owner part still
// writes, and only then replaces `document`; an edit that left the owner's
// model as it was keeps `document` untouched.
std::expected<void, KavloError> run_frame(Presentation& document, PartOwner owner, bool reroute,
                                          const ShapeFrameEdit& edit);

// One geometry edit on the shape at `path` (through groups) of `owner`.
std::expected<void, KavloError> edit_shape_geometry(Presentation& document, PartOwner owner,
                                                    std::span<const std::size_t> path, const ShapeGeometryEdit& edit);

// Glues one end of a connector inside the frame (no re-routing).
std::expected<void, KavloError> connect_connector_edit(Presentation& document, PartOwner owner,
                                                       std::span<const std::size_t> path, ConnectorEnd end,
                                                       std::uint32_t id, std::uint32_t site);

// Moves the selected children of the collection at `collection_path` (empty
// for the part's tree, else a group) so that their boxes line up, or are
// spaced evenly, within the slide or the selection's own box.
std::expected<void, KavloError> align_shapes(Presentation& document, PartOwner owner,
                                             std::span<const std::size_t> collection_path,
                                             std::span<const std::size_t> selection, Alignment alignment,
                                             bool relative_to_slide);
std::expected<void, KavloError> distribute_shapes(Presentation& document, PartOwner owner,
                                                  std::span<const std::size_t> collection_path,
                                                  std::span<const std::size_t> selection, Direction direction,
                                                  bool relative_to_slide);

}  // namespace kavlo::engine::shapes
