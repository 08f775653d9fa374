// What the chart geometry files share beyond the public geometry interface.
#pragma once

#include <vector>

#include "chart/geometry.h"

namespace kavlo::chart {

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
