// The native chart geometry: frame bounds, value preparation, axis scales,
// slices, marks, data labels, axis annotations and the legend layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "chart/geometry.h"
#include "chart/readers.h"
#include "chart_fixture.h"

using namespace kavlo::chart;
using namespace chart_fixture;

namespace {

// Tests the flat chart geometry from its smallest functions up to the whole drawing, with expected
// numbers that can be worked out by hand. Small builders produce chart parts as text, read parses
// them in the default mode, and family_of hands the first family to the function under test.
// Errors are compared by their full text through outcome. The last group reads parts in drawing
// mode instead, removes the points that are not finite and draws what is left. Plot rectangles are
// given as x, y, width and height, with y growing downward.
ChartSpace read(const std::string& xml) {
  auto space = read_chart_space(xml);
  EXPECT_TRUE(space) << (space ? "" : format_chart_error(space.error()));
  return space ? std::move(*space) : ChartSpace{};
}

// Returns a reference into the space, so the space must be kept in a variable for as long as the
// family is used.
const PlotFamily& family_of(const ChartSpace& space) { return space.chart.plot_area.families->front(); }

// std::to_string writes six decimals, so smaller parts of a value are lost on the way into the
// cache. A negative count means as many points as there are values.
std::string values(const std::vector<double>& vs, int count = -1) {
  std::string points;
  for (std::size_t k = 0; k < vs.size(); ++k) points += pt(static_cast<int>(k), std::to_string(vs[k]));
  return num_ref("Sheet1!$B$2", points, std::to_string(count < 0 ? vs.size() : static_cast<std::size_t>(count)));
}

std::string categories(const std::vector<std::string>& names) {
  std::string points;
  for (std::size_t k = 0; k < names.size(); ++k) points += pt(static_cast<int>(k), names[k]);
  return str_ref("Sheet1!$A$2", points, std::to_string(names.size()));
}

// The extra text goes between the name and the categories, where data labels are placed. Without
// category names no c:cat is written at all, and the series is called S0, S1 and so on by its
// index.
std::string a_series(int idx, const std::vector<double>& vs, std::string_view extra = "",
                     const std::vector<std::string>& cats = {}) {
  std::string inner = "<c:tx>" + str_ref("Sheet1!$B$1", pt(0, "S" + std::to_string(idx))) + "</c:tx>" +
                      std::string(extra);
  if (!cats.empty()) inner += "<c:cat>" + categories(cats) + "</c:cat>";
  inner += "<c:val>" + values(vs) + "</c:val>";
  return series(inner, idx);
}

// The family name is used for the opening and the closing tag, so the same helper makes doughnuts;
// the options follow the series.
std::string pie_part(const std::string& series_xml, std::string_view family = "pieChart",
                     std::string_view options = "<c:firstSliceAng val=\"0\"/>") {
  return chart_part(plot_area("<c:" + std::string(family) + "><c:varyColors val=\"1\"/>" + series_xml +
                              std::string(options) + "</c:" + std::string(family) + ">"));
}

std::string line_part(const std::string& series_xml, std::string_view grouping = "standard",
                      std::string_view marker = "") {
  return chart_part(plot_area("<c:lineChart><c:grouping val=\"" + std::string(grouping) + "\"/>" + series_xml +
                              std::string(marker) + "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart>" + axes()));
}

// The options follow the series, so gap and overlap go there. A direction of "bar" gives
// horizontal bars on the same two axes.
std::string bar_part(const std::string& series_xml, std::string_view grouping = "clustered",
                     std::string_view options = "<c:gapWidth val=\"150\"/>", std::string_view dir = "col") {
  return chart_part(plot_area("<c:barChart><c:barDir val=\"" + std::string(dir) + "\"/><c:grouping val=\"" +
                              std::string(grouping) + "\"/>" + series_xml + std::string(options) +
                              "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>" + axes()));
}

// Eight equal colours, more than the series or slices in these tests need: they look at counts and
// positions, and a palette that is too short is refused.
const std::vector<ChartColor> kColours(8, ChartColor{0.2, 0.4, 0.6, 1});

}  // namespace

// ---------------------------------------------------------------------------
// Frame

