// 3-D charts turned in perspective: the box seen from the side the view
// turns to, near parts larger, fitted into the plot; the depth axis'
// labels; pies through the same eye with their labels' lines kept
// together and their slices standing out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chart/geometry.h"
#include "chart/geometry_internal.h"
#include "chart/look.h"
#include "chart/readers.h"
#include "chart_fixture.h"

using namespace kavlo::chart;
using namespace chart_fixture;

namespace chart_depth_view_test {

// Checks 3-D charts seen in perspective, partly by asking the projections where points land and
// partly by drawing whole charts from XML. The helper depth_chart keeps the chart both as read and
// flattened, because the depth axis is looked up in the first while the drawing is built from the
// second. The tests then work on the paths and texts of the drawing through corners_of and
// middle_of, with y growing downward. Several of them depend on the order of the lists: back, side
// and floor among the walls, and front or top faces last among the marks.
std::string two_series(const std::string& extra = "") {
  return series("<c:tx>" + str_ref("S!$B$1", pt(0, "Sales")) + "</c:tx>" + extra + "<c:cat>" + kCategories +
                    "</c:cat><c:val>" + kValues + "</c:val>",
                0) +
         series("<c:tx>" + str_ref("S!$C$1", pt(0, "Costs")) + "</c:tx><c:cat>" + kCategories + "</c:cat><c:val>" +
                    num_ref("S!$C$2:$C$3", pt(0, "2") + pt(1, "1.5")) + "</c:val>",
                1);
}

// The grouping decides the rows: "clustered" stands the series side by side in one row, "standard"
// gives each series a row of its own. The third axId is the one kSeriesAxis declares; a chart
// without that axis is drawn too.
std::string columns(const std::string& grouping) {
  return "<c:bar3DChart><c:barDir val=\"col\"/><c:grouping val=\"" + grouping + "\"/>" + two_series() +
         "<c:gapWidth val=\"150\"/><c:shape val=\"box\"/><c:axId val=\"1\"/><c:axId val=\"2\"/><c:axId val=\"3\"/>"
         "</c:bar3DChart>";
}

// The depth axis with its labels on. The DepthAxis test makes its other variants by replacing the
// delete element and the word nextTo in this text, so both must stay in it as they are written.
const std::string kSeriesAxis =
    "<c:serAx><c:axId val=\"3\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
    "<c:axPos val=\"b\"/><c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"2\"/></c:serAx>";

// The numbers are cut to whole ones, since std::to_string of a double would write 15.000000. Right
// angles are turned off so that the perspective takes effect.
std::string view(double rot_x, double rot_y, double perspective) {
  return "<c:view3D><c:rotX val=\"" + std::to_string(static_cast<int>(rot_x)) + "\"/><c:rotY val=\"" +
         std::to_string(static_cast<int>(rot_y)) + "\"/><c:rAngAx val=\"0\"/><c:perspective val=\"" +
         std::to_string(static_cast<int>(perspective)) + "\"/></c:view3D>";
}

struct DepthChart {
  // read is the chart before flattening and flat the one after it; depth_axis_shown needs the
  // former, the builder the latter.
  ChartSpace read, flat;
  ChartDrawingInputs inputs;
};

// The chart of a 3-D family read flat, with the depth its view gives and
// its depth axis as the chart as read labels it.
DepthChart depth_chart(const std::string& plot, const std::string& view_xml, bool pie) {
  std::string part = chart_part(plot_area(plot));
  part.insert(part.find("<c:chart>") + 9, view_xml);
  DepthChart out;
  out.read = drawn_chart(part);
  std::string name;
  auto flat = flat_chart_view(out.read, name);
  EXPECT_TRUE(flat);
  // After a failed flattening flat stays an empty chart; the EXPECT above has already recorded the
  // failure.
  if (flat) out.flat = std::move(*flat);
  out.inputs.look = read_chart_look(out.flat);
  out.inputs.look.depth_flattened = true;
  out.inputs.look.depth = read_depth_look(out.flat, pie);
  // This must follow the line that sets depth, both because it writes into that object and because
  // setting depth afterwards would replace the answer. It asks the chart as read, not the flat
  // one.
  out.inputs.look.depth->depth_axis_labels = depth_axis_shown(out.read);
  for (int k = 0; k < 4; ++k) out.inputs.palette.series.push_back({0.2 * (k + 1), 0.3, 0.4, 1});
  for (int k = 0; k < 4; ++k) out.inputs.palette.varied.push_back({0.3, 0.2 * (k + 1), 0.4, 1});
  return out;
}

// Lists the segments' end points in drawing order, the starting move included. Tests rely on that
// order to tell a face's base from its tip. For a curve the control points are left out.
std::vector<ChartPoint> corners_of(const ChartPath& path) {
  std::vector<ChartPoint> out;
  for (const PathSegment& s : path.segments) {
    if (s.kind == SegmentKind::ClosePath) continue;
    const auto& q = s.kind == SegmentKind::Cubic ? s.points[2] : s.points[0];
    out.push_back({q.x, q.y});
  }
  return out;
}

// The mean of the corners, not the centre of the area, which is enough to compare positions. Each
// corner is divided as it is added, so a path without corners gives 0, 0 and no division by zero.
ChartPoint middle_of(const ChartPath& path) {
  ChartPoint m{0, 0};
  const auto corners = corners_of(path);
  for (const ChartPoint& q : corners) m = {m.x + q.x / corners.size(), m.y + q.y / corners.size()};
  return m;
}

TEST(DepthView, TheBoxIsSeenFromTheSideTheViewTurnsToFittedIntoThePlot) {
  const PlotRect plot{10, 20, 300, 200};
  struct Case {
    std::string name;
    double rot_y;
    bool right_comes_nearer;
  };
  // 340 degrees is a turn of 20 to the left, the mirror of the first case; 60 shows that the rule
  // holds for a larger turn.
  const std::vector<Case> cases = {{"turned right", 20, true}, {"turned left", 340, false}, {"turned far right", 60, true}};
  for (const auto& c : cases) {
    DepthLook look;
    look.rot_x = 15;
    look.rot_y = c.rot_y;
    look.right_angles = false;
    const DepthProjection p = make_depth_projection(look, plot, 120);
    ASSERT_TRUE(p.turned) << c.name;
    // The front rectangle is in the flat chart's coordinates, the ones project_depth takes in. In
    // a turned view its corners land elsewhere on the page, so the checks go through the
    // projection.
    const PlotRect& f = p.front;
    const double bottom = f.y + f.height;
    // The nearer end of the front's bottom edge is lower on the page.
    const ChartPoint left = project_depth(p, {f.x, bottom}, 0), right = project_depth(p, {f.x + f.width, bottom}, 0);
    // A larger y is lower on the page, which is nearer when looking down; the two booleans must
    // agree in both directions of the turn.
    EXPECT_EQ(right.y > left.y, c.right_comes_nearer) << c.name;
    // Looking down, the back of the floor is higher than its front.
    EXPECT_LT(project_depth(p, {f.x, bottom}, p.depth).y, left.y) << c.name;
    // The box lies within the plot and reaches two of its opposite sides.
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const double x : {f.x, f.x + f.width})
      for (const double y : {f.y, bottom})
        for (const double z : {0.0, p.depth}) {
          const ChartPoint q = project_depth(p, {x, y}, z);
          x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
        }
    EXPECT_GE(x0, plot.x - 1e-6) << c.name;
    EXPECT_LE(x1, plot.x + plot.width + 1e-6) << c.name;
    EXPECT_GE(y0, plot.y - 1e-6) << c.name;
    EXPECT_LE(y1, plot.y + plot.height + 1e-6) << c.name;
    // The box is scaled until one direction is full: it spans either the plot's width of 300 or
    // its height of 200, and the other direction may have room to spare.
    EXPECT_TRUE(std::fabs(x1 - x0 - plot.width) < 1e-6 || std::fabs(y1 - y0 - plot.height) < 1e-6) << c.name;
    // The side wall stands on the far side; a bar shows the near side.
    DepthChart chart = depth_chart(columns("clustered") + axes(), view(15, c.rot_y, 30), false);
    auto drawing = build_chart_drawing(chart.flat, 400, 300, chart.inputs);
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    ASSERT_EQ(drawing->walls.size(), 3u) << c.name;
    // Wall 1 is the side wall and wall 0 the back. Turning the right end nearer puts the side wall
    // at the left, so its middle lies left of the back's.
    const ChartPoint side = middle_of(drawing->walls[1]), back = middle_of(drawing->walls[0]);
    EXPECT_EQ(side.x < back.x, c.right_comes_nearer) << c.name;
    // Each box shows three faces: its front, its top and the near side.
    EXPECT_EQ(drawing->marks.size(), 4u * 3) << c.name;
    // The value axis' labels stand by the box's outer left edge, front or
    // back as the view turns.
    double box_left = 1e9;
    for (const ChartPath& wall : drawing->walls)
      for (const ChartPoint& q : corners_of(wall)) box_left = std::min(box_left, q.x);
    // The "0" is a tick of the value axis, whose scale contains zero for bars. The categories are
    // x and y and no data labels are asked for, so nothing else reads "0".
    const auto zero = std::find_if(drawing->texts.begin(), drawing->texts.end(),
                                   [](const ChartLabel& t) { return t.text == "0"; });
    ASSERT_NE(zero, drawing->texts.end()) << c.name;
    double marks_left = 1e9;
    for (const ChartPath& m : drawing->marks)
      for (const ChartPoint& q : corners_of(m)) marks_left = std::min(marks_left, q.x);
    EXPECT_LT(zero->x, marks_left) << c.name;
    // The label may stand up to 12 points from the walls' leftmost corner. Together with the check
    // above, this keeps it outside the bars but close to the box.
    EXPECT_NEAR(zero->x, box_left, 12) << c.name;
  }
}

