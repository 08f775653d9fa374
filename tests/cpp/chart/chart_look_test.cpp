// A chart drawn as its author saw it: 3-D families drawn flat, the text
// cascade, titles, varied point colours and their legend, axis units and
// crossings, chart styles.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "chart/geometry.h"
#include "chart/look.h"
#include "chart/readers.h"
#include "chart_fixture.h"

using namespace kavlo::chart;
using namespace chart_fixture;

namespace chart_look_test {

// Reads chart XML the way drawing does, which accepts more than read_chart_space: the DrawingReads
// test below shows a part with an uncached reference that read_chart_space rejects and this
// accepts.
ChartSpace drawn_space(const std::string& xml) { return drawn_chart(xml); }

// Builds one series over the fixed categories North, South and East. `values` must hold up to
// three points written with pt(), because both caches are given the count 3. `extra` lands between
// the series name and the categories. The cell references are the same for every idx, so two
// series built here differ only by index, name and cached values.
std::string named_series(int idx, std::string_view name, std::string_view values, std::string_view extra = "") {
  return series("<c:tx>" + str_ref("Sheet1!$B$1", pt(0, name)) + "</c:tx>" + std::string(extra) + "<c:cat>" +
                    str_ref("Sheet1!$A$2:$A$4", pt(0, "North") + pt(1, "South") + pt(2, "East"), "3") +
                    "</c:cat><c:val>" + num_ref("Sheet1!$B$2:$B$4", std::string(values), "3") + "</c:val>",
                idx);
}

// North is 4, South is 2 and East is 3. The values differ and are out of order, and there is one
// for each category of named_series.
const std::string kThree = pt(0, "4") + pt(1, "2") + pt(2, "3");

// A c:txPr whose first paragraph's default run properties are `run`.
std::string text_properties(std::string_view run) {
  return "<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr>" + std::string(run) +
         "</a:pPr><a:endParaRPr lang=\"en-US\"/></a:p></c:txPr>";
}

// Puts the text properties just before the closing tag, as the last child of the chart space. With
// an empty `txpr` the part comes back unchanged, which the cascade cases use for "nothing stated".
// A part without that closing tag makes insert throw std::out_of_range.
std::string with_space_text(std::string part, std::string_view txpr) {
  part.insert(part.find("</c:chartSpace>"), txpr);
  return part;
}

// Gathers what build_chart_drawing needs besides the chart space: the look read from the file and
// a made-up palette. The first family is dereferenced without a check, so the plot area must be
// typed; a 3-D chart has to go through flat_chart_view first.
ChartDrawingInputs inputs_for(const ChartSpace& space) {
  ChartDrawingInputs in;
  in.look = read_chart_look(space);
  const std::size_t n = space.chart.plot_area.families->front().series.size();
  // Series colours are shades of red and the varied colours below are shades of green, so a mark's
  // fill tells which list it came from. Series 0 gets red 0.1 and series 1 gets red 0.2, while
  // varied point 2 gets green 0.3.
  for (std::size_t k = 0; k < n; ++k) in.palette.series.push_back({0.1 * static_cast<double>(k + 1), 0, 0, 1});
  for (int k = 0; k < 6; ++k) in.palette.varied.push_back({0, 0.1 * (k + 1), 0, 1});
  return in;
}

std::vector<std::string> texts_of(const ChartDrawing& drawing) {
  std::vector<std::string> out;
  for (const auto& t : drawing.texts) out.push_back(t.text);
  return out;
}

// Finds the first label whose text matches exactly, or gives nullptr when none does, so tests can
// also assert that a label is absent. The pointer leads into drawing.texts and is valid only while
// that drawing lives and its list is unchanged.
const ChartLabel* label_named(const ChartDrawing& drawing, std::string_view text) {
  for (const auto& t : drawing.texts)
    if (t.text == text) return &t;
  return nullptr;
}

}  // namespace chart_look_test

using namespace chart_look_test;

// Each 3-D part is first shown to be untyped, then turned into its flat view, and that view is
// drawn by the same code as an ordinary chart.
TEST(FlatView, ThreeDFamiliesAreReadAsTheirFlatFamily) {
  struct Case {
    std::string family, flat_options, axes;
    PlotFamilyKind kind;
  };
  // The third axis is the series axis that gives a 3-D chart its depth. It has to disappear in the
  // flat view, which is why two axes are expected below although three are declared.
  const std::string three_axes = axes() +
                                 "<c:serAx><c:axId val=\"3\"/><c:scaling/><c:axPos val=\"b\"/><c:crossAx val=\"2\"/>"
                                 "</c:serAx>";
  // The bar case also carries gapDepth and shape, options that have no meaning in a flat bar chart
  // and must not stop the view from being made. The area case refers to two axes only, yet its
  // plot area still declares the third, so the unused series axis must go there too.
  const std::vector<Case> cases = {
      {"bar3DChart", "<c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>",
       "<c:gapDepth val=\"150\"/><c:shape val=\"box\"/><c:axId val=\"1\"/><c:axId val=\"2\"/><c:axId val=\"3\"/>",
       PlotFamilyKind::Bar},
      {"line3DChart", "<c:grouping val=\"standard\"/>", "<c:axId val=\"1\"/><c:axId val=\"2\"/><c:axId val=\"3\"/>",
       PlotFamilyKind::Line},
      {"area3DChart", "<c:grouping val=\"standard\"/>", "<c:axId val=\"1\"/><c:axId val=\"2\"/>", PlotFamilyKind::Area},
      {"pie3DChart", "<c:varyColors val=\"1\"/>", "", PlotFamilyKind::Pie},
  };
  for (const auto& c : cases) {
    // A pie has no axes, so none are written into its part and zero are expected in its flat view.
    const bool pie = c.kind == PlotFamilyKind::Pie;
    const std::string plot = plot_area("<c:" + c.family + ">" + c.flat_options + named_series(0, "Sales", kThree) +
                                       c.axes + "</c:" + c.family + ">" + (pie ? "" : three_axes));
    const ChartSpace space = drawn_space(chart_part(plot, "<c:legend><c:legendPos val=\"r\"/></c:legend>"));
    ASSERT_FALSE(space.chart.plot_area.typed()) << c.family;
    std::string family;
    // The second argument is an output: it receives the element name of the 3-D family, such as
    // bar3DChart, while the returned chart space holds the flat family. An empty result means that
    // there is no flat view.
    const auto flat = flat_chart_view(space, family);
    ASSERT_TRUE(flat) << c.family;
    EXPECT_EQ(family, c.family);
    ASSERT_TRUE(flat->chart.plot_area.typed()) << c.family;
    EXPECT_EQ(flat->chart.plot_area.families->front().kind, c.kind) << c.family;
    EXPECT_EQ(flat->chart.plot_area.axes.size(), pie ? 0u : 2u) << c.family;
    // Drawn with a mark per point.
    auto drawing = build_chart_drawing(*flat, 400, 300, inputs_for(*flat));
    ASSERT_TRUE(drawing) << c.family << ": " << outcome(drawing);
    EXPECT_FALSE(drawing->marks.empty()) << c.family;
  }
  // A 3-D bar chart has its three bars.
  const ChartSpace bars = drawn_space(chart_part(plot_area(
      "<c:bar3DChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>" + named_series(0, "Sales", kThree) +
      "<c:axId val=\"1\"/><c:axId val=\"2\"/><c:axId val=\"3\"/></c:bar3DChart>" + three_axes)));
  std::string family;
  const auto flat = flat_chart_view(bars, family);
  ASSERT_TRUE(flat);
  // One series with three points gives three rectangles in the 300 by 100 plot, so no bar is lost
  // or doubled when the depth is dropped.
  auto rects = build_bar_rectangles(flat->chart.plot_area.families->front(), {0, 0, 300, 100}, {});
  ASSERT_TRUE(rects);
  EXPECT_EQ(rects->size(), 3u);
  // A typed plot area, or a combination of families, has no flat view.
  EXPECT_FALSE(flat_chart_view(drawn_space(chart_part()), family));
}

