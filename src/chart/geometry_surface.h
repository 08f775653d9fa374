// Surface charts: a grid of values, categories across and series in depth,
// coloured in bands of the value axis' major unit; seen from above (the
// contour) or in depth through the one projection of the 3-D families.
#pragma once

#include <string>
#include <vector>

#include "chart/geometry.h"
#include "chart/geometry_internal.h"
#include "chart/look.h"

namespace kavlo::chart {

// The edges of a surface's bands, lowest first: the ticks of its value
// axis' scale at the major unit the look states, else the automatic one
// for an axis of `length` points (the data's range without padding). At
// least two edges; more than base::kMaxChartSurfaceBands bands is an error.
ChartResult<std::vector<double>> surface_band_edges(const PlotFamily& family, const std::vector<ChartAxis>& axes,
                                                    const ChartLook& look, double length = 0);

// The look a surface chart's view is drawn in: the edges of its bands in
// `surface`, its value axis at their unit and without padding, its
// categories on the ticks (a surface spans its plot), its category axis
// along the plot's edge when seen from above, its series names in the
// category axis' text. The bands' paints are the caller's.
ChartResult<void> prepare_surface_look(const ChartSpace& view, ChartLook& look, SurfaceLook& surface, double length);

// A band's legend entry text: "low-high" as General writes them.
std::string surface_band_text(double low, double high);

// The legend of a surface: one entry per band, lowest first, in its fill;
// the entries c:legendEntry deletes (by band) are left out.
std::vector<LegendEntry> surface_legend_entries(const SurfaceLook& surface, const std::vector<std::uint32_t>& deleted);

// The width the series names take beside the plot (none when the series
// axis is deleted).
double surface_series_room(const PlotFamily& family, const ChartLook& look, const LabelMeasure& measure);

// The depth of a 3-D surface behind its front face.
double surface_depth(const PlotRect& plot, const DepthLook& look);

// A surface's marks: its bands filled (or their outlines, for a
// wireframe), seen from above in `plot` or, with `projection`, as a mesh in
// depth; its series names in `texts`.
ChartResult<void> surface_marks(const PlotFamily& family, const ChartLook& look, const FamilyAxisScales& scales,
                                const PlotRect& plot, const DepthProjection* projection,
                                std::vector<ChartPath>& marks, std::vector<ChartLabel>& texts);

}  // namespace kavlo::chart
