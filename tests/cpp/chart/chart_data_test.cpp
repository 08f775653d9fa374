// Chart data: validation of caller data, the reference builders, the row
// resizing of formula ranges, the workbook error texts, creation from data,
// the projection and the data replacement with its refusals.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart/data.h"
#include "chart/readers.h"
#include "chart/writer.h"
#include "chart_fixture.h"
#include "opc/error.h"

namespace {

using namespace kavlo::chart;
using namespace chart_fixture;
namespace xlsx = kavlo::xlsx;

// NaN compares unequal to itself, so no test below can check it with EXPECT_EQ on the value. They
// use std::isnan, or compare the text of the refusal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sets only the categories, the series and the number format. Axis titles and palette keep their
// defaults, so a test that needs them assigns them on the returned set.
ChartDataSet data_of(std::vector<std::string> categories, std::vector<ChartDataSeries> series,
                     std::optional<std::string> format = std::nullopt) {
  ChartDataSet d;
  d.categories = std::move(categories);
  d.series = std::move(series);
  d.number_format = std::move(format);
  return d;
}

// The literal is joined to a std::string made from the view, because operator+ does not take a
// string_view in the language versions before C++26.
std::string authoring(std::string_view message) { return "ChartML chart authoring has invalid value: " + std::string(message); }

// One row of the refusal table. The field expected holds the complete error text, or "ok" when the
// data must be accepted, and name is printed when the row fails.
struct ValidationCase {
  const char* name;
  PlotFamilyKind family;
  ChartDataSet data;
  std::string expected;
};

// Some rows break two rules at once to pin down which is reported first. The pie row has two
// series, a NaN and 2 values for 1 category, yet only the series count is named. The row "count
// before NaN" has 3 values for 2 categories and must report the count. The category " 1" is quoted
// unchanged, hence the double space in its message.
TEST(ChartDataValidation, TableOfRefusals) {
  const std::vector<ValidationCase> cases = {
      {"no category", PlotFamilyKind::Bar, data_of({}, {{"S", {}}}), authoring("at least one category is required")},
      {"no series", PlotFamilyKind::Bar, data_of({"a"}, {}), authoring("at least one series is required")},
      {"pie two series before values", PlotFamilyKind::Pie, data_of({"a"}, {{"S", {kNaN, 1}}, {"T", {1}}}),
       authoring("pie and doughnut charts require exactly one series")},
      {"doughnut two series", PlotFamilyKind::Doughnut, data_of({"a"}, {{"S", {1}}, {"T", {1}}}),
       authoring("pie and doughnut charts require exactly one series")},
      {"count before NaN", PlotFamilyKind::Bar, data_of({"a", "b"}, {{"S", {1, kNaN, 3}}}),
       authoring("series S has 3 values for 2 categories")},
      {"NaN", PlotFamilyKind::Line, data_of({"a", "b"}, {{"S", {1, kNaN}}}), authoring("series S contains a nonfinite value")},
      {"infinity in second series", PlotFamilyKind::Area, data_of({"a"}, {{"S", {1}}, {"T", {-kInf}}}),
       authoring("series T contains a nonfinite value")},
      {"scatter blank", PlotFamilyKind::Scatter, data_of({" 1"}, {{"S", {1}}}),
       authoring("scatter category  1 is not a finite number")},
      {"scatter comma", PlotFamilyKind::Scatter, data_of({"1,5"}, {{"S", {1}}}),
       authoring("scatter category 1,5 is not a finite number")},
      {"scatter inf", PlotFamilyKind::Scatter, data_of({"inf"}, {{"S", {1}}}),
       authoring("scatter category inf is not a finite number")},
      {"scatter NaN", PlotFamilyKind::Scatter, data_of({"NaN"}, {{"S", {1}}}),
       authoring("scatter category NaN is not a finite number")},
      {"empty format", PlotFamilyKind::Bar, data_of({"a"}, {{"S", {1}}}, ""), "ChartML c:formatCode has invalid value: "},
      {"scatter numbers pass", PlotFamilyKind::Scatter, data_of({"1e3", "-0.5", "+2"}, {{"S", {1, 2, 3}}}), "ok"},
      {"percent format passes", PlotFamilyKind::Bar, data_of({"a"}, {{"S", {1}}}, "0.00%"), "ok"},
      {"text categories need not be numbers for bar", PlotFamilyKind::Bar, data_of({"x"}, {{"S", {1}}}), "ok"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after one has failed.
  for (const ValidationCase& c : cases) EXPECT_EQ(outcome(validate_chart_data(c.family, c.data)), c.expected) << c.name;
}

// U+0001 is not a legal character in XML 1.0, not even as a reference, so such a format could not
// be written to the part. The test requires a refusal but leaves the wording open.
TEST(ChartDataValidation, FormatWithForbiddenCharacterFails) {
  EXPECT_NE(outcome(validate_chart_data(PlotFamilyKind::Bar, data_of({"a"}, {{"S", {1}}}, std::string("0\x01")))), "ok");
}

TEST(ChartDataBuilders, References) {
  auto s = build_string_reference("Sheet1!$A$2", {"a", "b"});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->texts.size(), 2u);
  // A cache built from caller data must not be marked as one read from a part.
  EXPECT_FALSE(s->cache.from_part);
  // A formula of nothing but blanks counts as invalid. The message repeats it as given, so three
  // spaces follow the colon: one from the message and two from the formula.
  EXPECT_EQ(outcome(build_string_reference("  ", {"a"})), "ChartML c:strRef/c:f has invalid value:   ");
  EXPECT_NE(outcome(build_string_reference("Sheet1!$A$2", {std::string("\x02")})), "ok");
  EXPECT_EQ(outcome(build_number_reference("Sheet1!$A$2", "", {1})), "ChartML c:formatCode has invalid value: ");
  // The builder refuses a NaN by itself, without relying on validate_chart_data having run first,
  // and names the c:v element the number was meant for.
  EXPECT_EQ(outcome(build_number_reference("Sheet1!$A$2", "0", {kNaN})), "ChartML c:v has invalid value: NaN");
  EXPECT_EQ(outcome(build_number_reference("", "0", {1})), "ChartML c:numRef/c:f has invalid value: ");
}

// The new last row is the first row plus the count minus one, here 2 + 10 - 1 = 11. The old last
// row 5 plays no part in the result.
TEST(ChartDataRows, Resizing) {
  const xlsx::ChartFormulaRange range{"Sheet1", 1, 2, 5};
  auto grown = check_chart_data_rows(range, 10);
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->last_row, 11u);
  EXPECT_EQ(outcome(check_chart_data_rows(range, 0)), authoring("empty chart data range"));
  // A start on the last worksheet row leaves room for one value: 1048576 + 2 - 1 = 1048577 is one
  // row too far.
  EXPECT_EQ(outcome(check_chart_data_rows(xlsx::ChartFormulaRange{"Sheet1", 0, 1048576, 1048576}, 2)),
            authoring("unsupported chart workbook edit: chart range exceeds worksheet bounds"));
  // With the first row at the largest 64-bit value, adding one would wrap to 0 and pass a plain
  // bounds check. The overflow has to be detected before that comparison, and it has its own text.
  EXPECT_EQ(outcome(check_chart_data_rows(
                xlsx::ChartFormulaRange{"Sheet1", 0, std::numeric_limits<std::uint64_t>::max(), 1}, 2)),
            authoring("chart data row overflow"));
}

// The limits in these texts leave different room for the caller. A column holds 1048575 values
// because its first row is taken by the heading, out of 1048576 rows. The shared-string row uses
// 4294967296, which is 2 to the power 32 and so the first count that no longer fits in a u32.
TEST(ChartDataWorkbookErrors, EveryKindHasItsText) {
  using E = xlsx::WorkbookError;
  const std::vector<std::pair<E, std::string>> cases = {
      {E::invalid_sheet_name("empty"), "invalid worksheet name: empty"},
      {E::NoColumns{}, "a workbook must contain at least one column"},
      {E::TooManyColumns{16385}, "workbook has 16385 columns, exceeding the SpreadsheetML limit of 16384"},
      {E::NonfiniteNumber{2, 7}, "column 2, row 7 contains a nonfinite number"},
      {E::TooManyValues{0, 1048576}, "column 0 has 1048576 values, exceeding the SpreadsheetML limit of 1048575"},
      {E::TooManySharedStrings{4294967296}, "workbook has 4294967296 shared-string references, exceeding the u32 limit"},
      {E::unsupported("no room"), "unsupported chart workbook edit: no room"},
      {E::Xml{"bad tag"}, "SpreadsheetML XML error: bad tag"},
      {E::Io{"disk"}, "SpreadsheetML I/O error: disk"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(map_workbook_error(error).message(), authoring(text));
  // Only the prefix is compared, since the rest of the message is the package error's own text. A
  // change of wording there should not break this test.
  const std::string package = map_workbook_error(E::opc(kavlo::opc::OpcError::part_not_found("/x"))).message();
  EXPECT_TRUE(package.starts_with(authoring("SpreadsheetML package error: "))) << package;
}

TEST(ChartDataComparisons, FormatsAndSeries) {
  // An absent format stands for exactly "General". The comparison is case-sensitive, so the
  // lower-case spelling is a different format.
  EXPECT_TRUE(number_format_matches(std::nullopt, "General"));
  EXPECT_FALSE(number_format_matches(std::nullopt, "general"));
  EXPECT_TRUE(number_format_matches(std::string("0.0"), "0.0"));
  EXPECT_FALSE(number_format_matches(std::string("0.0"), "0.00"));
  const std::vector<ChartDataSeries> nan = {{"S", {1, kNaN}}};
  // The same vector is passed on both sides and still counts as different, because its NaN is not
  // equal to itself. Data with a NaN therefore never passes as unchanged.
  EXPECT_FALSE(series_data_equal(nan, nan, 1));
  // The two zeros differ in their sign bit but compare equal as doubles, so a change of that sign
  // alone is no change of data.
  EXPECT_TRUE(series_data_equal({{"S", {0.0}}}, {{"S", {-0.0}}}, 1));
  EXPECT_FALSE(series_data_equal({{"S", {1}}}, {{"T", {1}}}, 1));
  EXPECT_FALSE(series_data_equal({{"S", {1}}}, {{"S", {1, 2}}}, 1));
  EXPECT_EQ(integer_conversion_error().message(), authoring("out of range integral type conversion attempted"));
}

// --- creation

TEST(ChartCreation, BarChartLayoutAndProjection) {
  // Row 1 holds the series names, column A the categories and column B the first series. Three
  // categories therefore fill rows 2 to 4, which gives the ranges checked below.
  auto parts = build_chart_from_data(PlotFamilyKind::Bar, data_of({"a", "b", "c"}, {{"Only", {1, 2, 3}}}), "rId7");
  ASSERT_TRUE(parts) << parts.error().message();
  const std::string& xml = parts->chart;
  EXPECT_NE(xml.find("<c:f>Sheet1!$B$1</c:f>"), std::string::npos);
  EXPECT_NE(xml.find("<c:f>Sheet1!$A$2:$A$4</c:f>"), std::string::npos);
  EXPECT_NE(xml.find("<c:f>Sheet1!$B$2:$B$4</c:f>"), std::string::npos);
  EXPECT_NE(xml.find("<c:externalData r:id=\"rId7\"><c:autoUpdate val=\"0\"/></c:externalData>"), std::string::npos);
  // The chart with a single series is written without a legend element.
  EXPECT_EQ(xml.find("<c:legend"), std::string::npos);
  EXPECT_EQ(outcome(classify_chart_type(xml)), "ok");
  EXPECT_EQ(classify_chart_type(xml).value(), 51);
  auto view = project_chart_series_data(xml);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->family, PlotFamilyKind::Bar);
  EXPECT_EQ(view->data.categories, (std::vector<std::string>{"a", "b", "c"}));
  // The caller gave no format, so the projection must report none rather than a default such as
  // "General".
  EXPECT_FALSE(view->data.number_format);
  // "PK" are the first two bytes of a zip package, which is what an xlsx workbook is.
  EXPECT_TRUE(parts->workbook.starts_with("PK"));
}

// The categories are the texts "1" and "2" because scatter refuses categories that are not
// numbers, and one data set has to serve all the families. Each chart is read back twice, once for
// its type value and once for its family.
TEST(ChartCreation, EveryFamilyClassifiesAsItsCreationValue) {
  const std::vector<std::pair<PlotFamilyKind, int>> families = {
      {PlotFamilyKind::Bar, 51},   {PlotFamilyKind::Line, 65},    {PlotFamilyKind::Pie, 5},   {PlotFamilyKind::Doughnut, -4120},
      {PlotFamilyKind::Area, 1},   {PlotFamilyKind::Scatter, 74}, {PlotFamilyKind::Radar, 81}};
  for (const auto& [family, value] : families) {
    auto parts = build_chart_from_data(family, data_of({"1", "2"}, {{"S", {3, 4}}}), "rId1");
    ASSERT_TRUE(parts) << parts.error().message();
    auto type = classify_chart_type(parts->chart);
    ASSERT_TRUE(type) << type.error().message();
    EXPECT_EQ(*type, value);
    auto view = project_chart_series_data(parts->chart);
    ASSERT_TRUE(view) << view.error().message();
    EXPECT_EQ(view->family, family);
  }
}

TEST(ChartCreation, DoughnutWritesItsHoleSizeAndPieNone) {
  for (const PlotFamilyKind family : {PlotFamilyKind::Doughnut, PlotFamilyKind::Pie}) {
    auto parts = build_chart_from_data(family, data_of({"a", "b"}, {{"S", {3, 4}}}), "rId1");
    ASSERT_TRUE(parts) << parts.error().message();
    const bool doughnut = family == PlotFamilyKind::Doughnut;
    // The end tag is part of the searched text, so this also checks that c:holeSize is the last
    // child of the doughnut family.
    EXPECT_EQ(parts->chart.find("<c:holeSize val=\"50\"/></c:doughnutChart>") != std::string::npos, doughnut);
    EXPECT_EQ(parts->chart.find("holeSize") != std::string::npos, doughnut);
    auto space = read_chart_space(parts->chart);
    ASSERT_TRUE(space) << space.error().message();
    // The model gives 50 for the pie too, although its part has no c:holeSize. The value alone
    // thus cannot tell whether the element was there, and a writer going by it alone would add one
    // to a pie. The byte comparison below catches that.
    EXPECT_EQ((*space->chart.plot_area.families)[0].hole_size, 50);
    // Written again from its model, the part keeps the element it had.
    auto again = write_chart_space(*space);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, parts->chart);
  }
}

TEST(ChartCreation, WorkbookLimitsAreReportedBeforeTheChart) {
  ChartDataSet wide = data_of({"a"}, {});
  // The categories take a column of their own, so 16384 series need 16385 columns, one over the
  // limit. With one value per category the data itself is well formed, and only the workbook limit
  // can refuse it.
  wide.series.assign(16384, ChartDataSeries{"S", {1}});
  EXPECT_EQ(outcome(build_chart_from_data(PlotFamilyKind::Bar, wide, "rId1")),
            authoring("workbook has 16385 columns, exceeding the SpreadsheetML limit of 16384"));
  // Both columns are one value too long for the 1048575 rows below the heading. The category
  // column, number 0, is the one reported.
  ChartDataSet tall = data_of(std::vector<std::string>(1048576, "c"), {{"S", std::vector<double>(1048576, 1.0)}});
  EXPECT_EQ(outcome(build_chart_from_data(PlotFamilyKind::Bar, tall, "rId1")),
            authoring("column 0 has 1048576 values, exceeding the SpreadsheetML limit of 1048575"));
}

// Counting columns from 0, the categories are column 0 and series j is column j + 1. Series 24 is
// the last with a single letter, Z, and series 25 is column 26, written AA. A range of one row
// keeps its two-ended form, $AA$2:$AA$2.
TEST(ChartCreation, TwentySixthSeriesUsesColumnAA) {
  ChartDataSet d = data_of({"a"}, {});
  for (int j = 0; j < 26; ++j) d.series.push_back({"S" + std::to_string(j), {double(j)}});
  auto parts = build_chart_from_data(PlotFamilyKind::Line, d, "rId1");
  ASSERT_TRUE(parts);
  EXPECT_NE(parts->chart.find("<c:f>Sheet1!$AA$1</c:f>"), std::string::npos);
  EXPECT_NE(parts->chart.find("<c:f>Sheet1!$AA$2:$AA$2</c:f>"), std::string::npos);
}

TEST(ChartCreation, AxisTitlesAndPalette) {
  ChartDataSet d = data_of({"a", "b"}, {{"S", {1, 2}}});
  d.category_axis_title = "Month";
  // The line break must split the title into two paragraphs, and the ampersand must be escaped in
  // the XML.
  d.value_axis_title = "Sales\n& costs";
  d.palette = {{0x11, 0x22, 0x33}, {0xAA, 0xBB, 0xCC}};
  auto parts = build_chart_from_data(PlotFamilyKind::Bar, d, "rId1");
  ASSERT_TRUE(parts) << parts.error().message();
  const std::string& xml = parts->chart;
  EXPECT_NE(xml.find("<a:t>Month</a:t>"), std::string::npos);
  EXPECT_NE(xml.find("<a:p><a:r><a:t>Sales</a:t></a:r></a:p><a:p><a:r><a:t>&amp; costs</a:t></a:r></a:p>"),
            std::string::npos);
  EXPECT_NE(xml.find("<c:layout/><c:overlay val=\"0\"/></c:title>"), std::string::npos);
  // One bar series: the series and each of its points take palette colours.
  EXPECT_NE(xml.find("srgbClr val=\"112233\""), std::string::npos);
  EXPECT_NE(xml.find("<c:dPt><c:idx val=\"1\"/>"), std::string::npos);
  // The second palette colour has no second series to go to here, so it can only reach the part
  // through a point.
  EXPECT_NE(xml.find("srgbClr val=\"AABBCC\""), std::string::npos);
  EXPECT_TRUE(project_chart_series_data(xml));
  ChartDataSet lines = data_of({"a"}, {{"S", {1}}, {"T", {2}}});
  // Small components check the zero padding: 1, 2, 3 must be written as 010203. On a line chart
  // the colour belongs to the stroke inside a:ln, and the points get no c:dPt of their own.
  lines.palette = {{1, 2, 3}};
  auto line = build_chart_from_data(PlotFamilyKind::Line, lines, "rId1");
  ASSERT_TRUE(line) << line.error().message();
  EXPECT_NE(line->chart.find("<a:ln><a:solidFill><a:srgbClr val=\"010203\"/>"), std::string::npos) << line->chart;
  EXPECT_EQ(line->chart.find("<c:dPt>"), std::string::npos);
  ChartDataSet bad = data_of({"a"}, {{"S", {1}}});
  bad.value_axis_title = std::string("x\x01");
  EXPECT_NE(outcome(build_chart_from_data(PlotFamilyKind::Bar, bad, "rId1")), "ok");
}

// --- projection

TEST(ChartProjection, SparseCachesAndNames) {
  // The cache announces 3 points but stores only those with index 0 and 2. A category gap has to
  // come back as an empty string at its own place, so that later entries do not move up.
  const std::string cat = str_ref("Sheet1!$A$2:$A$4", pt(0, "x") + pt(2, "z"), "3");
  // The announced 5 values outnumber the 3 categories on purpose. The values must keep their own
  // length, with NaN at the indexes 1, 2 and 4 that have no point.
  const std::string val = num_ref("Sheet1!$B$2:$B$6", pt(0, "1") + pt(3, "4"), "5", "<c:formatCode>0.00%</c:formatCode>");
  // The name stands directly in c:tx as a c:v instead of coming through a reference with a cache.
  const std::string ser = series("<c:tx><c:v>Sales</c:v></c:tx><c:cat>" + cat + "</c:cat><c:val>" + val + "</c:val>");
  auto view = project_chart_series_data(chart_part(plot_area(bar_family(ser) + axes())));
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_EQ(view->data.categories, (std::vector<std::string>{"x", "", "z"}));
  ASSERT_EQ(view->data.series.size(), 1u);
  EXPECT_EQ(view->data.series[0].name, "Sales");
  const auto& v = view->data.series[0].values;
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0], 1);
  EXPECT_TRUE(std::isnan(v[1]) && std::isnan(v[2]) && std::isnan(v[4]));
  EXPECT_EQ(v[3], 4);
  EXPECT_EQ(view->data.number_format, "0.00%");
}

