// The SmartArt vocabulary: the diagram namespaces, the relationship types
// of the diagram parts and the identifiers of the built-in layouts the
// interpreter knows, compared byte for byte.
#pragma once

#include <string_view>

#include "dml/names.h"
#include "pml/names.h"

namespace kavlo::smartart {

using dml::kDiagramDrawingNamespace;  // dsp: the cached drawing and the data model's extension
using dml::kDiagramMlNamespace;       // dgm: data, layout, quick style and colour parts
using dml::kDrawingMlNamespace;
using dml::kPresentationMlNamespace;

inline constexpr std::string_view kDiagramDataRelationship = pml::rel::kDiagramData;
inline constexpr std::string_view kDiagramLayoutRelationship = pml::rel::kDiagramLayout;
inline constexpr std::string_view kDiagramQuickStyleRelationship = pml::rel::kDiagramQuickStyle;
inline constexpr std::string_view kDiagramColorsRelationship = pml::rel::kDiagramColors;
inline constexpr std::string_view kDiagramDrawingRelationship = pml::rel::kDiagramDrawing;

// The uniqueId of a built-in layout: this prefix and the layout's path.
inline constexpr std::string_view kBuiltInLayoutPrefix = "urn:microsoft.com/office/officeart/";

}  // namespace kavlo::smartart
