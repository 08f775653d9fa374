/*
 * Turns a ColorChoice into 8-bit RGBA. resolve_color finds the base RGB, either held in the colour
 * itself or looked up by name in the caller's list, then runs the transforms over it in list
 * order. Between transforms the channels are doubles from 0 to 1 in sRGB encoding; a step that
 * works in linear light or HSL converts there and back itself. Bytes are made only at the end, so
 * rounding does not build up from step to step.
 */
#include "dml/color_resolve.h"

#include <algorithm>
#include <cmath>
#include "base/propagate.h"

namespace kavlo::dml {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kThird = 0.3333333333333333;
constexpr double kSixth = 0.16666666666666666;
constexpr double kTwoThirds = 0.6666666666666666;

// lin decodes sRGB to linear light and enc encodes it again. Negative input takes the
// straight-line branch, so pow never gets a negative base.
double lin(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }
double enc(double y) { return y <= 0.0031308 ? y * 12.92 : std::pow(y, 0.4166666666666667) * 1.055 - 0.055; }
double clamp01(double x) { return std::min(std::max(x, 0.0), 1.0); }
// Brings a hue in turns back into one turn: 1.25 gives 0.25 and -0.25 gives 0.75.
double wrap(double x) {
  double r = x - std::trunc(x);
  return r < 0 ? r + 1.0 : r;
}

struct Hsl {
  double h = 0, s = 0, l = 0;
};

struct Working {
  double r, g, b, a;
};

Hsl to_hsl(const Working& c) {
  double mx = std::max(std::max(c.r, c.g), c.b);
  double mn = std::min(std::min(c.r, c.g), c.b);
  Hsl out;
  out.l = (mx + mn) * 0.5;
  double d = mx - mn;
  // Grey has no hue; returning here also avoids dividing by a zero spread below.
  if (std::fabs(d) <= kEpsilon) return out;
  out.s = out.l > 0.5 ? d / ((2.0 - mx) - mn) : d / (mx + mn);
  double sixths;
  // Hue is counted in sixths from red. The added 6 keeps it positive when blue exceeds green: (1,
  // 0, 0.5) gives 5.5, not -0.5.
  if (std::fabs(mx - c.r) <= kEpsilon)
    sixths = (c.g - c.b) / d + (c.g < c.b ? 6.0 : 0.0);
  else if (std::fabs(mx - c.g) <= kEpsilon)
    sixths = (c.b - c.r) / d + 2.0;
  else
    sixths = (c.r - c.g) / d + 4.0;
  out.h = sixths / 6.0;
  return out;
}

// Rises from p to q over the first sixth of a turn, holds q up to one half, and falls back to p by
// two thirds. t must already be wrapped.
double hue_channel(double t, double p, double q) {
  if (t < kSixth) return ((q - p) * 6.0) * t + p;
  if (t < 0.5) return q;
  if (t < kTwoThirds) return ((kTwoThirds - t) * (q - p)) * 6.0 + p;
  return p;
}

// Saturation and lightness are clamped before converting back; hue is not, so a change to it must
// wrap it.
template <class Change>
void hsl_step(Working& c, Change change) {
  Hsl hsl = to_hsl(c);
  change(hsl);
  hsl.s = clamp01(hsl.s);
  hsl.l = clamp01(hsl.l);
  RgbDouble rgb = hsl_to_rgb(hsl.h, hsl.s, hsl.l);
  c.r = rgb.r;
  c.g = rgb.g;
  c.b = rgb.b;
}

template <class F>
void each_channel(Working& c, F f) {
  c.r = f(c.r);
  c.g = f(c.g);
  c.b = f(c.b);
}

void apply_one(Working& c, const ColorTransform& t) {
  using K = ColorTransformKind;
  // Percentages come in thousandths: 75000 is 0.75.
  const double v = t.val / 100000.0;
  // Angles come in 60000ths of a degree: 5400000 is 90 degrees, or 0.25 turns.
  const double turns = t.val / 60000.0 / 360.0;
  switch (t.kind) {
    // Mixes with white in linear light: 40000 keeps 40% of the colour and adds 60% white.
    case K::Tint: each_channel(c, [v](double x) { return enc(((lin(x) * v) + 1.0) - v); }); break;
    case K::Shade: each_channel(c, [v](double x) { return enc(lin(x) * v); }); break;
    case K::Comp: hsl_step(c, [](Hsl& h) { h.h = wrap(h.h + 0.5); }); break;
    case K::Inv: each_channel(c, [](double x) { return enc(1.0 - lin(x)); }); break;
    case K::Gray: {
      double y = (0.7152 * c.g + 0.2126 * c.r) + 0.0722 * c.b;
      c.r = c.g = c.b = y;
      break;
    }
    case K::Alpha: c.a = v; break;
    case K::AlphaOff: c.a = c.a + v; break;
    case K::AlphaMod: c.a = c.a * v; break;
    case K::Hue: hsl_step(c, [turns](Hsl& h) { h.h = wrap(turns); }); break;
    case K::HueOff: hsl_step(c, [turns](Hsl& h) { h.h = wrap(h.h + turns); }); break;
    case K::HueMod: hsl_step(c, [v](Hsl& h) { h.h = wrap(h.h * v); }); break;
    case K::Sat: hsl_step(c, [v](Hsl& h) { h.s = v; }); break;
    case K::SatOff: hsl_step(c, [v](Hsl& h) { h.s = h.s + v; }); break;
    case K::SatMod: hsl_step(c, [v](Hsl& h) { h.s = h.s * v; }); break;
    case K::Lum: hsl_step(c, [v](Hsl& h) { h.l = v; }); break;
    case K::LumOff: hsl_step(c, [v](Hsl& h) { h.l = h.l + v; }); break;
    case K::LumMod: hsl_step(c, [v](Hsl& h) { h.l = h.l * v; }); break;
    case K::Red: c.r = enc(v); break;
    case K::RedOff: c.r = enc(lin(c.r) + v); break;
    case K::RedMod: c.r = enc(lin(c.r) * v); break;
    case K::Green: c.g = enc(v); break;
    case K::GreenOff: c.g = enc(lin(c.g) + v); break;
    case K::GreenMod: c.g = enc(lin(c.g) * v); break;
    case K::Blue: c.b = enc(v); break;
    case K::BlueOff: c.b = enc(lin(c.b) + v); break;
    case K::BlueMod: c.b = enc(lin(c.b) * v); break;
    case K::Gamma: each_channel(c, [](double x) { return enc(x); }); break;
    case K::InvGamma: each_channel(c, [](double x) { return lin(x); }); break;
  }
  // Clamping after each transform makes their order matter: on an opaque colour, alphaOff 50000
  // stops at 1, so a following alphaMod 50000 gives 0.5, not 0.75.
  c.r = clamp01(c.r);
  c.g = clamp01(c.g);
  c.b = clamp01(c.b);
  c.a = clamp01(c.a);
}

int to_byte(double x) {
  // The tiny addend lifts a product that floating-point error left just under a half, so that it
  // rounds up.
  double scaled = std::round(x * 255.0 + 0.000000001);
  return static_cast<int>(std::min(std::max(scaled, 0.0), 255.0));
}

// Passes one channel through 8-bit premultiplied precision.
std::uint8_t premultiplied(int channel, int alpha) {
  // alpha must not be 0, as it divides below. The trip loses precision: channel 200 at alpha 128
  // becomes 100, then 199.
  int p = (channel * alpha + 127) / 255;
  return static_cast<std::uint8_t>((255 * p + alpha / 2) / alpha);
}

// Exact match; the first of several equal names wins.
const NamedColor* find_named(std::span<const NamedColor> named, std::string_view name) {
  for (const auto& n : named)
    if (n.name == name) return &n;
  return nullptr;
}

DrawingColorError unresolved(std::string_view name) {
  return DrawingColorError::make(DrawingColorError::Kind::UnresolvedColor, std::string(name));
}

ColorResult<Rgb> base_color(const ColorChoice& color, const ColorMap& map, std::span<const NamedColor> named) {
  if (auto* rgb = std::get_if<RgbColor>(&color.value)) return rgb->rgb;
  if (auto* scheme = std::get_if<SchemeColor>(&color.value)) {
    std::string_view name = scheme->name;
    // One mapping step: a name mapped to accent2 is not mapped again as accent2.
    for (std::size_t i = 0; i < kMappedSchemeNames.size(); ++i) {
      if (kMappedSchemeNames[i] == name) {
        name = theme_color_slot_name(map.slots[i]);
        break;
      }
    }
    if (auto* n = find_named(named, name)) return n->rgb;
    // Reports the name after mapping: tx1 under the default map fails as "dk1".
    return std::unexpected(unresolved(name));
  }
  if (auto* sys = std::get_if<SystemColor>(&color.value)) {
    // The caller's entry for the system name takes precedence over the stored last colour.
    if (auto* n = find_named(named, sys->name)) return n->rgb;
    if (sys->last_color) return *sys->last_color;
    return std::unexpected(unresolved(sys->name));
  }
  const auto& preset = std::get<PresetColor>(color.value);
  if (auto* n = find_named(named, preset.name)) return n->rgb;
  return std::unexpected(unresolved(preset.name));
}

}  // namespace

