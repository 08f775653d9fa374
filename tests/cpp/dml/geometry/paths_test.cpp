/*
 * Checks how geometry XML turns into drawable segments. Small path lists are parsed and evaluated
 * at a given size, and the resulting moves, lines, cubics and closes are compared with hand-worked
 * points, or the refusal with its exact message. The later tests take the same evaluation through
 * named presets, whose guides supply the coordinates. The tests share no mutable state: the
 * helpers below wrap the XML, run the evaluation and reduce a segment list to a short string or to
 * its end points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dml/geometry/adjustments.h"
#include "dml/geometry/paths.h"

namespace kavlo::dml::geometry {
namespace paths_test {
namespace {

using K = SegmentKind;

// Puts the path elements, and before them any guide list or text rectangle passed in extra, inside
// a custGeom. A parse failure is recorded but does not stop the test: the caller gets an empty
// geometry, so its later assertions fail too. The error is formatted only when the expectation
// fails, which keeps error() from being called on a good result.
CustomGeometry parse(const std::string& paths, const std::string& extra = "") {
  auto g = read_custom_geometry("<a:custGeom>" + extra + "<a:pathLst>" + paths + "</a:pathLst></a:custGeom>");
  EXPECT_TRUE(g) << format_geometry_error(g.error());
  return g ? *g : CustomGeometry{};
}

// The fallback size serves paths that carry no w and h of their own. Its default of 2 by 2 makes
// wd2 and hd2 equal 1, so arcs built from them are unit circles around (1, 1). The frame, when
// given, affects the text rectangle.
GeometryResult<EvaluatedGeometry> eval(const CustomGeometry& g, std::optional<Size> fallback = Size{2, 2},
                                       std::optional<Size> frame = std::nullopt) {
  return evaluate_geometry_paths(g, {}, fallback, frame);
}

// Writes one letter per segment by using the enum value as an index, so SegmentKind has to keep
// the order move, line, cubic, close. Quadratics and arcs show up as C because evaluation turns
// them into cubics.
std::string kinds(const std::vector<PathSegment>& segments) {
  std::string out;
  for (const auto& s : segments) out += "MLCZ"[static_cast<int>(s.kind)];
  return out;
}

std::string arc(const std::string& wr, const std::string& hr, const std::string& st, const std::string& sw) {
  return "<a:arcTo wR=\"" + wr + "\" hR=\"" + hr + "\" stAng=\"" + st + "\" swAng=\"" + sw + "\"/>";
}
const std::string kMoveLeftMiddle = "<a:moveTo><a:pt x=\"l\" y=\"vc\"/></a:moveTo>";

// A close does not drop the current point: the line after it is accepted without a new moveTo. The
// quadratic that follows starts where that line ended, at (0,10), which its first control point
// depends on.
TEST(PathEvaluation, FollowsTheCurrentPoint) {
  auto g = parse("<a:path><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo><a:lnTo><a:pt x=\"10\" y=\"0\"/></a:lnTo>"
                 "<a:close/><a:lnTo><a:pt x=\"0\" y=\"10\"/></a:lnTo>"
                 "<a:quadBezTo><a:pt x=\"3\" y=\"13\"/><a:pt x=\"6\" y=\"10\"/></a:quadBezTo></a:path>");
  auto r = eval(g);
  ASSERT_TRUE(r);
  const auto& p = r->paths[0];
  EXPECT_EQ(kinds(p), "MLZLC");
  EXPECT_EQ(p[3].points[0], (Point{0, 10}));
  // The quadratic (0,10) (3,13) (6,10) as a cubic: controls 2/3 of the way to (3,13).
  EXPECT_NEAR(p[4].points[0].x, 2, 1e-12);
  EXPECT_NEAR(p[4].points[0].y, 12, 1e-12);
  // The second control is measured back from the end point: from (6,10), two thirds of the way to
  // (3,13) is (6 - 2, 10 + 2) = (4,12).
  EXPECT_NEAR(p[4].points[1].x, 4, 1e-12);
  EXPECT_NEAR(p[4].points[1].y, 12, 1e-12);
  EXPECT_EQ(p[4].points[2], (Point{6, 10}));
}

// Each row pairs a path with the message it must be refused with; an empty message means the
// evaluation must succeed. A path needs both w and h or else a fallback size, so w alone is
// refused. The row with w of 0 passes without a fallback, since zero counts as a given size.
TEST(PathEvaluation, RefusesWithExactMessages) {
  struct Case {
    std::string paths;
    std::optional<Size> fallback;
    std::string message;
  };
  // The arc rows show which checks a zero sweep does not skip: an arc of sweep 0 still needs a
  // current point and still may not have a negative radius. The sweep limit is 4096 quarter turns,
  // 4096 * 5400000 = 22118400000, and the row that goes over it does so by one unit.
  const std::string move = "<a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo>";
  const Case cases[] = {
      {"<a:path/>", std::nullopt, "custom geometry path requires width and height"},
      {"<a:path w=\"5\"/>", std::nullopt, "custom geometry path requires width and height"},
      {"<a:path><a:lnTo><a:pt x=\"0\" y=\"0\"/></a:lnTo></a:path>", Size{1, 1}, "path command requires a current point"},
      {"<a:path><a:close/></a:path>", Size{1, 1}, "path command requires a current point"},
      {"<a:path>" + arc("1", "1", "0", "0") + "</a:path>", Size{1, 1}, "path command requires a current point"},
      {"<a:path>" + move + arc("1", "-1", "0", "0") + "</a:path>", Size{1, 1}, "arc radii must be positive"},
      {"<a:path>" + move + arc("-1", "1", "0", "cd4") + "</a:path>", Size{1, 1}, "arc radii must be positive"},
      {"<a:path>" + move + arc("1", "1", "0", "22118400001") + "</a:path>", Size{1, 1},
       "arc sweep requires too many segments"},
      {"<a:path>" + move + arc("1", "1", "0", "zz") + "</a:path>", Size{1, 1}, "unknown guide: zz"},
      {"<a:path w=\"0\" h=\"1\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo></a:path>", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto r = evaluate_geometry_paths(parse(c.paths), {}, c.fallback, std::nullopt);
    EXPECT_EQ(r ? std::string() : format_geometry_error(r.error()), c.message) << c.paths;
  }
  // This geometry has no adjust list, so the override names nothing and is refused instead of
  // being ignored. The path carries its own size to keep the missing fallback from being the
  // error.
  auto over = evaluate_geometry_paths(parse("<a:path w=\"1\" h=\"1\"/>"), {{"adj", 1}}, std::nullopt, std::nullopt);
  ASSERT_FALSE(over);
  EXPECT_EQ(format_geometry_error(over.error()), "unknown adjust override: adj");
}

// The pen at (0,1) is taken as the point at angle cd2 on a circle of radius 1, which puts the
// centre at (1,1). A positive quarter sweep runs clockwise with y pointing down, to the top at
// (1,0). The controls lie 0.55228475 along the tangents, hence 1 - 0.55228475 = 0.44771525.
TEST(PathEvaluation, ConvertsQuarterArcs) {
  auto g = parse("<a:path>" + kMoveLeftMiddle + arc("wd2", "hd2", "cd2", "cd4") + "</a:path>");
  auto r = eval(g);
  ASSERT_TRUE(r);
  ASSERT_EQ(kinds(r->paths[0]), "MC");
  const auto& c = r->paths[0][1].points;
  EXPECT_NEAR(c[0].x, 0, 1e-12);
  EXPECT_NEAR(c[0].y, 0.44771525, 1e-8);
  EXPECT_NEAR(c[1].x, 0.44771525, 1e-8);
  EXPECT_NEAR(c[1].y, 0, 1e-12);
  EXPECT_NEAR(c[2].x, 1, 1e-12);
  EXPECT_NEAR(c[2].y, 0, 1e-12);
  // The same arc with a negative sweep goes the other way round the same centre and ends at the
  // bottom, (1,2).
  auto back = eval(parse("<a:path>" + kMoveLeftMiddle + arc("wd2", "hd2", "cd2", "-5400000") + "</a:path>"));
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->paths[0][1].points[2].x, 1, 1e-12);
  EXPECT_NEAR(back->paths[0][1].points[2].y, 2, 1e-12);
}

// An arc yields one cubic for each started quarter turn of 5400000, whatever the sign of the
// sweep: 5400001 needs 2, and -8100000 is one and a half quarters, so also 2. A sweep of 0 yields
// none. The expected size adds one for the opening move.
TEST(PathEvaluation, SplitsArcsIntoQuarterPieces) {
  struct Case {
    std::string sweep;
    std::size_t pieces;
  };
  const Case cases[] = {{"5400000", 1}, {"5400001", 2},  {"21600000", 4},         {"-8100000", 2},
                        {"1", 1},       {"0", 0},        {"22118400000", 4096}};
  for (const auto& c : cases) {
    auto r = eval(parse("<a:path>" + kMoveLeftMiddle + arc("wd2", "hd2", "0", c.sweep) + "</a:path>"));
    ASSERT_TRUE(r) << c.sweep;
    EXPECT_EQ(r->paths[0].size(), c.pieces + 1) << c.sweep;
  }
  // A zero radius draws nothing and leaves the pen where it was.
  auto flat = eval(parse("<a:path>" + kMoveLeftMiddle + arc("0", "hd2", "0", "cd4") +
                         "<a:lnTo><a:pt x=\"2\" y=\"2\"/></a:lnTo></a:path>"));
  ASSERT_TRUE(flat);
  EXPECT_EQ(kinds(flat->paths[0]), "ML");
}

// Guides are worked out again for each path with that path's width, so x, defined as w * 1 / 2, is
// 5 in the first path and 50 in the second. Caching guide values across paths would break this.
TEST(PathEvaluation, EvaluatesEachPathAtItsOwnSize) {
  auto g = parse("<a:path w=\"10\" h=\"10\"><a:moveTo><a:pt x=\"x\" y=\"0\"/></a:moveTo></a:path>"
                 "<a:path w=\"100\" h=\"10\"><a:moveTo><a:pt x=\"x\" y=\"0\"/></a:moveTo></a:path>",
                 "<a:gdLst><a:gd name=\"x\" fmla=\"*/ w 1 2\"/></a:gdLst><a:rect l=\"l\" t=\"t\" r=\"r\" b=\"b\"/>");
  auto first = eval(g, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->paths[0][0].points[0].x, 5);
  EXPECT_EQ(first->paths[1][0].points[0].x, 50);
  // Without a frame the text rectangle uses the size of the first path, 10 by 10; with a frame it
  // uses the frame and ignores the path sizes.
  EXPECT_EQ(first->text_rect, (EvaluatedRect{0, 0, 10, 10}));
  auto framed = eval(g, std::nullopt, Size{200, 100});
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->text_rect, (EvaluatedRect{0, 0, 200, 100}));
  // An empty path list is not an error, even with no fallback size. No rect element was given, so
  // the text rectangle stays unset instead of defaulting to the frame.
  auto none = eval(parse(""), std::nullopt, Size{200, 100});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->paths.empty());
  EXPECT_FALSE(none->text_rect);
}

