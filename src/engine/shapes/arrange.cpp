/*
 * Works out how far selected shapes must move to be aligned or evenly distributed, and writes the
 * moves back to their offsets. Boxes are measured after applying the parent matrix, so shapes are
 * compared as they appear outside their group; apply_selection_offsets takes the moves back
 * through the inverse matrix. Boxes, offsets and the sorted selection are matched by position, so
 * they must be kept in the same order throughout.
 */
#include "engine/shapes/arrange.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "engine/document/geometry_edit.h"
#include "base/propagate.h"

namespace kavlo::engine::shapes {
namespace {

std::string decimal(std::size_t n) { return std::to_string(n); }

// IEEE 754 total order key: negative values before positive, -0 before +0.
std::int64_t total_order_key(double v) {
  std::int64_t bits = 0;
  static_assert(sizeof bits == sizeof v);
  std::memcpy(&bits, &v, sizeof v);
  // Among negative doubles a larger bit pattern means a smaller value, so the lower 63 bits are
  // flipped to reverse their order. -0 becomes -1 and sorts just before +0, which is 0.
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

}  // namespace

// Returns the selection in ascending order. Sorting puts duplicates side by side and makes the
// smallest bad index the one reported: {7, 5} with n = 3 names 5, and {4, 1, 4} with n = 5 names 4
// as given twice.
std::expected<std::vector<std::size_t>, KavloError> validate_selection(std::string_view label,
                                                                       std::span<const std::size_t> selection,
                                                                       std::size_t n) {
  if (selection.empty()) return std::unexpected(invalid_shape(label, "no shapes were given"));
  std::vector<std::size_t> sorted(selection.begin(), selection.end());
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t index : sorted)
    if (index >= n)
      return std::unexpected(
          invalid_shape(label, "shape index " + decimal(index) + " is out of range for " + decimal(n) + " shapes"));
  auto twice = std::adjacent_find(sorted.begin(), sorted.end());
  if (twice != sorted.end()) return std::unexpected(invalid_shape(label, "shape index " + decimal(*twice) + " is given twice"));
  return sorted;
}

std::expected<void, KavloError> check_selection_size(std::string_view label, bool relative_to_slide, std::size_t count) {
  // Against the slide a single shape is enough; against the selection it takes two, or three for
  // distributing.
  const std::size_t minimum = relative_to_slide ? 1 : (label == kDistributeLabel ? 3 : 2);
  if (count >= minimum) return {};
  return std::unexpected(invalid_shape(label, std::string("too few selected shapes: ") +
                                                  (relative_to_slide ? "slide" : "selection") +
                                                  " reference requires at least " + decimal(minimum) + ", got " +
                                                  decimal(count)));
}

// Shapes under a singular matrix cannot be moved, because apply_selection_offsets needs its
// inverse.
std::expected<void, KavloError> check_parent_matrix(std::string_view label, const dml::AffineMatrix& parent) {
  if (dml::matrix_invertible(parent)) return {};
  return std::unexpected(invalid_shape(label, "singular parent transform"));
}

// Returns {min x, min y, max x, max y} after the shape's own transform and then the parent's; the
// offset functions index boxes in that layout.
std::expected<Box, KavloError> shape_box(std::string_view label, const pml::ShapeTreeChild& child,
                                         const dml::AffineMatrix& parent, std::size_t index) {
  if (child.get<pml::AlternateContent>())
    return std::unexpected(KavloError::UnsupportedShapeMutation{std::string(label), ShapeKind::AlternateContent});
  const auto no_position = [&] {
    return std::unexpected(invalid_shape(label, "shape " + decimal(index) + " has no position and size"));
  };
  const dml::Transform2D* t = shape_transform(child);
  if (!t) return no_position();
  auto m = dml::transform_matrix(*t);
  if (!m) return no_position();
  const double cx = static_cast<double>(t->ext->first);
  const double cy = static_cast<double>(t->ext->second);
  Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  // All four corners are mapped, since rotation or a flip can make any of them the extreme. An
  // unrotated 100x50 shape at the origin, under a parent mapping (x, y) to (-y, x), yields {-50,
  // 0, 0, 100}.
  for (dml::Point2 corner : {dml::Point2{0, 0}, dml::Point2{cx, 0}, dml::Point2{0, cy}, dml::Point2{cx, cy}}) {
    const dml::Point2 p = parent.apply(m->apply(corner));
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return no_position();
    box = {std::min(box[0], p.x), std::min(box[1], p.y), std::max(box[2], p.x), std::max(box[3], p.y)};
  }
  return box;
}

// An empty span returns the inverted infinite box, which is not usable as a reference.
Box union_box(std::span<const Box> boxes) {
  Box u{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const Box& b : boxes) u = {std::min(u[0], b[0]), std::min(u[1], b[1]), std::max(u[2], b[2]), std::max(u[3], b[3])};
  return u;
}

std::vector<Offset> align_offsets(Alignment alignment, std::span<const Box> boxes, const Box& r) {
  std::vector<Offset> out;
  out.reserve(boxes.size());
  for (const Box& b : boxes) {
    switch (alignment) {
      case Alignment::Left: out.push_back({r[0] - b[0], 0}); break;
      // Half the difference of the edge sums is the distance between centres. A box from 10 to 30
      // in a reference from 0 to 100 moves by (100 - 10 - 30) / 2 = 30 and ends at 40 to 60.
      case Alignment::Center: out.push_back({((r[0] + r[2]) - b[0] - b[2]) * 0.5, 0}); break;
      case Alignment::Right: out.push_back({r[2] - b[2], 0}); break;
      case Alignment::Top: out.push_back({0, r[1] - b[1]}); break;
      case Alignment::Middle: out.push_back({0, ((r[3] + r[1]) - b[1] - b[3]) * 0.5}); break;
      case Alignment::Bottom: out.push_back({0, r[3] - b[3]}); break;
    }
  }
  return out;
}

std::vector<Offset> distribute_offsets(Direction direction, std::span<const Box> boxes, const Box& reference) {
  // Picks the axis: k is the index of the minimum edge in a Box and k + 2 that of the maximum.
  const std::size_t k = direction == Direction::Horizontal ? 0 : 1;
  std::vector<double> size(boxes.size());
  double total = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    size[i] = boxes[i][k + 2] - boxes[i][k];
    total += size[i];
  }
  std::vector<std::size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), 0);
  // Shapes are laid out by their current leading edge, ties keeping input order. The integer key
  // gives the sort a consistent order even for NaN, which a plain < on doubles would not.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return total_order_key(boxes[a][k]) < total_order_key(boxes[b][k]);
  });
  const double start = reference[k];
  // What remains of the reference once all sizes are subtracted. It is negative when the shapes do
  // not fit, and the equal gaps then become equal overlaps.
  const double free = (reference[k + 2] - start) - total;
  double pos = start;
  double gap = 0;
  // A lone shape has no gap to share, so it is centred in the reference.
  if (boxes.size() == 1) pos = start + free * 0.5;
  else if (boxes.size() > 1) gap = free / static_cast<double>(boxes.size() - 1);
  std::vector<Offset> out(boxes.size());
  // Walks in layout order but stores by input index. Boxes 0-10, 20-40 and 90-100 in a reference
  // 0-100 leave 60 free, so the gap is 30, the positions are 0, 40 and 90, and the offsets are 0,
  // 20 and 0.
  for (std::size_t i : order) {
    const double delta = pos - boxes[i][k];
    out[i] = direction == Direction::Horizontal ? Offset{delta, 0} : Offset{0, delta};
    pos = pos + (size[i] + gap);
  }
  return out;
}

