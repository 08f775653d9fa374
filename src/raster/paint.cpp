// Painting a page's display list: paths with their fills and strokes,
// lines, solid rectangles, gradients limited to their extent, colour grids,
// transform groups with clips, opacity layers and box-blurred shadows.
// What cannot be painted is skipped; only an exhausted pixel budget, a
// surface Cairo cannot make or nesting beyond the bound fail the page.
//
// Clips are Cairo's own (anti-aliased, intersected as groups nest). A layer
// covers only the pixels its clip lets through: it is a surface of that box
// placed by its device offset, so every context keeps the page's pixel
// coordinates.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "base/limits.h"
#include "raster/painter.h"
#include "scene/paint.h"

namespace kavlo::raster::detail {

namespace {

using scene::PathSegment;
using scene::PathSegmentKind;

constexpr float kMaxF32 = std::numeric_limits<float>::max();

float f32(double v) { return static_cast<float>(v); }

bool finite_f32(double v) { return std::isfinite(f32(v)); }

// --- Paths

// Feeds segments to the context's path with the rules of the page model:
// a MoveTo after a MoveTo replaces it; a LineTo or CubicTo with no open
// subpath starts one at the previous subpath's first point, or at (0, 0);
// Close is ignored on an empty path or after a Close. False (and the path
// cleared) when the points are not all finite or nothing but MoveTos came.
bool build_raster_path(cairo_t* cr, const std::vector<PathSegment>& segments) {
  cairo_new_path(cr);
  for (const auto& s : segments) {
    const int n = s.kind == PathSegmentKind::Move || s.kind == PathSegmentKind::Line ? 1
                  : s.kind == PathSegmentKind::Cubic                                 ? 3
                                                                                       : 0;
    for (int i = 0; i < n; ++i)
      if (!finite_f32(s.points[i].x) || !finite_f32(s.points[i].y)) return false;
  }
  bool open = false;       // a subpath takes segments
  bool have_start = false;  // a subpath was begun
  bool drawn = false;      // a segment other than MoveTo
  bool last_close = false;
  bool empty = true;
  double start_x = 0, start_y = 0;
  for (const auto& s : segments) {
    switch (s.kind) {
      case PathSegmentKind::Move:
        start_x = f32(s.points[0].x);
        start_y = f32(s.points[0].y);
        cairo_move_to(cr, start_x, start_y);
        open = have_start = true;
        last_close = false;
        empty = false;
        break;
      case PathSegmentKind::Line:
      case PathSegmentKind::Cubic:
        if (!open) {
          if (!have_start) start_x = start_y = 0;
          cairo_move_to(cr, start_x, start_y);
          open = have_start = true;
        }
        if (s.kind == PathSegmentKind::Line) {
          cairo_line_to(cr, f32(s.points[0].x), f32(s.points[0].y));
        } else {
          cairo_curve_to(cr, f32(s.points[0].x), f32(s.points[0].y), f32(s.points[1].x), f32(s.points[1].y),
                         f32(s.points[2].x), f32(s.points[2].y));
        }
        drawn = true;
        last_close = false;
        empty = false;
        break;
      case PathSegmentKind::ClosePath:
        if (empty || last_close) break;
        cairo_close_path(cr);
        open = false;
        last_close = true;
        break;
    }
  }
  if (!drawn) {
    cairo_new_path(cr);
    return false;
  }
  return true;
}

// The length of the segments' control polygon, in item units.
double polygon_length(const std::vector<PathSegment>& segments) {
  double length = 0, x = 0, y = 0, sx = 0, sy = 0;
  for (const auto& s : segments) {
    auto to = [&](double nx, double ny) {
      length += std::hypot(nx - x, ny - y);
      x = nx;
      y = ny;
    };
    switch (s.kind) {
      case PathSegmentKind::Move:
        x = sx = s.points[0].x;
        y = sy = s.points[0].y;
        break;
      case PathSegmentKind::Line: to(s.points[0].x, s.points[0].y); break;
      case PathSegmentKind::Cubic:
        for (int i = 0; i < 3; ++i) to(s.points[i].x, s.points[i].y);
        break;
      case PathSegmentKind::ClosePath: to(sx, sy); break;
    }
  }
  return length;
}

// The dash rule: an even count of at least two entries, each >= 0, whose sum
// is finite and above zero; entries as f32.
std::optional<std::vector<double>> usable_dash(std::span<const double> dash, double path_length) {
  if (dash.size() < 2 || dash.size() % 2 != 0) return std::nullopt;
  std::vector<double> out;
  out.reserve(dash.size());
  double sum = 0;
  for (double d : dash) {
    const float v = f32(d);
    if (!(v >= 0)) return std::nullopt;
    out.push_back(v);
    sum += v;
  }
  if (!std::isfinite(sum) || !(sum > 0)) return std::nullopt;
  if (!(path_length / sum <= base::kMaxDashPeriods)) return std::nullopt;
  return out;
}

// --- Shaders

struct PreparedStop {
  float offset, r, g, b, a;
};

float clamp01(double v) { return std::isnan(v) ? 0.0f : f32(std::clamp(v, 0.0, 1.0)); }

std::vector<PreparedStop> prepare_raster_stops(const std::vector<scene::GradientStop>& stops) {
  struct Entry {
    double offset;
    const scene::GradientStop* stop;
  };
  std::vector<Entry> entries;
  entries.reserve(stops.size());
  for (const auto& s : stops) entries.push_back({std::isnan(s.offset) ? 0.0 : std::clamp(s.offset, 0.0, 1.0), &s});
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return std::strong_order(a.offset, b.offset) < 0; });
  // Stops that share an offset all stay, in list order: the shader paints
  // the earlier colour up to the offset and the later one after it.
  std::vector<scene::GradientStop> sorted;
  sorted.reserve(entries.size());
  for (const auto& e : entries) {
    const auto& s = *e.stop;
    scene::GradientStop p{0, 0, 0, 0, e.offset};
    if (!std::isnan(s.red) && !std::isnan(s.green) && !std::isnan(s.blue) && !std::isnan(s.alpha))
      p = {clamp01(s.red), clamp01(s.green), clamp01(s.blue), clamp01(s.alpha), e.offset};
    sorted.push_back(p);
  }
  // Cairo mixes colour and opacity apart: stops that fade in or out are
  // resampled so that the colours mix as if premultiplied.
  std::vector<PreparedStop> out;
  out.reserve(entries.size());
  for (const scene::GradientStop& s : scene::straight_alpha_stops(sorted))
    out.push_back(PreparedStop{std::clamp(f32(s.offset), 0.0f, 1.0f), f32(s.red), f32(s.green), f32(s.blue),
                               f32(s.alpha)});
  return out;
}

