// 3-D charts in depth: the one projection, bars as boxes, cylinders,
// cones and pyramids behind the front face with the floor and walls, and
// a pie tilted with its rim.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chart/geometry.h"
#include "chart/geometry_internal.h"
#include "chart/look.h"
#include "chart/readers.h"
#include "chart_fixture.h"

using namespace kavlo::chart;
using namespace chart_fixture;

namespace chart_depth_test {

// Builds 3-D chart parts as XML text, reads them for drawing, flattens them to a flat chart and
// draws that with a depth look attached. The helper depth_chart does the reading and fills the
// inputs, build_chart_drawing turns both into paths, and bounds_of measures what came out. The
// tests then compare path counts, the three walls and the outer bounds with the plot and clip
// rectangles. Page coordinates grow downward, so "up" means a smaller y throughout. One test skips
// the XML and asks the projection directly.
std::string two_series() {
  return series("<c:tx>" + str_ref("S!$B$1", pt(0, "Sales")) + "</c:tx><c:cat>" + kCategories + "</c:cat><c:val>" +
                    kValues + "</c:val>",
                0) +
         series("<c:tx>" + str_ref("S!$C$1", pt(0, "Costs")) + "</c:tx><c:cat>" + kCategories + "</c:cat><c:val>" +
                    num_ref("S!$C$2:$C$3", pt(0, "2") + pt(1, "1.5")) + "</c:val>",
                1);
}

// The chart of a 3-D family read flat, with the depth its view gives.
struct DepthChart {
  // The chart after flat_chart_view; the look and the depth in inputs are read from this one, so
  // the two members belong together and are passed to build_chart_drawing as a pair.
  ChartSpace flat;
  ChartDrawingInputs inputs;
};

// The pie flag does two things: it leaves the axes out of the plot area, and it tells
// read_depth_look which kind of depth to read. The view text goes into the part unchanged, so a
// caller can add other chart children, such as a floor, behind it.
DepthChart depth_chart(const std::string& family, const std::string& view, bool pie) {
  std::string part = chart_part(plot_area(family + (pie ? "" : axes())));
  // The 9 is the length of "<c:chart>", so the view lands directly behind the opening tag and
  // ahead of the plot area.
  part.insert(part.find("<c:chart>") + 9, view);
  auto space = read_chart_space(part, ChartReadMode::Drawing);
  EXPECT_TRUE(space) << outcome(space);
  std::string name;
  auto flat = flat_chart_view(*space, name);
  EXPECT_TRUE(flat);
  // The function returns a value, so a fatal ASSERT cannot be used here. If flattening fails, the
  // EXPECT above records it and an empty chart takes its place.
  DepthChart out{flat ? std::move(*flat) : ChartSpace{}, {}};
  out.inputs.look = read_chart_look(out.flat);
  // Flattening and drawing are separate steps: the flag and the depth are set by hand here so that
  // the builder draws the flat family with depth.
  out.inputs.look.depth_flattened = true;
  out.inputs.look.depth = read_depth_look(out.flat, pie);
  // Four colours per list cover the two series and two points used here; the changing channel runs
  // 0.2, 0.4, 0.6, 0.8 and so stays within 1.
  for (int k = 0; k < 4; ++k) out.inputs.palette.series.push_back({0.2 * (k + 1), 0.3, 0.4, 1});
  for (int k = 0; k < 4; ++k) out.inputs.palette.varied.push_back({0.3, 0.2 * (k + 1), 0.4, 1});
  return out;
}

struct Bounds {
  // The bounds start inside out, so the first point replaces the four sides at once. Without a
  // point they stay inverted.
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
};
// Takes the end points of segments and leaves out the control points of curves, so a bulge between
// two ends is not measured.
Bounds bounds_of(const std::vector<ChartPath>& paths) {
  Bounds b;
  for (const ChartPath& p : paths)
    for (const PathSegment& s : p.segments) {
      if (s.kind == SegmentKind::ClosePath) continue;
      // A cubic keeps its two control points first and its end in points[2]; moves and lines have
      // their point in points[0].
      const auto& q = s.kind == SegmentKind::Cubic ? s.points[2] : s.points[0];
      b.x0 = std::min(b.x0, q.x), b.y0 = std::min(b.y0, q.y), b.x1 = std::max(b.x1, q.x), b.y1 = std::max(b.y1, q.y);
    }
  return b;
}

TEST(DepthProjection, TheViewTurnsAndTiltsTheDepthBehindTheFrontFace) {
  const PlotRect plot{10, 20, 300, 200};
  struct Case {
    std::string name;
    double rot_x, rot_y;
    bool right_angles;
    int across_sign, up_sign;
    bool turned;
  };
  // A turn of 340 degrees is 20 degrees the other way, so the depth runs to the left and across is
  // negative. With rot_x at 0 nothing rises, hence the up sign 0.
  const std::vector<Case> cases = {
      {"turned right, looking down", 15, 20, true, 1, 1, false},
      {"turned left", 15, 340, true, -1, 1, false},
      {"level view", 0, 30, true, 1, 0, false},
      {"in perspective", 15, 20, false, 1, 1, true},
  };
  for (const auto& c : cases) {
    DepthLook look;
    look.rot_x = c.rot_x;
    look.rot_y = c.rot_y;
    look.right_angles = c.right_angles;
    const DepthProjection p = make_depth_projection(look, plot, 120);
    // The difference of two comparisons is the sign: 1, 0 or -1. Values within 1e-9 of zero count
    // as 0, so rounding cannot give the level view a direction.
    EXPECT_EQ((p.across > 1e-9) - (p.across < -1e-9), c.across_sign) << c.name;
    EXPECT_EQ((p.up > 1e-9) - (p.up < -1e-9), c.up_sign) << c.name;
    EXPECT_EQ(p.turned, c.turned) << c.name;
    // The front face and everything behind it stay within the plot.
    for (const ChartPoint corner : {ChartPoint{p.front.x, p.front.y}, ChartPoint{p.front.x + p.front.width, p.front.y},
                                    ChartPoint{p.front.x, p.front.y + p.front.height},
                                    ChartPoint{p.front.x + p.front.width, p.front.y + p.front.height}})
      for (const double z : {0.0, p.depth}) {
        // Four corners at depth 0 and at the full depth make the eight corners of the box.
        const ChartPoint q = project_depth(p, corner, z);
        EXPECT_GE(q.x, plot.x - 1e-9) << c.name;
        EXPECT_LE(q.x, plot.x + plot.width + 1e-9) << c.name;
        EXPECT_GE(q.y, plot.y - 1e-9) << c.name;
        EXPECT_LE(q.y, plot.y + plot.height + 1e-9) << c.name;
      }
    // Depth takes room from the front face, but at least 55 % of the plot's width is left: 165 of
    // the 300 here.
    EXPECT_GE(p.front.width, plot.width * 0.55 - 1e-9) << c.name;
    // With right angles the front face itself does not move; turned, it
    // is the box's own (see DepthView).
    if (c.turned) continue;
    const ChartPoint same = project_depth(p, {50, 60}, 0);
    EXPECT_DOUBLE_EQ(same.x, 50) << c.name;
    EXPECT_DOUBLE_EQ(same.y, 60) << c.name;
  }
}

TEST(DepthBars, EachShapeHasItsFacesBehindTheFrontFaceWithFloorAndWalls) {
  struct Case {
    std::string name, shape, grouping;
    std::size_t paths_per_bar;
  };
  // A box and a pyramid are three paths per bar, a cylinder two and a cone one. Two series of two
  // points make four bars, so boxes give 12 marks and cones 4.
  const std::vector<Case> cases = {
      {"boxes side by side", "box", "clustered", 3},
      {"boxes in series rows", "box", "standard", 3},
      {"cylinders", "cylinder", "clustered", 2},
      {"cones", "cone", "clustered", 1},
      {"pyramids", "pyramid", "clustered", 3},
  };
  for (const auto& c : cases) {
    const std::string family = "<c:bar3DChart><c:barDir val=\"col\"/><c:grouping val=\"" + c.grouping + "\"/>" +
                               two_series() + "<c:gapWidth val=\"150\"/><c:shape val=\"" + c.shape +
                               "\"/><c:axId val=\"1\"/><c:axId val=\"2\"/><c:axId val=\"3\"/></c:bar3DChart>";
    DepthChart chart = depth_chart(family, "<c:view3D><c:rotX val=\"15\"/><c:rotY val=\"20\"/><c:rAngAx val=\"1\"/></c:view3D>"
                                   "<c:floor><c:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></c:spPr></c:floor>",
                                   false);
    EXPECT_EQ(chart.inputs.look.depth->shape, c.shape) << c.name;
    EXPECT_TRUE(chart.inputs.look.depth->floor) << c.name;
    // The part states the floor's fill, which the look reports as present; the colour that is
    // drawn comes from this input.
    chart.inputs.walls.floor = ChartColor{1, 0, 0, 1};
    auto drawing = build_chart_drawing(chart.flat, 400, 300, chart.inputs);
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    EXPECT_EQ(drawing->marks.size(), 4 * c.paths_per_bar) << c.name;
    // The order of the walls is back, side, floor. The count is fatal because the next lines index
    // the list.
    ASSERT_EQ(drawing->walls.size(), 3u) << c.name;
    EXPECT_EQ(drawing->walls[2].fill, (ChartColor{1, 0, 0, 1})) << c.name;  // the floor
    EXPECT_FALSE(drawing->walls[0].fill) << c.name;                        // the back wall states none
    // The marks reach behind the front face (up and right), within the clip.
    const Bounds b = bounds_of(drawing->marks);
    EXPECT_LT(b.y0, drawing->plot.y + drawing->plot.height) << c.name;
    EXPECT_GT(b.x1, drawing->plot.x + drawing->plot.width * 0.8) << c.name;
    EXPECT_GE(b.x0, drawing->clip.x - 1e-9) << c.name;
    EXPECT_LE(b.x1, drawing->clip.x + drawing->clip.width + 1e-9) << c.name;
    EXPECT_GE(b.y0, drawing->clip.y - 1e-9) << c.name;
    // Gridlines lie on the side wall and the back: two for each.
    EXPECT_EQ(drawing->gridlines.size() % 2, 0u) << c.name;
  }
}

TEST(DepthPies, APieIsTiltedWithItsRimBelow) {
  const std::string family = "<c:pie3DChart><c:varyColors val=\"1\"/>" + series() + "</c:pie3DChart>";
  struct Case {
    std::string name, view;
    double height_over_width_at_most;
  };
  // The sine of the tilt is the disc's height over its width: 0.5 at 30 degrees and about 0.97 at
  // 75. The limits leave the remainder, about 0.15 and 0.18, for the rim.
  const std::vector<Case> cases = {
      {"default tilt", "<c:view3D><c:rotX val=\"30\"/></c:view3D>", 0.65},
      {"steep tilt", "<c:view3D><c:rotX val=\"75\"/></c:view3D>", 1.15},
  };
  for (const auto& c : cases) {
    DepthChart chart = depth_chart(family, c.view, true);
    auto drawing = build_chart_drawing(chart.flat, 400, 300, chart.inputs);
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    // Two slices and at least one piece of rim.
    EXPECT_GT(drawing->marks.size(), 2u) << c.name;
    const Bounds b = bounds_of(drawing->marks);
    EXPECT_LE((b.y1 - b.y0) / (b.x1 - b.x0), c.height_over_width_at_most) << c.name;
    EXPECT_GE(b.y0, drawing->clip.y - 1e-9) << c.name;
    EXPECT_LE(b.y1, drawing->clip.y + drawing->clip.height + 1e-9) << c.name;
  }
}

}  // namespace chart_depth_test

