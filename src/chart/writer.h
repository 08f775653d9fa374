// The chart writer: a model back to the bytes of a chart part, typed
// elements in schema order from their fields and every kept fragment at its
// slot. No XML declaration and no indentation are written; series, axes and
// family data labels carry the c, a and r declarations themselves.
#pragma once

#include <string>

#include "chart/error.h"
#include "chart/model.h"

namespace kavlo::chart {

ChartResult<std::string> write_chart_space(const ChartSpace& space);
// One c:ser element; `xy` writes c:xVal and c:yVal.
ChartResult<std::string> write_chart_series(const ChartSeriesModel& series, bool xy);

}  // namespace kavlo::chart

namespace kavlo::chart {

// One c:strRef or c:numRef on its own, declaring the c prefix.
ChartResult<std::string> write_string_reference(const StringReference& reference);
ChartResult<std::string> write_number_reference(const NumberReference& reference);

}  // namespace kavlo::chart