TEST(ChartFrame, PlotRectangleKeepsTheFixedMargins) {
  struct Case {
    double w, h;
    std::string outcome;
  };
  // The fixed margins take 48 of the width and 40 of the height. A chart of exactly that size
  // leaves a plot of zero and is refused; half a point more is enough.
  const std::vector<Case> cases = {
      {48, 40, "ChartML chart geometry bounds has invalid value: chart is too small for the fixed plot margins"},
      {48.5, 40.5, "ok"},
      {0, 30, "ChartML chart geometry bounds has invalid value: x=0, y=0, width=0, height=30"},
      {NAN, 30, "ChartML chart geometry bounds has invalid value: x=0, y=0, width=NaN, height=30"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(check_chart_bounds(0, 0, c.w, c.h)), c.outcome) << c.w;
  // 48.5 by 40.5 leaves 0.5 by 0.5 at 36, 12, so the margins are 36 at the left, 12 at the top, 12
  // at the right and 28 at the bottom.
  EXPECT_EQ(*check_chart_bounds(0, 0, 48.5, 40.5), (PlotRect{36, 12, 0.5, 0.5}));
}

TEST(ChartFrame, NonFinitePathPointsAreRefused) {
  ChartPath path;
  path.segments.push_back({SegmentKind::Move, {{{0, 0}, {}, {}}}});
  // The infinity is in the second control point, so the check has to look at the three points of a
  // cubic and not just at its end.
  path.segments.push_back({SegmentKind::Cubic, {{{1, 1}, {INFINITY, 2}, {3, 3}}}});
  EXPECT_EQ(outcome(check_render_path_finite({path})),
            "ChartML chart geometry coordinate has invalid value: generated path contains a nonfinite point");
  // With the cubic gone the move remains, and its two unused points must not trouble the check.
  path.segments.pop_back();
  EXPECT_TRUE(check_render_path_finite({path}));
}

// ---------------------------------------------------------------------------
// Axis scales: data range -> minimum, maximum, ticks

TEST(AxisScales, NiceScalesFromDataRangesAndBounds) {
  struct Case {
    std::string name;
    bool has_min, has_max;
    double a, b, min, max;
    // An empty list marks a case whose exact scale is not stated; it is then held to the general
    // rules alone.
    std::vector<double> ticks;
    double lo, hi;
  };
  // For 0 to 97 the raw step is a fifth of the range, 19.4, which becomes 20, and the ends move
  // out to ticks. A stated minimum of 3 stays the axis' end although the first tick is 4. A stated
  // maximum of 5 under data from 10 to 20 also brings the minimum down, to 0, so the scale still
  // runs upward.
  const std::vector<Case> cases = {
      {"0 to 97", false, false, 0, 97, 0, 0, {0, 20, 40, 60, 80, 100}, 0, 100},
      {"-3 to 7", false, false, -3, 7, 0, 0, {-4, -2, 0, 2, 4, 6, 8}, -4, 8},
      {"constant 3", false, false, 3, 3, 0, 0, {1, 2, 3, 4, 5}, 1, 5},
      {"constant 5", false, false, 5, 5, 0, 0, {2, 4, 6, 8}, 2, 8},
      {"constant 0", false, false, 0, 0, 0, 0, {-1, -0.5, 0, 0.5, 1}, -1, 1},
      {"reversed ends", false, false, 97, 0, 0, 0, {0, 20, 40, 60, 80, 100}, 0, 100},
      {"explicit minimum 3", true, false, 1, 9, 3, 0, {4, 6, 8, 10}, 3, 10},
      {"explicit maximum under the data", false, true, 10, 20, 0, 5, {0, 1, 2, 3, 4, 5}, 0, 5},
      {"tiny range", false, false, 1e-300, 2e-300, 0, 0, {}, 0, 0},
  };
  for (const auto& c : cases) {
    auto scale = build_axis_scale(c.has_min, c.has_max, c.a, c.b, c.min, c.max);
    ASSERT_TRUE(scale) << c.name << ": " << outcome(scale);
    if (c.ticks.empty()) {
      EXPECT_GE(scale->ticks.size(), 2u) << c.name;
      EXPECT_LT(scale->minimum, scale->maximum) << c.name;
      continue;
    }
    // The ticks are compared exactly, so steps such as 0.5 must come out without accumulated
    // error.
    EXPECT_EQ(scale->ticks, c.ticks) << c.name;
    EXPECT_EQ(scale->minimum, c.lo) << c.name;
    EXPECT_EQ(scale->maximum, c.hi) << c.name;
  }
}

TEST(AxisScales, ScalesThatCannotBeBuiltFailWithTheirReason) {
  // Equal ends leave no range to divide, so a minimum of 10 with a maximum of 10 is an error and
  // not a widened scale. Widening is for equal data, as in the constant cases above.
  EXPECT_EQ(outcome(build_axis_scale(true, true, 1, 9, 10, 10)),
            "ChartML c:scaling has invalid value: minimum 10 is not less than maximum 10");
  EXPECT_EQ(outcome(build_axis_scale(false, false, NAN, 1, 0, 0)),
            "ChartML chart axis scale has invalid value: scale bounds and target tick count must be finite and valid");
  EXPECT_EQ(outcome(nice_number_step(0)), "ChartML chart axis scale has invalid value: invalid raw tick step 0");
  EXPECT_EQ(*nice_number_step(19.4), 20);
  // Six ticks have five gaps between them: 97 / 5 = 19.4, the value rounded to 20 one line above.
  EXPECT_DOUBLE_EQ(*raw_tick_step(6, 0, 97), 19.4);
}

TEST(AxisScales, HugeRangesStayBounded) {
  const double big = std::numeric_limits<double>::max();
  // The difference of these two ends overflows a double to infinity, so the scale must come about
  // without relying on a finite range.
  auto scale = build_axis_scale(false, false, -big, big, 0, 0);
  ASSERT_TRUE(scale) << outcome(scale);
  // The tick count has a ceiling, which keeps a step that is tiny beside the range from filling
  // memory.
  EXPECT_LE(scale->ticks.size(), 1027u);
  EXPECT_TRUE(std::isfinite(scale->minimum) && std::isfinite(scale->maximum));
}

TEST(AxisScales, DomainsPerFamily) {
  struct Case {
    std::string name, part;
    ValueRange range;
  };
  // Bars grow from zero, so their domain contains it; a line's need not. A domain without extent
  // is widened: zeros to 0 to 1, and a single 4 to 2 to 6. In the stacked case the first point
  // adds up to 3 + 4 = 7 and the second to -2 - 1 = -3.
  const std::vector<Case> cases = {
      {"clustered bars contain zero", bar_part(a_series(0, {5, 7})), {0, 7}},
      {"standard line does not", line_part(a_series(0, {5, 7})), {5, 7}},
      {"all-zero bars", bar_part(a_series(0, {0, 0})), {0, 1}},
      {"single line point", line_part(a_series(0, {4})), {2, 6}},
      {"stacked bars", bar_part(a_series(0, {3, -2}) + a_series(1, {4, -1}), "stacked", "<c:overlap val=\"100\"/>"),
       {-3, 7}},
  };
  for (const auto& c : cases) {
    const ChartSpace space = read(c.part);
    auto domain = family_value_domain(family_of(space), DisplayBlanksAs::Gap);
    // The result holds an optional: the first test asks whether the call succeeded, the second
    // whether the family has a domain at all.
    ASSERT_TRUE(domain && *domain) << c.name << ": " << outcome(domain);
    EXPECT_EQ(**domain, c.range) << c.name;
  }
}

TEST(AxisScales, MappingValuesOntoThePlot) {
  // Values beyond the scale are not clamped: 150 on 0 to 100 is 1.5, and reversed 1 - 1.5 = -0.5.
  EXPECT_EQ(*normalize_axis_value(false, 150, 0, 100), 1.5);
  EXPECT_EQ(*normalize_axis_value(true, 150, 0, 100), -0.5);
  // The plot starts at y 10 and is 200 high, so the minimum is at the bottom, 210, and the maximum
  // at 10. Reversing the axis exchanges them.
  EXPECT_EQ(*map_y_coordinate(false, 0, 0, 100, 10, 200), 210);
  EXPECT_EQ(*map_y_coordinate(false, 100, 0, 100, 10, 200), 10);
  EXPECT_EQ(*map_y_coordinate(true, 0, 0, 100, 10, 200), 10);
  const PlotRect plot{36, 0, 300, 100};
  // Three categories share 300 points, so each band is 100 wide and the points stand in the
  // middles: 36 + 50 = 86, then 186 and 286.
  auto points = map_category_points({{0, 1}, {1, 1}, {2, 1}}, 3, false, plot, {0, 2, false});
  ASSERT_TRUE(points);
  EXPECT_EQ((*points)[0].x, 86);
  EXPECT_EQ((*points)[1].x, 186);
  EXPECT_EQ((*points)[2].x, 286);
  auto reversed = map_category_points({{0, 1}}, 3, true, plot, {0, 2, false});
  // Reversed, the first category takes the last band, with the same middle.
  EXPECT_EQ((*reversed)[0].x, 286);
}

// ---------------------------------------------------------------------------
// Series values

TEST(SeriesValues, StackingKeepsPositiveAndNegativeApart) {
  // One point in four series: 3, -2, 4 and -1. The 4 stands on the 3 and reaches 7, while the -1
  // hangs below the -2 and reaches -3; adding them in one running sum would mix the two.
  const std::vector<SeriesValues> v = {{1, {{0, 3}}}, {1, {{0, -2}}}, {1, {{0, 4}}}, {1, {{0, -1}}}};
  auto stacked = stack_series_values(v, true, false);
  ASSERT_TRUE(stacked);
  EXPECT_EQ((*stacked)[2][0], (StackedPoint{0, 3, 7}));
  EXPECT_EQ((*stacked)[3][0], (StackedPoint{0, -2, -3}));
  EXPECT_EQ(*aggregate_value_range(*stacked), (ValueRange{-3, 7}));
  // With percentages the values are divided by the point's total: 1 of 4 is 0.25, and the 3 on top
  // of it closes at 1.
  auto percent = stack_series_values({{1, {{0, 1}}}, {1, {{0, 3}}}}, true, true);
  EXPECT_EQ((*percent)[0][0].top, 0.25);
  EXPECT_EQ((*percent)[1][0].top, 1.0);
  // A total of zero must not be divided by, which would give NaN; the point stays at 0.
  auto zero = stack_series_values({{1, {{0, 0}}}}, true, true);
  EXPECT_EQ((*zero)[0][0].top, 0);
}

TEST(SeriesValues, BlankFillingAndRuns) {
  // Of seven points 0, 1 and 5 hold values. The blanks next to a value, 2, 4 and 6, are filled,
  // while 3 lies between two filled ones and is left out.
  const auto filled = fill_blank_points({{7, {{0, 1}, {1, 2}, {5, 3}}}}, 7);
  std::vector<std::uint32_t> keys;
  for (const auto& [i, v] : filled[0].points) keys.push_back(i);
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{0, 1, 2, 4, 5, 6}));
  // A run is a pair of positions in the list, the end not included. The second run starts at
  // position 2, which holds point 3.
  EXPECT_EQ(point_runs({0, 1, 3, 4}, false), (std::vector<PointRun>{{0, 2}, {2, 4}}));
  EXPECT_EQ(point_runs({0, 1, 3, 4}, true), (std::vector<PointRun>{{0, 4}}));
  EXPECT_TRUE(point_runs({}, false).empty());
}

TEST(SeriesValues, NonFiniteAndEmptyCachesAreRefused) {
  EXPECT_EQ(outcome(require_finite_geometry_values({1, NAN}, "c:val/c:numCache")),
            "ChartML c:val/c:numCache has invalid value: NaN");
  EXPECT_EQ(outcome(data_value_range({}, false)), "ChartML c:numCache has invalid value: cached series contain no points");
  // A cache that declares zero points reads without error; it is the geometry that refuses it.
  const ChartSpace space = read(line_part(series("<c:val>" + num_ref("S!$B$2", "", "0") + "</c:val>")));
  EXPECT_EQ(outcome(logical_point_count(family_of(space).series)),
            "ChartML c:ser has invalid value: cached series contain no points");
}

// ---------------------------------------------------------------------------
// Pie and doughnut slices

