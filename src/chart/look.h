// What a drawing reads of a chart beyond the editing model: a 3-D plot
// family read as its flat family, the titles, the text cascade, the point
// and plot-area paints, the legend's entries and the axis settings that the
// model keeps as source text. Nothing here changes the model.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chart/error.h"
#include "chart/model.h"
#include "dml/color.h"
#include "dml/color_map.h"
#include "dml/shape_properties.h"
#include "dml/text/model.h"
#include "dml/theme/theme.h"

namespace kavlo::chart {

// The chart with its one 3-D plot family (c:bar3DChart, c:line3DChart,
// c:area3DChart, c:pie3DChart) read as the flat family of the same data,
// its series axis and third axis id left out; `family` is then set to the
// 3-D family's local name. nullopt for every other plot area (and for one
// whose flat reading fails: it stays the placeholder it was, and `error`,
// when given, says why).
// The chart with its plot area read again, for drawing, from `children`
// (the plot area's children as text, in its namespaces): nullopt where the
// read fails (`error`, when given, says why) or leaves it opaque.
std::optional<ChartSpace> with_drawing_plot_area(const ChartSpace& chart, std::string_view children,
                                                 std::string* error = nullptr);

std::optional<ChartSpace> flat_chart_view(const ChartSpace& chart, std::string& family, std::string* error = nullptr);

// The automatic title of a chart of several series whose c:title has no
// text.
inline constexpr std::string_view kAutomaticChartTitle = "Chart Title";

// How a bubble chart sizes its bubbles: each point's size (per series,
// by point index), c:bubbleScale (percent of the default size) and
// c:sizeRepresents (the bubble's area, or its width).
struct BubbleLook {
  std::vector<std::map<std::uint32_t, double>> sizes;
  double scale = 100;
  bool by_width = false;
  bool show_negative = false;
};

// A bubble chart (its one c:bubbleChart) read as the scatter of its points
// with markers alone, its sizes in `bubbles`; nullopt for every other plot
// area (or one that cannot be read so).
std::optional<ChartSpace> bubble_chart_view(const ChartSpace& chart, BubbleLook& bubbles);

// A combination plot area (several of the bar, line, area, scatter and
// radar families) as one chart view per family, in their order: the plot
// area with that family and the axes it names; empty for every other plot
// area, and for one whose families cannot each be read so.
std::vector<ChartSpace> combination_views(const ChartSpace& chart);

// The outer levels of multi-level categories (c:multiLvlStrRef), the
// level next to the innermost first: each its groups, by the index of the
// first category a group spans, with its text.
using CategoryLevels = std::vector<std::vector<std::pair<std::uint32_t, std::string>>>;

// The chart with each series' multi-level categories read as their
// innermost level (a string reference), the first such series' outer
// levels in `levels`; nullopt when no series has them.
std::optional<ChartSpace> with_category_levels(const ChartSpace& chart, CategoryLevels& levels);

// Face, size, weight, style and colour of one chart text. The face "+mn-lt"
// is the theme's minor Latin font.
struct ChartTextStyle {
  std::string family = "+mn-lt";
  double size = 10;
  bool bold = false;
  bool italic = false;
  std::optional<dml::ColorChoice> color;
  bool operator==(const ChartTextStyle&) const = default;
};

// `base` with what the run properties state laid over it.
ChartTextStyle apply_run_properties(ChartTextStyle base, const dml::text::RunProperties& run);
// `base` with the default run properties of a body's first paragraph laid
// over it (the c:txPr form); `base` itself without a body.
ChartTextStyle cascade_text_style(ChartTextStyle base, const dml::text::TextBody* body);

// A title as drawn: its lines, each run's text joined, in the style of its
// first run over the cascade.
struct ChartTitleLook {
  std::vector<std::string> lines;
  ChartTextStyle style;
  bool overlay = false;
  double rotation = 0;  // degrees clockwise, from a:bodyPr/@rot
  std::optional<double> stated_rotation;  // the same, when a:bodyPr states a rot
  // c:layout/c:manualLayout in edge mode: the title's top-left corner as
  // fractions of the chart's width and height.
  std::optional<double> x, y;
};

enum class AxisCrossing : std::uint8_t { AutoZero, Min, Max, At };

// A line as the file paints it (resolved by the drawing's caller): its
// colour and width, or hidden (a:noFill).
struct LinePaint {
  double red = 0, green = 0, blue = 0, alpha = 1;
  double width = 0;  // points; 0: the default width
  bool hidden = false;
  std::vector<double> dash;  // on and off lengths in multiples of the width; empty: solid
};

// How a stock chart marks its categories: a line from the lowest to the
// highest value (c:hiLowLines), and a bar from the first series' value to
// the last's (c:upDownBars), light where the last is higher, dark where
// lower. The paints are the file's (resolved by the caller).
struct StockLook {
  bool high_low = false;
  bool up_down = false;
  double gap_width = 150;
  std::optional<dml::ShapeProperties> high_low_properties, up_properties, down_properties;
  // Resolved: the high-low line's paint and the bars' fills (a fill as a
  // paint of its colour, hidden for a:noFill).
  std::optional<LinePaint> high_low_line, up_fill, down_fill;
};

// A stock chart (its one c:stockChart) read as the line chart of its
// series, its high-low lines and up-down bars in `stock`; nullopt for
// every other plot area.
std::optional<ChartSpace> stock_chart_view(const ChartSpace& chart, StockLook& stock);

// How a pie-of-pie or bar-of-pie chart (c:ofPieChart) splits its points:
// which points leave the first pie for the second plot (c:splitType and
// c:splitPos, or c:custSplit's points), that plot's kind and size, the gap
// between the two plots and the series lines joining them.
struct OfPieLook {
  bool bar = false;                 // c:ofPieType bar: the second plot is one stacked bar
  std::string split_type = "auto";  // auto, cust, percent, pos, val
  std::optional<double> split_position;
  std::vector<std::uint32_t> custom_points;  // c:custSplit/c:secondPiePt
  double second_size = 75;  // c:secondPieSize: percent of the first pie's diameter
  double gap_width = 150;   // c:gapWidth: percent of half the second plot's height
  bool series_lines = false;
  std::optional<dml::ShapeProperties> series_line_properties;
  std::optional<LinePaint> series_line;  // resolved by the caller
};

// A pie-of-pie or bar-of-pie chart (its one c:ofPieChart) read as the pie
// of its series, the split in `of_pie`; nullopt for every other plot area
// (and for one whose pie cannot be read: `error`, when given, says why).
std::optional<ChartSpace> of_pie_chart_view(const ChartSpace& chart, OfPieLook& of_pie, std::string* error = nullptr);

// How a surface chart (its one c:surfaceChart or c:surface3DChart) is
// drawn: its grid of values (categories across, series in depth) coloured
// in bands of the value axis' major unit, each band in its c:bandFmt's
// paint; as band outlines alone when it is a wireframe; in depth for the
// 3-D family (unless its view looks straight down), else seen from above
// (its contour).
struct SurfaceLook {
  bool wireframe = false;
  bool depth = false;
  bool series_axis_deleted = false;
  bool series_reversed = false;  // the series axis runs from its last series (c:orientation maxMin)
  std::map<std::uint32_t, dml::ShapeProperties> band_properties;  // c:bandFmt/c:spPr by c:idx
  // Resolved by the caller: the band edges, lowest first, and each band's
  // fill and line (its own line, else unset).
  std::vector<double> edges;
  std::vector<LinePaint> fills;
  std::vector<std::optional<LinePaint>> lines;
  ChartTextStyle series_text;  // the series names' text: the category axis' labels (set by the caller)
};

// A surface chart read as the line chart of its series, what draws it as
// a surface in `surface`; nullopt for every other plot area.
std::optional<ChartSpace> surface_chart_view(const ChartSpace& chart, SurfaceLook& surface);

struct AxisLook {
  std::optional<double> major_unit;
  AxisCrossing crosses = AxisCrossing::AutoZero;
  double crosses_at = 0;
  std::uint32_t tick_label_skip = 0;  // 0: automatic
  // The tick labels' turn as c:txPr states it (a:bodyPr rot, or vert as a
  // quarter turn), degrees clockwise; nullopt: automatic.
  std::optional<double> label_rotation;
  std::optional<ChartTitleLook> title;
  ChartTextStyle text;  // tick labels
  double length = 0;    // the drawn length of the axis in points, once laid out (0: not yet)
  std::optional<LinePaint> line, gridlines;  // set by the caller from c:spPr and c:majorGridlines/c:spPr
  bool categories_on_ticks = false;           // a value axis' c:crossBetween midCat
  std::string base_time_unit;                 // a date axis' c:baseTimeUnit: "days", "months", "years"; "": automatic
};

struct ChartMarkerLook {
  std::optional<std::string> symbol;  // c:symbol/@val: "none", "circle", "square", ...
  std::optional<double> size;
  std::optional<dml::ShapeProperties> shape_properties;
};

struct SeriesLook {
  std::map<std::uint32_t, dml::ShapeProperties> points;  // c:dPt/c:spPr by c:idx
  std::optional<ChartMarkerLook> marker;
  std::optional<bool> smooth;
  // The text of its data labels (its c:dLbls/c:txPr over the family's) and
  // of the points whose c:dLbl states its own; unset until the look is read.
  std::optional<ChartTextStyle> label_text;
  std::map<std::uint32_t, ChartTextStyle> point_label_text;
  // How far a pie's slices stand out from its middle, in percent of its
  // radius: the series' c:explosion and each c:dPt's own.
  double explosion = 0;
  std::map<std::uint32_t, double> point_explosions;
};

// A c:manualLayout in edge mode: a rectangle as fractions of the chart's
// width and height; `inner` when it places the plot itself (c:layoutTarget
// inner), else the plot with its axis labels.
struct ManualLayout {
  double x = 0, y = 0, width = 0, height = 0;
  bool inner = false;
  bool operator==(const ManualLayout&) const = default;
};

// How a 3-D chart is viewed and built (c:view3D, the family's c:gapDepth
// and c:shape, the floor and walls), for the families drawn in depth.
struct DepthLook {
  double rot_x = 15;  // degrees the view looks down
  double rot_y = 20;  // degrees the view turns about the vertical
  double perspective = 30;  // 0..240: how far away parts shrink (without right-angle axes)
  bool right_angles = true;  // c:rAngAx (absent from a c:view3D: false): the front face stays a rectangle
  double depth_percent = 100;
  double height_percent = 100;
  double gap_depth = 150;
  std::string shape = "box";  // box, cylinder, cone, coneToMax, pyramid, pyramidToMax
  std::optional<dml::ShapeProperties> floor, side_wall, back_wall;
  bool depth_axis_labels = false;  // a c:serAx shown with its labels (set by the caller: depth_axis_shown)
};

// Whether a chart's depth axis (c:serAx) is drawn with its labels: there,
// not deleted, its labels not turned off.
bool depth_axis_shown(const ChartSpace& chart);

// c:view3D and the floor and walls of a chart, over the defaults of a
// family drawn in depth (a pie looks down 30 degrees and turns not).
DepthLook read_depth_look(const ChartSpace& chart, bool pie);

struct ChartLook {
  ChartTextStyle text;  // the chart space's c:txPr over the defaults
  std::optional<ChartTitleLook> title;  // stated or automatic
  bool vary_colors = false;
  std::vector<SeriesLook> series;  // per series of the drawn family
  std::optional<dml::ShapeProperties> plot_area_properties;
  std::optional<ManualLayout> plot_layout;  // the plot area's c:layout, when it places the plot
  ChartTextStyle legend_text;
  std::optional<dml::ShapeProperties> legend_properties;  // the legend's c:spPr
  std::optional<ManualLayout> legend_layout;  // the legend's c:layout in edge mode (width and height 0 when not stated)
  std::vector<std::uint32_t> legend_deleted;  // c:legendEntry indexes with c:delete true
  std::vector<AxisLook> axes;  // in the order of the plot area's axes
  ChartTextStyle data_label_text;
  bool depth_flattened = false;  // a 3-D family drawn flat (its axes take no padding)
  std::optional<DepthLook> depth;  // a 3-D family drawn in depth (set by the caller)
  std::optional<BubbleLook> bubbles;  // a bubble chart drawn from its scatter view (set by the caller)
  std::optional<StockLook> stock;     // a stock chart drawn from its line view (set by the caller)
  std::optional<OfPieLook> of_pie;    // a pie-of-pie or bar-of-pie drawn from its pie view (set by the caller)

