// Surface charts: the line view of their series with what draws them as a
// surface, the bands of the value axis, the contour seen from above, its
// wireframe, and the mesh in depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "chart/geometry.h"
#include "chart/geometry_surface.h"
#include "chart/look.h"
#include "chart/readers.h"
#include "chart_fixture.h"

using namespace kavlo::chart;
using namespace chart_fixture;

namespace chart_surface_test {

// Series over categories C0, C1, ...; `rows` their values ("-": no point).
std::string grid_series(const std::vector<std::vector<std::string>>& rows) {
  // The series share one category cache, sized by the first row, so the rows have to be equally
  // long.
  std::string names;
  for (std::size_t i = 0; i < rows.front().size(); ++i) names += pt(static_cast<int>(i), "C" + std::to_string(i));
  const std::string categories = str_ref("S!$A$2:$A$4", names, std::to_string(rows.front().size()));
  std::string out;
  for (std::size_t j = 0; j < rows.size(); ++j) {
    std::string points;
    // A "-" writes no point but still counts in the cache size: 10, -, 30 gives the indexes 0 and
    // 2 with a count of 3, a gap and not a shorter row.
    for (std::size_t i = 0; i < rows[j].size(); ++i)
      if (rows[j][i] != "-") points += pt(static_cast<int>(i), rows[j][i]);
    out += series("<c:tx>" + str_ref("S!$B$1", pt(0, "Row " + std::to_string(j + 1))) + "</c:tx><c:cat>" +
                      categories + "</c:cat><c:val>" +
                      num_ref("S!$B$2:$B$4", points, std::to_string(rows[j].size())) + "</c:val>",
                  static_cast<int>(j));
  }
  return out;
}

// Each value is 10 times the sum of its column and row, so heights run from 0 to 40 along the
// diagonal, and a unit of 10 cuts them into four bands.
const std::vector<std::vector<std::string>> kRamp = {{"0", "10", "20"}, {"10", "20", "30"}, {"20", "30", "40"}};

// Its id 3 is the third axis id that surface_part gives the family; another series axis passed
// there has to keep it.
const std::string kSeriesAxis =
    "<c:serAx><c:axId val=\"3\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
    "<c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:serAx>";

// `inside` goes before `rows_xml`, so what must follow the series, such as bandFmts, is appended
// to the latter. The legend is the same text in each part, which tests below search for to replace
// or remove it.
std::string surface_part(std::string_view family, std::string_view inside, std::string_view rows_xml,
                         std::string_view series_axis = kSeriesAxis, std::string_view val_extra = "") {
  return chart_part(plot_area("<c:" + std::string(family) + ">" + std::string(inside) + std::string(rows_xml) +
                              "<c:axId val=\"1\"/><c:axId val=\"2\"/><c:axId val=\"3\"/></c:" + std::string(family) +
                              ">" + axes("", val_extra) + std::string(series_axis)),
                    "<c:legend><c:legendPos val=\"r\"/></c:legend>");
}

std::string band(int idx, std::string_view rgb) {
  return "<c:bandFmt><c:idx val=\"" + std::to_string(idx) + "\"/><c:spPr><a:solidFill><a:srgbClr val=\"" +
         std::string(rgb) + "\"/></a:solidFill></c:spPr></c:bandFmt>";
}

// There is one colour for each band from the lowest up. The first four are red, green, blue and
// yellow, the ones the contour tests expect for four bands; past the eighth the colours repeat.
const std::vector<ChartColor> kBandColours = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1},
                                              {0, 1, 1, 1}, {1, 0, 1, 1}, {0.5, 0.5, 0.5, 1}, {0.2, 0.2, 0.2, 1}};

// A surface chart's view and the inputs its drawing takes, the bands in
// kBandColours (as the scene resolves them).
struct SurfaceChart {
  ChartSpace view;
  ChartDrawingInputs inputs;
};

