// Path evaluation: a custom geometry at one size becomes, per path, a list
// of moves, lines, cubic Béziers and closes (arcs and quadratics converted to
// cubics), plus the evaluated text rectangle.
//
// Arc angles are visual angles: stAng and stAng + swAng name directions from
// the ellipse centre, so an arc on a non-square box starts and ends where the
// preset's own cat2/sat2 guides put those points. A zero radius draws nothing
// and leaves the pen; a negative one fails. Output is bounded per call.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "dml/geometry/guides.h"

namespace kavlo::dml::geometry {

enum class SegmentKind : std::uint8_t { Move, Line, Cubic, ClosePath };

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct PathSegment {
  SegmentKind kind = SegmentKind::Move;
  std::array<Point, 3> points{};  // Move, Line: [0]; Cubic: control 1, control 2, end
  bool operator==(const PathSegment&) const = default;
};

struct EvaluatedRect {
  double l = 0, t = 0, r = 0, b = 0;
  bool operator==(const EvaluatedRect&) const = default;
};

struct EvaluatedGeometry {
  std::optional<EvaluatedRect> text_rect;
  std::vector<std::vector<PathSegment>> paths;
};

struct Size {
  double w = 0, h = 0;
};

GeometryResult<EvaluatedGeometry> evaluate_geometry_paths(const CustomGeometry& geometry,
                                                          const AdjustOverrides& overrides,
                                                          std::optional<Size> fallback_size,
                                                          std::optional<Size> text_frame);

GeometryResult<EvaluatedRect> evaluate_text_rect(const GuideTable& table, const TextRect& rect);

}  // namespace kavlo::dml::geometry
