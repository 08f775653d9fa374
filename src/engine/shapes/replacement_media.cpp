#include "engine/shapes/replacement_media.h"

#include <array>

#include "base/ascii.h"
#include "media/image_dimensions.h"

namespace kavlo::engine::shapes {
namespace {

constexpr std::size_t kMaxInputBytes = std::size_t{128} << 20;
constexpr std::uint32_t kMaxSide = 16384;
constexpr std::uint64_t kMaxPixels = 16777216;

constexpr std::array<std::string_view, 14> kAudioTypes = {
    "audio/mpeg", "audio/mp3", "audio/mp4", "audio/x-m4a", "audio/m4a", "audio/wav", "audio/x-wav",
    "audio/wave", "audio/x-ms-wma", "audio/aiff", "audio/x-aiff", "audio/basic", "audio/midi", "audio/mid"};
constexpr std::array<std::string_view, 12> kVideoTypes = {
    "video/mp4", "video/x-m4v", "video/mpeg", "video/quicktime", "video/x-msvideo", "video/avi",
    "video/x-ms-wmv", "video/x-ms-asf", "video/webm", "video/x-flv", "video/3gpp", "video/unknown"};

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
  if (payload.size() > kMaxInputBytes) return std::unexpected("image input exceeds 134217728 bytes");
  // TIFF headers are not read here: the directory walk belongs to the decoder.
  if (format == ImageFormat::Tiff) return {};
  const std::optional<media::ImageInfo> info = media::read_image_dimensions(payload);
  if (!info || info->format != format) return std::unexpected("image header cannot be read");
  if (info->width > kMaxSide || info->height > kMaxSide)
    return std::unexpected("image side exceeds 16384 pixels");
  if (std::uint64_t{info->width} * info->height > kMaxPixels)
    return std::unexpected("image exceeds 16777216 pixels");
  return {};
}

bool media_payload_accepted(MediaRole role, std::string_view content_type, std::string_view payload) {
  if (payload.empty()) return false;
  const std::string type = essence(content_type);
  if (role == MediaRole::Audio) {
    for (std::string_view known : kAudioTypes)
      if (type == known) return true;
    return false;
  }
  for (std::string_view known : kVideoTypes)
    if (type == known) return true;
  return false;
}

}  // namespace kavlo::engine::shapes
