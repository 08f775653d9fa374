/*
 * Lays out text bodies for a drawing context and numbers the images it draws. Text goes through
 * the context's own drawer when one is set and otherwise to draw_text_body_item; missing fonts are
 * reported before either is tried.
 */
#include "render/draw_context.h"

namespace kavlo::render {

std::uint64_t MediaKeys::key_for(std::string_view part_name) {
  if (auto it = keys_.find(part_name); it != keys_.end()) return it->second;
  // The size is read before the insert, so the first name gets 1. The 0 from media_key therefore
  // never matches a numbered image.
  const std::uint64_t key = keys_.size() + 1;
  keys_.emplace(std::string(part_name), key);
  return key;
}

std::expected<TextItemDrawing, RenderError> DrawContext::lay_out_text(const scene::SceneItem& item,
                                                                      const scene::PreparedTextBody& body,
                                                                      const ParagraphDirectionLists* directions) const {
  if (!fonts) return std::unexpected(TextLayoutFailed{"font not found: no font database for this call"});
  if (draw_text) return draw_text(item, body, *fonts, slide_number, directions, 1.0);
  if (!workspace) return std::unexpected(TextLayoutFailed{"layout error: no layout workspace for this call"});
  return draw_text_body_item(item, body, *fonts, *workspace, slide_number, directions, 1.0);
}

std::uint64_t DrawContext::media_key(std::string_view part_name) const {
  return media_keys ? media_keys->key_for(part_name) : 0;
}

}  // namespace kavlo::render