RgbDouble hsl_to_rgb(double h, double s, double l) {
  if (s <= kEpsilon) return {l, l, l};
  // q and p are the highest and lowest channel values; the three channels read the same curve a
  // third of a turn apart.
  double q = l < 0.5 ? (s + 1.0) * l : (l + s) - s * l;
  double p = (l + l) - q;
  return {hue_channel(wrap(h + kThird), p, q), hue_channel(wrap(h), p, q), hue_channel(wrap(h - kThird), p, q)};
}

Rgba apply_color_transforms(Rgb base, std::span<const ColorTransform> transforms) {
  // Without transforms the base bytes pass through untouched.
  if (transforms.empty()) return {base.red, base.green, base.blue, 255};
  Working c{base.red / 255.0, base.green / 255.0, base.blue / 255.0, 1.0};
  for (const auto& t : transforms) apply_one(c, t);
  int a = to_byte(c.a);
  // Full transparency drops the colour and keeps a zero alpha out of the division in
  // premultiplied.
  if (a == 0) return {0, 0, 0, 0};
  int r = to_byte(c.r), g = to_byte(c.g), b = to_byte(c.b);
  if (a == 255) return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), 255};
  return {premultiplied(r, a), premultiplied(g, a), premultiplied(b, a), static_cast<std::uint8_t>(a)};
}

ColorResult<Rgba> resolve_color(const ColorChoice& color, const ColorMap& map, std::span<const NamedColor> named) {
  auto base = base_color(color, map, named);
  KAVLO_TRY(base);
  return apply_color_transforms(*base, color.transforms);
}

}  // namespace kavlo::dml
