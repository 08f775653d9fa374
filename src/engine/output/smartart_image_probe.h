// The render probe of SmartArt pictures: a picture is kept for drawing only
// when it changes the pixels of a page over a plain background.
#pragma once

#include <span>

#include "smartart/image_probes.h"

namespace kavlo::engine {

// For each background in order: a page of the picture's pixel size in
// points, filled with the background, is drawn at 72 dpi with and without
// the picture over it; true at the first background whose two PNGs differ.
// A page that cannot be drawn counts as no change.
bool image_changes_render(std::span<const smartart::ProbeBackground> backgrounds,
                          const smartart::ImageProbeInput& image);

// image_changes_render over opaque black and then opaque white.
smartart::ImageRenderProbe smartart_image_probe();

}  // namespace kavlo::engine