namespace chart_depth_test {

TEST(DepthLinesAndAreas, LinesAreRibbonsAndAreasSlabsInTheirRows) {
  struct Case {
    std::string name, family;
    std::size_t paths;  // two series of two points
  };
  // A line of two points is one ribbon per series, so 2 paths; an area is a slab of three faces
  // per series, so 6, stacked or not.
  const std::vector<Case> cases = {
      {"lines", "<c:line3DChart><c:grouping val=\"standard\"/>" + two_series() +
                    "<c:axId val=\"1\"/><c:axId val=\"2\"/><c:axId val=\"3\"/></c:line3DChart>",
       2},
      {"areas", "<c:area3DChart><c:grouping val=\"standard\"/>" + two_series() +
                    "<c:axId val=\"1\"/><c:axId val=\"2\"/><c:axId val=\"3\"/></c:area3DChart>",
       6},
      {"stacked areas", "<c:area3DChart><c:grouping val=\"stacked\"/>" + two_series() +
                            "<c:axId val=\"1\"/><c:axId val=\"2\"/><c:axId val=\"3\"/></c:area3DChart>",
       6},
  };
  for (const auto& c : cases) {
    DepthChart chart = depth_chart(c.family, "<c:view3D><c:rotX val=\"15\"/><c:rotY val=\"20\"/></c:view3D>", false);
    auto drawing = build_chart_drawing(chart.flat, 400, 300, chart.inputs);
    ASSERT_TRUE(drawing) << c.name << ": " << outcome(drawing);
    EXPECT_EQ(drawing->marks.size(), c.paths) << c.name;
    EXPECT_EQ(drawing->walls.size(), 3u) << c.name;
    // Everything stands within the clip, behind or on the front face.
    const Bounds b = bounds_of(drawing->marks);
    // Unlike the bars above, these marks are held to the clip on its four sides, the bottom
    // included.
    EXPECT_GE(b.x0, drawing->clip.x - 1e-9) << c.name;
    EXPECT_LE(b.x1, drawing->clip.x + drawing->clip.width + 1e-9) << c.name;
    EXPECT_GE(b.y0, drawing->clip.y - 1e-9) << c.name;
    EXPECT_LE(b.y1, drawing->clip.y + drawing->clip.height + 1e-9) << c.name;
  }
}

}  // namespace chart_depth_test
