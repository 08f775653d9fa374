// The per-format halves of bounded picture decoding (picture_decode.h),
// each called with input already within the byte limit.
#pragma once

#include <optional>
#include <string_view>

#include "media/picture_decode.h"
#include "media/picture_pixels.h"

namespace kavlo::media::detail {

using DecodeResult = std::optional<PictureDecodeFailure>;

// What a decoder returns for a body its library refuses or that breaks a bound.
inline constexpr DecodeResult kInvalidBody = PictureDecodeFailure::InvalidBody;

DecodeResult decode_png_bounded(std::string_view bytes);
DecodeResult decode_jpeg_bounded(std::string_view bytes);
DecodeResult decode_gif_bounded(std::string_view bytes);
DecodeResult check_bmp_bounded(std::string_view bytes);
DecodeResult decode_tiff_bounded(std::string_view bytes);

// The picture decoders behind decode_picture_pixels (picture_pixels.h), each
// called with input already within the byte limit. `failure` receives the
// reason of an Undecodable outcome.
PixelsOutcome decode_png_pixels(std::string_view bytes, PixelSink& sink, std::optional<PictureDecodeFailure>* failure);
PixelsOutcome decode_jpeg_pixels(std::string_view bytes, PixelSink& sink);
PixelsOutcome decode_gif_pixels(std::string_view bytes, PixelSink& sink, std::optional<PictureDecodeFailure>* failure);
PixelsOutcome decode_bmp_pixels(std::string_view bytes, PixelSink& sink);
PixelsOutcome decode_tiff_pixels(std::string_view bytes, PixelSink& sink, std::optional<PictureDecodeFailure>* failure);
// SVG, drawn into pixels at 300 pixels per inch of its own size.
PixelsOutcome decode_svg_pixels(std::string_view bytes, PixelSink& sink);

}  // namespace kavlo::media::detail
