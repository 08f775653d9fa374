// Clipping the page items drawn for SmartArt frames: the clip reaches the
// item's own coordinates through the inverse of its transform, keeps a clip
// the item already has inside the new one, and refuses pages that do not
// pair with the scene.
#include <gtest/gtest.h>

#include "engine/output/smartart_clips.h"

namespace smartart_clips_test {
namespace {

using namespace kavlo;
using namespace kavlo::engine;

// A group with one empty child, so a test can later see whether that child was kept, moved or
// wrapped. The six numbers are the matrix {a, b, c, d, e, f}, with x' = a*x + c*y + e and y' = b*x
// + d*y + f.
scene::PageItem group_item(scene::ItemTransform transform) {
  scene::TransformGroup group;
  group.transform = transform;
  group.children.push_back(scene::PageItem{scene::Group{}});
  return scene::PageItem{std::move(group)};
}

// The corners run top left, top right, bottom right, bottom left in page coordinates. The expected
// corner lists depend on this order, because a transform moves the corners without sorting them
// again.
SmartArtItemClip clip_of(std::size_t item, std::size_t count, double x, double y, double w, double h) {
  return SmartArtItemClip{item, count, {dml::Point2{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
}

// Takes the first point of each segment except the close, which is enough for paths made of
// straight lines.
std::vector<dml::geometry::Point> corners(const scene::GeometryPath& path) {
  std::vector<dml::geometry::Point> out;
  for (const auto& segment : path.segments)
    if (segment.kind != scene::PathSegmentKind::ClosePath) out.push_back(segment.points[0]);
  return out;
}

TEST(SmartArtClips, ReachTheItemsOwnCoordinates) {
  scene::PageModel page;
  page.items.push_back(scene::PageItem{scene::Group{}});  // a background item before the scene's
  page.items.push_back(group_item({1, 0, 0, 1, 100, 50}));
  page.items.push_back(group_item({0, 1, -1, 0, 300, 0}));  // rotated a quarter turn
  // Both clips give a count of 2 while the page holds three items, so the scene's items are the
  // last two: scene item 0 is page item 1.
  ASSERT_TRUE(apply_smartart_clips(page, {clip_of(0, 2, 100, 50, 20, 10), clip_of(1, 2, 290, 0, 10, 20)}));
  const auto* plain = page.items[1].get<scene::TransformGroup>();
  ASSERT_TRUE(plain->clip);
  EXPECT_EQ(corners(*plain->clip), (std::vector<dml::geometry::Point>{{0, 0}, {20, 0}, {20, 10}, {0, 10}}));
  const auto* turned = page.items[2].get<scene::TransformGroup>();
  ASSERT_TRUE(turned->clip);
  // The matrix maps (x, y) to (300 - y, x), so its inverse maps page (X, Y) to (Y, 300 - X). The
  // page corner (290, 0) becomes (0, 10) and (300, 20) becomes (20, 0).
  EXPECT_EQ(corners(*turned->clip), (std::vector<dml::geometry::Point>{{0, 10}, {0, 0}, {20, 0}, {20, 10}}));
  EXPECT_EQ(page.items[0].kind(), scene::PageItemKind::Group);  // not one of the scene's items
}

TEST(SmartArtClips, KeepAClipOfTheItemsOwnInside) {
  scene::PageModel page;
  page.items.push_back(group_item({1, 0, 0, 1, 0, 0}));
  auto* group = page.items[0].get<scene::TransformGroup>();
  group->clip = scene::rectangle_path(0, 0, 5, 5);
  ASSERT_TRUE(apply_smartart_clips(page, {clip_of(0, 1, 0, 0, 10, 10)}));
  EXPECT_EQ(corners(*group->clip), (std::vector<dml::geometry::Point>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  ASSERT_EQ(group->children.size(), 1u);
  const auto* inner = group->children[0].get<scene::TransformGroup>();
  // The smaller clip has moved to a new identity group between the item and its child, so drawing
  // is limited by both clips.
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->clip, scene::rectangle_path(0, 0, 5, 5));
  EXPECT_EQ(inner->transform, scene::kIdentityTransform);
  EXPECT_EQ(inner->children.size(), 1u);
  // The same clip again changes nothing.
  const scene::PageModel before = page;
  // The outer clip already equals the new one, so no second wrapper may appear.
  ASSERT_TRUE(apply_smartart_clips(page, {clip_of(0, 1, 0, 0, 10, 10)}));
  EXPECT_EQ(page, before);
}

TEST(SmartArtClips, RefusePagesThatDoNotPairWithTheScene) {
  struct Case {
    scene::PageItem item;
    std::size_t count;
    std::string message;
  };
  // In order: one page item where the scene expects two, a plain group where a transform group is
  // needed, and an all-zero matrix, which has no inverse.
  Case cases[] = {
      {group_item({1, 0, 0, 1, 0, 0}), 2, "rendered page dropped resolved shapes"},
      {scene::PageItem{scene::Group{}}, 1, "SmartArt resolved shape did not lower to a render group"},
      {group_item({0, 0, 0, 0, 0, 0}), 1, "SmartArt clip has invalid resolved geometry"},
  };
  for (Case& c : cases) {
    scene::PageModel page;
    page.items.push_back(c.item);
    auto applied = apply_smartart_clips(page, {clip_of(0, c.count, 0, 0, 1, 1)});
    ASSERT_FALSE(applied) << c.message;
    const auto* render = std::get_if<KavloError::Render>(&applied.error().value);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->message, c.message);
  }
}

}  // namespace
}  // namespace smartart_clips_test
