// A new chart from caller data: the chart part and the workbook that holds
// its data, one worksheet "Sheet1" with the categories in column A and one
// column per series from B on, names in row 1 and values from row 2.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "chart/data.h"
#include "chart/frame.h"
#include "chart/names.h"
#include "chart/readers.h"
#include "chart/writer.h"
#include "xlsx/cells.h"
#include "xlsx/new_workbook.h"
#include "xml/writer.h"

namespace kavlo::chart {

namespace {

constexpr std::int64_t kFirstAxisId = 48650112;
constexpr std::int64_t kSecondAxisId = 48672768;
constexpr std::string_view kSheet = "Sheet1";

ChartAxis new_axis(AxisKind kind, std::int64_t id, AxisPosition position, std::int64_t crosses) {
  ChartAxis axis;
  axis.kind = kind;
  axis.id = id;
  axis.position = position;
  axis.crosses_axis = crosses;
  axis.deleted_source = ScalarElement{};
  return axis;
}

// The workbook checks of a new chart, with the workbook's own messages.
ChartResult<void> check_workbook_plan(const xlsx::NewWorkbookPlan& plan) {
  if (auto named = xlsx::validate_sheet_name(plan.sheet); !named) return std::unexpected(map_workbook_error(named.error()));
  if (plan.columns.size() > xlsx::kWorksheetColumns)
    return std::unexpected(map_workbook_error(xlsx::WorkbookError::TooManyColumns{plan.columns.size()}));
  std::uint64_t references = 0;
  constexpr std::uint64_t kMaxReferences = std::numeric_limits<std::uint32_t>::max();
  const auto add = [&](std::uint64_t n) -> ChartResult<void> {
    references = references > std::numeric_limits<std::uint64_t>::max() - n ? std::numeric_limits<std::uint64_t>::max()
                                                                              : references + n;
    if (references > kMaxReferences)
      return std::unexpected(map_workbook_error(xlsx::WorkbookError::TooManySharedStrings{references}));
    return {};
  };
  KAVLO_TRY(add(plan.columns.size()));
  for (std::size_t c = 0; c < plan.columns.size(); ++c) {
    const auto& column = plan.columns[c];
    if (const auto* numbers = std::get_if<xlsx::NumberColumn>(&column)) {
      if (numbers->values.size() > xlsx::kWorksheetRows - 1)
        return std::unexpected(map_workbook_error(xlsx::WorkbookError::TooManyValues{c, numbers->values.size()}));
      for (std::size_t i = 0; i < numbers->values.size(); ++i)
        if (!std::isfinite(numbers->values[i]))
          return std::unexpected(map_workbook_error(xlsx::WorkbookError::NonfiniteNumber{c, i + 2}));
    } else {
      const auto& texts = std::get<xlsx::TextColumn>(column);
      if (texts.values.size() > xlsx::kWorksheetRows - 1)
        return std::unexpected(map_workbook_error(xlsx::WorkbookError::TooManyValues{c, texts.values.size()}));
    }
  }
  for (const auto& column : plan.columns)
    if (const auto* texts = std::get_if<xlsx::TextColumn>(&column)) KAVLO_TRY(add(texts->values.size()));
  return {};
}

// A solid fill (or, with `outline`, a solid outline) of the colour.
ChartResult<dml::ShapeProperties> palette_properties(const std::array<std::uint8_t, 3>& rgb, bool outline) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string colour;
  for (const std::uint8_t c : rgb) {
    colour += kHex[c >> 4];
    colour += kHex[c & 15];
  }
  const std::string fill = "<a:solidFill><a:srgbClr val=\"" + colour + "\"/></a:solidFill>";
  const std::string text = "<c:spPr>" + (outline ? "<a:ln>" + fill + "</a:ln>" : fill) + "</c:spPr>";
  return read_chart_shape_properties(text, new_chart_scope());
}

// An axis title: the text, one paragraph per line, then the layout and the
// overlay flag.
ChartResult<ChartTitle> axis_title(std::string_view text) {
  std::string xml = "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/>";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    KAVLO_TRY(check_chart_text_characters(line, "c:title/c:tx/c:rich/a:p/a:r/a:t"));
    if (line.empty()) {
      xml += "<a:p/>";
    } else {
      xml += "<a:p><a:r><a:t>";
      xml::append_escaped(xml, line, xml::kEscapeQuotes);
      xml += "</a:t></a:r></a:p>";
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  xml += "</c:rich></c:tx><c:layout/><c:overlay val=\"0\"/></c:title>";
  return read_chart_title(xml);
}

std::string name_formula(std::uint64_t column) {
  return xlsx::quote_sheet_name(kSheet) + "!$" + xlsx::column_letters(column) + "$1";
}

// The embedded workbook of a new chart: the categories (x values for a
// scatter chart) in the first column, each series in one after it.
xlsx::NewWorkbookPlan workbook_plan(const ChartDataSet& data, bool scatter, const std::vector<double>& x_values) {
  xlsx::NewWorkbookPlan plan;
  plan.sheet = std::string(kSheet);
  plan.columns.reserve(data.series.size() + 1);
  if (scatter) plan.columns.emplace_back(xlsx::NumberColumn{"Category", x_values, std::nullopt});
  else plan.columns.emplace_back(xlsx::TextColumn{"Category", data.categories});
  for (const ChartDataSeries& s : data.series)
    plan.columns.emplace_back(xlsx::NumberColumn{s.name, s.values, data.number_format});
  return plan;
}

// The series of a new chart, each naming its values, name and categories
// in the workbook the plan writes.
ChartResult<std::vector<ChartSeriesModel>> new_series(PlotFamilyKind family, const ChartDataSet& data,
                                                     const xlsx::NewWorkbookPlan& plan,
                                                     const std::vector<double>& x_values) {
  const bool scatter = family == PlotFamilyKind::Scatter;
  const std::string format = data.number_format.value_or("General");
  const std::string category_formula = *xlsx::value_range_formula(plan, 0);
  std::vector<ChartSeriesModel> out;
  out.reserve(data.series.size());
  for (std::size_t j = 0; j < data.series.size(); ++j) {
    const ChartDataSeries& s = data.series[j];
    ChartSeriesModel model;
    auto values = build_number_reference(*xlsx::value_range_formula(plan, j + 1), format, s.values);
    KAVLO_TRY(values);
    model.value_source.reference = std::move(*values);
    auto name = build_string_reference(name_formula(j + 1), {s.name});
    KAVLO_TRY(name);
    model.tx = ChartDataSource{std::move(*name), {}, {}};
    if (scatter) {
      auto x = build_number_reference(category_formula, "General", x_values);
      KAVLO_TRY(x);
      model.category_source = ChartDataSource{std::move(*x), {}, {}};
    } else {
      auto categories = build_string_reference(category_formula, data.categories);
      KAVLO_TRY(categories);
      model.category_source = ChartDataSource{std::move(*categories), {}, {}};
    }
    model.idx = static_cast<std::uint32_t>(j);
    model.order = static_cast<std::uint32_t>(j);
    model.xy_form = scatter;
    // A reader that misses c:smooth draws a smoothed line: a new line or
    // scatter series says it is not smoothed.
    if (family == PlotFamilyKind::Line || scatter) model.fragments.push_back(Fragment{"<c:smooth val=\"0\"/>", 7});
    out.push_back(std::move(model));
  }
  return out;
}

// The palette's colours: one a series, and one a point for the single
// series of a bar, pie or doughnut chart.
ChartResult<void> apply_palette(PlotFamilyKind family, const ChartDataSet& data, PlotFamily& plot) {
  if (data.palette.empty()) return {};
  const bool outline =
      family == PlotFamilyKind::Line || family == PlotFamilyKind::Scatter || family == PlotFamilyKind::Radar;
  const std::size_t p = data.palette.size();
  for (std::size_t j = 0; j < plot.series.size(); ++j) {
    auto properties = palette_properties(data.palette[j % p], outline);
    KAVLO_TRY(properties);
    plot.series[j].shape_properties = std::move(*properties);
  }
  const bool by_point = family == PlotFamilyKind::Bar || family == PlotFamilyKind::Pie ||
                        family == PlotFamilyKind::Doughnut;
  if (by_point && plot.series.size() == 1)
    for (std::size_t k = 0; k < data.categories.size(); ++k) {
      auto properties = palette_properties(data.palette[k % p], false);
      KAVLO_TRY(properties);
      plot.series[0].data_points.push_back(ChartDataPoint{static_cast<std::uint32_t>(k), std::move(*properties)});
    }
  return {};
}

// What a new family of each kind states.
void set_family_defaults(PlotFamily& plot) {
  switch (plot.kind) {
    case PlotFamilyKind::Bar:
      plot.direction = BarDirection::Col;
      plot.bar_grouping = BarGrouping::Clustered;
      plot.overlap = 0;
      plot.gap_width = 150;
      break;
    case PlotFamilyKind::Line:
      // Lines with markers: the family says so.
      plot.grouping = LineGrouping::Standard;
      plot.marker = true;
      break;
    case PlotFamilyKind::Area: plot.grouping = LineGrouping::Standard; break;
    case PlotFamilyKind::Pie:
    case PlotFamilyKind::Doughnut: {
      plot.first_slice_angle = 0;
      plot.hole_size = 50;
      // Every flag is written, so that a reader that takes a missing flag
      // as set shows the percentage alone.
      DataLabels labels;
      for (LabelFlag* flag : {&labels.show_legend_key, &labels.show_value, &labels.show_category_name,
                              &labels.show_series_name, &labels.show_percent, &labels.show_bubble_size})
        flag->source = ScalarElement{};
      labels.show_percent.value = true;
      plot.data_labels = std::move(labels);
      break;
    }
    case PlotFamilyKind::Scatter: plot.scatter_style = ScatterStyle::LineMarker; break;
    case PlotFamilyKind::Radar: plot.radar_style = RadarStyle::Standard; break;
  }
}

// The category (or x) and value axes of a new chart, with their titles and
// the value axis' number format.
ChartResult<void> add_new_axes(const ChartDataSet& data, bool scatter, PlotFamily& plot, PlotArea& area) {
  plot.axis_ids = {kFirstAxisId, kSecondAxisId};
  area.axes.push_back(new_axis(scatter ? AxisKind::Value : AxisKind::Category, kFirstAxisId, AxisPosition::Bottom,
                               kSecondAxisId));
  area.axes.push_back(new_axis(AxisKind::Value, kSecondAxisId, AxisPosition::Left, kFirstAxisId));
  if (data.category_axis_title) {
    auto title = axis_title(*data.category_axis_title);
    KAVLO_TRY(title);
    area.axes.front().title = std::move(*title);
  }
  if (data.value_axis_title) {
    auto title = axis_title(*data.value_axis_title);
    KAVLO_TRY(title);
    area.axes.back().title = std::move(*title);
  }
  if (data.number_format) {
    NumberFormat f;
    f.format_code = *data.number_format;
    if (f.format_code.empty()) return std::unexpected(invalid_attribute("c:numFmt", "formatCode", ""));
    KAVLO_TRY(check_chart_text_characters(f.format_code, "c:numFmt/@formatCode"));
    area.axes.back().number_format = std::move(f);
  }
  return {};
}

// The chart space a new chart's plot area goes into, its workbook related
// under `workbook_id`.
std::string chart_space_skeleton(std::string_view workbook_id) {
  std::string skeleton = "<c:chartSpace xmlns:c=\"";
  skeleton += kChartMlNamespace;
  skeleton += "\" xmlns:a=\"";
  skeleton += kDrawingMlNamespace;
  skeleton += "\" xmlns:r=\"";
  skeleton += kRelationshipsNamespace;
  skeleton += "\"><c:chart><c:plotArea/></c:chart><c:externalData r:id=\"";
  skeleton += workbook_id;
  skeleton += "\"><c:autoUpdate val=\"0\"/></c:externalData></c:chartSpace>";
  return skeleton;
}

}  // namespace

ChartResult<NewChartParts> build_chart_from_data(PlotFamilyKind family, const ChartDataSet& data,
                                                 std::string_view workbook_id) {
  KAVLO_TRY(validate_chart_data(family, data));
  const bool scatter = family == PlotFamilyKind::Scatter;
  std::vector<double> x_values;
  if (scatter) {
    x_values.reserve(data.categories.size());
    for (const std::string& c : data.categories) x_values.push_back(*parse_chart_double(c));
  }
  const xlsx::NewWorkbookPlan plan = workbook_plan(data, scatter, x_values);
  KAVLO_TRY(check_workbook_plan(plan));
  KAVLO_TRY(check_chart_data_readable(data));

  PlotFamily plot;
  plot.kind = family;
  auto series = new_series(family, data, plan, x_values);
  KAVLO_TRY(series);
  plot.series = std::move(*series);
  KAVLO_TRY(apply_palette(family, data, plot));
  set_family_defaults(plot);
  PlotArea area;
  area.namespaces = new_chart_scope();
  if (owns_axes(family)) KAVLO_TRY(add_new_axes(data, scatter, plot, area));
  KAVLO_TRY(validate_plot_family(plot));
  // A new doughnut states its hole size: a reader that misses c:holeSize
  // takes another size than the 50 the model holds. A new pie or doughnut
  // varies its slices' colours, and says so for readers that take a
  // missing c:varyColors as false.
  if (family == PlotFamilyKind::Doughnut || family == PlotFamilyKind::Pie) {
    PlotFamilySource source;
    source.kind = family;
    if (family == PlotFamilyKind::Doughnut) source.option(PlotFamilySource::Option::HoleSize) = ScalarElement{};
    source.retained.push_back(Fragment{"<c:varyColors val=\"1\"/>", 0});
    area.family_sources.push_back(std::move(source));
  }
  area.families = std::vector<PlotFamily>{std::move(plot)};

  auto space = read_chart_space(chart_space_skeleton(workbook_id));
  KAVLO_TRY(space);
  space->chart.plot_area = std::move(area);
  space->chart.auto_title_deleted = true;
  if (data.series.size() >= 2 || family == PlotFamilyKind::Pie || family == PlotFamilyKind::Doughnut) {
    ChartLegend legend;
    legend.state.present = true;
    space->chart.legend = std::move(legend);
  }
  auto chart = write_chart_space(*space);
  KAVLO_TRY(chart);
  auto workbook = xlsx::write_new_chart_workbook(plan);
  if (!workbook) return std::unexpected(map_workbook_error(workbook.error()));
  return NewChartParts{std::move(*chart), std::move(*workbook)};
}

}  // namespace kavlo::chart
