// The DrawingML vocabulary: namespace URIs, extension URIs and graphic data
// URIs that code of every layer above compares against or writes.
#pragma once

#include <string_view>

namespace kavlo::dml {

inline constexpr std::string_view kDrawingMlNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view kDecorativeNamespace =
    "http://schemas.microsoft.com/office/drawing/2017/decorative";
// The uri of the a:graphicData of a chart frame.
inline constexpr std::string_view kChartGraphicDataUri = "http://schemas.openxmlformats.org/drawingml/2006/chart";
// The uri of the a:ext that holds the decorative flag, compared exactly.
inline constexpr std::string_view kDecorativeExtensionUri = "{C183D7F6-B498-43B3-948B-1728B52AA6E4}";

}  // namespace kavlo::dml
