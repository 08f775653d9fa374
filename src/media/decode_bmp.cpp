// BMP pixels: a bitmap that bounded decoding accepts (uncompressed, 1, 4, 8,
// 16, 24 or 32 bits a pixel, its palette indexes within the palette) read
// row by row into RGB, bottom-up files turned the right way up.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/byte_order.h"
#include "media/decoders.h"

namespace kavlo::media::detail {

namespace {

// The 8-bit value of a masked field.
std::uint32_t masked(std::uint32_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const std::uint32_t most = mask >> shift;
  return ((value & mask) >> shift) * 255 / most;
}

}  // namespace

// Called only for bytes that check_bmp_bounded accepts.
PixelsOutcome decode_bmp_pixels(std::string_view d, PixelSink& sink) {
  // The checks passed: the headers are there and the rows lie within the
  // input (palette entries of a core header are 3 bytes, else 4).
  const std::uint32_t data_at = le32(d, 10);
  const std::uint32_t header = le32(d, 14);
  const bool core = header == 12;
  std::int64_t signed_height = 0;
  std::uint64_t width = 0;
  std::uint32_t bpp = 0, used = 0;
  if (core) {
    width = le16(d, 18);
    signed_height = le16(d, 20);
    bpp = le16(d, 24);
  } else {
    width = le32(d, 18);
    signed_height = static_cast<std::int32_t>(le32(d, 22));
    bpp = le16(d, 28);
    used = le32(d, 46);
  }
  const std::uint64_t height = static_cast<std::uint64_t>(signed_height < 0 ? -signed_height : signed_height);
  const std::size_t entry = core ? 3 : 4;
  const std::size_t palette_at = 14 + header;
  if (bpp <= 8 && (used == 0 || used > (1u << bpp))) used = 1u << bpp;
  const std::uint32_t masks[3] = {bpp == 16 ? 0x7C00u : 0x00FF0000u, bpp == 16 ? 0x03E0u : 0x0000FF00u,
                                  bpp == 16 ? 0x001Fu : 0x000000FFu};
  const std::uint64_t stride = (width * bpp + 31) / 32 * 4;
  if (!sink.begin({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), PixelLayout::Rgb}))
    return PixelsOutcome::Refused;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * 3);
  for (std::uint64_t row = 0; row < height; ++row) {
    const std::uint64_t source_row = signed_height > 0 ? height - 1 - row : row;
    const auto line = static_cast<std::size_t>(data_at + source_row * stride);
    for (std::uint64_t x = 0; x < width; ++x) {
      std::uint32_t r = 0, g = 0, b = 0;
      if (bpp <= 8) {
        const std::uint64_t bit = x * bpp;
        const std::uint32_t byte = u8(d, line + static_cast<std::size_t>(bit / 8));
        const std::uint32_t index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        if (index < used) {
          const std::size_t e = palette_at + entry * index;
          b = u8(d, e);
          g = u8(d, e + 1);
          r = u8(d, e + 2);
        }
      } else if (bpp == 24) {
        const std::size_t e = line + static_cast<std::size_t>(3 * x);
        b = u8(d, e);
        g = u8(d, e + 1);
        r = u8(d, e + 2);
      } else {
        const std::uint32_t v = bpp == 16 ? le16(d, line + static_cast<std::size_t>(2 * x))
                                          : le32(d, line + static_cast<std::size_t>(4 * x));
        r = masked(v, masks[0]);
        g = masked(v, masks[1]);
        b = masked(v, masks[2]);
      }
      std::uint8_t* p = out.data() + x * 3;
      p[0] = static_cast<std::uint8_t>(r);
      p[1] = static_cast<std::uint8_t>(g);
      p[2] = static_cast<std::uint8_t>(b);
    }
    if (!sink.row(static_cast<std::uint32_t>(row), out.data())) return PixelsOutcome::Refused;
  }
  return PixelsOutcome::Decoded;
}

}  // namespace kavlo::media::detail
