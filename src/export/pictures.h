// Pictures: one image reference per p:pic, its bytes inlined as a data URI
// or stored once as an "image-{sha256}.{ext}" asset, checked first: a web
// image type that agrees with the bytes, decoding within the picture limits.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "export/export_error.h"
#include "export/export_state.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::semantic {

// The extension of an accepted picture content type ("image/png" "png",
// "image/jpeg" "jpg", "image/gif" "gif", "image/bmp" "bmp", "image/tiff"
// "tiff"); none for every other type.
std::optional<std::string_view> picture_asset_extension(std::string_view content_type);

// Appends the image of the picture `child` of the slide. Fails with "picture
// has no owned id", "unsupported picture media type", "invalid picture
// bytes", "picture content type does not match its bytes" or the decoder's
// message; the picture reader's errors pass on.
ExportResult<void> export_picture(ExportState& state, std::size_t slide_index, const pml::ShapeTreeChild& child,
                                  std::string_view location);

}  // namespace kavlo::semantic
