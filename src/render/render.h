// One render call: the scenes of the call (slides, notes pages or handout
// pages) drawn into one RenderedDocument, a page model per scene in scene
// order, with the document font table, the call's diagnostics and the
// document information. Pictures carry their image bytes in the scene.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "render/error.h"
#include "render/text_item.h"
#include "scene/page_model.h"
#include "scene/scene.h"
#include "text/font_database.h"

namespace kavlo::render {

struct RenderInput {
  std::vector<scene::SlideScene> scenes;
  std::optional<scene::DocumentInfo> info;
};

// Per page: per scene item, the item's paragraph direction lists.
using PageDirectionLists = std::vector<ParagraphDirectionLists>;

// Renders every scene in order; the first error stops the call and no
// document comes back. `directions` may be null (no lists), as may any page's
// entry be missing. The font database changes only through its capture
// state and its caches.
std::expected<scene::RenderedDocument, RenderError> render_document(const RenderInput& input, text::FontDatabase& fonts,
                                                                    const std::vector<PageDirectionLists>* directions,
                                                                    std::uint64_t first_page_number);

}  // namespace kavlo::render