TEST(ChartProjection, Refusals) {
  // A series without any c:cat beside one that has categories counts as a mismatch. The projection
  // holds one category list for the whole chart, so it refuses rather than choosing one.
  const std::string no_cat = series("<c:tx>" + str_ref("Sheet1!$C$1", pt(0, "T")) + "</c:tx><c:val>" + kValues + "</c:val>", 1);
  EXPECT_EQ(outcome(project_chart_series_data(chart_part(plot_area(bar_family(series() + no_cat) + axes())))),
            authoring("chart series use different category or X vectors"));
  // One point is stored, but the announced count is one more than the 1048576 rows of a worksheet.
  // The count itself has to be refused, as a gap-filled vector would be sized from it.
  const std::string big = series("<c:cat>" + kCategories + "</c:cat><c:val>" +
                                 num_ref("Sheet1!$B$2:$B$3", pt(0, "1"), "1048577") + "</c:val>");
  EXPECT_EQ(outcome(project_chart_series_data(chart_part(plot_area(bar_family(big) + axes())))),
            "ChartML ptCount has invalid @val: 1048577");
}

// --- replacement

ChartDataSet three() {
  // The nine values are all distinct, so series or rows that were swapped would show. Each call
  // builds a fresh, equal set, which the test for unchanged data relies on.
  return data_of({"a", "b", "c"}, {{"S1", {1, 2, 3}}, {"S2", {4, 5, 6}}, {"S3", {7, 8, 9}}});
}