TEST(PieSlices, AnglesCoverTheWholeTurn) {
  struct Case {
    std::vector<double> values;
    std::vector<double> sweeps;  // in quarter turns
  };
  // Values of zero or below get no slice and do not count toward the total: of 1, -2, 0 and 3 the
  // total is 4, so the two slices take one and three quarters. Twelve equal values take a third of
  // a quarter each, and a pie without a positive value is an empty list, not an error.
  const std::vector<Case> cases = {
      {{5}, {4}},
      {{1, -2, 0, 3}, {1, 3}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, std::vector<double>(12, 1.0 / 3)},
      {{0, -1}, {}},
  };
  const PlotRect plot{0, 0, 200, 200};
  for (const auto& c : cases) {
    const ChartSpace space = read(pie_part(a_series(0, c.values)));
    auto slices = build_pie_slices(0, false, 50, family_of(space).series, plot);
    ASSERT_TRUE(slices) << outcome(slices);
    // The size must match before the loop, which indexes the expected sweeps by slice.
    ASSERT_EQ(slices->size(), c.sweeps.size());
    double total = 0;
    for (std::size_t k = 0; k < slices->size(); ++k) {
      const double sweep = (*slices)[k].end_angle - (*slices)[k].start_angle;
      EXPECT_NEAR(sweep, c.sweeps[k] * std::numbers::pi / 2, 1e-12);
      total += sweep;
    }
    if (!slices->empty()) {
      EXPECT_NEAR(total * 180 / std::numbers::pi, 360, 1e-9);
      // Angles grow clockwise because y grows downward, so twelve o'clock is minus a quarter turn.
      EXPECT_NEAR(slices->front().start_angle, -std::numbers::pi / 2, 1e-15);
    }
  }
}

TEST(PieSlices, OutlinesAndDoughnutRadii) {
  const ChartSpace one = read(pie_part(a_series(0, {5})));
  auto slices = build_pie_slices(0, false, 50, family_of(one).series, {0, 0, 200, 200});
  ASSERT_TRUE(slices);
  std::vector<SegmentKind> kinds;
  for (const auto& s : (*slices)[0].path) kinds.push_back(s.kind);
  // The outline goes from the centre to the rim, along the arc and back by closing. A full turn
  // takes four curves, since one curve covers at most a quarter.
  EXPECT_EQ(kinds, (std::vector<SegmentKind>{SegmentKind::Move, SegmentKind::Line, SegmentKind::Cubic,
                                             SegmentKind::Cubic, SegmentKind::Cubic, SegmentKind::Cubic,
                                             SegmentKind::ClosePath}));
  EXPECT_NEAR((*slices)[0].path[1].points[0].y, 0, 1e-12);  // twelve o'clock
  auto turned = build_pie_slices(90, false, 50, family_of(one).series, {0, 0, 200, 200});
  EXPECT_NEAR((*turned)[0].start_angle, 0, 1e-15);  // three o'clock
  auto ring = build_pie_slices(0, true, 50, family_of(one).series, {0, 0, 200, 100});
  ASSERT_TRUE(ring);
  const auto& s = (*ring)[0];
  // In a plot of 200 by 100 the centre is 100, 50 and the radius 50. A hole of 50 % makes the
  // inner radius 25, and the label stands midway through the ring, at 37.5.
  EXPECT_NEAR(std::hypot(s.label_point.x - 100, s.label_point.y - 50), 37.5, 1e-9);
  EXPECT_NEAR(std::hypot(s.inner_point.x - 100, s.inner_point.y - 50), 25, 1e-9);
  std::vector<PathSegment> arc;
  // Exactly a quarter turn is one curve and a trace more is two, so the division must not round a
  // quarter up.
  append_arc_beziers(arc, 0, 0, 1, 0, std::numbers::pi / 2);
  EXPECT_EQ(arc.size(), 1u);
  // append_arc_beziers adds to what is there; without clearing, the count would be 3.
  arc.clear();
  append_arc_beziers(arc, 0, 0, 1, 0, std::numbers::pi / 2 + 1e-9);
  EXPECT_EQ(arc.size(), 2u);
}

// ---------------------------------------------------------------------------
// Series marks

TEST(SeriesMarks, ClusteredBarsShareTheirBand) {
  // A band of 100 points holds two bars and a gap of 150 % of one bar: the
  // overlap takes its share of a bar from the cluster's width.
  struct Case {
    std::string overlap;
    double first_x, width, second_x;
  };
  // Without overlap a bar is 100 / (2 + 1.5) = 200/7 wide, and half the gap, 150/7, lies on either
  // side. At 100 both bars share one place, 100 / 2.5 = 40 wide. At -50 half a bar separates them:
  // 100 / 4 = 25, so the second starts at 18.75 + 37.5 = 56.25.
  const std::vector<Case> cases = {
      {"0", 150.0 / 7, 200.0 / 7, 50}, {"100", 30, 40, 30}, {"-50", 18.75, 25, 56.25}};
  for (const auto& c : cases) {
    const ChartSpace space = read(bar_part(a_series(0, {1, 2, 3}) + a_series(1, {1, 2, 3}), "clustered",
                                           "<c:gapWidth val=\"150\"/><c:overlap val=\"" + c.overlap + "\"/>"));
    auto rects = build_bar_rectangles(family_of(space), {0, 0, 300, 100}, {});
    ASSERT_TRUE(rects) << outcome(rects);
    // The bars come series by series: with three points each, index 3 is the second series' first
    // bar.
    ASSERT_EQ(rects->size(), 6u);
    EXPECT_DOUBLE_EQ((*rects)[0].rect.x, c.first_x) << c.overlap;
    // The gap between clusters is the stated share of one bar.
    EXPECT_NEAR(2 * c.first_x, 1.5 * c.width, 1e-9) << c.overlap;
    EXPECT_DOUBLE_EQ((*rects)[0].rect.width, c.width) << c.overlap;
    EXPECT_DOUBLE_EQ((*rects)[3].rect.x, c.second_x) << c.overlap;
  }
}

TEST(SeriesMarks, StackedAndHorizontalBars) {
  const ChartSpace stacked =
      read(bar_part(a_series(0, {2, -1}) + a_series(1, {3, -2}), "stacked", "<c:overlap val=\"100\"/>"));
  auto rects = build_bar_rectangles(family_of(stacked), {0, 0, 100, 100}, {});
  ASSERT_TRUE(rects);
  // The second series' negative bar hangs below the first one's.
  EXPECT_DOUBLE_EQ((*rects)[3].rect.y, (*rects)[1].rect.y + (*rects)[1].rect.height);
  // The second series' positive bar stands on the first: its lower edge, y plus height, is the
  // first one's upper edge.
  EXPECT_DOUBLE_EQ((*rects)[2].rect.y + (*rects)[2].rect.height, (*rects)[0].rect.y);
  const ChartSpace horizontal = read(bar_part(a_series(0, {1, 2}), "clustered", "", "bar"));
  // minMax puts the first category nearest the origin, at the bottom of a
  // vertical category axis; maxMin at the top.
  auto bars = build_bar_rectangles(family_of(horizontal), {0, 0, 100, 100}, {});
  EXPECT_GT((*bars)[0].rect.y, (*bars)[1].rect.y);
  // The third member of the scales turns the category axis around, as maxMin would.
  auto flipped = build_bar_rectangles(family_of(horizontal), {0, 0, 100, 100}, {std::nullopt, std::nullopt, true});
  EXPECT_LT((*flipped)[0].rect.y, (*flipped)[1].rect.y);
  // The first series of a cluster is the lowest bar too.
  const ChartSpace two = read(bar_part(a_series(0, {1}) + a_series(1, {2}), "clustered", "", "bar"));
  auto cluster = build_bar_rectangles(family_of(two), {0, 0, 100, 100}, {});
  // Inside one category the same rule holds: series 0 has the larger y and is therefore lower on
  // the page.
  EXPECT_GT((*cluster)[0].rect.y, (*cluster)[1].rect.y);
}