TEST(TextCascade, ChartSpaceThenElementThenRun) {
  // Nothing stated: 10 points in the theme's minor font.
  EXPECT_EQ(read_chart_look(drawn_space(chart_part())).text, (ChartTextStyle{"+mn-lt", 10, false, false, std::nullopt}));
  // Sizes in the XML are in hundredths of a point, so sz 1800 is read as 18 points and the axis'
  // 1200 as 12.
  const std::string space_text = text_properties("<a:defRPr sz=\"1800\" b=\"1\"/>");
  const std::string axis_text =
      text_properties("<a:defRPr sz=\"1200\" i=\"1\"><a:latin typeface=\"Georgia\"/></a:defRPr>");
  struct Case {
    std::string name, space, axis;
    ChartTextStyle want;
  };
  // Properties are merged one by one and not as a block. In the third case the axis states size,
  // italic and typeface but says nothing of bold, so bold still comes from the chart space. In the
  // fourth case there is no chart space text to inherit from, and bold falls back to false.
  const std::vector<Case> cases = {
      {"default", "", "", {"+mn-lt", 10, false, false, std::nullopt}},
      {"chart space", space_text, "", {"+mn-lt", 18, true, false, std::nullopt}},
      {"element over chart space", space_text, axis_text, {"Georgia", 12, true, true, std::nullopt}},
      {"element alone", "", axis_text, {"Georgia", 12, false, true, std::nullopt}},
  };
  for (const auto& c : cases) {
    // The text properties go on the category axis, which is the first axis of the part and so
    // look.axes[0]. The chart space text is added afterwards around the finished part.
    const ChartSpace space = drawn_space(with_space_text(chart_part(plot_area(bar_family() + axes(c.axis))), c.space));
    const ChartLook look = read_chart_look(space);
    ASSERT_EQ(look.axes.size(), 2u) << c.name;
    EXPECT_EQ(look.axes[0].text, c.want) << c.name;
    // The category labels are drawn in that style.
    auto drawing = build_chart_drawing(space, 400, 300, inputs_for(space));
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    // "x" is a category label of the fixture's default bar family, so it is drawn in the category
    // axis' text style and shows that the style reaches the drawing.
    const ChartLabel* label = label_named(*drawing, "x");
    ASSERT_NE(label, nullptr) << c.name;
    EXPECT_EQ(label->size, c.want.size) << c.name;
    EXPECT_EQ(label->family, c.want.family) << c.name;
    EXPECT_EQ(label->bold, c.want.bold) << c.name;
  }
  // A run's own properties win over the cascade.
  ChartTextStyle base{"+mn-lt", 10, false, false, std::nullopt};
  // Only size and bold are set on the run. The typeface and italic must therefore come through
  // from the base, and 2400 hundredths become 24 points.
  kavlo::dml::text::RunProperties run;
  run.size = 2400;
  run.bold = true;
  EXPECT_EQ(apply_run_properties(base, run), (ChartTextStyle{"+mn-lt", 24, true, false, std::nullopt}));
}

TEST(Titles, StatedRichTextOrTheOneSeriesName) {
  // The title is split into two runs, and only the first states a size. The runs must be joined
  // into the single line "Sales by region", and the style takes the first run's 20 points.
  const std::string rich = "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" sz=\"2000\"/>"
                           "<a:t>Sales by </a:t></a:r><a:r><a:t>region</a:t></a:r></a:p></c:rich></c:tx>"
                           "<c:overlay val=\"0\"/></c:title>";
  const std::string two = named_series(0, "Sales", kThree) + named_series(1, "Costs", kThree);
  struct Case {
    std::string name, chart_head, series;
    std::optional<std::string> title;
    double size;
  };
  // A title element without text still counts as a wish for a title, so with one series it shows
  // that series' name. Without any title element a single series names the chart too, unless
  // autoTitleDeleted says otherwise; with two series no one name would fit. Automatic titles are
  // 12 points, against 10 for other text.
  const std::vector<Case> cases = {
      {"rich text", rich, named_series(0, "Sales", kThree), "Sales by region", 20},
      {"one series, no title", "", named_series(0, "Sales", kThree), "Sales", 12},
      {"one series, title deleted", "<c:autoTitleDeleted val=\"1\"/>", named_series(0, "Sales", kThree), std::nullopt, 0},
      {"two series, no title", "", two, std::nullopt, 0},
      {"empty title, one series", "<c:title><c:overlay val=\"0\"/></c:title>", named_series(0, "Sales", kThree),
       "Sales", 12},
  };
  for (const auto& c : cases) {
    std::string part = chart_part(plot_area(bar_family(c.series) + axes()));
    // The search text is nine characters long, so adding 9 places the title or autoTitleDeleted as
    // the first child of the chart element. The closing bracket in the search text keeps it from
    // matching the chartSpace tag.
    part.insert(part.find("<c:chart>") + 9, c.chart_head);
    const ChartSpace space = drawn_space(part);
    const ChartLook look = read_chart_look(space);
    // Cases without a title end here; their size of 0 is only a filler and is not compared.
    if (!c.title) {
      EXPECT_FALSE(look.title) << c.name;
      continue;
    }
    ASSERT_TRUE(look.title) << c.name;
    EXPECT_EQ(look.title->lines, std::vector<std::string>{*c.title}) << c.name;
    EXPECT_EQ(look.title->style.size, c.size) << c.name;
    EXPECT_TRUE(look.title->style.bold) << c.name;
    // The title is drawn centred at the top, above the plot.
    auto drawing = build_chart_drawing(space, 400, 300, inputs_for(space));
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    const ChartLabel* label = label_named(*drawing, *c.title);
    ASSERT_NE(label, nullptr) << c.name;
    EXPECT_EQ(label->align, LabelAlign::Centre);
    // The frame is 400 wide, so its middle is 200. Since y grows downwards, a title above the plot
    // has the smaller y.
    EXPECT_DOUBLE_EQ(label->x, 200);
    EXPECT_LT(label->y, drawing->plot.y) << c.name;
  }
}