TEST(ChartReplacement, MoreAndFewerSeriesReadBack) {
  auto made = build_chart_from_data(PlotFamilyKind::Bar, data_of({"x", "y"}, {{"S1", {1, 2}}}), "rId1");
  ASSERT_TRUE(made);
  // Goes from one series and two rows to three and three. Column A holds the categories, so S3
  // lands in column D, rows 2 to 4.
  auto more = replace_chart_data(made->chart, made->workbook, three());
  ASSERT_TRUE(more) << more.error().message();
  auto view = project_chart_series_data(more->chart);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->data.series.size(), 3u);
  EXPECT_EQ(view->data.series[2].name, "S3");
  EXPECT_NE(more->chart.find("<c:f>Sheet1!$D$2:$D$4</c:f>"), std::string::npos);
  // Starts from the chart and the workbook of the previous replacement, taken together. The two
  // describe the same cells and have to be passed on as a pair.
  auto fewer = replace_chart_data(more->chart, more->workbook, data_of({"z"}, {{"One", {5}}}));
  ASSERT_TRUE(fewer) << fewer.error().message();
  view = project_chart_series_data(fewer->chart);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->data.series.size(), 1u);
  EXPECT_EQ(view->data.categories, std::vector<std::string>{"z"});
}

TEST(ChartReplacement, TheModelKeepsWhereEachSeriesStandsAndTheNewPartsModel) {
  for (const PlotFamilyKind family : {PlotFamilyKind::Bar, PlotFamilyKind::Scatter}) {
    auto made = build_chart_from_data(family, data_of({"1", "2"}, {{"S1", {1, 2}}, {"S2", {3, 4}}}), "rId1");
    ASSERT_TRUE(made) << made.error().message();
    // A comment before the chart moves every offset: the spans follow.
    const std::string part = "<!-- moved -->" + made->chart;
    auto space = read_chart_space(part);
    ASSERT_TRUE(space) << space.error().message();
    const auto& series = space->chart.plot_area.families->front().series;
    ASSERT_EQ(series.size(), 2u);
    // Cuts out the bytes a span covers, from start up to but not including end. An absent span
    // gives "none", so the checks below fail with readable text instead of dereferencing an empty
    // optional.
    const auto text = [&](const std::optional<ByteSpan>& span) {
      return span ? part.substr(span->start, span->end - span->start) : std::string("none");
    };
    // Scatter keeps its categories as X numbers, so their reference is a c:numRef where a bar
    // chart has a c:strRef.
    const std::string reference = family == PlotFamilyKind::Scatter ? "<c:numRef>" : "<c:strRef>";
    for (const ChartSeriesModel& s : series) {
      EXPECT_TRUE(text(s.element_span).starts_with("<c:ser ")) << text(s.element_span);
      EXPECT_TRUE(text(s.element_span).ends_with("</c:ser>")) << text(s.element_span);
      EXPECT_TRUE(text(s.tx_span).starts_with("<c:strRef>") && text(s.tx_span).ends_with("</c:strRef>"));
      EXPECT_TRUE(text(s.value_span).starts_with("<c:numRef>") && text(s.value_span).ends_with("</c:numRef>"));
      EXPECT_TRUE(text(s.category_span).starts_with(reference)) << text(s.category_span);
    }
    // The replacement splices there, and hands back the model its read-back gave.
    auto workbook = kavlo::base::SharedBytes(made->workbook);
    // The spans in the model are offsets into this very text, so part and space must belong
    // together. The new data has one series fewer and one row more than the old, which makes the
    // splice both remove and grow. Its categories are numeric to suit the scatter pass.
    auto replaced = replace_read_chart_data(part, *space, std::string("rId1"), workbook,
                                            data_of({"5", "6", "7"}, {{"T", {7, 8, 9}}}));
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_TRUE(replaced->chart.starts_with("<!-- moved -->"));
    ASSERT_TRUE(replaced->chart_model);
    // The returned model is compared with a fresh reading of the returned bytes, so a model left
    // over from before the splice would be noticed.
    auto kept = project_chart_space(*replaced->chart_model);
    auto again = project_chart_series_data(replaced->chart);
    ASSERT_TRUE(kept && again);
    EXPECT_EQ(kept->data.categories, again->data.categories);
    ASSERT_EQ(kept->data.series.size(), 1u);
    EXPECT_EQ(kept->data.series[0].values, (std::vector<double>{7, 8, 9}));
  }
}

