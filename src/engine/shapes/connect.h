// Gluing connector ends to connection sites, and re-gluing the ends whose
// target or connector moved during an edit.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/box.h"
#include "dml/geometry/model.h"
#include "dml/transform.h"
#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine::shapes {

enum class ConnectorEnd : std::uint8_t { Begin, End };

// Moves one end of the connector at `path` onto site `site` of the shape
// with id `id` and records the connection; nothing changes on failure.
std::expected<void, KavloError> connect_connector(Presentation& document, PartOwner owner,
                                                  std::span<const std::size_t> path, ConnectorEnd end,
                                                  std::uint32_t id, std::uint32_t site);

// What re-gluing compares for one shape carrying a given id.
struct AttachmentSnapshot {
  std::optional<dml::Transform2D> transform;
  base::Box<dml::geometry::PresetGeometry> preset_geometry;
  std::vector<dml::Transform2D> enclosing_groups;  // outermost first
  bool operator==(const AttachmentSnapshot&) const = default;
};

std::vector<AttachmentSnapshot> collect_attachment_snapshots(const std::vector<pml::ShapeTreeChild>& children,
                                                             std::uint32_t id);

// Clears the connections of every connector (at any depth) glued to a removed id.
void detach_connector_ends(pml::GroupShape& tree, const std::unordered_set<std::uint32_t>& removed);

// Re-glues every connector end of `owner` in `staged` whose target, or whose
// connector, changed from `before`; cuts connections to removed ids.
std::expected<void, KavloError> reroute_attached_connectors(Presentation& staged, PartOwner owner,
                                                            const Presentation& before,
                                                            const std::unordered_set<std::uint32_t>& removed);

}  // namespace kavlo::engine::shapes
