#include "chart/external_data.h"

#include "chart/readers.h"

namespace kavlo::chart {

ChartResult<std::optional<std::string>> read_chart_external_data_id(std::string_view bytes) {
  auto space = read_chart_space(bytes);
  KAVLO_TRY(space);
  return read_chart_external_data_id(*space);
}

ChartResult<std::optional<std::string>> read_chart_external_data_id(const ChartSpace& space) {
  // The read saw each c:externalData with its r:id, in order: the first is
  // checked before a second one is refused.
  if (space.document_type_declared) return std::unexpected(chart_authoring_error("DOCTYPE is unsupported in chart data"));
  if (space.external_data_ids.empty()) return std::optional<std::string>();
  const auto& first = space.external_data_ids.front();
  if (!first) return std::unexpected(first.error());
  if (!*first) return std::unexpected(missing_element("c:externalData/@r:id"));
  if (space.external_data_ids.size() > 1) return std::unexpected(duplicate_element("c:externalData"));
  return *first;
}

}  // namespace kavlo::chart