TEST(SeriesMarks, LinesBreakOrJoinByBlankMode) {
  // The cache declares four points and holds 0, 1 and 3, so point 2 is blank.
  const std::string gappy = series("<c:val>" + num_ref("S!$B$2", pt(0, "1") + pt(1, "2") + pt(3, "4"), "4") + "</c:val>");
  const ChartSpace space = read(line_part(gappy));
  struct Case {
    DisplayBlanksAs mode;
    std::size_t lines;
  };
  // Left as a gap, the blank parts points 0 and 1 from point 3, which still counts as a mark of
  // its own. Joined across or filled with zero, the line is one.
  for (const Case& c : {Case{DisplayBlanksAs::Gap, 2}, Case{DisplayBlanksAs::Span, 1}, Case{DisplayBlanksAs::Zero, 1}}) {
    auto marks = build_series_geometry(family_of(space), {0, 0, 100, 100}, c.mode, {}, kColours);
    ASSERT_TRUE(marks) << outcome(marks);
    EXPECT_EQ(marks->size(), c.lines);
    for (const auto& m : *marks) EXPECT_EQ(m.stroke_width, 2.25);
  }
  const ChartSpace markers = read(line_part(a_series(0, {1, 2, 3}), "standard", "<c:marker val=\"1\"/>"));
  auto marks = build_series_geometry(family_of(markers), {0, 0, 100, 100}, DisplayBlanksAs::Gap, {}, kColours);
  ASSERT_TRUE(marks);
  // One line and three markers, the line first. A marker is filled and has no outline.
  EXPECT_EQ(marks->size(), 4u);
  EXPECT_TRUE((*marks)[1].fill && !(*marks)[1].stroke);
}

TEST(SeriesMarks, OtherFamiliesAndPalette) {
  const std::string xy =
      series("<c:xVal>" + values({1, 2, 3}) + "</c:xVal><c:yVal>" + values({3, 1, 2}) + "</c:yVal>");
  // A scatter chart has a value axis in both directions, so it cannot use the axes helper, whose
  // first axis is one of categories.
  const std::string scatter = chart_part(plot_area("<c:scatterChart><c:scatterStyle val=\"lineMarker\"/>" + xy +
                                                   "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:scatterChart>"
                                                   "<c:valAx><c:axId val=\"1\"/><c:scaling/><c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:valAx>"
                                                   "<c:valAx><c:axId val=\"2\"/><c:scaling/><c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx>"));
  const std::string radar = chart_part(plot_area("<c:radarChart><c:radarStyle val=\"filled\"/>" + a_series(0, {1, 2, 3, 4}) +
                                                 "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:radarChart>" + axes()));
  const std::string area = chart_part(plot_area("<c:areaChart><c:grouping val=\"stacked\"/>" + a_series(0, {1, 2}) +
                                                a_series(1, {2, 1}) + "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:areaChart>" + axes()));
  const std::string doughnut = pie_part(a_series(0, {1, 2, 3}), "doughnutChart",
                                        "<c:firstSliceAng val=\"0\"/><c:holeSize val=\"50\"/>");
  struct Case {
    std::string name, part;
    std::size_t items;
  };
  // The scatter is a line and three markers, the filled radar one closed shape, the area chart one
  // shape per series and the doughnut one piece per value.
  const std::vector<Case> cases = {{"scatter", scatter, 4}, {"radar", radar, 1}, {"area", area, 2}, {"doughnut", doughnut, 3}};
  for (const auto& c : cases) {
    const ChartSpace space = read(c.part);
    auto scales = scale_family_axes(family_of(space), space.chart.plot_area.axes, DisplayBlanksAs::Gap);
    ASSERT_TRUE(scales) << c.name << ": " << outcome(scales);
    auto marks = build_series_geometry(family_of(space), {0, 0, 100, 100}, DisplayBlanksAs::Gap, *scales, kColours);
    ASSERT_TRUE(marks) << c.name << ": " << outcome(marks);
    EXPECT_EQ(marks->size(), c.items) << c.name;
  }
  const ChartSpace three = read(bar_part(a_series(0, {1}) + a_series(1, {1}) + a_series(2, {1})));
  // Series are counted from 0, so with two colours the third series, number 2, is the first
  // without one. The call fails instead of reusing a colour.
  EXPECT_EQ(outcome(build_series_geometry(family_of(three), {0, 0, 100, 100}, DisplayBlanksAs::Gap, {},
                                          {kColours[0], kColours[1]})),
            "ChartML chart series palette has invalid value: missing resolved colour for series 2");
}

// ---------------------------------------------------------------------------
// Data labels

TEST(DataLabels, TextsFromTheShownParts) {
  struct Case {
    std::string name, labels;
    std::vector<double> values;
    std::vector<std::string> texts;
  };
  const std::string percent = "<c:showVal val=\"0\"/><c:showCatName val=\"0\"/><c:showSerName val=\"0\"/><c:showPercent val=\"1\"/>";
  // The percentages are shares of the series' total: 1 of 4 is 25%. Without a stated separator the
  // parts of a slice become separate texts, so two slices give four; with one they are joined into
  // a single text. Deleting one point's label leaves the others.
  const std::vector<Case> cases = {
      {"percent", "<c:dLbls>" + percent + "</c:dLbls>", {1, 3}, {"25%", "75%"}},
      {"percent with a format", "<c:dLbls><c:numFmt formatCode=\"0.0%\" sourceLinked=\"0\"/>" + percent + "</c:dLbls>",
       {1, 3}, {"25.0%", "75.0%"}},
      // A slice's parts stand on lines of their own.
      {"category and value", "<c:dLbls><c:showVal val=\"1\"/><c:showCatName val=\"1\"/></c:dLbls>", {1.5, 2},
       {"A", "1.5", "B", "2"}},
      {"separator", "<c:dLbls><c:showVal val=\"1\"/><c:showCatName val=\"1\"/><c:separator>; </c:separator></c:dLbls>",
       {1.5, 2}, {"A; 1.5", "B; 2"}},
      {"decimals", "<c:dLbls><c:numFmt formatCode=\"0.00\" sourceLinked=\"0\"/><c:showVal val=\"1\"/></c:dLbls>", {2, 3},
       {"2.00", "3.00"}},
      {"delete only", "<c:dLbls><c:delete val=\"1\"/></c:dLbls>", {1, 2}, {}},
      {"one point deleted",
       "<c:dLbls><c:dLbl><c:idx val=\"1\"/><c:delete val=\"1\"/></c:dLbl><c:showVal val=\"1\"/></c:dLbls>", {1, 2}, {"1"}},
      {"series name", "<c:dLbls><c:showSerName val=\"1\"/></c:dLbls>", {1, 2}, {"S0", "S0"}},
  };
  for (const auto& c : cases) {
    // Replacing zero characters is an insertion: the labels go in front of c:cat. The series is
    // built twice, once to be changed and once to find the position.
    const ChartSpace space = read(pie_part(a_series(0, c.values, "", {"A", "B"}).replace(
        a_series(0, c.values, "", {"A", "B"}).find("<c:cat>"), 0, c.labels)));
    std::vector<ChartLabel> texts;
    // The label texts are added to the list passed in, slice by slice and part by part, which is
    // the order compared below.
    auto done = build_chart_geometry(family_of(space), {0, 0, 300, 300}, DisplayBlanksAs::Gap, {}, texts);
    ASSERT_TRUE(done) << c.name << ": " << outcome(done);
    std::vector<std::string> got;
    for (const auto& t : texts) got.push_back(t.text);
    EXPECT_EQ(got, c.texts) << c.name;
  }
}