PatternHandle solid_pattern(double r, double g, double b, double a) {
  return PatternHandle(cairo_pattern_create_rgba(r, g, b, a));
}

PatternHandle stop_color(const PreparedStop& s) { return solid_pattern(s.r, s.g, s.b, s.a); }

void add_stops(cairo_pattern_t* p, const std::vector<PreparedStop>& stops) {
  for (const auto& s : stops) cairo_pattern_add_color_stop_rgba(p, s.offset, s.r, s.g, s.b, s.a);
}

// The colour-grid pixmap: one premultiplied pixel per cell; none when the
// grid fails its checks or a colour byte exceeds its alpha.
std::optional<OwnedSurface> color_grid_pixmap(PaintState& state, const scene::ColorGridPaint& grid) {
  const std::uint64_t cells = std::uint64_t{grid.width} * grid.height;
  if (grid.width == 0 || grid.height == 0 || cells > base::kMaxColorGridCells || grid.cells.size() != cells)
    return std::nullopt;
  if (!std::isfinite(grid.x) || !std::isfinite(grid.y) || !std::isfinite(grid.rect_width) ||
      !std::isfinite(grid.rect_height) || !(grid.rect_width > 0) || !(grid.rect_height > 0))
    return std::nullopt;
  auto in01 = [](double v) { return std::isfinite(v) && v >= 0 && v <= 1; };
  for (const auto& c : grid.cells)
    if (!in01(c.red) || !in01(c.green) || !in01(c.blue) || !in01(c.alpha)) return std::nullopt;
  auto surface = make_surface(state.budget, grid.width, grid.height);
  if (!surface) {
    state.failed = true;
    return std::nullopt;
  }
  cairo_surface_t* s = surface->surface.get();
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  auto byte = [](double v) { return static_cast<std::uint32_t>(std::clamp(std::round(v), 0.0, 255.0)); };
  for (std::uint32_t row = 0; row < grid.height; ++row) {
    auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(row) * stride);
    for (std::uint32_t col = 0; col < grid.width; ++col) {
      const auto& c = grid.cells[static_cast<std::size_t>(row) * grid.width + col];
      const std::uint32_t a = byte(c.alpha * 255);
      const std::uint32_t r = byte(c.red * a), g = byte(c.green * a), b = byte(c.blue * a);
      if (r > a || g > a || b > a) return std::nullopt;
      line[col] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  cairo_surface_mark_dirty(s);
  return surface;
}

// The shader of a paint, or none (nothing is painted). `grid` receives the
// colour-grid pixmap the pattern refers to.
PatternHandle make_raster_shader(PaintState& state, const scene::Paint& paint, std::optional<OwnedSurface>& grid) {
  if (const auto* solid = std::get_if<scene::SolidPaint>(&paint))
    return solid_pattern(color_byte(solid->red), color_byte(solid->green), color_byte(solid->blue),
                         color_byte(solid->alpha));
  if (const auto* linear = std::get_if<scene::LinearGradientPaint>(&paint)) {
    const auto stops = prepare_raster_stops(linear->stops);
    if (stops.empty()) return nullptr;
    if (stops.size() == 1) return stop_color(stops.front());
    const float x0 = f32(linear->start.x), y0 = f32(linear->start.y);
    const float x1 = f32(linear->end.x), y1 = f32(linear->end.y);
    const double distance = std::hypot(double{x1} - x0, double{y1} - y0);
    if (!std::isfinite(distance)) return nullptr;
    if (distance < 1.0 / 32768) return stop_color(stops.back());
    PatternHandle p(cairo_pattern_create_linear(x0, y0, x1, y1));
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_PAD);
    add_stops(p.get(), stops);
    return p;
  }
  if (const auto* radial = std::get_if<scene::RadialGradientPaint>(&paint)) {
    const auto stops = prepare_raster_stops(radial->stops);
    const float radius = f32(radial->radius);
    const float fx = f32(radial->start.x), fy = f32(radial->start.y);
    const float cx = f32(radial->end.x), cy = f32(radial->end.y);
    if (stops.empty() || !(radius >= 0) || !std::isfinite(radius) || !std::isfinite(fx) || !std::isfinite(fy) ||
        !std::isfinite(cx) || !std::isfinite(cy))
      return nullptr;
    const bool centred = std::hypot(double{fx} - cx, double{fy} - cy) < 1.0 / 32768;
    if (radius < 1.0f / 32768 && centred) return nullptr;
    if (stops.size() == 1) return stop_color(stops.front());
    PatternHandle p(cairo_pattern_create_radial(fx, fy, 0, cx, cy, radius));
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_PAD);
    add_stops(p.get(), stops);
    return p;
  }
  if (const auto* cells = std::get_if<scene::ColorGridPaint>(&paint)) {
    grid = color_grid_pixmap(state, *cells);
    if (!grid) return nullptr;
    PatternHandle p(cairo_pattern_create_for_surface(grid->surface.get()));
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p.get(), CAIRO_FILTER_NEAREST);
    // Pattern pixels to item space: scale by the cell size, then move to
    // the grid's corner; Cairo wants the inverse.
    cairo_matrix_t m;
    cairo_matrix_init(&m, f32(cells->rect_width / cells->width), 0, 0, f32(cells->rect_height / cells->height),
                      f32(cells->x), f32(cells->y));
    if (!usable_matrix(m) || cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_pattern_set_matrix(p.get(), &m);
    return p;
  }
  return nullptr;
}

