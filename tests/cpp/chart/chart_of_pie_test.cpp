// Pie-of-pie and bar-of-pie charts: which points go to the second plot,
// where the two plots and the series lines stand, and the labels of every
// point with the "Other" slice's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "chart/geometry.h"
#include "chart/look.h"
#include "chart/readers.h"
#include "chart_fixture.h"

using namespace kavlo::chart;
using namespace chart_fixture;

namespace chart_of_pie_test {

const std::vector<std::string> kNames = {"Rent", "Food", "Travel", "Books", "Music", "Games", "Gifts"};
const std::vector<std::string> kAmounts = {"34", "26", "18", "7", "6", "5", "4"};

std::string spending(const std::vector<std::string>& amounts = kAmounts, std::string_view labels = "") {
  std::string names, values;
  for (std::size_t k = 0; k < kNames.size(); ++k) names += pt(static_cast<int>(k), kNames[k]);
  for (std::size_t k = 0; k < amounts.size(); ++k) values += pt(static_cast<int>(k), amounts[k]);
  const std::string n = std::to_string(amounts.size());
  return series("<c:tx>" + str_ref("S!$B$1", pt(0, "Spending")) + "</c:tx>" + std::string(labels) + "<c:cat>" +
                str_ref("S!$A$2:$A$8", names, std::to_string(kNames.size())) + "</c:cat><c:val>" +
                num_ref("S!$B$2:$B$8", values, n) + "</c:val>");
}

std::string of_pie_part(std::string_view kind, std::string_view split, std::string_view series_xml = "",
                        std::string_view family_labels = "") {
  return chart_part(plot_area("<c:ofPieChart><c:ofPieType val=\"" + std::string(kind) +
                              "\"/><c:varyColors val=\"1\"/>" +
                              (series_xml.empty() ? spending() : std::string(series_xml)) +
                              std::string(family_labels) + "<c:gapWidth val=\"100\"/>" + std::string(split) +
                              "<c:secondPieSize val=\"75\"/><c:serLines/></c:ofPieChart>"),
                    "<c:legend><c:legendPos val=\"r\"/><c:overlay val=\"0\"/></c:legend>");
}

struct View {
  ChartSpace chart;
  OfPieLook look;
};

std::optional<View> view_of(const std::string& part) {
  const ChartSpace space = drawn_chart(part);
  View out;
  auto view = of_pie_chart_view(space, out.look);
  if (!view) return std::nullopt;
  out.chart = std::move(*view);
  return out;
}

const PlotFamily& family_of(const View& v) { return v.chart.chart.plot_area.families->front(); }

SeriesValues values_in(const View& v) { return read_number_cache(std::get<NumberReference>(family_of(v).series.front().value_source.reference)); }

TEST(OfPieSplit, EachSplitTypeChoosesTheSecondPlotsPoints) {
  struct Case {
    std::string name, split;
    std::vector<std::uint32_t> second;
  };
  const std::vector<Case> cases = {
      {"automatic: the last third", "", {5, 6}},
      {"stated automatic", "<c:splitType val=\"auto\"/>", {5, 6}},
      {"by position", "<c:splitType val=\"pos\"/><c:splitPos val=\"3\"/>", {4, 5, 6}},
      {"by position, more than there are: one stays", "<c:splitType val=\"pos\"/><c:splitPos val=\"40\"/>",
       {1, 2, 3, 4, 5, 6}},
      {"by position, negative: none", "<c:splitType val=\"pos\"/><c:splitPos val=\"-2\"/>", {}},
      {"by position without a count", "<c:splitType val=\"pos\"/>", {5, 6}},
      {"below a value", "<c:splitType val=\"val\"/><c:splitPos val=\"7\"/>", {4, 5, 6}},
      {"below a percent of the total", "<c:splitType val=\"percent\"/><c:splitPos val=\"10\"/>", {3, 4, 5, 6}},
      {"custom points, one past the last ignored",
       "<c:splitType val=\"cust\"/><c:custSplit><c:secondPiePt val=\"4\"/><c:secondPiePt val=\"1\"/>"
       "<c:secondPiePt val=\"9\"/></c:custSplit>",
       {1, 4}},
      {"an unknown split type is automatic", "<c:splitType val=\"other\"/><c:splitPos val=\"4\"/>", {5, 6}},
  };
  for (const auto& c : cases) {
    const auto v = view_of(of_pie_part("pie", c.split));
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(family_of(*v).kind, PlotFamilyKind::Pie) << c.name;
    EXPECT_EQ(of_pie_second_points(v->look, values_in(*v)), c.second) << c.name;
  }
  // Points without a positive value are never split.
  const auto v = view_of(of_pie_part("pie", "<c:splitType val=\"val\"/><c:splitPos val=\"7\"/>",
                                     spending({"34", "26", "0", "-7", "6", "5", "4"})));
  ASSERT_TRUE(v);
  EXPECT_EQ(of_pie_second_points(v->look, values_in(*v)), (std::vector<std::uint32_t>{4, 5, 6}));
}

TEST(OfPieSplit, TheViewReadsTheSecondPlotAndTheLines) {
  const auto v = view_of(of_pie_part("bar", "<c:splitType val=\"pos\"/><c:splitPos val=\"2\"/>"));
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->look.bar);
  EXPECT_EQ(v->look.second_size, 75);
  EXPECT_EQ(v->look.gap_width, 100);
  EXPECT_TRUE(v->look.series_lines);
  EXPECT_EQ(family_of(*v).series.size(), 1u);
  // Sizes beyond what the chart allows keep the defaults.
  std::string part = of_pie_part("pie", "");
  part.replace(part.find("<c:secondPieSize val=\"75\"/>"), 27, "<c:secondPieSize val=\"900\"/>");
  const auto wide = view_of(part);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->look.second_size, 75);
  // Any other plot area has no such view.
  OfPieLook none;
  EXPECT_FALSE(of_pie_chart_view(drawn_chart(chart_part()), none));
}

