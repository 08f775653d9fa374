// Chart geometry in depth: one projection for every 3-D family (the front
// face of the plot, the depth behind it turned and tilted as c:view3D
// says), the floor and walls with gridlines on the walls, bars as shaded
// boxes, cylinders, cones or pyramids, and pies tilted with their depth.
#include <algorithm>
#include <cmath>
#include <vector>

#include "chart/geometry.h"
#include "chart/geometry_internal.h"

namespace kavlo::chart {

namespace {

constexpr double kDepthDegree = 0.017453292519943295;

ChartColor shaded(const ChartColor& c, double f) {
  auto one = [f](double v) { return f < 1 ? v * f : v + (1 - v) * (f - 1); };
  return {one(c.red), one(c.green), one(c.blue), c.alpha};
}

ChartPath polygon_path(const std::vector<ChartPoint>& points, const ChartColor& fill,
                       std::optional<ChartColor> stroke = std::nullopt, double width = 0) {
  return ChartPath{polyline_path(points, true), fill, stroke, width, {}};
}

// The end points of a path's segments (a curve by its end).
std::vector<ChartPoint> path_corners(const std::vector<PathSegment>& segments) {
  std::vector<ChartPoint> out;
  for (const PathSegment& s : segments) {
    if (s.kind == SegmentKind::ClosePath) continue;
    const auto& p = s.kind == SegmentKind::Cubic ? s.points[2] : s.points[0];
    out.push_back({p.x, p.y});
  }
  return out;
}

// The convex hull of points, in order around it.
std::vector<ChartPoint> convex_hull(std::vector<ChartPoint> points) {
  std::sort(points.begin(), points.end(),
            [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (points.size() < 3) return points;
  auto cross = [](const ChartPoint& o, const ChartPoint& a, const ChartPoint& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<ChartPoint> h(points.size() * 2);
  std::size_t k = 0;
  for (const ChartPoint& q : points) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], q) <= 0) --k;
    h[k++] = q;
  }
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(h[k - 2], h[k - 1], points[i]) <= 0) --k;
    h[k++] = points[i];
  }
  h.resize(k - 1);
  return h;
}

}  // namespace

namespace {

// The box of a turned view in the eye's frame: x to the right, y up, z away
// from the eye, its middle at the origin.
struct EyePoint {
  double x, y, z;
};

EyePoint to_eye(const DepthProjection& p, ChartPoint front, double z) {
  const PlotRect& f = p.front;
  const double x0 = front.x - f.x - f.width / 2, y0 = f.y + f.height - front.y - f.height / 2, z0 = z - p.depth / 2;
  const double ct = std::cos(p.turn), st = std::sin(p.turn), ca = std::cos(p.tilt), sa = std::sin(p.tilt);
  // Turned about the vertical (the right of the front comes nearer), then
  // tilted so that the eye looks down on the box.
  const double x1 = x0 * ct + z0 * st, z1 = z0 * ct - x0 * st;
  return {x1, y0 * ca + z1 * sa, z1 * ca - y0 * sa};
}

// The eye's point on its picture plane, before the fit into the plot, seen
// from `distance` (0: from afar, without perspective).
ChartPoint on_picture_plane(double distance, const EyePoint& e) {
  const double k = distance > 0 ? distance / std::max(distance + e.z, distance * 0.05) : 1;
  return {e.x * k, e.y * k};
}

ChartPoint on_picture(const DepthProjection& p, const EyePoint& e) { return on_picture_plane(p.distance, e); }

}  // namespace

