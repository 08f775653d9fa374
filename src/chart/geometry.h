// Native chart geometry: a chart of one typed plot family turned into paths
// and label requests in points, relative to the chart frame (origin at its
// top-left corner, y growing downward). The scene layer places the result at
// the frame and turns it into page items; label requests are measured there
// by the text engine.
//
// Everything here is pure: the only inputs are the chart model, the frame
// size, the series colours and the measured legend label widths. A failure is
// a ChartError and nothing of the chart is drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/error.h"
#include "chart/look.h"
#include "chart/model.h"
#include "dml/geometry/paths.h"

namespace kavlo::chart {

struct ChartColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool operator==(const ChartColor&) const = default;
};

struct ChartPoint {
  double x = 0, y = 0;
  bool operator==(const ChartPoint&) const = default;
};

struct PlotRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PlotRect&) const = default;
};

using PathSegment = dml::geometry::PathSegment;
using SegmentKind = dml::geometry::SegmentKind;

// One path: filled and/or stroked with a solid colour, the stroke dashed
// by `dash` (on and off lengths in points; empty: solid).
struct ChartPath {
  std::vector<PathSegment> segments;
  std::optional<ChartColor> fill;
  std::optional<ChartColor> stroke;
  double stroke_width = 0;
  std::vector<double> dash;
  bool operator==(const ChartPath&) const = default;
};

// Where a label's anchor stands on its text: its start, middle or end.
enum class LabelAlign : std::uint8_t { Start, Centre, End };

// A text to measure and draw, anchored at (x, y), y the baseline; a label
// turned by `rotation` degrees (clockwise) turns about its anchor. No colour:
// the theme's text colour (tx1).
struct ChartLabel {
  std::string text;
  double x = 0, y = 0;
  std::string family = "+mn-lt";
  double size = 10;
  bool bold = false;
  bool italic = false;
  std::optional<dml::ColorChoice> color;
  LabelAlign align = LabelAlign::Start;
  double rotation = 0;
  bool operator==(const ChartLabel&) const = default;
};

// The advance width of a label's text in points.
using LabelMeasure = std::function<double(const ChartLabel&)>;

// --- frame

inline constexpr double kPlotMarginLeft = 36, kPlotMarginTop = 12, kPlotMarginRight = 12, kPlotMarginBottom = 28;

ChartResult<PlotRect> check_chart_bounds(double x, double y, double width, double height);
std::vector<PathSegment> polyline_path(const std::vector<ChartPoint>& points, bool close);
ChartResult<void> check_render_path_finite(const std::vector<ChartPath>& paths);
// The label request of a text in a style.
ChartLabel chart_label(std::string text, const ChartTextStyle& style, double x, double y,
                       LabelAlign align = LabelAlign::Start);

// --- series values

struct SeriesValues {
  std::uint32_t point_count = 0;
  std::vector<std::pair<std::uint32_t, double>> points;
  bool operator==(const SeriesValues&) const = default;
};
struct StackedPoint {
  std::uint32_t index = 0;
  double base = 0, top = 0;
  bool operator==(const StackedPoint&) const = default;
};
struct ScatterPoint {
  std::uint32_t index = 0;
  double x = 0, y = 0;
  bool operator==(const ScatterPoint&) const = default;
};
struct PointRun {
  std::size_t start = 0, end = 0;
  bool operator==(const PointRun&) const = default;
};
struct ValueRange {
  double low = 0, high = 0;
  bool operator==(const ValueRange&) const = default;
};

// The (point index, value) pairs and point count of a number reference.
SeriesValues read_number_cache(const NumberReference& reference);
ChartResult<void> require_finite_geometry_values(const std::vector<double>& values, std::string_view element);
ChartResult<std::vector<SeriesValues>> collect_series_values(const std::vector<ChartSeriesModel>& series);
ChartResult<std::uint32_t> logical_point_count(const std::vector<ChartSeriesModel>& series);
std::vector<SeriesValues> fill_blank_points(const std::vector<SeriesValues>& values, std::uint32_t n);
ChartResult<std::vector<std::vector<StackedPoint>>> stack_series_values(const std::vector<SeriesValues>& values,
                                                                        bool stacked, bool percentage);
ChartResult<ValueRange> aggregate_value_range(const std::vector<std::vector<StackedPoint>>& points);
ChartResult<std::vector<ScatterPoint>> join_scatter_points(const ChartSeriesModel& series, bool zero_mode);
ChartResult<std::vector<ScatterPoint>> pair_scatter_points(const ChartSeriesModel& series);
std::vector<PointRun> point_runs(const std::vector<std::uint32_t>& indexes, bool single);

