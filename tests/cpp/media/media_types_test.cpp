/*
 * Checks the rules that decide whether audio and video bytes may be used under a declared content
 * type. The tests build up in layers: MIME syntax, then signatures chosen by type, then
 * media_target_accepted, which also takes the kind of relationship into account. The last test
 * maps extensions to content types and back. Signature matching has three results, so a type
 * without a rule stays distinct from bytes that break one.
 */
#include "media/media_types.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>

namespace kavlo::media {
namespace {

using std::string_literals::operator""s;

TEST(MimeSyntax, PlainTypeSlashSubtypeOnly) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"video/mp4", true},
      {"VIDEO/MP4", true},
      {"application/vnd.ms-asf", true},
      {"a/b", true},
      {"x-!#$%&'*+-.^_`|~/y", true},
      {"video/mp4; codecs=avc1", false},
      {"video /mp4", false},
      {"video/", false},
      {"/mp4", false},
      {"video/mp4/x", false},
      {"videomp4", false},
      {"", false},
      {"/", false},
      {"video/mp\t4", false},
      {"video/\"mp4\"", false},
      {"video/(mp4)", false},
      {"video/mp4,x", false},
      {"vid\xC3\xA9o/mp4", false},
      {"video/mp4\x01", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_mime_syntax(c.text), c.valid) << c.text;
}

TEST(MimeSyntax, TokenCharacters) {
  // An empty token passes here, although check_mime_syntax refuses "video/" and "/mp4"; the empty
  // halves have to be caught outside the token check.
  EXPECT_TRUE(is_mime_token(""));
  EXPECT_TRUE(is_mime_token("abcXYZ019!#$%&'*+-.^_`|~"));
  // Looping over a std::string avoids the terminating zero that a plain literal would add as an
  // extra case. Failures print the character code because some of these are unprintable.
  for (char c : " \t;=\"(),/:<>?@[\\]{}\x7F"s) EXPECT_FALSE(is_mime_token(std::string(1, c))) << int(c);
}

TEST(MediaSignature, RulesByContentType) {
  using enum MediaTypeMatch;
  struct Case {
    std::string bytes;
    std::string type;
    MediaTypeMatch expected;
  };
  // Sixteen bytes, with "WAVE" at offsets 8 to 11; the 11-byte cut used below loses its final
  // letter.
  const std::string wave = "RIFF\x24\0\0\0WAVEfmt "s;
  // The literals are split after \x18 because the 'f' of "ftyp" is a hex digit and would be read
  // as part of the escape. For MPEG audio, a second byte of 0xE0 has its top three bits set and
  // matches, while 0x1B does not. Empty bytes give NoRule for video/quicktime but DoesNotMatch for
  // video/mp4, so the result depends on the type even with no data.
  const Case cases[] = {
      {"ID3\x04", "audio/MPEG", Matches},
      {"ID3", "audio/mpeg", Matches},
      {"ID", "audio/mpeg", DoesNotMatch},
      {"\xFF\xFB\x90", "audio/mpeg", Matches},
      {"\xFF\xE0", "audio/mp3", Matches},
      {"\xFF\x1B", "audio/mpeg", DoesNotMatch},
      {"\xFF", "audio/mpeg", DoesNotMatch},
      {wave, "audio/wav", Matches},
      {wave, "audio/wave", Matches},
      {wave, "AUDIO/X-WAV", Matches},
      {wave.substr(0, 11), "audio/x-wav", DoesNotMatch},
      {"RIFF\0\0\0\0AVI ", "audio/wav", DoesNotMatch},
      {"\0\0\0\x18" "ftypmp42"s, "video/mp4", Matches},
      {"\0\0\0\x18" "ftypM4A "s, "audio/mp4", Matches},
      {"\0\0\0\x18" "ftyp"s, "application/mp4", Matches},
      {"ftyp\0\0\0\0"s, "audio/mp4", DoesNotMatch},
      {"\0\0\0\x18" "fty"s, "video/mp4", DoesNotMatch},
      {"", "audio/mp4", DoesNotMatch},
      {"", "video/mp4", DoesNotMatch},
      {"", "audio/mpeg", DoesNotMatch},
      {"", "video/quicktime", NoRule},
      {"\0\0\0\x18" "ftypqt  "s, "video/quicktime", NoRule},
      {"ID3", "application/vnd.ms-asf", NoRule},
      {"ID3", "audio/mpeg ", NoRule},  // compared whole
      {"ID3", "audio/mpeg3", NoRule},
  };
  for (const auto& c : cases)
    EXPECT_EQ(media_bytes_match_type(c.bytes, c.type), c.expected) << c.type << " / " << c.bytes.size();
}

