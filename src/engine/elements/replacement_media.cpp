/*
 * Answers the reference check's questions about content and keeps no state: images go through the
 * bounded decoder, audio and video types are normalised and looked up in the lists of known types.
 */
#include "engine/elements/replacement_media.h"

#include <string>

#include "base/ascii.h"
#include "media/picture_decode.h"
#include "media/names.h"

namespace kavlo::engine::shapes {
namespace {

// The content type's essence: before any parameter, without white space,
// ASCII letters lowered.
std::string essence(std::string_view content_type) {
  // "Audio/MPEG; x=1" becomes "audio/mpeg". Without a semicolon `find` gives npos and the whole
  // string is taken.
  std::string out;
  for (char c : content_type.substr(0, content_type.find(';')))
    if (c != ' ' && c != '\t') out.push_back(base::lower_ascii(c));
  return out;
}

}  // namespace

std::expected<void, std::string> check_image_decodes(ImageFormat format, std::string_view payload) {
  // The decoder returns a failure or nothing, so a value here means refusal.
  if (auto failure = media::decode_picture_bounded(payload, format))
    return std::unexpected(std::string(media::picture_decode_message(*failure)));
  return {};
}

bool media_payload_accepted(MediaRole role, std::string_view content_type, std::string_view payload) {
  if (payload.empty()) return false;
  const std::string type = essence(content_type);
  if (role == MediaRole::Audio) {
    // The lists are compared exactly, which works because `essence` has lowered the type.
    for (std::string_view known : media::kAudioContentTypes)
      if (type == known) return true;
    return false;
  }
  for (std::string_view known : media::kVideoContentTypes)
    if (type == known) return true;
  return false;
}

}  // namespace kavlo::engine::shapes