// Goes through the steps before drawing in an order that matters: the line view, then the finite
// points, then the look read from what is left, then the band edges, and after them the fills,
// which depend on their number. When a step fails the test is marked failed and a partly filled
// chart returned, since ASSERT can't be used in a function with a result.
SurfaceChart surface_chart(const std::string& part) {
  SurfaceChart out;
  const ChartSpace space = drawn_chart(part);
  SurfaceLook surface;
  auto view = surface_chart_view(space, surface);
  EXPECT_TRUE(view);
  if (!view) return out;
  // Points whose numbers are not finite are taken out first, as for
  // every chart drawn.
  std::vector<SkippedChartPoint> skipped;
  auto finite = without_nonfinite_points(*view, skipped);
  out.view = finite ? std::move(*finite) : std::move(*view);
  out.inputs.points_skipped = !skipped.empty();
  ChartLook& look = out.inputs.look;
  look = read_chart_look(out.view);
  const PlotFamily& family = out.view.chart.plot_area.families->front();
  const auto prepared = prepare_surface_look(out.view, look, surface, 240);
  EXPECT_TRUE(prepared) << outcome(prepared);
  if (!prepared) return out;
  // There is one band fewer than there are edges: 5 edges give 4 fills. Writing k + 1 < size keeps
  // the loop from running when there are no edges, where size - 1 would wrap around. Fills and
  // lines grow together, one of each for a band.
  for (std::size_t k = 0; k + 1 < surface.edges.size(); ++k) {
    const ChartColor& c = kBandColours[k % kBandColours.size()];
    surface.fills.push_back({c.red, c.green, c.blue, c.alpha, 0, false, {}});
    surface.lines.emplace_back();
  }
  if (surface.depth) look.depth = read_depth_look(out.view, false);
  // Copied only now, because fills added to the local value afterwards would not reach the look.
  look.surface = surface;
  out.inputs.palette.series.assign(family.series.size(), ChartColor{0.5, 0.5, 0.5, 1});
  return out;
}

// A refused drawing fails the test and comes back empty, so the tests that then need marks stop at
// their own check.
ChartDrawing draw(const SurfaceChart& chart) {
  auto drawing = build_chart_drawing(chart.view, 480, 320, chart.inputs);
  EXPECT_TRUE(drawing) << outcome(drawing);
  return drawing ? std::move(*drawing) : ChartDrawing{};
}

// The points a path passes through.
std::vector<ChartPoint> corners(const ChartPath& path) {
  std::vector<ChartPoint> out;
  for (const PathSegment& s : path.segments)
    if (s.kind != SegmentKind::ClosePath) out.push_back({s.points[0].x, s.points[0].y});
  return out;
}

// The area the drawing's marks cover, each taken as the polygon of its
// corners (the bands of a contour meet without overlapping).
double marks_area(const ChartDrawing& d) {
  // Twice the signed area is summed over the edges of each polygon, the last corner joining the
  // first through the modulo; a unit square sums to 2 or -2. The sign is dropped only after the
  // marks are added up, so they must turn the same way round or they cancel out.
  double area = 0;
  for (const ChartPath& m : d.marks) {
    const std::vector<ChartPoint> q = corners(m);
    for (std::size_t k = 0; k < q.size(); ++k)
      area += q[k].x * q[(k + 1) % q.size()].y - q[(k + 1) % q.size()].x * q[k].y;
  }
  return std::fabs(area) / 2;
}

bool inside(const ChartPath& path, const PlotRect& r, double slack = 0.6) {
  for (const ChartPoint& p : corners(path))
    if (p.x < r.x - slack || p.x > r.x + r.width + slack || p.y < r.y - slack || p.y > r.y + r.height + slack)
      return false;
  return true;
}