// Each of these arcs is within the limit for a single arc, as its 4096 pieces are accepted
// elsewhere in these tests. Together they would make 300 * 4096 = 1228800 cubics, so the refusal
// has to come from a total kept over the whole evaluation.
TEST(PathEvaluation, CapsTheSegmentsOfOneEvaluation) {
  std::string many = "<a:path>" + kMoveLeftMiddle;
  for (int i = 0; i < 300; ++i) many += arc("wd2", "hd2", "0", "22118400000");
  many += "</a:path>";
  auto r = eval(parse(many));
  ASSERT_FALSE(r);
  EXPECT_EQ(format_geometry_error(r.error()), "arc sweep requires too many segments");
}

// Presets evaluated through the table, checked against hand-computed values.
std::vector<PathSegment> preset_path(const char* name, double w, double h,
                                     std::optional<EvaluatedRect>* rect = nullptr) {
  auto g = new_preset_geometry(name);
  EXPECT_TRUE(g);
  auto r = evaluate_preset_geometry(*g, w, h);
  EXPECT_TRUE(r) << name << ": " << format_geometry_error(r.error());
  // A failed evaluation returns no segments and leaves the caller's rectangle untouched, so a
  // rectangle reused between calls can still hold the earlier preset's value. On success just the
  // first path is returned, even if the preset has several.
  if (!r) return {};
  if (rect) *rect = r->text_rect;
  return r->paths[0];
}

