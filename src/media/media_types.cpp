/*
 * Judges audio and video by content type and leading bytes. media_target_accepted chains the
 * others: prefix, then syntax, then signature, and only a definite match passes. The two lookups
 * walk one table from the top, so row order decides which extension stands for a type that has
 * several.
 */
#include "media/media_types.h"

#include "base/ascii.h"
#include "media/names.h"

namespace kavlo::media {

namespace {

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// The size test comes first because substr throws when the offset lies past the end.
bool at(std::string_view bytes, std::size_t offset, std::string_view text) {
  return bytes.size() >= offset + text.size() && bytes.substr(offset, text.size()) == text;
}

bool is_mpeg_audio(std::string_view b) {
  if (at(b, 0, "ID3")) return true;
  // The sync is eleven set bits: FF FB passes, FF D8 does not. Without the casts a signed char
  // holding FF would compare as -1.
  return b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) >= 0xE0;
}

// Bytes 4 to 7, the RIFF chunk size, are not looked at.
bool is_wave(std::string_view b) { return b.size() >= 12 && at(b, 0, "RIFF") && at(b, 8, "WAVE"); }

bool is_mp4(std::string_view b) { return b.size() >= 8 && at(b, 4, "ftyp"); }

}  // namespace

bool is_mime_token(std::string_view text) {
  for (char c : text)
    if (!is_token_char(c)) return false;
  return true;
}

bool check_mime_syntax(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view type = text.substr(0, slash);
  const std::string_view subtype = text.substr(slash + 1);
  // is_mime_token accepts empty text, so empty sides must be refused here: "audio/" fails at this
  // line, while "audio/mpeg;x=1" fails below on ";" and "=".
  if (type.empty() || subtype.empty() || subtype.find('/') != std::string_view::npos) return false;
  return is_mime_token(type) && is_mime_token(subtype);
}

MediaTypeMatch media_bytes_match_type(std::string_view bytes, std::string_view content_type) {
  using base::ascii_iequals;
  auto answer = [](bool matches) { return matches ? MediaTypeMatch::Matches : MediaTypeMatch::DoesNotMatch; };
  if (ascii_iequals(content_type, kMpegAudioContentType) || ascii_iequals(content_type, kMp3AudioContentType))
    return answer(is_mpeg_audio(bytes));
  if (ascii_iequals(content_type, kWavAudioContentType) || ascii_iequals(content_type, kWaveAudioContentType) ||
      ascii_iequals(content_type, kXWavAudioContentType))
    return answer(is_wave(bytes));
  if (ascii_iequals(content_type, kMp4AudioContentType) || ascii_iequals(content_type, kMp4VideoContentType) ||
      ascii_iequals(content_type, kMp4ApplicationContentType))
    return answer(is_mp4(bytes));
  return MediaTypeMatch::NoRule;
}

bool media_target_accepted(std::string_view bytes, std::string_view content_type, MediaRelationship relationship) {
  const std::string_view top = relationship == MediaRelationship::Audio ? "audio/" : "video/";
  // application/mp4 has a signature rule, yet it stops here under either relationship.
  if (content_type.size() < top.size() || !base::ascii_iequals(content_type.substr(0, top.size()), top)) return false;
  if (!check_mime_syntax(content_type)) return false;
  // NoRule counts as refusal, so video/webm is turned down whatever its bytes.
  return media_bytes_match_type(bytes, content_type) == MediaTypeMatch::Matches;
}

std::optional<std::string_view> media_content_type_for_extension(std::string_view extension) {
  for (const MediaExtensionType& row : kMediaExtensionTypes)
    if (base::ascii_iequals(row.extension, extension)) return row.content_type;
  return std::nullopt;
}

std::optional<std::string_view> media_extension_for_content_type(std::string_view content_type) {
  // Unlike the extension lookup, this comparison is case-sensitive: "Video/MP4" finds nothing.
  // Neither does audio/mp3, since the mp3 row carries audio/mpeg.
  for (const MediaExtensionType& row : kMediaExtensionTypes)
    if (row.content_type == content_type) return row.extension;
  return std::nullopt;
}

}  // namespace kavlo::media