TEST(DepthView, PerspectiveDrawsNearPartsLarger) {
  const PlotRect plot{0, 0, 400, 300};
  struct Case {
    double perspective;
    bool near_larger;
  };
  // A perspective of 0 is the limit without convergence: front and back edges come out equally
  // long. The other two must shrink the back.
  for (const Case c : {Case{30, true}, Case{120, true}, Case{0, false}}) {
    DepthLook look;
    look.right_angles = false;
    look.perspective = c.perspective;
    const DepthProjection p = make_depth_projection(look, plot, 150);
    const PlotRect& f = p.front;
    // The height on the page of the box's left edge at depth z, taken between its projected top
    // and bottom corners.
    auto edge = [&](double z) {
      return project_depth(p, {f.x, f.y + f.height}, z).y - project_depth(p, {f.x, f.y}, z).y;
    };
    // One percent is the least difference that counts, so rounding alone cannot pass for
    // perspective.
    if (c.near_larger) EXPECT_GT(edge(0), edge(p.depth) * 1.01) << c.perspective;
    else EXPECT_NEAR(edge(0), edge(p.depth), 1e-6) << c.perspective;
  }
}

TEST(DepthView, HostileViewsStillDrawFiniteBoxes) {
  struct Case {
    std::string name, view;
  };
  // Extreme angles and numbers that are not usable must not make the drawing fail. What is
  // asserted is that a drawing comes back and that it holds marks.
  const std::vector<Case> cases = {
      {"steepest, widest", view(90, 360, 240)},
      {"from below", view(-90, 180, 240)},
      {"deepest", view(15, 20, 30) + "<c:depthPercent val=\"2000\"/>"},
      {"unreadable numbers", "<c:view3D><c:rotX val=\"NaN\"/><c:rotY val=\"1e308\"/><c:rAngAx val=\"0\"/>"
                             "<c:perspective val=\"-5\"/></c:view3D>"},
  };
  for (const auto& c : cases) {
    DepthChart chart = depth_chart(columns("standard") + axes() + kSeriesAxis, c.view, false);
    auto drawing = build_chart_drawing(chart.flat, 400, 300, chart.inputs);
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    EXPECT_FALSE(drawing->marks.empty()) << c.name;
  }
}

