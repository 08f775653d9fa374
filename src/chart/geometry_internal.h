// What the chart geometry files share beyond the public geometry interface.
#pragma once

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

// A radar value on its spoke: the point and the spoke's angle.
struct RadarPoint {
  std::uint32_t index = 0;
  ChartPoint point;
  double angle = 0;
};

// One list per series; values outside the value range are left out.
ChartResult<std::vector<std::vector<RadarPoint>>> radar_points(const PlotFamily& family, const PlotRect& plot,
                                                                const FamilyAxisScales& scales);

}  // namespace kavlo::chart
