// Geometry paths of scene items: a custom or preset geometry evaluated by the
// geometry engine and mapped from each path's own coordinate space into the
// item box (points, origin top-left, y downwards), with the text box when the
// geometry has one.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "dml/geometry/model.h"
#include "scene/scene.h"

namespace kavlo::scene {

// The geometry engine refused the geometry: the context ("custom geometry"
// or "preset geometry") and the engine's message.
struct GeometryFailure {
  std::string_view context;
  std::string message;
  bool operator==(const GeometryFailure&) const = default;
};

// The preset name has no built-in definition; the caller reports the name.
struct UnrecognisedPreset {
  bool operator==(const UnrecognisedPreset&) const = default;
};

using GeometryPathOutcome = std::variant<SceneGeometry, GeometryFailure, UnrecognisedPreset>;

// Each path in its own w by h space (the box where it gives none), scaled to
// the box; the text rectangle in the first path's space, scaled alike.
GeometryPathOutcome resolve_custom_geometry_path(double width, double height,
                                                 const dml::geometry::CustomGeometry& geometry);

// The preset's definition with the shape's adjustments, evaluated at the box
// size; the text rectangle as evaluated.
GeometryPathOutcome resolve_preset_geometry_path(double width, double height,
                                                 const dml::geometry::PresetGeometry& geometry);

}  // namespace kavlo::scene
