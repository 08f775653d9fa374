#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dml/affine.h"

namespace kavlo::dml {
namespace affine_test {
namespace {

Transform2D box(std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy, std::int32_t rot = 0,
                bool flip_h = false, bool flip_v = false) {
  Transform2D t;
  t.off = TransformPair{x, y, {}};
  t.ext = TransformPair{cx, cy, {}};
  t.rot = rot;
  t.flip_h = flip_h;
  t.flip_v = flip_v;
  return t;
}

void expect_near(Point2 got, Point2 want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
}

TEST(TransformMatrix, MapsCornersThroughRotationAndFlips) {
  struct Case {
    Transform2D t;
    Point2 local;
    Point2 want;
  };
  const Case cases[] = {
      {box(0, 0, 100, 50, 5400000), {0, 0}, {75, -25}},
      {box(0, 0, 100, 50, 5400000), {100, 50}, {25, 75}},
      {box(1000, 2000, 400, 200), {400, 100}, {1400, 2100}},
      {box(100, 200, 300, 0, 0, true), {0, 0}, {400, 200}},
      {box(100, 200, 300, 0, 0, true), {300, 0}, {100, 200}},
      {box(0, 0, 100, 100, 0, false, true), {0, 0}, {0, 100}},
  };
  for (const auto& c : cases) {
    auto m = transform_matrix(c.t);
    ASSERT_TRUE(m);
    expect_near(m->apply(c.local), c.want);
  }
}

TEST(TransformMatrix, IncompleteTransformHasNone) {
  Transform2D t;
  t.off = TransformPair{1, 2, {}};
  EXPECT_FALSE(transform_matrix(t));
  EXPECT_FALSE(transform_endpoints(t));
  EXPECT_EQ(group_child_matrix(t), AffineMatrix{});
}

TEST(GroupChildMatrix, ScalesAndMovesChildSpace) {
  Transform2D g = box(1000, 1000, 200, 400);
  g.ch_off = TransformPair{0, 0, {}};
  g.ch_ext = TransformPair{100, 100, {}};
  const AffineMatrix m = group_child_matrix(g);
  expect_near(m.apply({0, 0}), {1000, 1000});
  expect_near(m.apply({100, 100}), {1200, 1400});
  // A zero child extent does not scale that axis.
  g.ch_ext = TransformPair{0, 100, {}};
  expect_near(group_child_matrix(g).apply({10, 100}), {1010, 1400});
}

TEST(InvertMatrix, RefusesSingularAndNonFinite) {
  Transform2D g = box(0, 0, 0, 0);
  g.ch_off = TransformPair{0, 0, {}};
  g.ch_ext = TransformPair{1, 1, {}};
  EXPECT_FALSE(invert_matrix(group_child_matrix(g)));
  EXPECT_FALSE(invert_matrix({std::nan(""), 0, 0, 1, 0, 0}));
  EXPECT_FALSE(invert_matrix({1e300, 0, 0, 1e300, 0, 0}));  // determinant overflows

  auto m = transform_matrix(box(10, 20, 100, 50, 2700000, true));
  ASSERT_TRUE(m);
  auto inv = invert_matrix(*m);
  ASSERT_TRUE(inv);
  expect_near(inv->apply(m->apply({37, 11})), {37, 11});
}

TEST(TransformFromPoints, BuildsLineBoxWithFlips) {
  std::optional<Transform2D> t;
  ASSERT_TRUE(transform_from_points(t, {10.5, 0}, {0, 0}));
  EXPECT_EQ(t->off->first, 0);
  EXPECT_EQ(t->ext->first, 11);
  EXPECT_EQ(t->ext->second, 0);
  EXPECT_TRUE(t->flip_h);
  EXPECT_FALSE(t->flip_v);

  std::optional<Transform2D> r = box(5, 5, 1, 1, 60000);
  r->ch_ext = TransformPair{7, 7, {}};
  ASSERT_TRUE(transform_from_points(r, {0, 0}, {50, -20}));
  EXPECT_EQ(*r->off, (TransformPair{0, -20, {}}));
  EXPECT_EQ(*r->ext, (TransformPair{50, 20, {}}));
  EXPECT_EQ(r->rot, 0);
  EXPECT_FALSE(r->flip_h);
  EXPECT_TRUE(r->flip_v);
  EXPECT_TRUE(r->ch_ext);
}

TEST(TransformFromPoints, OutOfRangeLeavesTransformAlone) {
  const double big = 9223372036854775808.0;  // 2^63
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<Point2, Point2> bad[] = {
      {{0, 0}, {big, 0}}, {{-big, 0}, {big, 0}}, {{nan, 0}, {nan, 5}}, {{0, 0}, {0, INFINITY}}};
  for (const auto& [b, e] : bad) {
    std::optional<Transform2D> t = box(1, 2, 3, 4, 60000, true);
    const auto before = t;
    EXPECT_FALSE(transform_from_points(t, b, e));
    EXPECT_EQ(t, before);
  }
  // -2^63 itself is in range for an offset.
  std::optional<Transform2D> t;
  EXPECT_TRUE(transform_from_points(t, {-big, 0}, {-big, 0}));
  EXPECT_EQ(t->off->first, std::numeric_limits<std::int64_t>::min());
}

TEST(RoundToEmu, HalfAwayFromZero) {
  EXPECT_EQ(round_to_emu(2.5), 3);
  EXPECT_EQ(round_to_emu(-2.5), -3);
  EXPECT_EQ(round_to_emu(-0.4), 0);
  EXPECT_FALSE(round_to_emu(9223372036854775808.0));
  EXPECT_FALSE(round_to_emu(std::nan("")));
}

}  // namespace
}  // namespace affine_test
}  // namespace kavlo::dml