TEST(SurfaceView, ReadsTheFamilyAsTheLinesOfItsSeriesWithWhatMakesItASurface) {
  struct Case {
    std::string name, family, inside, series_axis;
    bool depth, wireframe, series_deleted;
    std::set<std::uint32_t> bands;
    std::string view = "";
  };
  const std::string deleted_axis =
      "<c:serAx><c:axId val=\"3\"/><c:scaling/><c:delete val=\"1\"/><c:axPos val=\"b\"/><c:crossAx val=\"2\"/>"
      "</c:serAx>";
  // A 3-D family isn't enough for depth: with rotX 90 it is seen from straight above and reads as
  // a flat contour, while 60 keeps the depth. A wireframe element without val counts as true, and
  // none at all as false.
  const std::vector<Case> cases = {
      {"contour", "surfaceChart", "<c:wireframe val=\"0\"/>", kSeriesAxis, false, false, false, {}},
      {"contour wireframe", "surfaceChart", "<c:wireframe val=\"1\"/>", kSeriesAxis, false, true, false, {}},
      {"3-D with bands", "surface3DChart",
       "<c:wireframe val=\"0\"/><c:bandFmts>" + band(0, "FF0000") + band(3, "00FF00") + "</c:bandFmts>", kSeriesAxis,
       true, false, false, {0, 3}},
      {"3-D wireframe, series axis deleted", "surface3DChart", "<c:wireframe/>", deleted_axis, true, true, true, {}},
      {"3-D looked at from straight above", "surface3DChart", "", kSeriesAxis, false, false, false, {},
       "<c:view3D><c:rotX val=\"90\"/><c:rotY val=\"0\"/></c:view3D>"},
      {"3-D tilted", "surface3DChart", "", kSeriesAxis, true, false, false, {},
       "<c:view3D><c:rotX val=\"60\"/><c:rotY val=\"0\"/></c:view3D>"},
  };
  for (const auto& c : cases) {
    // bandFmts stands after the series, as the authoring application writes it.
    std::string inside = c.inside, bands;
    if (const std::size_t at = inside.find("<c:bandFmts>"); at != std::string::npos) {
      bands = inside.substr(at);
      inside.erase(at);
    }
    std::string part = surface_part(c.family, inside, grid_series(kRamp) + bands, c.series_axis);
    // 9 is the length of the opening c:chart tag, so the view goes in as its first child. The
    // search can't stop at c:chartSpace, because the closing bracket is part of it.
    part.insert(part.find("<c:chart>") + 9, c.view);
    const ChartSpace space = drawn_chart(part);
    SurfaceLook surface;
    const auto view = surface_chart_view(space, surface);
    ASSERT_TRUE(view) << c.name;
    const PlotFamily& family = view->chart.plot_area.families->front();
    EXPECT_EQ(family.kind, PlotFamilyKind::Line) << c.name;
    EXPECT_EQ(family.series.size(), 3u) << c.name;
    EXPECT_EQ(surface.depth, c.depth) << c.name;
    EXPECT_EQ(surface.wireframe, c.wireframe) << c.name;
    EXPECT_EQ(surface.series_axis_deleted, c.series_deleted) << c.name;
    std::set<std::uint32_t> indexes;
    for (const auto& [k, _] : surface.band_properties) indexes.insert(k);
    EXPECT_EQ(indexes, c.bands) << c.name;
    // Seen from above the value axis shows nothing; in depth it stands.
    for (const ChartAxis& axis : view->chart.plot_area.axes)
      if (axis.kind == AxisKind::Value) {
        EXPECT_EQ(axis.deleted, !c.depth) << c.name;
      }
  }
  // Every other plot area has no surface view.
  SurfaceLook surface;
  EXPECT_FALSE(surface_chart_view(drawn_chart(chart_part()), surface));
}

