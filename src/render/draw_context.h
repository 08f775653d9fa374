// What the drawing of one page's items shares: the call's fonts, the page
// number that slide-number fields show, the call's list of drawing
// diagnostics, the numbering of the images drawn, and the text drawer that
// shapes and table cells lay their text out with.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "render/error.h"
#include "render/text_item.h"
#include "scene/scene.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"

namespace kavlo::render {

class MetafileMemo;

// The key a picture's errors name: images are numbered from 1 by their part
// name, in the order a render call first draws them, so that every picture
// of one image gets the same key within a call and across equal calls.
class MediaKeys {
 public:
  std::uint64_t key_for(std::string_view part_name);

 private:
  std::map<std::string, std::uint64_t, std::less<>> keys_;
};

using TextBodyDrawer = std::function<std::expected<TextItemDrawing, RenderError>(
    const scene::SceneItem&, const scene::PreparedTextBody&, text::FontDatabase&, std::uint64_t,
    const ParagraphDirectionLists*, double)>;

struct DrawContext {
  text::FontDatabase* fonts = nullptr;
  // The render call's layout workspace, beside its fonts; never null while
  // drawing text with draw_text_body_item.
  text::LayoutWorkspace* workspace = nullptr;
  std::uint64_t slide_number = 1;
  // Text layout messages of the items drawn, in order; never null while drawing.
  std::vector<std::string>* diagnostics = nullptr;
  MediaKeys* media_keys = nullptr;
  // The metafile pictures read so far in the call; null: each drawing
  // reads its picture afresh.
  MetafileMemo* metafiles = nullptr;
  // How text bodies are laid out; empty means draw_text_body_item.
  TextBodyDrawer draw_text;

  std::expected<TextItemDrawing, RenderError> lay_out_text(const scene::SceneItem& item,
                                                           const scene::PreparedTextBody& body,
                                                           const ParagraphDirectionLists* directions) const;
  std::uint64_t media_key(std::string_view part_name) const;
};

}  // namespace kavlo::render
