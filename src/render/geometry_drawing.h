// Shape geometry as path page items: one path per item path with the item's
// fill and outline, and the head and tail line ends (arrowheads) as filled
// paths placed along the first and last drawn directions of the geometry.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "scene/page_model.h"
#include "scene/scene.h"

namespace kavlo::render {

// The outline of the item paths: the stroke the paths get, or none.
using ItemOutline = std::optional<scene::Stroke>;

// MoveTo(first), LineTo(each further point), Close; nonzero.
scene::GeometryPath polygon_path(std::span<const scene::PagePoint> points);

// The closed, filled shape of a line end whose tip is `tip` and whose unit
// direction `direction` points away from the line, for a line of `width`;
// none for a line end of no kind, a width that is not finite and positive,
// or a shape whose points are not all finite.
std::optional<scene::GeometryPath> build_line_end_path(const scene::LineEnd& end, scene::PagePoint tip,
                                                       scene::PagePoint direction, double width);

// Where the line ends sit: the first drawn direction (reversed, so it points
// away from the line) and the last one, each with its point.
struct LineEndPlacement {
  std::optional<std::pair<scene::PagePoint, scene::PagePoint>> head;  // tip, direction
  std::optional<std::pair<scene::PagePoint, scene::PagePoint>> tail;
};
LineEndPlacement find_line_end_placement(std::span<const scene::GeometryPath> paths);

// One path item per item path (each also when it has neither fill nor
// stroke), appended to `out`.
void append_geometry_paths(std::vector<scene::PageItem>& out, std::span<const scene::GeometryPath> paths,
                           const ItemOutline& outline, const std::optional<scene::Paint>& fill);

// The head, then the tail line end, each a path filled with the outline
// paint; nothing without an outline or paths.
void append_line_ends(std::vector<scene::PageItem>& out, std::span<const scene::GeometryPath> paths,
                      const ItemOutline& outline, const scene::LineEnd& head, const scene::LineEnd& tail);

}  // namespace kavlo::render