TEST(MediaTarget, RelationshipKindTypeAndSignature) {
  const std::string mp3 = "ID3\x04\0\0"s;
  const std::string mp4 = "\0\0\0\x18" "ftypmp42"s;
  struct Case {
    std::string bytes;
    std::string type;
    MediaRelationship relationship;
    bool accepted;
  };
  // Acceptance needs the right kind and a confirmed signature. The application/mp4 bytes match
  // their signature rule, yet the type is neither audio nor video and is refused. Parameters after
  // the type and an empty type are refused too.
  const Case cases[] = {
      {mp3, "audio/mpeg", MediaRelationship::Audio, true},
      {mp3, "audio/mpeg", MediaRelationship::Video, false},  // an audio type through a video relationship
      {mp3, "Audio/MPEG", MediaRelationship::Audio, true},
      {mp4, "video/mp4", MediaRelationship::Video, true},
      {mp4, "audio/mp4", MediaRelationship::Audio, true},
      {mp4, "application/mp4", MediaRelationship::Video, false},
      {mp4, "video/mpeg", MediaRelationship::Video, false},  // no rule: cannot be confirmed
      {mp3, "video/mp4", MediaRelationship::Video, false},
      {mp3, "audio/mpeg; x=1", MediaRelationship::Audio, false},
      {mp3, "", MediaRelationship::Audio, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(media_target_accepted(c.bytes, c.type, c.relationship), c.accepted) << c.type;
}

TEST(MediaExtensions, ContentTypeByExtensionAndBack) {
  struct Case {
    const char* extension;
    std::optional<std::string_view> content_type;
  };
  // Extensions are matched without regard to case but otherwise exactly: a leading dot or a
  // trailing space finds nothing.
  const Case cases[] = {
      {"mp4", "video/mp4"},        {"M4V", "video/mp4"},        {"mov", "video/quicktime"},
      {"avi", "video/x-msvideo"},  {"wmv", "video/x-ms-wmv"},   {"webm", "video/webm"},
      {"mpg", "video/mpeg"},       {"MPEG", "video/mpeg"},      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},        {"wav", "audio/wav"},        {"wma", "audio/x-ms-wma"},
      {"aac", "audio/aac"},        {"ogg", "audio/ogg"},        {"", std::nullopt},
      {"flv", std::nullopt},       {".mp4", std::nullopt},      {"mp4 ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(media_content_type_for_extension(c.extension), c.content_type) << c.extension;
  // A type's own extension is its first row; the comparison is exact.
  EXPECT_EQ(media_extension_for_content_type("video/mp4"), "mp4");
  // Both mpg and mpeg lead to video/mpeg, so the way back has to settle on one of them.
  EXPECT_EQ(media_extension_for_content_type("video/mpeg"), "mpg");
  EXPECT_EQ(media_extension_for_content_type("audio/mpeg"), "mp3");
  EXPECT_EQ(media_extension_for_content_type("audio/mp4"), "m4a");
  // Unlike the extension lookup, this direction is case-sensitive.
  EXPECT_EQ(media_extension_for_content_type("Video/MP4"), std::nullopt);
  EXPECT_EQ(media_extension_for_content_type("video/x-flv"), std::nullopt);
}

}  // namespace
}  // namespace kavlo::media
