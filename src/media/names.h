// The media vocabulary: the content types stored for picture parts, one per
// image format this library recognises.
#pragma once

#include <string_view>

namespace kavlo::media {

inline constexpr std::string_view kPngContentType = "image/png";
inline constexpr std::string_view kJpegContentType = "image/jpeg";
inline constexpr std::string_view kGifContentType = "image/gif";
inline constexpr std::string_view kBmpContentType = "image/bmp";
inline constexpr std::string_view kTiffContentType = "image/tiff";
inline constexpr std::string_view kWebPContentType = "image/webp";
inline constexpr std::string_view kSvgContentType = "image/svg+xml";
inline constexpr std::string_view kEmfContentType = "image/emf";
inline constexpr std::string_view kWmfContentType = "image/wmf";

}  // namespace kavlo::media