// Equal data must give back both inputs byte for byte, the workbook included, instead of a rebuilt
// package that merely means the same.
TEST(ChartReplacement, EqualDataGivesTheInputsBack) {
  auto made = build_chart_from_data(PlotFamilyKind::Line, three(), "rId1");
  ASSERT_TRUE(made);
  auto same = replace_chart_data(made->chart, made->workbook, three());
  ASSERT_TRUE(same);
  EXPECT_EQ(same->chart, made->chart);
  EXPECT_EQ(same->workbook, made->workbook);
}

TEST(ChartReplacement, Refusals) {
  auto made = build_chart_from_data(PlotFamilyKind::Bar, three(), "rId1");
  ASSERT_TRUE(made);
  // Apart from the title this is the data the chart already holds. The refusal must come even so,
  // rather than the inputs being handed back as unchanged.
  ChartDataSet titled = three();
  titled.value_axis_title = "Y";
  EXPECT_EQ(outcome(replace_chart_data(made->chart, made->workbook, titled)),
            authoring("replace_data changes chart data, not axis titles or palette"));
  // A chart part without c:externalData.
  const std::string bare = chart_part();
  EXPECT_EQ(outcome(replace_chart_data(bare, made->workbook, three())), authoring("chart has no embedded workbook reference"));
  // A series on another worksheet.
  std::string other = made->chart;
  // This is the name cell of S2. Only its sheet name, 6 characters long, is overwritten, so the
  // other formulas still point to Sheet1. One stray reference is enough for the refusal, even with
  // data equal to the chart's.
  const auto at = other.find("Sheet1!$C$1");
  ASSERT_NE(at, std::string::npos);
  other.replace(at, 6, "Other1");
  EXPECT_EQ(outcome(replace_chart_data(other, made->workbook, three())),
            authoring("series formula refers to a different worksheet"));
  // A workbook that is not a package.
  EXPECT_TRUE(outcome(replace_chart_data(made->chart, "not a zip", data_of({"q"}, {{"S1", {1}}})))
                  .starts_with(authoring("SpreadsheetML package error: ")));
}

