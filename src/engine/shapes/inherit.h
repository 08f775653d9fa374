// Effective geometry: the place a placeholder inherits from its layout or
// master placeholder, copied into the shape before an edit
// (`materialize_geometry`) or reported (`read_effective_geometry`).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "dml/transform.h"
#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine::shapes {

// The layout's (else the master's) matching placeholder transform for a
// slide placeholder, complete or not; nothing when neither has one.
std::expected<std::optional<dml::Transform2D>, KavloError> inherited_slide_transform(const Presentation& document,
                                                                                     std::size_t slide_index,
                                                                                     const pml::Placeholder& placeholder);

// The complete transform a layout placeholder inherits; any other shape, and
// an incomplete candidate, fails under `label` with "the part shape has no
// position and size".
std::expected<dml::Transform2D, KavloError> inherited_layout_transform(const Presentation& document, PartOwner owner,
                                                                       const pml::ShapeTreeChild& shape,
                                                                       std::string_view label);

// The complete transform a shape is placed by for gluing: its own when
// complete, else the inherited one.
std::expected<dml::Transform2D, KavloError> placed_transform(const Presentation& document, PartOwner owner,
                                                             const pml::ShapeTreeChild& shape);

// Writes the inherited offset and extent into a placeholder that lacks them.
std::expected<void, KavloError> materialize_geometry(Presentation& document, PartOwner owner,
                                                     std::span<const std::size_t> path);

struct EffectiveGeometry {
  std::int64_t left = 0, top = 0, width = 0, height = 0;
  bool operator==(const EffectiveGeometry&) const = default;
};
std::expected<std::optional<EffectiveGeometry>, KavloError> read_effective_geometry(const Presentation& document,
                                                                                    PartOwner owner,
                                                                                    std::span<const std::size_t> path);

}  // namespace kavlo::engine::shapes