TEST(SurfaceBands, TheValueAxisMajorUnitCutsTheValuesIntoBands) {
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> rows;
    std::string val_extra;
    std::vector<double> edges;  // empty: automatic, evenly spaced over the values
  };
  // Over a range of 40 a unit of 0.0001 would make 400,000 bands, so the automatic unit is
  // expected instead. With the values all at 7 the range is zero, and the edges still have to
  // enclose it with at least one band of positive height.
  const std::vector<Case> cases = {
      {"automatic unit", kRamp, "", {}},
      {"stated unit", kRamp, "<c:majorUnit val=\"20\"/>", {0, 20, 40}},
      {"a unit too fine for its values is not taken", kRamp, "<c:majorUnit val=\"0.0001\"/>", {}},
      {"values all alike", {{"7", "7", "7"}, {"7", "7", "7"}}, "", {}},
  };
  for (const auto& c : cases) {
    const ChartSpace space = drawn_chart(surface_part("surfaceChart", "", grid_series(c.rows), kSeriesAxis,
                                                      c.val_extra));
    SurfaceLook surface;
    const auto view = surface_chart_view(space, surface);
    ASSERT_TRUE(view) << c.name;
    const ChartLook look = read_chart_look(*view);
    const auto edges = surface_band_edges(view->chart.plot_area.families->front(), view->chart.plot_area.axes, look);
    ASSERT_TRUE(edges) << c.name << ": " << outcome(edges);
    if (!c.edges.empty()) {
      EXPECT_EQ(*edges, c.edges) << c.name;
      continue;
    }
    ASSERT_GE(edges->size(), 2u) << c.name;
    EXPECT_LE(edges->size(), 12u) << c.name;
    // The exact edges of an automatic unit aren't fixed here, just what a choice must meet: the
    // values lie between the first and last edge, the steps are equal and positive, and there are
    // at most 12 edges, thus 11 bands.
    double low = 1e9, high = -1e9;
    for (const auto& row : c.rows)
      for (const auto& v : row) low = std::min(low, std::stod(v)), high = std::max(high, std::stod(v));
    EXPECT_LE(edges->front(), low) << c.name;
    EXPECT_GE(edges->back(), high) << c.name;
    const double unit = (*edges)[1] - (*edges)[0];
    EXPECT_GT(unit, 0) << c.name;
    for (std::size_t k = 1; k < edges->size(); ++k) EXPECT_NEAR((*edges)[k] - (*edges)[k - 1], unit, 1e-9) << c.name;
  }
  EXPECT_EQ(surface_band_text(0, 10), "0-10");
  EXPECT_EQ(surface_band_text(0.5, 1.5), "0.5-1.5");
}

// The fill colours of the marks, and whether any mark is a line.
std::set<std::vector<double>> fill_colours(const ChartDrawing& d) {
  // Colours are compared exactly, which holds as long as the drawing passes the given ones on
  // unchanged; alpha is left out.
  std::set<std::vector<double>> out;
  for (const ChartPath& m : d.marks)
    if (m.fill) out.insert({m.fill->red, m.fill->green, m.fill->blue});
  return out;
}