// --- legend

TEST(ChartLegend, InsertEditRemove) {
  const std::string base = chart_part();
  auto state = read_chart_legend(base);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->present);
  // Nothing but presence is asked for, so the new legend gets position r and overlay 0. The
  // inserted element declares the c prefix itself and does not depend on a declaration around it.
  auto added = set_chart_legend_bytes(base, LegendRequest{true, std::nullopt, std::nullopt});
  ASSERT_TRUE(added);
  EXPECT_NE(added->find("</c:plotArea><c:legend xmlns:c=\"" + kC + "\"><c:legendPos val=\"r\"/><c:overlay val=\"0\"/></c:legend>"),
            std::string::npos);
  // An empty optional in a request means keep. Here the legend stays and only its position
  // changes.
  auto moved = set_chart_legend_bytes(*added, LegendRequest{std::nullopt, LegendPosition::Top, std::nullopt});
  ASSERT_TRUE(moved);
  EXPECT_EQ(read_chart_legend(*moved)->position, LegendPosition::Top);
  // Removal must restore the exact bytes from before the insertion, without leftover white space
  // or declarations.
  auto removed = set_chart_legend_bytes(*moved, LegendRequest{false, std::nullopt, std::nullopt});
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, base);
  // Keep on a chart without a legend changes nothing.
  auto kept = set_chart_legend_bytes(base, LegendRequest{std::nullopt, LegendPosition::Bottom, true});
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, base);
}