DepthProjection make_depth_projection(const DepthLook& look, const PlotRect& plot, double depth) {
  DepthProjection out;
  const double ax = look.rot_x * kDepthDegree, ay = look.rot_y * kDepthDegree;
  out.depth = std::clamp(depth, 0.0, std::max(plot.width, plot.height) * 1.5);
  if (!look.right_angles) {
    // Turned in perspective: the whole box fitted into the plot.
    out.turned = true;
    out.front = plot;
    out.turn = ay;
    out.tilt = ax;
    out.across = std::sin(ay);
    out.up = std::sin(ax);
    // The perspective is the eye's field of view in half degrees; the eye
    // stands back from the box by the distance at which the box's half
    // diagonal fills half that field.
    const double view = std::clamp(look.perspective, 0.0, 240.0) / 2 * kDepthDegree;
    const double radius = std::sqrt(plot.width * plot.width + plot.height * plot.height + out.depth * out.depth) / 2;
    if (view > 0.5 * kDepthDegree) out.distance = std::max(radius / std::tan(view / 2), radius * 1.5);
    double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
    for (const double x : {plot.x, plot.x + plot.width})
      for (const double y : {plot.y, plot.y + plot.height})
        for (const double z : {0.0, out.depth}) {
          const ChartPoint q = on_picture(out, to_eye(out, {x, y}, z));
          u0 = std::min(u0, q.x), u1 = std::max(u1, q.x), v0 = std::min(v0, q.y), v1 = std::max(v1, q.y);
        }
    // One scale for both directions, the box in the middle of the plot.
    const double scale = std::min(u1 - u0 > 1e-9 ? plot.width / (u1 - u0) : 1, v1 - v0 > 1e-9 ? plot.height / (v1 - v0) : 1);
    out.scale_x = out.scale_y = scale;
    out.offset_x = plot.x + (plot.width - (u1 - u0) * scale) / 2 - u0 * scale;
    out.offset_y = plot.y + (plot.height - (v1 - v0) * scale) / 2 + v1 * scale;
    out.bounds = {plot.x + (plot.width - (u1 - u0) * scale) / 2, plot.y + (plot.height - (v1 - v0) * scale) / 2,
                  (u1 - u0) * scale, (v1 - v0) * scale};
    return out;
  }
  // A unit of depth moves across by the turn and up by the tilt.
  out.across = std::cos(ax) * std::sin(ay);
  out.up = std::sin(ax);
  double dx = out.across * out.depth, dy = out.up * out.depth;
  out.front = {plot.x + std::max(-dx, 0.0), plot.y + std::max(dy, 0.0), plot.width - std::fabs(dx),
               plot.height - std::fabs(dy)};
  if (out.front.width < plot.width * 0.55 || out.front.height < plot.height * 0.55) {
    // A view turned or tilted too far keeps more than half the plot for
    // its face.
    const double f = std::min(plot.width * 0.45 / std::max(std::fabs(dx), 1e-9),
                              plot.height * 0.45 / std::max(std::fabs(dy), 1e-9));
    out.depth *= std::min(f, 1.0);
    dx = out.across * out.depth;
    dy = out.up * out.depth;
    out.front = {plot.x + std::max(-dx, 0.0), plot.y + std::max(dy, 0.0), plot.width - std::fabs(dx),
                 plot.height - std::fabs(dy)};
  }
  out.bounds = {out.front.x - std::max(-dx, 0.0), out.front.y - std::max(dy, 0.0), out.front.width + std::fabs(dx),
                out.front.height + std::fabs(dy)};
  return out;
}

ChartPoint project_depth(const DepthProjection& p, ChartPoint front, double z) {
  if (p.turned) {
    const ChartPoint q = on_picture(p, to_eye(p, front, z));
    return {p.offset_x + q.x * p.scale_x, p.offset_y - q.y * p.scale_y};
  }
  return {front.x + p.across * z, front.y - p.up * z};
}

double depth_distance(const DepthProjection& p, ChartPoint front, double z) {
  if (p.turned) return to_eye(p, front, z).z;
  return z;
}

namespace {

// How far back the box's outer vertical edge on the left (or right) of
// its face stands: the front edge, or the back one where the view turns
// that way.
double outer_edge_depth(const DepthProjection& p, bool left) {
  const PlotRect& f = p.front;
  const double x = left ? f.x : f.x + f.width;
  const double front = project_depth(p, {x, f.y}, 0).x, back = project_depth(p, {x, f.y}, p.depth).x;
  return (left ? back < front : back > front) ? p.depth : 0;
}

ChartPoint beside_front(const DepthProjection& p, ChartPoint flat, double z) {
  const PlotRect& f = p.front;
  const ChartPoint near{std::clamp(flat.x, f.x, f.x + f.width), std::clamp(flat.y, f.y, f.y + f.height)};
  const ChartPoint q = project_depth(p, near, z);
  // The offset shrinks as the face is drawn smaller than flat.
  const double k = std::min(p.scale_x, 1.0);
  return {q.x + (flat.x - near.x) * k, q.y + (flat.y - near.y) * k};
}

// The depth of the edge a flat annotation stands by: what lies wholly at
// or beside the face's left (or right) stands by that outer edge.
double annotation_depth(const DepthProjection& p, double x0, double x1) {
  const PlotRect& f = p.front;
  if (x1 <= f.x + 1e-6) return outer_edge_depth(p, true);
  if (x0 >= f.x + f.width - 1e-6) return outer_edge_depth(p, false);
  return 0;
}

}  // namespace

ChartPoint project_beside_front(const DepthProjection& p, ChartPoint flat) {
  if (!p.turned) return flat;
  return beside_front(p, flat, annotation_depth(p, flat.x, flat.x));
}

