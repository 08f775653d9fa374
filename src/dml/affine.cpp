/*
 * Builds a matrix from offset, extent, rotation and flips by taking the linear part first and then
 * solving for the translation that keeps the box centre fixed. Group matrices put a child-space
 * scale in front of that rotation, and line end points are read off the finished matrix. The
 * functions share no state.
 */
#include "dml/affine.h"

#include <cmath>
#include <limits>

namespace kavlo::dml {
namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kTwoTo63 = 9223372036854775808.0;

struct Linear {
  double a, b, c, d;
};

// Rotation by the transform's angle after its flips.
Linear rotation_after_flips(const Transform2D& t) {
  // The angle is stored in 1/60000 degree: 5400000 is 90 degrees, which without flips sends (1, 0)
  // to about (0, 1).
  const double theta = (static_cast<double>(t.rot) / 60000.0) * kDegreesToRadians;
  const double s = std::sin(theta);
  const double k = std::cos(theta);
  const double sx = t.flip_h ? -1.0 : 1.0;
  const double sy = t.flip_v ? -1.0 : 1.0;
  return {sx * k, sx * s, -sy * s, sy * k};
}

// The matrix with linear part `l` that maps `from` to `to`.
AffineMatrix through(Linear l, Point2 from, Point2 to) {
  AffineMatrix m{l.a, l.b, l.c, l.d, 0, 0};
  const Point2 image = m.apply(from);
  m.e = to.x - image.x;
  m.f = to.y - image.y;
  return m;
}

// A missing or zero child extent scales that axis by 1, so the division never meets a zero
// divisor.
double axis_scale(std::int64_t extent, const std::optional<TransformPair>& ch_ext, bool second) {
  if (!ch_ext) return 1.0;
  const std::int64_t child = second ? ch_ext->second : ch_ext->first;
  if (child == 0) return 1.0;
  return static_cast<double>(extent) / static_cast<double>(child);
}

bool finite(const AffineMatrix& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

}  // namespace

AffineMatrix compose(const AffineMatrix& o, const AffineMatrix& i) {
  return {o.a * i.a + o.c * i.b, o.b * i.a + o.d * i.b, o.a * i.c + o.c * i.d,
          o.b * i.c + o.d * i.d, o.a * i.e + o.c * i.f + o.e, o.b * i.e + o.d * i.f + o.f};
}

bool transform_complete(const Transform2D& t) { return t.off.has_value() && t.ext.has_value(); }

std::optional<AffineMatrix> transform_matrix(const Transform2D& t) {
  if (!transform_complete(t)) return std::nullopt;
  const double x = static_cast<double>(t.off->first);
  const double y = static_cast<double>(t.off->second);
  const Point2 centre{x + static_cast<double>(t.ext->first) * 0.5, y + static_cast<double>(t.ext->second) * 0.5};
  // (u, v) is first placed at (x + u, y + v), then flipped and rotated about the centre.
  AffineMatrix m = through(rotation_after_flips(t), centre, centre);
  // Folds the shift by (x, y) into the translation. With offset (100, 50), extent (200, 100) and
  // flip_h alone, e goes from 400 to 300 and f from 0 to 50, so (0, 0) lands at (300, 50).
  m.e += m.a * x + m.c * y;
  m.f += m.b * x + m.d * y;
  return m;
}

AffineMatrix group_child_matrix(const Transform2D& g) {
  if (!transform_complete(g)) return {};
  const double x = static_cast<double>(g.off->first);
  const double y = static_cast<double>(g.off->second);
  const double hx = axis_scale(g.ext->first, g.ch_ext, false);
  const double hy = axis_scale(g.ext->second, g.ch_ext, true);
  // Without a child offset, child space starts at the group's own offset. With x = 100, extent
  // 200, child offset 10 and child extent 50, hx is 4 and the shift 60: child 10 goes to 100,
  // child 60 to 300.
  const double ox = g.ch_off ? static_cast<double>(g.ch_off->first) : x;
  const double oy = g.ch_off ? static_cast<double>(g.ch_off->second) : y;
  const Point2 centre{x + static_cast<double>(g.ext->first) * 0.5, y + static_cast<double>(g.ext->second) * 0.5};
  const AffineMatrix rs = through(rotation_after_flips(g), centre, centre);
  // Child point (u, v) goes to (x + (u - ox)·hx, y + (v - oy)·hy), then through rs.
  const AffineMatrix scale{hx, 0, 0, hy, x - ox * hx, y - oy * hy};
  return compose(rs, scale);
}

bool matrix_invertible(const AffineMatrix& m) {
  if (!finite(m)) return false;
  // Finite entries can still overflow in these products, so the determinant is tested too.
  const double det = m.a * m.d - m.c * m.b;
  return std::isfinite(det) && std::fabs(det) >= std::numeric_limits<double>::epsilon();
}

std::optional<AffineMatrix> invert_matrix(const AffineMatrix& m) {
  if (!matrix_invertible(m)) return std::nullopt;
  const double det = m.a * m.d - m.c * m.b;
  AffineMatrix r{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
  // Needs the inverted linear part already in r: r must send (m.e, m.f), the image of the origin,
  // back to (0, 0).
  r.e = -(r.a * m.e + r.c * m.f);
  r.f = -(r.b * m.e + r.d * m.f);
  return r;
}

std::optional<std::pair<Point2, Point2>> transform_endpoints(const Transform2D& t) {
  auto m = transform_matrix(t);
  if (!m) return std::nullopt;
  const Point2 end{static_cast<double>(t.ext->first), static_cast<double>(t.ext->second)};
  return std::pair{m->apply({0, 0}), m->apply(end)};
}

std::optional<std::int64_t> round_to_emu(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::round(value);  // half away from zero
  // 2^63 is a double but not an int64, hence the open upper end; casting a value outside the range
  // would be undefined.
  if (rounded < -kTwoTo63 || rounded >= kTwoTo63) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

bool transform_from_points(std::optional<Transform2D>& t, Point2 begin, Point2 end) {
  // fmin ignores a NaN operand; a NaN in both gives NaN, refused below.
  const auto x = round_to_emu(std::fmin(begin.x, end.x));
  const auto y = round_to_emu(std::fmin(begin.y, end.y));
  // fmin(NaN, 5) is 5, but the difference stays NaN and is refused; an infinite coordinate is
  // caught the same way. All four results are checked before `t` is touched.
  const auto w = round_to_emu(std::fabs(begin.x - end.x));
  const auto h = round_to_emu(std::fabs(begin.y - end.y));
  if (!x || !y || !w || !h) return false;
  if (!t) t.emplace();
  t->off = TransformPair{*x, *y, t->off ? t->off->attributes : Attributes{}};
  t->ext = TransformPair{*w, *h, t->ext ? t->ext->attributes : Attributes{}};
  t->rot = 0;
  // From (300, 50) to (100, 80) the offset is (100, 50), the extent (200, 30) and only flip_h is
  // set. Equal coordinates set no flip.
  t->flip_h = begin.x > end.x;
  t->flip_v = begin.y > end.y;
  return true;
}

}  // namespace kavlo::dml
