/*
 * Checks how geometry and its line ends turn into page items. find_line_end_placement takes a tip
 * and an outward direction from each end of the drawn path, build_line_end_path shapes one end
 * from such a pair and the line width, and append_line_ends and append_geometry_paths add the
 * results to an item list. Many expectations are literal dumps, so the order of the points and the
 * number formatting count as well as the positions.
 */
#include "render/geometry_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "render_fixtures.h"
#include "scene/dump.h"

namespace kavlo::render {
namespace geometry_drawing_test {
namespace {

using testing::items_dump;
using scene::PagePoint;
using scene::PathSegmentKind;
using testing::cubic;
using testing::seg;

// The trailing 0 is the value that dumps without a suffix; a path built with 1 dumps as
// "even-odd".
scene::GeometryPath straight(double x0, double y0, double x1, double y1) {
  return scene::GeometryPath{{seg(PathSegmentKind::Move, x0, y0), seg(PathSegmentKind::Line, x1, y1)}, 0};
}

// Width and length are size classes and not lengths. On a line of width 2, class 1 gives 6 and
// class 2 gives 10, which is three and five times the line width.
scene::LineEnd end(std::uint8_t width, std::uint8_t length, std::uint8_t shape) { return {width, length, shape}; }

TEST(LineEndShapes, EachKindAtBothEndsOfAHorizontalLine) {
  // A line from (0, 0) to (100, 0), width 2: the head points left from
  // (0, 0), the tail right from (100, 0); medium size: 6 wide, 6 long.
  struct Case {
    std::uint8_t shape;
    std::string head;
    std::string tail;
  };
  // Each tail is its head turned half round about (50, 0), not mirrored: (6, -3) becomes (94, 3).
  // The order of the points is therefore fixed too. Shape 3 is left to the next test because its
  // outline is made of curves.
  const std::vector<Case> cases = {
      {0, "path M 0 0 L 6 -3 L 6 3 Z fill solid(0,0,1,1)", "path M 100 0 L 94 3 L 94 -3 Z fill solid(0,0,1,1)"},
      {1, "path M 0 0 L 6 -3 L 3 0 L 6 3 Z fill solid(0,0,1,1)",
       "path M 100 0 L 94 3 L 97 0 L 94 -3 Z fill solid(0,0,1,1)"},
      {2, "path M 0 0 L 3 -3 L 6 0 L 3 3 Z fill solid(0,0,1,1)",
       "path M 100 0 L 97 3 L 94 0 L 97 -3 Z fill solid(0,0,1,1)"},
      {4, "path M 0 0 L 6 -3 L 6 -1 L 2 0 L 6 1 L 6 3 Z fill solid(0,0,1,1)",
       "path M 100 0 L 94 3 L 94 1 L 98 0 L 94 -1 L 94 -3 Z fill solid(0,0,1,1)"},
  };
  const scene::GeometryPath path = straight(0, 0, 100, 0);
  // Line ends are filled with the paint of the outline, so this blue must come back as the fill of
  // each head and tail.
  const ItemOutline outline = scene::Stroke{std::nullopt, testing::solid(0, 0, 1), 2, 0, 0};
  for (const auto& c : cases) {
    std::vector<scene::PageItem> items;
    append_line_ends(items, {&path, 1}, outline, end(1, 1, c.shape), end(1, 1, c.shape));
    EXPECT_EQ(items_dump(items), c.head + "\n" + c.tail + "\n") << "shape " << int(c.shape);
  }
}

TEST(LineEndShapes, OvalTouchesTheTipAndIsCentredBehindIt) {
  // Large ovals of a width-2 line from (0, 0) to (100, 0): 10 long and 10
  // wide, centred 5 behind each tip.
  struct Case {
    const char* name;
    PagePoint tip, direction;
    std::vector<dml::geometry::Point> ends;  // of the four quarter arcs
  };
  // The head's centre lies 5 behind its tip, at (5, 0). Its arcs end at the side, the back and the
  // other side, and then at the tip again. The tail does the same about (95, 0).
  const std::vector<Case> cases = {
      {"head", {0, 0}, {-1, 0}, {{5, -5}, {10, 0}, {5, 5}, {0, 0}}},
      {"tail", {100, 0}, {1, 0}, {{95, 5}, {90, 0}, {95, -5}, {100, 0}}},
  };
  for (const auto& c : cases) {
    auto path = build_line_end_path(end(2, 2, 3), c.tip, c.direction, 2);
    ASSERT_TRUE(path) << c.name;
    // One move, four cubics and one close. The loop below reads index i + 1 to step over the move,
    // so the count has to be asserted before anything is indexed.
    ASSERT_EQ(path->segments.size(), 6u);
    EXPECT_EQ(path->segments[0].points[0], (dml::geometry::Point{c.tip.x, c.tip.y})) << c.name;
    for (std::size_t i = 0; i < c.ends.size(); ++i) {
      EXPECT_EQ(path->segments[i + 1].kind, PathSegmentKind::Cubic);
      EXPECT_NEAR(path->segments[i + 1].points[2].x, c.ends[i].x, 1e-12) << c.name;
      EXPECT_NEAR(path->segments[i + 1].points[2].y, c.ends[i].y, 1e-12) << c.name;
    }
    // The first quarter leaves the tip along the normal, kappa times the half width.
    EXPECT_NEAR(std::abs(path->segments[1].points[0].y), 0.5522847498307936 * 5, 1e-12) << c.name;
    EXPECT_NEAR(path->segments[1].points[0].x, c.tip.x, 1e-12) << c.name;
    EXPECT_EQ(path->segments[5].kind, PathSegmentKind::ClosePath);
  }
}

TEST(LineEndShapes, ArrowArmsAreAtMostTheLineWidth) {
  struct Case {
    double width;
    std::uint8_t size;
    double inner;  // distance of the inner back points from the centre line
  };
  // Segments 2 and 4 are the inner back points, as in the shape 4 path of the first test. For
  // width 1 and size 2 the head is 5 wide, so half of it is 2.5, and an arm as thick as the line
  // leaves 1.5. For width 4 and size 0 nothing is left between the arms, hence 0.
  for (const Case c : {Case{4, 0, 0}, Case{1, 2, 1.5}}) {
    auto path = build_line_end_path(end(c.size, 1, 4), {0, 0}, {1, 0}, c.width);
    ASSERT_TRUE(path);
    EXPECT_DOUBLE_EQ(std::abs(path->segments[2].points[0].y), c.inner);
    EXPECT_DOUBLE_EQ(std::abs(path->segments[4].points[0].y), c.inner);
  }
}

TEST(LineEndShapes, NothingForUnusableWidthsKindsOrPoints) {
  const double nan = std::nan("");
  EXPECT_FALSE(build_line_end_path(end(1, 1, 0), {0, 0}, {1, 0}, 0));
  EXPECT_FALSE(build_line_end_path(end(1, 1, 0), {0, 0}, {1, 0}, -1));
  // NaN compares false with every number, so a test written only as width <= 0 would let it
  // through.
  EXPECT_FALSE(build_line_end_path(end(1, 1, 0), {0, 0}, {1, 0}, nan));
  EXPECT_FALSE(build_line_end_path(end(scene::LineEnd::kNone, 0, 0), {0, 0}, {1, 0}, 1));
  EXPECT_FALSE(build_line_end_path(end(1, 1, 9), {0, 0}, {1, 0}, 1));
  // Finite input can still overflow. Points several widths behind a tip at 1e308 exceed the range
  // of a double, and then no path may come back.
  EXPECT_FALSE(build_line_end_path(end(1, 1, 0), {1e308, 0}, {-1, 0}, 1e308));
}

TEST(LineEndPlacement, DirectionsFollowTheFirstAndLastDrawnSegments) {
  using Pair = std::optional<std::pair<PagePoint, PagePoint>>;
  struct Case {
    const char* name;
    std::vector<scene::PathSegment> segments;
    // The tip, then the unit direction in which the end points, away from the line. It is empty
    // when no segment has a usable length.
    Pair head;
    Pair tail;
  };
  // A head direction runs against the first drawn segment and a tail direction along the last.
  // Where the second control of a cubic equals its end, the tangent comes from the first control:
  // (0, 10) to (10, 10) gives (1, 0). A closing segment counts as drawn, so the tail of the closed
  // path sits at (0, 0). A length of 1e-12 counts as none.
  const std::vector<Case> cases = {
      {"line", {seg(PathSegmentKind::Move, 0, 0), seg(PathSegmentKind::Line, 10, 0)},
       std::pair{PagePoint{0, 0}, PagePoint{-1, 0}}, std::pair{PagePoint{10, 0}, PagePoint{1, 0}}},
      {"no move: the first point only becomes current",
       {seg(PathSegmentKind::Line, 0, 0), seg(PathSegmentKind::Line, 0, 10)},
       std::pair{PagePoint{0, 0}, PagePoint{0, -1}}, std::pair{PagePoint{0, 10}, PagePoint{0, 1}}},
      {"cubic whose second control is its end",
       {seg(PathSegmentKind::Move, 0, 0), cubic(0, 10, 10, 10, 10, 10)},
       std::pair{PagePoint{0, 0}, PagePoint{0, -1}}, std::pair{PagePoint{10, 10}, PagePoint{1, 0}}},
      {"close draws back to the start",
       {seg(PathSegmentKind::Move, 0, 0), seg(PathSegmentKind::Line, 10, 0), seg(PathSegmentKind::ClosePath)},
       std::pair{PagePoint{0, 0}, PagePoint{-1, 0}}, std::pair{PagePoint{0, 0}, PagePoint{-1, 0}}},
      {"only degenerate segments",
       {seg(PathSegmentKind::Move, 5, 5), seg(PathSegmentKind::Line, 5, 5 + 1e-12), cubic(5, 5, 5, 5, 5, 5)},
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const scene::GeometryPath path{c.segments, 0};
    const LineEndPlacement placement = find_line_end_placement({&path, 1});
    EXPECT_EQ(placement.head, c.head) << c.name;
    EXPECT_EQ(placement.tail, c.tail) << c.name;
  }
}

TEST(GeometryPaths, EveryPathIsEmittedWithTheItemFillAndOutline) {
  const std::vector<scene::GeometryPath> paths = {straight(0, 0, 1, 1),
                                                  scene::GeometryPath{{seg(PathSegmentKind::Move, 2, 2)}, 1}};
  std::vector<scene::PageItem> items;
  // The second path is a lone move and draws nothing, yet it is still emitted: the number of items
  // follows the number of paths.
  append_geometry_paths(items, paths, std::nullopt, std::nullopt);
  // A dash list that is present but empty is kept and dumps as "dash []". The different values 1
  // and 2 would show a swap of cap and join.
  append_geometry_paths(items, paths, scene::Stroke{std::vector<double>{}, testing::solid(1, 0, 0), 3, 1, 2},
                        testing::solid(0, 1, 0));
  EXPECT_EQ(items_dump(items),
            "path M 0 0 L 1 1\n"
            "path M 2 2 even-odd\n"
            "path M 0 0 L 1 1 fill solid(0,1,0,1) stroke 3 solid(1,0,0,1) cap 1 join 2 dash []\n"
            "path M 2 2 even-odd fill solid(0,1,0,1) stroke 3 solid(1,0,0,1) cap 1 join 2 dash []\n");
}

TEST(GeometryPaths, NoLineEndsWithoutOutlineOrPaths) {
  const scene::GeometryPath path = straight(0, 0, 100, 0);
  std::vector<scene::PageItem> items;
  // Either lack is enough on its own: without an outline there is no width or paint to use, and
  // without paths there is no tip.
  append_line_ends(items, {&path, 1}, std::nullopt, end(1, 1, 0), end(1, 1, 0));
  append_line_ends(items, {}, scene::Stroke{std::nullopt, testing::solid(0, 0, 0), 1, 0, 0}, end(1, 1, 0),
                   end(1, 1, 0));
  EXPECT_TRUE(items.empty());
}

}  // namespace
}  // namespace geometry_drawing_test
}  // namespace kavlo::render
