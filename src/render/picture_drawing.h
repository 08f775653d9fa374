// Pictures placed into scene items: the picture of a picture item, the
// picture fill of a shape or a page background. The image is cropped, then
// stretched over the fill box (optionally inset) or repeated as tiles sized
// by its pixels and resolution, with alignment and mirrored tiles; the
// result is clipped to the item's geometry where needed, turned back when
// the fill does not rotate with the shape, and faded by the picture's alpha.
// A tiled picture is one image item that the outputs repeat.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/limits.h"
#include "render/draw_context.h"
#include "render/error.h"
#include "scene/page_model.h"
#include "scene/scene.h"

namespace kavlo::render {

using base::kMaxPictureTiles;

// The box a fill covers, in the item's coordinates: the item box, or, when
// the fill does not turn with a rotated item, the bounding box of the item
// box turned about its centre.
scene::PageRect picture_fill_bounds(const scene::SceneItem& item, bool rotate_with_shape);

// One transform group holding `items`, clipped to the item's geometry: the
// plain rectangle for a rectangle geometry, else all item paths joined.
scene::PageItem clip_to_item_geometry(const scene::SceneItem& item, std::span<const scene::GeometryPath> item_paths,
                                      std::vector<scene::PageItem> items);

// The picture as one page item, or the error that names the picture's
// media key and what is wrong with it.
std::expected<std::vector<scene::PageItem>, RenderError> draw_picture(const DrawContext& context,
                                                                      const scene::SceneItem& item,
                                                                      std::span<const scene::GeometryPath> item_paths,
                                                                      const scene::PictureFill& fill);

}  // namespace kavlo::render
