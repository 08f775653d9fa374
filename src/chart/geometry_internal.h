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

// The projection every 3-D family shares. With right-angle axes the plot's
// front face stays as it is drawn flat and a unit of depth behind it moves
// `across` to the right and `up`. Without them the box of the front face
// and its depth is turned about the vertical, tilted toward the viewer and
// seen in perspective (`turned`), then fitted into the plot; `across` and
// `up` then say which way the depth runs (their signs).
struct DepthProjection {
  PlotRect front;
  double across = 0, up = 0;
  double depth = 0;   // the depth of the plot, in points
  double shrink = 0;  // unused (0): kept for callers that read it
  bool turned = false;
  double turn = 0, tilt = 0;  // radians about the vertical and toward the viewer
  double distance = 0;        // of the eye from the box's middle (0: from afar)
  double scale_x = 1, scale_y = 1, offset_x = 0, offset_y = 0;  // the fit into the plot
  PlotRect bounds;            // where the box lies on the page
};
// The projection of a depth of `depth` points behind the plot: with right
// angles the front face takes what the depth leaves of `plot`; turned, the
// box is fitted into `plot`.
DepthProjection make_depth_projection(const DepthLook& look, const PlotRect& plot, double depth);
// A point of the front face moved `z` points back.
ChartPoint project_depth(const DepthProjection& projection, ChartPoint front, double z);
// How far from the eye a point of the front face moved `z` points back
// lies: larger is farther, for painting far parts first.
double depth_distance(const DepthProjection& projection, ChartPoint front, double z);
// A point drawn flat beside the front face (a label's anchor, a tick's
// end) where it stands beside the projected face: the nearest point of the
// face projected, with the point's own offset from it kept (at the scale
// the face is drawn at).
ChartPoint project_beside_front(const DepthProjection& projection, ChartPoint flat);
// The flat annotations of the front face (axis lines, ticks, labels)
// moved onto the projected face.
void project_front_paths(const DepthProjection& projection, std::vector<ChartPath>& paths);
void project_front_labels(const DepthProjection& projection, std::vector<ChartLabel>& labels, std::size_t from,
                          std::size_t to);
// The labels of the depth axis: each row's name beside the floor's edge on
// the side the depth runs to.
std::vector<ChartLabel> depth_axis_labels(const DepthProjection& projection, const std::vector<std::string>& names,
                                          const ChartTextStyle& style);

// The back wall, the side wall and the floor, with their fills (none:
// outlined only).
std::vector<ChartPath> depth_walls(const DepthProjection& projection, const DepthWallFills& fills);
// The front face's gridlines laid on the walls and the floor.
void gridlines_on_walls(const DepthProjection& projection, std::vector<ChartPath>& gridlines);
// One bar from `z0` to `z1` points back: its faces shaded, in paint order.
// A cone or pyramid keeps `base_scale` of its width at its base and
// `tip_scale` at its tip (a negative tip_scale: it narrows to a point), so
// that a stack of them, or one that narrows toward the axis' maximum, is
// drawn in slices of one shape.
void emit_depth_bar(const DepthProjection& projection, const BarRectangle& bar, bool columns, double z0, double z1,
                    std::string_view shape, const ChartColor& colour, const std::optional<LinePaint>& outline,
                    std::vector<ChartPath>& out, double base_scale = 1, double tip_scale = -1);
// The series of a line or area family in depth: each a ribbon (a line) or
// a slab (an area) in its own row, or all in one row when stacked, far
// rows first; `filled` is the share of a row a series takes.
ChartResult<std::vector<ChartPath>> depth_category_marks(const PlotFamily& family, const DepthProjection& projection,
                                                         DisplayBlanksAs blanks, const FamilyAxisScales& scales,
                                                         const ChartPalette& palette, double filled);

// A pie in depth through the same eye as the other families: the flat pie
// laid on the floor of the view, its top face `thickness` above its base,
// tilted toward the eye by the view's rotation about x and seen in its
// perspective, then fitted into the plot.
struct PieDepthView {
  PlotRect disc;           // the square the flat pie is laid out in
  double tilt = 0;         // radians
  double spin = 0;         // radians clockwise the pie is turned about its middle
  double thickness = 0;    // in the flat pie's points
  double distance = 0;     // of the eye from the disc's middle (0: from afar)
  double scale = 1, offset_x = 0, offset_y = 0;
  PlotRect bounds;         // where the pie lies on the page
  // The slices that stand out from the middle: their angles (radians, y
  // downward) and how far, in the flat pie's points.
  struct Standout {
    double start = 0, end = 0, distance = 0;
  };
  std::vector<Standout> standouts;
};
// The view of a pie whose farthest slice stands out `explosion` percent
// of its radius: the pie shrinks so that the slice stays within the plot.
PieDepthView make_pie_depth_view(const DepthLook& look, const PlotRect& plot, double explosion = 0);
// The slices' explosions (their series' and points' looks) in the view.
void explode_pie_slices(PieDepthView& view, const std::vector<PieSlice>& slices, const std::vector<SeriesLook>& looks);
// A point of the flat pie on its top face (`down` 0) or `down` points below.
ChartPoint project_pie(const PieDepthView& view, ChartPoint flat, double down = 0);
// The slices' marks (drawn flat on the disc) projected, with the rim below
// them: the front of each slice's side in its darker colour, far first.
std::vector<ChartPath> pie_depth_marks(const PieDepthView& view, const std::vector<PieSlice>& slices,
                                       const ChartPalette& palette, std::vector<ChartPath> flat_marks);
// Labels drawn flat on the disc moved onto its top face, each label's
// lines (consecutive labels one line apart) kept together.
void project_pie_labels(const PieDepthView& view, std::vector<ChartLabel>& labels, std::size_t from, std::size_t to);

// --- data labels

// Where a point's label stands: the middle of its mark, and the base and
// end of the mark it lies along (for the positions toward either), with
// the direction the mark points.
struct LabelAnchor {
  ChartPoint centre, base, end, extent;
  // A pie slice's: half its sweep in radians (0 for every other mark), its
  // label then placed inside where it fits and outside where it does not.
  double half_sweep = 0;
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
