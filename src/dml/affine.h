// Affine arithmetic over DrawingML transforms: the matrix of an a:xfrm (flips
// and rotation about the box centre, then the offset), the matrix that maps
// a group's child space into its parent's, inversion, the two end points of
// a line's box and the transform of a line given by its two end points.
// Points are 64-bit floats in EMU; results that become EMU again are rounded
// half away from zero and must fit a signed 64-bit integer.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "dml/transform.h"

namespace kavlo::dml {

struct Point2 {
  double x = 0;
  double y = 0;
  bool operator==(const Point2&) const = default;
};

// Maps (u, v) to (a·u + c·v + e, b·u + d·v + f).
struct AffineMatrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Point2 apply(Point2 p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  bool operator==(const AffineMatrix&) const = default;
};

// outer ∘ inner: applies `inner` first.
AffineMatrix compose(const AffineMatrix& outer, const AffineMatrix& inner);

// Whether the transform has both an offset and an extent.
bool transform_complete(const Transform2D& t);

// The matrix that maps a point relative to the shape's offset to its place in
// the parent's coordinates; nothing unless the transform is complete.
std::optional<AffineMatrix> transform_matrix(const Transform2D& t);

// The matrix that maps a group's child coordinates to the parent's; the
// identity unless the group transform is complete.
AffineMatrix group_child_matrix(const Transform2D& group);

// Nothing when an entry is not finite or the determinant is not finite or
// below the machine epsilon in magnitude.
std::optional<AffineMatrix> invert_matrix(const AffineMatrix& m);

// Whether every entry is finite and the determinant is finite and at least
// the machine epsilon in magnitude.
bool matrix_invertible(const AffineMatrix& m);

// The images of the box's top-left and bottom-right corners; nothing unless
// the transform is complete.
std::optional<std::pair<Point2, Point2>> transform_endpoints(const Transform2D& t);

// Rounds half away from zero; nothing when the value is not finite or lies
// outside [-2^63, 2^63).
std::optional<std::int64_t> round_to_emu(double value);

// Sets the transform of a line from `begin` to `end`: offset and extent of
// the box they span, rotation 0, flips that keep the begin at the first
// point. Child offset, child extent and retained attributes stay. Returns
// false, leaving the transform unchanged, when a coordinate is not finite or
// out of range.
bool transform_from_points(std::optional<Transform2D>& t, Point2 begin, Point2 end);

}  // namespace kavlo::dml