TEST(SurfaceContour, BandsFillThePlotInTheirColoursAndTheLegendListsTheirRanges) {
  struct Case {
    std::string name, inside;
    bool filled;
  };
  const std::vector<Case> cases = {
      {"filled", "<c:wireframe val=\"0\"/>", true},
      {"wireframe", "<c:wireframe val=\"1\"/>", false},
  };
  for (const auto& c : cases) {
    // The stated unit fixes the edges at 0, 10, 20, 30 and 40, so colours, lines and legend texts
    // below can be given exactly.
    SurfaceChart chart = surface_chart(surface_part("surfaceChart", c.inside, grid_series(kRamp), kSeriesAxis,
                                                    "<c:majorUnit val=\"10\"/>"));
    ASSERT_TRUE(chart.inputs.look.surface) << c.name;
    EXPECT_EQ(chart.inputs.look.surface->edges, (std::vector<double>{0, 10, 20, 30, 40})) << c.name;
    const ChartDrawing d = draw(chart);
    ASSERT_FALSE(d.marks.empty()) << c.name;
    for (const ChartPath& m : d.marks) EXPECT_TRUE(inside(m, d.plot)) << c.name;
    if (c.filled) {
      // Every band from 0 to 40 shows, and nothing else.
      EXPECT_EQ(fill_colours(d), (std::set<std::vector<double>>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}}))
          << c.name;
      // The bands cover the plot: their areas add up to it.
      EXPECT_NEAR(marks_area(d), d.plot.width * d.plot.height, d.plot.width * d.plot.height * 1e-6) << c.name;
    } else {
      // The lines where bands meet, each in the colour of the band below.
      EXPECT_TRUE(fill_colours(d).empty()) << c.name;
      // Four bands meet at 10, 20 and 30, so there are three colours; the yellow of the top band
      // is missing because no band lies above it.
      std::set<std::vector<double>> lines;
      for (const ChartPath& m : d.marks)
        if (m.stroke) lines.insert({m.stroke->red, m.stroke->green, m.stroke->blue});
      EXPECT_EQ(lines, (std::set<std::vector<double>>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}})) << c.name;
    }
    std::vector<std::string> legend, names;
    for (const ChartLabel& t : d.texts) {
      // A hyphen marks a band range here because the ramp has no negative values, whose labels
      // would match as well.
      if (t.text.find('-') != std::string::npos) legend.push_back(t.text);
      if (t.text.starts_with("Row ")) names.push_back(t.text);
    }
    EXPECT_EQ(legend, (std::vector<std::string>{"0-10", "10-20", "20-30", "30-40"})) << c.name;
    EXPECT_EQ(d.legend_keys.size(), 4u) << c.name;
    // The series names stand beside the plot, the first lowest; no value
    // labels.
    ASSERT_EQ(names.size(), 3u) << c.name;
    for (const ChartLabel& t : d.texts) {
      if (!t.text.starts_with("Row ")) continue;
      EXPECT_GE(t.x, d.plot.x + d.plot.width) << c.name;
    }
    // 40 would be the value axis's top label; the range 30-40 is a different text and doesn't
    // count.
    for (const ChartLabel& t : d.texts) EXPECT_NE(t.text, "40") << c.name;
  }
}

TEST(SurfaceContour, SeriesAxisOrientationNegativeValuesAndDeletedLegendEntries) {
  const std::string reversed_axis =
      "<c:serAx><c:axId val=\"3\"/><c:scaling><c:orientation val=\"maxMin\"/></c:scaling><c:delete val=\"0\"/>"
      "<c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:serAx>";
  // The ramp lowered by 20: from -20 to 20 a unit of 10 still gives four bands, so the legend
  // count stays 4.
  const std::vector<std::vector<std::string>> below_zero = {{"-20", "-10", "0"}, {"-10", "0", "10"}, {"0", "10", "20"}};
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> rows;
    std::string series_axis, legend;
    bool first_series_lowest;
    std::size_t legend_entries;
  };
  const std::vector<Case> cases = {
      {"as read", kRamp, kSeriesAxis, "<c:legend><c:legendPos val=\"r\"/></c:legend>", true, 4},
      {"series axis reversed", kRamp, reversed_axis, "<c:legend><c:legendPos val=\"r\"/></c:legend>", false, 4},
      {"values below zero", below_zero, kSeriesAxis, "<c:legend><c:legendPos val=\"r\"/></c:legend>", true, 4},
      {"a band's legend entry deleted", kRamp, kSeriesAxis,
       "<c:legend><c:legendPos val=\"r\"/><c:legendEntry><c:idx val=\"1\"/><c:delete val=\"1\"/></c:legendEntry>"
       "</c:legend>",
       true, 3},
  };
  for (const auto& c : cases) {
    std::string part =
        surface_part("surfaceChart", "", grid_series(c.rows), c.series_axis, "<c:majorUnit val=\"10\"/>");
    // 11 is the length of the closing legend tag, so the replaced stretch includes it.
    part.replace(part.find("<c:legend>"), part.find("</c:legend>") + 11 - part.find("<c:legend>"), c.legend);
    const ChartDrawing d = draw(surface_chart(part));
    std::vector<const ChartLabel*> names;
    for (const ChartLabel& t : d.texts)
      if (t.text.starts_with("Row ")) names.push_back(&t);
    ASSERT_EQ(names.size(), 3u) << c.name;
    // y grows down the page, so the greater y is the lower name.
    EXPECT_EQ(names[0]->y > names[2]->y, c.first_series_lowest) << c.name;
    // The category axis runs along the plot's lower edge whatever the values.
    bool at_bottom = false;
    // Looks for one level line with two ends at the plot's lower edge. With values from -20 to 20
    // an axis placed at zero would lie halfway up and not match.
    for (const ChartPath& line : d.axis_lines) {
      const std::vector<ChartPoint> ends = corners(line);
      at_bottom = at_bottom || (ends.size() == 2 && std::fabs(ends[0].y - ends[1].y) < 1e-9 &&
                                std::fabs(ends[0].y - (d.plot.y + d.plot.height)) < 1e-6);
    }
    EXPECT_TRUE(at_bottom) << c.name;
    EXPECT_EQ(d.legend_keys.size(), c.legend_entries) << c.name;
  }
}