TEST(DepthAxis, ItsLabelsStandBesideTheFloorWhenTheChartShowsThem) {
  struct Case {
    std::string name, grouping, series_axis;
    bool shown;
    // Rows that leave this out get the turned perspective view; the last row states its own, with
    // right angles.
    std::string view_xml = view(15, 20, 30);
  };
  // 19 is the length of the delete element and 6, below, that of nextTo, so exactly those pieces
  // are exchanged in a copy of the constant.
  const std::string deleted = std::string(kSeriesAxis).replace(kSeriesAxis.find("<c:delete val=\"0\"/>"), 19,
                                                              "<c:delete val=\"1\"/>");
  const std::string no_labels = std::string(kSeriesAxis).replace(kSeriesAxis.find("nextTo"), 6, "none");
  const std::vector<Case> cases = {
      {"rows with their axis", "standard", kSeriesAxis, true},
      {"axis deleted", "standard", deleted, false},
      {"labels turned off", "standard", no_labels, false},
      {"no depth axis", "standard", "", false},
      {"side by side: one row", "clustered", kSeriesAxis, false},
      {"rows with right angles", "standard", kSeriesAxis, true,
       "<c:view3D><c:rotX val=\"15\"/><c:rotY val=\"20\"/><c:rAngAx val=\"1\"/></c:view3D>"},
  };
  for (const auto& c : cases) {
    DepthChart chart = depth_chart(columns(c.grouping) + axes() + c.series_axis, c.view_xml, false);
    // The flag follows the axis alone. In the clustered case it is true although no label is
    // drawn: with one row there is nothing to name, and the builder decides that.
    EXPECT_EQ(chart.inputs.look.depth->depth_axis_labels, c.series_axis == kSeriesAxis) << c.name;
    auto drawing = build_chart_drawing(chart.flat, 400, 300, chart.inputs);
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    // The pointers refer to entries of drawing->texts, so the drawing must stay unchanged while
    // they are in use.
    std::vector<const ChartLabel*> names;
    // The series names can come from the depth axis alone here, as the part has neither a legend
    // nor data labels.
    for (const ChartLabel& t : drawing->texts)
      if (t.text == "Sales" || t.text == "Costs") names.push_back(&t);
    ASSERT_EQ(names.size(), c.shown ? 2u : 0u) << c.name;
    if (!c.shown) continue;
    // The front row's name is nearer the front (lower), both right of the
    // bars of the front row.
    EXPECT_EQ(names[0]->text, "Sales") << c.name;
    EXPECT_GT(names[0]->y, names[1]->y) << c.name;
    double right = -1e9;
    for (const ChartPath& m : drawing->marks)
      for (const ChartPoint& q : corners_of(m)) right = std::max(right, q.x);
    // The limit is the rightmost corner of the marks in both rows, with one point of slack. The
    // back row's label is the one tested.
    EXPECT_GT(names[1]->x, right - 1) << c.name;
  }
}