TEST(ChartLegend, ScalarRewriteKeepsOtherAttributesAndOrder) {
  const std::string part =
      chart_part("", "<c:legend><c:legendPos val=\"r\" x=\"1\"/><c:layout/><c:txPr><a:bodyPr/><a:p/></c:txPr></c:legend>");
  auto edited = set_chart_legend_bytes(part, LegendRequest{std::nullopt, LegendPosition::Top, true});
  ASSERT_TRUE(edited) << edited.error().message();
  // The rewritten c:legendPos keeps x and puts val last. The c:overlay that had to be added goes
  // after c:layout and before c:txPr, and only this new element carries a namespace declaration.
  EXPECT_NE(edited->find("<c:legendPos x=\"1\" val=\"t\"/><c:layout/><c:overlay xmlns:c=\"" + kC + "\" val=\"1\"/><c:txPr>"),
            std::string::npos)
      << *edited;
}

// A missing c:legendPos or c:overlay is inserted before the first child the
// schema puts after it, else before the end tag; an empty-element legend is
// opened around them. The spans follow text before the chart.
TEST(ChartLegend, MissingScalarsGoWhereTheSchemaPutsThem) {
  const std::string pos = "<c:legendPos xmlns:c=\"" + kC + "\" val=\"t\"/>";
  const std::string over = "<c:overlay xmlns:c=\"" + kC + "\" val=\"1\"/>";
  struct Row {
    std::string legend, expected;
  };
  // Two rows go beyond plain insertion. The x:spPr of another namespace is no schema child despite
  // its local name, so the new elements go after it and before c:extLst. In the last row both
  // scalars exist in the wrong order: they are edited where they stand, and the comment and the
  // explicit end tag stay.
  for (const Row& row : std::vector<Row>{
           {"<c:legend/>", "<c:legend>" + pos + over + "</c:legend>"},
           {"<c:legend ></c:legend>", "<c:legend >" + pos + over + "</c:legend>"},
           {"<c:legend><c:spPr/></c:legend>", "<c:legend>" + pos + over + "<c:spPr/></c:legend>"},
           {"<c:legend><c:layout/><c:txPr><a:bodyPr/><a:p/></c:txPr></c:legend>",
            "<c:legend>" + pos + "<c:layout/>" + over + "<c:txPr><a:bodyPr/><a:p/></c:txPr></c:legend>"},
           {"<c:legend><x:spPr xmlns:x=\"urn:x\"/><c:extLst/></c:legend>",
            "<c:legend><x:spPr xmlns:x=\"urn:x\"/>" + pos + over + "<c:extLst/></c:legend>"},
           {"<c:legend><c:overlay val=\"0\"/><!--k--><c:legendPos val=\"r\"></c:legendPos></c:legend>",
            "<c:legend><c:overlay val=\"1\"/><!--k--><c:legendPos val=\"t\"></c:legendPos></c:legend>"},
       }) {
    // The leading comment shifts all offsets, so a span counted from the chart element instead of
    // from the start of the text would cut out the wrong bytes.
    const std::string part = "<!-- moved -->" + chart_part("", row.legend);
    auto space = read_chart_space(part);
    ASSERT_TRUE(space) << space.error().message();
    ASSERT_TRUE(space->chart.legend && space->chart.legend->source) << row.legend;
    const ByteSpan span = space->chart.legend->source->element;
    EXPECT_EQ(part.substr(span.start, span.end - span.start), row.legend);
    auto edited = set_read_chart_legend(part, *space, LegendRequest{std::nullopt, LegendPosition::Top, true});
    ASSERT_TRUE(edited) << row.legend << ": " << edited.error().message();
    EXPECT_NE(edited->chart.find(row.expected), std::string::npos) << edited->chart;
    ASSERT_TRUE(edited->chart_model);
    // The model handed back must already show the edited legend, so a caller can go on from it
    // without reading the part again.
    EXPECT_EQ(legend_state_of(*edited->chart_model), (LegendState{true, true, LegendPosition::Top}));
  }
}

