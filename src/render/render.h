// One render call: the scenes of the call (slides, notes pages or handout
// pages) drawn into one RenderedDocument, a page model per scene in scene
// order, with the document font table, the call's diagnostics and the
// document information. Pictures carry their image bytes in the scene.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "base/limits.h"
#include "render/draw_context.h"
#include "render/error.h"
#include "render/metafile_drawing.h"
#include "render/text_item.h"
#include "scene/page_model.h"
#include "scene/scene.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"

namespace kavlo::render {

struct RenderInput {
  std::vector<scene::SlideScene> scenes;
  std::optional<scene::DocumentInfo> info;
};

// Per page: per scene item, the item's paragraph direction lists.
using PageDirectionLists = std::vector<ParagraphDirectionLists>;

using base::kMaxRenderGroupNesting;

// One render call drawn a scene at a time, so that a caller can build each
// scene just before it is drawn and let it go just after: a long deck then
// never holds all of its scenes at once. Construction clears the font
// database's capture state; `add_page` draws the next scene into the next
// page; `finish` adds the drawing diagnostics and the font notes after the
// pages' own diagnostics and takes the font table. After an error of
// `add_page` the call is over and the renderer is only destroyed. The
// renderer keeps pointers to its own members and to `fonts`, which must
// outlive it.
class DocumentRenderer {
 public:
  DocumentRenderer(text::FontDatabase& fonts, std::uint64_t first_page_number, std::size_t expected_pages);
  DocumentRenderer(const DocumentRenderer&) = delete;
  DocumentRenderer& operator=(const DocumentRenderer&) = delete;

  // Draws `scene` as the next page. `directions` may be null, in which case
  // the scene's own paragraph direction lists serve. The scene's diagnostics
  // are moved into the document.
  std::expected<void, RenderError> add_page(scene::SlideScene& scene, const PageDirectionLists* directions);
  // Counts the next page as one this call does not draw (a render of some
  // of a deck's slides): the pages after it number on as if it were drawn.
  void pass_over_page();
  // Pages drawn so far, those taken and passed over included.
  std::size_t page_count() const { return document_.pages.size() + taken_; }
  // The page drawn last, moved out of the document, for a caller that hands
  // each page on as soon as it is drawn; it still counts and numbers on.
  std::shared_ptr<const scene::PageModel> take_last_page();
  // The font table as far as the pages drawn so far need it.
  std::vector<scene::PageFont> page_fonts() const;
  scene::RenderedDocument finish(std::optional<scene::DocumentInfo> info) &&;

 private:
  text::FontDatabase& fonts_;
  std::uint64_t first_page_number_;
  scene::RenderedDocument document_;
  std::size_t taken_ = 0;
  std::vector<std::string> drawing_diagnostics_;
  MediaKeys media_keys_;
  MetafileMemo metafiles_;
  // One layout workspace for the whole call, as one font database.
  text::LayoutWorkspace workspace_;
  DrawContext context_;
};

// Renders every scene in order; the first error stops the call and no
// document comes back. `directions` may be null (no lists), as may any page's
// entry be missing. The font database changes only through its capture
// state and its caches. Each scene is released once its page is drawn.
std::expected<scene::RenderedDocument, RenderError> render_document(RenderInput input, text::FontDatabase& fonts,
                                                                    const std::vector<PageDirectionLists>* directions,
                                                                    std::uint64_t first_page_number);

// The items of one page, one per scene item in scene order; a text error
// is prefixed with "shape {k} in draw order: ". `directions` may be null.
std::expected<std::vector<scene::PageItem>, RenderError> draw_scene_items(const DrawContext& context,
                                                                         const scene::SlideScene& scene,
                                                                         const PageDirectionLists* directions);

// The page at `position` (from 0) of a call whose first page number is
// `first_page_number`: its background, its items and its numbers. A text
// error is prefixed with "slide {ordinal}, ". Without `directions` the
// scene's own paragraph direction lists serve.
std::expected<std::shared_ptr<const scene::PageModel>, RenderError> render_page_scene(
    const scene::SlideScene& scene, std::size_t position, DrawContext& context, const PageDirectionLists* directions,
    std::uint64_t first_page_number);

}  // namespace kavlo::render
