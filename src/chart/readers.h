// The element readers of the chart model: references and point caches,
// data labels, series, axes, the plot area with its families, and the
// chart space. Each reads one element in place, on the walk that stands on
// it, with the namespace scope in force at it.
#pragma once

#include <string_view>

#include "chart/error.h"
#include "chart/frame.h"
#include "chart/model.h"

namespace kavlo::chart {

// Each reads the element a walker stands on, in place; the same name over
// text reads the first element of the text.
ChartResult<StringReference> read_string_reference(CapturedElement& element, const NamespaceScope& scope);
ChartResult<StringReference> read_string_reference(std::string_view text, const NamespaceScope& scope);
ChartResult<NumberReference> read_number_reference(CapturedElement& element, const NamespaceScope& scope);
ChartResult<NumberReference> read_number_reference(std::string_view text, const NamespaceScope& scope);
ChartResult<DataLabels> read_data_labels(CapturedElement& element, const NamespaceScope& scope);
ChartResult<DataLabels> read_data_labels(std::string_view text, const NamespaceScope& scope);
// One c:ser element.
ChartResult<ChartSeriesModel> read_series_child(CapturedElement& element, const NamespaceScope& scope);
ChartResult<ChartSeriesModel> read_series_child(std::string_view text, const NamespaceScope& scope);
ChartResult<ChartAxis> read_chart_axis(CapturedElement& element, const NamespaceScope& scope);
ChartResult<ChartAxis> read_chart_axis(std::string_view text, const NamespaceScope& scope);
std::optional<AxisKind> classify_axis_element(std::string_view local);
std::string_view axis_local_name(AxisKind kind);
ChartResult<PlotArea> read_plot_area(CapturedElement& element, const NamespaceScope& scope);
ChartResult<PlotArea> read_plot_area(std::string_view text, const NamespaceScope& scope);

// The one entry that builds a model from the bytes of a chart part. The part
// is bounded like every XML part read: its size and nesting depth. Only the
// scene reads with ChartReadMode::Drawing (see ChartReadMode).
ChartResult<ChartSpace> read_chart_space(std::string_view bytes, ChartReadMode mode = ChartReadMode::Editing);

// --- validation (also run by the writer)

// With ChartReadMode::Drawing the cached values of number references may be
// non-finite; every other check is the same.
ChartResult<void> validate_number_reference(const NumberReference& reference,
                                            ChartReadMode mode = ChartReadMode::Editing);
ChartResult<void> validate_axis_scaling(const AxisScaling& scaling);
ChartResult<void> check_chart_axis(const ChartAxis& axis);
ChartResult<void> validate_plot_family(const PlotFamily& family, ChartReadMode mode = ChartReadMode::Editing);
ChartResult<void> check_axis_crossings(const std::vector<ChartAxis>& axes);
ChartResult<void> validate_plot_area_view(const PlotArea& plot_area, ChartReadMode mode = ChartReadMode::Editing);

}  // namespace kavlo::chart