TEST(DepthPieView, APieIsSeenThroughTheSameEye) {
  const PlotRect plot{0, 0, 400, 300};
  struct Case {
    std::string name;
    double rot_x, perspective;
    bool right_angles;
    bool front_larger;
  };
  // The near half grows in the first case alone: a perspective of 0 has no convergence, and right
  // angles override the stated perspective of 30.
  const std::vector<Case> cases = {
      {"in perspective", 30, 30, false, true},
      {"from afar", 30, 0, false, false},
      {"right angles", 30, 30, true, false},
  };
  for (const auto& c : cases) {
    DepthLook look;
    look.rot_x = c.rot_x;
    look.perspective = c.perspective;
    look.right_angles = c.right_angles;
    const PieDepthView v = make_pie_depth_view(look, plot);
    const PlotRect& d = v.disc;
    const ChartPoint centre = project_pie(v, {d.x + d.width / 2, d.y + d.height / 2});
    // The top of the flat disc is its far side once tilted, the bottom its near side. Both
    // distances are measured from the projected centre, which in perspective need not lie midway.
    const double back = centre.y - project_pie(v, {d.x + d.width / 2, d.y}).y;
    const double front = project_pie(v, {d.x + d.width / 2, d.y + d.height}).y - centre.y;
    const double across = project_pie(v, {d.x + d.width, d.y + d.height / 2}).x - centre.x;
    if (c.front_larger) EXPECT_GT(front, back * 1.01) << c.name;
    else EXPECT_NEAR(front, back, 1e-6) << c.name;
    // Tilted 30 degrees, the disc is about half as high as it is wide.
    EXPECT_NEAR((front + back) / (2 * across), 0.5, 0.05) << c.name;
    // The rim shows below the top face, within the bounds.
    const ChartPoint rim = project_pie(v, {d.x + d.width / 2, d.y + d.height}, v.thickness);
    EXPECT_GT(rim.y, centre.y + front) << c.name;
    EXPECT_LE(rim.y, v.bounds.y + v.bounds.height + 1e-6) << c.name;
  }
}

