/*
 * Runs a custom or preset geometry through the geometry engine and scales the result from path
 * units to the item box. Both resolvers evaluate first, then scale each path by its own factors,
 * then attach the text rectangle if there is one. They differ in that rectangle: the custom one is
 * scaled by the first path's factors, the preset one is taken as evaluated. An error at any step
 * ends the call with a failure, so no partly scaled geometry is returned.
 */
#include "scene/geometry_paths.h"

#include <cmath>

#include "dml/geometry/adjustments.h"
#include "dml/geometry/error.h"
#include "dml/geometry/paths.h"
#include "dml/geometry/presets.h"

namespace kavlo::scene {

namespace {

namespace geo = dml::geometry;

struct Factors {
  double sx = 1, sy = 1;
};

// sx = width / path w, sy = height / path h, 1 where the path gives no size.
// A path size of 0 cannot be mapped onto the box.
std::expected<Factors, geo::DrawingGeometryError> path_factors(const geo::GeometryPath& path, double width,
                                                               double height) {
  Factors f;
  if (path.w) {
    if (*path.w == 0) return std::unexpected(geo::DrawingGeometryError::make(geo::DrawingGeometryError::Kind::DivisionByZero));
    // A path 200 units wide in a box 50 points wide gives 0.25, so x = 100 lands at 25.
    f.sx = width / *path.w;
  }
  if (path.h) {
    if (*path.h == 0) return std::unexpected(geo::DrawingGeometryError::make(geo::DrawingGeometryError::Kind::DivisionByZero));
    f.sy = height / *path.h;
  }
  return f;
}

// How many entries of a segment's point array carry coordinates. The control points of a cubic
// count too, as scaling a curve means scaling all of them.
std::size_t point_count(geo::SegmentKind kind) {
  switch (kind) {
    case geo::SegmentKind::Move:
    case geo::SegmentKind::Line: return 1;
    case geo::SegmentKind::Cubic: return 3;
    case geo::SegmentKind::ClosePath: return 0;
  }
  return 0;
}

// Scales the evaluated paths into subpaths; fails on a point that does not
// stay finite.
std::expected<std::vector<SceneSubpath>, geo::DrawingGeometryError> scale_paths(
    std::vector<std::vector<geo::PathSegment>>& evaluated, const geo::CustomGeometry& geometry, double width,
    double height) {
  const auto& paths = geometry.path_list.paths;
  // Sizes come from the geometry and points from the evaluation, matched by index; the shorter
  // list bounds both.
  const std::size_t pairs = std::min(evaluated.size(), paths.size());
  std::vector<SceneSubpath> out;
  out.reserve(pairs);
  for (std::size_t i = 0; i < pairs; ++i) {
    auto f = path_factors(paths[i], width, height);
    if (!f) return std::unexpected(f.error());
    SceneSubpath subpath;
    // The evaluated segments are moved out, so callers must not read them after this call.
    subpath.segments = std::move(evaluated[i]);
    for (auto& segment : subpath.segments) {
      for (std::size_t k = 0; k < point_count(segment.kind); ++k) {
        segment.points[k].x *= f->sx;
        segment.points[k].y *= f->sy;
        // Tested after the multiplication, because a finite point times a large factor can still
        // overflow to infinity.
        if (!std::isfinite(segment.points[k].x) || !std::isfinite(segment.points[k].y))
          return std::unexpected(geo::DrawingGeometryError::make(geo::DrawingGeometryError::Kind::NonFiniteValue,
                                                                  "path point"));
      }
    }
    out.push_back(std::move(subpath));
  }
  return out;
}

SceneGeometry make_geometry(std::vector<SceneSubpath> subpaths, const std::optional<geo::EvaluatedRect>& rect,
                            Factors f) {
  SceneGeometry g;
  g.subpaths = std::move(subpaths);
  if (rect) {
    g.kind = SceneGeometry::Kind::PathWithTextBox;
    // Edges become origin and size: l = 10 and r = 60 with sx = 0.5 give x = 5 and width 25.
    g.text_box = {rect->l * f.sx, rect->t * f.sy, (rect->r - rect->l) * f.sx, (rect->b - rect->t) * f.sy};
  } else {
    g.kind = SceneGeometry::Kind::Path;
  }
  return g;
}

// The failure keeps only a view of the context, so callers pass text that outlives it, here string
// literals.
GeometryFailure failure(std::string_view context, const geo::DrawingGeometryError& e) {
  return GeometryFailure{context, geo::format_geometry_error(e)};
}

}  // namespace

GeometryPathOutcome resolve_custom_geometry_path(double width, double height, const geo::CustomGeometry& geometry) {
  constexpr std::string_view kContext = "custom geometry";
  const auto& paths = geometry.path_list.paths;
  geo::Size reference{width, height};
  if (!paths.empty()) {
    // Each axis falls back to the box on its own, so a path may give a width and no height.
    reference.w = paths.front().w.value_or(width);
    reference.h = paths.front().h.value_or(height);
  }
  auto evaluated = geo::evaluate_geometry_paths(geometry, {}, geo::Size{width, height}, reference);
  if (!evaluated) return failure(kContext, evaluated.error());
  auto subpaths = scale_paths(evaluated->paths, geometry, width, height);
  if (!subpaths) return failure(kContext, subpaths.error());
  Factors first;
  if (!paths.empty()) {
    auto f = path_factors(paths.front(), width, height);
    if (!f) return failure(kContext, f.error());
    first = *f;
  }
  return make_geometry(std::move(*subpaths), evaluated->text_rect, first);
}

GeometryPathOutcome resolve_preset_geometry_path(double width, double height,
                                                 const geo::PresetGeometry& geometry) {
  constexpr std::string_view kContext = "preset geometry";
  // Asked before the definition is loaded, so that an unknown name is told apart from a definition
  // that fails.
  if (!geo::preset_geometry_xml(geometry.prst)) return UnrecognisedPreset{};
  auto definition = geo::preset_definition(geometry.prst);
  if (!definition) return failure(kContext, definition.error());
  auto evaluated = geo::evaluate_preset_geometry(geometry, width, height);
  if (!evaluated) return failure(kContext, evaluated.error());
  auto subpaths = scale_paths(evaluated->paths, (*definition)->geometry, width, height);
  if (!subpaths) return failure(kContext, subpaths.error());
  return make_geometry(std::move(*subpaths), evaluated->text_rect, Factors{});
}

}  // namespace kavlo::scene
