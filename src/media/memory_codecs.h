// giflib and libtiff reading from bytes in memory, shared by the bounded
// decoders and by the PDF writer's decoding of pictures for their pixels.
// Both libraries call back for every read; these callbacks read from a
// `MemoryInput` that must outlive the handle. libtiff's messages are dropped
// and its largest single allocation is bounded; giflib reports by return
// codes and never prints.
#pragma once

#include <gif_lib.h>
#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace kavlo::media::codec {

struct MemoryInput {
  std::string_view bytes;
  std::uint64_t at = 0;  // may lie past the end after a seek; reads then give nothing
};

struct GifClose {
  void operator()(GifFileType* gif) const;
};
using GifHandle = std::unique_ptr<GifFileType, GifClose>;

// A giflib decoder over `input`, its screen descriptor read; null when
// giflib refuses the header.
GifHandle open_gif(MemoryInput& input);

struct TiffClose {
  void operator()(TIFF* tif) const;
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

// A libtiff reader over `input`, its first directory read, never mapping the
// bytes; null when libtiff refuses them.
TiffHandle open_tiff(MemoryInput& input);

}  // namespace kavlo::media::codec
