/*
 * Runs the checks from cheapest to dearest and stops at the first that settles the verdict, so
 * bytes reach the decoders only after signature and content type agree.
 */
#include "media/image_target.h"

#include "base/ascii.h"

namespace kavlo::media {

ImageTargetCheck check_image_target(std::string_view bytes, std::optional<std::string_view> content_type) {
  ImageTargetCheck check;
  check.format = sniff_image_format(bytes);
  // Leaves the verdict at the struct's default, UnknownFormat; this return depends on that
  // default.
  if (!check.format) return check;
  if (!content_type || !base::ascii_iequals(*content_type, image_content_type(*check.format))) {
    check.verdict = ImageTargetVerdict::ContentTypeMismatch;
    return check;
  }
  switch (*check.format) {
    case ImageFormat::WebP:
    case ImageFormat::Svg:
    case ImageFormat::Emf:
    case ImageFormat::Wmf:
      check.verdict = ImageTargetVerdict::NotDecodable;
      return check;
    default:
      break;
  }
  check.failure = decode_picture_bounded(bytes, *check.format);
  check.verdict = check.failure ? ImageTargetVerdict::DecodeFailed : ImageTargetVerdict::Decodes;
  return check;
}

}  // namespace kavlo::media
