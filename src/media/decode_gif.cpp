// GIF: giflib reads the records one at a time, so every frame's bounds are
// tested from its descriptor before any of its pixels is decoded, and the
// running total of the frames' RGBA buffers is kept here. giflib reports
// errors by return codes and never jumps or prints.
#include <gif_lib.h>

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

bool skip_extension(GifFileType* gif) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  while (block != nullptr)
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  return true;
}

// Decodes one frame into its own RGBA buffer, then drops it.
DecodeResult decode_frame(GifFileType* gif, std::uint64_t& total, std::size_t& frames) {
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
  std::unique_ptr<GifByteType[]> rgba(new (std::nothrow) GifByteType[static_cast<std::size_t>(size)]);
  std::vector<GifPixelType> line;
  line.resize(static_cast<std::size_t>(width));
  if (!rgba) return kInvalidBody;
  for (std::uint64_t y = 0; y < height; ++y) {
    if (DGifGetLine(gif, line.data(), static_cast<int>(width)) == GIF_ERROR) return kInvalidBody;
    GifByteType* out = rgba.get() + y * width * 4;
    for (std::uint64_t x = 0; x < width; ++x, out += 4) {
      const int index = line[static_cast<std::size_t>(x)];
      if (index < colours->ColorCount) {
        out[0] = colours->Colors[index].Red;
        out[1] = colours->Colors[index].Green;
        out[2] = colours->Colors[index].Blue;
        out[3] = 0xFF;
      } else {
        std::memset(out, 0, 4);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

DecodeResult decode_gif_bounded(std::string_view b) {
  codec::MemoryInput input{b};
  const codec::GifHandle gif = codec::open_gif(input);
  if (!gif) return kInvalidBody;
  if (!within_picture_dimensions(static_cast<std::uint64_t>(std::max(gif->SWidth, 0)),
                                 static_cast<std::uint64_t>(std::max(gif->SHeight, 0))))
    return PictureDecodeFailure::Dimensions;
  std::uint64_t total = 0;
  std::size_t frames = 0;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return kInvalidBody;
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE:
        if (auto failure = decode_frame(gif.get(), total, frames)) return failure;
        break;
      case EXTENSION_RECORD_TYPE:
        if (!skip_extension(gif.get())) return kInvalidBody;
        break;
      case TERMINATE_RECORD_TYPE:
        if (frames == 0 || b.empty() || static_cast<unsigned char>(b.back()) != 0x3B) return kInvalidBody;
        return std::nullopt;
      default:
        return kInvalidBody;
    }
  }
}

}  // namespace kavlo::media::detail
