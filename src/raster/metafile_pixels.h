// WMF and EMF pictures painted into pixels, for the callers that need a
// metafile as pixels rather than as the page items of a render: the
// metafile reader's display list drawn as page items (render) over the
// picture's frame with the built-in faces, and painted by the rasteriser,
// at 300 pixels per inch of the frame within the metafile pixel bound.
#pragma once

#include <optional>
#include <string_view>

#include "media/image_format.h"
#include "media/picture_decode.h"
#include "media/picture_pixels.h"

namespace kavlo::raster {

// Straight RGBA rows of the metafile `bytes` (Wmf or Emf). Undecodable
// when the picture gives no frame to paint.
media::PixelsOutcome decode_metafile_pixels(std::string_view bytes, media::ImageFormat format, media::PixelSink& sink);

// Every picture kind: metafiles painted as above, the others decoded by
// media::decode_picture_pixels.
media::PixelsOutcome decode_any_picture_pixels(std::string_view bytes, media::ImageFormat format,
                                               media::PixelSink& sink,
                                               std::optional<media::PictureDecodeFailure>* failure = nullptr);

}  // namespace kavlo::raster