// --- axis scales

struct AxisScale {
  std::vector<double> ticks;
  double minimum = 0, maximum = 0;
  bool operator==(const AxisScale&) const = default;
};
struct AxisRange {
  double minimum = 0, maximum = 0;
  bool reversed = false;
  bool operator==(const AxisRange&) const = default;
};
struct FamilyAxisScales {
  std::optional<AxisRange> primary;
  std::optional<AxisRange> secondary;
  bool category_reversed = false;
  bool categories_on_ticks = false;  // c:crossBetween midCat: points stand on the ticks, the first at the axis
  bool operator==(const FamilyAxisScales&) const = default;
};
enum class BoundDirection : std::uint8_t { Below, Above };

// With `major_unit` the ticks run at that unit; without, at 1, 2 or 5 times
// a power of ten, about five steps.
ChartResult<AxisScale> build_axis_scale(bool has_minimum, bool has_maximum, double data_a, double data_b,
                                        double minimum, double maximum,
                                        std::optional<double> major_unit = std::nullopt);
// The scale of a value axis as the authoring application chooses it: zero
// included for data that starts near it, percent-stacked axes from 0% to
// 100%, the stated or automatic major unit.
// With `pad` an automatic bound leaves a twentieth of the data's span
// beyond it. The automatic unit of about five steps is made finer, up to
// ten steps, while the axis' `length` leaves each step the room its labels
// (of `label_size`) need.
ChartResult<AxisScale> value_axis_scale_for(const PlotFamily& family, const ChartAxis& axis, double data_min,
                                            double data_max, std::optional<double> major_unit, double length = 0,
                                            double label_size = 10, bool pad = true);
ChartResult<double> raw_tick_step(int tick_count, double low, double high);
ChartResult<double> nice_number_step(double raw);
ChartResult<double> one_sided_scale_bound(BoundDirection direction, double bound, double step);
ChartResult<ValueRange> constant_value_extent(double x);
ChartResult<ValueRange> data_value_range(const std::vector<double>& values, bool include_zero);
ChartResult<std::optional<ValueRange>> family_value_domain(const PlotFamily& family, DisplayBlanksAs blanks);
ChartResult<std::pair<ValueRange, ValueRange>> scatter_data_ranges(const PlotFamily& family, DisplayBlanksAs blanks);
ChartResult<AxisRange> check_linear_scaling(const ChartAxis& axis, double data_min, double data_max);
// With a look, the scales the authoring application chooses
// (value_axis_scale_for).
ChartResult<FamilyAxisScales> scale_family_axes(const PlotFamily& family, const std::vector<ChartAxis>& axes,
                                                DisplayBlanksAs blanks, const ChartLook* look = nullptr);
ChartResult<double> normalize_axis_value(bool reversed, double v, double min, double max);
ChartResult<double> map_x_coordinate(bool reversed, double v, double min, double max, double left, double width);
ChartResult<double> map_y_coordinate(bool reversed, double v, double min, double max, double top, double height);
// With `on_ticks` the categories stand on the ticks, from edge to edge;
// else in the middle of their bands.
ChartResult<std::vector<ChartPoint>> map_category_points(const std::vector<std::pair<std::uint32_t, double>>& points,
                                                         std::uint32_t category_count, bool category_reversed,
                                                         const PlotRect& plot, const AxisRange& value,
                                                         bool on_ticks = false);
ChartResult<std::vector<ChartPoint>> map_scatter_points(const std::vector<ScatterPoint>& points, const PlotRect& plot,
                                                        const AxisRange& x_range, const AxisRange& y_range);

// --- pie and doughnut slices

struct PieSlice {
  std::vector<PathSegment> path;
  std::size_t series = 0;
  std::uint32_t point_index = 0;
  ChartPoint label_point, inner_point, outer_point;
  double start_angle = 0, end_angle = 0;  // radians, y downward
};

ChartResult<std::vector<PieSlice>> build_pie_slices(std::uint16_t first_slice_angle, bool doughnut,
                                                    std::uint8_t hole_size,
                                                    const std::vector<ChartSeriesModel>& series, const PlotRect& plot);
void append_arc_beziers(std::vector<PathSegment>& out, double cx, double cy, double radius, double start, double end);

// --- series marks

struct BarRectangle {
  PlotRect rect;
  ChartPoint base, tip;
  std::size_t series = 0;
  std::uint32_t point_index = 0;
};

