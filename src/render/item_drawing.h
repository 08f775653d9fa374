// One scene item drawn as one transform group that carries the item's
// transform and shadow and holds, in paint order: the picture fill, the
// kind's content (a picture, a table or a copied prebuilt group), the item
// paths with fill and outline, the head and tail line ends, and the text.
#pragma once

#include <expected>
#include <vector>

#include "render/draw_context.h"
#include "render/error.h"
#include "scene/page_model.h"
#include "scene/scene.h"

namespace kavlo::render {

// The item's complete transform: flipped within its box, turned about the
// box centre, moved to its offset, then mapped by its group transform.
scene::ItemTransform item_transform(const scene::SceneItem& item);

// The paths that carry the item's fill, outline and line ends: none for a
// table, the rectangle (0, 0, width, height) for a rectangle or fallback
// geometry, else the geometry's own paths.
std::vector<scene::GeometryPath> item_paths(const scene::SceneItem& item);

// A transform group's shadows, clip, transform and opacity, with no
// children (room kept for the source's).
scene::TransformGroup clone_group_header(const scene::TransformGroup& group);

// A copy of a prebuilt group, made with a stack of its own rather than by
// recursion, keeping its children's order and nesting.
scene::TransformGroup copy_prebuilt_group(const scene::TransformGroup& group);

// The item as one page item. `directions` are the item's paragraph direction
// lists (a text shape reads the first, a table one per cell); may be null.
std::expected<scene::PageItem, RenderError> draw_scene_item(const DrawContext& context, const scene::SceneItem& item,
                                                            const ParagraphDirectionLists* directions);

}  // namespace kavlo::render
