// Reading the image a picture shows: its part name, content type and bytes.
// Nothing is changed.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"

namespace kavlo::engine::shapes {

struct PictureImage {
  std::string part_name;
  std::string content_type;
  base::SharedBytes bytes;
};

// The image of the picture with shape id `id` in the owner's tree. Refusals
// ("read picture image" failed: ...): "shape id {} is missing or
// ambiguous", "shape id {} is not a picture", "picture {} has no embedded
// image"; a missing, external or mistyped relationship and a missing image
// part fail with their own errors.
std::expected<PictureImage, KavloError> read_picture_image(const Presentation& document, PartOwner owner,
                                                           std::uint32_t id);

// The image of `picture`, a picture of the owner's tree (`id` is its shape
// id, for the messages): the refusals and errors above, without the lookup
// by id, so a picture whose id another shape shares is read all the same.
std::expected<PictureImage, KavloError> read_picture_fill_image(const Presentation& document, PartOwner owner,
                                                                const pml::Picture& picture, std::uint32_t id);

// The content type to report for picture bytes: the declared one when there
// is one, else the one the bytes' format or the part name's extension gives,
// else "image/png".
std::string picture_content_type(const std::optional<std::string_view>& declared, std::string_view bytes,
                                 std::string_view part_name);

}  // namespace kavlo::engine::shapes