// Checks which colour each of three marks takes: a point's own fill comes first, then the varied
// colour if the family varies, then the series colour. The legend lists the points or the series
// accordingly.
TEST(PointColours, VariedPointsAndTheirLegend) {
  const std::string dpt = "<c:dPt><c:idx val=\"1\"/><c:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
                          "</c:spPr></c:dPt>";
  struct Case {
    std::string name, family;
    bool varied;
    std::vector<std::string> legend;
  };
  const std::string legend = "<c:legend><c:legendPos val=\"r\"/></c:legend>";
  // A pie lists its points in the legend even when it is told not to vary, since a pie shows a
  // single series. Bars list their points only when they vary, and otherwise the series name. The
  // first case leaves varyColors out, and a pie then varies.
  const std::vector<Case> cases = {
      {"pie varies by default", "<c:pieChart>" + named_series(0, "Sales", kThree) + "</c:pieChart>", true,
       {"North", "South", "East"}},
      {"pie told not to vary", "<c:pieChart><c:varyColors val=\"0\"/>" + named_series(0, "Sales", kThree) + "</c:pieChart>",
       false, {"North", "South", "East"}},
      {"one bar series that varies", "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"
                                     "<c:varyColors val=\"1\"/>" + named_series(0, "Sales", kThree) +
                                         "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>" + axes(),
       true, {"North", "South", "East"}},
      {"bars that do not vary", "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>" +
                                    named_series(0, "Sales", kThree) +
                                    "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>" + axes(),
       false, {"Sales"}},
  };
  for (const auto& c : cases) {
    // A copy is needed because the point's properties are inserted into the XML. They go right
    // before the categories, which is where the point overrides belong in the order of a series'
    // children.
    std::string family = c.family;
    // The second point has its own fill.
    family.insert(family.find("<c:cat>"), dpt);
    const ChartSpace space = drawn_space(chart_part(plot_area(family), legend));
    ChartDrawingInputs in = inputs_for(space);
    EXPECT_EQ(in.look.vary_colors, c.varied) << c.name;
    ASSERT_EQ(in.look.series.size(), 1u);
    // Points are keyed by the idx of their dPt, so 1 is the second point, South.
    ASSERT_EQ(in.look.series[0].points.count(1), 1u) << c.name;
    // The look only records that the point has properties of its own; the colour it is drawn in
    // comes from the palette. The outer list goes by series and the inner map by point index, so
    // this makes point 1 of series 0 red.
    in.palette.points = {{{1, ChartColor{1, 0, 0, 1}}}};
    auto drawing = build_chart_drawing(space, 400, 300, in);
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    ASSERT_EQ(drawing->marks.size(), 3u) << c.name;
    // Marks 0 and 2 have no fill of their own, so they show the family's rule. Mark 2 is the
    // telling one: when varying it takes varied[2], which shows that the overridden point in
    // between still uses up its place in the colour list.
    const ChartColor first = in.look.vary_colors ? in.palette.varied[0] : in.palette.series[0];
    EXPECT_EQ(drawing->marks[0].fill, first) << c.name;
    EXPECT_EQ(drawing->marks[1].fill, (ChartColor{1, 0, 0, 1})) << c.name;
    const ChartColor third = in.look.vary_colors ? in.palette.varied[2] : in.palette.series[0];
    EXPECT_EQ(drawing->marks[2].fill, third) << c.name;
    for (const auto& name : c.legend) EXPECT_NE(label_named(*drawing, name), nullptr) << c.name << " " << name;
    ASSERT_EQ(drawing->legend_keys.size(), c.legend.size()) << c.name;
    // Three entries mean one per point, and then the key of South must repeat that point's red. In
    // a legend by series there is no second key to look at.
    if (c.legend.size() == 3) {
      EXPECT_EQ(drawing->legend_keys[1].fill, (ChartColor{1, 0, 0, 1})) << c.name;
    }
  }
  // A deleted legend entry is left out.
  std::string family = "<c:pieChart>" + named_series(0, "Sales", kThree) + "</c:pieChart>";
  // In a pie the legend entry's index counts points and not series, so deleting entry 0 removes
  // North. South and East keep their keys, leaving two.
  const ChartSpace space = drawn_space(chart_part(
      plot_area(family), "<c:legend><c:legendPos val=\"r\"/><c:legendEntry><c:idx val=\"0\"/><c:delete val=\"1\"/>"
                         "</c:legendEntry></c:legend>"));
  auto drawing = build_chart_drawing(space, 400, 300, inputs_for(space));
  ASSERT_TRUE(drawing) << outcome(drawing);
  EXPECT_EQ(drawing->legend_keys.size(), 2u);
  EXPECT_EQ(label_named(*drawing, "North"), nullptr);
}