// The attributes kept beside the rewritten value come back as they read:
// special characters and the white space a reader would normalise are
// written as references.
TEST(ChartLegend, ScalarRewriteKeepsAttributeValuesThatNeedReferences) {
  const std::string part = chart_part(
      "", "<c:legend><c:legendPos val=\"r\" x=\"a&amp;b&lt;&quot;&#9;c&#10;d&#13;\"/><c:overlay val=\"0\"/></c:legend>");
  auto edited = set_chart_legend_bytes(part, LegendRequest{std::nullopt, LegendPosition::Top, std::nullopt});
  ASSERT_TRUE(edited) << edited.error().message();
  EXPECT_NE(edited->find("<c:legendPos x=\"a&amp;b&lt;&quot;&#9;c&#10;d&#13;\" val=\"t\"/>"), std::string::npos) << *edited;
  // Rewrites the output of the first edit. If references were escaped a second time, &amp; would
  // turn into &amp;amp; here.
  auto again = set_chart_legend_bytes(*edited, LegendRequest{std::nullopt, LegendPosition::Bottom, std::nullopt});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_NE(again->find("<c:legendPos x=\"a&amp;b&lt;&quot;&#9;c&#10;d&#13;\" val=\"b\"/>"), std::string::npos) << *again;
}

}  // namespace
