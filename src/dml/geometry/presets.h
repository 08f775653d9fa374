// The preset geometry table: 187 preset names, each resolving to one compact
// a:custGeom definition text generated at build time. Lookup is an exact,
// case-sensitive match that hashes the name once and compares once. Parsed
// definitions are built at most once per process, on first use, and shared
// read-only by every thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "dml/geometry/model.h"
#include "dml/geometry/reader.h"

namespace kavlo::dml::geometry {

std::optional<std::string_view> preset_geometry_xml(std::string_view name);

// A PresetGeometry for a known name, with an empty present avLst.
GeometryResult<PresetGeometry> new_preset_geometry(std::string_view name);

// A preset definition read once: the geometry and the coordinates of the
// connection sites of its a:cxnLst, unresolved.
struct PresetDefinition {
  CustomGeometry geometry;
  std::vector<std::pair<GuideOperand, GuideOperand>> sites;
};

// The parsed definition of a preset, cached for the process; UnknownPresetGeometry
// for a name not in the table, or the error its text gave when read.
GeometryResult<const PresetDefinition*> preset_definition(std::string_view name);

// The names of the table, in table order.
std::size_t preset_count();
std::string_view preset_name(std::size_t index);

}  // namespace kavlo::dml::geometry