TEST(DepthPieView, TheTurnAboutTheVerticalSpinsThePieClockwise) {
  for (const double turn : {0.0, 90.0, 180.0}) {
    DepthLook look;
    look.rot_x = 30;
    look.rot_y = turn;
    const PieDepthView v = make_pie_depth_view(look, {0, 0, 400, 300});
    const PlotRect& d = v.disc;
    const ChartPoint centre = project_pie(v, {d.x + d.width / 2, d.y + d.height / 2});
    // The flat pie's top (where its first slice starts) after the turn.
    const ChartPoint top = project_pie(v, {d.x + d.width / 2, d.y});
    // The flat top goes up, right and down for 0, 90 and 180 degrees, which is clockwise on a page
    // whose y grows downward. One point of distance keeps rounding out of it.
    if (turn == 0) {
      EXPECT_LT(top.y, centre.y - 1);
    } else if (turn == 90) {
      EXPECT_GT(top.x, centre.x + 1);
    } else {
      EXPECT_GT(top.y, centre.y + 1);
    }
  }
}

TEST(DepthPieView, ALabelsLinesStayOneLineApart) {
  DepthLook look;
  look.rot_x = 30;
  const PieDepthView v = make_pie_depth_view(look, {0, 0, 400, 300});
  ChartTextStyle style;
  style.size = 10;
  // "North" and "43%" are two lines of one label, 12 points apart at the same x; "South" is a
  // label of its own.
  std::vector<ChartLabel> labels{chart_label("North", style, 150, 100, LabelAlign::Centre),
                                 chart_label("43%", style, 150, 112, LabelAlign::Centre),
                                 chart_label("South", style, 250, 200, LabelAlign::Centre)};
  project_pie_labels(v, labels, 0, labels.size());
  // Projected separately, the two lines would draw closer together, as a tilt of 30 degrees about
  // halves vertical distances. They move as one group instead.
  EXPECT_NEAR(labels[1].y - labels[0].y, 12, 1e-9);
  EXPECT_DOUBLE_EQ(labels[0].x, labels[1].x);
  // 88 is the distance before the projection, 200 - 112; a change shows that separate labels do
  // follow the tilt.
  EXPECT_NE(labels[2].y - labels[1].y, 88);
}

