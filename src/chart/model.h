// The chart model: one chart part (c:chartSpace) as typed records for what
// the chart code reads and edits, with everything else kept as its source
// text at a slot among the typed siblings, so that the writer puts it back
// where it stood. A model is plain data: it holds no view into the package.
//
// Slots: a fragment's slot says after which typed sibling it is written;
// fragments of one slot keep their order. Each reader gives its element's
// slot table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "chart/error.h"
#include "dml/shape_properties.h"
#include "dml/text/model.h"

namespace kavlo::chart {

// (qualified name, value with references resolved), in source order.
using Attribute = std::pair<std::string, std::string>;
using Attributes = std::vector<Attribute>;

// One kept child (its verbatim source text) and its slot.
struct Fragment {
  std::string bytes;
  std::uint32_t slot = 0;
  bool operator==(const Fragment&) const = default;
};
using Fragments = std::vector<Fragment>;

// The namespace bindings in force at an element, in scope order, one per
// prefix (the empty prefix for a default namespace). Every chart scope
// starts with c, a and r bound to their fixed namespaces.
using NamespaceScope = std::vector<std::pair<std::string, std::string>>;

// What a scalar element (one whose meaning is its val) carries besides val:
// its other attributes and its non-element content, each node as its XML.
struct ScalarElement {
  Attributes attributes;
  std::vector<std::string> content;
  bool operator==(const ScalarElement&) const = default;
};

// c:numFmt.
struct NumberFormat {
  std::string format_code;
  bool source_linked = false;
  Attributes attributes;  // other than formatCode and sourceLinked
  std::vector<std::string> content;
  bool operator==(const NumberFormat&) const = default;
};

// An element held as its start-tag attributes and verbatim children (all
// at slot 0).
struct ChartSubtree {
  Attributes attributes;
  Fragments children;
  bool operator==(const ChartSubtree&) const = default;
};

// c:title of the chart or an axis: kept whole; rich_text is set only by
// chart authoring (the writer then writes c:tx/c:rich from it).
struct ChartTitle {
  ChartSubtree element;
  std::optional<dml::text::TextBody> rich_text;
};

// Where an element stands in the part it was read from: the "<" of its
// start tag to just past its end tag, as byte offsets.
struct ByteSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

enum class LegendPosition : std::uint8_t { Right, Left, Top, Bottom, TopRight };
enum class DisplayBlanksAs : std::uint8_t { Gap, Zero, Span };

struct LegendState {
  bool present = false;
  bool overlay = false;
  LegendPosition position = LegendPosition::Right;
  bool operator==(const LegendState&) const = default;
};

// c:legend: written back from its name, attributes and children alone;
// state is derived from c:legendPos and c:overlay among the children.
struct ChartLegend {
  std::string element_name = "c:legend";
  Attributes attributes;
  Fragments children;
  LegendState state;
  // Set by a read of a whole chart part, for the legend edits that splice
  // the part there.
  struct Source {
    ByteSpan element;            // c:legend
    std::string qualified_name;  // of its tag as written
    bool empty = false;          // an empty-element tag
    std::optional<ByteSpan> position, overlay;  // c:legendPos, c:overlay
    // Where a new c:legendPos or c:overlay goes in schema order: the start
    // of the first child that follows it there, else of the end tag (the
    // element's start for an empty-element tag).
    std::size_t position_insert = 0, overlay_insert = 0;
  };
  std::optional<Source> source;
};

// A text-only element (c:f, c:v, c:formatCode, c:separator): its text,
// attributes, and comments and processing instructions at slot 0 (before
// the text) or 1 (after it).
struct TextElement {
  std::string text;
  Attributes attributes;
  Fragments fragments;
  bool operator==(const TextElement&) const = default;
};

// A kept start tag: its ordinary attributes, and the bindings of its scope
// other than c, a and r as ("xmlns:p" or "xmlns", URI) pairs.
struct ChartStartTag {
  Attributes attributes;
  Attributes namespace_bindings;
  bool operator==(const ChartStartTag&) const = default;
};

// --- references and point caches

struct CachePoint {
  Attributes attributes;  // other than idx
  Fragments fragments;    // 0 before c:v, 1 after it
  Attributes value_attributes;
  Fragments value_fragments;
  bool operator==(const CachePoint&) const = default;
};

// c:strCache or c:numCache bookkeeping.
struct PointCache {
  std::vector<std::uint32_t> point_indexes;  // strictly increasing, below point_count
  std::uint32_t point_count = 0;
  bool from_part = false;
  bool format_code_absent = false;
  std::vector<CachePoint> points;
  Attributes attributes;
  ScalarElement point_count_source;
  Attributes format_code_attributes;
  Fragments format_code_fragments;
  // Number cache: 0 before everything, 1 after c:formatCode, 2 after
  // c:ptCount, 3 + k after point k. String cache: 0, 1 after c:ptCount,
  // 2 + k after point k.
  Fragments fragments;
  bool operator==(const PointCache&) const = default;
};

struct StringReference {
  TextElement formula;
  std::vector<std::string> texts;
  PointCache cache;
  Attributes attributes;  // without xmlns:c
  Fragments fragments;    // 0 before c:f, 1 after it, 2 after the cache
  bool operator==(const StringReference&) const = default;
};

struct NumberReference {
  TextElement formula;
  std::string format_code = "General";
  std::vector<double> values;
  PointCache cache;
  Attributes attributes;
  Fragments fragments;
  bool operator==(const NumberReference&) const = default;
};

// A data wrapper (c:tx, c:cat, c:val, c:xVal, c:yVal, c:bubbleSize).
struct ChartDataSource {
  std::variant<StringReference, NumberReference> reference;
  Attributes attributes;
  Fragments fragments;  // 0 before the reference, 1 after it
  bool operator==(const ChartDataSource&) const = default;
};

// --- data labels

enum class DataLabelPosition : std::uint8_t { BestFit, Bottom, Center, InsideBase, InsideEnd, Left, OutsideEnd, Right, Top };

// One flag of c:dLbls: its value and its element when it was read.
struct LabelFlag {
  bool value = false;
  std::optional<ScalarElement> source;
  bool operator==(const LabelFlag&) const = default;
};

// c:dLbls. Slots 0 to 9 (see the reader).
struct DataLabels {
  ChartStartTag start_tag;
  Fragments fragments;
  std::optional<NumberFormat> number_format;
  std::optional<TextElement> separator;
  std::optional<DataLabelPosition> label_position;
  std::optional<ScalarElement> label_position_source;
  LabelFlag show_legend_key, show_value, show_category_name, show_series_name, show_percent, show_bubble_size;
  bool operator==(const DataLabels&) const = default;
};

// --- series

// A typed data point (only series built from caller data carry them; a
// c:dPt read from a part stays a fragment at slot 4).
struct ChartDataPoint {
  std::uint32_t idx = 0;
  dml::ShapeProperties shape_properties;
};

struct ChartSeriesModel {
  std::uint32_t idx = 0;
  ScalarElement idx_source;
  std::uint32_t order = 0;
  ScalarElement order_source;
  std::optional<ChartDataSource> tx;  // a StringReference
  std::optional<dml::ShapeProperties> shape_properties;
  std::vector<ChartDataPoint> data_points;
  std::optional<DataLabels> data_labels;
  std::optional<ChartDataSource> category_source;
  ChartDataSource value_source;  // a NumberReference
  std::optional<ChartDataSource> bubble_size_source;
  Fragments fragments;  // slots 0 to 8
  ChartStartTag start_tag;
  bool tx_retained = false;
  bool category_retained = false;
  bool bubble_size_retained = false;
  bool xy_form = false;
  bool read_from_part = false;
  // Set by a read of a whole chart part, for the data edits that splice
  // the part there: the c:ser element and the reference element (c:strRef
  // or c:numRef) of its name, values and categories.
  std::optional<ByteSpan> element_span, tx_span, value_span, category_span;
};

// --- axes

enum class AxisKind : std::uint8_t { Category, Value, Date, Series };  // catAx valAx dateAx serAx
enum class AxisPosition : std::uint8_t { Bottom, Left, Right, Top };
enum class TickMark : std::uint8_t { Cross, In, None, Out };
enum class TickLabelPosition : std::uint8_t { High, Low, NextTo, None };
enum class AxisOrientation : std::uint8_t { MinMax, MaxMin };

// A scalar with its value text as written (axis ids keep their text).
struct IdSource {
  ScalarElement element;
  std::string text;
};

struct ScaledValue {
  double value = 0;
  ScalarElement source;
};

struct AxisScaling {
  std::optional<ScaledValue> log_base;
  AxisOrientation orientation = AxisOrientation::MinMax;
  std::optional<ScalarElement> orientation_source;
  std::optional<ScaledValue> max;
  std::optional<ScaledValue> min;
  Attributes attributes;
  Fragments fragments;  // slots 0 to 4
};

struct Gridlines {
  std::optional<dml::ShapeProperties> shape_properties;
  Attributes attributes;
  Fragments fragments;  // 0 before c:spPr, 1 after it
};

struct ChartAxis {
  AxisKind kind = AxisKind::Category;
  std::optional<AxisKind> parsed_kind;
  std::int64_t id = 0;
  std::optional<IdSource> id_source;
  AxisScaling scaling;
  bool deleted = false;
  std::optional<ScalarElement> deleted_source;
  AxisPosition position = AxisPosition::Bottom;
  std::optional<ScalarElement> position_source;
  std::optional<Gridlines> major_gridlines;
  std::optional<Gridlines> minor_gridlines;
  std::optional<ChartTitle> title;
  std::optional<NumberFormat> number_format;
  TickMark major_tick_mark = TickMark::None;
  std::optional<ScalarElement> major_tick_mark_source;
  TickMark minor_tick_mark = TickMark::None;
  std::optional<ScalarElement> minor_tick_mark_source;
  TickLabelPosition tick_label_position = TickLabelPosition::NextTo;
  std::optional<ScalarElement> tick_label_position_source;
  std::optional<dml::ShapeProperties> shape_properties;
  std::optional<dml::text::TextBody> text_properties;
  std::int64_t crosses_axis = 0;
  std::optional<IdSource> crosses_axis_source;
  ChartStartTag start_tag;
  Fragments fragments;  // slots 0 to 14
};

// --- plot area

enum class PlotFamilyKind : std::uint8_t { Bar, Line, Pie, Doughnut, Area, Scatter, Radar };
enum class BarDirection : std::uint8_t { Bar, Col };
enum class BarGrouping : std::uint8_t { Clustered, PercentStacked, Stacked, Standard };
enum class LineGrouping : std::uint8_t { PercentStacked, Stacked, Standard };
enum class ScatterStyle : std::uint8_t { Line, LineMarker, Marker, None, Smooth, SmoothMarker };
enum class RadarStyle : std::uint8_t { Filled, Marker, Standard };

// The typed view of one supported plot family; only the fields of its kind
// mean anything.
struct PlotFamily {
  PlotFamilyKind kind = PlotFamilyKind::Bar;
  // bar
  BarDirection direction = BarDirection::Col;
  BarGrouping bar_grouping = BarGrouping::Clustered;
  std::uint16_t gap_width = 150;
  std::int8_t overlap = 0;
  // line and area
  LineGrouping grouping = LineGrouping::Standard;
  // line
  bool marker = false;
  bool smooth = false;
  // pie and doughnut
  std::uint16_t first_slice_angle = 0;
  std::uint8_t hole_size = 50;
  // scatter, radar
  ScatterStyle scatter_style = ScatterStyle::LineMarker;
  RadarStyle radar_style = RadarStyle::Standard;
  std::vector<std::int64_t> axis_ids;  // two for the axis-owning kinds
  std::optional<DataLabels> data_labels;
  std::vector<ChartSeriesModel> series;
  // Set only on the copy that a drawing makes after leaving out the points
  // whose cached number is not finite: a value range with no value left is
  // then the range of an empty chart instead of a failure.
  bool nonfinite_points_left_out = false;
};

bool owns_axes(PlotFamilyKind kind);
// "barChart", "lineChart", ...
std::string_view family_local_name(PlotFamilyKind kind);

// What the writer needs to reproduce a family element read from a part.
struct PlotFamilySource {
  enum class Option : std::uint8_t {
    BarDir, Grouping, GapWidth, Overlap, Marker, Smooth, FirstSliceAng, HoleSize, Style, Count
  };
  Attributes attributes;  // ordinary attributes, then declarations other than c, a, r
  Fragments retained;
  std::vector<IdSource> axis_id_sources;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> series_keys;  // (idx, order)
  std::vector<std::int64_t> axis_ids;
  std::optional<ScalarElement> options[static_cast<int>(Option::Count)];
  PlotFamilyKind kind = PlotFamilyKind::Bar;  // the element it was read from

