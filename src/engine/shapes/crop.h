// The crop of a picture: the a:srcRect of its p:blipFill, as four signed
// values in thousandths of a percent (left, top, right, bottom).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine::shapes {

using PictureCrop = std::array<std::int32_t, 4>;

// The four sides, 0 for each absent piece; none for a child that is not a
// picture.
std::optional<PictureCrop> read_picture_crop(const pml::ShapeTreeChild& child);

// Sets the four sides: a side equal to its reading stays as stored, a
// changed side is written when not 0 and removed when 0; an a:srcRect is
// created only for a non-zero side and never removed. "set crop" is not
// supported for other kinds; "picture has no p:blipFill" for a picture
// without one.
std::expected<void, KavloError> set_picture_crop(pml::ShapeTreeChild& child, const PictureCrop& crop);

// The same on the shape at `path` of `owner`, in the shape edit frame.
std::expected<void, KavloError> set_picture_crop_edit(Presentation& document, PartOwner owner,
                                                      std::span<const std::size_t> path, const PictureCrop& crop);

}  // namespace kavlo::engine::shapes