void project_front_paths(const DepthProjection& p, std::vector<ChartPath>& paths) {
  if (!p.turned) return;
  for (ChartPath& path : paths) {
    double x0 = 1e300, x1 = -1e300;
    for (const PathSegment& s : path.segments) {
      const std::size_t n = s.kind == SegmentKind::Cubic ? 3 : s.kind == SegmentKind::ClosePath ? 0 : 1;
      for (std::size_t k = 0; k < n; ++k) x0 = std::min(x0, s.points[k].x), x1 = std::max(x1, s.points[k].x);
    }
    const double z = annotation_depth(p, x0, x1);
    for (PathSegment& s : path.segments) {
      const std::size_t n = s.kind == SegmentKind::Cubic ? 3 : s.kind == SegmentKind::ClosePath ? 0 : 1;
      for (std::size_t k = 0; k < n; ++k) {
        const ChartPoint q = beside_front(p, {s.points[k].x, s.points[k].y}, z);
        s.points[k].x = q.x;
        s.points[k].y = q.y;
      }
    }
  }
}

void project_front_labels(const DepthProjection& p, std::vector<ChartLabel>& labels, std::size_t from,
                          std::size_t to) {
  if (!p.turned) return;
  for (std::size_t k = from; k < to && k < labels.size(); ++k) {
    const ChartPoint q = project_beside_front(p, {labels[k].x, labels[k].y});
    labels[k].x = q.x;
    labels[k].y = q.y;
  }
}

namespace {

// A box in the front face's terms: x0..x1 across, its lower and upper
// sides at y_bottom and y_top on the page, z0..z1 back.
struct DepthBox {
  double x0, x1, y_bottom, y_top, z0, z1;
};

// Each face of a box by its corners in the order that, seen from outside,
// runs right then up: drawn on the page anticlockwise (y downward: a
// negative signed area) exactly when its outside faces the eye.
enum class BoxFace { Front, Back, Right, Left, Top, Bottom };
constexpr int kFaceCorners[6][4][3] = {
    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},  // front
    {{1, 0, 1}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}},  // back
    {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}},  // right
    {{0, 0, 1}, {0, 0, 0}, {0, 1, 0}, {0, 1, 1}},  // left
    {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}},  // top
    {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 1}},  // bottom
};

double signed_area(const std::vector<ChartPoint>& q) {
  double a = 0;
  for (std::size_t i = 0; i < q.size(); ++i) {
    const ChartPoint& m = q[i];
    const ChartPoint& n = q[(i + 1) % q.size()];
    a += m.x * n.y - n.x * m.y;
  }
  return a / 2;
}

// The corners of a face out of a box's eight (corner i * 4 + j * 2 + k:
// i the right, j the upper, k the back side).
std::vector<ChartPoint> face_corners(const std::vector<ChartPoint>& corners, BoxFace face) {
  std::vector<ChartPoint> out;
  for (const auto& c : kFaceCorners[static_cast<int>(face)]) out.push_back(corners[c[0] * 4 + c[1] * 2 + c[2]]);
  return out;
}

std::vector<ChartPoint> box_corners(const DepthProjection& p, const DepthBox& box) {
  std::vector<ChartPoint> out(8);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k)
        out[i * 4 + j * 2 + k] = project_depth(p, {i ? box.x1 : box.x0, j ? box.y_top : box.y_bottom}, k ? box.z1 : box.z0);
  return out;
}

bool outside_seen(const std::vector<ChartPoint>& face) { return signed_area(face) < -1e-9; }

// The side wall stands at the left of the front face unless the eye sees
// the box from its left.
bool side_wall_left(const DepthProjection& p) {
  if (!p.turned) return p.across >= 0;
  const PlotRect& f = p.front;
  const DepthBox box{f.x, f.x + f.width, f.y + f.height, f.y, 0, p.depth};
  return !outside_seen(face_corners(box_corners(p, box), BoxFace::Left));
}

}  // namespace

std::vector<ChartPath> depth_walls(const DepthProjection& p, const DepthWallFills& fills) {
  const PlotRect& f = p.front;
  const double d = p.depth;
  const ChartColor edge{0.75, 0.75, 0.75, 1};
  std::vector<ChartPath> out;
  auto wall = [&](std::vector<ChartPoint> corners, const std::optional<ChartColor>& fill) {
    ChartPath path = polygon_path(corners, fill.value_or(ChartColor{1, 1, 1, 0}), edge, 0.5);
    if (!fill) path.fill.reset();
    out.push_back(std::move(path));
  };
  // The back wall, the side wall and the floor: the faces of the plot's
  // box whose inside the eye sees.
  const std::vector<ChartPoint> c = box_corners(p, {f.x, f.x + f.width, f.y + f.height, f.y, 0, d});
  const std::vector<ChartPoint> back = face_corners(c, BoxFace::Back);
  wall(!p.turned || !outside_seen(back) ? back : face_corners(c, BoxFace::Front), fills.back);
  wall(face_corners(c, side_wall_left(p) ? BoxFace::Left : BoxFace::Right), fills.side);
  wall(face_corners(c, BoxFace::Bottom), fills.floor);
  return out;
}

