/*
 * Turns drawing fills into paints: solid colours, linear gradients, and sampled colour grids for
 * path gradients and preset patterns. resolve_fill_paint picks the route by fill kind, and the
 * colours a fill names go through resolve_scene_color, which uses the named colour list cached in
 * the context. The outcome keeps a fill that is not supported apart from a colour that could not
 * be resolved. The gradient helpers work on stops ordered by offset, so sorting comes before any
 * lookup by position.
 */
#include "scene/paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dml/theme/theme.h"

namespace kavlo::scene {

namespace {

bool unit_interval(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; }

// Gives colour failures the fixed context "colour", so that the display text reads "cannot resolve
// colour to a concrete value: ...".
SceneStyleError colour_error(std::string message) { return UnresolvedValue{"colour", std::move(message)}; }

// --- Preset patterns: 8 x 8 bitmaps, one byte per row from the top, bit 7
// the leftmost pixel. A bit of `full` is the foreground; a bit of `half` is
// halfway between background and foreground.
struct PatternBitmap {
  std::string_view name;
  std::array<std::uint8_t, 8> full;
  std::array<std::uint8_t, 8> half;
};

// Shared by the patterns that have no halfway pixels.
constexpr std::array<std::uint8_t, 8> kNone{};

constexpr PatternBitmap kPatterns[] = {
    {"pct5", {0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}, kNone},
    {"pct10", {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00}, kNone},
    {"pct20", {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00}, kNone},
    {"pct25", {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}, kNone},
    {"pct30", {0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11}, kNone},
    {"pct40", {0xAA, 0x55, 0xAA, 0x51, 0xAA, 0x55, 0xAA, 0x15}, kNone},
    {"pct50", {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, kNone},
    {"pct60", {0xEE, 0x55, 0xBB, 0x55, 0xEE, 0x55, 0xBB, 0x55}, kNone},
    {"pct70", {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}, kNone},
    {"pct75", {0x77, 0xFF, 0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF}, kNone},
    {"pct80", {0xEF, 0xFF, 0xFE, 0xFF, 0xEF, 0xFF, 0xFE, 0xFF}, kNone},
    {"pct90", {0xFF, 0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xFF, 0x7F}, kNone},
    {"horz", {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, kNone},
    {"vert", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, kNone},
    {"ltHorz", {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, kNone},
    {"ltVert", {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}, kNone},
    {"dkHorz", {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}, kNone},
    {"dkVert", {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}, kNone},
    {"narHorz", {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}, kNone},
    {"narVert", {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}, kNone},
    {"dashHorz", {0xF0, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00}, kNone},
    {"dashVert", {0x80, 0x80, 0x80, 0x80, 0x08, 0x08, 0x08, 0x08}, kNone},
    {"cross", {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, kNone},
    {"dnDiag", {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x41, 0xA0, 0x50, 0x28, 0x14, 0x0A, 0x05, 0x82}},
    {"upDiag", {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, {0x82, 0x05, 0x0A, 0x14, 0x28, 0x50, 0xA0, 0x41}},
    {"ltDnDiag", {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11}, kNone},
    {"ltUpDiag", {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88}, kNone},
    {"dkDnDiag", {0xCC, 0x66, 0x33, 0x99, 0xCC, 0x66, 0x33, 0x99}, kNone},
    {"dkUpDiag", {0x33, 0x66, 0xCC, 0x99, 0x33, 0x66, 0xCC, 0x99}, kNone},
    {"wdDnDiag", {0xC1, 0xE0, 0x70, 0x38, 0x1C, 0x0E, 0x07, 0x83}, kNone},
    {"wdUpDiag", {0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70, 0xE0, 0xC1}, kNone},
    {"dashDnDiag", {0x00, 0x00, 0x88, 0x44, 0x22, 0x11, 0x00, 0x00}, kNone},
    {"dashUpDiag", {0x00, 0x00, 0x11, 0x22, 0x44, 0x88, 0x00, 0x00}, kNone},
    {"diagCross", {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, {0x42, 0xA5, 0x5A, 0x24, 0x24, 0x5A, 0xA5, 0x42}},
    {"smCheck", {0x99, 0x66, 0x66, 0x99, 0x99, 0x66, 0x66, 0x99}, kNone},
    {"lgCheck", {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F}, kNone},
    {"smGrid", {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88}, kNone},
    {"lgGrid", {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, kNone},
    {"dotGrid", {0xAA, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00}, kNone},
    {"smConfetti", {0x80, 0x08, 0x40, 0x02, 0x10, 0x01, 0x20, 0x04}, kNone},
    {"lgConfetti", {0xB1, 0x30, 0x03, 0x1B, 0xD8, 0xC0, 0x0C, 0x8D}, kNone},
    {"horzBrick", {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08}, kNone},
    {"diagBrick", {0x01, 0x02, 0x04, 0x08, 0x18, 0x24, 0x42, 0x81}, kNone},
    {"solidDmnd", {0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10, 0x00}, kNone},
    {"openDmnd", {0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82, 0x01}, kNone},
    {"dotDmnd", {0x80, 0x00, 0x22, 0x00, 0x08, 0x00, 0x22, 0x00}, kNone},
    {"plaid", {0xAA, 0x55, 0xAA, 0x55, 0xF0, 0xF0, 0xF0, 0xF0}, kNone},
    {"sphere", {0x77, 0x89, 0x8F, 0x8F, 0x77, 0x98, 0xF8, 0xF8}, kNone},
    {"weave", {0x88, 0x54, 0x22, 0x45, 0x88, 0x14, 0x22, 0x51}, kNone},
    {"divot", {0x00, 0x10, 0x08, 0x10, 0x00, 0x80, 0x01, 0x80}, kNone},
    {"shingle", {0x03, 0x84, 0x48, 0x30, 0x0C, 0x02, 0x01, 0x01}, kNone},
    {"wave", {0x00, 0x18, 0x25, 0xC0, 0x00, 0x18, 0x25, 0xC0}, kNone},
    {"trellis", {0xFF, 0x66, 0xFF, 0x99, 0xFF, 0x66, 0xFF, 0x99}, kNone},
    {"zigZag", {0x81, 0x42, 0x24, 0x18, 0x81, 0x42, 0x24, 0x18}, kNone},
};

// The match is exact, including case. The result points into the static table, or is null for an
// unknown name.
const PatternBitmap* find_pattern(std::string_view name) {
  for (const auto& p : kPatterns)
    if (p.name == name) return &p;
  return nullptr;
}

// Cells per side of a sampled path gradient. The 128 x 128 = 16384 cells must stay within
// kMaxColorGridCells, or new_color_grid_paint refuses the grid.
constexpr int kPathGridSide = 128;
// Cells per side of a pattern grid: 8 cells for each of the 8 pattern pixels. The divisions by 8
// in resolve_pattern depend on this ratio.
constexpr int kPatternGridSide = 64;

// Whether a gradient gets eased rather than straight colour mixing: two stops at exactly 0 and 1,
// or three whose outer stops sit there and share one colour. The stops must be sorted. Two stops
// at 0 and 0.9 do not qualify.
bool eased_shape(std::span<const GradientStop> s) {
  auto same = [](const GradientStop& a, const GradientStop& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
  };
  if (s.size() == 2) return s[0].offset == 0.0 && s[1].offset == 1.0;
  if (s.size() == 3) return s[0].offset == 0.0 && s[2].offset == 1.0 && same(s[0], s[2]);
  return false;
}

// The colour channel `t` of the way from `from` (opacity `from_alpha`) to
// `to` (opacity `to_alpha`), mixed premultiplied; between two transparent
// ends the channels mix straight, as nothing of them shows.
double premultiplied_mix(double from, double from_alpha, double to, double to_alpha, double t) {
  // Equal opacities weigh alike: the straight mix is the same.
  if (from_alpha == to_alpha) return from + (to - from) * t;
  // Each end weighs by its share and its opacity. From 1 at opacity 1 to 0 at opacity 0.5,
  // halfway, the weights are 0.5 and 0.25 and the result is about 0.67, not 0.5.
  const double weight_from = (1 - t) * std::max(from_alpha, 0.0);
  const double weight_to = t * std::max(to_alpha, 0.0);
  const double total = weight_from + weight_to;
  // Happens for example at t = 1 when the far end is transparent; the visible end's colour is used
  // instead of dividing by zero. The negated test also catches a NaN total.
  if (!(total > 0)) {
    if (from_alpha > 0) return from;
    if (to_alpha > 0) return to;
    return from + (to - from) * t;
  }
  return (from * weight_from + to * weight_to) / total;
}

// The most samples a partly transparent stop pair gets.
constexpr int kStraightAlphaSamples = 32;

SolidPaint solid_of(const GradientStop& s) { return SolidPaint{s.red, s.green, s.blue, s.alpha}; }
SolidPaint solid_of(const ColorRgba& c) { return SolidPaint{c.red, c.green, c.blue, c.alpha}; }

// The resolved colour of an optional fill colour, or a fallback when absent.
std::expected<ColorRgba, SceneStyleError> fill_color_or(const SceneContext& context,
                                                        const std::optional<dml::FillColor>& fill, ColorRgba fallback) {
  // A fill that is present but holds no colour counts as absent. An error comes back only for a
  // colour that is there and fails to resolve.
  if (!fill || !fill->color) return fallback;
  return resolve_scene_color(context, *fill->color);
}

// The part of the box a gradient is laid over: the box inset by the tile
// rectangle's l, t, r and b (thousandths of a percent of the box; negative
// values reach beyond it). An absent or empty tile rectangle is the box.
struct TileBox {
  double x = 0, y = 0, width = 0, height = 0;
};

TileBox gradient_tile(const std::optional<dml::RelativeRect>& tile, double width, double height) {
  if (!tile) return {0, 0, width, height};
  const double l = tile->l.value_or(0) / 100000.0, t = tile->t.value_or(0) / 100000.0;
  const double r = tile->r.value_or(0) / 100000.0, b = tile->b.value_or(0) / 100000.0;
  // In a box 200 wide, l = r = 25000 gives x = 50 and width 100, while l = -50000 alone gives x =
  // -100 and width 300.
  return {l * width, t * height, (1.0 - l - r) * width, (1.0 - t - b) * height};
}

// The focus interval of a path gradient along one axis, as fractions of the
// tile: from the leading inset to one minus the trailing inset. Insets that
// overlap leave the point halfway between the two edges they name.
struct FocusSpan {
  double lo = 0.5, hi = 0.5;
};

FocusSpan focus_span(std::optional<std::int32_t> lead, std::optional<std::int32_t> trail) {
  double lo = lead.value_or(0) / 100000.0;
  double hi = 1.0 - trail.value_or(0) / 100000.0;
  // A lead of 80000 and a trail of 60000 name the edges 0.8 and 0.4, which collapse to the point
  // 0.6. Without this, lo would exceed hi and focus_distance would have no inside.
  if (lo > hi) lo = hi = (lo + hi) / 2.0;
  return {lo, hi};
}

// How far across the tile a position u (0..1) lies from the focus interval:
// 0 inside it, 1 at the tile's edge on either side.
double focus_distance(double u, FocusSpan span) {
  // Each side is measured against its own room, so an off-centre focus within the tile still
  // reaches 1 at both edges. For a focus of 0.25 to 0.75, both u = 0.125 and u = 0.875 give 0.5.
  if (u < span.lo) return (span.lo - u) / span.lo;  // span.lo > u >= 0
  if (u > span.hi) return (u - span.hi) / (1.0 - span.hi);  // 1 >= u > span.hi
  return 0.0;
}

FillPaintOutcome resolve_gradient(const SceneContext& context, const dml::GradientFill& g, double width,
                                  double height) {
  // Only an explicit false is refused; an absent flag goes on as if it were true.
  if (g.rot_with_shape && !*g.rot_with_shape) return Unsupported{"gradient independent of shape rotation"};
  if (g.flip) {
    if (*g.flip == "x") return Unsupported{"horizontal gradient flip"};
    if (*g.flip == "y") return Unsupported{"vertical gradient flip"};
    if (*g.flip == "xy") return Unsupported{"horizontal and vertical gradient flip"};
  }
  const TileBox tile = gradient_tile(g.tile_rect, width, height);
  // A tile rectangle whose insets meet or cross leaves nothing to lay the
  // gradient over.
  if (g.tile_rect && !(tile.width > 0 && tile.height > 0) && width > 0 && height > 0)
    return Unsupported{"gradient tile rectangle"};
  // Null for every other shade, which is drawn as a straight gradient further down.
  const auto* path = std::get_if<dml::PathShade>(&g.shade);

  std::vector<GradientStop> stops;
  stops.reserve(g.stops.size());
  for (const auto& stop : g.stops) {
    if (!stop.color.color) return Unsupported{"gradient stop without colour"};
    auto c = resolve_scene_color(context, *stop.color.color);
    // One colour that fails to resolve fails the whole gradient; the stop is not skipped.
    if (!c) return ColorFailed{std::move(c.error())};
    // Positions are thousandths of a percent, so 50000 becomes offset 0.5.
    stops.push_back({c->red, c->green, c->blue, c->alpha, stop.pos / 100000.0});
  }
  if (stops.empty()) return Unsupported{"gradient without concrete stops"};

  if (path) {
    // gradient_color_at searches by offset and takes the first and last stops as the ends, so the
    // order must be right before sampling. The straight gradient is sorted later by
    // prepare_gradient_stops.
    sort_gradient_stops(stops);
    // The focus rectangle: the tile inset by the fill-to rectangle, a side
    // that is absent counting as 0. Without a fill-to rectangle the focus is
    // the tile's top left corner, as other readers of the format draw it.
    const dml::RelativeRect top_left{0, 0, 100000, 100000, {}, {}};
    // The top left default gives the span 0 to 0 on both axes, so the distance grows from the left
    // and top edges to 1 at the right and bottom ones.
    const dml::RelativeRect& focus = path->fill_to_rect ? *path->fill_to_rect : top_left;
    const FocusSpan across = focus_span(focus.l, focus.r);
    const FocusSpan down = focus_span(focus.t, focus.b);
    std::vector<ColorRgba> cells;
    cells.reserve(static_cast<std::size_t>(kPathGridSide) * kPathGridSide);
    const bool circle = path->path == dml::PathShadeKind::Circle;
    for (int i = 0; i < kPathGridSide; ++i) {
      // Positions are taken at cell centres, the first at 0.5 / 128, so they stay strictly between
      // 0 and 1.
      const double ty = focus_distance((i + 0.5) / kPathGridSide, down);
      for (int j = 0; j < kPathGridSide; ++j) {
        const double tx = focus_distance((j + 0.5) / kPathGridSide, across);
        // The circle divides by the square root of two so that a corner, where both distances are
        // 1, lands on the last stop; a point with distances 1 and 0 is then at about 0.71. The
        // other kinds take the larger distance, which gives rectangular rings that reach the last
        // stop along whole edges.
        const double t = circle ? std::sqrt(tx * tx + ty * ty) / std::numbers::sqrt2 : std::max(tx, ty);
        cells.push_back(gradient_color_at(stops, t));
      }
    }
    // Cells were added row by row from the top and cover the tile, not the box. The earlier tile
    // test lets a box of zero width or height through, so a path gradient in such a box is refused
    // here.
    auto grid = new_color_grid_paint(kPathGridSide, kPathGridSide, tile.x, tile.y, tile.width, tile.height,
                                     std::move(cells));
    if (!grid) return Unsupported{"path gradient without positive finite extent"};
    return Painted{std::move(*grid)};
  }

  // Left to right along the tile's top edge, kept when the shade is not a linear one.
  PaintPoint start{tile.x, tile.y};
  PaintPoint end{tile.x + tile.width, tile.y};
  if (const auto* lin = std::get_if<dml::LinearShade>(&g.shade)) {
    // Angles are in 60000ths of a degree: 5400000 is 90 degrees, which points down because y grows
    // downwards.
    double angle = lin->ang / 60000.0 * std::numbers::pi / 180.0;
    double dx = std::cos(angle), dy = std::sin(angle);
    // Scaling bends the direction to the tile's proportions: 45 degrees in a 200 by 100 tile
    // becomes the direction (200, 100), along its diagonal.
    if (lin->scaled && *lin->scaled) {
      dx *= tile.width;
      dy *= tile.height;
    }
    double length = std::hypot(dx, dy);
    // A scaled direction in a tile without size has length 0; dividing by it would turn both end
    // points into NaN.
    if (length > 0) {
      dx /= length;
      dy /= length;
    }
    // Half the tile's extent along the direction, so the first and last offsets fall level with
    // opposite corners. For 200 by 100 at 45 degrees unscaled, half is about 106, and the line
    // runs from (25, -25) to (175, 125).
    double half = (std::fabs(dx) * tile.width + std::fabs(dy) * tile.height) / 2.0;
    PaintPoint centre{tile.x + tile.width / 2.0, tile.y + tile.height / 2.0};
    start = {centre.x - half * dx, centre.y - half * dy};
    end = {centre.x + half * dx, centre.y + half * dy};
  }
  auto prepared = prepare_gradient_stops(std::move(stops));
  // A single stop has nothing to mix, so it becomes a plain colour. The list cannot be empty here,
  // as that case returned earlier.
  if (prepared.size() == 1) return Painted{solid_of(prepared.front())};
  return Painted{LinearGradientPaint{true, true, start, end, std::move(prepared)}};
}

FillPaintOutcome resolve_pattern(const SceneContext& context, const dml::PatternFill& p) {
  // A missing preset name and an unknown one end in the same outcome.
  const PatternBitmap* bitmap = p.prst ? find_pattern(*p.prst) : nullptr;
  if (!bitmap) return Unsupported{"pattern without supported preset"};
  // Colours the pattern leaves out default to opaque black on opaque white.
  auto fg = fill_color_or(context, p.fg, ColorRgba{0, 0, 0, 1});
  if (!fg) return ColorFailed{std::move(fg.error())};
  auto bg = fill_color_or(context, p.bg, ColorRgba{1, 1, 1, 1});
  if (!bg) return ColorFailed{std::move(bg.error())};
  // Mixes straight, opacity included; no premultiplied weights are used here.
  auto mix = [&](double level) {
    return ColorRgba{bg->red + (fg->red - bg->red) * level, bg->green + (fg->green - bg->green) * level,
                     bg->blue + (fg->blue - bg->blue) * level, bg->alpha + (fg->alpha - bg->alpha) * level};
  };
  // Indexed by the level chosen for each cell: 0 background, 1 halfway, 2 foreground.
  const std::array<ColorRgba, 3> levels{mix(0.0), mix(0.5), mix(1.0)};
  std::vector<ColorRgba> cells;
  cells.reserve(static_cast<std::size_t>(kPatternGridSide) * kPatternGridSide);
  for (int r = 0; r < kPatternGridSide; ++r) {
    const int row = r / 8;
    for (int c = 0; c < kPatternGridSide; ++c) {
      // Every pattern pixel fills 8 x 8 cells: column 17 belongs to pixel 2, whose mask is 0x20.
      const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (c / 8));
      // The foreground wins where both bitmaps set the same pixel.
      std::size_t level = (bitmap->full[row] & bit) ? 2 : (bitmap->half[row] & bit) ? 1 : 0;
      cells.push_back(levels[level]);
    }
  }
  // The rectangle is 8 by 8 at the origin whatever the size of the shape, one unit per pattern
  // pixel, which is why this function takes no box.
  auto grid = new_color_grid_paint(kPatternGridSide, kPatternGridSide, 0, 0, 8, 8, std::move(cells));
  // The grid is fixed and its colours come from resolved colours in 0..1.
  if (!grid) return Unsupported{"pattern without supported preset"};
  return Painted{std::move(*grid)};
}

}  // namespace

std::optional<Paint> new_color_grid_paint(std::uint16_t width, std::uint16_t height, double x, double y,
                                          double rect_width, double rect_height, std::vector<ColorRgba> cells) {
  // Widened before multiplying, since 65535 x 65535 does not fit a 32-bit int.
  const std::size_t count = static_cast<std::size_t>(width) * height;
  // A width or height of 0 gives a count of 0 and is refused, as is a list with a cell too few or
  // too many.
  if (count < 1 || count > kMaxColorGridCells || cells.size() != count) return std::nullopt;
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  if (!std::isfinite(rect_width) || !std::isfinite(rect_height) || !(rect_width > 0) || !(rect_height > 0))
    return std::nullopt;
  // One channel outside 0..1, or NaN, refuses the whole grid; nothing is clamped.
  for (const auto& c : cells)
    if (!unit_interval(c.red) || !unit_interval(c.green) || !unit_interval(c.blue) || !unit_interval(c.alpha))
      return std::nullopt;
  return Paint{ColorGridPaint{width, height, x, y, rect_width, rect_height, std::move(cells)}};
}

// Lists the theme's readable slot colours in slot order, then black and white. Without a theme
// only those two remain.
std::vector<dml::NamedColor> collect_theme_named_colors(const dml::theme::Theme* theme) {
  std::vector<dml::NamedColor> named;
  named.reserve(dml::kThemeColorSlots + 2);
  if (theme) {
    const auto default_map = dml::ColorMap::default_map();
    const auto& slots = theme->elements.color_scheme.slots;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      // A slot the theme's reading left out is a colour the theme lacks.
      if (theme->elements.color_scheme.unreadable[i]) continue;
      // Slots resolve against the default map and an empty list of named colours, because that
      // list is what is being built. A slot that fails is left out and does not fail the call; the
      // opacity of the others is dropped.
      auto rgba = dml::resolve_color(slots[i].color, default_map, {});
      if (!rgba) continue;
      named.push_back({std::string(dml::theme_color_slot_name(static_cast<dml::ThemeColorSlot>(i))),
                       dml::Rgb{rgba->red, rgba->green, rgba->blue}});
    }
  }
  // Added with or without a theme: these are the two preset names that resolve_scene_color lets
  // through.
  named.push_back({"black", dml::Rgb{0, 0, 0}});
  named.push_back({"white", dml::Rgb{255, 255, 255}});
  return named;
}

std::span<const dml::NamedColor> SceneContext::named_colors() const {
  // The list is rebuilt when the theme pointer changes, not when the theme's contents do, so a
  // theme must stay unchanged while a context uses it. The flag tells a list not yet built from
  // one built for a null theme. A rebuild ends the spans handed out before, and although the
  // method is const it writes the cache, so threads sharing a context need their own locking.
  if (!named_built_ || named_for_ != theme) {
    named_ = collect_theme_named_colors(theme);
    named_for_ = theme;
    named_built_ = true;
  }
  return named_;
}

std::expected<ColorRgba, SceneStyleError> resolve_scene_color(const SceneContext& context,
                                                              const dml::ColorChoice& color) {
  // Of the preset colours only black and white are known here.
  if (const auto* preset = std::get_if<dml::PresetColor>(&color.value)) {
    if (preset->name != "black" && preset->name != "white") {
      auto e = dml::DrawingColorError::make(dml::DrawingColorError::Kind::UnresolvedColor, preset->name);
      return std::unexpected(colour_error(dml::format_color_error(e)));
    }
  }
  auto rgba = dml::resolve_color(color, context.color_map, context.named_colors());
  if (!rgba) return std::unexpected(colour_error(dml::format_color_error(rgba.error())));
  // Brings 0..255 down to the 0..1 range that new_color_grid_paint insists on; 51 becomes 0.2.
  return ColorRgba{rgba->red / 255.0, rgba->green / 255.0, rgba->blue / 255.0, rgba->alpha / 255.0};
}

FillPaintOutcome resolve_fill_paint(const SceneContext& context, const dml::FillChoice& fill, double width,
                                    double height) {
  // The box size matters only to gradients. A fill of kind None gives NoPaint, which is a valid
  // result and not a failure.
  switch (dml::fill_kind(fill)) {
    case dml::FillKind::None: return NoPaint{};
    case dml::FillKind::Picture: return Unsupported{"picture fill media"};
    case dml::FillKind::Solid: {
      const auto& solid = std::get<dml::FillColor>(fill);
      if (!solid.color) return Unsupported{"solid fill without colour"};
      auto c = resolve_scene_color(context, *solid.color);
      if (!c) return ColorFailed{std::move(c.error())};
      return Painted{solid_of(*c)};
    }
    case dml::FillKind::Gradient: return resolve_gradient(context, std::get<dml::GradientFill>(fill), width, height);
    case dml::FillKind::Pattern: return resolve_pattern(context, std::get<dml::PatternFill>(fill));
  }
  return NoPaint{};
}

void sort_gradient_stops(std::vector<GradientStop>& stops) {
  // Stability matters: two stops at 0.5 form a hard colour edge, and swapping them would swap its
  // sides. The strong order also ranks NaN offsets, which a plain less-than would not do
  // consistently, as sorting requires.
  std::stable_sort(stops.begin(), stops.end(), [](const GradientStop& a, const GradientStop& b) {
    return std::strong_order(a.offset, b.offset) < 0;
  });
}

bool is_centred_fill_rect(const std::optional<dml::RelativeRect>& rect) {
  // These insets put the focus at the single point 0.5, 0.5. An absent side compares unequal, so
  // all four must be given.
  return rect && rect->l == 50000 && rect->t == 50000 && rect->r == 50000 && rect->b == 50000;
}

// Expects sorted stops. An empty list gives opaque black, and positions outside the stops take the
// nearest end's colour.
ColorRgba gradient_color_at(std::span<const GradientStop> stops, double position) {
  if (stops.empty()) return ColorRgba{0, 0, 0, 1};
  double pos = position >= 0.0 ? std::min(position, 1.0) : 0.0;  // NaN clamps to 0
  const GradientStop& first = stops.front();
  if (pos <= first.offset) return ColorRgba{first.red, first.green, first.blue, first.alpha};
  // The search starts at the second stop, so there is always a stop before the one found. At a
  // hard edge, position 0.5 with two stops at 0.5 finds the first of them and shows the colour
  // before the edge.
  auto next = std::lower_bound(stops.begin() + 1, stops.end(), pos,
                               [](const GradientStop& s, double p) { return s.offset < p; });
  if (next == stops.end()) {
    const GradientStop& last = stops.back();
    return ColorRgba{last.red, last.green, last.blue, last.alpha};
  }
  const GradientStop& a = *(next - 1);
  const GradientStop& b = *next;
  double gap = b.offset - a.offset;
  double u = gap > 0 ? (pos - a.offset) / gap : 1.0;
  u = std::clamp(u, 0.0, 1.0);
  const bool eased = eased_shape(stops);
  auto channel = [&](double from, double to) {
    double t = u;
    // Rising and falling channels use mirrored curves, so both lean towards the larger value. At u
    // = 0.5 with equal opacities, a channel going from 0 to 1 and one going from 1 to 0 are both
    // at about 0.73. Opacity itself is mixed straight, without easing.
    if (eased) t = to >= from ? 1.0 - std::pow(1.0 - u, 1.875) : std::pow(u, 1.875);
    return premultiplied_mix(from, a.alpha, to, b.alpha, t);
  };
  return ColorRgba{channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue),
                   a.alpha + (b.alpha - a.alpha) * u};
}

// Adds stops so that mixing colour and opacity straight between neighbours stays close to the
// premultiplied mix. It does not sort, so the stops must come in offset order.
std::vector<GradientStop> straight_alpha_stops(std::span<const GradientStop> stops) {
  std::vector<GradientStop> out;
  const auto same_alpha = [&] {
    for (std::size_t i = 1; i < stops.size(); ++i)
      if (stops[i].alpha != stops[0].alpha) return false;
    return true;
  };
  // With one opacity throughout, the straight and premultiplied mixes agree, so the stops are
  // returned as they are.
  if (stops.size() < 2 || same_alpha()) {
    out.assign(stops.begin(), stops.end());
    return out;
  }
  out.reserve(stops.size() * 2);
  const auto push = [&](const GradientStop& s) {
    // The end of one segment usually equals the start of the next and is kept once. A transparent
    // stop between red and blue differs by side, so it stays as two stops at one offset:
    // transparent red, then transparent blue.
    if (!out.empty() && out.back() == s) return;
    out.push_back(s);
  };
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    const GradientStop& a = stops[i];
    const GradientStop& b = stops[i + 1];
    // The segment's ends as seen from inside it: a transparent end shows
    // the other end's colour.
    GradientStop from = a, to = b;
    if (!(a.alpha > 0) && b.alpha > 0) from = {b.red, b.green, b.blue, a.alpha, a.offset};
    if (!(b.alpha > 0) && a.alpha > 0) to = {a.red, a.green, a.blue, b.alpha, b.offset};
    push(from);
    const double colour_gap = std::max({std::fabs(a.red - b.red), std::fabs(a.green - b.green),
                                        std::fabs(a.blue - b.blue)});
    const double alpha_gap = std::fabs(a.alpha - b.alpha);
    // Extra stops help only where both ends show and both colour and opacity change. With equal
    // colours, or a transparent end recoloured above, the straight mix is already right.
    if (a.alpha > 0 && b.alpha > 0 && b.offset > a.offset && colour_gap > 0 && alpha_gap > 0) {
      // The count grows with both gaps: a colour gap of 1 and an opacity gap of 0.5 give 16 steps,
      // so 15 stops in between. Gaps of 0.1 each give 1 step and add nothing.
      const int samples = std::clamp(static_cast<int>(std::ceil(kStraightAlphaSamples * colour_gap * alpha_gap)), 1,
                                     kStraightAlphaSamples);
      for (int k = 1; k < samples; ++k) {
        const double t = static_cast<double>(k) / samples;
        push({premultiplied_mix(a.red, a.alpha, b.red, b.alpha, t),
              premultiplied_mix(a.green, a.alpha, b.green, b.alpha, t),
              premultiplied_mix(a.blue, a.alpha, b.blue, b.alpha, t), a.alpha + (b.alpha - a.alpha) * t,
              a.offset + (b.offset - a.offset) * t});
      }
    }
    push(to);
  }
  return out;
}

// Sorts the stops and, for the eased shapes, replaces the curve by 257 samples plus the given
// stops. The result has more than three stops, so eased_shape rejects it and a later lookup does
// not ease it again.
std::vector<GradientStop> prepare_gradient_stops(std::vector<GradientStop> stops) {
  sort_gradient_stops(stops);
  if (stops.size() <= 1 || !eased_shape(stops)) return stops;
  constexpr int kSamples = 256;
  std::vector<GradientStop> out;
  out.reserve(kSamples + 1 + stops.size());
  for (int j = 0; j <= kSamples; ++j) {
    double offset = static_cast<double>(j) / kSamples;
    ColorRgba c = gradient_color_at(stops, offset);
    out.push_back({c.red, c.green, c.blue, c.alpha, offset});
  }
  // The given stops go back in because a middle one may fall between samples: 0.3 lies between
  // 76/256 and 77/256, and its exact colour would be lost. The second sort moves them into place.
  out.insert(out.end(), stops.begin(), stops.end());
  sort_gradient_stops(out);
  return out;
}

}  // namespace kavlo::scene
