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
// The non-standard BMP type some producers write.
inline constexpr std::string_view kXBmpContentType = "image/x-bmp";
inline constexpr std::string_view kTiffContentType = "image/tiff";
inline constexpr std::string_view kWebPContentType = "image/webp";
inline constexpr std::string_view kSvgContentType = "image/svg+xml";
// The XLink namespace SVG pictures name linked and embedded images with.
inline constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";
inline constexpr std::string_view kEmfContentType = "image/emf";
inline constexpr std::string_view kWmfContentType = "image/wmf";
// The names Office stores metafiles under.
inline constexpr std::string_view kEmfOfficeContentType = "image/x-emf";
inline constexpr std::string_view kWmfOfficeContentType = "image/x-wmf";

// The relationship from a package to its thumbnail, the picture of its
// first page that file browsers show.
inline constexpr std::string_view kThumbnailRelationshipType =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";

// The relationship types through which slides reach their audio and video.
inline constexpr std::string_view kAudioRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/audio";
inline constexpr std::string_view kVideoRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/video";
// The relationship of the PowerPoint 2010 media extension, beside the
// standard audio or video one and to the same target.
inline constexpr std::string_view kOfficeMediaRelationshipType =
    "http://schemas.microsoft.com/office/2007/relationships/media";

inline constexpr std::string_view kMpegAudioContentType = "audio/mpeg";
inline constexpr std::string_view kMp3AudioContentType = "audio/mp3";
inline constexpr std::string_view kWavAudioContentType = "audio/wav";
inline constexpr std::string_view kWaveAudioContentType = "audio/wave";
inline constexpr std::string_view kXWavAudioContentType = "audio/x-wav";
inline constexpr std::string_view kMp4AudioContentType = "audio/mp4";
inline constexpr std::string_view kMp4VideoContentType = "video/mp4";
inline constexpr std::string_view kMp4ApplicationContentType = "application/mp4";
inline constexpr std::string_view kQuickTimeVideoContentType = "video/quicktime";
inline constexpr std::string_view kAviVideoContentType = "video/x-msvideo";
inline constexpr std::string_view kWmvVideoContentType = "video/x-ms-wmv";
inline constexpr std::string_view kWebmVideoContentType = "video/webm";
inline constexpr std::string_view kMpegVideoContentType = "video/mpeg";
inline constexpr std::string_view kWmaAudioContentType = "audio/x-ms-wma";
inline constexpr std::string_view kAacAudioContentType = "audio/aac";
inline constexpr std::string_view kOggAudioContentType = "audio/ogg";

// The content types media file extensions name, in the order extensions
// are looked up (a content type's own extension is its first row).
struct MediaExtensionType {
  std::string_view extension;
  std::string_view content_type;
};
inline constexpr MediaExtensionType kMediaExtensionTypes[] = {
    {"mp4", kMp4VideoContentType},  {"m4v", kMp4VideoContentType},   {"mov", kQuickTimeVideoContentType},
    {"avi", kAviVideoContentType},  {"wmv", kWmvVideoContentType},   {"webm", kWebmVideoContentType},
    {"mpg", kMpegVideoContentType}, {"mpeg", kMpegVideoContentType}, {"mp3", kMpegAudioContentType},
    {"m4a", kMp4AudioContentType},  {"wav", kWavAudioContentType},   {"wma", kWmaAudioContentType},
    {"aac", kAacAudioContentType},  {"ogg", kOggAudioContentType},
};

// Audio and video content types of the media a deck plays.
inline constexpr std::string_view kAudioContentTypes[] = {
    kMpegAudioContentType, kMp3AudioContentType, kMp4AudioContentType, "audio/x-m4a", "audio/m4a",
    kWavAudioContentType, kXWavAudioContentType, kWaveAudioContentType, kWmaAudioContentType, "audio/aiff",
    "audio/x-aiff", "audio/basic", "audio/midi", "audio/mid"};
inline constexpr std::string_view kVideoContentTypes[] = {
    kMp4VideoContentType, "video/x-m4v", kMpegVideoContentType, kQuickTimeVideoContentType, kAviVideoContentType,
    "video/avi", kWmvVideoContentType, "video/x-ms-asf", kWebmVideoContentType, "video/x-flv", "video/3gpp", "video/unknown"};

}  // namespace kavlo::media