void gridlines_on_walls(const DepthProjection& p, std::vector<ChartPath>& gridlines) {
  std::vector<ChartPath> out;
  const PlotRect& f = p.front;
  const double d = p.depth;
  const double side_x = side_wall_left(p) ? f.x : f.x + f.width;
  for (ChartPath& line : gridlines) {
    const std::vector<ChartPoint> ends = path_corners(line.segments);
    if (ends.size() != 2) {
      out.push_back(std::move(line));
      continue;
    }
    ChartPath back = line, side = line;
    if (std::fabs(ends[0].y - ends[1].y) < 1e-9) {
      // A value gridline runs along the side wall and across the back.
      const ChartPoint at{side_x, ends[0].y};
      side.segments = polyline_path({project_depth(p, at, 0), project_depth(p, at, d)}, false);
      back.segments = polyline_path({project_depth(p, {f.x, ends[0].y}, d), project_depth(p, {f.x + f.width, ends[0].y}, d)},
                                    false);
      out.push_back(std::move(side));
      out.push_back(std::move(back));
    } else {
      // A category gridline runs up the back and across the floor.
      const double x = ends[0].x;
      back.segments = polyline_path({project_depth(p, {x, f.y + f.height}, d), project_depth(p, {x, f.y}, d)}, false);
      side.segments = polyline_path({project_depth(p, {x, f.y + f.height}, 0), project_depth(p, {x, f.y + f.height}, d)}, false);
      out.push_back(std::move(side));
      out.push_back(std::move(back));
    }
  }
  gridlines = std::move(out);
}