TEST(OfPieGeometry, TheSecondPlotStandsBesideTheOtherSlice) {
  struct Case {
    std::string name, kind;
    double height_ratio, width_ratio;  // the second plot's over the first pie's diameter
  };
  const std::vector<Case> cases = {{"pie of pie", "pie", 0.75, 0.75}, {"bar of pie", "bar", 0.75, 0.25}};
  const PlotRect plot{0, 0, 500, 200};
  for (const auto& c : cases) {
    const auto v = view_of(of_pie_part(c.kind, "<c:splitType val=\"pos\"/><c:splitPos val=\"3\"/>"));
    ASSERT_TRUE(v) << c.name;
    auto g = build_of_pie_geometry(family_of(*v), v->look, plot);
    ASSERT_TRUE(g) << c.name << ": " << outcome(g);
    EXPECT_EQ(g->other_index, 7u) << c.name;
    EXPECT_DOUBLE_EQ(g->other_value, 15) << c.name;
    EXPECT_DOUBLE_EQ(g->total, 100) << c.name;
    // The first pie fills the plot's height; the second plot is beside it,
    // a gap of half its height (gapWidth 100) away, in the middle.
    EXPECT_DOUBLE_EQ(g->first.height, 200) << c.name;
    EXPECT_NEAR(g->second.height, g->first.height * c.height_ratio, 1e-9) << c.name;
    EXPECT_NEAR(g->second.width, g->first.height * c.width_ratio, 1e-9) << c.name;
    EXPECT_NEAR(g->second.x - (g->first.x + g->first.width), g->second.height / 2, 1e-9) << c.name;
    EXPECT_NEAR(g->second.y + g->second.height / 2, 100, 1e-9) << c.name;
    EXPECT_NEAR((g->first.x + g->second.x + g->second.width) / 2, 250, 1e-9) << c.name;
    // Four slices of their own and "Other" in the first pie, three in the second.
    ASSERT_EQ(g->pieces.size(), 8u) << c.name;
    const auto other = std::find_if(g->pieces.begin(), g->pieces.end(), [](const OfPiePiece& p) { return p.point_index == 7; });
    ASSERT_NE(other, g->pieces.end()) << c.name;
    EXPECT_FALSE(other->second) << c.name;
    // "Other" faces the second plot: its middle at three o'clock.
    EXPECT_NEAR(other->outer_point.y, 100, 1e-9) << c.name;
    EXPECT_NEAR(other->outer_point.x, g->first.x + g->first.width, 1e-9) << c.name;
    EXPECT_EQ(std::count_if(g->pieces.begin(), g->pieces.end(), [](const OfPiePiece& p) { return p.second; }), 3)
        << c.name;
    // The series lines run from the slice's edges to the second plot's
    // top and bottom, one above the middle and one below.
    ASSERT_EQ(g->series_lines.size(), 2u) << c.name;
    EXPECT_NEAR(g->series_lines[0].second.y, g->second.y, 1e-9) << c.name;
    EXPECT_NEAR(g->series_lines[1].second.y, g->second.y + g->second.height, 1e-9) << c.name;
    EXPECT_LT(g->series_lines[0].first.y, 100) << c.name;
    EXPECT_GT(g->series_lines[1].first.y, 100) << c.name;
    EXPECT_NEAR(g->series_lines[0].first.y + g->series_lines[1].first.y, 200, 1e-9) << c.name;
  }
  // The bar's pieces stack from the top in point order, each as tall as
  // its share of the split points.
  const auto v = view_of(of_pie_part("bar", "<c:splitType val=\"pos\"/><c:splitPos val=\"3\"/>"));
  auto g = build_of_pie_geometry(family_of(*v), v->look, plot);
  ASSERT_TRUE(g);
  std::vector<std::pair<std::uint32_t, double>> tops;
  for (const auto& p : g->pieces)
    if (p.second) tops.emplace_back(p.point_index, p.label_point.y);
  ASSERT_EQ(tops.size(), 3u);
  EXPECT_EQ(tops[0].first, 4u);
  EXPECT_LT(tops[0].second, tops[1].second);
  EXPECT_LT(tops[1].second, tops[2].second);
  EXPECT_NEAR(tops[0].second - g->second.y, g->second.height * 6 / 15 / 2, 1e-9);
}

