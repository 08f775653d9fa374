// Writers of the geometry model back to DrawingML text: one a:custGeom or
// a:prstGeom element, prefix a, no declarations, no added whitespace. Typed
// children come in schema order, retained fragments verbatim at their slots,
// kept attributes after the typed ones.
//
// A fragment whose slot the writer does not name (a model built in code
// with an impossible slot), or a guide list whose `guide_children` does not
// match its guides, is an internal error rather than silently dropped.
#pragma once

#include <string>

#include "dml/geometry/error.h"
#include "dml/geometry/model.h"
#include "dml/geometry/reader.h"

namespace kavlo::dml::geometry {

GeometryResult<std::string> write_custom_geometry(const CustomGeometry& geometry);
GeometryResult<std::string> write_preset_geometry(const PresetGeometry& geometry);

// The text of an operand: a name, or the shortest positional decimal.
std::string guide_operand_text(const GuideOperand& operand);
// "*/ w adj1 100000".
std::string guide_formula_text(const Guide& guide);

}  // namespace kavlo::dml::geometry