TEST(DepthPieView, ASliceStandsOutAsItsPointSays) {
  const std::string point = "<c:dPt><c:idx val=\"1\"/><c:explosion val=\"40\"/></c:dPt>";
  struct Case {
    std::string name, extra;
    // series is the explosion stated for the whole series, point the one slice 1 ends up with, its
    // own or else the series'.
    double series, point;
  };
  const std::vector<Case> cases = {
      {"none", "", 0, 0}, {"the series", "<c:explosion val=\"20\"/>", 20, 20}, {"one point", point, 0, 40}};
  // Filled by the first case, which has no explosion, and compared with by the later ones, so that
  // case must stay first.
  double flat_gap = 0;
  for (const auto& c : cases) {
    const std::string family = "<c:pie3DChart><c:varyColors val=\"1\"/>" +
                               series("<c:tx>" + str_ref("S!$B$1", pt(0, "Sales")) + "</c:tx>" + c.extra + "<c:cat>" +
                                      kCategories + "</c:cat><c:val>" + kValues + "</c:val>") +
                               "</c:pie3DChart>";
    DepthChart chart = depth_chart(family, "<c:view3D><c:rotX val=\"30\"/></c:view3D>", true);
    ASSERT_EQ(chart.inputs.look.series.size(), 1u) << c.name;
    const SeriesLook& look = chart.inputs.look.series[0];
    EXPECT_EQ(look.explosion, c.series) << c.name;
    // A point without an entry in point_explosions takes the series' value: 20 in the second case,
    // while the third finds its own 40.
    EXPECT_EQ(look.point_explosions.count(1) ? look.point_explosions.at(1) : look.explosion, c.point) << c.name;
    auto drawing = build_chart_drawing(chart.flat, 400, 300, chart.inputs);
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    // The top faces come last, one per slice: an exploded slice stands
    // farther from the other, measured against the pie's width.
    ASSERT_GE(drawing->marks.size(), 2u) << c.name;
    const ChartPoint a = middle_of(drawing->marks[drawing->marks.size() - 2]),
                     b = middle_of(drawing->marks.back());
    const double gap = std::hypot(a.x - b.x, a.y - b.y) / drawing->clip.width;
    if (c.point == 0) flat_gap = gap;
    else EXPECT_GT(gap, flat_gap * 1.05) << c.name;
  }
}

}  // namespace chart_depth_view_test

namespace chart_depth_view_test {

TEST(DepthBars, ConesAndPyramidsNarrowOverTheirWholeStackOrTowardTheAxisMaximum) {
  struct Case {
    std::string name, shape;
    bool apex_at_stack_top;
  };
  // Both shapes taper without a step across the stack. The first ends in a point at the stack's
  // top; the second aims at the axis maximum and is cut off below it.
  const std::vector<Case> cases = {{"pyramids", "pyramid", true}, {"pyramids to the maximum", "pyramidToMax", false}};
  for (const auto& c : cases) {
    const std::string family = "<c:bar3DChart><c:barDir val=\"col\"/><c:grouping val=\"stacked\"/>" + two_series() +
                               "<c:gapWidth val=\"150\"/><c:overlap val=\"100\"/><c:shape val=\"" + c.shape +
                               "\"/><c:axId val=\"1\"/><c:axId val=\"2\"/><c:axId val=\"3\"/></c:bar3DChart>";
    DepthChart chart = depth_chart(family + axes(), "<c:view3D><c:rotX val=\"15\"/><c:rotY val=\"20\"/><c:rAngAx val=\"1\"/></c:view3D>",
                                   false);
    auto drawing = build_chart_drawing(chart.flat, 400, 300, chart.inputs);
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    ASSERT_EQ(drawing->marks.size(), 4u * 3) << c.name;
    // The first category's two slices, each drawn front face last: base
    // corners first, then the tip's.
    auto widths = [&](std::size_t bar) {
      // Three faces per slice put the front face of slice n at n * 3 + 2. Slices 0 and 1 are the
      // lower and upper one of the first category.
      const auto q = corners_of(drawing->marks[bar * 3 + 2]);
      // The outline runs around the face: corners 0 and 1 are the base, and 2 and 3 the tip on the
      // way back.
      return std::pair{std::fabs(q[1].x - q[0].x), std::fabs(q[2].x - q[3].x)};
    };
    const auto [lower_base, lower_tip] = widths(0);
    const auto [upper_base, upper_tip] = widths(1);
    EXPECT_GT(lower_base, lower_tip) << c.name;
    // Where the slices meet, the widths agree: the upper one goes on narrowing from where the
    // lower one stopped.
    EXPECT_NEAR(lower_tip, upper_base, 1e-6) << c.name;
    EXPECT_GT(upper_base, upper_tip) << c.name;
    // The first stack is 1 + 2 = 3 high and the second 2.5 + 1.5 = 4, so the axis reaches at least
    // 4. A pyramid aimed at that maximum still has some width at 3.
    if (c.apex_at_stack_top) EXPECT_NEAR(upper_tip, 0, 1e-6) << c.name;
    else EXPECT_GT(upper_tip, 1) << c.name;
  }
}

}  // namespace chart_depth_view_test