TEST(SurfaceDepth, TheMeshStandsOverTheFloorWithItsWallsAndSeriesNames) {
  struct Case {
    std::string name, inside;
    bool filled;
  };
  const std::string view = "<c:view3D><c:rotX val=\"15\"/><c:rotY val=\"20\"/><c:rAngAx val=\"0\"/></c:view3D>";
  const std::vector<Case> cases = {
      {"filled", "<c:wireframe val=\"0\"/>", true},
      {"wireframe", "<c:wireframe val=\"1\"/>", false},
  };
  for (const auto& c : cases) {
    std::string part = surface_part("surface3DChart", c.inside, grid_series(kRamp), kSeriesAxis,
                                    "<c:majorGridlines/><c:majorUnit val=\"10\"/>");
    part.insert(part.find("<c:chart>") + 9, view);
    const SurfaceChart chart = surface_chart(part);
    ASSERT_TRUE(chart.inputs.look.depth) << c.name;
    const ChartDrawing d = draw(chart);
    EXPECT_EQ(d.walls.size(), 3u) << c.name;  // back, side, floor
    ASSERT_FALSE(d.marks.empty()) << c.name;
    // The bound is the clip and not the plot rectangle as for the contour, since a mesh in depth
    // needn't stay within the front face.
    for (const ChartPath& m : d.marks) EXPECT_TRUE(inside(m, d.clip)) << c.name;
    // The mesh rises out of the front face: its highest value stands above
    // the lowest.
    double top = 1e9, bottom = -1e9;
    // top starts high and bottom low because y grows downwards; the highest point has the smallest
    // y.
    for (const ChartPath& m : d.marks)
      for (const ChartPoint& p : corners(m)) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    EXPECT_GT(bottom - top, d.plot.height * 0.5) << c.name;
    if (c.filled) {
      EXPECT_FALSE(fill_colours(d).empty()) << c.name;
    } else {
      // The twelve below is 3 rows of 2 edges plus 3 categories of 2; cuts at the bands only add
      // to it.
      EXPECT_TRUE(fill_colours(d).empty()) << c.name;
      // A line along each row and each category between the grid's points,
      // cut where bands meet: at least the twelve edges of the grid.
      EXPECT_GE(d.marks.size(), 12u) << c.name;
    }
    // The value gridlines lie on the walls; the series names along the
    // floor's side, the nearest lowest.
    EXPECT_FALSE(d.gridlines.empty()) << c.name;
    std::vector<const ChartLabel*> names;
    for (const ChartLabel& t : d.texts)
      if (t.text.starts_with("Row ")) names.push_back(&t);
    ASSERT_EQ(names.size(), 3u) << c.name;
    EXPECT_GT(names[0]->y, names[2]->y) << c.name;
    EXPECT_LT(names[0]->x, names[2]->x) << c.name;
  }
}