  std::optional<ScalarElement>& option(Option o) { return options[static_cast<int>(o)]; }
  const std::optional<ScalarElement>& option(Option o) const { return options[static_cast<int>(o)]; }
};

struct PlotArea {
  Attributes attributes;
  // Typed: the children that are neither the family nor an axis (slot 0
  // before the family, 1 after it, k + 2 after axis k). Opaque: every child
  // node at slot 0.
  Fragments retained;
  NamespaceScope namespaces;
  std::vector<PlotFamilySource> family_sources;
  std::vector<ChartAxis> axes;
  std::optional<std::vector<PlotFamily>> families;  // absent: opaque

  bool typed() const { return families.has_value(); }
};

// --- chart and chart space

struct ChartElement {
  Attributes attributes;
  std::optional<ChartTitle> title;
  bool auto_title_deleted = false;
  std::optional<ScalarElement> auto_title_deleted_source;
  PlotArea plot_area;
  std::optional<ChartLegend> legend;
  bool plot_vis_only = true;
  std::optional<ScalarElement> plot_vis_only_source;
  DisplayBlanksAs display_blanks_as = DisplayBlanksAs::Gap;
  std::optional<ScalarElement> display_blanks_as_source;
  Fragments fragments;  // slots 0 to 13
  // Set by a read of a whole chart part: where c:plotArea stands, after
  // which a new legend goes.
  std::optional<ByteSpan> plot_area_span;
};

struct ChartSpace {
  Attributes namespace_declarations;  // without xmlns:c, xmlns:a, xmlns:r
  Attributes attributes;
  std::optional<dml::ShapeProperties> shape_properties;
  std::optional<dml::text::TextBody> text_properties;
  ChartElement chart;
  Fragments fragments;  // slots 0 to 14
  // What the read saw of the embedded workbook's reference: the r:id of
  // each c:externalData in order (nothing for one without), or the fault
  // of reading it, and whether the part declared a document type.
  std::vector<ChartResult<std::optional<std::string>>> external_data_ids;
  bool document_type_declared = false;
};

}  // namespace kavlo::chart
