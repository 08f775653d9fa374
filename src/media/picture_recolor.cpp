/*
 * Runs a list of colour effects over straight 8-bit RGBA pixels, row by row, on the way from a
 * decoder to the next sink. RecolorSink widens each row to RGBA, RecolorMemo recolours it in
 * place, and the row goes on as RGBA or narrowed to RGB. A pixel passes through the steps as
 * doubles and is rounded to bytes only after the last one, so later steps see unrounded values.
 * The sink and the memo hold a reference to the effects, which must outlive them and stay
 * unchanged once rows flow.
 */
#include "media/picture_recolor.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace kavlo::media {

namespace {

constexpr double kRed = 0.299, kGreen = 0.587, kBlue = 0.114;
// A contrast this close to 1 would stretch without bound.
constexpr double kMostContrast = 0.999;

// NaN becomes 0 here because std::clamp would let it through, and lround has no defined result for
// it.
double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255)); }

struct Pixel {
  double r, g, b, a;
};

double luminance(const Pixel& p) { return kRed * p.r + kGreen * p.g + kBlue * p.b; }

// Only ColorChange touches alpha; RecolorSink::begin relies on this when it chooses RGB output.
void apply(const RecolorStep& step, Pixel& p, const std::array<std::uint8_t, 4>& from_bytes) {
  switch (step.kind) {
    case RecolorKind::Grayscale: {
      const double y = luminance(p);
      p.r = p.g = p.b = y;
      break;
    }
    case RecolorKind::BiLevel: {
      // The threshold itself counts as white: at 0.5, grey byte 128 (0.502) turns white and 127
      // (0.498) black.
      const double v = luminance(p) >= step.amount ? 1.0 : 0.0;
      p.r = p.g = p.b = v;
      break;
    }
    case RecolorKind::Luminance: {
      const double c = std::clamp(step.contrast, -1.0, kMostContrast);
      // Contrast 0.5 gives slope 2, -0.4 gives 0.6, and -1 gives 0, which turns every component
      // into middle grey.
      const double k = c >= 0 ? 1 / (1 - c) : 1 + c;
      // Brightness saturates before contrast applies: 0.9 + 0.2 is cut to 1, and slope 0.6 then
      // gives 0.8, not 0.86.
      for (double* v : {&p.r, &p.g, &p.b}) *v = clamp01((clamp01(*v + step.amount) - 0.5) * k + 0.5);
      break;
    }
    case RecolorKind::Duotone: {
      const double t = clamp01(luminance(p));
      p.r = step.first[0] + (step.second[0] - step.first[0]) * t;
      p.g = step.first[1] + (step.second[1] - step.first[1]) * t;
      p.b = step.first[2] + (step.second[2] - step.first[2]) * t;
      break;
    }
    case RecolorKind::ColorChange: {
      // The colour is matched as bytes: the picture's own samples are bytes.
      const bool same = to_byte(p.r) == from_bytes[0] && to_byte(p.g) == from_bytes[1] &&
                        to_byte(p.b) == from_bytes[2] && (!step.use_alpha || to_byte(p.a) == from_bytes[3]);
      if (same) {
        p.r = step.second[0];
        p.g = step.second[1];
        p.b = step.second[2];
        // The alphas multiply, so a half transparent pixel changed to a half transparent colour
        // ends at 0.25.
        p.a = p.a * step.second[3];
      }
      break;
    }
  }
}

}  // namespace

std::size_t recolor_hash(const PictureRecolor& recolor) {
  std::size_t h = recolor.steps.size();
  // Mixing depends on order, as the effects do. Only fields that operator== compares may go in, or
  // equal effects could hash differently.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  for (const RecolorStep& s : recolor.steps) {
    mix(static_cast<std::size_t>(s.kind));
    for (double v : s.first) mix(std::hash<double>{}(v));
    for (double v : s.second) mix(std::hash<double>{}(v));
    mix(std::hash<double>{}(s.amount));
    mix(std::hash<double>{}(s.contrast));
    mix(s.use_alpha ? 1 : 0);
  }
  return h;
}

namespace {

// The first colour of each step as bytes, which a colour change matches.
std::vector<std::array<std::uint8_t, 4>> step_colors(const PictureRecolor& recolor) {
  std::vector<std::array<std::uint8_t, 4>> from(recolor.steps.size());
  for (std::size_t i = 0; i < recolor.steps.size(); ++i)
    for (std::size_t c = 0; c < 4; ++c) from[i][c] = to_byte(recolor.steps[i].first[c]);
  return from;
}

void recolor_pixel(const PictureRecolor& recolor, const std::vector<std::array<std::uint8_t, 4>>& from,
                   std::uint8_t* rgba) {
  Pixel p{rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0};
  for (std::size_t i = 0; i < recolor.steps.size(); ++i) apply(recolor.steps[i], p, from[i]);
  rgba[0] = to_byte(p.r);
  rgba[1] = to_byte(p.g);
  rgba[2] = to_byte(p.b);
  rgba[3] = to_byte(p.a);
}

std::uint32_t packed(const std::uint8_t* rgba) {
  return std::uint32_t{rgba[0]} | std::uint32_t{rgba[1]} << 8 | std::uint32_t{rgba[2]} << 16 |
         std::uint32_t{rgba[3]} << 24;
}

}  // namespace