TEST(OfPieDrawing, EveryPointAndTheOtherSliceAreLabelled) {
  const std::string labels =
      "<c:dLbls><c:showLegendKey val=\"0\"/><c:showVal val=\"1\"/><c:showCatName val=\"1\"/>"
      "<c:showSerName val=\"0\"/><c:showPercent val=\"0\"/><c:showBubbleSize val=\"0\"/></c:dLbls>";
  const auto v = view_of(of_pie_part("pie", "<c:splitType val=\"pos\"/><c:splitPos val=\"3\"/>", "", labels));
  ASSERT_TRUE(v);
  ChartDrawingInputs in;
  in.look = read_chart_look(v->chart);
  in.look.of_pie = v->look;
  in.palette.series = {{0.5, 0, 0, 1}};
  in.palette.vary = true;
  for (int k = 0; k < 8; ++k) in.palette.varied.push_back({0.1 * k, 0.2, 0.3, 1});
  auto drawing = build_chart_drawing(v->chart, 500, 300, in);
  ASSERT_TRUE(drawing) << outcome(drawing);
  // Eight slices and pieces, and the two series lines.
  EXPECT_EQ(drawing->marks.size(), 10u);
  std::vector<std::string> texts;
  for (const auto& t : drawing->texts) texts.push_back(t.text);
  for (const std::string expected : {"Rent", "34", "Music", "6", "Other", "15"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
  // The legend lists the points, not "Other": it is only the slice's label.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Other"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Gifts"), 2);
  // Percentages are of the whole.
  const std::string percent =
      "<c:dLbls><c:showLegendKey val=\"0\"/><c:showVal val=\"0\"/><c:showCatName val=\"0\"/>"
      "<c:showSerName val=\"0\"/><c:showPercent val=\"1\"/><c:showBubbleSize val=\"0\"/></c:dLbls>";
  const auto p = view_of(of_pie_part("bar", "<c:splitType val=\"pos\"/><c:splitPos val=\"3\"/>", "", percent));
  ASSERT_TRUE(p);
  std::vector<ChartLabel> shares;
  ASSERT_TRUE(of_pie_labels(family_of(*p), p->look, {0, 0, 500, 300}, shares, {}, nullptr, nullptr));
  std::vector<std::string> share_texts;
  for (const auto& t : shares) share_texts.push_back(t.text);
  EXPECT_EQ(share_texts, (std::vector<std::string>{"34%", "26%", "18%", "7%", "6%", "5%", "4%", "15%"}));
}

TEST(OfPieDrawing, HostileNumbersAreRefusedOrDrawNothing) {
  const std::string nan = spending({"34", "NaN", "18", "7", "6", "5", "4"});
  const auto v = view_of(of_pie_part("pie", "", nan));
  ASSERT_TRUE(v);
  EXPECT_FALSE(build_of_pie_geometry(family_of(*v), v->look, {0, 0, 400, 200}));
  // Values that are all zero or negative give no slice.
  const auto zero = view_of(of_pie_part("pie", "", spending({"0", "0", "-1", "0", "0", "0", "0"})));
  ASSERT_TRUE(zero);
  auto g = build_of_pie_geometry(family_of(*zero), zero->look, {0, 0, 400, 200});
  ASSERT_TRUE(g) << outcome(g);
  EXPECT_TRUE(g->pieces.empty());
  // A plot with no room gives no slice either.
  const auto small = view_of(of_pie_part("bar", ""));
  ASSERT_TRUE(small);
  auto none = build_of_pie_geometry(family_of(*small), small->look, {0, 0, -5, 200});
  ASSERT_TRUE(none) << outcome(none);
  EXPECT_TRUE(none->pieces.empty());
  // A huge split position keeps one point in the first pie.
  OfPieLook huge;
  huge.split_type = "pos";
  huge.split_position = std::numeric_limits<double>::max();
  EXPECT_EQ(of_pie_second_points(huge, values_in(*small)).size(), 6u);
}

}  // namespace chart_of_pie_test