void emit_depth_bar(const DepthProjection& p, const BarRectangle& bar, bool columns, double z0, double z1,
                    std::string_view shape, const ChartColor& colour, const std::optional<LinePaint>& outline,
                    std::vector<ChartPath>& out, double base_scale, double tip_scale) {
  std::optional<ChartColor> stroke;
  double width = 0;
  if (outline && !outline->hidden) {
    stroke = ChartColor{outline->red, outline->green, outline->blue, outline->alpha};
    width = outline->width > 0 ? outline->width : 0.75;
  }
  const PlotRect& r = bar.rect;
  // The base and the tip of the bar, each a rectangle across its width
  // and depth; a cone or pyramid narrows toward its tip.
  const bool narrows = shape.starts_with("cone") || shape.starts_with("pyramid");
  const bool round = shape.starts_with("cone") || shape == "cylinder";
  const double base_keep = narrows ? std::clamp(base_scale, 0.0, 1.0) : 1;
  const double tip_keep = narrows ? (tip_scale < 0 ? 0 : std::clamp(tip_scale, 0.0, 1.0)) : 1;
  const double zm = (z0 + z1) / 2;
  auto at = [&](double along, double across, double z) {
    // `along` runs from base (0) to tip (1), `across` over the bar's width.
    const double x = columns ? r.x + across * r.width : bar.base.x + (bar.tip.x - bar.base.x) * along;
    const double y = columns ? bar.base.y + (bar.tip.y - bar.base.y) * along : r.y + across * r.height;
    return project_depth(p, {x, y}, z);
  };
  if (round) {
    // An ellipse at the base and at the tip, joined by their outer sides.
    const int n = 24;
    auto ring = [&](double along, double scale) {
      std::vector<ChartPoint> pts;
      for (int i = 0; i < n; ++i) {
        const double t = kTwoPi * i / n;
        const double across = 0.5 + 0.5 * scale * std::cos(t);
        const double z = zm + (z1 - z0) / 2 * scale * std::sin(t);
        pts.push_back(at(along, across, z));
      }
      return pts;
    };
    const std::vector<ChartPoint> base = ring(0, base_keep), tip = ring(1, tip_keep);
    std::vector<ChartPoint> both = base;
    both.insert(both.end(), tip.begin(), tip.end());
    // The body: the outline of both rings (their convex hull).
    const std::vector<ChartPoint> h = convex_hull(std::move(both));
    out.push_back(polygon_path(h, shaded(colour, 0.85), stroke, width));
    if (tip_keep > 0) out.push_back(polygon_path(tip, shaded(colour, 1.15), stroke, width));
    return;
  }
  if (p.turned) {
    // Turned, the faces whose outside the eye sees; a pyramid's sides meet
    // at the middle of its tip.
    const double x0 = columns ? r.x : std::min(bar.base.x, bar.tip.x);
    const double x1 = columns ? r.x + r.width : std::max(bar.base.x, bar.tip.x);
    const double yb = columns ? std::max(bar.base.y, bar.tip.y) : r.y + r.height;
    const double yt = columns ? std::min(bar.base.y, bar.tip.y) : r.y;
    std::vector<ChartPoint> c = box_corners(p, {x0, x1, yb, yt, z0, z1});
    if (narrows) {
      // Each end's corners drawn in toward the bar's middle line.
      const bool tip_high = columns ? bar.tip.y <= bar.base.y : bar.tip.x >= bar.base.x;
      const double xm = (x0 + x1) / 2, ym = (yb + yt) / 2;
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
          for (int k = 0; k < 2; ++k) {
            const bool at_tip = (columns ? j : i) == (tip_high ? 1 : 0);
            const double keep = at_tip ? tip_keep : base_keep;
            const double x = i ? x1 : x0, y = j ? yt : yb, z = k ? z1 : z0;
            const ChartPoint q = columns ? ChartPoint{xm + (x - xm) * keep, y} : ChartPoint{x, ym + (y - ym) * keep};
            c[i * 4 + j * 2 + k] = project_depth(p, q, zm + (z - zm) * keep);
          }
    }
    const std::pair<BoxFace, double> faces[] = {{BoxFace::Back, 1},    {BoxFace::Bottom, 1.2}, {BoxFace::Left, 0.75},
                                                {BoxFace::Right, 0.75}, {BoxFace::Top, 1.2},    {BoxFace::Front, 1}};
    for (const auto& [face, shade] : faces) {
      std::vector<ChartPoint> q = face_corners(c, face);
      if (outside_seen(q)) out.push_back(polygon_path(q, shaded(colour, shade), stroke, width));
    }
    return;
  }
  const double inset = (1 - tip_keep) / 2, base_inset = (1 - base_keep) / 2;
  // The eight corners: base (b) and tip (t), front (f) and back (k), low
  // and high side across the width.
  const double zb0 = z0 + (zm - z0) * base_inset * 2, zb1 = z1 - (z1 - zm) * base_inset * 2;
  const ChartPoint bf0 = at(0, base_inset, zb0), bf1 = at(0, 1 - base_inset, zb0), bk0 = at(0, base_inset, zb1),
                   bk1 = at(0, 1 - base_inset, zb1);
  const double zt0 = z0 + (zm - z0) * inset * 2, zt1 = z1 - (z1 - zm) * inset * 2;
  const ChartPoint tf0 = at(1, inset, zt0), tf1 = at(1, 1 - inset, zt0), tk0 = at(1, inset, zt1),
                   tk1 = at(1, 1 - inset, zt1);
  // The faces seen from the front, the side the view turns to and the
  // tip's end (for a column, its top when it rises).
  const bool rises = columns ? bar.tip.y <= bar.base.y : bar.tip.x >= bar.base.x;
  const bool right = p.across >= 0;
  std::vector<ChartPath> faces;
  if (columns) {
    faces.push_back(polygon_path(right ? std::vector{bf1, bk1, tk1, tf1} : std::vector{bf0, bk0, tk0, tf0},
                                 shaded(colour, 0.75), stroke, width));
    if (rises) faces.push_back(polygon_path({tf0, tf1, tk1, tk0}, shaded(colour, 1.2), stroke, width));
    else faces.push_back(polygon_path({bf0, bf1, bk1, bk0}, shaded(colour, 1.2), stroke, width));
  } else {
    // A bar's top edge is at the low side across (its rectangle's top).
    faces.push_back(polygon_path(p.up >= 0 ? std::vector{bf0, bk0, tk0, tf0} : std::vector{bf1, bk1, tk1, tf1},
                                 shaded(colour, 1.2), stroke, width));
    faces.push_back(polygon_path(rises == right ? std::vector{tf0, tf1, tk1, tk0} : std::vector{bf0, bf1, bk1, bk0},
                                 shaded(colour, 0.75), stroke, width));
    if (p.up < 0) std::swap(faces[0], faces[1]);
  }
  for (ChartPath& face : faces) out.push_back(std::move(face));
  out.push_back(polygon_path({bf0, bf1, tf1, tf0}, colour, stroke, width));
}