// Compares end points in order and expects exactly one more segment than points, which is the
// closing one that has no point to check. The end of a cubic is its third point; a move or a line
// has its end in the first. A size mismatch leaves this helper before the loop can index past the
// end, but the calling test carries on.
void expect_points(const std::vector<PathSegment>& path, const std::vector<Point>& ends) {
  ASSERT_EQ(path.size(), ends.size() + 1);
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const auto& s = path[i];
    const Point& p = s.kind == K::Cubic ? s.points[2] : s.points[0];
    EXPECT_NEAR(p.x, ends[i].x, 1e-9) << i;
    EXPECT_NEAR(p.y, ends[i].y, 1e-9) << i;
  }
}

TEST(PresetEvaluation, RectAndRightArrow) {
  std::optional<EvaluatedRect> rect;
  auto r = preset_path("rect", 1000, 500, &rect);
  EXPECT_EQ(kinds(r), "MLLLZ");
  expect_points(r, {{0, 0}, {1000, 0}, {1000, 500}, {0, 500}});
  EXPECT_EQ(rect, (EvaluatedRect{0, 0, 1000, 500}));

  auto a = preset_path("rightArrow", 1000, 500, &rect);
  EXPECT_EQ(kinds(a), "MLLLLLLZ");
  expect_points(a, {{0, 125}, {750, 125}, {750, 0}, {1000, 250}, {750, 500}, {750, 375}, {0, 375}});
  // The text area reaches into the arrow head. The head's upper edge runs from (750,0) to
  // (1000,250), and at the shaft's top edge, y = 125, it is at x = 875. In the tall box below, the
  // head is half of the shorter side, 150, and the same construction gives 225.
  EXPECT_EQ(rect, (EvaluatedRect{0, 125, 875, 375}));
  auto tall = preset_path("rightArrow", 300, 1200, &rect);
  expect_points(tall, {{0, 300}, {150, 300}, {150, 0}, {300, 600}, {150, 1200}, {150, 900}, {0, 900}});
  EXPECT_EQ(rect, (EvaluatedRect{0, 300, 225, 900}));
}

