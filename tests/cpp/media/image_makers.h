// Small images made in memory for the decoding tests: PNG, BMP, TIFF, EMF
// and WMF written byte by byte, JPEG and GIF through their libraries'
// encoders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavlo::media::test {

void put_be32(std::string& b, std::uint32_t v);
void put_le16(std::string& b, std::uint32_t v);
void put_le32(std::string& b, std::uint32_t v);

// One PNG chunk with its length and CRC.
std::string png_chunk(std::string_view type, std::string_view data);

struct PngSpec {
  std::uint32_t width = 4;
  std::uint32_t height = 3;
  int bit_depth = 8;
  int colour_type = 6;      // 0 grey, 2 colour, 3 palette, 4 grey+alpha, 6 colour+alpha
  std::string before_idat = {};  // whole chunks put between IHDR and IDAT
  std::size_t idat_rows = SIZE_MAX;  // rows of image data stored (fewer: a truncated image)
};
std::string make_png(const PngSpec& spec);

struct JpegSpec {
  int width = 16;
  int height = 8;
  int components = 3;  // 1 grey or 3 colour
  int restart_interval = 0;
  bool progressive = false;
};
std::string make_jpeg(const JpegSpec& spec);

struct GifFrame {
  int width = 2;
  int height = 2;
  bool local_colours = false;
};
// A GIF89a of these frames (all zero pixels) on a screen of the given
// size, with a global colour table unless `global_colours` is false.
std::string make_gif(int screen_width, int screen_height, const std::vector<GifFrame>& frames,
                     bool global_colours = true);

struct BmpSpec {
  std::int32_t width = 3;
  std::int32_t height = 2;  // negative: top-down
  std::uint32_t header_size = 40;
  std::uint32_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t colours = 0;  // colour count field (1-, 4- and 8-bit)
  std::uint8_t pixel = 0;     // every byte of the pixel data
};
std::string make_bmp(const BmpSpec& spec);

struct TiffPage {
  std::uint32_t width = 2;
  std::uint32_t height = 2;
  bool with_pixels = true;  // false: the strip points at a single byte
};
// A little-endian classic TIFF of 8-bit grey pages, uncompressed, one strip
// each, directories chained in order.
std::string make_tiff(const std::vector<TiffPage>& pages);

// Metafiles of one filled rectangle: `width` x `height` logical units (one
// unit a 96th of an inch, so a frame of width/96 x height/96 inches), the
// rectangle covering the left `fill_width` units, filled with the COLORREF
// `colour` (red in the low byte) and outlined by a null pen.
struct MetafileSpec {
  std::int32_t width = 96;
  std::int32_t height = 48;
  std::int32_t fill_width = 48;
  std::uint32_t colour = 0x0000FF;
  std::string text = {};  // WMF only: bytes drawn with TEXTOUT at the top left, when not empty
};
// An enhanced metafile: header, brush, null pen, rectangle, end of file.
std::string make_emf(const MetafileSpec& spec);
// A placeable Windows metafile: window origin and extent, brush, null pen,
// rectangle, end of file.
std::string make_wmf(const MetafileSpec& spec);

}  // namespace kavlo::media::test