ChartResult<std::vector<ChartPath>> depth_category_marks(const PlotFamily& family, const DepthProjection& p,
                                                         DisplayBlanksAs blanks, const FamilyAxisScales& scales,
                                                         const ChartPalette& palette, double filled) {
  KAVLO_TRY_ASSIGN(auto cp, category_points(family, blanks, scales));
  const bool area = family.kind == PlotFamilyKind::Area;
  const bool rows = !area || family.grouping == LineGrouping::Standard;
  const std::size_t n = cp.points.size();
  const double row = p.depth / static_cast<double>(rows ? std::max<std::size_t>(n, 1) : 1);
  const double body = row * filled;
  std::vector<ChartPath> out;
  for (std::size_t step = 0; step < n; ++step) {
    // Far rows first; stacked areas in their order.
    const std::size_t k = rows ? n - 1 - step : step;
    if (k >= palette.series.size()) continue;
    const ChartColor colour =
        !area && k < palette.lines.size() ? palette.lines[k] : palette.series[k];
    const double z0 = (rows ? static_cast<double>(k) : 0) * row + (row - body) / 2, z1 = z0 + body;
    const auto& points = cp.points[k];
    // Each run of neighbouring categories is one ribbon or slab.
    std::size_t start = 0;
    while (start < points.size()) {
      std::size_t end = start + 1;
      while (end < points.size() && points[end].index == points[end - 1].index + 1) ++end;
      std::vector<std::pair<std::uint32_t, double>> tops, bases;
      for (std::size_t i = start; i < end; ++i) {
        tops.emplace_back(points[i].index, points[i].top);
        bases.emplace_back(points[i].index, area ? points[i].base : points[i].top);
      }
      start = end;
      KAVLO_TRY_ASSIGN(auto top, map_category_points(tops, cp.count, scales.category_reversed, p.front, cp.range,
                                                     scales.categories_on_ticks));
      KAVLO_TRY_ASSIGN(auto base, map_category_points(bases, cp.count, scales.category_reversed, p.front, cp.range,
                                                      scales.categories_on_ticks));
      for (std::size_t i = 0; i + 1 < top.size(); ++i)
        out.push_back(polygon_path({project_depth(p, top[i], z0), project_depth(p, top[i + 1], z0),
                                    project_depth(p, top[i + 1], z1), project_depth(p, top[i], z1)},
                                   shaded(colour, area ? 1.2 : 1.0), shaded(colour, 0.8), 0.5));
      if (!area || top.empty()) continue;
      const ChartPoint last_top = top.back(), last_base = base.back();
      out.push_back(polygon_path({project_depth(p, last_top, z0), project_depth(p, last_base, z0),
                                  project_depth(p, last_base, z1), project_depth(p, last_top, z1)},
                                 shaded(colour, 0.75)));
      std::vector<ChartPoint> face;
      for (const ChartPoint& q : top) face.push_back(project_depth(p, q, z0));
      for (auto it = base.rbegin(); it != base.rend(); ++it) face.push_back(project_depth(p, *it, z0));
      out.push_back(polygon_path(face, colour));
    }
  }
  return out;
}

std::vector<ChartLabel> depth_axis_labels(const DepthProjection& p, const std::vector<std::string>& names,
                                          const ChartTextStyle& style) {
  std::vector<ChartLabel> out;
  if (names.empty()) return out;
  const PlotRect& f = p.front;
  // Beside the floor's edge on the side the depth runs to, each name at
  // the middle of its row, the first row at the front.
  const bool right = p.across >= 0;
  const double edge = right ? f.x + f.width : f.x;
  const double row = p.depth / static_cast<double>(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) {
    const ChartPoint at = project_depth(p, {edge, f.y + f.height}, (static_cast<double>(k) + 0.5) * row);
    out.push_back(chart_label(names[k], style, at.x + (right ? 6 : -6), at.y + style.size * 0.8,
                              right ? LabelAlign::Start : LabelAlign::End));
  }
  return out;
}

namespace {

// A point of the flat disc in the eye's frame: x right, y up, z away.
EyePoint pie_eye(const PieDepthView& v, ChartPoint flat, double down) {
  const double cx = v.disc.x + v.disc.width / 2, cy = v.disc.y + v.disc.height / 2;
  // Turned about its middle by the spin; the flat pie's upper half lies
  // behind its middle; its top face is half the thickness above the
  // middle of the cylinder.
  const double cs = std::cos(v.spin), sn = std::sin(v.spin);
  const double dx = flat.x - cx, dy = flat.y - cy;
  const double x = dx * cs - dy * sn, z = -(dx * sn + dy * cs), y = v.thickness / 2 - down;
  const double ca = std::cos(v.tilt), sa = std::sin(v.tilt);
  return {x, y * ca + z * sa, z * ca - y * sa};
}

ChartPoint pie_picture(const PieDepthView& v, const EyePoint& e) { return on_picture_plane(v.distance, e); }

}  // namespace

