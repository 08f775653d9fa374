// Metafile display lists drawn as page items: placement onto the frame,
// text through kavlo's layout with the symbol faces' signs, clips, hatches
// and bitmaps.
#include "render/metafile_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"

namespace kavlo::render::metafile_drawing_test {
namespace {

using metafile::Color;
using metafile::Picture;
using metafile::Point;

// A text run reduced to page coordinates, so a test can check where it lands whatever groups the
// drawing nested around it.
struct Placed {
  std::string text;
  double x = 0, y = 0;  // the run's origin on the page
  double size = 0;      // font size times the vertical scale of its groups
};

// Multiplies two affine transforms stored as {a, b, c, d, e, f}, where x' = a*x + c*y + e and y' =
// b*x + d*y + f. The result applies inner first, then outer: an outer scale of 2 with offset (10,
// 20) around an inner offset of (5, 5) gives the offset (20, 30), while swapped arguments would
// give (15, 25).
scene::ItemTransform compose(const scene::ItemTransform& outer, const scene::ItemTransform& inner) {
  const auto& [a, b, c, d, e, f] = outer;
  return {a * inner[0] + c * inner[1], b * inner[0] + d * inner[1], a * inner[2] + c * inner[3],
          b * inner[2] + d * inner[3], a * inner[4] + c * inner[5] + e, b * inner[4] + d * inner[5] + f};
}

// Flattens the item tree depth first into one list per kind. Only text is carried through the
// accumulated transform; paths, images and lines keep the coordinates they have inside their
// group, so assertions on them see those raw numbers. The lists hold copies and stay valid after
// the walked items are gone.
struct Walk {
  std::vector<Placed> runs;
  std::vector<scene::Path> paths;
  std::vector<scene::Image> images;
  std::vector<scene::Line> lines;
  std::size_t clips = 0;
  // Kept as numbers so that a failed run count can print what was drawn instead.
  std::vector<int> kinds;  // items of other kinds
  void operator()(const std::vector<scene::PageItem>& items, const scene::ItemTransform& t) {
    for (const auto& item : items) {
      // The clip is counted but not applied, so items it would hide are still collected.
      if (const auto* g = item.get<scene::TransformGroup>()) {
        if (g->clip) ++clips;
        (*this)(g->children, compose(t, g->transform));
      } else if (const auto* run = item.get<scene::GlyphRun>()) {
        // Entries 2 and 3 are the image of the vertical unit vector, so their hypot is the
        // vertical scale and a pure rotation leaves it at 1. Reading t[3] alone would give 0 for a
        // quarter turn.
        runs.push_back({run->text, t[0] * run->origin.x + t[2] * run->origin.y + t[4],
                        t[1] * run->origin.x + t[3] * run->origin.y + t[5], run->font_size * std::hypot(t[2], t[3])});
      } else if (const auto* glyphs = item.get<scene::PositionedGlyphs>()) {
        runs.push_back({glyphs->text, t[0] * glyphs->origin.x + t[2] * glyphs->origin.y + t[4],
                        t[1] * glyphs->origin.x + t[3] * glyphs->origin.y + t[5],
                        glyphs->font_size * std::hypot(t[2], t[3])});
      } else if (const auto* p = item.get<scene::Path>()) {
        paths.push_back(*p);
      } else if (const auto* image = item.get<scene::Image>()) {
        images.push_back(*image);
      } else if (const auto* line = item.get<scene::Line>()) {
        lines.push_back(*line);
      } else if (const auto* plain = item.get<scene::Group>()) {
        (*this)(plain->children, t);
      } else {
        kinds.push_back(static_cast<int>(item.kind()));
      }
    }
  }
};

// Draws the picture and walks the result from the identity transform, which makes the text
// positions page points. Each call builds its own font database and workspace, so no layout state
// passes from one case to the next. The caller's notes are replaced, not appended to.
Walk draw(const Picture& picture, const scene::PageRect& dest, std::vector<std::string>* notes = nullptr,
          const media::PictureRecolor& recolor = {}) {
  auto fonts = text::build_font_database({}, {});
  EXPECT_TRUE(fonts.has_value());
  text::LayoutWorkspace workspace;
  std::vector<std::string> diagnostics;
  const auto items = metafile_page_items(picture, dest, *fonts, workspace, diagnostics, recolor);
  if (notes) *notes = diagnostics;
  Walk walk;
  walk(items, scene::kIdentityTransform);
  return walk;
}

// The reference point and height are fixed, and the expected positions in the text tests are
// worked out from them. Changing either value means changing those numbers too.
metafile::TextItem text_item(std::string text, std::string face, metafile::TextAnchorX x, metafile::TextAnchorY y) {
  metafile::TextItem t;
  t.text = std::move(text);
  t.face = std::move(face);
  t.reference = {10, 10};
  t.height = 10;
  t.anchor_x = x;
  t.anchor_y = y;
  return t;
}

TEST(MetafileDrawing, TextIsLaidOutAtItsReferencePoint) {
  using X = metafile::TextAnchorX;
  using Y = metafile::TextAnchorY;
  // The picture's 100 x 100 units onto 200 x 200 points at (10, 20): the
  // reference point lands at (30, 40) and the em is 20 points.
  struct Case {
    const char* name;
    metafile::TextItem item;
    std::string shown;
    // The loop calls this for every case, so it must be set even where only the shown text
    // matters; an empty std::function would throw.
    std::function<void(const Placed&)> check;
  };
  const std::vector<Case> cases = {
      {"left, on the baseline", text_item("Hello", "Liberation Sans", X::Left, Y::Baseline), "Hello",
       [](const Placed& r) {
         EXPECT_NEAR(r.x, 30, 0.5);
         EXPECT_NEAR(r.y, 40, 0.5);
       }},
      {"left, from the top", text_item("Hello", "Liberation Sans", X::Left, Y::Top), "Hello",
       [](const Placed& r) {
         EXPECT_NEAR(r.x, 30, 0.5);
         EXPECT_GT(r.y, 40 + 10);  // the baseline lies an ascent below
         EXPECT_LT(r.y, 40 + 25);
       }},
      {"right, above the bottom", text_item("Hello", "Liberation Sans", X::Right, Y::Bottom), "Hello",
       [](const Placed& r) {
         // "Hello" is wider than its 20-point em, so a run that ends at x = 30 starts left of 10.
         // Anchoring the bottom leaves room for the descent, which lifts the baseline above y =
         // 40.
         EXPECT_LT(r.x, 30 - 20);
         EXPECT_LT(r.y, 40);
       }},
      {"Wingdings shows its sign", text_item("n", "Wingdings", X::Left, Y::Baseline), "\u25A0",
       [](const Placed&) {}},
      {"Symbol shows its Greek", text_item("a", "Symbol", X::Left, Y::Baseline), "\u03B1", [](const Placed&) {}},
  };
  for (const auto& c : cases) {
    Picture p;
    p.bounds = {0, 0, 100, 100};
    p.items.push_back(c.item);
    std::vector<std::string> notes;
    const Walk walk = draw(p, {10, 20, 200, 200}, &notes);
    // Fatal, because the checks after it index the first run.
    ASSERT_EQ(walk.runs.size(), 1u) << c.name << " " << ::testing::PrintToString(walk.kinds) << " notes " << ::testing::PrintToString(notes);
    EXPECT_EQ(walk.runs[0].text, c.shown) << c.name;
    EXPECT_NEAR(walk.runs[0].size, 20, 1e-6) << c.name;
    c.check(walk.runs[0]);
  }
}

// The turn is about the reference point. Unturned, the right-anchored run would start at (30 - 60,
// 40) = (-30, 40); the quarter turn swings that 60-point offset downwards, to (30, 100).
TEST(MetafileDrawing, TextKeepsTheAdvanceTheRecordGivesAndTurnsWithItsEscapement) {
  Picture p;
  p.bounds = {0, 0, 100, 100};
  auto t = text_item("Hello", "Liberation Sans", metafile::TextAnchorX::Right, metafile::TextAnchorY::Baseline);
  t.advance = 30;  // 60 points on the page
  t.escapement = 90;
  p.items.push_back(t);
  const Walk walk = draw(p, {10, 20, 200, 200});
  ASSERT_EQ(walk.runs.size(), 1u);
  // Turned a quarter counterclockwise: the run ends at the reference point
  // and starts 60 points below it.
  EXPECT_NEAR(walk.runs[0].x, 30, 0.5);
  EXPECT_NEAR(walk.runs[0].y, 40 + 60, 0.5);
}

TEST(MetafileDrawing, PathsAreMappedOntoTheFrameAndClipped) {
  Picture p;
  // Bounds are two corners, not a corner and a size. Here 100 units go onto 50 points, a factor of
  // 0.5, so (150, 150) lands at (150 - 100) * 0.5 = 25 on both axes.
  p.bounds = {100, 100, 200, 200};
  metafile::PathItem rect;
  rect.shape.segments = {{metafile::SegmentKind::Move, {{100, 100}, {}, {}}},
                         {metafile::SegmentKind::Line, {{150, 150}, {}, {}}}};
  rect.stroke = metafile::Stroke{Color{255, 0, 0, 255}, 2, metafile::Dash::Dash, 0, 0};
  // Clip numbers count from one: 1 names the single entry pushed below.
  rect.clip = 1;
  p.clips.push_back({rect.shape, rect.shape});
  p.items.push_back(rect);
  const Walk walk = draw(p, {0, 0, 50, 50});
  ASSERT_EQ(walk.paths.size(), 1u);
  EXPECT_EQ(walk.paths[0].segments[1].points[0], (dml::geometry::Point{25, 25}));
  ASSERT_TRUE(walk.paths[0].stroke);
  // The pen scales with the picture: 2 units * 0.5 = 1 point.
  EXPECT_DOUBLE_EQ(walk.paths[0].stroke->width, 1);
  EXPECT_EQ(walk.paths[0].stroke->dash, (std::vector<double>{6, 2}));
  EXPECT_EQ(walk.clips, 3u);  // the frame, then each of the clip's two shapes
}

TEST(MetafileDrawing, HatchesBitmapsAndBrokenBoundsDraw) {
  Picture p;
  p.bounds = {0, 0, 10, 10};
  metafile::PathItem hatched;
  hatched.shape.segments = {{metafile::SegmentKind::Move, {{0, 0}, {}, {}}},
                            {metafile::SegmentKind::Line, {{10, 0}, {}, {}}},
                            {metafile::SegmentKind::Line, {{10, 10}, {}, {}}},
                            {metafile::SegmentKind::Close, {}}};
  // A fill with a hatch is drawn as separate line items, which is why the test looks in the walk's
  // lines and not at a path's paint.
  hatched.fill = metafile::Fill{Color{0, 0, 255, 255}, metafile::Hatch{0, std::nullopt}, std::nullopt, std::nullopt};
  p.items.push_back(hatched);
  metafile::BitmapItem bitmap;
  bitmap.bitmap = metafile::Pixels{1, 1, {255, 0, 0, 255}};
  // The three points are corners of the bitmap: its origin and the ends of its top and left edges.
  // At 10 points per unit, the 5-unit edges make the 50 x 50 rectangle checked below.
  bitmap.origin = {0, 0}, bitmap.x_end = {5, 0}, bitmap.y_end = {0, 5};
  p.items.push_back(bitmap);
  p.pixel = 0.1;  // a pixel is a point on the page
  const Walk walk = draw(p, {0, 0, 100, 100});
  // 100 points at a spacing of 8 hold about 12 lines; the looser bound does not depend on where
  // the first one falls.
  EXPECT_GT(walk.lines.size(), 10u);  // horizontal lines 8 pixels apart
  for (const auto& line : walk.lines) EXPECT_EQ(line.start.y, line.end.y);
  ASSERT_EQ(walk.images.size(), 1u);
  EXPECT_EQ(walk.images[0].content_type, "image/png");
  EXPECT_EQ(walk.images[0].rect, (scene::PageRect{0, 0, 50, 50}));

  // A picture with nothing set must still return normally and yield no paths.
  Picture empty;
  EXPECT_TRUE(draw(empty, {0, 0, 10, 10}).paths.empty());
}

TEST(MetafileDrawing, GradientFillsBecomeLinearGradients) {
  Picture p;
  p.bounds = {0, 0, 10, 10};
  metafile::PathItem rect;
  rect.shape.segments = {{metafile::SegmentKind::Move, {{0, 0}, {}, {}}},
                         {metafile::SegmentKind::Line, {{10, 10}, {}, {}}}};
  // The gradient's end points are in picture units and must be mapped like the shape: with 10
  // units onto 20 points, (10, 0) becomes (20, 0). Colour bytes become fractions, so 255 is
  // checked as 1.
  rect.fill = metafile::Fill{Color{255, 0, 0, 255}, std::nullopt, std::nullopt,
                             metafile::Gradient{{0, 0}, {10, 0}, {255, 0, 0, 255}, {0, 0, 255, 255}}};
  p.items.push_back(rect);
  const Walk walk = draw(p, {0, 0, 20, 20});
  ASSERT_EQ(walk.paths.size(), 1u);
  const auto* paint = std::get_if<scene::LinearGradientPaint>(&*walk.paths[0].fill);
  ASSERT_NE(paint, nullptr);
  EXPECT_EQ(paint->start, (scene::PaintPoint{0, 0}));
  EXPECT_EQ(paint->end, (scene::PaintPoint{20, 0}));
  ASSERT_EQ(paint->stops.size(), 2u);
  EXPECT_EQ(paint->stops[0].red, 1);
  EXPECT_EQ(paint->stops[1].blue, 1);
}

// One recolouring has to reach three places: the fill, the stroke and the bitmap. Fill and stroke
// colours arrive already changed, while the image carries the recolouring along with it.
TEST(MetafileDrawing, TheBlipsColourEffectsReachEveryColour) {
  Picture p;
  p.bounds = {0, 0, 10, 10};
  metafile::PathItem rect;
  rect.shape.segments = {{metafile::SegmentKind::Move, {{0, 0}, {}, {}}},
                         {metafile::SegmentKind::Line, {{10, 10}, {}, {}}}};
  rect.fill = metafile::Fill{Color{255, 0, 0, 255}, std::nullopt, std::nullopt, std::nullopt};
  rect.stroke = metafile::Stroke{Color{0, 0, 255, 255}, 1, metafile::Dash::Solid, 1, 1};
  p.items.push_back(rect);
  metafile::BitmapItem bitmap;
  bitmap.bitmap = metafile::Pixels{1, 1, {255, 0, 0, 255}};
  bitmap.origin = {0, 0}, bitmap.x_end = {5, 0}, bitmap.y_end = {0, 5};
  p.items.push_back(bitmap);
  media::PictureRecolor grey;
  // A default step turns colours grey, which the checks recognise by equal channels.
  grey.steps.push_back(media::RecolorStep{});
  const Walk walk = draw(p, {0, 0, 10, 10}, nullptr, grey);
  ASSERT_EQ(walk.paths.size(), 1u);
  const auto& fill = std::get<scene::SolidPaint>(*walk.paths[0].fill);
  EXPECT_DOUBLE_EQ(fill.red, fill.green);
  EXPECT_DOUBLE_EQ(fill.green, fill.blue);
  // Rules out black, which would also have equal channels.
  EXPECT_GT(fill.red, 0);
  const auto& stroke = std::get<scene::SolidPaint>(walk.paths[0].stroke->paint);
  EXPECT_DOUBLE_EQ(stroke.red, stroke.blue);
  ASSERT_EQ(walk.images.size(), 1u);
  EXPECT_EQ(walk.images[0].recolor, grey);
}

}  // namespace
}  // namespace kavlo::render::metafile_drawing_test
