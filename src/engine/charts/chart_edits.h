// Chart edits as document edits: adding a chart frame with its chart part
// and workbook to a slide, replacing a chart's data, changing its legend,
// and the reads the Python chart view makes of a frame's chart part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "chart/data.h"
#include "chart/model.h"
#include "engine/charts/chart_parts.h"
#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"

namespace kavlo::engine::charts {

inline constexpr std::string_view kAddChart = "add chart";
inline constexpr std::string_view kReadChartData = "read chart data";
inline constexpr std::string_view kReadChartType = "read chart type";
inline constexpr std::string_view kReadChartLegend = "read chart legend";
inline constexpr std::string_view kSetChartLegend = "set chart legend";

// Appends a chart frame to the slide's shape tree with a new chart part and
// workbook; returns the frame's index in the slide's top-level list. On
// failure `document` is unchanged.
std::expected<std::size_t, KavloError> add_chart(Presentation& document, std::size_t slide_index,
                                                 chart::PlotFamilyKind family, std::int64_t left, std::int64_t top,
                                                 std::int64_t width, std::int64_t height,
                                                 const chart::ChartDataSet& data);

// The bytes of the frame's chart part (MissingPart when it is gone).
std::expected<std::string, KavloError> frame_chart_bytes(const Presentation& document, std::size_t slide_index,
                                                         std::uint32_t shape_id, std::string_view label);

// The chart's data as the projection reads it from the chart part's caches
// (the workbook is not looked up); chart errors are InvalidChartMutation
// under "read chart data".
std::expected<chart::ChartSeriesView, KavloError> read_chart_series_view(const Presentation& document,
                                                                        std::size_t slide_index,
                                                                        std::uint32_t shape_id);
std::expected<std::optional<int>, KavloError> read_chart_type(const Presentation& document, std::size_t slide_index,
                                                              std::uint32_t shape_id);
std::expected<chart::LegendState, KavloError> read_frame_legend(const Presentation& document, std::size_t slide_index,
                                                               std::uint32_t shape_id);

// One read of a chart frame's part under "read chart data": the frame's
// lookup (without its workbook, which only the edit looks up) and the chart
// part's read, whose data the projection reads.
struct ChartFrameRead {
  ChartPartLookup lookup;
  ChartPartRead part;
  chart::PlotFamilyKind family = chart::PlotFamilyKind::Bar;
};
std::expected<ChartFrameRead, KavloError> read_chart_frame(const Presentation& document, std::size_t slide_index,
                                                           std::uint32_t shape_id);

// Replaces the chart's data in `document` (a staged copy); false, with
// nothing changed, when the data is the chart's own. The chart part is read
// through chart_part_read: a read of the same bytes made before (by the
// getters, or by read_chart_frame on the document the copy was made from)
// is taken up instead of reading the part again.
std::expected<bool, KavloError> replace_frame_chart_data(Presentation& document, std::size_t slide_index,
                                                         std::uint32_t shape_id, const chart::ChartDataSet& data);
// Changes the chart's legend in `document` (a staged copy); false when it
// is already as asked.
std::expected<bool, KavloError> set_frame_legend(Presentation& document, std::size_t slide_index,
                                                 std::uint32_t shape_id, const chart::LegendRequest& request);

// The XL_CHART_TYPE value a new chart of the family reports, and back.
int chart_type_of_family(chart::PlotFamilyKind family);
std::optional<chart::PlotFamilyKind> family_of_chart_type(std::int64_t value);

}  // namespace kavlo::engine::charts
