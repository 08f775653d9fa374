// Picture colour effects: the recolouring a picture's blip asks for (grey
// scale, black and white, brightness and contrast, duotone, one colour
// changed into another), applied to its pixels as they are decoded, so that
// every output that draws pictures shows the same colours. The colours are
// already concrete: the scene resolves them through the theme.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/picture_pixels.h"

namespace kavlo::media {

enum class RecolorKind : std::uint8_t {
  Grayscale,    // each pixel its luminance
  BiLevel,      // white where the luminance reaches `amount`, else black
  Luminance,    // `amount` added to each component, then `contrast` about the middle
  Duotone,      // from `first` at luminance 0 to `second` at luminance 1
  ColorChange,  // pixels of colour `first` (and alpha, with `use_alpha`) become `second`
};

// One effect. Colours are RGBA in 0..1; `amount` and `contrast` are
// fractions (a threshold of 0.5, a brightness of 0.2, a contrast of -0.4).
struct RecolorStep {
  RecolorKind kind = RecolorKind::Grayscale;
  std::array<double, 4> first{0, 0, 0, 1};
  std::array<double, 4> second{1, 1, 1, 1};
  double amount = 0;
  double contrast = 0;
  bool use_alpha = false;
  bool operator==(const RecolorStep&) const = default;
};

// The effects of one picture, applied in order.
struct PictureRecolor {
  std::vector<RecolorStep> steps;
  bool empty() const { return steps.empty(); }
  bool operator==(const PictureRecolor&) const = default;
};

// A hash of the effects, for caches keyed by picture and effects.
std::size_t recolor_hash(const PictureRecolor& recolor);

// The effects applied to `width` pixels of straight 8-bit RGBA, in place.
void recolor_rgba_row(const PictureRecolor& recolor, std::uint8_t* rgba, std::uint32_t width);

// The effects applied to rows of pixels, each distinct colour worked out
// once: a picture holds far fewer colours than pixels (a GIF at most 256 a
// frame, a drawing's flat areas one each), so a large picture costs a table
// look-up a pixel. The results are those of recolor_rgba_row.
class RecolorMemo {
 public:
  explicit RecolorMemo(const PictureRecolor& recolor);
  void row(std::uint8_t* rgba, std::uint32_t width);

 private:
  static constexpr unsigned kSlotBits = 12;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  struct Slot {
    std::uint32_t key;
    std::uint32_t value;
  };
  const PictureRecolor& recolor_;
  std::vector<std::array<std::uint8_t, 4>> from_;
  std::vector<Slot> slots_;  // made on the first row
};

// A sink that hands the rows of any layout to `next` recoloured, as RGBA
// rows, or as RGB rows when neither the picture nor its effects hold
// transparency; with no effects it passes rows through unchanged. Holds
// two rows and the colours met so far.
class RecolorSink final : public PixelSink {
 public:
  RecolorSink(const PictureRecolor& recolor, PixelSink& next) : recolor_(recolor), next_(next), memo_(recolor) {}
  bool begin(const PictureHeader& header) override;
  bool row(std::uint32_t y, const std::uint8_t* samples) override;

 private:
  const PictureRecolor& recolor_;
  PixelSink& next_;
  RecolorMemo memo_;
  PixelLayout layout_ = PixelLayout::Rgba;
  bool opaque_ = false;  // RGB rows go out
  std::uint32_t width_ = 0;
  std::vector<std::uint8_t> row_;
  std::vector<std::uint8_t> rgb_;
};

}  // namespace kavlo::media
