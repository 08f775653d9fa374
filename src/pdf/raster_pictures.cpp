// GIF (first frame), BMP and TIFF (first page) pictures decoded to RGBA for
// image objects. Each is first proven by the media layer's bounded decoding
// (sizes, frame counts and memory within the limits), then decoded once
// more here for its pixels.
#include <gif_lib.h>
#include <tiffio.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/limits.h"
#include "media/memory_codecs.h"
#include "media/picture_decode.h"
#include "pdf/raster_pictures.h"

namespace kavlo::pdf::detail {

namespace {

// Paints the first saved frame onto a canvas the size of the logical screen, which starts with
// every byte zero. Pixels that the frame does not cover or marks as transparent therefore keep
// alpha 0.
std::optional<Rgba> decode_gif(std::string_view bytes) {
  media::codec::MemoryInput input{bytes};
  const media::codec::GifHandle gif = media::codec::open_gif(input);
  if (!gif || DGifSlurp(gif.get()) == GIF_ERROR || gif->ImageCount < 1) return std::nullopt;
  const SavedImage& frame = gif->SavedImages[0];
  const GifImageDesc& desc = frame.ImageDesc;
  std::uint64_t width = gif->SWidth > 0 ? static_cast<std::uint64_t>(gif->SWidth) : 0;
  std::uint64_t height = gif->SHeight > 0 ? static_cast<std::uint64_t>(gif->SHeight) : 0;
  // If either screen side is missing, both are taken from the frame, so the two sides come from
  // one source.
  if (width == 0 || height == 0) {
    width = static_cast<std::uint64_t>(std::max(desc.Width, 0));
    height = static_cast<std::uint64_t>(std::max(desc.Height, 0));
  }
  if (!media::within_picture_dimensions(width, height) || desc.Width < 0 || desc.Height < 0 || !frame.RasterBits)
    return std::nullopt;
  // A frame's own colour table wins over the global one. A GIF may carry neither, and then its
  // indices have no colours to stand for.
  const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!colours || !colours->Colors || colours->ColorCount <= 0) return std::nullopt;
  // No raster byte equals -1, so without a graphics control block no index is treated as
  // transparent.
  int transparent = -1;
  GraphicsControlBlock gcb;
  if (DGifSavedExtensionToGCB(gif.get(), 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
  Rgba out;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  out.pixels.assign(static_cast<std::size_t>(width * height * 4), '\0');
  for (int y = 0; y < desc.Height; ++y) {
    // The frame may reach past the screen, so rows and columns are clipped one by one. With Left
    // 90, Width 20 and a screen 100 wide, x 0 to 9 are painted and 10 to 19 skipped. The sum is
    // 64-bit because offset plus index could exceed int.
    const std::int64_t py = std::int64_t{desc.Top} + y;
    if (py < 0 || static_cast<std::uint64_t>(py) >= height) continue;
    for (int x = 0; x < desc.Width; ++x) {
      const std::int64_t px = std::int64_t{desc.Left} + x;
      if (px < 0 || static_cast<std::uint64_t>(px) >= width) continue;
      // The source is indexed by the frame's width, the output below by the screen's width; the
      // two differ when the frame covers part of the screen.
      const int index = frame.RasterBits[static_cast<std::size_t>(y) * static_cast<std::size_t>(desc.Width) + x];
      if (index == transparent || index >= colours->ColorCount) continue;
      char* p = out.pixels.data() + (static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px)) * 4;
      p[0] = static_cast<char>(colours->Colors[index].Red);
      p[1] = static_cast<char>(colours->Colors[index].Green);
      p[2] = static_cast<char>(colours->Colors[index].Blue);
      p[3] = static_cast<char>(0xFF);
    }
  }
  return out;
}

// The caller must have checked that at + 3 lies inside d. The top byte is widened to unsigned
// before its shift, since a byte of 0x80 or more would reach the sign bit of an int.
std::uint32_t le32(std::string_view d, std::size_t at) {
  return static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8) |
         (static_cast<unsigned char>(d[at + 2]) << 16) | (std::uint32_t{static_cast<unsigned char>(d[at + 3])} << 24);
}
std::uint16_t le16(std::string_view d, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8));
}

// The 8-bit value of a masked field.
unsigned masked(std::uint32_t value, std::uint32_t mask) {
  // A zero mask has no lowest set bit, so the loop below would never find where to stop.
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  // For mask 0x7C00 the shift is 10 and max is 31, so a field of 31 gives 255 and a field of 16
  // gives 16 * 255 / 31 = 131.
  const std::uint32_t max = mask >> shift;
  return static_cast<unsigned>(((value & mask) >> shift) * 255 / max);
}

