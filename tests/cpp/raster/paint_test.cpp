// Pixels of small pages painted at one pixel a point: rectangles, colours,
// strokes and dashes, gradients and their extent, colour grids, clipped and
// translucent groups, shadows, glyph outlines and pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "raster_fixtures.h"

namespace kavlo::raster {
namespace {

using namespace testing;

constexpr scene::ColorRgba kRed{1, 0, 0, 1};
constexpr scene::ColorRgba kBlue{0, 0, 1, 1};
constexpr Rgba kWhite{255, 255, 255, 255};

TEST(RasterColors, ComponentsAreTruncatedToBytes) {
  struct Case {
    double component;
    std::uint8_t byte;
  };
  const Case cases[] = {{0.5, 127}, {1.5, 255}, {-0.2, 0}, {std::nan(""), 0}, {1.0, 255}, {0.2, 51}};
  for (const auto& c : cases) {
    auto page = blank_page(4, 4);
    page.items.push_back(solid_rect(0, 0, 4, 4, {c.component, 0, 0, 1}));
    const Pixmap p = paint(page, true);
    EXPECT_EQ(p.pixel(1, 1), (Rgba{c.byte, 0, 0, 255})) << c.component;
  }
}

TEST(RasterRectangles, SolidRectanglesAreAliasedAndPathsAreNot) {
  auto page = blank_page(20, 4);
  page.items.push_back(solid_rect(0.5, 0, 10, 4, kRed));
  const Pixmap rect = paint(page, true);
  for (std::uint32_t x = 0; x < 20; ++x) {
    const auto a = rect.pixel(x, 1)[3];
    EXPECT_TRUE(a == 0 || a == 255) << x;
  }
  auto path_page = blank_page(20, 4);
  path_page.items.push_back(scene::PageItem{filled_rect_path(0.5, 0, 10, 4, scene::SolidPaint{1, 0, 0, 1})});
  const Pixmap path = paint(path_page, true);
  EXPECT_NEAR(path.pixel(0, 1)[3], 128, 2);
  EXPECT_EQ(path.pixel(5, 1)[3], 255);
  EXPECT_NEAR(path.pixel(10, 1)[3], 128, 2);
}

TEST(RasterRectangles, UnpaintableRectanglesAreSkipped) {
  const scene::PageRect skipped[] = {{0, 0, -10, 4},
                                     {std::nan(""), 0, 4, 4},
                                     {0, 0, std::numeric_limits<double>::infinity(), 4},
                                     {-3e38, 0, 6e38, 4}};
  for (const auto& r : skipped) {
    auto page = blank_page(8, 8);
    page.items.push_back(scene::PageItem{scene::SolidRect{r, kRed}});
    page.items.push_back(solid_rect(6, 6, 2, 2, kBlue));  // painting goes on
    const Pixmap p = paint(page);
    EXPECT_EQ(p.pixel(2, 2), kWhite) << r.x << " " << r.width;
    EXPECT_EQ(p.pixel(7, 7), (Rgba{0, 0, 255, 255}));
  }
}

TEST(RasterBackground, PaintFillsThePageUnderTheItems) {
  auto page = blank_page(10, 10);
  page.background = scene::SolidPaint{0, 1, 0, 1};
  page.items.push_back(solid_rect(0, 0, 5, 10, kRed));
  const Pixmap p = paint(page);
  EXPECT_EQ(p.pixel(2, 5), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(p.pixel(8, 5), (Rgba{0, 255, 0, 255}));
  // Without a background the ground is white, or clear when transparent.
  const Pixmap white = paint(blank_page(3, 3));
  const Pixmap clear = paint(blank_page(3, 3), true);
  EXPECT_EQ(white.pixel(1, 1), kWhite);
  EXPECT_EQ(clear.pixel(1, 1), (Rgba{0, 0, 0, 0}));
}

scene::Path stroked_line(double y, std::optional<std::vector<double>> dash, double width = 2) {
  scene::Path path;
  path.segments = {{scene::PathSegmentKind::Move, {{{0, y}}}}, {scene::PathSegmentKind::Line, {{{40, y}}}}};
  scene::Stroke stroke;
  stroke.paint = scene::SolidPaint{0, 0, 0, 1};
  stroke.width = width;
  stroke.dash = std::move(dash);
  path.stroke = stroke;
  return path;
}

TEST(RasterStrokes, DashListsFollowTheDashRule) {
  struct Case {
    std::optional<std::vector<double>> dash;
    bool dashed;
  };
  const Case cases[] = {{std::nullopt, false},
                        {std::vector<double>{5, 3, 2}, false},
                        {std::vector<double>{0, 0}, false},
                        {std::vector<double>{-1, 3}, false},
                        {std::vector<double>{4, 2}, true}};
  for (const auto& c : cases) {
    auto page = blank_page(40, 10);
    page.items.push_back(scene::PageItem{stroked_line(5, c.dash)});
    const Pixmap p = paint(page, true);
    // Row 5 runs through the middle of the 2-point stroke.
    EXPECT_EQ(p.pixel(1, 5)[3], 255);
    EXPECT_EQ(p.pixel(3, 5)[3], 255);
    EXPECT_EQ(p.pixel(4, 5)[3] == 0, c.dashed) << (c.dash ? c.dash->size() : 0);
    EXPECT_EQ(p.pixel(5, 5)[3] == 0, c.dashed);
    EXPECT_EQ(p.pixel(6, 5)[3], 255);
  }
}

TEST(RasterStrokes, LineItemsHaveButtCapsAndTheirDashPair) {
  auto page = blank_page(40, 10);
  page.items.push_back(scene::PageItem{scene::Line{std::pair(4.0, 2.0), {10, 5}, {30, 5}, 2, {0, 0, 0, 1}}});
  const Pixmap p = paint(page, true);
  EXPECT_EQ(p.pixel(9, 5)[3], 0);  // butt cap: nothing before the start
  EXPECT_EQ(p.pixel(11, 5)[3], 255);
  EXPECT_EQ(p.pixel(14, 5)[3], 0);  // the first gap
  EXPECT_EQ(p.pixel(17, 5)[3], 255);
  EXPECT_EQ(p.pixel(31, 5)[3], 0);
}

TEST(RasterStrokes, StrokesThinnerThanAPixelAreDrawnOnePixelWide) {
  // Centred on row 5 (5 to 6), widths of a tenth and a half pixel cover the
  // row fully, as a one-pixel stroke does, and nothing beside it; so does a
  // width of 0, a hairline, as PDF draws it.
  for (double width : {0.0, 0.1, 0.5, 1.0}) {
    auto page = blank_page(40, 10);
    page.items.push_back(scene::PageItem{stroked_line(5.5, std::nullopt, width)});
    page.items.push_back(scene::PageItem{scene::Line{std::nullopt, {0, 8.5}, {40, 8.5}, width, {0, 0, 0, 1}}});
    const Pixmap p = paint(page, true);
    for (std::uint32_t row : {5u, 8u}) {
      EXPECT_EQ(p.pixel(20, row)[3], 255) << width << " row " << row;
      EXPECT_EQ(p.pixel(20, row - 1)[3], 0) << width;
      EXPECT_EQ(p.pixel(20, row + 1)[3], 0) << width;
    }
  }
  // A negative width draws nothing.
  auto negative = blank_page(40, 10);
  negative.items.push_back(scene::PageItem{stroked_line(5.5, std::nullopt, -1)});
  negative.items.push_back(scene::PageItem{scene::Line{std::nullopt, {0, 8.5}, {40, 8.5}, -1, {0, 0, 0, 1}}});
  const Pixmap none = paint(negative, true);
  EXPECT_EQ(none.pixel(20, 5)[3], 0);
  EXPECT_EQ(none.pixel(20, 8)[3], 0);
  // Under a transform that shrinks the page, the pixel is counted after it.
  auto page = blank_page(40, 10);
  scene::TransformGroup group;
  group.transform = {0.25, 0, 0, 0.25, 0, 0};
  group.children.push_back(scene::PageItem{stroked_line(22, std::nullopt, 0.5)});
  page.items.push_back(scene::PageItem{std::move(group)});
  const Pixmap p = paint(page, true);
  EXPECT_EQ(p.pixel(3, 5)[3], 255);
  EXPECT_EQ(p.pixel(3, 6)[3], 0);
  // A wider stroke keeps its own width.
  auto wide = blank_page(40, 10);
  wide.items.push_back(scene::PageItem{stroked_line(5, std::nullopt, 4)});
  const Pixmap w = paint(wide, true);
  EXPECT_EQ(w.pixel(20, 3)[3], 255);
  EXPECT_EQ(w.pixel(20, 6)[3], 255);
  EXPECT_EQ(w.pixel(20, 7)[3], 0);
}

TEST(RasterStrokes, ThinStrokesAlongTheAxesCoverWholePixels) {
  // Off the pixel centres, a thin rule along an axis still fills one row or
  // column of whole pixels: the one its edges round to.
  struct Case {
    double at, width;
    std::uint32_t row;
  };
  const Case cases[] = {{5.0, 0.5, 5}, {5.2, 0.5, 5}, {5.8, 0.5, 6}, {5.7, 0.2, 6}, {5.9, 0.1, 6}, {4.6, 0.9, 4}};
  for (const auto& c : cases) {
    auto page = blank_page(40, 10);
    page.items.push_back(scene::PageItem{stroked_line(c.at, std::nullopt, c.width)});
    const Pixmap p = paint(page, true);
    EXPECT_EQ(p.pixel(20, c.row)[3], 255) << c.at << " " << c.width;
    EXPECT_EQ(p.pixel(20, c.row - 1)[3], 0) << c.at << " " << c.width;
    EXPECT_EQ(p.pixel(20, c.row + 1)[3], 0) << c.at << " " << c.width;
  }
  // A vertical line item and the sides of a thin rectangle outline too.
  auto page = blank_page(40, 20);
  page.items.push_back(scene::PageItem{scene::Line{std::nullopt, {10.1, 0}, {10.1, 20}, 0.5, {0, 0, 0, 1}}});
  scene::Path box;
  box.segments = {{scene::PathSegmentKind::Move, {{{20.2, 4.2}}}}, {scene::PathSegmentKind::Line, {{{30.2, 4.2}}}},
                  {scene::PathSegmentKind::Line, {{{30.2, 14.2}}}}, {scene::PathSegmentKind::Line, {{{20.2, 14.2}}}},
                  {scene::PathSegmentKind::ClosePath, {}}};
  box.stroke = scene::Stroke{std::nullopt, scene::SolidPaint{0, 0, 0, 1}, 0.25, 0, 0};
  page.items.push_back(scene::PageItem{box});
  const Pixmap p = paint(page, true);
  EXPECT_EQ(p.pixel(10, 10)[3], 255);
  EXPECT_EQ(p.pixel(9, 10)[3], 0);
  EXPECT_EQ(p.pixel(11, 10)[3], 0);
  for (const auto& [x, y] : {std::pair{25u, 4u}, {25u, 14u}, {20u, 9u}, {30u, 9u}}) {
    EXPECT_EQ(p.pixel(x, y)[3], 255) << x << "," << y;
  }
  EXPECT_EQ(p.pixel(25, 5)[3], 0);
  EXPECT_EQ(p.pixel(21, 9)[3], 0);
  // A thin diagonal stroke is not moved: it stays anti-aliased.
  auto slanted = blank_page(40, 40);
  scene::Path diagonal = stroked_line(0, std::nullopt, 0.5);
  diagonal.segments[1].points[0] = {40, 40};
  slanted.items.push_back(scene::PageItem{diagonal});
  const Pixmap d = paint(slanted, true);
  const auto a = d.pixel(20, 20)[3];
  EXPECT_GT(a, 0);
  EXPECT_LT(a, 255);
}

TEST(RasterStrokes, DenseZigzagPaintsItsBandAndNothingElse) {
  // 4,000 vertices zigzag between rows 10 and 30 over 40 pixels, as a long
  // data series does in a small chart: the band they sweep is covered
  // fully, the rows beyond the pen's reach stay clear.
  auto page = blank_page(40, 40);
  scene::Path zigzag;
  const int n = 4000;
  for (int i = 0; i < n; ++i) {
    const double x = 40.0 * i / (n - 1);
    const double y = i % 2 == 0 ? 10.0 : 30.0;
    zigzag.segments.push_back({i == 0 ? scene::PathSegmentKind::Move : scene::PathSegmentKind::Line, {{{x, y}}}});
  }
  zigzag.stroke = scene::Stroke{std::nullopt, scene::SolidPaint{0, 0, 0, 1}, 1, 0, 0};
  page.items.push_back(scene::PageItem{zigzag});
  const Pixmap p = paint(page, true);
  for (std::uint32_t x : {2u, 20u, 37u}) {
    for (std::uint32_t y : {11u, 20u, 28u}) EXPECT_EQ(p.pixel(x, y)[3], 255) << x << "," << y;
    EXPECT_EQ(p.pixel(x, 7)[3], 0) << x;
    EXPECT_EQ(p.pixel(x, 32)[3], 0) << x;
  }
}

TEST(RasterStrokes, JoinsAndCapsArePassedThrough) {
  // A right angle at (20, 20): miter fills the outer corner, bevel and round
  // leave its tip clear.
  auto corner = [](std::uint8_t join, std::uint8_t cap) {
    scene::Path path;
    path.segments = {{scene::PathSegmentKind::Move, {{{5, 20}}}},
                     {scene::PathSegmentKind::Line, {{{20, 20}}}},
                     {scene::PathSegmentKind::Line, {{{20, 35}}}}};
    scene::Stroke stroke;
    stroke.paint = scene::SolidPaint{0, 0, 0, 1};
    stroke.width = 8;
    stroke.join = join;
    stroke.cap = cap;
    path.stroke = stroke;
    auto page = blank_page(40, 40);
    page.items.push_back(scene::PageItem{path});
    return paint(page, true);
  };
  EXPECT_EQ(corner(0, 0).pixel(23, 16)[3], 255);
  EXPECT_EQ(corner(2, 0).pixel(23, 16)[3], 0);
  EXPECT_EQ(corner(1, 0).pixel(23, 16)[3], 0);
  // Butt caps end at the end point; square caps reach half the width past it.
  EXPECT_EQ(corner(0, 0).pixel(2, 20)[3], 0);
  EXPECT_EQ(corner(0, 2).pixel(2, 20)[3], 255);
}

TEST(RasterStrokes, EnormousPensAreNarrowedNotTraced) {
  // Round joins and caps of a pen wider than any page would need more
  // vertices than memory holds; the stroke still covers the page.
  scene::Path path;
  path.segments = {{scene::PathSegmentKind::Move, {{{5, 5}}}},
                   {scene::PathSegmentKind::Line, {{{10, 5}}}},
                   {scene::PathSegmentKind::Line, {{{10, 10}}}}};
  scene::Stroke stroke;
  stroke.paint = scene::SolidPaint{0, 0, 0, 1};
  stroke.width = 1e30;
  stroke.join = 1;
  stroke.cap = 1;
  path.stroke = stroke;
  auto page = blank_page(20, 20);
  page.items.push_back(scene::PageItem{path});
  page.items.push_back(scene::PageItem{scene::Line{std::nullopt, {0, 0}, {1, 1}, 1e300, {1, 0, 0, 1}}});
  const Pixmap p = paint(page, true);
  EXPECT_EQ(p.pixel(0, 19)[3], 255);
  EXPECT_EQ(p.pixel(19, 0)[3], 255);
}

scene::LinearGradientPaint red_to_blue(double x0, double x1, bool extend_start, bool extend_end) {
  scene::LinearGradientPaint g;
  g.start = {x0, 0};
  g.end = {x1, 0};
  g.extend_start = extend_start;
  g.extend_end = extend_end;
  g.stops = {{1, 0, 0, 1, 0}, {0, 0, 1, 1, 1}};
  return g;
}

TEST(RasterGradients, LinearGradientsPaintTheirBandUnlessExtended) {
  struct Case {
    bool extend_start, extend_end;
    bool left_painted, right_painted;
  };
  const Case cases[] = {{false, false, false, false}, {true, false, true, false}, {false, true, false, true},
                        {true, true, true, true}};
  for (const auto& c : cases) {
    auto page = blank_page(40, 4);
    page.items.push_back(
        scene::PageItem{filled_rect_path(0, 0, 40, 4, red_to_blue(10, 20, c.extend_start, c.extend_end))});
    const Pixmap p = paint(page, true);
    EXPECT_EQ(p.pixel(4, 2)[3] == 255, c.left_painted);
    EXPECT_EQ(p.pixel(35, 2)[3] == 255, c.right_painted);
    if (c.left_painted) {
      EXPECT_EQ(p.pixel(4, 2), (Rgba{255, 0, 0, 255}));
    }
    if (c.right_painted) {
      EXPECT_EQ(p.pixel(35, 2), (Rgba{0, 0, 255, 255}));
    }
    // Inside the band the colour runs from red to blue.
    const auto mid = p.pixel(15, 2);
    EXPECT_EQ(mid[3], 255);
    EXPECT_NEAR(mid[0], 128, 16);
    EXPECT_NEAR(mid[2], 128, 16);
    EXPECT_GT(p.pixel(11, 2)[0], p.pixel(18, 2)[0]);
  }
}

TEST(RasterGradients, StopsAreSortedClampedAndKeptAtSharedOffsets) {
  auto colour_at = [](std::vector<scene::GradientStop> stops, std::uint32_t x) {
    scene::LinearGradientPaint g;
    g.start = {0, 0};
    g.end = {20, 0};
    g.stops = std::move(stops);
    auto page = blank_page(20, 2);
    page.items.push_back(scene::PageItem{filled_rect_path(0, 0, 20, 2, g)});
    return paint(page, true).pixel(x, 1);
  };
  // Two stops at 0.5: the earlier colour up to the middle, the later one
  // after it, a hard edge between pixels 9 and 10.
  const std::vector<scene::GradientStop> step{{0, 1, 0, 1, 0}, {1, 0, 0, 1, 0.5}, {0, 0, 1, 1, 0.5}, {0, 1, 0, 1, 1}};
  const auto before = colour_at(step, 9);
  EXPECT_GT(before[0], 200);
  EXPECT_LT(before[2], 40);
  const auto after = colour_at(step, 10);
  EXPECT_GT(after[2], 200);
  EXPECT_LT(after[0], 40);
  // Stops listed in reverse at one offset keep their list order.
  const auto reversed = colour_at({{0, 0, 1, 1, 0.5}, {1, 0, 0, 1, 0.5}}, 15);
  EXPECT_EQ(reversed, (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(colour_at({{0, 0, 1, 1, 0.5}, {1, 0, 0, 1, 0.5}}, 4), (Rgba{0, 0, 255, 255}));
  // Listed as 1.0 then -0.3: sorted, and -0.3 counts as 0.
  const auto sorted = colour_at({{0, 0, 1, 1, 1.0}, {1, 0, 0, 1, -0.3}}, 0);
  EXPECT_GT(sorted[0], 230);
  // One stop fills with its colour; none paints nothing.
  EXPECT_EQ(colour_at({{0, 1, 0, 1, 0.3}}, 15), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(colour_at({}, 15)[3], 0);
}

TEST(RasterGradients, RadialGradientWithoutExtensionStaysInItsCircle) {
  scene::RadialGradientPaint g;
  g.start = {20, 20};
  g.end = {20, 20};
  g.radius = 10;
  g.extend_end = false;
  g.stops = {{1, 0, 0, 1, 0}, {0, 0, 1, 1, 1}};
  auto page = blank_page(40, 40);
  page.items.push_back(scene::PageItem{filled_rect_path(0, 0, 40, 40, g)});
  const Pixmap p = paint(page, true);
  EXPECT_GT(p.pixel(20, 20)[0], 220);
  EXPECT_EQ(p.pixel(20, 27)[3], 255);
  EXPECT_EQ(p.pixel(2, 2)[3], 0);
  EXPECT_EQ(p.pixel(20, 35)[3], 0);
  g.extend_end = true;
  page.items = {scene::PageItem{filled_rect_path(0, 0, 40, 40, g)}};
  EXPECT_EQ(paint(page, true).pixel(2, 2), (Rgba{0, 0, 255, 255}));
  // A zero radius around the focal point paints nothing.
  g.radius = 0;
  page.items = {scene::PageItem{filled_rect_path(0, 0, 40, 40, g)}};
  EXPECT_EQ(paint(page, true).pixel(20, 20)[3], 0);
}

TEST(RasterGrids, CellsRepeatAsCrispBlocks) {
  auto grid = scene::new_color_grid_paint(2, 2, 0, 0, 20, 20, {kRed, kBlue, kBlue, kRed});
  ASSERT_TRUE(grid);
  auto page = blank_page(40, 40);
  page.items.push_back(scene::PageItem{filled_rect_path(0, 0, 40, 40, *grid)});
  const Pixmap p = paint(page, true);
  const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  EXPECT_EQ(p.pixel(0, 0), red);
  EXPECT_EQ(p.pixel(9, 9), red);
  EXPECT_EQ(p.pixel(10, 0), blue);
  EXPECT_EQ(p.pixel(19, 9), blue);
  EXPECT_EQ(p.pixel(20, 0), red);  // repeated beyond the rectangle
  EXPECT_EQ(p.pixel(30, 30), red);
  EXPECT_EQ(p.pixel(35, 25), blue);
}

scene::TransformGroup group_of(std::vector<scene::PageItem> children) {
  scene::TransformGroup g;
  g.children = std::move(children);
  return g;
}

TEST(RasterGroups, ClipAndOpacityComposite) {
  auto g = group_of({solid_rect(0, 0, 20, 20, kRed)});
  g.clip = scene::rectangle_path(0, 0, 10, 10);
  g.opacity = 0.5;
  g.transform = {1, 0, 0, 1, 5, 5};
  auto page = blank_page(30, 30);
  page.items.push_back(scene::PageItem{g});
  const Pixmap p = paint(page);
  const auto inside = p.pixel(10, 10);
  EXPECT_EQ(inside[0], 255);
  EXPECT_NEAR(inside[1], 128, 2);
  EXPECT_NEAR(inside[2], 128, 2);
  EXPECT_EQ(p.pixel(4, 4), kWhite);    // before the translation
  EXPECT_EQ(p.pixel(17, 17), kWhite);  // outside the clip
}

TEST(RasterGroups, OpacityRulesAndVanishingClips) {
  struct Case {
    double opacity;
    bool lone_move_clip;
    std::uint8_t alpha;
  };
  const Case cases[] = {{0, false, 0}, {1.5, false, 255}, {std::nan(""), false, 255}, {1, true, 0}, {0.5, false, 127}};
  for (const auto& c : cases) {
    auto g = group_of({solid_rect(0, 0, 10, 10, kRed)});
    g.opacity = c.opacity;
    g.shadows.push_back({{0, 0, 0, 1}, 12, 0, 0});
    if (c.lone_move_clip) g.clip = scene::GeometryPath{{{scene::PathSegmentKind::Move, {{{1, 1}}}}}, 0};
    auto page = blank_page(30, 10);
    page.items.push_back(scene::PageItem{g});
    const Pixmap p = paint(page, true);
    EXPECT_NEAR(p.pixel(5, 5)[3], c.alpha, 1) << c.opacity;
    // The shadow goes with its group.
    EXPECT_EQ(p.pixel(20, 5)[3] != 0, c.alpha != 0) << c.opacity;
  }
}

TEST(RasterGroups, TransformsComposeChildFirst) {
  auto inner = group_of({solid_rect(0, 0, 2, 2, kRed)});
  inner.transform = {2, 0, 0, 2, 0, 0};  // scale first
  auto outer = group_of({scene::PageItem{inner}});
  outer.transform = {1, 0, 0, 1, 10, 0};  // then move
  auto page = blank_page(20, 10);
  page.items.push_back(scene::PageItem{outer});
  const Pixmap p = paint(page, true);
  EXPECT_EQ(p.pixel(13, 3)[3], 255);
  EXPECT_EQ(p.pixel(14, 1)[3], 0);
  EXPECT_EQ(p.pixel(9, 1)[3], 0);
}

TEST(RasterGroups, TransformsSingularToTheirPrecisionPaintNothing) {
  // The determinant of this transform is 1e-14 of its scale squared: what it
  // maps is far thinner than a pixel, and a dashed stroke under it once kept
  // Cairo busy for half a minute. Items under it are skipped, and a page
  // with them still paints.
  auto group = group_of({scene::PageItem{scene::Line{std::pair(0x1.74e4p+7, 0x1.95a4p+6), {0x1.a2bcp+7, 0x1.563p+7},
                                                     {-0x1.31d8p+7, -0x1.f578p+5}, 0x1.87a8p+7, kRed}},
                         solid_rect(-1e3, -1e3, 2e3, 2e3, kRed)});
  group.transform = {0x1.05496ff76c618p+7, 0x1.406a43eb0fed4p+8, 0x1.839908fbaafp+8,
                     0x1.db4f497f0cc04p+9, 0x1.408cb58962144p+7, 0x1.8ccdd7a9c117ap+8};
  auto page = blank_page(44, 11);
  page.items.push_back(scene::PageItem{group});
  const Pixmap p = paint(page, true);
  for (std::uint32_t y = 0; y < 11; ++y)
    for (std::uint32_t x = 0; x < 44; ++x) ASSERT_EQ(p.pixel(x, y)[3], 0) << x << "," << y;
  // Well-conditioned, if very uneven, transforms still paint.
  auto thin = group_of({solid_rect(0, 0, 1e-6, 1, kRed)});
  thin.transform = {1e6, 0, 0, 5, 0, 0};
  auto page2 = blank_page(4, 8);
  page2.items.push_back(scene::PageItem{thin});
  EXPECT_EQ(paint(page2, true).pixel(0, 2)[3], 255);
}

TEST(RasterShadows, BoxBlurOfOnePixel) {
  auto g = group_of({solid_rect(20, 20, 1, 1, {0, 0, 0, 1})});
  g.shadows.push_back({{1, 0, 0, 1}, 10, 0, 2});
  auto page = blank_page(40, 40);
  page.items.push_back(scene::PageItem{g});
  const Pixmap p = paint(page, true);
  // 255 / 5 = 51 across, 51 / 5 = 10 down, centred on the pixel moved by 10.
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      EXPECT_EQ(p.pixel(30 + dx, 20 + dy), (Rgba{10, 0, 0, 10})) << dx << "," << dy;
  EXPECT_EQ(p.pixel(33, 20)[3], 0);
  EXPECT_EQ(p.pixel(20, 20), (Rgba{0, 0, 0, 255}));
}

TEST(RasterShadows, ShadowIsClippedByTheEnclosingClipOnly) {
  auto g = group_of({solid_rect(0, 0, 20, 20, {0, 0, 0, 1})});
  g.clip = scene::rectangle_path(0, 0, 10, 10);
  g.shadows.push_back({{0, 0, 1, 1}, 15, 0, 0});
  auto page = blank_page(40, 20);
  page.items.push_back(scene::PageItem{g});
  const Pixmap p = paint(page, true);
  // The clipped content (10 x 10) casts its shadow outside the clip.
  EXPECT_EQ(p.pixel(20, 5), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(p.pixel(20, 15)[3], 0);
  EXPECT_EQ(p.pixel(27, 5)[3], 0);
  EXPECT_EQ(p.pixel(5, 5), (Rgba{0, 0, 0, 255}));
  // A group clip inside an outer clip: the outer one limits the shadow.
  auto outer = group_of({scene::PageItem{g}});
  outer.clip = scene::rectangle_path(0, 0, 18, 20);
  page.items = {scene::PageItem{outer}};
  const Pixmap q = paint(page, true);
  EXPECT_EQ(q.pixel(17, 5), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(q.pixel(20, 5)[3], 0);
}

TEST(RasterBudgets, LayersAndShadowsCountAgainstTheBudget) {
  auto g = group_of({solid_rect(0, 0, 100, 100, kRed), solid_rect(20, 30, 50, 40, kBlue)});
  g.opacity = 0.5;
  auto page = blank_page(100, 100);  // 40,000 bytes of page
  page.items.push_back(scene::PageItem{g});
  auto pixels = [](const Pixmap& p) {
    std::string out;
    for (std::uint32_t y = 0; y < p.height(); ++y) p.append_rgba_row(y, out);
    return out;
  };
  PixelBudget roomy(40'000 * 2);
  const auto whole = rasterize_page(page, {}, false, 72, roomy);
  ASSERT_TRUE(whole);
  EXPECT_EQ(roomy.used(), 40'000u);  // the page itself, held by the pixmap
  // Short of a whole layer, the group is painted in bands, to the same pixels.
  for (std::uint64_t budget_bytes : {40'000u * 2 - 1, 40'000u + 4'000, 40'000u + 800}) {
    PixelBudget budget(budget_bytes);
    const auto banded = rasterize_page(page, {}, false, 72, budget);
    ASSERT_TRUE(banded) << budget_bytes;
    EXPECT_EQ(pixels(*banded), pixels(*whole)) << budget_bytes;
  }
  // Not even one row of layer fits: the page fails and gives everything back.
  {
    PixelBudget budget(40'000 + 700);
    const auto failed = rasterize_page(page, {}, false, 72, budget);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), RasterizeFailure::Unpaintable);
    EXPECT_EQ(budget.used(), 0u);
  }
  // A shadow needs the whole layer, its canvas and its buffers.
  page.items[0].get<scene::TransformGroup>()->shadows.push_back({{0, 0, 0, 1}, 1, 1, 3});
  PixelBudget tight(40'000 * 2);
  EXPECT_FALSE(rasterize_page(page, {}, false, 72, tight));
  PixelBudget enough(40'000 * 5);
  EXPECT_TRUE(rasterize_page(page, {}, false, 72, enough));
  // A small shape's shadow canvas covers only the shape and its shadow.
  auto small = group_of({solid_rect(10, 10, 10, 10, kRed)});
  small.shadows.push_back({{0, 0, 0, 1}, 5, 5, 2});
  page.items = {scene::PageItem{small}};
  PixelBudget two_pages(40'000 * 2 + 10'000);
  const auto shadowed = rasterize_page(page, {}, true, 72, two_pages);
  ASSERT_TRUE(shadowed);
  EXPECT_EQ(shadowed->pixel(15, 15), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(shadowed->pixel(22, 22)[3], 255);
  EXPECT_EQ(shadowed->pixel(28, 28)[3], 0);
}

TEST(RasterBudgets, UnpaintablePagesFailTheirCall) {
  // Cairo makes no surface wider than 32,767 pixels.
  auto wide = blank_page(32768, 1);
  auto doc = document_of({blank_page(10, 10), std::move(wide)});
  const auto list = rasterize_page_list(doc, 72);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "could not rasterize export page 2");
  const auto one = render_slide_png(doc, 1, 72);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error(), "could not rasterize export page 2");
  // Groups nested beyond the bound fail the page instead of the stack.
  scene::PageItem item = solid_rect(0, 0, 1, 1, kRed);
  for (int i = 0; i < 2000; ++i) item = scene::PageItem{scene::Group{{std::move(item)}, 0}};
  auto deep = blank_page(4, 4);
  deep.items.push_back(std::move(item));
  PixelBudget budget;
  EXPECT_FALSE(rasterize_page(deep, {}, false, 72, budget));
}

// --- Glyphs

struct Ink {
  std::uint32_t pixels = 0;  // pixels with any coverage
  std::uint64_t total = 0;   // summed alpha
  std::uint32_t min_x = 1u << 30, max_x = 0, min_y = 1u << 30, max_y = 0;
};

Ink ink_of(const Pixmap& p, std::uint32_t y0 = 0, std::uint32_t y1 = ~0u) {
  Ink ink;
  for (std::uint32_t y = y0; y < std::min(y1, p.height()); ++y)
    for (std::uint32_t x = 0; x < p.width(); ++x) {
      const auto a = p.pixel(x, y)[3];
      if (a == 0) continue;
      ++ink.pixels;
      ink.total += a;
      ink.min_x = std::min(ink.min_x, x);
      ink.max_x = std::max(ink.max_x, x);
      ink.min_y = std::min(ink.min_y, y);
      ink.max_y = std::max(ink.max_y, y);
    }
  return ink;
}

// The glyph of 'I' in Liberation Sans (a plain vertical bar).
constexpr std::uint16_t kGlyphI = 44;

scene::PositionedGlyphs glyphs(std::vector<std::uint16_t> ids, std::vector<double> advances, double size = 40) {
  scene::PositionedGlyphs g;
  g.glyph_ids = std::move(ids);
  g.x_advances = std::move(advances);
  g.origin = {10, 50};
  g.font_size = size;
  g.color = {0, 0, 0, 1};
  g.font_id = 7;
  return g;
}

TEST(RasterGlyphs, OutlinesFillAtTheirPenPositions) {
  const auto font = liberation_sans();
  if (!font) GTEST_SKIP() << "no built-in Liberation Sans";
  const std::vector<scene::PageFont> fonts{*font};
  auto page = blank_page(120, 60);
  page.items.push_back(scene::PageItem{glyphs({kGlyphI, 3, kGlyphI}, {20, 30, 20})});
  const Pixmap p = paint(page, true, fonts);
  const Ink ink = ink_of(p);
  ASSERT_GT(ink.pixels, 0u);
  // The capital stands on the baseline at y = 50, about 0.69 em tall.
  EXPECT_LE(ink.max_y, 50u);
  EXPECT_NEAR(static_cast<double>(ink.min_y), 50 - 0.69 * 40, 2);
  // The space (glyph 3, no outline) leaves its advance: the second bar
  // starts 50 points after the first.
  auto single = blank_page(120, 60);
  single.items.push_back(scene::PageItem{glyphs({kGlyphI}, {20})});
  const Ink first = ink_of(paint(single, true, fonts));
  EXPECT_GE(first.min_x, 10u);
  EXPECT_EQ(ink.min_x, first.min_x);
  EXPECT_EQ(ink.max_x, first.max_x + 50);
  EXPECT_EQ(p.pixel(first.min_x + 25, 40)[3], 0);
  // A face id missing from the table paints nothing.
  page.items[0].get<scene::PositionedGlyphs>()->font_id = 8;
  EXPECT_EQ(ink_of(paint(page, true, fonts)).pixels, 0u);
}

TEST(RasterGlyphs, RunOffsetsAndAdvancesMoveGlyphsUpAndAside) {
  const auto font = liberation_sans();
  if (!font) GTEST_SKIP() << "no built-in Liberation Sans";
  const std::vector<scene::PageFont> fonts{*font};
  auto run_page = [&](double x_offset, double y_offset, bool valid) {
    scene::GlyphRun run;
    run.glyph_ids = {kGlyphI};
    run.x_advances = {20};
    run.y_advances = {0};
    run.x_offsets = {x_offset};
    run.y_offsets = {y_offset};
    run.clusters = {{0, 1, 0, 1}};
    run.text = valid ? "I" : "II";
    run.origin = {10, 50};
    run.font_size = 40;
    run.color = {0, 0, 0, 1};
    run.font_id = 7;
    auto page = blank_page(60, 60);
    page.items.push_back(scene::PageItem{run});
    return ink_of(paint(page, true, fonts));
  };
  const Ink base = run_page(0, 0, true);
  const Ink moved = run_page(2, 3, true);
  ASSERT_GT(base.pixels, 0u);
  EXPECT_EQ(moved.min_x, base.min_x + 2);
  EXPECT_EQ(moved.max_y + 3, base.max_y);
  // A run whose clusters do not cover its text is skipped.
  EXPECT_EQ(run_page(0, 0, false).pixels, 0u);
}

TEST(RasterGlyphs, SyntheticStylesEmbolden_and_Slant) {
  const auto regular = liberation_sans();
  if (!regular) GTEST_SKIP() << "no built-in Liberation Sans";
  auto ink_with = [&](bool bold, bool italic) {
    const std::vector<scene::PageFont> fonts{*liberation_sans(bold, italic)};
    auto page = blank_page(80, 60);
    page.items.push_back(scene::PageItem{glyphs({kGlyphI}, {20})});
    return ink_of(paint(page, true, fonts));
  };
  const Ink plain = ink_with(false, false);
  const Ink bold = ink_with(true, false);
  const Ink italic = ink_with(false, true);
  // Bold strokes 40 / 24 points around the outline: wider by about that.
  EXPECT_NEAR(static_cast<double>(bold.max_x - bold.min_x) - (plain.max_x - plain.min_x), 40.0 / 24, 1.5);
  EXPECT_GT(bold.total, plain.total);
  // Italic leans right: its top row reaches further right than the plain bar.
  EXPECT_GT(italic.max_x, plain.max_x + 4);
  EXPECT_LE(italic.min_x, plain.min_x + 1);
}

TEST(RasterGlyphs, UnknownVariationAxisDropsTheItem) {
  auto font = liberation_sans();
  if (!font) GTEST_SKIP() << "no built-in Liberation Sans";
  font->variations.push_back({0x77676874 /* wght */, 700});
  const std::vector<scene::PageFont> fonts{*font};
  auto page = blank_page(80, 60);
  page.items.push_back(scene::PageItem{glyphs({kGlyphI}, {20})});
  EXPECT_EQ(ink_of(paint(page, true, fonts)).pixels, 0u);
}

// --- Pictures

TEST(RasterImages, PicturesAreStretchedOverTheirRectangle) {
  // 1 x 1 opaque red over 72 x 72 points.
  const std::string red = png_file(1, 1, 8, 2, bytes({0, 255, 0, 0}));
  auto page = blank_page(80, 80);
  page.items.push_back(image_item(red, "image/png", {4, 4, 72, 72}));
  const Pixmap p = paint(page, true);
  EXPECT_EQ(p.pixel(4, 4), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(p.pixel(75, 75), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(p.pixel(76, 40)[3], 0);
  // 2 x 1, red then blue, stretched to 40 x 10: left half red, right blue.
  const std::string pair = png_file(2, 1, 8, 2, bytes({0, 255, 0, 0, 0, 0, 255}));
  page.items = {image_item(pair, "image/png", {0, 0, 40, 10})};
  const Pixmap q = paint(page, true);
  EXPECT_EQ(q.pixel(2, 5), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(q.pixel(37, 5), (Rgba{0, 0, 255, 255}));
}

TEST(RasterImages, EveryPngLayoutDecodes) {
  struct Case {
    const char* name;
    std::string file;
    Rgba left, right;  // premultiplied, pixels (0, 0) and (1, 0)
  };
  const std::string plte = bytes({255, 0, 0, 0, 0, 255});
  const Case cases[] = {
      {"rgba", png_file(2, 1, 8, 6, bytes({0, 200, 100, 0, 128, 0, 0, 0, 0})), {100, 50, 0, 128}, {0, 0, 0, 0}},
      {"grey alpha", png_file(2, 1, 8, 4, bytes({0, 128, 0, 200, 255})), {0, 0, 0, 0}, {200, 200, 200, 255}},
      {"grey 1-bit", png_file(2, 1, 1, 0, bytes({0, 0x40})), {0, 0, 0, 255}, {255, 255, 255, 255}},
      {"rgb 16-bit", png_file(2, 1, 16, 2, bytes({0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255})),
       {255, 0, 0, 255}, {0, 0, 255, 255}},
      {"palette", png_file(2, 1, 8, 3, bytes({0, 0, 1}), false, {{"PLTE", plte}}), {255, 0, 0, 255}, {0, 0, 255, 255}},
      {"palette tRNS", png_file(2, 1, 8, 3, bytes({0, 0, 1}), false, {{"PLTE", plte}, {"tRNS", bytes({0})}}),
       {0, 0, 0, 0}, {0, 0, 255, 255}},
  };
  for (const auto& c : cases) {
    auto page = blank_page(2, 1);
    page.items.push_back(image_item(c.file, "image/png", {0, 0, 2, 1}));
    const Pixmap p = paint(page, true);
    EXPECT_EQ(p.pixel(0, 0), c.left) << c.name;
    EXPECT_EQ(p.pixel(1, 0), c.right) << c.name;
  }
}

TEST(RasterImages, InterlacedPngDecodes) {
  // 2 x 2 RGB, Adam7: pass 1 holds (0, 0), pass 6 (1, 0), pass 7 row 1.
  const std::string scanlines = bytes({0, 255, 0, 0,  // pass 1
                                       0, 0, 255, 0,  // pass 6
                                       0, 0, 0, 255, 255, 255, 255});
  auto page = blank_page(2, 2);
  page.items.push_back(image_item(png_file(2, 2, 8, 2, scanlines, true), "image/png", {0, 0, 2, 2}));
  const Pixmap p = paint(page, true);
  EXPECT_EQ(p.pixel(0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(p.pixel(1, 0), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(p.pixel(0, 1), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(p.pixel(1, 1), (Rgba{255, 255, 255, 255}));
}

TEST(RasterImages, UndrawablePicturesAreSkipped) {
  const std::string good = png_file(1, 1, 8, 2, bytes({0, 255, 0, 0}));
  std::string truncated = good.substr(0, good.size() - 20);
  std::string huge = png_file(1, 1, 8, 2, bytes({0, 255, 0, 0}));
  huge[16] = 0x7F;  // a declared width of about two billion pixels
  const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
  const std::string cases[] = {truncated, huge, gif, "", std::string("\xFF\xD8\xFF\xE0 not a jpeg", 16)};
  for (const auto& data : cases) {
    auto page = blank_page(4, 4);
    page.items.push_back(image_item(data, "image/png", {0, 0, 4, 4}));
    page.items.push_back(solid_rect(3, 3, 1, 1, kBlue));
    const Pixmap p = paint(page, true);
    ASSERT_EQ(p.width(), 4u);
    EXPECT_EQ(p.pixel(0, 0)[3], 0);
    EXPECT_EQ(p.pixel(3, 3), (Rgba{0, 0, 255, 255}));
  }
}

}  // namespace
}  // namespace kavlo::raster