// --- Gradient extent

// The region a gradient may paint when it does not extend both ways: for a
// linear gradient the band between its ends (widened past an end it extends
// beyond), across the whole page; for a radial one without extension its end
// circle. Appended to the context's path under `m`; false when there is no
// such limit.
bool gradient_extent_path(cairo_t* cr, const PaintState& state, const scene::Paint& paint,
                          const cairo_matrix_t& m) {
  if (const auto* linear = std::get_if<scene::LinearGradientPaint>(&paint)) {
    if (linear->extend_start && linear->extend_end) return false;
    const float px = f32(linear->start.x), py = f32(linear->start.y);
    const float vx = f32(linear->end.x) - px, vy = f32(linear->end.y) - py;
    const float l2 = vx * vx + vy * vy;
    if (!std::isfinite(l2) || l2 <= 1.1920929e-7f) return false;
    cairo_matrix_t inverse = m;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
    const float length = std::sqrt(l2);
    const float nx = -vy / length, ny = vx / length;
    const double w = state.width, h = state.height;
    const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    double tmin = std::numeric_limits<double>::infinity(), tmax = -tmin, smin = tmin, smax = -tmin;
    for (const auto& corner : corners) {
      double x = corner[0], y = corner[1];
      cairo_matrix_transform_point(&inverse, &x, &y);
      const double t = ((x - px) * vx + (y - py) * vy) / l2;
      const double s = (x - px) * nx + (y - py) * ny;
      tmin = std::min(tmin, t);
      tmax = std::max(tmax, t);
      smin = std::min(smin, s);
      smax = std::max(smax, s);
    }
    const double lo = linear->extend_start ? tmin - 1 : 0;
    const double hi = linear->extend_end ? tmax + 1 : 1;
    const double s0 = smin - 1, s1 = smax + 1;
    auto at = [&](double t, double s, double& x, double& y) {
      x = px + t * vx + s * nx;
      y = py + t * vy + s * ny;
    };
    double pts[4][2];
    at(lo, s0, pts[0][0], pts[0][1]);
    at(hi, s0, pts[1][0], pts[1][1]);
    at(hi, s1, pts[2][0], pts[2][1]);
    at(lo, s1, pts[3][0], pts[3][1]);
    for (const auto& p : pts)
      if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
    if (!set_matrix(cr, m)) return false;
    cairo_new_path(cr);
    cairo_move_to(cr, pts[0][0], pts[0][1]);
    for (int i = 1; i < 4; ++i) cairo_line_to(cr, pts[i][0], pts[i][1]);
    cairo_close_path(cr);
    return true;
  }
  if (const auto* radial = std::get_if<scene::RadialGradientPaint>(&paint)) {
    if (radial->extend_end) return false;
    const double cx = f32(radial->end.x), cy = f32(radial->end.y), r = f32(radial->radius);
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r)) return false;
    if (!set_matrix(cr, m)) return false;
    const double k = 0.5522847498307936 * r;
    cairo_new_path(cr);
    cairo_move_to(cr, cx + r, cy);
    cairo_curve_to(cr, cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    cairo_curve_to(cr, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    cairo_curve_to(cr, cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    cairo_curve_to(cr, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    cairo_close_path(cr);
    return true;
  }
  return false;
}

cairo_fill_rule_t fill_rule(std::uint8_t rule) {
  return rule == scene::kFillEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

// Thin strokes along the axes, as PDF rasterisers draw them (stroke
// adjustment): under a matrix without rotation or skew, a current path made
// only of straight segments that run along the axes, stroked `device_width`
// pixels wide (below one pixel), is moved so that every point lies on the
// centre of the pixel row and column the stroke falls in; drawn one pixel
// wide, a thin rule then covers one row or column of whole pixels instead of
// two half-covered ones. On success the current path is in device space, the
// matrix is the identity and true is returned; otherwise nothing changes.
bool snap_thin_axis_stroke(cairo_t* cr, const cairo_matrix_t& m, double device_width) {
  constexpr double kAxisTolerance = 1e-6;
  if (m.xy != 0 || m.yx != 0 || !(device_width > 0 && device_width < 1)) return false;
  cairo_path_t* path = cairo_copy_path(cr);
  if (!path || path->status != CAIRO_STATUS_SUCCESS || path->num_data == 0) {
    if (path) cairo_path_destroy(path);
    return false;
  }
  struct Node {
    double x = 0, y = 0;
    cairo_path_data_type_t type = CAIRO_PATH_MOVE_TO;
  };
  std::vector<Node> nodes;
  bool straight = true;
  double start_x = 0, start_y = 0, last_x = 0, last_y = 0;
  auto along_axis = [](double x0, double y0, double x1, double y1) {
    return std::abs(x1 - x0) <= kAxisTolerance || std::abs(y1 - y0) <= kAxisTolerance;
  };
  for (int i = 0; i < path->num_data && straight; i += path->data[i].header.length) {
    const cairo_path_data_t& d = path->data[i];
    if (d.header.type == CAIRO_PATH_CURVE_TO) {
      straight = false;
    } else if (d.header.type == CAIRO_PATH_CLOSE_PATH) {
      straight = along_axis(last_x, last_y, start_x, start_y);
      nodes.push_back({start_x, start_y, CAIRO_PATH_CLOSE_PATH});
      last_x = start_x;
      last_y = start_y;
    } else {
      double x = path->data[i + 1].point.x, y = path->data[i + 1].point.y;
      cairo_user_to_device(cr, &x, &y);
      if (d.header.type == CAIRO_PATH_MOVE_TO) {
        start_x = x;
        start_y = y;
      } else {
        straight = along_axis(last_x, last_y, x, y);
      }
      nodes.push_back({x, y, d.header.type});
      last_x = x;
      last_y = y;
    }
  }
  cairo_path_destroy(path);
  if (!straight || nodes.empty()) return false;
  // The pixel whose edges the stroke's edges round to (at least one pixel).
  auto centre = [half = device_width / 2](double v) { return std::floor(v - half + 0.5) + 0.5; };
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  for (const Node& n : nodes) {
    if (n.type == CAIRO_PATH_CLOSE_PATH)
      cairo_close_path(cr);
    else if (n.type == CAIRO_PATH_MOVE_TO)
      cairo_move_to(cr, centre(n.x), centre(n.y));
    else
      cairo_line_to(cr, centre(n.x), centre(n.y));
  }
  return true;
}

// How many pixels wide a stroke of `width` falls under `m`, for the snapping
// of thin strokes; 0 for a width that draws nothing. A width of 0 is a
// hairline, the thinnest line the device shows, as PDF draws it: it is
// drawn one pixel wide and snapped like any stroke thinner than a pixel.
double stroke_device_width(const cairo_matrix_t& m, float width) {
  constexpr double kHairlinePixels = 0.5;
  if (!std::isfinite(width) || width < 0) return 0;
  if (width == 0) return kHairlinePixels;
  return bounded_stroke_width(m, width) * std::max(std::abs(m.xx), std::abs(m.yy));
}

// Whether the path set on `cr` has far more vertices than the device pixels
// it spans, as a 10,000-point line chart in a few hundred pixels has. Such a
// stroke is drawn with cairo's coarser coverage sampling: the default scan
// converter costs its sample rows times the path's edges, most of the
// raster's time for one dense polyline, while the coverage of a line that
// folds over itself many times a pixel cannot be told apart.
bool dense_stroke(cairo_t* cr, std::size_t vertices) {
  constexpr std::size_t kMinVertices = 1000;
  constexpr double kVerticesPerPixel = 4;
  if (vertices < kMinVertices) return false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  cairo_restore(cr);
  return static_cast<double>(vertices) > kVerticesPerPixel * ((x2 - x1) + (y2 - y1));
}

// Fills or strokes the path `segments` with `paint`, limited to the
// gradient's extent, under `m`. `stroke` set: stroke settings applied.
void paint_with(PaintState& state, Canvas& canvas, const std::vector<PathSegment>& segments, std::uint8_t rule,
                const scene::Paint& paint, const scene::Stroke* stroke, const cairo_matrix_t& m) {
  cairo_t* cr = canvas.cr;
  std::optional<OwnedSurface> grid;
  PatternHandle shader = make_raster_shader(state, paint, grid);
  if (!shader || cairo_pattern_status(shader.get()) != CAIRO_STATUS_SUCCESS) return;
  cairo_save(cr);
  if (gradient_extent_path(cr, state, paint, m)) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
  }
  if (set_matrix(cr, m) && build_raster_path(cr, segments)) {
    // The source is set under `m` before a thin stroke's path moves to device space.
    cairo_set_source(cr, shader.get());
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    if (stroke == nullptr) {
      cairo_set_fill_rule(cr, fill_rule(rule));
      cairo_fill(cr);
    } else {
      const float width = f32(stroke->width);
      const double device = stroke_device_width(m, width);
      const bool snapped = !stroke->dash && snap_thin_axis_stroke(cr, m, device);
      cairo_set_line_width(cr, snapped ? 1 : std::isfinite(width) && width >= 0 ? visible_stroke_width(m, width) : 0);
      cairo_set_miter_limit(cr, 4);
      cairo_set_line_cap(cr, stroke->cap == 1   ? CAIRO_LINE_CAP_ROUND
                             : stroke->cap == 2 ? CAIRO_LINE_CAP_SQUARE
                                                : CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(cr, stroke->join == 1   ? CAIRO_LINE_JOIN_ROUND
                              : stroke->join == 2 ? CAIRO_LINE_JOIN_BEVEL
                                                  : CAIRO_LINE_JOIN_MITER);
      std::optional<std::vector<double>> dash;
      if (stroke->dash) dash = usable_dash(*stroke->dash, polygon_length(segments));
      if (dash) cairo_set_dash(cr, dash->data(), static_cast<int>(dash->size()), 0);
      if (dense_stroke(cr, segments.size())) cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
      if (width >= 0) cairo_stroke(cr);
    }
  }
  cairo_new_path(cr);
  cairo_restore(cr);
}

void paint_path_item(PaintState& state, Canvas& canvas, const scene::Path& path, const cairo_matrix_t& m) {
  if (path.fill) paint_with(state, canvas, path.segments, path.fill_rule, *path.fill, nullptr, m);
  if (path.stroke) paint_with(state, canvas, path.segments, path.fill_rule, path.stroke->paint, &*path.stroke, m);
}

void paint_line(Canvas& canvas, const scene::Line& line, const cairo_matrix_t& m) {
  cairo_t* cr = canvas.cr;
  const float x0 = f32(line.start.x), y0 = f32(line.start.y), x1 = f32(line.end.x), y1 = f32(line.end.y);
  const float width = f32(line.width);
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(width) ||
      !(width >= 0))
    return;
  cairo_save(cr);
  if (set_matrix(cr, m)) {
    cairo_new_path(cr);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_set_source_rgba(cr, color_byte(line.color.red), color_byte(line.color.green), color_byte(line.color.blue),
                          color_byte(line.color.alpha));
    const double device = stroke_device_width(m, width);
    const bool snapped = !line.dash && snap_thin_axis_stroke(cr, m, device);
    cairo_set_line_width(cr, snapped ? 1 : visible_stroke_width(m, width));
    cairo_set_miter_limit(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    if (line.dash) {
      const double pair[2] = {line.dash->first, line.dash->second};
      const auto dash = usable_dash(pair, std::hypot(double{x1} - x0, double{y1} - y0));
      if (dash) cairo_set_dash(cr, dash->data(), 2, 0);
    }
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
  cairo_restore(cr);
}

void paint_solid_rect(Canvas& canvas, const scene::SolidRect& item, const cairo_matrix_t& m) {
  const float left = f32(item.rect.x), top = f32(item.rect.y);
  const float right = left + f32(item.rect.width), bottom = top + f32(item.rect.height);
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) return;
  if (!(left <= right) || !(top <= bottom) || !(right - left < kMaxF32) || !(bottom - top < kMaxF32)) return;
  cairo_t* cr = canvas.cr;
  cairo_save(cr);
  if (set_matrix(cr, m)) {
    cairo_new_path(cr);
    cairo_rectangle(cr, left, top, double{right} - left, double{bottom} - top);
    cairo_set_source_rgba(cr, color_byte(item.color.red), color_byte(item.color.green), color_byte(item.color.blue),
                          color_byte(item.color.alpha));
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_fill(cr);
  }
  cairo_new_path(cr);
  cairo_restore(cr);
}

// --- Transform groups

struct PixelBox {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) × [y0, y1)
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The page pixels the context's clip lets through.
PixelBox clip_box(cairo_t* cr, const PaintState& state) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  cairo_restore(cr);
  PixelBox box;
  auto floor_at = [](double v, double hi) { return static_cast<std::int64_t>(std::clamp(std::floor(v), 0.0, hi)); };
  auto ceil_at = [](double v, double hi) { return static_cast<std::int64_t>(std::clamp(std::ceil(v), 0.0, hi)); };
  box.x0 = floor_at(x1, state.width);
  box.y0 = floor_at(y1, state.height);
  box.x1 = ceil_at(x2, state.width);
  box.y1 = ceil_at(y2, state.height);
  return box;
}

// Applies one clip to a context; false when its path is none.
bool apply_clip(cairo_t* cr, const ClipEntry& clip) {
  if (!set_matrix(cr, clip.matrix) || !build_raster_path(cr, clip.path->segments)) {
    cairo_new_path(cr);
    return false;
  }
  cairo_set_fill_rule(cr, fill_rule(clip.path->fill_rule));
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_clip(cr);
  return true;
}

// A context over a fresh transparent surface covering `box`, with the clips
// applied; none when the budget or Cairo refuses it (the page then fails).
struct Layer {
  OwnedSurface surface;
  ContextHandle cr;
  PixelBox box;
};

// `fail` clear: a refusal leaves the page painting (the caller tries a
// smaller layer).
std::optional<Layer> make_layer(PaintState& state, const PixelBox& box, const std::vector<ClipEntry>& clips,
                                bool fail = true) {
  auto surface = make_surface(state.budget, static_cast<std::uint32_t>(box.x1 - box.x0),
                              static_cast<std::uint32_t>(box.y1 - box.y0));
  if (!surface) {
    if (fail) state.failed = true;
    return std::nullopt;
  }
  cairo_surface_set_device_offset(surface->surface.get(), -static_cast<double>(box.x0), -static_cast<double>(box.y0));
  ContextHandle cr(cairo_create(surface->surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    state.failed = true;
    return std::nullopt;
  }
  for (const auto& clip : clips) apply_clip(cr.get(), clip);
  cairo_identity_matrix(cr.get());
  return Layer{std::move(*surface), std::move(cr), box};
}

// Draws `source` (placed by its device offset) onto `target` with `opacity`,
// source-over, nearest sampling and no clip.
void composite(cairo_surface_t* target, cairo_surface_t* source, double opacity, PaintState& state) {
  ContextHandle cr(cairo_create(target));
  cairo_set_source_surface(cr.get(), source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
  cairo_paint_with_alpha(cr.get(), opacity);
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) state.failed = true;
}

std::int32_t round_to_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// The blur radius in pixels and the pixel offset of a shadow under `m`.
struct ShadowGeometry {
  std::uint64_t radius = 0;
  std::int32_t dx = 0, dy = 0;
};

ShadowGeometry shadow_geometry(const PaintState& state, const scene::Shadow& shadow, const cairo_matrix_t& m) {
  const double a = m.xx, b = m.yx, c = m.xy, d = m.yy;
  const float scale = std::max(0.0f, f32((std::sqrt(a * a + c * c) + std::sqrt(b * b + d * d)) / 2));
  const double blur = std::max(0.0, f32(shadow.blur_radius) * double{scale});
  ShadowGeometry g;
  if (std::isnan(blur))
    g.radius = 0;
  else if (std::ceil(blur) >= 1.8e19)
    g.radius = std::numeric_limits<std::uint64_t>::max();
  else
    g.radius = static_cast<std::uint64_t>(std::ceil(blur));
  g.radius = std::min<std::uint64_t>(g.radius, std::max(state.width, state.height));
  g.dx = round_to_i32(a * shadow.offset_x + c * shadow.offset_y);
  g.dy = round_to_i32(b * shadow.offset_x + d * shadow.offset_y);
  return g;
}

// The page pixels of a layer with any alpha; empty when there are none.
PixelBox ink_box(const Layer& layer) {
  cairo_surface_t* ls = layer.surface.surface.get();
  cairo_surface_flush(ls);
  const unsigned char* data = cairo_image_surface_get_data(ls);
  const int stride = cairo_image_surface_get_stride(ls);
  const std::int64_t lw = layer.box.x1 - layer.box.x0, lh = layer.box.y1 - layer.box.y0;
  std::int64_t min_x = lw, min_y = lh, max_x = -1, max_y = -1;
  for (std::int64_t y = 0; y < lh; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (std::int64_t x = 0; x < lw; ++x) {
      if ((row[x] >> 24) == 0) continue;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  if (max_x < 0) return {};
  return {layer.box.x0 + min_x, layer.box.y0 + min_y, layer.box.x0 + max_x + 1, layer.box.y0 + max_y + 1};
}

// The alpha of `first` (bw by bh) box-blurred with radius r once across,
// into `second`, and once down, back into `first`.
void box_blur_alpha(std::vector<std::uint8_t>& first, std::vector<std::uint8_t>& second, std::uint64_t bw,
                    std::uint64_t bh, std::uint64_t r) {
  const std::uint64_t divisor = 2 * r + 1;
  std::vector<std::uint64_t> prefix(std::max(bw, bh) + 1);
  for (std::uint64_t y = 0; y < bh; ++y) {
    const std::uint8_t* in = first.data() + y * bw;
    prefix[0] = 0;
    for (std::uint64_t x = 0; x < bw; ++x) prefix[x + 1] = prefix[x] + in[x];
    std::uint8_t* out = second.data() + y * bw;
    for (std::uint64_t x = 0; x < bw; ++x) {
      const std::uint64_t lo = x >= r ? x - r : 0, hi = std::min(bw - 1, x + r);
      out[x] = static_cast<std::uint8_t>((prefix[hi + 1] - prefix[lo]) / divisor);
    }
  }
  for (std::uint64_t x = 0; x < bw; ++x) {
    prefix[0] = 0;
    for (std::uint64_t y = 0; y < bh; ++y) prefix[y + 1] = prefix[y] + second[y * bw + x];
    for (std::uint64_t y = 0; y < bh; ++y) {
      const std::uint64_t lo = y >= r ? y - r : 0, hi = std::min(bh - 1, y + r);
      first[y * bw + x] = static_cast<std::uint8_t>((prefix[hi + 1] - prefix[lo]) / divisor);
    }
  }
}

// One shadow of a layer: its alpha silhouette, box-blurred once across and
// once down, tinted, and drawn on the canvas at the offset under the clips
// around the group.
void paint_shadow(PaintState& state, Canvas& canvas, const Layer& layer, const scene::Shadow& shadow,
                  const cairo_matrix_t& m) {
  const PixelBox ink = ink_box(layer);
  if (ink.empty()) return;
  cairo_surface_t* ls = layer.surface.surface.get();
  const unsigned char* data = cairo_image_surface_get_data(ls);
  const int stride = cairo_image_surface_get_stride(ls);
  const std::int64_t x_from = ink.x0 - layer.box.x0, y_from = ink.y0 - layer.box.y0;
  const std::int64_t x_to = ink.x1 - 1 - layer.box.x0, y_to = ink.y1 - 1 - layer.box.y0;
  const ShadowGeometry geometry = shadow_geometry(state, shadow, m);
  const std::uint64_t r = geometry.radius;
  const std::uint64_t bw = static_cast<std::uint64_t>(x_to - x_from + 1) + 2 * r;
  const std::uint64_t bh = static_cast<std::uint64_t>(y_to - y_from + 1) + 2 * r;
  if (bw == 0 || bh == 0 || bw > base::kMaxRasterSurfaceSide || bh > base::kMaxRasterSurfaceSide) return;
  // Two byte buffers and the tinted pixmap.
  Reservation buffers = Reservation::of(state.budget, bw * bh * 2);
  if (!buffers.held()) {
    state.failed = true;
    return;
  }
  std::vector<std::uint8_t> first(bw * bh, 0), second(bw * bh, 0);
  for (std::int64_t y = y_from; y <= y_to; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    std::uint8_t* out = first.data() + (static_cast<std::uint64_t>(y - y_from) + r) * bw + r;
    for (std::int64_t x = x_from; x <= x_to; ++x) out[x - x_from] = static_cast<std::uint8_t>(row[x] >> 24);
  }
  if (r > 0) box_blur_alpha(first, second, bw, bh, r);
  second.clear();
  second.shrink_to_fit();
  auto pixmap = make_surface(state.budget, static_cast<std::uint32_t>(bw), static_cast<std::uint32_t>(bh));
  if (!pixmap) {
    state.failed = true;
    return;
  }
  cairo_surface_t* ps = pixmap->surface.get();
  cairo_surface_flush(ps);
  unsigned char* pdata = cairo_image_surface_get_data(ps);
  const int pstride = cairo_image_surface_get_stride(ps);
  const double alpha = std::isnan(shadow.color.alpha) ? 0 : std::clamp(shadow.color.alpha, 0.0, 1.0);
  auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
  const double red = unit(shadow.color.red), green = unit(shadow.color.green), blue = unit(shadow.color.blue);
  auto byte = [](double v) { return static_cast<std::uint32_t>(std::clamp(std::round(v), 0.0, 255.0)); };
  for (std::uint64_t y = 0; y < bh; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(pdata + y * pstride);
    for (std::uint64_t x = 0; x < bw; ++x) {
      const std::uint32_t av = byte(first[y * bw + x] * alpha);
      row[x] = av << 24 | byte(red * av) << 16 | byte(green * av) << 8 | byte(blue * av);
    }
  }
  cairo_surface_mark_dirty(ps);
  first.clear();
  first.shrink_to_fit();
  buffers.release();
  const std::int32_t dx = geometry.dx, dy = geometry.dy;
  const double at_x = static_cast<double>(layer.box.x0 + x_from) - static_cast<double>(r) + dx;
  const double at_y = static_cast<double>(layer.box.y0 + y_from) - static_cast<double>(r) + dy;
  cairo_t* cr = canvas.cr;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, ps, at_x, at_y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
}

void paint_transform_group(PaintState& state, Canvas& canvas, const scene::TransformGroup& group,
                           const cairo_matrix_t& parent, std::size_t depth) {
  cairo_matrix_t item;
  cairo_matrix_init(&item, f32(group.transform[0]), f32(group.transform[1]), f32(group.transform[2]),
                    f32(group.transform[3]), f32(group.transform[4]), f32(group.transform[5]));
  const cairo_matrix_t m = compose(parent, item);
  float opacity = 1;
  if (std::isfinite(group.opacity)) opacity = std::clamp(f32(group.opacity), 0.0f, 1.0f);
  if (opacity == 0) return;

  cairo_t* cr = canvas.cr;
  cairo_save(cr);
  std::vector<ClipEntry> clips = canvas.clips;
  Reservation clip_mask;
  if (group.clip) {
    const ClipEntry entry{&*group.clip, m};
    if (!apply_clip(cr, entry)) {
      cairo_restore(cr);
      return;
    }
    clips.push_back(entry);
    // The clip's mask, at most as large as the box it covers.
    const PixelBox box = clip_box(cr, state);
    if (!box.empty()) {
      clip_mask = Reservation::of(state.budget, static_cast<std::uint64_t>((box.x1 - box.x0) * (box.y1 - box.y0)));
      if (!clip_mask.held()) {
        state.failed = true;
        cairo_restore(cr);
        return;
      }
    }
  }
  const PixelBox inner = clip_box(cr, state);
  if (inner.empty()) {
    cairo_restore(cr);
    return;
  }
  if (opacity == 1 && group.shadows.empty()) {
    Canvas direct{cr, std::move(clips)};
    paint_items(state, direct, group.children, m, depth + 1);
    cairo_restore(cr);
    return;
  }
  cairo_restore(cr);

  cairo_surface_t* target = cairo_get_target(cr);
  if (group.shadows.empty()) {
    // The layer covers what the clips let through; when that does not fit
    // the budget, the group is painted band by band (each band a layer of
    // its own: pixels do not depend on their neighbours here).
    auto layer = make_layer(state, inner, clips, false);
    if (layer) {
      Canvas layer_canvas{layer->cr.get(), clips};
      paint_items(state, layer_canvas, group.children, m, depth + 1);
      if (!state.failed) composite(target, layer->surface.surface.get(), opacity, state);
      return;
    }
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(inner.x1 - inner.x0) * 4;
    const std::uint64_t left = state.budget.limit() - state.budget.used();
    const auto rows = static_cast<std::int64_t>(left / 2 / row_bytes);
    if (rows < 1) {
      state.failed = true;
      return;
    }
    for (std::int64_t y = inner.y0; y < inner.y1 && !state.failed; y += rows) {
      const PixelBox band{inner.x0, y, inner.x1, std::min(inner.y1, y + rows)};
      auto strip = make_layer(state, band, clips);
      if (!strip) return;
      Canvas strip_canvas{strip->cr.get(), clips};
      paint_items(state, strip_canvas, group.children, m, depth + 1);
      if (!state.failed) composite(target, strip->surface.surface.get(), opacity, state);
    }
    return;
  }
  auto layer = make_layer(state, inner, clips);
  if (!layer) return;
  Canvas layer_canvas{layer->cr.get(), clips};
  paint_items(state, layer_canvas, group.children, m, depth + 1);
  if (state.failed) return;
  // The canvas covers the layer's ink and every shadow of it, within the
  // clips around the group.
  const PixelBox ink = ink_box(*layer);
  if (ink.empty()) return;
  PixelBox reach = ink;
  for (const auto& shadow : group.shadows) {
    const ShadowGeometry g = shadow_geometry(state, shadow, m);
    const auto r = static_cast<std::int64_t>(std::min<std::uint64_t>(g.radius, 1u << 20));
    reach.x0 = std::min(reach.x0, ink.x0 - r + g.dx);
    reach.y0 = std::min(reach.y0, ink.y0 - r + g.dy);
    reach.x1 = std::max(reach.x1, ink.x1 + r + g.dx);
    reach.y1 = std::max(reach.y1, ink.y1 + r + g.dy);
  }
  PixelBox outer = clip_box(cr, state);
  outer = {std::max(outer.x0, reach.x0), std::max(outer.y0, reach.y0), std::min(outer.x1, reach.x1),
           std::min(outer.y1, reach.y1)};
  if (outer.empty()) return;
  auto shadow_canvas = make_layer(state, outer, canvas.clips);
  if (!shadow_canvas) return;
  Canvas shadows{shadow_canvas->cr.get(), canvas.clips};
  for (const auto& shadow : group.shadows) {
    paint_shadow(state, shadows, *layer, shadow, m);
    if (state.failed) return;
  }
  composite(shadow_canvas->surface.surface.get(), layer->surface.surface.get(), 1, state);
  layer.reset();
  composite(target, shadow_canvas->surface.surface.get(), opacity, state);
}

}  // namespace

std::optional<OwnedSurface> make_surface(PixelBudget& budget, std::uint32_t width, std::uint32_t height,
                                         cairo_format_t format) {
  if (width == 0 || height == 0 || width > base::kMaxRasterSurfaceSide || height > base::kMaxRasterSurfaceSide)
    return std::nullopt;
  const int stride = cairo_format_stride_for_width(format, static_cast<int>(width));
  if (stride <= 0) return std::nullopt;
  Reservation reservation = Reservation::of(budget, static_cast<std::uint64_t>(stride) * height);
  if (!reservation.held()) return std::nullopt;
  SurfaceHandle surface(cairo_image_surface_create(format, static_cast<int>(width), static_cast<int>(height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return OwnedSurface{std::move(surface), std::move(reservation)};
}

bool usable_matrix(const cairo_matrix_t& m) {
  for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0})
    if (!std::isfinite(v)) return false;
  // Singular to the precision of its entries: Cairo inverts it, but into
  // noise.
  const double scale = std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
  const double determinant = m.xx * m.yy - m.yx * m.xy;
  if (!(std::abs(determinant) > kMinTransformConditioning * scale * scale)) return false;
  cairo_matrix_t inverse = m;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
  for (double v : {inverse.xx, inverse.yx, inverse.xy, inverse.yy, inverse.x0, inverse.y0})
    if (!std::isfinite(v)) return false;
  return true;
}

bool set_matrix(cairo_t* cr, const cairo_matrix_t& m) {
  if (!usable_matrix(m)) return false;
  cairo_set_matrix(cr, &m);
  return true;
}

cairo_matrix_t compose(const cairo_matrix_t& a, const cairo_matrix_t& b) {
  // Cairo's multiply applies its first argument first.
  cairo_matrix_t out;
  cairo_matrix_multiply(&out, &b, &a);
  return out;
}

double bounded_stroke_width(const cairo_matrix_t& m, double width) {
  const double scale = std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
  if (scale > 0 && width * scale > base::kMaxStrokePixels) return base::kMaxStrokePixels / scale;
  return width;
}

double visible_stroke_width(const cairo_matrix_t& m, double width) {
  const double bounded = bounded_stroke_width(m, width);
  // The pixels one unit of `m` spans across its narrower axis.
  const double scale = std::min(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
  if (scale > 0 && std::isfinite(scale) && bounded * scale < 1) return 1 / scale;
  return bounded;
}

double color_byte(double c) {
  if (std::isnan(c)) return 0;
  const float v = std::clamp(f32(c), 0.0f, 1.0f);
  return std::trunc(v * 255.0f) / 255.0;
}

void paint_items(PaintState& state, Canvas& canvas, const std::vector<scene::PageItem>& items,
                 const cairo_matrix_t& m, std::size_t depth) {
  if (depth > base::kMaxRasterGroupNesting) {
    state.failed = true;
    return;
  }
  for (const auto& item : items) {
    if (state.failed) return;
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, scene::PositionedGlyphs>) {
            paint_glyph_item(state, canvas,
                             GlyphView{value.glyph_ids, value.x_advances, {}, {}, {}, value.origin, value.font_size,
                                       value.color, value.font_id, value.outline ? &*value.outline : nullptr,
                                       value.filled},
                             m);
          } else if constexpr (std::is_same_v<T, scene::GlyphRun>) {
            if (!scene::validate_glyph_run(value)) return;
            paint_glyph_item(state, canvas,
                             GlyphView{value.glyph_ids, value.x_advances, value.x_offsets, value.y_offsets,
                                       value.y_advances, value.origin, value.font_size, value.color, value.font_id,
                                       value.outline ? &*value.outline : nullptr, value.filled},
                             m);
          } else if constexpr (std::is_same_v<T, scene::Line>) {
            paint_line(canvas, value, m);
          } else if constexpr (std::is_same_v<T, scene::SolidRect>) {
            paint_solid_rect(canvas, value, m);
          } else if constexpr (std::is_same_v<T, scene::Image>) {
            paint_image_item(state, canvas, value, m);
          } else if constexpr (std::is_same_v<T, scene::Link>) {
            // Links are for PDF output only.
          } else if constexpr (std::is_same_v<T, scene::Path>) {
            paint_path_item(state, canvas, value, m);
          } else if constexpr (std::is_same_v<T, scene::TransformGroup>) {
            paint_transform_group(state, canvas, value, m, depth);
          } else if constexpr (std::is_same_v<T, scene::Group>) {
            paint_items(state, canvas, value.children, m, depth + 1);
          }
        },
        item.value);
    if (cairo_status(canvas.cr) != CAIRO_STATUS_SUCCESS) state.failed = true;
  }
}

// The page background: the page rectangle filled with its paint.
void paint_background(PaintState& state, Canvas& canvas, const scene::Paint& paint, double width, double height,
                      const cairo_matrix_t& m) {
  std::vector<PathSegment> segments = scene::rectangle_path(0, 0, width, height).segments;
  paint_with(state, canvas, segments, scene::kFillNonZero, paint, nullptr, m);
}

}  // namespace kavlo::raster::detail
