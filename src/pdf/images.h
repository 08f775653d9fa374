// Pictures made ready for image objects. JPEG is passed through with the
// colour space its component count gives. A non-interlaced grey, RGB or
// indexed-colour PNG without transparency keeps its own compressed rows,
// written with the PNG predictors for the reader to undo. Every other picture (PNG of any
// other kind, GIF, BMP, TIFF, metafiles) is decoded by the media layer's
// decoder, its colour and alpha kept apart and each compressed whole once
// decoded (the decoded samples live only while the picture is encoded); the
// alpha is dropped when it is opaque throughout.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "media/picture_recolor.h"

namespace kavlo::pdf::detail {

// A picture decoded to its samples (the JPEG bytes for JPEG), for callers
// that look at the pixels.
struct PreparedImage {
  std::string samples;               // JPEG: the file bytes; else 8-bit samples, rows top down
  std::optional<std::string> alpha;  // one byte per pixel; absent when opaque
  std::string color_space;           // "DeviceRGB", "DeviceGray" or "DeviceCMYK"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool is_jpeg = false;
  bool inverted_cmyk = false;  // Adobe CMYK JPEG data, stored inverted
};

// The image, or the text of the diagnostic that says why it is drawn as its
// rectangle instead.
// With `rgb_only` (files under an sRGB output intent) a CMYK JPEG is decoded
// to RGB samples instead of being passed through.
std::expected<PreparedImage, std::string> prepare_image(std::string_view bytes, std::string_view content_type,
                                                        bool rgb_only = false);

// A picture as its image object is written.
struct EncodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string color_space;  // "DeviceRGB", "DeviceGray" or "DeviceCMYK"
  bool is_jpeg = false;     // the picture's own bytes are the stream, /DCTDecode
  bool inverted_cmyk = false;
  std::string data;  // zlib stream (/FlateDecode); empty for JPEG
  std::uint32_t bits_per_component = 8;
  // The colour table of an indexed picture (RGB triples, at most 256): the
  // colour space is then /Indexed over /DeviceRGB and the samples index it.
  std::string palette;
  // Set when `data` holds PNG-filtered rows: /DecodeParms with /Predictor 15,
  // these colours, the bits per component and the width as /Columns.
  std::optional<std::uint32_t> predictor_colors;
  std::optional<std::string> mask;  // zlib stream of the alpha, one byte a pixel
};

// The image object of a picture, or the diagnostic text as prepare_image
// gives it; `rgb_only` as for prepare_image. A picture with colour effects
// is always decoded, the effects applied to its pixels.
std::expected<EncodedImage, std::string> encode_image(std::string_view bytes, std::string_view content_type,
                                                     bool rgb_only = false, const media::PictureRecolor* recolor = nullptr);

}  // namespace kavlo::pdf::detail
