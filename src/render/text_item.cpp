#include "render/text_item.h"

namespace kavlo::render {

// Placeholder until the text path lands: every text body fails to lay out.
std::expected<TextItemDrawing, RenderError> draw_text_body_item(const scene::SceneItem&, const scene::PreparedTextBody&,
                                                               text::FontDatabase&, std::uint64_t,
                                                               const ParagraphDirectionLists*, double) {
  return std::unexpected(TextLayoutFailed{"text layout is not built yet"});
}

}  // namespace kavlo::render
