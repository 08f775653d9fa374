// Aligning and distributing a selection of shapes: the selection checks, the
// bounding box of a shape in the part's coordinates, and the offsets that
// line the boxes up or space them evenly within a reference box. Pure
// arithmetic over the model; the caller's frame moves the shapes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "dml/affine.h"
#include "engine/document/error.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine::shapes {

inline constexpr std::string_view kAlignLabel = "align shapes";
inline constexpr std::string_view kDistributeLabel = "distribute shapes";

// left, top, right, bottom in the part's coordinates.
using Box = std::array<double, 4>;

struct Offset {
  double dx = 0;
  double dy = 0;
  bool operator==(const Offset&) const = default;
};

enum class Alignment : std::uint8_t { Left, Center, Right, Top, Middle, Bottom };
enum class Direction : std::uint8_t { Horizontal, Vertical };

// The selection sorted ascending; refuses an empty one, an index out of range
// (the smallest) and an index given twice.
std::expected<std::vector<std::size_t>, KavloError> validate_selection(std::string_view label,
                                                                       std::span<const std::size_t> selection,
                                                                       std::size_t collection_size);

// Distributing within the selection needs 3 shapes, aligning within it 2,
// anything relative to the slide 1.
std::expected<void, KavloError> check_selection_size(std::string_view label, bool relative_to_slide,
                                                     std::size_t count);

// The parent's child-to-part matrix must be invertible ("singular parent transform").
std::expected<void, KavloError> check_parent_matrix(std::string_view label, const dml::AffineMatrix& parent);

// The box of the rotated outline of `child` under `parent`; `index` names
// the child in messages.
std::expected<Box, KavloError> shape_box(std::string_view label, const pml::ShapeTreeChild& child,
                                         const dml::AffineMatrix& parent, std::size_t index);

// The union of the boxes.
Box union_box(std::span<const Box> boxes);

std::vector<Offset> align_offsets(Alignment alignment, std::span<const Box> boxes, const Box& reference);
std::vector<Offset> distribute_offsets(Direction direction, std::span<const Box> boxes, const Box& reference);

// The new offsets of the children moved by `offsets` (part coordinates)
// under a parent whose child-to-part matrix is `parent`; every one is
// computed before any is written.
std::expected<void, KavloError> apply_selection_offsets(std::string_view label, std::vector<pml::ShapeTreeChild>& children,
                                                        const dml::AffineMatrix& parent,
                                                        std::span<const std::size_t> sorted,
                                                        std::span<const Offset> offsets);

}  // namespace kavlo::engine::shapes