void recolor_rgba_row(const PictureRecolor& recolor, std::uint8_t* rgba, std::uint32_t width) {
  if (recolor.empty()) return;
  const auto from = step_colors(recolor);
  for (std::uint32_t x = 0; x < width; ++x, rgba += 4) recolor_pixel(recolor, from, rgba);
}

RecolorMemo::RecolorMemo(const PictureRecolor& recolor) : recolor_(recolor) {}

void RecolorMemo::row(std::uint8_t* rgba, std::uint32_t width) {
  if (recolor_.empty()) return;
  // Empty slots also mean that from_ is not yet filled, so both are made together.
  if (slots_.empty()) {
    from_ = step_colors(recolor_);
    // Every slot starts as the colour 0 and its result, so that no slot
    // needs a mark of its own.
    std::uint8_t zero[4] = {0, 0, 0, 0};
    recolor_pixel(recolor_, from_, zero);
    slots_.assign(kSlots, Slot{0, packed(zero)});
  }
  for (std::uint32_t x = 0; x < width; ++x, rgba += 4) {
    const std::uint32_t key = packed(rgba);
    // The product wraps at 32 bits and its top 12 bits pick one of 4096 slots; key 1 lands in slot
    // 2531.
    Slot& slot = slots_[(key * 2654435761u) >> (32 - kSlotBits)];
    // Two colours may share a slot. The full key is compared, so a clash costs a recalculation and
    // never gives a wrong colour.
    if (slot.key != key) {
      recolor_pixel(recolor_, from_, rgba);
      slot = Slot{key, packed(rgba)};
      continue;
    }
    const std::uint32_t v = slot.value;
    rgba[0] = static_cast<std::uint8_t>(v);
    rgba[1] = static_cast<std::uint8_t>(v >> 8);
    rgba[2] = static_cast<std::uint8_t>(v >> 16);
    rgba[3] = static_cast<std::uint8_t>(v >> 24);
  }
}

bool RecolorSink::begin(const PictureHeader& header) {
  if (recolor_.empty()) return next_.begin(header);
  layout_ = header.layout;
  width_ = header.width;
  // The layout must be announced before any pixel is seen, so a ColorChange to alpha below 1
  // forces RGBA even if no pixel will match it. The negated test also counts NaN as transparent.
  opaque_ = !layout_has_alpha(header.layout) &&
            std::none_of(recolor_.steps.begin(), recolor_.steps.end(), [](const RecolorStep& s) {
              return s.kind == RecolorKind::ColorChange && !(s.second[3] >= 1);
            });
  row_.assign(std::size_t{header.width} * 4, 0);
  if (opaque_) rgb_.assign(std::size_t{header.width} * 3, 0);
  PictureHeader out = header;
  out.layout = opaque_ ? PixelLayout::Rgb : PixelLayout::Rgba;
  return next_.begin(out);
}

bool RecolorSink::row(std::uint32_t y, const std::uint8_t* in) {
  // begin left layout_ and the buffers unset in this case, so the same test must come first here.
  if (recolor_.empty()) return next_.row(y, in);
  std::uint8_t* out = row_.data();
  switch (layout_) {
    case PixelLayout::Gray:
      for (std::uint32_t x = 0; x < width_; ++x, out += 4) {
        out[0] = out[1] = out[2] = in[x];
        out[3] = 255;
      }
      break;
    case PixelLayout::GrayAlpha:
      for (std::uint32_t x = 0; x < width_; ++x, out += 4) {
        out[0] = out[1] = out[2] = in[2 * x];
        out[3] = in[2 * x + 1];
      }
      break;
    case PixelLayout::Rgb:
      for (std::uint32_t x = 0; x < width_; ++x, out += 4, in += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
      }
      break;
    case PixelLayout::Rgba: std::copy_n(in, std::size_t{4} * width_, out); break;
  }
  memo_.row(row_.data(), width_);
  if (!opaque_) return next_.row(y, row_.data());
  const std::uint8_t* from = row_.data();
  std::uint8_t* to = rgb_.data();
  // Dropping alpha loses nothing: it was filled with 255 above and no step could lower it.
  for (std::uint32_t x = 0; x < width_; ++x, from += 4, to += 3) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
  }
  return next_.row(y, rgb_.data());
}

}  // namespace kavlo::media