  std::optional<SurfaceLook> surface;  // a surface chart drawn from its line view (set by the caller)
  CategoryLevels category_levels;     // drawn in rows below the innermost categories (set by the caller)
  std::uint32_t style = 2;       // c:style (1..48): which palette series take without their own paint
};

// A c:clrMapOvr's colour map: its twelve attributes, each naming a slot;
// nullopt when one is missing or names no slot.
std::optional<dml::ColorMap> read_color_map_override(std::string_view bytes);

// The theme a theme override part (a:themeOverride: a colour, font and
// format scheme) gives a chart: `base` with the schemes the override
// states in place of its own; nullopt when the part cannot be read.
std::optional<dml::theme::Theme> read_theme_override(std::string_view bytes, const dml::theme::Theme* base);

// A chart colour style part (cs:colorStyle): its colours, the variations
// laid over them on each later round, and its method ("cycle": the colours
// in turn, each round in the next variation; the linear and darker methods
// shade the first colour).
struct ChartColourStyle {
  std::string method = "cycle";
  std::vector<dml::ColorChoice> colours;
  std::vector<std::vector<dml::ColorTransform>> variations;
  bool operator==(const ChartColourStyle&) const = default;
};

// The colour style a part's bytes hold; nullopt for a part that is not
// one or holds no colour (the chart then takes its c:style palette).
std::optional<ChartColourStyle> read_chart_colour_style(std::string_view bytes);

// The palette of a chart style: 0 the theme's accents in turn (colourful),
// 1..6 shades of that accent, 7 shades of grey.
int style_palette(std::uint32_t style);

// A series' first cached c:tx text.
std::optional<std::string> first_series_name(const ChartSeriesModel& series);

// The look of a chart whose plot area is typed. A setting that cannot be
// read is left at its default: the look never refuses a chart.
ChartLook read_chart_look(const ChartSpace& chart);

}  // namespace kavlo::chart