ChartResult<std::vector<BarRectangle>> build_bar_rectangles(const PlotFamily& family, const PlotRect& plot,
                                                            const FamilyAxisScales& scales);
// The paints of a chart's series and points.
struct ChartPalette {
  std::vector<ChartColor> series;  // per series: its fill (bars, areas, slices, legend keys)
  std::vector<ChartColor> lines;   // per series: its line colour (lines, scatter, radar); empty: `series`
  std::vector<double> line_widths;  // per series, in points; 0 or absent: the family's width
  std::vector<std::vector<double>> line_dashes;  // per series: its line's dash in multiples of the width
  // Per series: the outline its c:spPr a:ln states for bars, areas and
  // slices (hidden for a:noFill); absent: none (slices: a thin white line).
  std::vector<std::optional<LinePaint>> outlines;
  std::vector<std::map<std::uint32_t, ChartColor>> points;  // per series: the fills its c:dPt give
  std::vector<std::optional<ChartColor>> markers;           // per series: its markers' own fill
  std::vector<ChartColor> varied;  // the colours of varied points, in point order (cycled)
  bool vary = false;               // points take `varied` (c:varyColors on a chart that varies)
};

// The fill of point `index` of series `series`: its c:dPt fill, else its
// varied colour, else the series' fill.
ChartResult<ChartColor> point_colour(const ChartPalette& palette, std::size_t series, std::uint32_t index);

ChartResult<std::vector<ChartPath>> build_series_geometry(const PlotFamily& family, const PlotRect& plot,
                                                          DisplayBlanksAs blanks, const FamilyAxisScales& scales,
                                                          const ChartPalette& palette,
                                                          const std::vector<SeriesLook>* looks = nullptr);
ChartResult<std::vector<ChartPath>> build_series_geometry(const PlotFamily& family, const PlotRect& plot,
                                                          DisplayBlanksAs blanks, const FamilyAxisScales& scales,
                                                          const std::vector<ChartColor>& colours);
void emit_marker_paths(const std::vector<ChartPoint>& points, const ChartColor& colour, std::vector<ChartPath>& out);
// Markers of a symbol ("circle", "square", "diamond", "triangle", "x",
// "plus", "star", "dash", "dot") and size (in points).
void emit_symbol_marker_paths(const std::vector<ChartPoint>& points, std::string_view symbol, double size,
                              const ChartColor& colour, std::vector<ChartPath>& out);

// --- pie of pie and bar of pie

// The points a pie-of-pie or bar-of-pie shows in its second plot, in point
// order: the last points by position (c:splitPos of them; automatic: the
// last third, at least one), those below a value, those below a percent of
// the total, or those c:custSplit lists. Only points with a positive value
// are split; at least one stays in the first pie.
std::vector<std::uint32_t> of_pie_second_points(const OfPieLook& look, const SeriesValues& values);

// One slice of either pie, or one piece of the stacked bar.
struct OfPiePiece {
  std::vector<PathSegment> path;
  std::uint32_t point_index = 0;  // the "Other" slice: the point after the last
  bool second = false;            // in the second plot
  ChartPoint label_point, inner_point, outer_point;
};

// The drawing of a pie-of-pie or bar-of-pie in its plot: the first pie
// with the split points drawn as one "Other" slice facing the second plot,
// the second plot (a pie, or a stacked bar, the first point on top)
// beside it at c:secondPieSize percent of the first pie with c:gapWidth
// between, and the series lines from the edges of the "Other" slice to
// the second plot's top and bottom.
struct OfPieGeometry {
  std::vector<OfPiePiece> pieces;
  std::vector<std::uint32_t> second_points;
  std::uint32_t other_index = 0;
  double other_value = 0;  // the sum of the second plot's values
  double total = 0;        // the sum of every positive value
  PlotRect first, second;  // the first pie's square and the second plot's box
  std::vector<std::pair<ChartPoint, ChartPoint>> series_lines;
};
ChartResult<OfPieGeometry> build_of_pie_geometry(const PlotFamily& family, const OfPieLook& look,
                                                 const PlotRect& plot);
// Its marks: the slices and pieces in the points' colours (the "Other"
// slice in the colour of the point after the last), and the series lines
// when the chart has them.
ChartResult<std::vector<ChartPath>> of_pie_marks(const PlotFamily& family, const OfPieLook& look,
                                                 const PlotRect& plot, const ChartPalette& palette);
