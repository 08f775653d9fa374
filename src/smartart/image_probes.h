// The probes that keep a picture of a diagram for drawing: the inflated
// image data of a PNG must reach the size its rows need, and the picture
// must change the rendered pixels over a plain background (a picture that
// draws nothing visible, or that the renderer cannot draw, is left out).
// The render probe itself draws pages, which this layer cannot: the caller
// gives it as an ImageRenderProbe.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace kavlo::smartart {

// A picture as the render probe draws it.
struct ImageProbeInput {
  std::string_view bytes;
  std::string_view content_type;
  double width = 0;   // pixels
  double height = 0;  // pixels
  std::uint64_t key = 0;
};

// True when the picture changes a render.
using ImageRenderProbe = std::function<bool(const ImageProbeInput&)>;

// An RGBA colour, each component from 0 to 1.
struct ProbeBackground {
  double r = 0, g = 0, b = 0, a = 1;
};

// The backgrounds the render probe draws over, in order: opaque black, then
// opaque white.
inline constexpr ProbeBackground kProbeBackgrounds[2] = {{0, 0, 0, 1}, {1, 1, 1, 1}};

// The outcome of inflating a zlib stream: the inflated bytes or why not.
using InflationOutcome = std::expected<std::string, std::string>;

// True when the inflation succeeded and gave at least `expected` bytes.
bool inflated_size_reaches(InflationOutcome outcome, std::uint64_t expected);

// Inflates the zlib stream `data`, giving at most `limit` bytes: an error
// when the stream is damaged or holds more than that.
InflationOutcome inflate_bounded(std::string_view data, std::uint64_t limit);

}  // namespace kavlo::smartart
