// The SmartArt vocabulary: the diagram namespaces, the relationship types
// of the diagram parts and the identifiers of the built-in layouts the
// interpreter knows, compared byte for byte.
#pragma once

#include <string_view>

#include "dml/names.h"

namespace kavlo::smartart {

using dml::kDiagramDrawingNamespace;  // dsp: the cached drawing and the data model's extension
using dml::kDiagramMlNamespace;       // dgm: data, layout, quick style and colour parts
using dml::kDrawingMlNamespace;
using dml::kPresentationMlNamespace;

inline constexpr std::string_view kDiagramDataRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/diagramData";
inline constexpr std::string_view kDiagramLayoutRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/diagramLayout";
inline constexpr std::string_view kDiagramQuickStyleRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/diagramQuickStyle";
inline constexpr std::string_view kDiagramColorsRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/diagramColors";
inline constexpr std::string_view kDiagramDrawingRelationship =
    "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing";

// The uniqueId of a built-in layout: this prefix and the layout's path.
inline constexpr std::string_view kBuiltInLayoutPrefix = "urn:microsoft.com/office/officeart/";

}  // namespace kavlo::smartart