PieDepthView make_pie_depth_view(const DepthLook& look, const PlotRect& plot, double explosion) {
  PieDepthView v;
  const double side = std::max(std::min(plot.width, plot.height), 1e-6);
  v.disc = {plot.x + (plot.width - side) / 2, plot.y + (plot.height - side) / 2, side, side};
  v.tilt = std::clamp(look.rot_x, 10.0, 90.0) * kDepthDegree;
  v.spin = std::clamp(look.rot_y, 0.0, 360.0) * kDepthDegree;
  // The rim is a tenth of the diameter deep at a height percent of 100.
  v.thickness = side * 0.1 * look.height_percent / 100;
  const double view = std::clamp(look.perspective, 0.0, 240.0) / 2 * kDepthDegree;
  const double radius = std::sqrt(side * side + v.thickness * v.thickness) / 2;
  if (!look.right_angles && view > 0.5 * kDepthDegree)
    v.distance = std::max(radius / std::tan(view / 2), radius * 1.5);
  double u0 = 1e300, u1 = -1e300, w0 = 1e300, w1 = -1e300;
  const double cx = v.disc.x + side / 2, cy = v.disc.y + side / 2;
  for (int i = 0; i < 72; ++i) {
    const double a = kTwoPi * i / 72;
    for (const double down : {0.0, v.thickness}) {
      const ChartPoint q = pie_picture(v, pie_eye(v, {cx + side / 2 * std::cos(a), cy + side / 2 * std::sin(a)}, down));
      u0 = std::min(u0, q.x), u1 = std::max(u1, q.x), w0 = std::min(w0, q.y), w1 = std::max(w1, q.y);
    }
  }
  // The pie keeps a margin within its plot, as the 3-D view's box does not.
  v.scale = 0.93 * std::min(plot.width / std::max(u1 - u0, 1e-9), plot.height / std::max(w1 - w0, 1e-9));
  v.offset_x = plot.x + (plot.width - (u1 - u0) * v.scale) / 2 - u0 * v.scale;
  v.offset_y = plot.y + (plot.height - (w1 - w0) * v.scale) / 2 + w1 * v.scale;
  v.bounds = {plot.x + (plot.width - (u1 - u0) * v.scale) / 2, plot.y + (plot.height - (w1 - w0) * v.scale) / 2,
              (u1 - u0) * v.scale, (w1 - w0) * v.scale};
  // The pie itself shrinks within the fitted disc by its farthest slice.
  const double small = side / (1 + std::clamp(explosion, 0.0, 400.0) / 100);
  v.disc = {cx - small / 2, cy - small / 2, small, small};
  return v;
}

void explode_pie_slices(PieDepthView& v, const std::vector<PieSlice>& slices, const std::vector<SeriesLook>& looks) {
  v.standouts.clear();
  for (const PieSlice& s : slices) {
    if (s.series >= looks.size()) continue;
    const SeriesLook& look = looks[s.series];
    const auto point = look.point_explosions.find(s.point_index);
    const double percent = point != look.point_explosions.end() ? point->second : look.explosion;
    if (percent > 0) v.standouts.push_back({s.start_angle, s.end_angle, v.disc.width / 2 * percent / 100});
  }
}

namespace {

// How far a point of the flat pie at `angle` from its middle moves with
// its slice.
ChartPoint standout_at(const PieDepthView& v, double angle) {
  for (const PieDepthView::Standout& s : v.standouts) {
    const double a = s.start + std::fmod(std::fmod(angle - s.start, kTwoPi) + kTwoPi, kTwoPi);
    if (a <= s.end + 1e-9) {
      const double m = (s.start + s.end) / 2;
      return {s.distance * std::cos(m), s.distance * std::sin(m)};
    }
  }
  return {0, 0};
}

ChartPoint standout_of(const PieDepthView& v, const PieSlice& slice) {
  return standout_at(v, (slice.start_angle + slice.end_angle) / 2);
}

}  // namespace

ChartPoint project_pie(const PieDepthView& v, ChartPoint flat, double down) {
  const ChartPoint q = pie_picture(v, pie_eye(v, flat, down));
  return {v.offset_x + q.x * v.scale, v.offset_y - q.y * v.scale};
}