std::optional<Rgba> decode_bmp(std::string_view d) {
  // 14 bytes of file header plus the 40 of the smallest info header accepted; the fixed-offset
  // reads below rely on it.
  if (d.size() < 54) return std::nullopt;
  const std::uint32_t data_at = le32(d, 10);
  const std::uint32_t header = le32(d, 14);
  if (header < 40 || 14 + std::uint64_t{header} > d.size()) return std::nullopt;
  const auto w = static_cast<std::int32_t>(le32(d, 18));
  const auto h = static_cast<std::int32_t>(le32(d, 22));
  const std::uint16_t bpp = le16(d, 28);
  const std::uint32_t compression = le32(d, 30);
  std::uint32_t used = le32(d, 46);
  // A negative height means rows stored top down. INT32_MIN is refused because it has no positive
  // 32-bit counterpart.
  if (w <= 0 || h == 0 || h == INT32_MIN) return std::nullopt;
  const std::uint64_t width = static_cast<std::uint64_t>(w);
  const std::uint64_t height = static_cast<std::uint64_t>(h < 0 ? -std::int64_t{h} : h);
  if (!media::within_picture_dimensions(width, height)) return std::nullopt;
  std::uint32_t masks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
  if (bpp == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  if (compression == 3) {
    if (bpp != 16 && bpp != 32) return std::nullopt;
    // Headers of 52 bytes or more hold the masks within themselves, at byte 54; shorter ones are
    // followed by them.
    const std::size_t at = header >= 52 ? 14 + 40 : 14 + header;
    if (at + 12 > d.size()) return std::nullopt;
    for (int i = 0; i < 3; ++i) masks[i] = le32(d, at + 4 * i);
  } else if (compression != 0) {
    return std::nullopt;
  }
  const std::size_t palette_at = 14 + header + (compression == 3 && header == 40 ? 12 : 0);
  if (bpp <= 8) {
    // A count of zero means the full palette, and a larger count is cut to what the depth can
    // index: 16 entries at 4 bits per pixel.
    if (used == 0 || used > (1u << bpp)) used = 1u << bpp;
    if (palette_at + 4 * std::uint64_t{used} > d.size()) return std::nullopt;
  } else if (bpp != 16 && bpp != 24 && bpp != 32) {
    return std::nullopt;
  }
  // Rows are padded to a multiple of four bytes. Five pixels at 24 bits are 120 bits: (120 + 31) /
  // 32 * 4 = 16 bytes, one of them padding.
  const std::uint64_t stride = (width * bpp + 31) / 32 * 4;
  // data_at is compared first so that the subtraction cannot wrap round.
  if (data_at > d.size() || stride * height > d.size() - data_at) return std::nullopt;
  Rgba out;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  out.pixels.assign(static_cast<std::size_t>(width * height * 4), '\0');
  for (std::uint64_t row = 0; row < height; ++row) {
    // With a positive height the last stored row is the top one: for height 3, output row 0 reads
    // stored row 2.
    const std::uint64_t source_row = h > 0 ? height - 1 - row : row;
    const std::size_t line = static_cast<std::size_t>(data_at + source_row * stride);
    for (std::uint64_t x = 0; x < width; ++x) {
      unsigned r = 0, g = 0, b = 0;
      if (bpp <= 8) {
        const std::uint64_t bit = x * bpp;
        const unsigned byte = static_cast<unsigned char>(d[line + bit / 8]);
        // The leftmost pixel sits in the highest bits. At 4 bits per pixel, x = 3 starts at bit
        // 12, so byte 1 is shifted by 8 - 4 - 4 = 0 and its low half is the index.
        const unsigned index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // An index past the palette leaves the pixel black.
        if (index < used) {
          const std::size_t e = palette_at + 4 * index;
          b = static_cast<unsigned char>(d[e]);
          g = static_cast<unsigned char>(d[e + 1]);
          r = static_cast<unsigned char>(d[e + 2]);
        }
      } else if (bpp == 24) {
        const std::size_t e = line + 3 * x;
        b = static_cast<unsigned char>(d[e]);
        g = static_cast<unsigned char>(d[e + 1]);
        r = static_cast<unsigned char>(d[e + 2]);
      } else {
        const std::uint32_t v = bpp == 16 ? le16(d, line + 2 * x) : le32(d, line + 4 * x);
        r = masked(v, masks[0]);
        g = masked(v, masks[1]);
        b = masked(v, masks[2]);
      }
      char* p = out.pixels.data() + (row * width + x) * 4;
      p[0] = static_cast<char>(r);
      p[1] = static_cast<char>(g);
      p[2] = static_cast<char>(b);
      // Each BMP pixel comes out opaque; the fourth byte of a 32-bit pixel is not taken as alpha.
      p[3] = static_cast<char>(0xFF);
    }
  }
  return out;
}

std::optional<Rgba> decode_tiff(std::string_view bytes) {
  media::codec::MemoryInput file{bytes};
  const media::codec::TiffHandle tif = media::codec::open_tiff(file);
  if (!tif) return std::nullopt;
  std::uint32_t width = 0, height = 0;
  if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) != 1)
    return std::nullopt;
  if (!media::within_picture_dimensions(width, height)) return std::nullopt;
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
  // The top-left orientation gives the row order Rgba needs, and the final 0 tells libtiff not to
  // stop at the first read error.
  if (TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0) != 1)
    return std::nullopt;
  Rgba out;
  out.width = width;
  out.height = height;
  out.pixels.resize(raster.size() * 4);
  for (std::size_t i = 0; i < raster.size(); ++i) {
    // libtiff packs a pixel into one 32-bit word; its macros pick out the channels whatever the
    // machine's byte order.
    out.pixels[4 * i] = static_cast<char>(TIFFGetR(raster[i]));
    out.pixels[4 * i + 1] = static_cast<char>(TIFFGetG(raster[i]));
    out.pixels[4 * i + 2] = static_cast<char>(TIFFGetB(raster[i]));
    out.pixels[4 * i + 3] = static_cast<char>(TIFFGetA(raster[i]));
  }
  return out;
}

}  // namespace

std::optional<Rgba> decode_raster_picture(std::string_view bytes, media::ImageFormat format) {
  switch (format) {
    case media::ImageFormat::Gif: return decode_gif(bytes);
    case media::ImageFormat::Bmp: return decode_bmp(bytes);
    case media::ImageFormat::Tiff: return decode_tiff(bytes);
    default: return std::nullopt;
  }
}

}  // namespace kavlo::pdf::detail
