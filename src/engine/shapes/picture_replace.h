// Replacing the image a picture shows, keeping the picture itself (place,
// size, crop, name, id) as it is. A relationship other users share is
// split off first; an image part only this picture uses is overwritten when
// the format stays, else the picture points at a stored image part and the
// old part goes when nothing uses it any more.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"

namespace kavlo::engine::shapes {

std::expected<void, KavloError> replace_picture_image(Presentation& document, PartOwner owner, std::uint32_t id,
                                                      std::string_view bytes, std::string_view name);

}  // namespace kavlo::engine::shapes
