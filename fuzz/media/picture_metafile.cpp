// Fuzz target for metafile and SVG pictures drawn into pixels: the first
// byte picks the format (EMF, WMF or SVG), the rest is the picture. Any
// bytes are drawn or refused; a drawn picture is within the pixel bound and
// hands over every row once, in order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/limits.h"
#include "media/picture_pixels.h"

namespace {

using namespace kavlo::media;

class CheckingSink final : public PixelSink {
 public:
  bool begin(const PictureHeader& header) override {
    if (begun_ || header.layout != PixelLayout::Rgba || header.width == 0 || header.height == 0 ||
        std::uint64_t{header.width} * header.height > kavlo::base::kMaxMetafileDrawingPixels)
      __builtin_trap();
    begun_ = true;
    header_ = header;
    return true;
  }
  bool row(std::uint32_t y, const std::uint8_t* samples) override {
    if (!begun_ || y != next_ || y >= header_.height) __builtin_trap();
    sum_ += samples[0] + samples[std::size_t{header_.width} * 4 - 1];
    ++next_;
    return true;
  }
  bool complete() const { return begun_ && next_ == header_.height; }

 private:
  PictureHeader header_;
  bool begun_ = false;
  std::uint32_t next_ = 0;
  std::uint64_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr ImageFormat kFormats[] = {ImageFormat::Emf, ImageFormat::Wmf, ImageFormat::Svg};
  const ImageFormat format = kFormats[data[0] % 3];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckingSink sink;
  std::optional<PictureDecodeFailure> failure;
  const PixelsOutcome outcome = decode_picture_pixels(bytes, format, sink, &failure);
  if (outcome == PixelsOutcome::Decoded && !sink.complete()) __builtin_trap();
  if (outcome == PixelsOutcome::Undecodable && !failure) __builtin_trap();
  return 0;
}