// Its data labels: every point's on its slice or piece, and the "Other"
// slice's, its category "Other" and its value the sum of the split points.
ChartResult<void> of_pie_labels(const PlotFamily& family, const OfPieLook& look, const PlotRect& plot,
                                std::vector<ChartLabel>& texts, const ChartTextStyle& style,
                                std::vector<std::string>* notes, const std::vector<SeriesLook>* looks);

// --- axis annotations and data labels

struct AxisAnnotations {
  std::vector<ChartPath> gridlines, axis_lines, tick_marks;
  std::vector<ChartLabel> texts;
};

// With a look, the axes' text styles, units, crossings and label skips.
// The labels of an axis whose format code is not drawn are General, with
// one note per code in `notes`. Category labels under (over) a horizontal
// axis stand level where the widest fits its category's band, else broken
// at their spaces onto up to kWrappedCategoryLines lines where every line
// fits, else turned 45 degrees below (above) the axis; `measure` measures
// them (without it, half the size per byte).
inline constexpr std::size_t kWrappedCategoryLines = 3;
ChartResult<AxisAnnotations> build_axis_annotations(const PlotFamily& family, const std::vector<ChartAxis>& axes,
                                                    const PlotRect& plot, DisplayBlanksAs blanks,
                                                    const ChartLook* look = nullptr,
                                                    std::vector<std::string>* notes = nullptr,
                                                    const LabelMeasure* measure = nullptr);
// Appends the data labels of the family to `texts`, in `style` unless a
// series' look (its label_text, a point's point_label_text) states another.
ChartResult<void> build_chart_geometry(const PlotFamily& family, const PlotRect& plot, DisplayBlanksAs blanks,
                                       const FamilyAxisScales& scales, std::vector<ChartLabel>& texts,
                                       const ChartTextStyle& style = {}, std::vector<std::string>* notes = nullptr,
                                       const std::vector<SeriesLook>* looks = nullptr);
// A number in a format code: General, fixed and optional decimals,
// thousands separators and scaling commas, percent, quoted and escaped
// literals, currency ([$...]) and other literal text, colour and condition
// brackets (ignored), and up to four sections (positive; negative; zero;
// text); a section with date or time parts shows the number as a serial day
// of the 1900 date system. Other codes (elapsed times, fractions,
// exponents) are refused.
ChartResult<std::string> format_number_with_code(std::string_view code, double value);
ChartResult<std::string> format_chart_number(const std::optional<NumberFormat>& format, double value);
// The same, a code that is refused giving General, with a note in `notes`
// (once per code).
std::string format_number_or_general(std::string_view code, double value, std::vector<std::string>* notes);
ChartResult<std::vector<std::pair<std::uint32_t, std::string>>> collect_series_category_texts(
    const ChartSeriesModel& series, const std::optional<NumberFormat>& format, std::vector<std::string>* notes = nullptr);

// --- legend

// The legend texts of a family: each series' first cached name, else
// "Series {n}" with its 1-based position.
std::vector<std::string> legend_entry_texts(const PlotFamily& family);

// One legend entry: its text and key paint, and the series or point it
// stands for.
struct LegendEntry {
  std::string text;
  ChartColor key;
  std::size_t series = 0;
  std::uint32_t point = 0;
};
// The legend entries of a drawn family: one per series, or, when its points
// vary in colour, one per category of its first series, in their colours;
// the entries c:legendEntry deletes are left out.
ChartResult<std::vector<LegendEntry>> legend_entries(const PlotFamily& family, const ChartPalette& palette,
                                                     const std::vector<std::uint32_t>& deleted);

struct LegendLayout {
  std::vector<PlotRect> keys;          // swatch squares, in series order
  std::vector<ChartPoint> label_origins;  // label pens, in series order
  PlotRect plot;                       // the plot rectangle left beside the legend
  PlotRect box;                        // the legend's own rectangle, around its entries
};

// Lays out entries whose labels measure `label_widths` at `font_size` in the
// frame `frame` (the plot rectangle `plot` when the legend overlays it).
ChartResult<LegendLayout> layout_legend(const LegendState& legend, const PlotRect& frame, const PlotRect& plot,
                                        const std::vector<double>& label_widths, double font_size);

// --- the whole chart

