// The chart vocabulary: the content types of chart parts and of the
// workbooks they embed, and the relationship type of an embedded package.
// The chart namespace itself is the DrawingML one of dml/names.h.
#pragma once

#include <string_view>

#include "dml/names.h"
#include "xml/names.h"

namespace kavlo::chart {

using dml::kChartMlNamespace;
using dml::kDrawingMlNamespace;
using xml::kRelationshipsNamespace;

inline constexpr std::string_view kChartContentType =
    "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
inline constexpr std::string_view kWorkbookContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
inline constexpr std::string_view kPackageRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/package";
// The chartex charts of Office 2016 and the drawings of shapes over a chart.
inline constexpr std::string_view kChartExNamespace = "http://schemas.microsoft.com/office/drawing/2014/chartex";
inline constexpr std::string_view kChartDrawingNamespace =
    "http://schemas.openxmlformats.org/drawingml/2006/chartDrawing";

}  // namespace kavlo::chart
