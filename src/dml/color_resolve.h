// Colour resolution: a ColorChoice becomes four bytes red, green, blue, alpha
// through a colour map (scheme names to theme slots) and a caller's list of
// named colours, then its transforms are applied in double precision with a
// clamp after every step. The arithmetic is fixed to the last bit (this file's
// translation unit is built without fused multiply-add), so that every caller
// and every platform gets the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dml/color.h"
#include "dml/color_map.h"

namespace kavlo::dml {

struct NamedColor {
  std::string name;
  Rgb rgb;
};

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  bool operator==(const Rgba&) const = default;
};

// The base colour by the map and the named colours (first match wins), then
// the transforms. Fails only with UnresolvedColor, naming what was looked up.
ColorResult<Rgba> resolve_color(const ColorChoice& color, const ColorMap& map, std::span<const NamedColor> named);

// Applies the transforms in order; never fails.
Rgba apply_color_transforms(Rgb base, std::span<const ColorTransform> transforms);

struct RgbDouble {
  double r = 0, g = 0, b = 0;
};
// Hue in turns, saturation and lightness in 0..1, to r, g, b in 0..1.
RgbDouble hsl_to_rgb(double hue, double saturation, double lightness);

}  // namespace kavlo::dml
