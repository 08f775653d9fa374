// The text body of a scene item placed inside the item and laid out: the
// text box (the geometry's text rectangle or the item box, minus the body
// insets), turned for vertical text, and the body's autofit applied (a given
// scale and spacing reduction, or shrinking in steps until the text fits).
// Shapes and table cells draw through it; frame measurement reuses it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "render/error.h"
#include "render/text_layout.h"
#include "scene/page_model.h"
#include "scene/scene.h"
#include "text/font_database.h"

namespace kavlo::render {

// The item's paragraph direction lists (one list per text body the item
// draws, one byte per paragraph: 0 unspecified, 1 left to right, 2 right to
// left); text drawing reads the first list.
using ParagraphDirectionLists = std::vector<std::vector<std::uint8_t>>;

struct TextItemDrawing {
  bool rotated = false;
  scene::ItemTransform rotation{1, 0, 0, 1, 0, 0};  // meaningful when rotated
  scene::PageRect box;                              // the box that was laid out
  TextLayoutResult layout;
};

// Lays the body out inside `item`. `width_factor` is 1 when drawing and
// another value when a caller measures at a changed width. Layout errors
// come back as TextLayoutFailed "text layout failed: {}".
std::expected<TextItemDrawing, RenderError> draw_text_body_item(const scene::SceneItem& item,
                                                               const scene::PreparedTextBody& body,
                                                               text::FontDatabase& fonts, std::uint64_t slide_number,
                                                               const ParagraphDirectionLists* directions,
                                                               double width_factor);

}  // namespace kavlo::render
