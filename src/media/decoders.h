// The per-format halves of bounded picture decoding (picture_decode.h),
// each called with input already within the byte limit.
#pragma once

#include <optional>
#include <string_view>

#include "media/picture_decode.h"

namespace kavlo::media::detail {

using DecodeResult = std::optional<PictureDecodeFailure>;

// What a decoder returns for a body its library refuses or that breaks a bound.
inline constexpr DecodeResult kInvalidBody = PictureDecodeFailure::InvalidBody;

DecodeResult decode_png_bounded(std::string_view bytes);
DecodeResult decode_jpeg_bounded(std::string_view bytes);
DecodeResult decode_gif_bounded(std::string_view bytes);
DecodeResult check_bmp_bounded(std::string_view bytes);
DecodeResult decode_tiff_bounded(std::string_view bytes);

}  // namespace kavlo::media::detail