TEST(DataLabels, FormatCodesGiveTheTextsTheAuthorSaw) {
  struct Case {
    std::string code;
    double value;
    std::string text;
  };
  // Halves round away from zero, so 2.5 is 3 and -2.5 is -3, and a value that rounds to zero loses
  // its minus sign. A comma behind the digits divides by a thousand: 12345 becomes 12. A second
  // section is for negative values and replaces the sign, a third is for zero. The 1900 date
  // system counts a February 29 that year, so day 60 is that date and day 61 is in March.
  const std::vector<Case> cases = {
      {"General", 0.1, "0.1"},
      {"general", 2, "2"},
      {"General", 1e21, "1000000000000000000000"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0.0", -0.04, "0.0"},
      {"0.00", 2, "2.00"},
      {"0.##", 2.5, "2.5"},
      {"#,##0", 1234567, "1,234,567"},
      {"#,##0", 999, "999"},
      {"$#,##0", 1234.5, "$1,235"},
      {"#,##0,", 12345, "12"},
      {"0%", 0.25, "25%"},
      {"0.0%", 0.125, "12.5%"},
      {"\"$\"0.00", 2, "$2.00"},
      {"0.0\" kg\"", 2, "2.0 kg"},
      {"0\\h", 3, "3h"},
      {"[$â¬-2] 0", 2, "â¬ 2"},
      {"[Red]0.0", -1.75, "-1.8"},
      {"#,##0.00_);(#,##0.00)", 1234.5, "1,234.50 "},
      {"#,##0.00_);(#,##0.00)", -1234.5, "(1,234.50)"},
      {"0;-0;\"zero\"", 0, "zero"},
      {"0;\"minus \"0", -4, "minus 4"},
      {"\"Total: \"General", 7.5, "Total: 7.5"},
      // Dates and times from serial days of the 1900 date system.
      {"m/d/yyyy", 37261, "1/5/2002"},
      {"d-mmm-yy", 37261, "5-Jan-02"},
      {"dddd, mmmm d", 37261, "Saturday, January 5"},
      {"yyyy-mm-dd", 59, "1900-02-28"},
      {"yyyy-mm-dd", 60, "1900-02-29"},
      {"mmm yyyy", 61, "Mar 1900"},
      {"mmmmm", 44927, "J"},
      {"[$-409]mmm-yy", 44927, "Jan-23"},
      {"h:mm AM/PM", 45291.75, "6:00 PM"},
      {"hh:mm:ss", 0.5, "12:00:00"},
      {"m/d/yyyy h:mm", 44927.25, "1/1/2023 6:00"},
  };
  for (const auto& c : cases) {
    auto text = format_number_with_code(c.code, c.value);
    ASSERT_TRUE(text) << c.code << ": " << outcome(text);
    EXPECT_EQ(*text, c.text) << c.code;
  }
  // Elapsed times, fractions, exponents, text sections and dates outside
  // the date system's years are not drawn as such: the labels read
  // General, with one note per code.
  std::vector<std::string> notes;
  for (const std::string code : {"0.00E+00", "# ?/?", "@", "[h]:mm"}) {
    // The strict function reports such codes as errors; the calls below fall back to General for
    // the same codes.
    EXPECT_EQ(outcome(format_number_with_code(code, 2)),
              "ChartML c:numFmt/@formatCode projection has invalid value: " + code)
        << code;
    EXPECT_EQ(format_number_or_general(code, 2.5, &notes), "2.5");
    EXPECT_EQ(format_number_or_general(code, 3, &notes), "3");
  }
  EXPECT_EQ(format_number_or_general("yyyy-mm-dd", -1, &notes), "-1");
  // Eight calls with four codes leave four notes, and the negative day, which is before the date
  // system begins, leaves the fifth.
  ASSERT_EQ(notes.size(), 5u);
  EXPECT_EQ(notes[0], "chart number format `0.00E+00` is drawn as General");
}

TEST(DataLabels, PositionsPerLabelPosition) {
  struct Case {
    std::string position;
    double dx, dy;
  };
  // A line point: centre, base and end are the point itself.
  // Labels are centred on their anchor (started right of it, ended left of
  // it), their baseline a third of their size below it.
  const std::vector<Case> cases = {{"ctr", 0, 3.5}, {"t", 0, -1.5},    {"b", 0, 11.5},     {"l", -4, 3.5},
                                   {"r", 4, 3.5},   {"inEnd", 0, 3.5}, {"inBase", 0, 11.5}, {"outEnd", 0, -1.5}};
  for (const auto& c : cases) {
    const std::string labels = "<c:dLbls><c:dLblPos val=\"" + c.position + "\"/><c:showVal val=\"1\"/></c:dLbls>";
    const ChartSpace space = read(line_part(a_series(0, {1, 3}, labels)));
    auto scales = scale_family_axes(family_of(space), space.chart.plot_area.axes, DisplayBlanksAs::Gap);
    const PlotRect plot{0, 0, 200, 100};
    std::vector<ChartLabel> texts;
    ASSERT_TRUE(build_chart_geometry(family_of(space), plot, DisplayBlanksAs::Gap, *scales, texts)) << c.position;
    ASSERT_EQ(texts.size(), 2u) << c.position;
    // The expected anchor is mapped with the same plot and scale as the drawing, so the offsets in
    // the table hold for whatever scale is chosen.
    auto point = map_category_points({{0, 1}}, 2, false, plot, *scales->primary);
    EXPECT_DOUBLE_EQ(texts[0].x, (*point)[0].x + c.dx) << c.position;
    EXPECT_DOUBLE_EQ(texts[0].y, (*point)[0].y + c.dy) << c.position;
  }
  // A column: outEnd sits 5 points beyond its tip, inEnd 5 points inside.
  for (const auto& [position, dy] : std::vector<std::pair<std::string, double>>{{"outEnd", -5}, {"inEnd", 8.5}}) {
    const std::string labels = "<c:dLbls><c:dLblPos val=\"" + position + "\"/><c:showVal val=\"1\"/></c:dLbls>";
    const ChartSpace space = read(bar_part(a_series(0, {2, 4}, labels)));
    auto scales = scale_family_axes(family_of(space), space.chart.plot_area.axes, DisplayBlanksAs::Gap);
    std::vector<ChartLabel> texts;
    ASSERT_TRUE(build_chart_geometry(family_of(space), {0, 0, 200, 100}, DisplayBlanksAs::Gap, *scales, texts));
    // The bars are built again from the same plot and scales, so their tips are the ones the
    // labels were placed at.
    auto rects = build_bar_rectangles(family_of(space), {0, 0, 200, 100}, *scales);
    EXPECT_DOUBLE_EQ(texts[0].y, (*rects)[0].tip.y + dy) << position;
  }
}

// ---------------------------------------------------------------------------
// Axis annotations

TEST(AxisAnnotations, ColumnChartLabelsTicksAndGridlines) {
  ChartSpace gridded = read(chart_part(plot_area("<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>" +
                                                 a_series(0, {1, 2, 3}, "", {"a", "b", "c"}) +
                                                 "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>" +
                                                 axes("<c:majorTickMark val=\"out\"/><c:tickLblPos val=\"nextTo\"/>",
                                                      "<c:majorGridlines/><c:majorTickMark val=\"out\"/><c:tickLblPos val=\"nextTo\"/>"))));
  // The plot runs from 36 to 336 across and from 12 to 172 down; three categories give bands of
  // 100.
  const PlotRect p{36, 12, 300, 160};
  auto notes = build_axis_annotations(family_of(gridded), gridded.chart.plot_area.axes, p, DisplayBlanksAs::Gap);
  ASSERT_TRUE(notes) << outcome(notes);
  std::vector<std::string> texts;
  for (const auto& t : notes->texts) texts.push_back(t.text);
  // The category axis comes first and the value axis after it. The values are 1 to 3, but bars
  // include zero, so the ticks are 0 to 3.
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c", "0", "1", "2", "3"}));
  // Category labels centred under their category, value labels ending
  // left of the axis.
  EXPECT_DOUBLE_EQ(notes->texts[0].x, 36 + 50);
  EXPECT_EQ(notes->texts[0].align, LabelAlign::Centre);
  // The baseline lies 12 points below the plot's lower edge at 172, and the value labels end 4
  // points left of its left edge at 36.
  EXPECT_DOUBLE_EQ(notes->texts[0].y, 172 + 12);
  EXPECT_DOUBLE_EQ(notes->texts[2].x, 36 + 250);
  EXPECT_DOUBLE_EQ(notes->texts[3].x, 36 - 4);
  EXPECT_EQ(notes->texts[3].align, LabelAlign::End);
  // One gridline per tick of the value axis; the category axis asks for none. The seven tick marks
  // match the seven labels.
  EXPECT_EQ(notes->gridlines.size(), 4u);
  EXPECT_EQ(notes->gridlines[0].stroke, (ChartColor{0.7, 0.7, 0.7, 1}));
  EXPECT_EQ(notes->tick_marks.size(), 7u);
  EXPECT_EQ(notes->axis_lines.size(), 2u);
  // A deleted axis contributes nothing.
  gridded.chart.plot_area.axes[1].deleted = true;
  auto without = build_axis_annotations(family_of(gridded), gridded.chart.plot_area.axes, p, DisplayBlanksAs::Gap);
  EXPECT_TRUE(without->gridlines.empty());
  // The value axis is the second one that axes writes, index 1. Without it the three category
  // labels are what remains.
  EXPECT_EQ(without->texts.size(), 3u);
}

TEST(AxisAnnotations, TickLabelsDropTheStepsRoundingError) {
  // The series carry no category names, so the expected list holds the value axis alone.
  const ChartSpace space = read(bar_part(a_series(0, {1, 1}) + a_series(1, {2, 1}), "percentStacked",
                                         "<c:overlap val=\"100\"/>"));
  auto notes = build_axis_annotations(family_of(space), space.chart.plot_area.axes, {0, 0, 100, 100},
                                      DisplayBlanksAs::Gap);
  ASSERT_TRUE(notes) << outcome(notes);
  std::vector<std::string> values;
  for (const auto& t : notes->texts) values.push_back(t.text);
  // The axis of a percent-stacked family, linked to its source, reads in
  // percent; the steps' rounding error (3 x 0.2) shows nowhere.
  EXPECT_EQ(values, (std::vector<std::string>{"0%", "20%", "40%", "60%", "80%", "100%"}));
}

TEST(AxisAnnotations, RadarSpokesAndCategoryLimit) {
  const std::string radar = chart_part(plot_area("<c:radarChart><c:radarStyle val=\"standard\"/>" +
                                                 a_series(0, {1, 2, 3, 4}) +
                                                 "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:radarChart>" + axes()));
  const ChartSpace space = read(radar);
  const PlotRect p{0, 0, 100, 100};
  auto notes = build_axis_annotations(family_of(space), space.chart.plot_area.axes, p, DisplayBlanksAs::Gap);
  ASSERT_TRUE(notes) << outcome(notes);
  // The spokes come first among the axis lines, one per category, and further lines may follow;
  // hence at least four.
  ASSERT_GE(notes->axis_lines.size(), 4u);
  // A spoke is a move to the centre and a line to the rim, so its outer end is the point of
  // segment 1.
  const auto end = [&](std::size_t k) { return notes->axis_lines[k].segments[1].points[0]; };
  EXPECT_NEAR(end(0).x, 50, 1e-9);
  EXPECT_NEAR(end(0).y, 0, 1e-9);  // up
  EXPECT_NEAR(end(1).x, 100, 1e-9);  // right
  EXPECT_NEAR(end(2).y, 100, 1e-9);  // down
  EXPECT_NEAR(end(3).x, 0, 1e-9);    // left
  std::string many;
  // 16385 is one more than the limit, the smallest count that must be refused.
  for (int k = 0; k < 16385; ++k) many += pt(k, "1");
  const ChartSpace big = read(bar_part(series("<c:val>" + num_ref("S!$B$2", many, "16385") + "</c:val>")));
  EXPECT_EQ(outcome(build_axis_annotations(family_of(big), big.chart.plot_area.axes, {0, 0, 100, 100},
                                           DisplayBlanksAs::Gap)),
            "ChartML c:catAx annotations has invalid value: logical category count 16385 exceeds 16384");
}

// ---------------------------------------------------------------------------
// Legend layout

TEST(LegendLayout, EntriesPerPosition) {
  const PlotRect frame{0, 0, 300, 200};
  const PlotRect plot{36, 12, 252, 160};
  struct Case {
    LegendPosition position;
    std::vector<ChartPoint> keys;  // key origins
    PlotRect plot;
  };
  // Entries measure 100 points: width 9*7/9 + 100 + 4 = 111, row 16.875.
  const double side = 5, row = 16.875;
  // The key is smaller than its row and is centred in it: (16.875 - 5) / 2 = 5.9375 above and
  // below.
  const double pad = (row - side) / 2;
  // At the top two entries fit side by side: 111 + 4 + 111 = 226, centred in 300 from 37 on, and
  // the third goes to a second row. The plot gives up the two rows and 10 points. At the right the
  // column starts at 300 - 6 - 111 = 183 and costs the plot 111 + 10 = 121. TopRight differs from
  // Right by starting at the top instead of being centred.
  const std::vector<Case> cases = {
      {LegendPosition::Top, {{37, 6 + pad}, {152, 6 + pad}, {37, 6 + row + pad}}, {36, 12 + 2 * row + 10, 252, 160 - 2 * row - 10}},
      {LegendPosition::Bottom,
       {{37, 200 - 2 * row - 6 + pad}, {152, 200 - 2 * row - 6 + pad}, {37, 200 - row - 6 + pad}},
       {36, 12, 252, 160 - 2 * row - 10}},
      {LegendPosition::Right,
       {{183, (200 - 3 * row) / 2 + pad}, {183, (200 - 3 * row) / 2 + row + pad}, {183, (200 - 3 * row) / 2 + 2 * row + pad}},
       {36, 12, 252 - 121, 160}},
      {LegendPosition::Left,
       {{6, (200 - 3 * row) / 2 + pad}, {6, (200 - 3 * row) / 2 + row + pad}, {6, (200 - 3 * row) / 2 + 2 * row + pad}},
       {36 + 121, 12, 252 - 121, 160}},
      {LegendPosition::TopRight, {{183, 6 + pad}, {183, 6 + row + pad}, {183, 6 + 2 * row + pad}}, {36, 12, 252 - 121, 160}},
  };
  for (const auto& c : cases) {
    LegendState state{true, false, c.position};
    auto layout = layout_legend(state, frame, plot, {100, 100, 100}, 9);
    ASSERT_TRUE(layout) << outcome(layout);
    ASSERT_EQ(layout->keys.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_DOUBLE_EQ(layout->keys[k].x, c.keys[k].x) << static_cast<int>(c.position) << " " << k;
      EXPECT_DOUBLE_EQ(layout->keys[k].y, c.keys[k].y) << static_cast<int>(c.position) << " " << k;
      // A label starts 7 points from its key's left edge: 5 for the key and 2 between them.
      EXPECT_DOUBLE_EQ(layout->label_origins[k].x, layout->keys[k].x + 7);
    }
    EXPECT_EQ(layout->plot, c.plot) << static_cast<int>(c.position);
  }
  // A text of 290 makes an entry of 290 + 7 + 4 = 301, one more than the frame's 300.
  EXPECT_EQ(outcome(layout_legend({true, false, LegendPosition::Right}, frame, plot, {290}, 9)),
            "ChartML chart authoring has invalid value: legend label exceeds chart width");
  // Twelve rows of 16.875 are 202.5 high, more than the frame's 200.
  EXPECT_EQ(outcome(layout_legend({true, false, LegendPosition::Right}, frame, plot, std::vector<double>(12, 10), 9)),
            "ChartML chart authoring has invalid value: legend entries exceed chart height");
  auto overlaid = layout_legend({true, true, LegendPosition::Right}, frame, plot, {100}, 9);
  // The second flag lays the legend over the plot, so the plot keeps its size.
  EXPECT_EQ(overlaid->plot, plot);
}

// ---------------------------------------------------------------------------
// The whole chart

TEST(ChartDrawing, EveryListInItsPlace) {
  const ChartSpace space = read(chart_part(plot_area(bar_family() + axes()), "<c:legend><c:legendPos val=\"r\"/></c:legend>"));
  // The last argument gives the measured widths of the legend's labels, one per entry; this chart
  // has one series.
  auto drawing = build_chart_drawing(space, 400, 300, kColours, {30});
  ASSERT_TRUE(drawing) << outcome(drawing);
  EXPECT_EQ(drawing->marks.size(), 2u);
  EXPECT_EQ(drawing->legend_keys.size(), 1u);
  // The legend's texts are added last, behind those of the axes.
  EXPECT_EQ(drawing->texts.back().text, "Sales");
  // 400 - 48 is the plot's width without a legend, so a smaller one shows that the legend took its
  // room.
  EXPECT_LT(drawing->plot.width, 400 - 48);
  const ChartSpace nan_free = read(chart_part(plot_area(bar_family(series("<c:val>" + num_ref("S!$B$2", "", "0") + "</c:val>")) + axes())));
  EXPECT_EQ(outcome(build_chart_drawing(nan_free, 400, 300, kColours, {})),
            "ChartML c:ser has invalid value: cached series contain no points");
}

TEST(ChartDrawing, OpaquePlotAreasAreNotDrawn) {
  // The part can be read, but a 3-D family that has not been flattened is refused when it is
  // drawn.
  const ChartSpace space = read(chart_part(plot_area("<c:bar3DChart><c:barDir val=\"col\"/></c:bar3DChart>")));
  EXPECT_EQ(outcome(build_chart_drawing(space, 400, 300, kColours, {})),
            "ChartML c:plotArea has invalid value: unsupported or combination plot area is opaque");
}

// ---------------------------------------------------------------------------
// Points whose cached number is not finite: read for drawing, left out

namespace {

// The same as read except for the mode: in drawing mode numbers such as NaN stay in the model,
// where read refuses the part.
ChartSpace read_for_drawing(const std::string& xml) {
  auto space = read_chart_space(xml, ChartReadMode::Drawing);
  EXPECT_TRUE(space) << (space ? "" : format_chart_error(space.error()));
  return space ? std::move(*space) : ChartSpace{};
}

// Takes the values as texts, so spellings such as "1e400" or "NaN" reach the cache exactly as
// written.
std::string number_texts(const std::vector<std::string>& vs) {
  std::string points;
  for (std::size_t k = 0; k < vs.size(); ++k) points += pt(static_cast<int>(k), vs[k]);
  return num_ref("Sheet1!$B$2", points, std::to_string(vs.size()));
}

// A series named S{idx} whose values are the texts `vs`.
std::string text_series(int idx, const std::vector<std::string>& vs, std::string_view extra = "") {
  return series("<c:tx>" + str_ref("Sheet1!$B$1", pt(0, "S" + std::to_string(idx))) + "</c:tx>" + std::string(extra) +
                    "<c:val>" + number_texts(vs) + "</c:val>",
                idx);
}

std::string scatter_part(const std::vector<std::string>& xs, const std::vector<std::string>& ys) {
  const std::string xy = series("<c:tx>" + str_ref("Sheet1!$B$1", pt(0, "S0")) + "</c:tx><c:xVal>" + number_texts(xs) +
                                "</c:xVal><c:yVal>" + number_texts(ys) + "</c:yVal>");
  return chart_part(plot_area("<c:scatterChart><c:scatterStyle val=\"lineMarker\"/>" + xy +
                              "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:scatterChart>"
                              "<c:valAx><c:axId val=\"1\"/><c:scaling/><c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:valAx>"
                              "<c:valAx><c:axId val=\"2\"/><c:scaling/><c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx>"));
}

std::vector<std::string> label_texts(const ChartDrawing& drawing) {
  std::vector<std::string> out;
  for (const auto& t : drawing.texts) out.push_back(t.text);
  return out;
}

// Scales the first family with blanks left as gaps. A failure is recorded and gives empty scales,
// so comparisons can go on.
FamilyAxisScales scales_of(const ChartSpace& space) {
  auto scales = scale_family_axes(family_of(space), space.chart.plot_area.axes, DisplayBlanksAs::Gap);
  EXPECT_TRUE(scales) << outcome(scales);
  return scales ? *scales : FamilyAxisScales{};
}

bool drawing_has_text(const ChartDrawing& drawing, std::string_view text) {
  const auto texts = label_texts(drawing);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

TEST(NonFinitePoints, DrawingReadsKeepNonFiniteNumbersAndRefuseOtherTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    double value;
  };
  // The words are accepted in either case and with a sign. A number too large for a double becomes
  // infinity and one too small becomes 0; neither is an error.
  const std::vector<Case> kept = {
      {"NaN", NAN},        {"nan", NAN},   {"+NaN", NAN},   {"INF", inf},         {"-inf", -inf},
      {"Infinity", inf},   {"-INFINITY", -inf}, {"1e400", inf}, {"-1e400", -inf}, {"1e-400", 0},
      {"+.5e-3", 0.0005},  {"1.", 1},
  };
  for (const auto& c : kept) {
    const auto value = parse_chart_double_or_nonfinite(c.text);
    ASSERT_TRUE(value) << c.text;
    // NaN is unequal to itself, so it needs a test of its own.
    if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(*value)) << c.text;
    else EXPECT_EQ(*value, c.value) << c.text;
  }
  // The whole text must be a number: blanks, a decimal comma, hexadecimal digits, cut or
  // lengthened words, a doubled sign and an exponent without digits are refused.
  for (const char* bad : {"1,5", " 1", "", "0x10", "nanx", "infinit", "in f", "++inf", "inf ", "e5", ".", "-"})
    EXPECT_FALSE(parse_chart_double_or_nonfinite(bad)) << bad;

  // The part reads for drawing with the value kept; a read for editing, and
  // the editing checks of the kept reference, refuse it as before.
  const std::string part = bar_part(text_series(0, {"3", "NaN"}));
  const ChartSpace drawn = read_for_drawing(part);
  const auto& ref = std::get<NumberReference>(family_of(drawn).series[0].value_source.reference);
  ASSERT_EQ(ref.values.size(), 2u);
  EXPECT_TRUE(std::isnan(ref.values[1]));
  EXPECT_EQ(outcome(read_chart_space(part)), "ChartML c:v has invalid value: NaN");
  EXPECT_EQ(outcome(validate_number_reference(ref)), "ChartML c:v has invalid value: NaN");
  EXPECT_EQ(outcome(validate_number_reference(ref, ChartReadMode::Drawing)), "ok");
  EXPECT_EQ(outcome(validate_plot_area_view(drawn.chart.plot_area)), "ChartML c:v has invalid value: NaN");
  EXPECT_EQ(outcome(validate_plot_area_view(drawn.chart.plot_area, ChartReadMode::Drawing)), "ok");
  // Drawing mode is lenient about numbers that are not finite, not about text that is no number.
  EXPECT_EQ(outcome(read_chart_space(bar_part(text_series(0, {"3", "1,5"})), ChartReadMode::Drawing)),
            "ChartML c:v has invalid value: 1,5");
}

TEST(NonFinitePoints, EveryMarkLabelAndScaleLeavesThemOut) {
  const std::string labels = "<c:dLbls><c:showVal val=\"1\"/></c:dLbls>";
  // The value axis of a bar chart without any cached value.
  const ChartSpace empty = read(bar_part(series("<c:val>" + num_ref("S!$B$2", "", "2") + "</c:val>")));
  // The scales of a chart that holds no value serve as the measure for charts whose points are all
  // left out. Two of the checks below hold a reference to them.
  const FamilyAxisScales empty_scales = scales_of(empty);
  ASSERT_TRUE(empty_scales.primary);
  struct Case {
    std::string name, part;
    std::vector<SkippedChartPoint> skipped;
    // Called with the chart after the removal and with its drawing, once the general checks have
    // passed.
    std::function<void(const ChartSpace&, const ChartDrawing&)> check;
  };
  const std::vector<Case> cases = {
      {"NaN in a bar series", bar_part(text_series(0, {"3", "NaN", "4"}, labels)), {{"S0", 0, 1, false}},
       [](const ChartSpace&, const ChartDrawing& d) {
         EXPECT_EQ(d.marks.size(), 2u);
         EXPECT_TRUE(drawing_has_text(d, "3") && drawing_has_text(d, "4"));
         EXPECT_FALSE(drawing_has_text(d, "NaN"));
       }},
      {"INF in a line breaks it", line_part(text_series(0, {"1", "2", "INF", "4", "5"})), {{"S0", 0, 2, false}},
       [](const ChartSpace& finite, const ChartDrawing& d) {
         // The infinity at point 2 leaves points 0 and 1 and points 3 and 4, which are two lines,
         // just as a blank point would.
         EXPECT_EQ(d.marks.size(), 2u);
         auto joined = build_series_geometry(family_of(finite), d.plot, DisplayBlanksAs::Span, {}, kColours);
         ASSERT_TRUE(joined) << outcome(joined);
         EXPECT_EQ(joined->size(), 1u);
       }},
      {"a series with no finite value adds nothing to the scale",
       bar_part(text_series(0, {"1", "2"}) + text_series(1, {"-1e400", "inf"})),
       {{"S1", 1, 0, false}, {"S1", 1, 1, false}},
       [](const ChartSpace& finite, const ChartDrawing& d) {
         EXPECT_EQ(d.marks.size(), 2u);
         const ChartSpace alone = read(bar_part(text_series(0, {"1", "2"})));
         // Comparing with the first series alone shows that the second widens nothing, although
         // its values were infinite.
         EXPECT_EQ(scales_of(finite), scales_of(alone));
       }},
      {"all bar points non-finite", bar_part(text_series(0, {"nan", "-Infinity"})),
       {{"S0", 0, 0, false}, {"S0", 0, 1, false}},
       [&](const ChartSpace& finite, const ChartDrawing& d) {
         EXPECT_TRUE(d.marks.empty());
         // The axes are drawn even when no bar is left.
         EXPECT_FALSE(d.axis_lines.empty());
         EXPECT_EQ(scales_of(finite), empty_scales);
       }},
      {"all line points non-finite", line_part(text_series(0, {"NaN", "NaN", "NaN"})),
       {{"S0", 0, 0, false}, {"S0", 0, 1, false}, {"S0", 0, 2, false}},
       [&](const ChartSpace& finite, const ChartDrawing& d) {
         EXPECT_TRUE(d.marks.empty());
         EXPECT_EQ(scales_of(finite), empty_scales);
       }},
      {"a pie slice", pie_part(text_series(0, {"1", "NaN", "3"}, labels)), {{"S0", 0, 1, false}},
       [](const ChartSpace& finite, const ChartDrawing& d) {
         EXPECT_EQ(d.marks.size(), 2u);
         auto slices = build_pie_slices(0, false, 50, family_of(finite).series, d.plot);
         ASSERT_TRUE(slices) << outcome(slices);
         ASSERT_EQ(slices->size(), 2u);
         EXPECT_EQ((*slices)[0].point_index, 0u);
         // A slice keeps the number of its point in the cache, so the one after the removed point
         // is still 2, not 1.
         EXPECT_EQ((*slices)[1].point_index, 2u);
         double total = 0;
         for (const auto& s : *slices) total += s.end_angle - s.start_angle;
         EXPECT_NEAR(total * 180 / std::numbers::pi, 360, 1e-9);
         // The total is 1 + 3 = 4 without the removed point, so the first slice is a quarter turn
         // and the two together still fill the circle.
         EXPECT_NEAR((*slices)[0].end_angle - (*slices)[0].start_angle, std::numbers::pi / 2, 1e-12);
         EXPECT_FALSE(drawing_has_text(d, "NaN"));
       }},
      {"a scatter point with a non-finite x", scatter_part({"1", "NaN", "3"}, {"2", "4", "6"}), {{"S0", 0, 1, false}},
       [](const ChartSpace& finite, const ChartDrawing&) {
         auto points = pair_scatter_points(family_of(finite).series[0]);
         ASSERT_TRUE(points) << outcome(points);
         // A pair is the point's number, x and y. Point 1 goes as a whole because of its x,
         // although its y is finite.
         EXPECT_EQ(*points, (std::vector<ScatterPoint>{{0, 1, 2}, {2, 3, 6}}));
         // The line of the zero blank mode treats it as a point the caches
         // do not hold.
         const std::string sparse = "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:xVal>" +
                                    num_ref("S!$A$2", pt(0, "1") + pt(2, "3"), "3") + "</c:xVal><c:yVal>" +
                                    num_ref("S!$B$2", pt(0, "2") + pt(2, "6"), "3") + "</c:yVal></c:ser>";
         const ChartSpace missing = read(chart_part(plot_area(
             "<c:scatterChart><c:scatterStyle val=\"lineMarker\"/>" + sparse +
             "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:scatterChart>"
             "<c:valAx><c:axId val=\"1\"/><c:scaling/><c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:valAx>"
             "<c:valAx><c:axId val=\"2\"/><c:scaling/><c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx>")));
         auto zero = join_scatter_points(family_of(finite).series[0], true);
         ASSERT_TRUE(zero) << outcome(zero);
         // A removed point and one that was absent from the caches must give the same line, so the
         // two results are compared directly.
         EXPECT_EQ(*zero, *join_scatter_points(family_of(missing).series[0], true));
       }},
      {"scatter points with either coordinate non-finite", scatter_part({"1", "inf", "3"}, {"NaN", "4", "6"}),
       {{"S0", 0, 0, false}, {"S0", 0, 1, false}},
       [](const ChartSpace& finite, const ChartDrawing&) {
         auto points = pair_scatter_points(family_of(finite).series[0]);
         ASSERT_TRUE(points) << outcome(points);
         // Point 0 is lost through its y and point 1 through its x; one bad coordinate is enough.
         EXPECT_EQ(*points, (std::vector<ScatterPoint>{{2, 3, 6}}));
       }},
      {"a radar vertex", chart_part(plot_area("<c:radarChart><c:radarStyle val=\"marker\"/>" +
                                              text_series(0, {"1", "NaN", "3", "4"}) +
                                              "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:radarChart>" + axes())),
       {{"S0", 0, 1, false}},
       [](const ChartSpace&, const ChartDrawing& d) { EXPECT_FALSE(d.marks.empty()); }},
  };
  for (const auto& c : cases) {
    const ChartSpace drawn = read_for_drawing(c.part);
    std::vector<SkippedChartPoint> skipped;
    const auto finite = without_nonfinite_points(drawn, skipped);
    ASSERT_TRUE(finite) << c.name;
    EXPECT_EQ(skipped, c.skipped) << c.name;
    // After the removal the plot area passes the strict check as well, which refuses numbers that
    // are not finite.
    EXPECT_EQ(outcome(validate_plot_area_view(finite->chart.plot_area)), "ok") << c.name;
    // The last argument allows a chart that has no points left, which two of the cases need.
    auto drawing = build_chart_drawing(*finite, 400, 300, kColours, {}, true);
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    for (const auto* paths : {&drawing->gridlines, &drawing->marks, &drawing->axis_lines, &drawing->tick_marks})
      EXPECT_EQ(outcome(check_render_path_finite(*paths)), "ok") << c.name;
    for (const auto& t : drawing->texts) EXPECT_TRUE(std::isfinite(t.x) && std::isfinite(t.y)) << c.name;
    c.check(*finite, *drawing);
  }
  // Without points left out an empty chart is still refused, and a finite
  // chart is drawn from the model itself.
  EXPECT_EQ(outcome(build_chart_drawing(read(bar_part(text_series(0, {"3"}))), 400, 300, kColours, {})), "ok");
  std::vector<SkippedChartPoint> none;
  // Without anything to remove the function returns nothing, so the caller goes on with the chart
  // it has.
  EXPECT_FALSE(without_nonfinite_points(read(bar_part(text_series(0, {"3", "4"}))), none));
  EXPECT_TRUE(none.empty());
  // Values that no read cache places are points 0, 1, ...: the kept ones
  // stay at their points.
  ChartSpace unplaced = read_for_drawing(bar_part(text_series(0, {"1", "NaN", "3"})));
  auto& values = std::get<NumberReference>(unplaced.chart.plot_area.families->front().series[0].value_source.reference);
  // An empty cache takes the places of the values away and leaves the three numbers themselves.
  values.cache = PointCache{};
  std::vector<SkippedChartPoint> skipped;
  const auto finite = without_nonfinite_points(unplaced, skipped);
  ASSERT_TRUE(finite);
  EXPECT_EQ(skipped, (std::vector<SkippedChartPoint>{{"S0", 0, 1, false}}));
  const SeriesValues kept = read_number_cache(
      std::get<NumberReference>(family_of(*finite).series[0].value_source.reference));
  // The count stays 3 and the last value stays at point 2; closing the gap would move it to the
  // wrong category.
  EXPECT_EQ(kept, (SeriesValues{3, {{0, 1}, {2, 3}}}));
}

TEST(NonFinitePoints, MessagesNameTheSeriesAndThePoint) {
  // A series is named by its quoted name if it has one and by its index if not. The last flag says
  // that a category, not a value, was left out.
  EXPECT_EQ(describe_skipped_chart_point({"Sales", 0, 3, false}),
            "chart series \"Sales\" point 3 is not a finite number and is not drawn");
  EXPECT_EQ(describe_skipped_chart_point({std::nullopt, 2, 0, false}),
            "chart series 2 point 0 is not a finite number and is not drawn");
  EXPECT_EQ(describe_skipped_chart_point({"Sales", 0, 1, true}),
            "chart series \"Sales\" category 1 is not a finite number and is not drawn");
  // A category number that is not finite loses its label, not its point.
  const std::string cats = "<c:cat>" + number_texts({"2020", "NaN"}) + "</c:cat>";
  const ChartSpace drawn = read_for_drawing(bar_part(text_series(0, {"3", "4"}, cats)));
  std::vector<SkippedChartPoint> skipped;
  const auto finite = without_nonfinite_points(drawn, skipped);
  ASSERT_TRUE(finite);
  EXPECT_EQ(skipped, (std::vector<SkippedChartPoint>{{"S0", 0, 1, true}}));
  auto drawing = build_chart_drawing(*finite, 400, 300, kColours, {}, true);
  ASSERT_TRUE(drawing) << outcome(drawing);
  // Both bars remain although the second has lost its category; the label texts below show which
  // one is gone.
  EXPECT_EQ(drawing->marks.size(), 2u);
  EXPECT_TRUE(drawing_has_text(*drawing, "2020"));
  EXPECT_FALSE(drawing_has_text(*drawing, "NaN"));
}
