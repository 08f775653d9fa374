#include "engine/shapes/replacement_media.h"

#include <string>

#include "base/ascii.h"
#include "media/image_dimensions.h"
#include "media/names.h"

namespace kavlo::engine::shapes {
namespace {

// The content type's essence: before any parameter, without white space,
// ASCII letters lowered.
std::string essence(std::string_view content_type) {
  std::string out;
  for (char c : content_type.substr(0, content_type.find(';')))
    if (c != ' ' && c != '\t') out.push_back(base::lower_ascii(c));
  return out;
}

}  // namespace

std::expected<void, std::string> check_image_decodes(ImageFormat format, std::string_view payload) {
  // TIFF headers are not read here: the directory walk belongs to the decoder.
  if (format == ImageFormat::Tiff) return {};
  const std::optional<media::ImageInfo> info = media::read_image_dimensions(payload);
  if (!info || info->format != format) return std::unexpected("image header cannot be read");
  return {};
}

bool media_payload_accepted(MediaRole role, std::string_view content_type, std::string_view payload) {
  if (payload.empty()) return false;
  const std::string type = essence(content_type);
  if (role == MediaRole::Audio) {
    for (std::string_view known : media::kAudioContentTypes)
      if (type == known) return true;
    return false;
  }
  for (std::string_view known : media::kVideoContentTypes)
    if (type == known) return true;
  return false;
}

}  // namespace kavlo::engine::shapes