std::vector<ChartPath> pie_depth_marks(const PieDepthView& v, const std::vector<PieSlice>& slices,
                                       const ChartPalette& palette, std::vector<ChartPath> flat_marks) {
  std::vector<ChartPath> out;
  const double cx = v.disc.x + v.disc.width / 2, cy = v.disc.y + v.disc.height / 2;
  const double r = v.disc.width / 2;
  // The front half of the rim shows (angles 0 to pi, y downward), nearest
  // the front last.
  std::vector<const PieSlice*> order;
  for (const PieSlice& s : slices) order.push_back(&s);
  auto distance = [&](const PieSlice* s) {
    return std::fabs(std::remainder((s->start_angle + s->end_angle) / 2 + v.spin - kHalfPi, kTwoPi));
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](const PieSlice* a, const PieSlice* b) { return distance(a) > distance(b); });
  for (const PieSlice* s : order) {
    auto colour = point_colour(palette, s->series, s->point_index);
    if (!colour) continue;
    const ChartPoint off = standout_of(v, *s);
    const double sx = cx + off.x, sy = cy + off.y;
    if (off.x != 0 || off.y != 0) {
      // A slice standing out shows the cut faces along its sides.
      for (const double a : {s->start_angle, s->end_angle})
        out.push_back(polygon_path({project_pie(v, {sx, sy}), project_pie(v, {sx + r * std::cos(a), sy + r * std::sin(a)}),
                                    project_pie(v, {sx + r * std::cos(a), sy + r * std::sin(a)}, v.thickness),
                                    project_pie(v, {sx, sy}, v.thickness)},
                                   shaded(*colour, 0.8)));
    }
    // The part of the slice's side that the spin brings to the front
    // half, in the flat pie's angles.
    for (int turn = -1; turn <= 2; ++turn) {
      const double lo = std::max(s->start_angle, turn * kTwoPi - v.spin),
                   hi = std::min(s->end_angle, turn * kTwoPi + kHalfPi * 2 - v.spin);
      if (hi <= lo) continue;
      std::vector<ChartPoint> band;
      const int n = std::max(2, static_cast<int>(std::ceil((hi - lo) / 0.05)));
      for (int i = 0; i <= n; ++i) {
        const double a = lo + (hi - lo) * i / n;
        band.push_back(project_pie(v, {sx + r * std::cos(a), sy + r * std::sin(a)}));
      }
      for (int i = n; i >= 0; --i) {
        const double a = lo + (hi - lo) * i / n;
        band.push_back(project_pie(v, {sx + r * std::cos(a), sy + r * std::sin(a)}, v.thickness));
      }
      out.push_back(polygon_path(band, shaded(*colour, 0.7)));
    }
  }
  // The top face: every flat point projected (a curve by its points, which
  // stays close for the short arcs the slices are drawn with).
  for (std::size_t m = 0; m < flat_marks.size(); ++m) {
    ChartPath& path = flat_marks[m];
    // The marks are the slices', one each, in order.
    const ChartPoint off = m < slices.size() && flat_marks.size() == slices.size() ? standout_of(v, slices[m]) : ChartPoint{};
    for (PathSegment& seg : path.segments) {
      const std::size_t n = seg.kind == SegmentKind::Cubic ? 3 : seg.kind == SegmentKind::ClosePath ? 0 : 1;
      for (std::size_t k = 0; k < n; ++k) {
        const ChartPoint q = project_pie(v, {seg.points[k].x + off.x, seg.points[k].y + off.y});
        seg.points[k].x = q.x;
        seg.points[k].y = q.y;
      }
    }
    out.push_back(std::move(path));
  }
  return out;
}

void project_pie_labels(const PieDepthView& v, std::vector<ChartLabel>& labels, std::size_t from, std::size_t to) {
  to = std::min(to, labels.size());
  std::size_t k = from;
  while (k < to) {
    // A label's lines: the labels after it at its x, one line below each other.
    std::size_t end = k + 1;
    while (end < to && labels[end].x == labels[k].x && labels[end].align == labels[k].align &&
           std::fabs(labels[end].y - labels[end - 1].y - labels[k].size * 1.2) < 1e-6)
      ++end;
    const double middle = (labels[k].y + labels[end - 1].y) / 2;
    const double cx = v.disc.x + v.disc.width / 2, cy = v.disc.y + v.disc.height / 2;
    const ChartPoint off = standout_at(v, std::atan2(middle - cy, labels[k].x - cx));
    const ChartPoint q = project_pie(v, {labels[k].x + off.x, middle + off.y});
    for (std::size_t m = k; m < end; ++m) {
      labels[m].x = q.x;
      labels[m].y = q.y + (labels[m].y - middle);
    }
    k = end;
  }
}

}  // namespace kavlo::chart
