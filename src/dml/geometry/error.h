// The error of geometry reading and evaluation, and its display texts.
#pragma once

#include <string>

#include "dml/error.h"

namespace kavlo::dml::geometry {

using DrawingGeometryError = DrawingError;

// "unknown guide: adj9", "arc radii must be positive", ...
inline std::string format_geometry_error(const DrawingGeometryError& e) { return format_drawing_error(e); }

}  // namespace kavlo::dml::geometry
