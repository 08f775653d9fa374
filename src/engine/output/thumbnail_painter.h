// The painter of a deck's thumbnail: its first slide drawn as every slide
// render draws it, the later slides left unbuilt, and painted at the size
// the thumbnail part asks for, opaque, as a JPEG or a PNG.
#pragma once

#include <expected>
#include <string>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/thumbnail.h"
#include "opc/package.h"

namespace kavlo::engine {

// The first slide of `document` (written as `written`) as `request` asks:
// the largest picture of the slide's shape that fits width by height pixels.
std::expected<std::string, KavloError> paint_first_slide_thumbnail(const Presentation& document,
                                                                   const opc::Package& written,
                                                                   const ThumbnailRequest& request);

// paint_first_slide_thumbnail as the painter a save is handed.
ThumbnailPainter first_slide_thumbnail_painter();

}  // namespace kavlo::engine
