// Preset adjustments and connection sites: writing one adjustment into a
// shape's a:prstGeom, turning a shape's a:avLst into the override map that
// evaluation applies to the preset's defaults, and the points of a preset's
// a:cxnLst at a given size.
#pragma once

#include <optional>
#include <vector>

#include "dml/geometry/guides.h"
#include "dml/geometry/paths.h"
#include "dml/geometry/presets.h"

namespace kavlo::dml::geometry {

struct ConnectionSite {
  double x = 0, y = 0;
  bool operator==(const ConnectionSite&) const = default;
};

// Sets adjustment `name` to "val {value}": replaces the first guide of that
// name in place, or appends one (fragments after the last guide stay after
// it). A non-finite value fails and leaves the model as it was.
GeometryResult<void> set_adjustment_guide(PresetGeometry& geometry, std::string_view name, double value);

// A shape's a:avLst (none when absent) evaluated at (w, h), by name.
GeometryResult<AdjustOverrides> adjust_override_values(const GuideList* guides, double w, double h);

// None when the preset is not in the table; otherwise its sites, in order.
GeometryResult<std::optional<std::vector<ConnectionSite>>> preset_connection_sites(const PresetGeometry& geometry,
                                                                                   double w, double h);

// Evaluates a preset shape for its size: the definition's paths with the
// shape's adjustments, the shape's size as fallback size and text frame.
GeometryResult<EvaluatedGeometry> evaluate_preset_geometry(const PresetGeometry& geometry, double w, double h);

}  // namespace kavlo::dml::geometry
