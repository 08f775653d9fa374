// The media vocabulary: the content types stored for picture parts, one per
// image format this library recognises, and those of audio and video (with
// the ones whose bytes carry a signature that can be checked).
#pragma once

#include <string_view>

namespace kavlo::media {

inline constexpr std::string_view kPngContentType = "image/png";
inline constexpr std::string_view kJpegContentType = "image/jpeg";
// The non-standard JPEG type some producers write.
inline constexpr std::string_view kJpgContentType = "image/jpg";
inline constexpr std::string_view kGifContentType = "image/gif";
inline constexpr std::string_view kBmpContentType = "image/bmp";
inline constexpr std::string_view kTiffContentType = "image/tiff";
inline constexpr std::string_view kWebPContentType = "image/webp";
inline constexpr std::string_view kSvgContentType = "image/svg+xml";
inline constexpr std::string_view kEmfContentType = "image/emf";
inline constexpr std::string_view kWmfContentType = "image/wmf";
// The names Office stores metafiles under.
inline constexpr std::string_view kEmfOfficeContentType = "image/x-emf";
inline constexpr std::string_view kWmfOfficeContentType = "image/x-wmf";

// The relationship types through which slides reach their audio and video.
inline constexpr std::string_view kAudioRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/audio";
inline constexpr std::string_view kVideoRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/video";

inline constexpr std::string_view kMpegAudioContentType = "audio/mpeg";
inline constexpr std::string_view kMp3AudioContentType = "audio/mp3";
inline constexpr std::string_view kWavAudioContentType = "audio/wav";
inline constexpr std::string_view kWaveAudioContentType = "audio/wave";
inline constexpr std::string_view kXWavAudioContentType = "audio/x-wav";
inline constexpr std::string_view kMp4AudioContentType = "audio/mp4";
inline constexpr std::string_view kMp4VideoContentType = "video/mp4";
inline constexpr std::string_view kMp4ApplicationContentType = "application/mp4";

// Audio and video content types of the media a deck plays.
inline constexpr std::string_view kAudioContentTypes[] = {
    kMpegAudioContentType, kMp3AudioContentType, kMp4AudioContentType, "audio/x-m4a", "audio/m4a",
    kWavAudioContentType, kXWavAudioContentType, kWaveAudioContentType, "audio/x-ms-wma", "audio/aiff",
    "audio/x-aiff", "audio/basic", "audio/midi", "audio/mid"};
inline constexpr std::string_view kVideoContentTypes[] = {
    kMp4VideoContentType, "video/x-m4v", "video/mpeg", "video/quicktime", "video/x-msvideo", "video/avi",
    "video/x-ms-wmv", "video/x-ms-asf", "video/webm", "video/x-flv", "video/3gpp", "video/unknown"};

}  // namespace kavlo::media