TEST(AxisScales, AutomaticUnitsAndStatedUnits) {
  struct Case {
    std::string name;
    std::vector<std::string> values;
    std::string val_extra;
    bool pad;
    double length;
    std::vector<double> ticks;
  };
  // When padding is on, a twentieth of the range is added to the largest value before rounding up
  // to a step: 90 becomes 94.5 and ends at 100, and 8.5 becomes 8.925 and ends at 9 with the
  // stated unit of 1. The axis length only decides how many steps fit.
  const std::vector<Case> cases = {
      // A twentieth beyond 5 makes 6; the axis has room for steps of 1.
      {"padded", {"4.3", "2.5", "5"}, "", true, 300, {0, 1, 2, 3, 4, 5, 6}},
      // A 3-D chart drawn flat takes no padding: 0 to 5 in steps of 0.5.
      {"unpadded", {"4.3", "2.5", "5"}, "", false, 300, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5}},
      // 90 runs to 100 in steps of 10 on a long axis, of 20 on a short one.
      {"long axis", {"20", "90", "30"}, "", true, 300, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      {"short axis", {"20", "90", "30"}, "", true, 60, {0, 20, 40, 60, 80, 100}},
      {"stated unit", {"1", "8.5", "3"}, "<c:majorUnit val=\"1\"/>", true, 300, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    std::string points;
    for (std::size_t k = 0; k < c.values.size(); ++k) points += pt(static_cast<int>(k), c.values[k]);
    const std::string part =
        chart_part(plot_area(bar_family(named_series(0, "S", points)) + axes("", c.val_extra)));
    const ChartSpace space = drawn_space(part);
    const ChartLook look = read_chart_look(space);
    // The value axis is the second one written by axes(), and the look keeps the same order, so
    // index 1 is used for both.
    const auto& axis = space.chart.plot_area.axes[1];
    // The data range passed in runs from 0 to the largest value. The values are still text here,
    // so they are compared as numbers; compared as text, "9" would rank above "10". The major unit
    // is empty unless the part states one, and then the scale chooses its own.
    auto scale = value_axis_scale_for(space.chart.plot_area.families->front(), axis, 0,
                                      std::stod(*std::max_element(c.values.begin(), c.values.end(),
                                                                  [](auto& a, auto& b) { return std::stod(a) < std::stod(b); })),
                                      look.axes[1].major_unit, c.length, 10, c.pad);
    ASSERT_TRUE(scale) << c.name << ": " << outcome(scale);
    EXPECT_EQ(scale->ticks, c.ticks) << c.name;
  }
  // Percent-stacked axes read 0% to 100%.
  const ChartSpace percent = drawn_space(chart_part(plot_area(
      "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"percentStacked\"/>" + named_series(0, "A", kThree) +
      named_series(1, "B", kThree) + "<c:overlap val=\"100\"/><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>" +
      axes("", "<c:numFmt formatCode=\"0%\" sourceLinked=\"0\"/>"))));
  auto drawing = build_chart_drawing(percent, 400, 300, inputs_for(percent));
  ASSERT_TRUE(drawing) << outcome(drawing);
  EXPECT_NE(label_named(*drawing, "0%"), nullptr);
  EXPECT_NE(label_named(*drawing, "100%"), nullptr);
  // Padding would push the top past 100%: a twentieth more is 105%, which would round up to 110%
  // in steps of 10%. The missing label shows that percent-stacked axes stop at 100%.
  EXPECT_EQ(label_named(*drawing, "110%"), nullptr);
}

TEST(AxisCrossing, NegativeBarsHangBelowTheCategoryAxis) {
  // The middle value is negative and its neighbours are positive, so the axis has to run below
  // zero.
  const std::string points = pt(0, "4") + pt(1, "-2") + pt(2, "3");
  const ChartSpace space = drawn_space(chart_part(plot_area(bar_family(named_series(0, "S", points)) + axes())));
  auto drawing = build_chart_drawing(space, 400, 300, inputs_for(space));
  ASSERT_TRUE(drawing) << outcome(drawing);
  // The category axis line stands at zero: the second bar hangs from it.
  ASSERT_EQ(drawing->axis_lines.size(), 2u);
  const double axis_y = drawing->axis_lines[0].segments[0].points[0].y;
  // The bar's outline starts on the category axis, and the segment two further on ends at the
  // opposite side. A larger y there means that the bar reaches down from the axis.
  const auto& negative = drawing->marks[1].segments;
  EXPECT_NEAR(negative[0].points[0].y, axis_y, 1e-9);
  EXPECT_GT(negative[2].points[0].y, axis_y);
  // The axis line has to be above the bottom edge of the plot, because the scale continues below
  // zero to make room for -2.
  EXPECT_LT(axis_y, drawing->plot.y + drawing->plot.height);
}

TEST(ChartStyles, StylesPickTheirPalette) {
  struct Case {
    std::uint32_t style;
    int palette;
  };
  // Styles 1 to 48 repeat in groups of eight starting at style 2, which is (style + 6) mod 8:
  // style 13 gives 19 mod 8 = 3, and style 1 gives 7. Outside that range the palette is 0 and the
  // formula no longer applies, since 49 would give 7.
  for (const Case c : {Case{1, 7}, Case{2, 0}, Case{3, 1}, Case{7, 5}, Case{8, 6}, Case{13, 3}, Case{18, 0}, Case{34, 0},
                       Case{0, 0}, Case{49, 0}})
    EXPECT_EQ(style_palette(c.style), c.palette) << c.style;
  const ChartSpace styled = drawn_space(chart_part("", "", "<c:style val=\"7\"/>"));
  EXPECT_EQ(read_chart_look(styled).style, 7u);
  // Within alternate content the later application's style wins over the
  // c:style it falls back to.
  const std::string alternate =
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
      "<mc:Choice Requires=\"c14\" xmlns:c14=\"http://schemas.microsoft.com/office/drawing/2007/8/2/chart\">"
      "<c14:style val=\"110\"/></mc:Choice><mc:Fallback><c:style val=\"" + std::string("4") + "\"/></mc:Fallback>"
      "</mc:AlternateContent>";
  // The newer style element counts from 100, so 110 stands for style 10. It wins over the 4 in the
  // fallback.
  EXPECT_EQ(read_chart_look(drawn_space(chart_part("", "", alternate))).style, 10u);
  // With 999 the newer element no longer names a known style. The reader must then go on to the
  // fallback's 4 and not stop at the bad value or drop the style.
  std::string fallback_only = alternate;
  fallback_only.replace(fallback_only.find("110"), 3, "999");
  EXPECT_EQ(read_chart_look(drawn_space(chart_part("", "", fallback_only))).style, 4u);
}

// Twelve long names cannot stand side by side in a frame 400 wide. Without instructions all of
// them are kept and turned; a stated skip thins them instead and leaves them level.
TEST(CrowdedAxes, CategoryLabelsTurnOrThinAsStated) {
  std::string names, values;
  for (int k = 0; k < 12; ++k) {
    names += pt(k, "A long category name " + std::to_string(k));
    values += pt(k, std::to_string(k + 1));
  }
  const std::string many = series("<c:cat>" + str_ref("S!$A$2:$A$13", names, "12") + "</c:cat><c:val>" +
                                  num_ref("S!$B$2:$B$13", values, "12") + "</c:val>");
  struct Case {
    std::string name, cat_extra;
    std::size_t labels;
    double rotation;
  };
  // A skip of 3 shows categories 0, 3, 6 and 9, which makes four labels.
  const std::vector<Case> cases = {
      {"turned", "", 12, -45},
      {"every third as stated", "<c:tickLblSkip val=\"3\"/>", 4, 0},
  };
  for (const auto& c : cases) {
    const ChartSpace space = drawn_space(chart_part(plot_area(bar_family(many) + axes(c.cat_extra))));
    auto drawing = build_chart_drawing(space, 400, 300, inputs_for(space));
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    // Only the category labels begin with "A long", so counting by that prefix leaves out the
    // numbers on the value axis.
    std::size_t shown = 0;
    for (const auto& t : drawing->texts)
      if (t.text.starts_with("A long")) {
        ++shown;
        EXPECT_EQ(t.rotation, c.rotation) << c.name;
      }
    EXPECT_EQ(shown, c.labels) << c.name;
  }
}

TEST(DrawingReads, ReferencesWithoutACacheHoldNoPoints) {
  // The second series of a pie names its cells but caches nothing, as the
  // authoring application writes series it does not show.
  const std::string uncached = series("<c:val><c:numRef><c:f>Sheet1!$C$2:$C$4</c:f></c:numRef></c:val>", 1);
  const std::string part =
      chart_part(plot_area("<c:pieChart><c:varyColors val=\"1\"/>" + named_series(0, "Sales", kThree) + uncached +
                           "</c:pieChart>"));
  // The strict reader refuses a reference without a cache and names the missing element. The
  // reader used for drawing accepts the same part, so both behaviours are pinned side by side.
  EXPECT_EQ(outcome(read_chart_space(part)), "ChartML requires c:numCache");
  const ChartSpace space = drawn_space(part);
  // The uncached series is kept in the model, so series indexes still match the file; it just has
  // no points to draw.
  ASSERT_EQ(space.chart.plot_area.families->front().series.size(), 2u);
  auto drawing = build_chart_drawing(space, 400, 300, inputs_for(space));
  ASSERT_TRUE(drawing) << outcome(drawing);
  // A pie shows its first series: three slices.
  EXPECT_EQ(drawing->marks.size(), 3u);
}

// Checks the order of the marks in a line chart: the line itself comes first, followed by one
// marker for each of the three points.
TEST(SeriesLines, SmoothedLinesAndLineKeys) {
  struct Case {
    std::string name, series_extra;
    bool cubic;
  };
  const std::vector<Case> cases = {{"straight", "", false}, {"smoothed", "<c:smooth val=\"1\"/>", true}};
  for (const auto& c : cases) {
    std::string one = named_series(0, "Sales", kThree);
    // The smoothing flag goes just before the closing tag, as the last child of the series. For
    // the straight case the inserted text is empty and the series stays as it was.
    one.insert(one.find("</c:ser>"), c.series_extra);
    const ChartSpace space = drawn_space(chart_part(
        plot_area("<c:lineChart><c:grouping val=\"standard\"/>" + one + "<c:marker val=\"1\"/>" +
                  "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart>" + axes()),
        "<c:legend><c:legendPos val=\"r\"/></c:legend>"));
    auto drawing = build_chart_drawing(space, 400, 300, inputs_for(space));
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    ASSERT_FALSE(drawing->marks.empty());
    const auto& line = drawing->marks[0];
    EXPECT_TRUE(line.stroke && !line.fill) << c.name;
    // A smoothed line is drawn in cubic curves, so one such segment is enough to recognise it; a
    // straight line must have none.
    const bool cubic = std::any_of(line.segments.begin(), line.segments.end(),
                                   [](const PathSegment& s) { return s.kind == SegmentKind::Cubic; });
    EXPECT_EQ(cubic, c.cubic) << c.name;
    // Three markers (the automatic diamond) follow the line.
    EXPECT_EQ(drawing->marks.size(), 4u) << c.name;
    // The legend key is a line in the series' colour, with its marker.
    ASSERT_EQ(drawing->legend_keys.size(), 2u) << c.name;
    EXPECT_TRUE(drawing->legend_keys[0].stroke && !drawing->legend_keys[0].fill) << c.name;
  }
}

TEST(Dashes, SeriesLinesAndGridlinesTakeTheirDash) {
  struct Case {
    std::string name;
    std::vector<double> series_dash, grid_dash;
    double width;
    std::vector<double> line, grid;
  };
  const std::vector<Case> cases = {
      {"solid", {}, {}, 2, {}, {}},
      {"dashed series", {4, 3}, {}, 2, {8, 6}, {}},
      {"dotted gridlines", {}, {1, 3}, 0, {}, {0.5, 1.5}},
  };
  for (const auto& c : cases) {
    const ChartSpace space = drawn_space(
        chart_part(plot_area("<c:lineChart><c:grouping val=\"standard\"/>" + named_series(0, "Sales", kThree) +
                             "<c:marker val=\"0\"/><c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart>" +
                             axes("", "<c:majorGridlines/>"))));
    ChartDrawingInputs in = inputs_for(space);
    // Widths and dashes are listed by series, and this chart has one series, so each list has one
    // entry.
    in.palette.line_widths = {c.width};
    in.palette.line_dashes = {c.series_dash};
    LinePaint grid;
    grid.red = grid.green = grid.blue = 0.5;
    grid.dash = c.grid_dash;
    // Replaces the paint read from the part for the value axis' gridlines. The width is left unset
    // on purpose, so that the default width scales the dash. The part must still contain
    // majorGridlines on that axis.
    in.look.axes[1].gridlines = grid;
    auto drawing = build_chart_drawing(space, 400, 300, in);
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    ASSERT_FALSE(drawing->marks.empty());
    EXPECT_EQ(drawing->marks[0].dash, c.line) << c.name;
    ASSERT_FALSE(drawing->gridlines.empty());
    // A gridline without its own width is half a point wide.
    EXPECT_EQ(drawing->gridlines[0].dash, c.grid) << c.name;
  }
}

TEST(TickLabelTurn, StatedRotationAndVerticalText) {
  auto body = [](std::string_view attributes) {
    return "<c:txPr><a:bodyPr " + std::string(attributes) +
           "/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr><a:endParaRPr lang=\"en-US\"/></a:p></c:txPr>";
  };
  // `read` is what the look takes from the file, and `rotation` is what the drawing ends up with.
  // They differ when nothing is stated: the look holds no value, while the labels are drawn at 0.
  struct Case {
    std::string name, cat_extra;
    std::optional<double> read;
    double rotation;
    LabelAlign align;
  };
  // Rotations are in 60000ths of a degree, so -2700000 is -45 and 1800000 is 30. The value
  // -60000000 means automatic and reads as not stated, whereas a stated 0 is kept as 0. Labels
  // turned upwards end at their tick and labels turned downwards start at it, so that the text
  // runs away from the axis in both cases.
  const std::vector<Case> cases = {
      {"none stated", "", std::nullopt, 0, LabelAlign::Centre},
      {"automatic", body("rot=\"-60000000\" vert=\"horz\""), std::nullopt, 0, LabelAlign::Centre},
      {"turned up", body("rot=\"-2700000\""), -45, -45, LabelAlign::End},
      {"turned down", body("rot=\"1800000\""), 30, 30, LabelAlign::Start},
      {"vertical", body("vert=\"vert\""), 90, 90, LabelAlign::Start},
      {"vertical upward", body("vert=\"vert270\""), -90, -90, LabelAlign::End},
      {"stated flat", body("rot=\"0\""), 0, 0, LabelAlign::Centre},
  };
  for (const auto& c : cases) {
    const ChartSpace space =
        drawn_space(chart_part(plot_area(bar_family(named_series(0, "S", kThree)) + axes(c.cat_extra))));
    const ChartLook look = read_chart_look(space);
    ASSERT_EQ(look.axes.size(), 2u);
    EXPECT_EQ(look.axes[0].label_rotation, c.read) << c.name;
    auto drawing = build_chart_drawing(space, 400, 300, inputs_for(space));
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    const ChartLabel* north = label_named(*drawing, "North");
    ASSERT_NE(north, nullptr) << c.name;
    EXPECT_EQ(north->rotation, c.rotation) << c.name;
    EXPECT_EQ(north->align, c.align) << c.name;
    // A turned label stays below the axis and inside the frame.
    EXPECT_GT(north->y, drawing->plot.y + drawing->plot.height) << c.name;
    // The frame is 300 high, so the anchor of the label has to lie between the bottom of the plot
    // and that edge.
    EXPECT_LT(north->y, 300) << c.name;
  }
  // Crowded labels that the file turns keep their turn, never 45 degrees.
  std::string names, values;
  for (int k = 0; k < 12; ++k) {
    names += pt(k, "A long category name " + std::to_string(k));
    values += pt(k, std::to_string(k + 1));
  }
  const std::string many = series("<c:cat>" + str_ref("S!$A$2:$A$13", names, "12") + "</c:cat><c:val>" +
                                  num_ref("S!$B$2:$B$13", values, "12") + "</c:val>");
  // -5400000 is -90 degrees. These are the same twelve long names that are turned by -45 when
  // nothing is stated, so the stated turn has to win and no label may be dropped.
  const ChartSpace crowded = drawn_space(chart_part(plot_area(bar_family(many) + axes(body("rot=\"-5400000\"")))));
  auto drawing = build_chart_drawing(crowded, 400, 300, inputs_for(crowded));
  ASSERT_TRUE(drawing) << outcome(drawing);
  std::size_t shown = 0;
  for (const auto& t : drawing->texts)
    if (t.text.starts_with("A long")) {
      ++shown;
      EXPECT_EQ(t.rotation, -90);
    }
  EXPECT_EQ(shown, 12u);
}

// The clip rectangle has to be wider than the plot by the reach of a marker; otherwise a marker
// centred on the edge would be cut in half.
TEST(ScatterEdges, MarkersAtThePlotEdgesAreWhole) {
  struct Case {
    std::string name, style;
    std::string marker;
    double room;
  };
  // The room depends on the marker size: for the stated size 12 it is half of that plus 1, which
  // is 7. When the style draws lines alone there are no markers, and the clip is the plot itself.
  const std::vector<Case> cases = {
      {"markers", "lineMarker", "", 4.5},
      {"large markers", "marker", "<c:marker><c:symbol val=\"circle\"/><c:size val=\"12\"/></c:marker>", 7},
      {"lines alone", "line", "", 0},
  };
  for (const auto& c : cases) {
    const std::string points = series(std::string(c.marker) + "<c:xVal>" +
                                      num_ref("S!$A$2:$A$4", pt(0, "0") + pt(1, "5") + pt(2, "10"), "3") +
                                      "</c:xVal><c:yVal>" +
                                      num_ref("S!$B$2:$B$4", pt(0, "0") + pt(1, "5") + pt(2, "10"), "3") +
                                      "</c:yVal>");
    const ChartSpace space = drawn_space(chart_part(plot_area(
        "<c:scatterChart><c:scatterStyle val=\"" + c.style + "\"/>" + points +
        "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:scatterChart>"
        "<c:valAx><c:axId val=\"1\"/><c:scaling/><c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:valAx>"
        "<c:valAx><c:axId val=\"2\"/><c:scaling/><c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx>")));
    auto drawing = build_chart_drawing(space, 400, 300, inputs_for(space));
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    // The room is added on every side, so the left edge moves out by one room while the height
    // grows by two.
    EXPECT_NEAR(drawing->clip.x, drawing->plot.x - c.room, 1e-9) << c.name;
    EXPECT_NEAR(drawing->clip.height, drawing->plot.height + 2 * c.room, 1e-9) << c.name;
  }
}

// Dates are stored as day numbers, and 37261 is 5 January 2002. The same number must read
// "1/5/2002" or "5-Jan" depending on the format that applies.
TEST(DateAxes, CategoriesReadAsDatesInTheirFormat) {
  const std::string dates = pt(0, "37261") + pt(1, "37262") + pt(2, "37263");
  struct Case {
    std::string name, axis_format;
    std::string first;
  };
  // sourceLinked 1 takes the format stored with the cached categories, and 0 takes the format code
  // written on the axis itself.
  const std::vector<Case> cases = {
      {"the cache's format", "<c:numFmt formatCode=\"m/d/yyyy\" sourceLinked=\"1\"/>", "1/5/2002"},
      {"the axis' own format", "<c:numFmt formatCode=\"d-mmm\" sourceLinked=\"0\"/>", "5-Jan"},
  };
  for (const auto& c : cases) {
    const std::string s = series("<c:cat><c:numRef><c:f>S!$A$2:$A$4</c:f><c:numCache><c:formatCode>m/d/yyyy"
                                 "</c:formatCode><c:ptCount val=\"3\"/>" + dates + "</c:numCache></c:numRef></c:cat>"
                                 "<c:val>" + num_ref("S!$B$2:$B$4", kThree, "3") + "</c:val>");
    const ChartSpace space = drawn_space(chart_part(plot_area(
        "<c:lineChart><c:grouping val=\"standard\"/>" + s +
        "<c:marker val=\"0\"/><c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart>"
        "<c:dateAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
        "<c:axPos val=\"b\"/>" + c.axis_format + "<c:crossAx val=\"2\"/><c:baseTimeUnit val=\"days\"/></c:dateAx>"
        "<c:valAx><c:axId val=\"2\"/><c:scaling/><c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx>")));
    auto drawing = build_chart_drawing(space, 400, 300, inputs_for(space));
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    EXPECT_NE(label_named(*drawing, c.first), nullptr) << c.name;
    // A date axis must be drawn without the drawing having anything to remark on.
    EXPECT_TRUE(drawing->notes.empty()) << c.name;
  }
}

TEST(ColourStyles, ColourStylePartsAreRead) {
  const std::string ns = " xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\" xmlns:a=\"" + kA + "\"";
  struct Case {
    std::string name, xml;
    bool read;
    std::string method;
    std::size_t colours, variations;
  };
  // A colour style is read only if its root element is colorStyle, the XML is well formed and at
  // least one colour is present. The last three cases each break one of these and must give an
  // empty result. Colours of different kinds are counted together, so two scheme colours and one
  // RGB colour make three.
  const std::vector<Case> cases = {
      {"cycle with variations",
       "<cs:colorStyle" + ns + " meth=\"cycle\" id=\"10\"><a:schemeClr val=\"accent1\"/><a:schemeClr val=\"accent2\"/>"
       "<a:srgbClr val=\"FF0000\"/><cs:variation/><cs:variation><a:lumMod val=\"60000\"/></cs:variation>"
       "</cs:colorStyle>",
       true, "cycle", 3, 2},
      {"shades of one colour",
       "<cs:colorStyle" + ns + " meth=\"withinLinear\" id=\"14\"><a:schemeClr val=\"accent1\"/></cs:colorStyle>", true,
       "withinLinear", 1, 0},
      {"no colour", "<cs:colorStyle" + ns + " meth=\"cycle\"/>", false, "", 0, 0},
      {"another part", "<cs:chartStyle" + ns + "><a:schemeClr val=\"accent1\"/></cs:chartStyle>", false, "", 0, 0},
      {"malformed", "<cs:colorStyle" + ns + "><a:schemeClr val=\"accent1\">", false, "", 0, 0},
  };
  for (const auto& c : cases) {
    const auto style = read_chart_colour_style(c.xml);
    ASSERT_EQ(style.has_value(), c.read) << c.name;
    if (!style) continue;
    EXPECT_EQ(style->method, c.method) << c.name;
    EXPECT_EQ(style->colours.size(), c.colours) << c.name;
    EXPECT_EQ(style->variations.size(), c.variations) << c.name;
  }
  const auto cycled = read_chart_colour_style(cases[0].xml);
  ASSERT_TRUE(cycled);
  // An empty variation means the colours as they are, and it has to keep its place in the list. If
  // it were skipped, the darker second variation would move to the front.
  EXPECT_TRUE(cycled->variations[0].empty());
  ASSERT_EQ(cycled->variations[1].size(), 1u);
  // The transform keeps its raw value in thousandths of a percent, so 60% stays 60000.
  EXPECT_EQ(cycled->variations[1][0].val, 60000);
}

TEST(DateAxes, CategoriesStandOnTheTimelineOfTheirBaseUnit) {
  // 1 January, 1 March and 1 April 2023; 5 and 7 January 2002.
  struct Case {
    std::string name, dates, unit, format;
    bool moved;
    std::vector<std::string> labels;
    std::vector<std::uint32_t> slots;
  };
  // Slots count base units from the first date. January, March and April give 0, 2 and 3, and
  // February gets an empty slot that still has a label. With years, both 2023 dates fall into slot
  // 0 and 2025 into slot 2. Where no unit is stated it is found from the dates. Consecutive days
  // already stand in the right slots.
  const std::vector<Case> cases = {
      {"months, automatic", pt(0, "44927") + pt(1, "44986") + pt(2, "45017"), "", "mmm", true,
       {"Jan", "Feb", "Mar", "Apr"}, {0, 2, 3}},
      {"days as stated", pt(0, "37261") + pt(1, "37263") + pt(2, "37264"), "<c:baseTimeUnit val=\"days\"/>", "d",
       true, {"5", "6", "7", "8"}, {0, 2, 3}},
      {"years as stated", pt(0, "44927") + pt(1, "44986") + pt(2, "45658"), "<c:baseTimeUnit val=\"years\"/>", "yyyy",
       true, {"2023", "2024", "2025"}, {0, 0, 2}},
      {"consecutive days stay", pt(0, "37261") + pt(1, "37262") + pt(2, "37263"), "", "d", false,
       {"5", "6", "7"}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    const std::string s = series("<c:cat><c:numRef><c:f>S!$A$2:$A$4</c:f><c:numCache><c:formatCode>" + c.format +
                                 "</c:formatCode><c:ptCount val=\"3\"/>" + c.dates + "</c:numCache></c:numRef></c:cat>"
                                 "<c:val>" + num_ref("S!$B$2:$B$4", kThree, "3") + "</c:val>");
    const ChartSpace space = drawn_space(chart_part(plot_area(
        bar_family(s) +
        "<c:dateAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
        "<c:axPos val=\"b\"/><c:crossAx val=\"2\"/>" + c.unit + "</c:dateAx>"
        "<c:valAx><c:axId val=\"2\"/><c:scaling/><c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx>")));
    const auto timeline = on_date_timeline(space, read_chart_look(space));
    // An empty result means that the categories need no moving, and then the original space is
    // drawn.
    ASSERT_EQ(timeline.has_value(), c.moved) << c.name;
    const ChartSpace& drawn = timeline ? *timeline : space;
    // The categories are number references here, and so are the values; std::get throws if a
    // series holds its values in another form.
    const auto& values = std::get<NumberReference>(drawn.chart.plot_area.families->front().series[0].value_source.reference);
    // Each entry gives the slot of the value at the same position, so a gap in these indexes is a
    // slot without a bar.
    std::vector<std::uint32_t> slots = values.cache.point_indexes;
    if (c.name.starts_with("years")) {
      // Two dates in one year: the later point stands for it.
      EXPECT_EQ(slots, (std::vector<std::uint32_t>{0, 2})) << c.name;
      // Of the values 4, 2 and 3, the first two share the year 2023. The 4 gives way to the later
      // 2, leaving 2 and 3 in slots 0 and 2.
      EXPECT_EQ(values.values, (std::vector<double>{2, 3})) << c.name;
    } else {
      EXPECT_EQ(slots, c.slots) << c.name;
    }
    auto drawing = build_chart_drawing(drawn, 400, 300, inputs_for(drawn));
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    // The labels include slots without data, such as Feb and 2024, so the axis shows the whole
    // timeline and not just the dates in the file.
    for (const std::string& label : c.labels) EXPECT_NE(label_named(*drawing, label), nullptr) << c.name << " " << label;
  }
}

TEST(SeriesOutlines, BarsAreasAndSlicesTakeTheOutlineTheSeriesStates) {
  struct Case {
    std::string name, family;
    std::optional<LinePaint> outline;
    std::optional<ChartColor> stroke;
    double width;
  };
  LinePaint black;
  black.width = 1;
  // Hidden is different from having no outline at all: a series that states "no line" also loses
  // the default white line between pie slices, while a series that states nothing keeps it.
  LinePaint hidden;
  hidden.hidden = true;
  const std::string bars = bar_family(named_series(0, "S", kThree)) + axes();
  const std::string areas = "<c:areaChart><c:grouping val=\"standard\"/>" + named_series(0, "S", kThree) +
                            "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:areaChart>" + axes();
  const std::string pie = "<c:pieChart><c:varyColors val=\"1\"/>" + named_series(0, "S", kThree) + "</c:pieChart>";
  // Only pies have a default outline, white and 0.75 wide, which parts the slices. Bars without a
  // stated outline have no stroke, and a stated outline replaces the default in every family
  // tested here.
  const std::vector<Case> cases = {
      {"bars without", bars, std::nullopt, std::nullopt, 0},
      {"outlined bars", bars, black, ChartColor{0, 0, 0, 1}, 1},
      {"outlined area", areas, black, ChartColor{0, 0, 0, 1}, 1},
      {"slices parted in white", pie, std::nullopt, ChartColor{1, 1, 1, 1}, 0.75},
      {"slices outlined", pie, black, ChartColor{0, 0, 0, 1}, 1},
      {"slices without outline", pie, hidden, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const ChartSpace space = drawn_space(chart_part(plot_area(c.family)));
    ChartDrawingInputs in = inputs_for(space);
    // Outlines are listed by series, so the single entry belongs to the one series of each chart.
    in.palette.outlines = {c.outline};
    auto drawing = build_chart_drawing(space, 400, 300, in);
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    ASSERT_FALSE(drawing->marks.empty()) << c.name;
    EXPECT_EQ(drawing->marks[0].stroke, c.stroke) << c.name;
    // Without a stroke the width has no meaning, so it is compared only when a stroke is expected.
    if (c.stroke) {
      EXPECT_EQ(drawing->marks[0].stroke_width, c.width) << c.name;
    }
  }
}

TEST(PlotLayout, AManualLayoutPlacesThePlot) {
  // The position and size are fractions of the frame. In a frame of 400 by 300, x 0.25 is 100, y
  // 0.1 is 30, w 0.5 is 200 and h 0.6 is 180.
  auto layout = [](std::string_view target, std::string_view mode) {
    return "<c:layout><c:manualLayout><c:layoutTarget val=\"" + std::string(target) + "\"/><c:xMode val=\"" +
           std::string(mode) + "\"/><c:yMode val=\"edge\"/><c:x val=\"0.25\"/><c:y val=\"0.1\"/><c:w val=\"0.5\"/>"
           "<c:h val=\"0.6\"/></c:manualLayout></c:layout>";
  };
  struct Case {
    std::string name, layout;
    std::optional<PlotRect> plot;
  };
  // Only an edge mode gives a position measured from the frame. In factor mode the x value is not
  // such a position, so the plot is laid out automatically, just as with an empty layout element.
  const std::vector<Case> cases = {
      {"inner", layout("inner", "edge"), PlotRect{100, 30, 200, 180}},
      {"factor mode is not placed", layout("inner", "factor"), std::nullopt},
      {"none", "<c:layout/>", std::nullopt},
  };
  for (const auto& c : cases) {
    // The part is written out by hand so that the layout comes first inside the plot area, ahead
    // of the family and the axes.
    const std::string part = "<c:chartSpace" + kNs + "><c:chart><c:plotArea>" + c.layout +
                             bar_family(named_series(0, "S", kThree)) + axes() + "</c:plotArea></c:chart></c:chartSpace>";
    const ChartSpace space = drawn_space(part);
    auto drawing = build_chart_drawing(space, 400, 300, inputs_for(space));
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    if (c.plot) {
      EXPECT_EQ(drawing->plot, *c.plot) << c.name;
    } else {
      EXPECT_NE(drawing->plot, (PlotRect{100, 30, 200, 180})) << c.name;
    }
  }
  // An outer layout holds the plot with its labels: the plot lies inside it.
  const std::string outer = "<c:chartSpace" + kNs + "><c:chart><c:plotArea>" + layout("outer", "edge") +
                            bar_family(named_series(0, "S", kThree)) + axes() + "</c:plotArea></c:chart></c:chartSpace>";
  const ChartSpace space = drawn_space(outer);
  auto drawing = build_chart_drawing(space, 400, 300, inputs_for(space));
  ASSERT_TRUE(drawing) << outcome(drawing);
  // The outer box runs from 100 to 300 across and from 30 to 210 down. The plot must begin
  // strictly to the right of 100, because the value labels take up room inside the box. The small
  // excess in the upper bounds allows for rounding.
  EXPECT_GT(drawing->plot.x, 100);
  EXPECT_LT(drawing->plot.x + drawing->plot.width, 300.0001);
  EXPECT_GE(drawing->plot.y, 30);
  EXPECT_LT(drawing->plot.y + drawing->plot.height, 210.0001);
}

TEST(LegendBox, TheLegendRectangleHoldsItsEntriesAndKeysTakeTheSeriesOutline) {
  const ChartSpace space = drawn_space(chart_part(
      plot_area(bar_family(named_series(0, "Apples", kThree) + named_series(1, "Pears", kThree)) + axes()),
      "<c:legend><c:legendPos val=\"r\"/><c:spPr><a:noFill/><a:ln w=\"3175\"><a:solidFill><a:srgbClr val=\"000000\"/>"
      "</a:solidFill></a:ln></c:spPr></c:legend>"));
  ChartDrawingInputs in = inputs_for(space);
  // The legend has shape properties of its own, and the look must hand them on for its box to be
  // painted.
  ASSERT_TRUE(in.look.legend_properties.has_value());
  LinePaint black;
  black.width = 1;
  // The first series has an outline and the second has none, so the keys can be told apart below.
  in.palette.outlines = {black, std::nullopt};
  auto drawing = build_chart_drawing(space, 400, 300, in);
  ASSERT_TRUE(drawing) << outcome(drawing);
  ASSERT_TRUE(drawing->legend.has_value());
  const PlotRect& box = *drawing->legend;
  // The legend is on the right, so its box starts beyond the right edge of the plot.
  EXPECT_GT(box.x, drawing->plot.x + drawing->plot.width);
  ASSERT_EQ(drawing->legend_keys.size(), 2u);
  for (const ChartPath& key : drawing->legend_keys) {
    ASSERT_FALSE(key.segments.empty());
    // The first point of a key is one of its corners and stands for the whole key; it must lie
    // within the legend's box.
    const auto& corner = key.segments[0].points[0];
    EXPECT_GE(corner.x, box.x);
    EXPECT_GE(corner.y, box.y);
    EXPECT_LE(corner.y, box.y + box.height);
  }
  EXPECT_EQ(drawing->legend_keys[0].stroke, (ChartColor{0, 0, 0, 1}));
  EXPECT_FALSE(drawing->legend_keys[1].stroke.has_value());
}

TEST(LegendBox, AManualLayoutPlacesTheLegend) {
  const std::string placed =
      "<c:legend><c:legendPos val=\"r\"/><c:layout><c:manualLayout><c:xMode val=\"edge\"/><c:yMode val=\"edge\"/>"
      "<c:x val=\"0.1\"/><c:y val=\"0.1\"/><c:w val=\"0.2\"/><c:h val=\"0.3\"/></c:manualLayout></c:layout></c:legend>";
  const ChartSpace space = drawn_space(
      chart_part(plot_area(bar_family(named_series(0, "Apples", kThree) + named_series(1, "Pears", kThree)) + axes()),
                 placed));
  auto drawing = build_chart_drawing(space, 400, 300, inputs_for(space));
  ASSERT_TRUE(drawing) << outcome(drawing);
  ASSERT_TRUE(drawing->legend.has_value());
  // In the 400 by 300 frame the fractions 0.1, 0.1, 0.2 and 0.3 give x 40, y 30, width 80 and
  // height 90. The stated box is used exactly and is not fitted to the entries.
  EXPECT_EQ(*drawing->legend, (PlotRect{40, 30, 80, 90}));
  // Its entries stand inside it.
  for (const ChartPath& key : drawing->legend_keys) {
    const auto& corner = key.segments[0].points[0];
    // The box ends at 40 + 80 = 120 across and at 30 + 90 = 120 down. The comparisons are strict,
    // so the keys keep some distance from the border.
    EXPECT_GT(corner.x, 40);
    EXPECT_LT(corner.x, 120);
    EXPECT_GT(corner.y, 30);
    EXPECT_LT(corner.y, 120);
  }
}
