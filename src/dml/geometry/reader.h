// Readers of a:custGeom and a:prstGeom texts into the geometry model.
//
// Elements are recognised by local name alone; typed children are accepted in
// any order (the first of each kind is typed, later ones are retained). Text,
// comments and processing instructions directly inside geometry elements are
// dropped; inside retained fragments everything survives. Guide lists, paths
// and commands are bounded (model.h); the first failure ends the read.
#pragma once

#include <expected>
#include <string_view>

#include "dml/geometry/error.h"
#include "dml/geometry/model.h"
#include "xml/reader.h"

namespace kavlo::dml::geometry {

template <class T>
using GeometryResult = std::expected<T, DrawingGeometryError>;

GeometryResult<CustomGeometry> read_custom_geometry(std::string_view text);
GeometryResult<PresetGeometry> read_preset_geometry(std::string_view text);

// `reader` stands just after the start tag of an a:avLst or a:gdLst whose
// local name is `list_name`; reads through its end tag. `attrs` are the
// list's own unmodelled attributes, as the caller collected them.
GeometryResult<GuideList> read_guide_list(xml::Reader& reader, std::string_view list_name);

// One formula token or attribute value: a finite literal or a guide name.
GeometryResult<GuideOperand> parse_guide_operand(std::string_view text);

// One a:gd tag (start or empty), its children not read.
GeometryResult<Guide> read_guide(const xml::Event& tag);

}  // namespace kavlo::dml::geometry
