// The DrawingML vocabulary: namespace URIs, extension URIs, graphic data
// URIs and content types that code of every layer above compares against or
// writes. The PresentationML namespaces text bodies are read under live here
// too, since the text readers of this layer classify children by them.
#pragma once

#include <string_view>

#include "xml/names.h"

// KAVLO_DRAWINGML_NAMESPACE and KAVLO_PRESENTATIONML_NAMESPACE, the macro
// forms of the two main namespaces, come from the XML layer's vocabulary.

namespace kavlo::dml {

inline constexpr std::string_view kDrawingMlNamespace = KAVLO_DRAWINGML_NAMESPACE;
// The DrawingML namespace of ISO/IEC 29500 Strict documents.
using xml::kStrictDrawingMlNamespace;
inline constexpr std::string_view kPresentationMlNamespace = KAVLO_PRESENTATIONML_NAMESPACE;
// Modern comments (p188), whose text bodies are DrawingML text.
inline constexpr std::string_view kModernCommentNamespace =
    "http://schemas.microsoft.com/office/powerpoint/2018/8/main";
inline constexpr std::string_view kDecorativeNamespace =
    "http://schemas.microsoft.com/office/drawing/2017/decorative";
// The uri of the a:graphicData of a chart, table and diagram frame.
inline constexpr std::string_view kChartGraphicDataUri = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr std::string_view kTableGraphicDataUri = "http://schemas.openxmlformats.org/drawingml/2006/table";
inline constexpr std::string_view kDiagramGraphicDataUri = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
// The chart and diagram namespaces are the graphic data uris; the diagram
// drawing part (dsp) has a namespace of its own.
inline constexpr std::string_view kChartMlNamespace = kChartGraphicDataUri;
inline constexpr std::string_view kDiagramMlNamespace = kDiagramGraphicDataUri;
inline constexpr std::string_view kDiagramDrawingNamespace = "http://schemas.microsoft.com/office/drawing/2008/diagram";
// The uri of the a:ext that holds the decorative flag, compared exactly.
inline constexpr std::string_view kDecorativeExtensionUri = "{C183D7F6-B498-43B3-948B-1728B52AA6E4}";

// Content types of the DrawingML parts of a presentation: its themes and its
// table style part.
inline constexpr std::string_view kThemeContentType = "application/vnd.openxmlformats-officedocument.theme+xml";
inline constexpr std::string_view kTableStylesContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.tableStyles+xml";

}  // namespace kavlo::dml
