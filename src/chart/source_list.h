// The flat source element list of a chart part: every element in document
// order with its parent, local name, byte span and whether it is in the
// chart namespace. The chart edits do not read through it: the data and
// legend edits splice at the spans the chart model keeps. Also the chart
// space's workbook reference, as the model's read saw it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/error.h"
#include "chart/model.h"

namespace kavlo::chart {

struct ChartSourceNode {
  std::optional<std::size_t> parent;
  std::string local_name;
  std::size_t span_start = 0;  // the "<" of the start tag
  std::size_t span_end = 0;    // just past the end tag, or past "/>"
  bool in_chart_namespace = false;
};

// Reads the whole part once; at most base::kMaxChartSourceNodes elements.
ChartResult<std::vector<ChartSourceNode>> read_chart_source(std::string_view bytes);

// The one node under `parent` in the chart namespace with that local name;
// "chart data requires one owned {local}" otherwise.
ChartResult<std::size_t> find_owned_chart_data_source(const std::vector<ChartSourceNode>& nodes, std::size_t parent,
                                                      std::string_view local);

}  // namespace kavlo::chart

namespace kavlo::chart {

// The r:id of the chart space's c:externalData (the embedded workbook's
// relationship), or nothing when the chart has none. The part is read as a
// chart first (its error is returned as it is); a second c:externalData, one
// without its r:id and a document type declaration are refused.
ChartResult<std::optional<std::string>> read_chart_external_data_id(std::string_view bytes);
// The same of a part already read as `space`, from what that read kept: the
// bytes are not read again.
ChartResult<std::optional<std::string>> read_chart_external_data_id(std::string_view bytes, const ChartSpace& space);

}  // namespace kavlo::chart
