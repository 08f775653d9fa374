// What the chart geometry files share beyond the public geometry interface.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chart/geometry.h"

namespace kavlo::chart {

inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kTwoPi = 6.283185307179586;

// The cached values of a series, or an empty reference when its values are
// not a number reference.
inline const NumberReference& values_of(const ChartSeriesModel& series) {
  static const NumberReference& empty = *new NumberReference();
  const auto* r = std::get_if<NumberReference>(&series.value_source.reference);
  return r ? *r : empty;
}

// data_value_range, except that a family that lost every value to
// non-finite points left out gets the range of an empty chart, (0, 1).
inline ChartResult<ValueRange> family_data_range(const PlotFamily& family, const std::vector<double>& values,
                                                 bool include_zero) {
  if (values.empty() && family.nonfinite_points_left_out) return ValueRange{0, 1};
  return data_value_range(values, include_zero);
}

// Whether a format code is General (in any letter case).
bool equals_general(std::string_view s);

struct DateParts {
  int year = 1900, month = 1, day = 0, weekday = 0, hour = 0, minute = 0, second = 0;
};

// A serial day number of the 1900 date system as its calendar parts. The
// system counts a 29 February 1900 (day 60) that the calendar lacks; days
// after it are one later than the calendar's count from 31 December 1899.
std::optional<DateParts> serial_date(double serial);

// The family's stated value range, else the range its stacked points span.
inline ChartResult<AxisRange> value_range_or_span(const FamilyAxisScales& scales,
                                                  const std::vector<std::vector<StackedPoint>>& points) {
  if (scales.primary) return *scales.primary;
  KAVLO_TRY_ASSIGN(auto r, aggregate_value_range(points));
  return AxisRange{r.low, r.high, false};
}

// A radar value on its spoke: the point and the spoke's angle.
struct RadarPoint {
  std::uint32_t index = 0;
  ChartPoint point;
  double angle = 0;
};

// A text broken at its spaces onto lines no wider than `width` where its
// words allow: the lines, the widest line's width and whether every line
// fits.
struct WrappedText {
  std::vector<std::string> lines;
  double widest = 0;
  bool fits = true;
};
WrappedText wrap_label_text(const std::string& text, const ChartTextStyle& style, double width,
                            const LabelMeasure& measure);

// The stacked points of a line or area family's series, their value
// range and the category count.
struct CategoryPoints {
  std::vector<std::vector<StackedPoint>> points;
  AxisRange range;
  std::uint32_t count = 0;
};
ChartResult<CategoryPoints> category_points(const PlotFamily& family, DisplayBlanksAs blanks,
                                            const FamilyAxisScales& scales);

// --- depth

// The projection every 3-D family shares: the plot's front face, and a
// unit of depth behind it moving `across` to the right and `up`; parts far
// back shrink toward the back's middle by `shrink` at the full depth.
struct DepthProjection {
  PlotRect front;
  double across = 0, up = 0;
  double depth = 0;   // the depth of the plot, in points
  double shrink = 0;
};
// The projection of a depth of `depth` points behind the plot: the front
// face takes what the depth leaves of `plot`.
DepthProjection make_depth_projection(const DepthLook& look, const PlotRect& plot, double depth);
// A point of the front face moved `z` points back.
ChartPoint project_depth(const DepthProjection& projection, ChartPoint front, double z);

// The back wall, the side wall and the floor, with their fills (none:
// outlined only).
std::vector<ChartPath> depth_walls(const DepthProjection& projection, const DepthWallFills& fills);
// The front face's gridlines laid on the walls and the floor.
void gridlines_on_walls(const DepthProjection& projection, std::vector<ChartPath>& gridlines);
// One bar from `z0` to `z1` points back: its faces shaded, in paint order.
void emit_depth_bar(const DepthProjection& projection, const BarRectangle& bar, bool columns, double z0, double z1,
                    std::string_view shape, const ChartColor& colour, const std::optional<LinePaint>& outline,
                    std::vector<ChartPath>& out);
// The rim of a pie tilted by `tilt` (the disc's height over its width),
// `thickness` deep, in the slices' darker colours, far slices first.
std::vector<ChartPath> pie_depth_sides(const std::vector<PieSlice>& slices, const ChartPalette& palette,
                                       const PlotRect& disc, double tilt, double thickness);
// The series of a line or area family in depth: each a ribbon (a line) or
// a slab (an area) in its own row, or all in one row when stacked, far
// rows first; `filled` is the share of a row a series takes.
ChartResult<std::vector<ChartPath>> depth_category_marks(const PlotFamily& family, const DepthProjection& projection,
                                                         DisplayBlanksAs blanks, const FamilyAxisScales& scales,
                                                         const ChartPalette& palette, double filled);

// Every point of the paths squashed about the line y = cy.
void tilt_points(std::vector<ChartPath>& paths, double cy, double tilt);

// --- data labels

// Where a point's label stands: the middle of its mark, and the base and
// end of the mark it lies along (for the positions toward either), with
// the direction the mark points.
struct LabelAnchor {
  ChartPoint centre, base, end, extent;
};
// The anchors of a family's points, by (series, point index).
using AnchorMap = std::map<std::pair<std::size_t, std::uint32_t>, LabelAnchor>;

// Appends the data labels of the family's points that have an anchor, as
// build_chart_geometry does; percentages are of `percent_total` when given,
// else of the series' positive values.
ChartResult<void> append_point_labels(const PlotFamily& family, const AnchorMap& anchors,
                                      std::vector<ChartLabel>& texts, const ChartTextStyle& family_style,
                                      std::vector<std::string>* notes, const std::vector<SeriesLook>* looks,
                                      std::optional<double> percent_total = std::nullopt);

// One list per series; values outside the value range are left out.
ChartResult<std::vector<std::vector<RadarPoint>>> radar_points(const PlotFamily& family, const PlotRect& plot,
                                                                const FamilyAxisScales& scales);

}  // namespace kavlo::chart