TEST(PresetEvaluation, RoundRectAndEllipse) {
  // The default corner radius is a share of the shorter side: 500 * 0.16667 = 83.335. The text
  // rectangle below is inset by 0.29289 of that radius, about 24.41.
  const double x1 = 500 * 16667 / 100000.0;
  std::optional<EvaluatedRect> rect;
  auto r = preset_path("roundRect", 1000, 500, &rect);
  EXPECT_EQ(kinds(r), "MCLCLCLCZ");
  expect_points(r, {{0, x1}, {x1, 0}, {1000 - x1, 0}, {1000, x1}, {1000, 500 - x1}, {1000 - x1, 500},
                    {x1, 500}, {0, 500 - x1}});
  const double il = x1 * 29289 / 100000;
  ASSERT_TRUE(rect);
  EXPECT_NEAR(rect->l, il, 1e-12);
  EXPECT_NEAR(rect->b, 500 - il, 1e-12);

  // A corner radius of 0 makes each corner arc draw nothing, so the cubics vanish and the outline
  // is the same sequence as a plain rectangle.
  auto square = new_preset_geometry("roundRect");
  ASSERT_TRUE(set_adjustment_guide(*square, "adj", 0));
  auto flat = evaluate_preset_geometry(*square, 1000, 500);
  ASSERT_TRUE(flat) << format_geometry_error(flat.error());
  EXPECT_EQ(kinds(flat->paths[0]), "MLLLZ");

  // This is 4/3 * (sqrt(2) - 1), the usual tangent length for drawing a quarter of a unit circle
  // as a cubic. It is scaled by each half axis separately: 500 * k vertically and 1000 * k
  // horizontally.
  const double k = 0.5522847498307936;
  auto e = preset_path("ellipse", 2000, 1000);
  EXPECT_EQ(kinds(e), "MCCCCZ");
  expect_points(e, {{0, 500}, {1000, 0}, {2000, 500}, {1000, 1000}, {0, 500}});
  EXPECT_NEAR(e[1].points[0].x, 0, 1e-9);
  EXPECT_NEAR(e[1].points[0].y, 500 - 500 * k, 1e-9);
  EXPECT_NEAR(e[1].points[1].x, 1000 - 1000 * k, 1e-9);
  EXPECT_NEAR(e[1].points[1].y, 0, 1e-9);
}

