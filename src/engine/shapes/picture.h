// Pictures: the size a new picture takes from its image, the image store
// that keeps identical images once per package, adding a picture to a shape
// tree, and filling an empty picture placeholder of a slide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/limits.h"
#include "engine/document/error.h"
#include "engine/document/media.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "opc/package.h"

namespace kavlo::engine::shapes {

// The largest extent a picture side may take: 2147483647 points.
inline constexpr std::int64_t kMaxPictureExtent = base::kMaxCoordinate;

// (width, height) in EMU: the given sides as they are; a missing side from
// the image's aspect ratio; both missing from the pixel size at the stored
// resolution (72 dpi when none). `UnsupportedPicture` for bytes without a
// known signature, `UnavailablePictureDimensions` for an unreadable or
// unrepresentable native size, `PictureDimensionOutOfRange` for a derived
// side above `kMaxPictureExtent`.
std::expected<std::pair<std::int64_t, std::int64_t>, KavloError> picture_extent(std::string_view bytes,
                                                                                std::string_view name,
                                                                                std::optional<std::int64_t> width,
                                                                                std::optional<std::int64_t> height);


// Appends a picture of the image to the collection at `path` of `owner`;
// returns its index there.
std::expected<std::size_t, KavloError> add_picture(Presentation& document, PartOwner owner,
                                                   std::span<const std::size_t> path, std::string_view bytes,
                                                   std::string_view name, std::int64_t left, std::int64_t top,
                                                   std::optional<std::int64_t> width,
                                                   std::optional<std::int64_t> height);

// Turns the empty picture placeholder at `path` of slide `slide_index` into a
// picture of the image, in place, over the placeholder's own or inherited
// rectangle.
std::expected<void, KavloError> insert_picture_into_placeholder(Presentation& document, std::size_t slide_index,
                                                                std::span<const std::size_t> path,
                                                                std::string_view bytes, std::string_view name);

}  // namespace kavlo::engine::shapes
