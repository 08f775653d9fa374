// Checks on the content types of audio and video and on the bytes stored
// under them. All are pure and total: they answer for every input and word
// no error themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavlo::media {

// True for a plain "type/subtype" value: one "/", both sides non-empty and
// made only of token characters (ASCII letters and digits and
// !#$%&'*+-.^_`|~). Parameters, spaces, a second "/" and non-ASCII text
// make it false. Case is neither checked nor changed.
bool check_mime_syntax(std::string_view text);

// True when every character is a token character; true for the empty text.
bool is_mime_token(std::string_view text);

enum class MediaTypeMatch : std::uint8_t { Matches, DoesNotMatch, NoRule };

// Compares the first bytes of embedded media with the signature its content
// type implies (ASCII case ignored, compared whole): ID3 or an MPEG frame
// sync for audio/mpeg and audio/mp3; RIFF....WAVE for audio/wav,
// audio/wave and audio/x-wav; "ftyp" at offset 4 for audio/mp4, video/mp4
// and application/mp4. Bytes too short for a listed type do not match;
// every other type has no rule whatever the bytes, so asking with no bytes
// tells whether a type carries a rule.
MediaTypeMatch media_bytes_match_type(std::string_view bytes, std::string_view content_type);

// The relationship through which media are reached.
enum class MediaRelationship : std::uint8_t { Audio, Video };

// Whether a part reached through an audio or video relationship holds the
// medium its content type names: the type starts with "audio/" or "video/"
// (as the relationship asks, ASCII case ignored), is a plain MIME value,
// and the bytes match its signature rule. A type without a rule cannot be
// confirmed and is not accepted.
bool media_target_accepted(std::string_view bytes, std::string_view content_type, MediaRelationship relationship);

// The content type a media file extension (without its dot, ASCII case
// ignored) names: mp4 and m4v video/mp4, mov video/quicktime, avi
// video/x-msvideo, wmv video/x-ms-wmv, webm video/webm, mpg and mpeg
// video/mpeg, mp3 audio/mpeg, m4a audio/mp4, wav audio/wav, wma
// audio/x-ms-wma, aac audio/aac, ogg audio/ogg. None for any other text.
std::optional<std::string_view> media_content_type_for_extension(std::string_view extension);

// The extension of the first row above whose content type equals
// `content_type` exactly (mp4 for video/mp4, mpg for video/mpeg); none for
// other types.
std::optional<std::string_view> media_extension_for_content_type(std::string_view content_type);

}  // namespace kavlo::media
