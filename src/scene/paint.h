// Paints: the concrete, theme-free description of every fill the scene draws
// (shape and background fills, line fills, cell and text fills), in the
// coordinates of the box it covers (points, origin top-left, y downwards).
// Colour choices resolve through the theme and colour map of the page; fill
// choices become a paint, nothing, the name of a feature the renderer cannot
// reproduce, or a colour error.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/limits.h"
#include "dml/color.h"
#include "dml/color_map.h"
#include "dml/color_resolve.h"
#include "dml/fill.h"
#include "scene/error.h"
#include "scene/sources.h"
#include "scene/text_styles.h"

namespace kavlo::dml::theme {
struct Theme;
}
namespace kavlo::dml::table {
struct TableStyleList;
}
namespace kavlo::dml::text {
struct ListStyle;
}

namespace kavlo::scene {

struct PaintPoint {
  double x = 0, y = 0;
  bool operator==(const PaintPoint&) const = default;
};

// A colour with components in 0..1.
struct ColorRgba {
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool operator==(const ColorRgba&) const = default;
};

struct GradientStop {
  double red = 0, green = 0, blue = 0, alpha = 1;
  double offset = 0;  // 0 at the start point, 1 at the end point
  bool operator==(const GradientStop&) const = default;
};

struct SolidPaint {
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool operator==(const SolidPaint&) const = default;
};

struct LinearGradientPaint {
  bool extend_start = true;
  bool extend_end = true;
  PaintPoint start;
  PaintPoint end;
  std::vector<GradientStop> stops;
  bool operator==(const LinearGradientPaint&) const = default;
};

struct RadialGradientPaint {
  bool extend_start = true;
  bool extend_end = true;
  PaintPoint start;
  double radius = 0;
  PaintPoint end;
  std::vector<GradientStop> stops;
  bool operator==(const RadialGradientPaint&) const = default;
};

// A grid of colour cells over a rectangle, repeated beyond it in both
// directions. Made only by new_color_grid_paint, which checks it.
struct ColorGridPaint {
  std::uint16_t width = 0;   // cells
  std::uint16_t height = 0;  // cells
  double x = 0, y = 0, rect_width = 0, rect_height = 0;
  std::vector<ColorRgba> cells;  // row by row from the top, left to right
  bool operator==(const ColorGridPaint&) const = default;
};

// Tags: 0 solid, 1 linear gradient, 2 radial gradient, 3 colour grid.
using Paint = std::variant<SolidPaint, LinearGradientPaint, RadialGradientPaint, ColorGridPaint>;
inline std::uint8_t paint_tag(const Paint& paint) { return static_cast<std::uint8_t>(paint.index()); }

using base::kMaxColorGridCells;

// A colour grid, or none unless 1 <= width x height <= 65536, the cell count
// is width x height, the origin is finite, the rectangle's sides are finite
// and positive and every component of every cell is finite and within 0..1.
std::optional<Paint> new_color_grid_paint(std::uint16_t width, std::uint16_t height, double x, double y,
                                          double rect_width, double rect_height, std::vector<ColorRgba> cells);

// The picture failures met while the page's images were prepared for
// rendering: for the slide, the layout and the master, image relationship id
// to the text of the failure.
struct PictureFailureTable {
  std::map<std::string, std::string, std::less<>> slide;
  std::map<std::string, std::string, std::less<>> layout;
  std::map<std::string, std::string, std::less<>> master;
};

// What one page's scene build reads: the page's three parts and theme, and
// the tables the resolvers consult. Everything is borrowed from the
// document, which outlives the build and is never changed; the only thing
// a build changes is the text-level cache, a memo of one page.
struct SceneContext {
  // The theme of the part being drawn; without one only srgbClr values,
  // black, white and system colours with a last colour resolve.
  const dml::theme::Theme* theme = nullptr;
  // The effective colour map of the page.
  dml::ColorMap color_map = dml::ColorMap::default_map();
  // The page (a slide, or the notes or handout page), its layout and its
  // master; a page without one of them leaves it empty.
  SourcePage slide;
  SourcePage layout;
  SourcePage master;
  // The presentation's default text style, when it has one.
  const dml::text::ListStyle* default_text_style = nullptr;
  const dml::table::TableStyleList* table_styles = nullptr;
  const PictureFailureTable* picture_failures = nullptr;
  // Whether a picture that carries media names its shape when its poster
  // image cannot be drawn.
  bool report_media_posters = false;
  // The inherited text levels of the page by placeholder key; starts empty.
  mutable TextLevelCache text_levels;

  // The theme's named colours, built on first use for the theme above.
  std::span<const dml::NamedColor> named_colors() const;

 private:
  mutable const dml::theme::Theme* named_for_ = nullptr;
  mutable bool named_built_ = false;
  mutable std::vector<dml::NamedColor> named_;
};

// The theme's twelve slot colours that resolve (each under the default
// colour map, by slot name, in slot order), then "black" and "white".
std::vector<dml::NamedColor> collect_theme_named_colors(const dml::theme::Theme* theme);

// A colour choice as concrete RGBA through the context's theme and colour
// map; UnresolvedValue ("colour") when no concrete colour is available.
std::expected<ColorRgba, SceneStyleError> resolve_scene_color(const SceneContext& context,
                                                              const dml::ColorChoice& color);

struct Painted {
  Paint paint;
  bool operator==(const Painted&) const = default;
};
struct NoPaint {
  bool operator==(const NoPaint&) const = default;
};
// A fill feature the renderer does not reproduce; the caller reports it.
struct Unsupported {
  std::string_view feature;
  bool operator==(const Unsupported&) const = default;
};
struct ColorFailed {
  SceneStyleError error;
  bool operator==(const ColorFailed&) const = default;
};
using FillPaintOutcome = std::variant<Painted, NoPaint, Unsupported, ColorFailed>;

// A fill choice as a paint over a box of `width` by `height` points.
FillPaintOutcome resolve_fill_paint(const SceneContext& context, const dml::FillChoice& fill, double width,
                                    double height);

// Stable sort by offset under the total order of doubles.
void sort_gradient_stops(std::vector<GradientStop>& stops);
// Sorted stops; for the eased shapes (two stops at 0 and 1, or three stops
// from 0 to 1 whose ends are equal) 257 samples of the eased curve come
// first at each offset, so that linear interpolation draws the curve.
std::vector<GradientStop> prepare_gradient_stops(std::vector<GradientStop> stops);
// l, t, r and b all present and all 50000.
bool is_centred_fill_rect(const std::optional<dml::RelativeRect>& rect);
// The colour of sorted stops at a position (clamped to 0..1). Colours mix
// weighted by their opacity (premultiplied), so a stop fading to
// transparent keeps the colour of the stop it fades from.
ColorRgba gradient_color_at(std::span<const GradientStop> stops, double position);
// Stops (sorted by offset) whose straight interpolation, colour and opacity
// each mixed apart as PDF shadings and Cairo's gradients mix them, draws the
// premultiplied mixing of `stops`: a fully transparent stop takes the colour
// of the stop beside it on each side (two stops at its offset when the
// sides differ), and a pair of partly transparent stops whose opacities and
// colours differ gets samples between them. Stops of one opacity are
// returned as they are.
std::vector<GradientStop> straight_alpha_stops(std::span<const GradientStop> stops);

}  // namespace kavlo::scene