// Arcs of the circle presets centre on (hc, vc) and end where the preset's
// own guides put their end points, on boxes that are not square.
TEST(PresetEvaluation, ArcsUseVisualAngles) {
  for (const char* name : {"pie", "chord", "arc"}) {
    for (auto [w, h] : {std::pair{2000.0, 1000.0}, std::pair{1000.0, 2000.0}, std::pair{700.0, 300.0}}) {
      auto definition = preset_definition(name);
      ASSERT_TRUE(definition);
      const auto& g = (*definition)->geometry;
      auto table = evaluate_geometry_guides(w, h, &*g.avLst, &*g.gdLst, {});
      ASSERT_TRUE(table);
      auto guide = [&](const char* n) { return *lookup_guide(*table, n); };
      auto path = preset_path(name, w, h);
      ASSERT_GE(path.size(), 2u);
      EXPECT_NEAR(path[0].points[0].x, guide("x1"), 1e-9 * w);
      EXPECT_NEAR(path[0].points[0].y, guide("y1"), 1e-9 * w);
      // Finds the last cubic of the arc, because pie and chord outlines go on with segments that
      // are not part of it. Segment 1 is taken to be the first arc piece.
      std::size_t last = 1;
      while (last + 1 < path.size() && path[last + 1].kind == K::Cubic) ++last;
      for (std::size_t i = 1; i <= last; ++i) {
        // The midpoint is the cubic at t = 1/2, (start + 3 * c0 + 3 * c1 + end) / 8, where the
        // start is the previous segment's end. Dividing by the half width and half height maps the
        // ellipse to the unit circle, so the distance from the centre should be 1. The tolerance
        // of 1e-3 leaves room for a cubic only approximating an arc.
        const auto& c = path[i].points;
        // Each piece's end and midpoint lie on the ellipse around (hc, vc).
        Point mid{(c[0].x * 3 + c[1].x * 3 + (i == 1 ? path[0].points[0].x : path[i - 1].points[2].x) + c[2].x) / 8,
                  (c[0].y * 3 + c[1].y * 3 + (i == 1 ? path[0].points[0].y : path[i - 1].points[2].y) + c[2].y) / 8};
        for (Point p : {c[2], mid}) {
          double rx = (p.x - w / 2) / (w / 2), ry = (p.y - h / 2) / (h / 2);
          EXPECT_NEAR(std::hypot(rx, ry), 1.0, 1e-3) << name << " piece " << i;
        }
      }
      EXPECT_NEAR(path[last].points[2].x, guide("x2"), 1e-9 * w) << name;
      EXPECT_NEAR(path[last].points[2].y, guide("y2"), 1e-9 * w) << name;
    }
  }
}

// Runs the whole table at a square, a wide, a tall and a very small box, which drives guides based
// on the shorter side through both orientations. Connection sites are evaluated at the same sizes;
// their result is checked twice, once for an error and once for the value it holds.
TEST(PresetEvaluation, EveryPresetEvaluatesWithDefaults) {
  const Size sizes[] = {{1000, 1000}, {2000, 500}, {300, 1200}, {7, 3}};
  for (std::size_t i = 0; i < preset_count(); ++i) {
    auto g = new_preset_geometry(preset_name(i));
    ASSERT_TRUE(g);
    for (const auto& s : sizes) {
      auto r = evaluate_preset_geometry(*g, s.w, s.h);
      ASSERT_TRUE(r) << preset_name(i) << " at " << s.w << "x" << s.h << ": " << format_geometry_error(r.error());
      auto sites = preset_connection_sites(*g, s.w, s.h);
      ASSERT_TRUE(sites) << preset_name(i);
      ASSERT_TRUE(*sites);
    }
  }
}

}  // namespace
}  // namespace paths_test
}  // namespace kavlo::dml::geometry
