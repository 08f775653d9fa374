// GIF: giflib reads the records one at a time, so every frame's bounds are
// tested from its descriptor before any of its pixels is decoded, and the
// running total of the frames' RGBA buffers is kept here. giflib reports
// errors by return codes and never jumps or prints.
//
// One walk serves both uses: bounded decoding decodes every frame and keeps
// none; drawing takes the same walk (a GIF is drawn only when the whole file
// passes) and keeps the first frame, placed on the logical screen with its
// transparent colour left clear and its interlaced rows put in order.
#include <gif_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/limits.h"
#include "media/decoders.h"
#include "media/memory_codecs.h"

namespace kavlo::media::detail {

namespace {

// The screen the first frame is drawn on (RGBA, cleared), and the
// transparent colour index the graphic control extension before the frame
// gave (−1: none).
struct FirstFrame {
  std::uint32_t width = 0, height = 0;
  std::unique_ptr<std::uint8_t[]> rgba;
  int transparent = -1;
  bool taken = false;
};

bool read_extension(GifFileType* gif, FirstFrame* first) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  if (first && !first->taken && code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    GraphicsControlBlock gcb;
    if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) first->transparent = gcb.TransparentColor;
  }
  while (block != nullptr)
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  return true;
}

// The stored row number of each displayed row of an interlaced frame.
std::size_t interlaced_row(std::size_t stored, std::size_t height) {
  static constexpr std::size_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const std::size_t rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (stored < rows) return kStart[pass] + stored * kStep[pass];
    stored -= rows;
  }
  return stored;
}

// Decodes one frame line by line; the first frame of a drawing walk is
// also placed on the screen.
DecodeResult decode_frame(GifFileType* gif, std::uint64_t& total, std::size_t& frames, FirstFrame* first) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) return kInvalidBody;
  const GifImageDesc& desc = gif->Image;
  if (desc.Width < 0 || desc.Height < 0) return kInvalidBody;
  const auto width = static_cast<std::uint64_t>(desc.Width);
  const auto height = static_cast<std::uint64_t>(desc.Height);
  if (!within_picture_dimensions(width, height)) return PictureDecodeFailure::Dimensions;
  const std::uint64_t size = width * height * 4;
  if (++frames > base::kMaxPictureFrames || size > base::kMaxPictureDecodedBytes - total) return kInvalidBody;
  total += size;
  const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (colours == nullptr || colours->Colors == nullptr || colours->ColorCount <= 0) return kInvalidBody;
  const bool place = first != nullptr && !first->taken;
  std::vector<GifPixelType> line(static_cast<std::size_t>(width));
  for (std::uint64_t stored = 0; stored < height; ++stored) {
    if (DGifGetLine(gif, line.data(), static_cast<int>(width)) == GIF_ERROR) return kInvalidBody;
    if (!place) continue;
    const std::uint64_t y = desc.Interlace ? interlaced_row(stored, height) : stored;
    const std::int64_t py = std::int64_t{desc.Top} + static_cast<std::int64_t>(y);
    if (py < 0 || static_cast<std::uint64_t>(py) >= first->height) continue;
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::int64_t px = std::int64_t{desc.Left} + static_cast<std::int64_t>(x);
      if (px < 0 || static_cast<std::uint64_t>(px) >= first->width) continue;
      const int index = line[static_cast<std::size_t>(x)];
      if (index == first->transparent || index >= colours->ColorCount) continue;
      std::uint8_t* p = first->rgba.get() + (static_cast<std::size_t>(py) * first->width + static_cast<std::size_t>(px)) * 4;
      p[0] = colours->Colors[index].Red;
      p[1] = colours->Colors[index].Green;
      p[2] = colours->Colors[index].Blue;
      p[3] = 0xFF;
    }
  }
  if (first) first->taken = true;
  return std::nullopt;
}

DecodeResult walk_gif(std::string_view b, FirstFrame* first) {
  codec::MemoryInput input{b};
  const codec::GifHandle gif = codec::open_gif(input);
  if (!gif) return kInvalidBody;
  const auto screen_width = static_cast<std::uint64_t>(std::max(gif->SWidth, 0));
  const auto screen_height = static_cast<std::uint64_t>(std::max(gif->SHeight, 0));
  if (!within_picture_dimensions(screen_width, screen_height)) return PictureDecodeFailure::Dimensions;
  if (first) {
    first->width = static_cast<std::uint32_t>(screen_width);
    first->height = static_cast<std::uint32_t>(screen_height);
    first->rgba.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(screen_width * screen_height * 4)]());
    if (!first->rgba) return kInvalidBody;
  }
  std::uint64_t total = 0;
  std::size_t frames = 0;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return kInvalidBody;
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE:
        if (auto failure = decode_frame(gif.get(), total, frames, first)) return failure;
        break;
      case EXTENSION_RECORD_TYPE:
        if (!read_extension(gif.get(), first)) return kInvalidBody;
        break;
      case TERMINATE_RECORD_TYPE:
        if (frames == 0 || b.empty() || static_cast<unsigned char>(b.back()) != 0x3B) return kInvalidBody;
        return std::nullopt;
      default:
        return kInvalidBody;
    }
  }
}

}  // namespace

DecodeResult decode_gif_bounded(std::string_view b) { return walk_gif(b, nullptr); }

PixelsOutcome decode_gif_pixels(std::string_view b, PixelSink& sink, std::optional<PictureDecodeFailure>* failure) {
  FirstFrame first;
  if (auto refused = walk_gif(b, &first)) {
    if (failure) *failure = *refused;
    return PixelsOutcome::Undecodable;
  }
  if (!sink.begin({first.width, first.height, PixelLayout::Rgba})) return PixelsOutcome::Refused;
  for (std::uint32_t y = 0; y < first.height; ++y)
    if (!sink.row(y, first.rgba.get() + std::size_t{y} * first.width * 4)) return PixelsOutcome::Refused;
  return PixelsOutcome::Decoded;
}

}  // namespace kavlo::media::detail
