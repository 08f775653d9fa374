// The media vocabulary: the content types stored for picture parts, one per
// image format this library recognises, and the audio and video content
// types whose bytes carry a signature that can be checked.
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

inline constexpr std::string_view kMpegAudioContentType = "audio/mpeg";
inline constexpr std::string_view kMp3AudioContentType = "audio/mp3";
inline constexpr std::string_view kWavAudioContentType = "audio/wav";
inline constexpr std::string_view kWaveAudioContentType = "audio/wave";
inline constexpr std::string_view kXWavAudioContentType = "audio/x-wav";
inline constexpr std::string_view kMp4AudioContentType = "audio/mp4";
inline constexpr std::string_view kMp4VideoContentType = "video/mp4";
inline constexpr std::string_view kMp4ApplicationContentType = "application/mp4";

}  // namespace kavlo::media
