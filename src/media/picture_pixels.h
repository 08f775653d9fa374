// Picture pixels: the one decoder of each picture format (PNG, JPEG, GIF,
// BMP, TIFF, and EMF, WMF and SVG drawn into pixels), serving every output
// that draws pictures. A decoder hands its picture to a sink: the header
// first, then the rows of 8-bit samples top down, one at a time, so that a
// caller that turns the pixels
// into something else (a compressed image stream, a premultiplied surface)
// never holds a second full copy. Sides and pixel counts are within the
// bounded-decoding limits before anything the size of the picture is
// allocated.
//
// PNG and JPEG are read as leniently as their libraries of old read them
// (a PNG's chunk check values are not verified, its data is inflated only as
// far as the image needs, a damaged tail after the last row is never looked
// at). GIF, BMP and TIFF are drawn only when bounded decoding accepts the
// whole file; their first frame or page is the picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/image_format.h"
#include "media/picture_decode.h"

namespace kavlo::media {

// The samples of one pixel, in order: grey; grey, alpha; red, green, blue;
// red, green, blue, alpha. Alpha is straight (not premultiplied).
enum class PixelLayout : std::uint8_t { Gray = 1, GrayAlpha = 2, Rgb = 3, Rgba = 4 };

constexpr std::uint32_t layout_channels(PixelLayout layout) { return static_cast<std::uint32_t>(layout); }
constexpr bool layout_has_alpha(PixelLayout layout) {
  return layout == PixelLayout::GrayAlpha || layout == PixelLayout::Rgba;
}
constexpr bool layout_has_color(PixelLayout layout) {
  return layout == PixelLayout::Rgb || layout == PixelLayout::Rgba;
}

struct PictureHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgb;
};

// Where a decoder puts its picture. `begin` comes once, before any row;
// `row` comes once for every row, y from 0 to height − 1 in order, with
// width × channels samples. Either returns false to stop the decoding (the
// caller refuses the picture, or ran out of what it may hold).
class PixelSink {
 public:
  virtual bool begin(const PictureHeader& header) = 0;
  virtual bool row(std::uint32_t y, const std::uint8_t* samples) = 0;

 protected:
  ~PixelSink() = default;
};

enum class PixelsOutcome : std::uint8_t {
  Decoded,      // every row was handed over
  Undecodable,  // the bytes are not a picture of the format this decodes
  Refused,      // the sink stopped the decoding
};

// Decodes the first frame or page of `bytes`, taken as `format`. SVG
// pictures are drawn into straight RGBA at 300 pixels per inch of their own
// size, within the metafile pixel bound. EMF and WMF are Undecodable here:
// raster::decode_any_picture_pixels (raster/metafile_pixels.h) paints them
// from kavlo's metafile reader. WebP is Undecodable, as is every input over
// the compressed byte limit. `failure`, when given, receives the bounded-decoding failure of an
// Undecodable picture (InvalidBody when nothing more precise is known).
PixelsOutcome decode_picture_pixels(std::string_view bytes, ImageFormat format, PixelSink& sink,
                                    std::optional<PictureDecodeFailure>* failure = nullptr);

// --- PNG data as it is stored

// A non-interlaced grey (1, 2, 4, 8 or 16 bits), RGB (8 or 16 bits) or
// indexed-colour PNG without transparency whose zlib stream holds exactly
// its filtered rows (each led by a filter type 0..4): the stream itself (the
// data of its IDAT chunks joined), ready to be used with the PNG predictors
// of a reader that undoes them. None for every other PNG (an alpha channel
// or a tRNS chunk), and for one whose stream is damaged, short, or longer
// than the image.
struct StoredPngStream {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t colors = 0;  // 1 grey or indexed, 3 RGB
  std::uint32_t bits = 8;    // per sample (per index for indexed colour)
  std::string palette;       // indexed colour: the PLTE entries, RGB triples
  std::string zlib;
};
std::optional<StoredPngStream> stored_png_stream(std::string_view bytes);

}  // namespace kavlo::media
