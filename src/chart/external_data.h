// The chart space's workbook reference, as the chart model's read saw it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chart/error.h"
#include "chart/model.h"

namespace kavlo::chart {

// The r:id of the chart space's c:externalData (the embedded workbook's
// relationship), or nothing when the chart has none. The part is read as a
// chart first (its error is returned as it is); a second c:externalData, one
// without its r:id and a document type declaration are refused.
ChartResult<std::optional<std::string>> read_chart_external_data_id(std::string_view bytes);
// The same of a part already read as `space`, from what that read kept.
ChartResult<std::optional<std::string>> read_chart_external_data_id(const ChartSpace& space);

}  // namespace kavlo::chart