// In paint order: walls, gridlines, marks (clipped to `plot`), axis lines,
// tick marks, legend keys, texts (axis texts, data labels, legend labels).
// A chart whose look has a depth is drawn in it: bars as boxes (or the
// shape its c:shape names), lines as ribbons and areas as slabs behind the
// plot's front face, `plot`, with the floor and walls and the gridlines on
// them; a pie tilted, with its rim.
struct ChartDrawing {
  PlotRect plot;
  PlotRect clip;  // what the marks are clipped to: the plot, with room for whole markers at its edges
  std::optional<PlotRect> legend;  // the legend's rectangle, when it is drawn
  std::vector<ChartPath> walls;  // a 3-D chart's floor and walls, beneath the gridlines
  std::vector<ChartPath> gridlines, marks, axis_lines, tick_marks, legend_keys;
  std::vector<ChartLabel> texts;
  std::vector<std::string> notes;  // what is drawn other than the file says (a format drawn as General)
};

// The fills of a 3-D chart's floor and walls (none: outlined only).
struct DepthWallFills {
  std::optional<ChartColor> floor, side, back;
};

// Another family of a combination, drawn in the same plot: its chart view
// (that family with the axes it names), its look and its paints. Axes it
// shares with the first family are drawn once, scaled to both families'
// values; its own (a secondary value axis on the far side) are drawn too.
struct ChartCompanion {
  ChartSpace chart;
  ChartLook look;
  ChartPalette palette;
};

// What a drawing takes besides the chart and the frame size.
struct ChartDrawingInputs {
  std::vector<ChartCompanion> companions;  // the other families of a combination
  DepthWallFills walls;  // with look.depth
  ChartLook look;
  ChartPalette palette;
  LabelMeasure measure;  // absent: half the size per byte
  bool points_skipped = false;
};

// The chart's single typed family, or the error that keeps it from being
// drawn natively.
ChartResult<const PlotFamily*> drawable_plot_family(const ChartSpace& chart);

// A point of a series that the drawing leaves out because its cached value
// (in a scatter series its y or its x value) is not a finite number, or, in a
// category family, a category number of a series that is not finite.
struct SkippedChartPoint {
  std::optional<std::string> series_name;  // the series' first cached c:tx text
  std::uint32_t series_index = 0;          // its c:idx
  std::uint32_t point_index = 0;           // the c:pt idx
  bool category = false;                   // a category number, not a value
  bool operator==(const SkippedChartPoint&) const = default;
};

// The chart with every such point taken out of its series' caches, so that
// it is drawn as a point the cache does not hold (a gap in a line or area,
// no bar, slice, marker or label, and nothing in the axis scale or the pie
// total), and the points taken out, in series order and ascending point
// index. No copy when every cached number is finite (a chart read for
// editing always is).
std::optional<ChartSpace> without_nonfinite_points(const ChartSpace& chart, std::vector<SkippedChartPoint>& skipped);
// A category family on a date axis whose categories are dates (serial
// days) placed on the axis' timeline: one category per base unit (its
// c:baseTimeUnit; automatic: years when every date is a 1 January, months
// when every date is the first of a month, else days) from the first date
// to the last, each point in the category of its date (the last point of
// a category wins), the first series' categories every unit's first day.
// nullopt when the timeline is the chart's own point order (or there is no
// date axis, or it would take more categories than an axis annotates).
// Lines span the units that hold no date.
std::optional<ChartSpace> on_date_timeline(const ChartSpace& chart, const ChartLook& look);

// A scatter family whose x values are text (or absent) with its points at
// the positions 1 to n, as the authoring application places them (each
// point at its index plus one); nullopt when every scatter series has
// numeric x values.
std::optional<ChartSpace> with_scatter_positions(const ChartSpace& chart);

// The diagnostic of a point left out: `chart series "Sales" point 3 is not a
// finite number and is not drawn`; a series without a name by its index
// (`chart series 2 point 3 ...`); a category number as `category 3`.
std::string describe_skipped_chart_point(const SkippedChartPoint& point);

// The drawing of a chart in a frame of `width` by `height` points, with one
// colour per series and, when the chart has a legend, the measured width of
// each legend text (legend_entry_texts) at 9 points. `points_skipped` says
// that without_nonfinite_points took points out: a chart left with no mark
// is then drawn with its axes instead of refused.
ChartResult<ChartDrawing> build_chart_drawing(const ChartSpace& chart, double width, double height,
                                              const std::vector<ChartColor>& colours,
                                              const std::vector<double>& legend_label_widths,
                                              bool points_skipped = false);
// The drawing with the chart's look: its title, text cascade, point
// colours, legend entries and axis settings, the plot rectangle left by the
// measured title, legend and axis labels.
ChartResult<ChartDrawing> build_chart_drawing(const ChartSpace& chart, double width, double height,
                                              const ChartDrawingInputs& inputs);

}  // namespace kavlo::chart