std::expected<void, KavloError> apply_selection_offsets(std::string_view label, std::vector<pml::ShapeTreeChild>& children,
                                                        const dml::AffineMatrix& parent,
                                                        std::span<const std::size_t> sorted,
                                                        std::span<const Offset> offsets) {
  auto inverse = dml::invert_matrix(parent);
  if (!inverse) return std::unexpected(invalid_shape(label, "singular parent transform"));
  const std::size_t count = std::min(sorted.size(), offsets.size());
  // An offset is a direction, not a point, so the inverse's translation must be cancelled by
  // subtracting the mapped origin. If the parent doubles and shifts by 100, an offset of 20 maps
  // to -40 and the origin to -50, leaving a move of 10.
  const dml::Point2 origin = inverse->apply({0, 0});
  // New positions are gathered and range-checked for the whole selection before the first write,
  // so one overflowing shape does not leave the others already moved.
  std::vector<std::pair<std::int64_t, std::int64_t>> next;
  next.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (sorted[i] >= children.size()) return std::unexpected(invalid_shape(label, "missing group"));
    const dml::Transform2D* t = shape_transform(children[sorted[i]]);
    if (!t || !t->off) return std::unexpected(invalid_shape(label, "missing offset"));
    const dml::Point2 moved = inverse->apply({offsets[i].dx, offsets[i].dy});
    auto x = dml::round_to_emu((static_cast<double>(t->off->first) + moved.x) - origin.x);
    auto y = dml::round_to_emu((static_cast<double>(t->off->second) + moved.y) - origin.y);
    if (!x || !y) return std::unexpected(out_of_range_emu());
    next.emplace_back(*x, *y);
  }
  for (std::size_t i = 0; i < count; ++i) {
    auto t = shape_transform_mut(children[sorted[i]], label);
    KAVLO_TRY(t);
    auto& off = (*t)->off;
    // Only the coordinates change; attributes on an existing offset element are copied over.
    off = dml::TransformPair{next[i].first, next[i].second, off ? off->attributes : dml::Attributes{}};
  }
  return {};
}

}  // namespace kavlo::engine::shapes
