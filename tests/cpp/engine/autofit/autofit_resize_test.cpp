// Shape autofit resize planning: the new extent along the text's flow and
// the offset that keeps the anchored point where it is painted.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/autofit/autofit_resize.h"
#include "render/frame_layout.h"
#include "text_fixtures.h"

namespace autofit_resize_test {

namespace {

using kavlo::engine::AutofitBounds;
using kavlo::engine::AutofitOwner;
using kavlo::engine::ResizeContext;
namespace scene = kavlo::scene;
namespace rt = kavlo::render::testing;

// English Metric Units in a point: 914400 to the inch, divided by 72.
constexpr double kEmu = 12700.0;
// The path and the absent cell reappear in kPrefix as "[2] cell None", so the two constants must
// change together.
const AutofitOwner kOwner{std::nullopt, "/ppt/slides/slide1.xml", {2}, ""};
const std::string kPrefix = "presentation render failed: autofit /ppt/slides/slide1.xml [2] cell None: ";

scene::SceneItem item_at(double x, double y, double w, double h, double rotation = 0) {
  scene::SceneItem item = rt::text_item(w, h);
  item.x = x;
  item.y = y;
  item.rotation = rotation;
  return item;
}

// Turns painted points into whole EMU in the order x, y, width, height. Dividing by the scale
// undoes a group's scaling: 100 painted points at scale 0.5 give 200 direct points, or 2540000.
// The casts drop any fraction toward zero.
AutofitBounds bounds_of(const scene::SceneItem& item, double scale = 1) {
  return {static_cast<std::int64_t>(item.x / scale * kEmu), static_cast<std::int64_t>(item.y / scale * kEmu),
          static_cast<std::int64_t>(item.width / scale * kEmu), static_cast<std::int64_t>(item.height / scale * kEmu)};
}

// The insets are in points, and the expected values below add them again as the literals 7.2 and
// 3.6. Changing them here means changing those sums too.
scene::PreparedTextBody text_body(std::uint8_t anchor, bool wrap, std::uint8_t vertical) {
  scene::PreparedTextBody body = rt::body_of({"one two", "three"});
  body.autofit_mode = scene::AutofitMode::Shape;
  body.anchor = anchor;
  body.wrap = wrap;
  body.vertical_mode = vertical;
  body.inset_left = body.inset_right = 7.2;
  body.inset_top = body.inset_bottom = 3.6;
  return body;
}

// The physical extent of the text in the item, as the planner measures it.
double measured_extent(const scene::SceneItem& item, const scene::PreparedTextBody& body) {
  kavlo::text::FontDatabase fonts = rt::fonts();
  kavlo::text::LayoutWorkspace workspace;
  auto fit = kavlo::render::layout_text_frame(item, body, fonts, workspace, 1, {});
  // EXPECT is needed because ASSERT can only be used in a function that returns void. The zero
  // returned on failure lets the caller go on to report its own mismatch.
  EXPECT_TRUE(fit.has_value());
  return fit ? fit->extent : 0;
}

std::expected<AutofitBounds, kavlo::engine::KavloError> plan(const std::vector<ResizeContext>& contexts,
                                                             const AutofitBounds& old) {
  kavlo::text::FontDatabase fonts = rt::fonts();
  return kavlo::engine::plan_shape_resize(kOwner, old, contexts, fonts);
}

// Runs 3 anchors, 2 wrap settings and 7 flows, 42 cases in all. Horizontal flow may change only y
// and height; each other flow may change only x and width.
TEST(PlanShapeResize, EachAnchorWrapAndFlowKeepsItsAnchoredPoint) {
  struct Case {
    const char* name;
    std::uint8_t anchor;  // 0 top, 1 centre, 2 bottom
    bool wrap;
    std::uint8_t vertical;  // 0 horizontal, 1 vert, 2 vert270, 3 eaVert, 4 mongolianVert, 5 wordArtVert, 6 rtl
  };
  std::vector<Case> cases;
  const char* anchors[] = {"top", "centre", "bottom"};
  for (std::uint8_t anchor = 0; anchor < 3; ++anchor)
    for (bool wrap : {true, false})
      for (std::uint8_t vertical = 0; vertical <= 6; ++vertical) cases.push_back({anchors[anchor], anchor, wrap, vertical});
  for (const Case& c : cases) {
    // Names the combination in a failure, since the loop gives no other hint of it.
    SCOPED_TRACE(std::string(c.name) + (c.wrap ? " square" : " none") + " vert " + std::to_string(c.vertical));
    const scene::SceneItem item = item_at(50, 40, 200, 120);
    const scene::PreparedTextBody body = text_body(c.anchor, c.wrap, c.vertical);
    const AutofitBounds old = bounds_of(item);
    const auto [x, y, cx, cy] = old;
    const double extent = measured_extent(item, body);
    auto got = plan({ResizeContext{&item, &body, 0, {}}}, old);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    // Share of the height change that moves the top edge: 0 for top, 0.5 for centre, 1 for bottom.
    const double factor = c.anchor * 0.5;
    if (c.vertical == 0) {
      // Comparison is exact, so the sum, the division by the scale of 1 and the truncation follow
      // one fixed order; a rearranged expression could round to a neighbouring EMU.
      const auto new_cy = static_cast<std::int64_t>(std::trunc((extent + 3.6 + 3.6) / 1.0 * kEmu));
      // Positive when the box shrinks. With a centre anchor, a height going from 120 to 40 points
      // gives 0.5 * 80 = 40, so y goes from 40 to 80 and the middle stays at 100.
      const double shift = factor * (static_cast<double>(cy) / kEmu - static_cast<double>(new_cy) / kEmu);
      EXPECT_EQ(*got, (AutofitBounds{x, static_cast<std::int64_t>(std::trunc(static_cast<double>(y) + shift * kEmu)),
                                     cx, new_cy}));
    } else {
      // Lines stack along x in these flows, so the left and right insets are the ones added to the
      // extent.
      const auto new_cx = static_cast<std::int64_t>(std::trunc((extent + 7.2 + 7.2) / 1.0 * kEmu));
      // vert, eaVert and wordArtVert are painted turned to vertical: a top
      // anchor keeps the right edge; the others keep the left edge.
      const double q = (c.vertical == 1 || c.vertical == 3 || c.vertical == 5) ? -1 : 1;
      // Maps the anchor to the share of the change taken by the left edge. For a top anchor, q =
      // -1 gives (0 - 0.5) * -1 + 0.5 = 1: a width going from 200 to 150 moves x from 50 to 100,
      // and the right edge stays at 250. With q = 1 the share is 0 and x stays.
      const double edge = (factor - 0.5) * q + 0.5;
      const double shift = edge * (static_cast<double>(cx) / kEmu - static_cast<double>(new_cx) / kEmu);
      EXPECT_EQ(*got, (AutofitBounds{static_cast<std::int64_t>(std::trunc(static_cast<double>(x) + shift * kEmu)), y,
                                     new_cx, cy}));
    }
  }
}

TEST(PlanShapeResize, TopAnchoredTextGrowsDownwardExactly) {
  const scene::SceneItem item = item_at(10, 20, 300, 30);
  scene::PreparedTextBody body = text_body(0, true, 0);
  // Without these insets the new height is the measured extent alone.
  body.inset_top = body.inset_bottom = 0;
  const double extent = measured_extent(item, body);
  auto got = plan({ResizeContext{&item, &body, 0, {}}}, bounds_of(item));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  // The first three numbers are 10, 20 and 300 points times 12700, unchanged from the item.
  EXPECT_EQ(*got, (AutofitBounds{127000, 254000, 3810000, static_cast<std::int64_t>(std::trunc(extent * kEmu))}));
}

TEST(PlanShapeResize, RotatedCentreAndTopAnchors) {
  // A centre anchor keeps the painted centre whatever the rotation.
  const scene::SceneItem item = item_at(100, 100, 200, 150, 37);
  const scene::PreparedTextBody centre = text_body(1, true, 0);
  const AutofitBounds old = bounds_of(item);
  auto got = plan({ResizeContext{&item, &centre, 0, {}}}, old);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  // Positive when the height shrinks. The offset belongs to the unrotated box, so keeping its
  // centre moves y by half of this and leaves x alone, at 37 degrees as at 0.
  const double dcy = static_cast<double>(old[3] - (*got)[3]);
  EXPECT_EQ((*got)[0], old[0]);
  // One EMU of tolerance allows for the truncation of the height and of the offset.
  EXPECT_NEAR(static_cast<double>((*got)[1]), static_cast<double>(old[1]) + dcy / 2, 1.0);

  // Turned a quarter clockwise, the top of the text is the right edge: the
  // box moves by half the change along both axes.
  const scene::SceneItem turned = item_at(100, 100, 200, 150, 90);
  const scene::PreparedTextBody top = text_body(0, true, 0);
  // The old bounds still apply, because the turned item differs only in rotation, which bounds_of
  // does not read.
  got = plan({ResizeContext{&turned, &top, 0, {}}}, old);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  // For a height going from 150 to 50, the painted right edge stays at 275 and the centre moves
  // from (200, 175) to (250, 175). The unrotated box then starts at (150, 150), which is half of
  // the 100 added to both coordinates.
  const double change = static_cast<double>(old[3] - (*got)[3]);
  EXPECT_NEAR(static_cast<double>((*got)[0]), static_cast<double>(old[0]) + change / 2, 1.0);
  EXPECT_NEAR(static_cast<double>((*got)[1]), static_cast<double>(old[1]) + change / 2, 1.0);
}

TEST(PlanShapeResize, AGroupScaledByHalfDoublesTheDirectChange) {
  const scene::SceneItem full = item_at(40, 40, 200, 120);
  // The painted shape is half the direct one in position and size, and this ratio is what tells
  // the planner the scale.
  const scene::SceneItem half = item_at(20, 20, 100, 60);
  scene::PreparedTextBody body = text_body(2, true, 0);
  for (auto& paragraph : body.paragraphs) {
    paragraph.end_style.size = 5;
    // std::get throws on any other kind of item, so this relies on the fixture's paragraphs
    // holding plain runs.
    for (auto& item : paragraph.items) std::get<scene::PreparedRun>(item).style.size = 5;
  }
  body.inset_top = body.inset_bottom = 1.8;
  body.inset_left = body.inset_right = 3.6;
  const AutofitBounds old = bounds_of(full);  // the direct bounds, in the group's child space
  auto got = plan({ResizeContext{&half, &body, 0, {}}}, old);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  const double extent = measured_extent(half, body);
  // Here 3.6 is the sum of both halved insets. Dividing by 0.5 returns to child space: 30 painted
  // points become 60 direct ones, or 762000 EMU.
  const auto new_cy = static_cast<std::int64_t>(std::trunc((extent + 3.6) / 0.5 * kEmu));
  EXPECT_EQ((*got)[3], new_cy);
  EXPECT_EQ((*got)[0], old[0]);
  // Bottom-anchored: the bottom edge stays, so the direct top moves by the
  // whole direct change, twice the painted one.
  EXPECT_NEAR(static_cast<double>((*got)[1]), static_cast<double>(old[1] + old[3] - new_cy), 1.0);
}

TEST(PlanShapeResize, Refusals) {
  kavlo::text::FontDatabase fonts = rt::fonts();
  const scene::SceneItem item = item_at(0, 0, 200, 100);
  const AutofitBounds old = bounds_of(item);
  const scene::PreparedTextBody plain = text_body(0, true, 0);
  scene::PreparedTextBody justified = plain;
  justified.anchor = 3;
  scene::PreparedTextBody distributed = plain;
  distributed.anchor = 4;
  scene::PreparedTextBody long_word = plain;
  long_word.paragraphs = rt::body_of({"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"}).paragraphs;
  // Unwrapped: a word wider than the box is cut only where lines wrap.
  long_word.wrap = false;
  // Only the painted height is zero; the case passes nonzero direct bounds, so the refusal comes
  // from the layout.
  scene::SceneItem flat = item_at(0, 0, 200, 0);
  scene::SceneItem singular = item;
  // A zero axis flattens the parent's mapping, so painted points cannot be traced back to direct
  // ones.
  singular.group_transform.axis_x = {0, 0};
  // Four paragraphs against the two of the plain body make the contexts ask for different heights
  // from one owner.
  scene::PreparedTextBody other = rt::body_of({"one", "two", "three", "four"});
  other.inset_top = other.inset_bottom = 3.6;
  other.inset_left = other.inset_right = 7.2;
  struct Case {
    const char* name;
    std::vector<ResizeContext> contexts;
    AutofitBounds old;
    std::string message;
  };
  // The contexts hold pointers to the locals above, which must outlive the loop. In horizontal
  // text a zero direct height, the side to be resized, is reported as missing, while a zero direct
  // width fails later as a mapping without an inverse.
  const std::vector<Case> cases = {
      {"justified", {{&item, &justified, 0, {}}}, old,
       "distributed or justified shape anchor has no single preserved anchor"},
      {"distributed", {{&item, &distributed, 0, {}}}, old,
       "distributed or justified shape anchor has no single preserved anchor"},
      {"unwrapped word wider than the box", {{&item, &long_word, 0, {}}}, old, "shape text exceeds its fixed usable width"},
      {"no direct height", {{&item, &plain, 0, {}}}, {0, 0, old[2], 0}, "missing direct shape extent"},
      {"no direct width", {{&item, &plain, 0, {}}}, {0, 0, 0, old[3]},
       "noninvertible painted anchor mapping"},
      {"zero painted height", {{&flat, &plain, 0, {}}}, old,
       "text layout failed: autofit usable bounds must be finite and positive"},
      {"singular parent", {{&singular, &plain, 0, {}}}, old, "noninvertible painted anchor mapping"},
      {"contexts disagree", {{&item, &plain, 0, {}}, {&item, &other, 1, {}}}, old,
       "shared contexts require different local bounds"},
      {"no context", {}, old, "shared flagged owner has no measured context"},
  };
  for (const Case& c : cases) {
    auto got = kavlo::engine::plan_shape_resize(kOwner, c.old, c.contexts, fonts);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().message(), kPrefix + c.message) << c.name;
  }
}

// Fractions are cut toward zero, so -12.9 gives -12 and not -13. Both limits are accepted and
// differ in size, so one bound on the absolute value would not do. NaN needs its own row because
// every ordered comparison with it is false.
TEST(PlanShapeResize, AnchoredCoordinatesStayInRange) {
  struct Case {
    double value;
    std::optional<std::int64_t> expected;
  };
  const std::vector<Case> cases = {
      {12.9, 12},
      {-12.9, -12},
      {27273042316900.0, 27273042316900},
      {-27273042329600.0, -27273042329600},
      {27273042316901.0, std::nullopt},
      {-27273042329601.0, std::nullopt},
      {std::nan(""), std::nullopt},
      {INFINITY, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = kavlo::engine::anchored_coordinate(kOwner, c.value);
    // An empty expectation stands for a refusal.
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << c.value;
      EXPECT_EQ(*got, *c.expected);
    } else {
      ASSERT_FALSE(got.has_value()) << c.value;
      EXPECT_EQ(got.error().message(), kPrefix + "unrepresentable anchored coordinate");
    }
  }
}

}  // namespace

}  // namespace autofit_resize_test
