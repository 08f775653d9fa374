// Where a scene item comes from and how its enclosing groups place it: the
// tree it was taken from and the affine map of its groups. Shared by the
// source walk, the picture resolvers and the scene items.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "dml/affine.h"

namespace kavlo::scene {

// Which tree a source was taken from; the background has no relationships
// of its own.
enum class SourceTree : std::uint8_t { Background = 0, Master = 1, Layout = 2, Slide = 3 };

// "background", "master", "layout", "slide": the words diagnostics and
// hyperlink messages use for the tree.
std::string_view source_tree_label(SourceTree tree);

// The affine map from a shape's own coordinate space to the page, both in
// points, split into a scale per axis and a unit direction per axis. A
// point (x, y) lands at offset + (x·x_scale)·axis_x + (y·y_scale)·axis_y.
// When the map cannot be split so (sheared, singular or not finite), the
// scales are 1 and the axes are the raw matrix columns: the map stays exact.
// A scene item carries it with its scales already applied to its position
// and size (both scales 1).
struct GroupTransform {
  double x_scale = 1;
  double y_scale = 1;
  std::array<double, 2> axis_x{1, 0};
  std::array<double, 2> axis_y{0, 1};
  std::array<double, 2> offset{0, 0};

  dml::Point2 apply(dml::Point2 p) const {
    const double u = p.x * x_scale;
    const double v = p.y * y_scale;
    return {offset[0] + u * axis_x[0] + v * axis_y[0], offset[1] + u * axis_x[1] + v * axis_y[1]};
  }
  bool operator==(const GroupTransform&) const = default;
};

}  // namespace kavlo::scene
