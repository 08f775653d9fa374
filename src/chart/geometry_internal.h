// What the chart geometry files share beyond the public geometry interface.
#pragma once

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
  static const NumberReference empty;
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

// One list per series; values outside the value range are left out.
ChartResult<std::vector<std::vector<RadarPoint>>> radar_points(const PlotFamily& family, const PlotRect& plot,
                                                                const FamilyAxisScales& scales);

}  // namespace kavlo::chart
