/*
 * These tests run PictureRecolor over single pixels, over rows sent through a sink, and over rows
 * sent through a memo, and compare the results with worked values or with the direct computation.
 * recolor_rgba_row is the reference path: it changes four-byte pixels in place, and the memo has
 * to agree with it byte for byte. The sink test puts a collecting sink behind RecolorSink and
 * looks at the layout and samples that arrive there. The sinks need begin before row, because the
 * row length comes from the header. The last test compares the hashes of equal and unequal
 * effects.
 */
#include "media/picture_recolor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kavlo::media {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// The pixel is taken by value, so the in-place change touches a copy and the case table keeps its
// input.
Pixel recolored(const PictureRecolor& recolor, Pixel p) {
  recolor_rgba_row(recolor, p.data(), 1);
  return p;
}

// Fields other than the kind keep their defaults, so a test sets just the values its effect reads.
RecolorStep step(RecolorKind kind) {
  RecolorStep s;
  s.kind = kind;
  return s;
}

TEST(PictureRecolor, EachEffectMapsAPixel) {
  RecolorStep duotone = step(RecolorKind::Duotone);
  duotone.first = {0, 0, 0, 1};
  // Luminance picks the place between black and red: grey 128 is about 0.502 of the way, which
  // gives red 128.
  duotone.second = {1, 0, 0, 1};
  RecolorStep threshold = step(RecolorKind::BiLevel);
  // Pure red has a luminance of about 76/255 = 0.30 and turns black; pure green has about 150/255
  // = 0.59 and turns white.
  threshold.amount = 0.5;
  RecolorStep brighter = step(RecolorKind::Luminance);
  // An amount of 0.2 adds 51 to each colour channel: 128 becomes 179, while 250 would become 301
  // and stops at 255.
  brighter.amount = 0.2;
  RecolorStep flatter = step(RecolorKind::Luminance);
  // Channels move halfway to the middle, 127.5: 255 becomes 191.25 and 0 becomes 63.75.
  flatter.contrast = -0.5;
  RecolorStep steeper = step(RecolorKind::Luminance);
  // The inverse of the case above, a slope of 2 about the middle: 191 gives 254.5 and 64 gives
  // 0.5.
  steeper.contrast = 0.5;
  RecolorStep change = step(RecolorKind::ColorChange);
  change.first = {1, 1, 1, 1};
  change.second = {0, 0, 1, 0};
  RecolorStep change_alpha = change;
  // With alpha compared, a white pixel of alpha 200 no longer equals the opaque white in first and
  // stays as it is.
  change_alpha.use_alpha = true;
  struct Case {
    const char* name;
    std::vector<RecolorStep> steps;
    Pixel in, out;
  };
  const Case cases[] = {
      {"none", {}, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"grey scale keeps alpha", {step(RecolorKind::Grayscale)}, {255, 0, 0, 100}, {76, 76, 76, 100}},
      {"duotone by luminance", {duotone}, {128, 128, 128, 255}, {128, 0, 0, 255}},
      {"duotone of black", {duotone}, {0, 0, 0, 255}, {0, 0, 0, 255}},
      {"black below the threshold", {threshold}, {255, 0, 0, 255}, {0, 0, 0, 255}},
      {"white from the threshold", {threshold}, {0, 255, 0, 255}, {255, 255, 255, 255}},
      {"brightness", {brighter}, {128, 128, 128, 255}, {179, 179, 179, 255}},
      {"brightness is clamped", {brighter}, {250, 0, 0, 255}, {255, 51, 51, 255}},
      {"less contrast", {flatter}, {255, 0, 128, 255}, {191, 64, 128, 255}},
      {"more contrast", {steeper}, {191, 64, 128, 255}, {255, 0, 128, 255}},
      {"colour changed, its alpha too", {change}, {255, 255, 255, 200}, {0, 0, 255, 0}},
      {"another colour stays", {change}, {255, 255, 254, 255}, {255, 255, 254, 255}},
      {"alpha compared with useA", {change_alpha}, {255, 255, 255, 200}, {255, 255, 255, 200}},
      {"in order", {step(RecolorKind::Grayscale), duotone}, {0, 255, 0, 255}, {150, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    const Pixel got = recolored(PictureRecolor{c.steps}, c.in);
    // One unit of tolerance leaves room for rounding in either direction.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.out[i], 1) << c.name << " [" << i << "]";
  }
}

// Keeps the header from begin, since row receives a bare pointer and needs the width and layout to
// know how many bytes to copy.
class Collect final : public PixelSink {
 public:
  bool begin(const PictureHeader& header) override {
    header_ = header;
    return true;
  }
  bool row(std::uint32_t, const std::uint8_t* samples) override {
    rows.emplace_back(samples, samples + header_.width * layout_channels(header_.layout));
    return true;
  }
  PictureHeader header_;
  std::vector<std::vector<std::uint8_t>> rows;
};

TEST(PictureRecolor, TheSinkGivesRgbUnlessSomethingIsTransparent) {
  RecolorStep grey = step(RecolorKind::Grayscale);
  RecolorStep clear = step(RecolorKind::ColorChange);
  // first is left at its default, and the case counts on that matching black: 0, 0, 0 turns
  // transparent while 5, 5, 5 stays opaque.
  clear.second = {0, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<RecolorStep> steps;
    PixelLayout in;
    std::vector<std::uint8_t> samples;
    PixelLayout out;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {"no effects pass through", {}, PixelLayout::Gray, {7, 9}, PixelLayout::Gray, {7, 9}},
      {"grey rows", {grey}, PixelLayout::Gray, {7, 9}, PixelLayout::Rgb, {7, 7, 7, 9, 9, 9}},
      {"grey and alpha rows", {grey}, PixelLayout::GrayAlpha, {7, 1, 9, 2}, PixelLayout::Rgba,
       {7, 7, 7, 1, 9, 9, 9, 2}},
      {"a change to transparent", {clear}, PixelLayout::Rgb, {0, 0, 0, 5, 5, 5}, PixelLayout::Rgba,
       {0, 0, 0, 0, 5, 5, 5, 255}},
  };
  for (const Case& c : cases) {
    const PictureRecolor recolor{c.steps};
    Collect collect;
    RecolorSink sink(recolor, collect);
    ASSERT_TRUE(sink.begin(PictureHeader{2, 1, c.in}));
    ASSERT_TRUE(sink.row(0, c.samples.data()));
    EXPECT_EQ(collect.header_.layout, c.out) << c.name;
    ASSERT_EQ(collect.rows.size(), 1u);
    EXPECT_EQ(collect.rows[0], c.expected) << c.name;
  }
}

TEST(PictureRecolor, RowsThroughTheMemoMatchEachPixelWorkedOut) {
  RecolorStep duotone = step(RecolorKind::Duotone);
  duotone.first = {0.1, 0.2, 0.3, 1};
  duotone.second = {0.9, 0.8, 0.4, 1};
  RecolorStep change = step(RecolorKind::ColorChange);
  change.first = {0, 0, 0, 0};
  // The all-zero pixel turns into something non-zero here, so a memo slot wrongly taken to hold
  // colour 0 already would show up as a difference.
  change.second = {1, 0, 0, 0.5};
  change.use_alpha = true;
  RecolorStep contrast = step(RecolorKind::Luminance);
  contrast.amount = -0.1;
  contrast.contrast = 0.3;
  const std::vector<std::vector<RecolorStep>> effects = {
      {duotone}, {change}, {step(RecolorKind::Grayscale), contrast}, {change, duotone}};
  // A palette of a few colours, the colour 0 among them, repeated in runs
  // and alone, and every grey, so that colours share slots of the memo.
  std::vector<std::uint8_t> row;
  for (int i = 0; i < 3000; ++i) {
    const std::uint8_t v = static_cast<std::uint8_t>((i * 37) % 251);
    const Pixel p = i % 5 == 0 ? Pixel{0, 0, 0, 0} : i % 3 == 0 ? Pixel{v, v, v, 255} : Pixel{v, 17, 200, v};
    row.insert(row.end(), p.begin(), p.end());
  }
  for (const auto& steps : effects) {
    const PictureRecolor recolor{steps};
    RecolorMemo memo(recolor);
    // The second pass reuses the memo filled by the first, so stored answers are tested as well as
    // fresh ones.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::uint8_t> direct = row, memoised = row;
      recolor_rgba_row(recolor, direct.data(), static_cast<std::uint32_t>(row.size() / 4));
      memo.row(memoised.data(), static_cast<std::uint32_t>(row.size() / 4));
      EXPECT_EQ(memoised, direct) << steps.size() << " steps, pass " << pass;
    }
  }
}

TEST(PictureRecolor, EqualEffectsHashAlike) {
  RecolorStep a = step(RecolorKind::BiLevel);
  a.amount = 0.25;
  RecolorStep b = a;
  b.amount = 0.5;
  // The two objects are built separately, so the hash has to depend on the steps and not on the
  // object's address.
  EXPECT_EQ(recolor_hash(PictureRecolor{{a}}), recolor_hash(PictureRecolor{{a}}));
  EXPECT_NE(recolor_hash(PictureRecolor{{a}}), recolor_hash(PictureRecolor{{b}}));
}

}  // namespace
}  // namespace kavlo::media