TEST(SurfaceContour, ASingleSeriesOrCategoryIsDrawnAsAStripAcrossThePlot) {
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> rows;
  };
  // Neither grid has a cell with four corner points, yet the bands must fill the whole plot,
  // within a millionth of its area.
  const std::vector<Case> cases = {
      {"one series", {{"0", "10", "20"}}},
      {"one category", {{"5"}, {"15"}, {"25"}}},
  };
  for (const auto& c : cases) {
    const ChartDrawing d = draw(surface_chart(surface_part("surfaceChart", "", grid_series(c.rows))));
    EXPECT_NEAR(marks_area(d), d.plot.width * d.plot.height, d.plot.width * d.plot.height * 1e-6) << c.name;
  }
}

TEST(SurfaceLimits, HostileGridsAreRefusedOrSkippedNeverDrawnWrong) {
  // A grid larger than can be drawn is an error (the placeholder).
  std::string points;
  // The size comes from the declared count: only every 1000th point is written, 21 of them, and
  // the last index, 20000, is just below 20001. Taking the view succeeds; the refusal comes when
  // the band edges are asked for.
  const int n = 20001;
  for (int i = 0; i < n; i += 1000) points += pt(i, "1");
  std::string rows;
  for (int j = 0; j < 3; ++j)
    rows += series("<c:val>" + num_ref("S!$B$2", points, std::to_string(n)) + "</c:val>", j);
  const ChartSpace big = drawn_chart(surface_part("surfaceChart", "", rows));
  SurfaceLook surface;
  const auto view = surface_chart_view(big, surface);
  ASSERT_TRUE(view);
  EXPECT_FALSE(surface_band_edges(view->chart.plot_area.families->front(), view->chart.plot_area.axes,
                                  read_chart_look(*view)));
  // A grid whose every cell crosses every band is stopped at its budget of
  // pieces.
  std::vector<std::vector<std::string>> rough(200, std::vector<std::string>(200));
  // Neighbours are 0 and 60, so with a unit of 1 each of the 199 by 199 cells spans 60 bands,
  // about 2.4 million pieces in all.
  for (std::size_t j = 0; j < rough.size(); ++j)
    for (std::size_t i = 0; i < rough[j].size(); ++i) rough[j][i] = (i + j) % 2 ? "60" : "0";
  std::string rough_part =
      surface_part("surfaceChart", "", grid_series(rough), kSeriesAxis, "<c:majorUnit val=\"1\"/>");
  // With the legend gone, sixty band ranges needn't be placed, and the refusal is about the
  // surface alone.
  rough_part.erase(rough_part.find("<c:legend>"), rough_part.find("</c:legend>") + 11 - rough_part.find("<c:legend>"));
  const SurfaceChart jagged = surface_chart(rough_part);
  // Called directly, because draw() would count the refusal as a failure. The message is checked
  // too, as an error for another reason would prove nothing about the budget.
  const auto refused = build_chart_drawing(jagged.view, 480, 320, jagged.inputs);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("surface piece count"), std::string::npos) << refused.error().message();
  // Points missing or not finite leave their cells out.
  const SurfaceChart gaps = surface_chart(
      surface_part("surfaceChart", "", grid_series({{"0", "10", "NaN"}, {"10", "-", "30"}, {"20", "30", "40"}})));
  // draw() demands a drawing, so gaps must not refuse the whole chart. NaN was taken out in
  // surface_chart and - was never written; both arrive here as missing points.
  const ChartDrawing d = draw(gaps);
  for (const ChartPath& m : d.marks) {
    EXPECT_TRUE(inside(m, d.plot));
    for (const ChartPoint& p : corners(m)) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  }
}

}  // namespace chart_surface_test
