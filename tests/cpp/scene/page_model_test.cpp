/*
 * Checks the page model's values: the path built for a rectangle, the rules a glyph run must meet,
 * the deep copy of nested page items and the equality of images. The glyph cases start from
 * run_of, whose per-glyph lists agree in length, so a case only varies the clusters, the level or
 * one list. The tests share no state and can run in any order.
 */
#include "scene/page_model.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kavlo::scene {
namespace page_model_test {
namespace {

PathSegment move(double x, double y) { return PathSegment{PathSegmentKind::Move, {{{x, y}, {}, {}}}}; }
PathSegment line(double x, double y) { return PathSegment{PathSegmentKind::Line, {{{x, y}, {}, {}}}}; }

TEST(PageModel, RectanglePathIsClosedAndNonZero) {
  const GeometryPath path = rectangle_path(10, 20, 30, 40);
  // The arguments are x, y, width and height, so the far corner is (10 + 30, 20 + 40) = (40, 60).
  // The order of the corners counts too, as the segments are compared as a list.
  EXPECT_EQ(path.segments, (std::vector<PathSegment>{move(10, 20), line(40, 20), line(40, 60), line(10, 60),
                                                     PathSegment{PathSegmentKind::ClosePath, {}}}));
  EXPECT_EQ(path.fill_rule, kFillNonZero);
}

// A cluster holds glyph start, glyph end, character start and character end, with the ends
// exclusive: {1, 2, 1, 3} ties glyph 1 to characters 1 and 2.
GlyphRun run_of(const std::string& text, std::size_t glyphs, std::vector<Cluster> clusters, std::uint8_t level = 0) {
  GlyphRun run;
  run.text = text;
  run.glyph_ids.assign(glyphs, 1);
  run.x_advances.assign(glyphs, 5);
  run.y_advances.assign(glyphs, 0);
  run.x_offsets.assign(glyphs, 0);
  run.y_offsets.assign(glyphs, 0);
  run.clusters = std::move(clusters);
  run.bidi_level = level;
  return run;
}

TEST(PageModel, GlyphRunsAreValidatedBeforeUse) {
  const double huge = std::numeric_limits<double>::max();
  struct Case {
    std::string name;
    GlyphRun run;
    bool valid;
  };
  // Odd levels run right to left, so there the clusters must walk the characters backwards: {0, 1,
  // 1, 3} then {1, 2, 0, 1} passes at level 1. The accented text is 5 bytes but 3 characters,
  // hence its end of 3.
  std::vector<Case> cases = {
      {"empty run", run_of("", 0, {}), true},
      {"text without glyphs", run_of("a", 0, {}), false},
      {"one cluster left to right", run_of("abc", 1, {{0, 1, 0, 3}}), true},
      {"one cluster right to left", run_of("abc", 1, {{0, 1, 0, 3}}, 1), true},
      {"two ascending clusters at level 0", run_of("abc", 2, {{0, 1, 0, 1}, {1, 2, 1, 3}}), true},
      {"two ascending clusters at level 1", run_of("abc", 2, {{0, 1, 0, 1}, {1, 2, 1, 3}}, 1), false},
      {"two descending clusters at level 1", run_of("abc", 2, {{0, 1, 1, 3}, {1, 2, 0, 1}}, 1), true},
      {"characters counted, not bytes", run_of("\xC3\xA9t\xC3\xA9", 3, {{0, 3, 0, 3}}), true},
      {"level 126", run_of("a", 1, {{0, 1, 0, 1}}, 126), true},
      {"level 127", run_of("a", 1, {{0, 1, 0, 1}}, 127), false},
      {"gap in the characters", run_of("abc", 2, {{0, 1, 0, 1}, {1, 2, 2, 3}}), false},
  };
  Case nan{"NaN offset", run_of("ab", 2, {{0, 2, 0, 2}}), false};
  nan.run.y_offsets[1] = std::numeric_limits<double>::quiet_NaN();
  cases.push_back(nan);
  Case overflow{"finite advances with an infinite sum", run_of("ab", 2, {{0, 2, 0, 2}}), false};
  // Both entries are finite, but their sum overflows a double to infinity, so a check of single
  // entries would miss it.
  overflow.run.x_advances = {huge, huge};
  cases.push_back(overflow);
  Case short_list{"missing y advance", run_of("ab", 2, {{0, 2, 0, 2}}), false};
  short_list.run.y_advances.pop_back();
  cases.push_back(short_list);
  for (const auto& c : cases) EXPECT_EQ(validate_glyph_run(c.run), c.valid) << c.name;
}

TEST(PageModel, CloneCopiesNestedGroupsWhole) {
  TransformGroup inner;
  inner.children.push_back(PageItem{SolidRect{{1, 2, 3, 4}, {1, 0, 0, 1}}});
  inner.clip = rectangle_path(0, 0, 5, 5);
  inner.shadows.push_back(Shadow{{0, 0, 0, 0.5}, 2, 2, 4});
  inner.opacity = 0.5;
  Group outer;
  outer.struct_id = 3;
  outer.children.push_back(PageItem{std::move(inner)});
  outer.children.push_back(PageItem{Link{"https://example.com", {0, 0, 10, 10}}});
  const PageItem original{std::move(outer)};

  PageItem copy = clone_page_item(original);
  EXPECT_EQ(copy, original);
  auto& copied_inner = *copy.get<Group>()->children[0].get<TransformGroup>();
  // Writes two groups down, where a clone that shared its children would also change the original.
  copied_inner.children[0].get<SolidRect>()->rect.x = 99;
  EXPECT_NE(copy, original);
  EXPECT_EQ(original.get<Group>()->children[0].get<TransformGroup>()->children[0].get<SolidRect>()->rect.x, 1);
  EXPECT_EQ(original.kind(), PageItemKind::Group);
}

TEST(PageModel, ImagesCompareByTheirBytes) {
  // The buffers of a and b are built separately, so their equality cannot come from a shared
  // address.
  const Image a{base::SharedBytes(std::string("abc")), "image/png", {0, 0, 1, 1}, {}, std::nullopt};
  const Image b{base::SharedBytes(std::string("abc")), "image/png", {0, 0, 1, 1}, {}, std::nullopt};
  const Image c{base::SharedBytes(std::string("abd")), "image/png", {0, 0, 1, 1}, {}, std::nullopt};
  // The same bytes with colour effects are another picture.
  const Image d{base::SharedBytes(std::string("abc")), "image/png", {0, 0, 1, 1},
                media::PictureRecolor{{media::RecolorStep{}}}, std::nullopt};
  // And so is the same picture tiled.
  const Image e{base::SharedBytes(std::string("abc")), "image/png", {0, 0, 1, 1}, {},
                ImageTiling{{0, 0, 1, 1}, {0, 0, 5, 5}, false, false}};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, d);
  EXPECT_NE(a, e);
}

}  // namespace
}  // namespace page_model_test
}  // namespace kavlo::scene
