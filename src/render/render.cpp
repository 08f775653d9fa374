/*
 * Draws scenes into page models and gathers them, with their diagnostics and font table, into one
 * document. `render_document` feeds each scene to a `DocumentRenderer`, whose `add_page` calls
 * `render_page_scene`, and that draws the background first and the scene items over it. Errors
 * travel back the same way, text errors gaining the shape and then the slide on the way out. The
 * pages of a call share one draw context, whose pointers lead to the renderer's diagnostics, media
 * keys, metafile memo and layout workspace. `finish` comes last, because it moves the document out
 * of the renderer.
 */
#include "render/render.h"

#include <algorithm>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "render/draw_context.h"
#include "render/item_drawing.h"
#include "render/picture_drawing.h"
#include "base/propagate.h"

namespace kavlo::render {

namespace {

// Prefixes the message of a text error; other errors pass unchanged.
RenderError prefixed(RenderError error, const std::string& prefix) {
  // Callers further out put their prefix in front of the inner one, so a message grows to "slide
  // 2, shape 3 in draw order: ..." .
  if (auto* text = std::get_if<TextLayoutFailed>(&error)) text->message = prefix + text->message;
  return error;
}

// The deepest nesting of the prebuilt groups on the page, walked with a
// stack of its own: the group is at depth 1 and every group inside a group
// (transform group or plain group) one deeper. Consumers walk both kinds, so
// both count.
std::expected<void, RenderError> check_group_nesting(const scene::SlideScene& scene) {
  // A child list still to be walked, borrowed from the scene, with the depth of the group that
  // owns it.
  struct Entry {
    const std::vector<scene::PageItem>* children;
    std::size_t depth;
  };
  std::vector<Entry> stack;
  for (const auto& item : scene.items) {
    const auto* drawing = std::get_if<scene::DrawingContent>(&item.content);
    if (!drawing || !drawing->group) continue;
    stack.push_back({&drawing->group->children, 1});
    while (!stack.empty()) {
      // Copied before the pop, because a reference into the stack would dangle after the pop and
      // the pushes below.
      const Entry entry = stack.back();
      stack.pop_back();
      for (const auto& child : *entry.children) {
        const std::vector<scene::PageItem>* nested = nullptr;
        if (const auto* g = child.get<scene::TransformGroup>()) nested = &g->children;
        if (const auto* g = child.get<scene::Group>()) nested = &g->children;
        if (!nested) continue;
        const std::size_t depth = entry.depth + 1;
        // Tested before the push, so the stack never holds a list beyond the limit. A group
        // exactly at the limit passes; one level more is refused with its own depth in the
        // message.
        if (depth > kMaxRenderGroupNesting)
          return std::unexpected(TextLayoutFailed{"render resolved group nesting exceeds limit " +
                                                  std::to_string(kMaxRenderGroupNesting) + ", offending depth " +
                                                  std::to_string(depth)});
        stack.push_back({nested, depth});
      }
    }
  }
  return {};
}

// The page's background as items: a picture drawn over the page rectangle
// as if it were the fill of a plain rectangle shape.
std::expected<std::vector<scene::PageItem>, RenderError> background_items(const DrawContext& context,
                                                                         const scene::SlideScene& scene,
                                                                         const scene::PictureFill& picture) {
  scene::SceneItem page;
  page.geometry.kind = scene::SceneGeometry::Kind::Path;
  page.geometry.subpaths.push_back(
      scene::SceneSubpath{scene::rectangle_path(0, 0, scene.page_width, scene.page_height).segments, false});
  page.width = scene.page_width;
  page.height = scene.page_height;
  // `draw_picture` takes the paths beside the item, so the rectangle is built a second time in
  // that form.
  const std::vector<scene::GeometryPath> paths = {scene::rectangle_path(0, 0, scene.page_width, scene.page_height)};
  return draw_picture(context, page, paths, picture);
}

// Null when the page has no lists or fewer lists than items, so a short list is no error: the
// items past its end are drawn without one.
const ParagraphDirectionLists* item_directions(const PageDirectionLists* page, std::size_t k) {
  if (!page || k >= page->size()) return nullptr;
  return &(*page)[k];
}

}  // namespace

std::expected<std::vector<scene::PageItem>, RenderError> draw_scene_items(const DrawContext& context,
                                                                         const scene::SlideScene& scene,
                                                                         const PageDirectionLists* directions) {
  std::vector<scene::PageItem> out;
  out.reserve(scene.items.size());
  for (std::size_t k = 0; k < scene.items.size(); ++k) {
    // The first failure ends the loop and drops the items already drawn. The message counts from
    // 1, so a failure in `scene.items[0]` is reported as shape 1.
    auto drawn = draw_scene_item(context, scene.items[k], item_directions(directions, k));
    if (!drawn)
      return std::unexpected(prefixed(std::move(drawn.error()), "shape " + std::to_string(k + 1) + " in draw order: "));
    out.push_back(std::move(*drawn));
  }
  return out;
}

std::expected<std::shared_ptr<const scene::PageModel>, RenderError> render_page_scene(
    const scene::SlideScene& scene, std::size_t position, DrawContext& context, const PageDirectionLists* directions,
    std::uint64_t first_page_number) {
  // Compared by subtraction, since the sum itself could wrap. With a first number one below the
  // maximum, position 1 still passes and position 2 is refused.
  if (position > std::numeric_limits<std::uint64_t>::max() - first_page_number)
    return std::unexpected(TextLayoutFailed{"displayed slide number overflow"});
  // The ordinal counts pages within the call and goes into messages; the page number is the one
  // displayed. Position 2 with a first number of 5 gives ordinal 3 and page number 7.
  const std::uint64_t ordinal = position + 1;
  auto page = std::make_shared<scene::PageModel>();
  page->ordinal = ordinal;
  page->page_number = first_page_number + position;
  page->width = scene.page_width;
  page->height = scene.page_height;
  // Set before anything is drawn with this context. It stays in the caller's context afterwards,
  // until the next page overwrites it.
  context.slide_number = page->page_number;
  // The scene's own direction lists serve when the caller gives none.
  if (!directions) directions = &scene.paragraph_directions;

  auto page_error = [ordinal](RenderError e) {
    return std::unexpected(prefixed(std::move(e), "slide " + std::to_string(ordinal) + ", "));
  };
  // Checked ahead of the background and the items, so a scene nested too deeply is refused before
  // any drawing is done.
  if (auto nesting = check_group_nesting(scene); !nesting) return page_error(std::move(nesting.error()));
  // A paint is stored on the page itself, while a picture becomes page items. A background of
  // neither kind leaves the page's default.
  if (const auto* paint = std::get_if<scene::Paint>(&scene.background)) {
    page->background = *paint;
  } else if (const auto* picture = std::get_if<scene::PictureFill>(&scene.background)) {
    auto items = background_items(context, scene, *picture);
    if (items) {
      page->items = std::move(*items);
    } else if (std::holds_alternative<TooManyTiles>(items.error()) && context.diagnostics) {
      // A background texture finer than the tile limit allows leaves the
      // page unfilled rather than the whole render undone.
      context.diagnostics->push_back("slide " + std::to_string(ordinal) +
                                     ": background picture not drawn: " + format_render_error(items.error()));
    } else {
      // Too many tiles also ends here when the context has no diagnostics list, because the
      // missing picture could not be reported otherwise.
      return page_error(std::move(items.error()));
    }
  }
  auto items = draw_scene_items(context, scene, directions);
  if (!items) return page_error(std::move(items.error()));
  // Background items must stay in front of the scene items in the list, so the latter are
  // appended. Without a background picture the whole list is taken over in one move.
  if (page->items.empty()) {
    page->items = std::move(*items);
  } else {
    page->items.reserve(page->items.size() + items->size());
    for (auto& item : *items) page->items.push_back(std::move(item));
  }
  return page;
}

DocumentRenderer::DocumentRenderer(text::FontDatabase& fonts, std::uint64_t first_page_number,
                                   std::size_t expected_pages)
    : fonts_(fonts), first_page_number_(first_page_number) {
  text::clear_font_capture(fonts_);
  context_.fonts = &fonts_;
  context_.workspace = &workspace_;
  context_.diagnostics = &drawing_diagnostics_;
  context_.media_keys = &media_keys_;
  context_.metafiles = &metafiles_;
  // The expected count only sizes the reservation; a caller may add more or fewer pages.
  document_.pages.reserve(expected_pages);
}

std::expected<void, RenderError> DocumentRenderer::add_page(scene::SlideScene& scene,
                                                            const PageDirectionLists* directions) {
  // Taken and passed-over pages count too. With two pages taken and one still held, the next page
  // gets position 3.
  const std::size_t position = page_count();
  // The drawing notes of all pages collect in one list, so this mark tells where the notes of this
  // page begin.
  const std::size_t drawing_before = drawing_diagnostics_.size();
  // The font notes are raised once per list: the page draws with an empty
  // one, so that it notes what it needs even when an earlier page noted it
  // too, and the call's list takes in what is new.
  std::vector<std::string> call_notes = std::move(fonts_.font_notes);
  fonts_.font_notes.clear();
  auto page = render_page_scene(scene, position, context_, directions, first_page_number_);
  std::vector<std::string> page_notes = std::move(fonts_.font_notes);
  fonts_.font_notes = std::move(call_notes);
  // If the call's list holds A and the page noted A and B, the page's own diagnostics get both,
  // while the call's list gains just B.
  for (const std::string& note : page_notes)
    if (std::find(fonts_.font_notes.begin(), fonts_.font_notes.end(), note) == fonts_.font_notes.end())
      fonts_.font_notes.push_back(note);
  // An error leaves only now, after the call's font notes are back in the database. The document
  // then has neither a page nor a diagnostics entry for the failed scene.
  KAVLO_TRY(page);
  std::vector<std::string> own;
  if (scene.unresolved_shape_count != 0)
    own.push_back("slide " + std::to_string(position + 1) + " incomplete: " +
                  std::to_string(scene.unresolved_shape_count) + " unresolved members");
  for (auto& d : scene.diagnostics) own.push_back(std::move(d));
  scene.diagnostics.clear();
  // Copied at this point, before the drawing and font notes join the page's list. `finish` adds
  // those two kinds to the document, so they would appear twice if they were included here.
  document_.diagnostics.insert(document_.diagnostics.end(), own.begin(), own.end());
  own.insert(own.end(), drawing_diagnostics_.begin() + std::ptrdiff_t(drawing_before), drawing_diagnostics_.end());
  own.insert(own.end(), page_notes.begin(), page_notes.end());
  // This list gets an entry for passed-over pages too and keeps the entries of taken ones, so its
  // index is the page's position. An index into `pages` is not, once a page has been taken or
  // passed over.
  document_.page_diagnostics.push_back(std::move(own));
  document_.pages.push_back(std::move(*page));
  return {};
}

// The empty entry keeps the page diagnostics in step with the positions; `finish` may still add
// the notes on skipped faces to it.
void DocumentRenderer::pass_over_page() {
  ++taken_;
  document_.page_diagnostics.emplace_back();
}

// Null when the document holds no page, and the count then stays as it is. Otherwise the count
// moves from `pages` to `taken_`, which leaves `page_count` and later numbering unchanged. The
// page's diagnostics stay in the document.
std::shared_ptr<const scene::PageModel> DocumentRenderer::take_last_page() {
  if (document_.pages.empty()) return nullptr;
  std::shared_ptr<const scene::PageModel> page = std::move(document_.pages.back());
  document_.pages.pop_back();
  ++taken_;
  return page;
}

std::vector<scene::PageFont> DocumentRenderer::page_fonts() const { return text::collect_page_fonts(fonts_); }

scene::RenderedDocument DocumentRenderer::finish(std::optional<scene::DocumentInfo> info) && {
  // These can be moved, since `add_page` has already copied each page's share. The notes from the
  // font database are copied, because the database belongs to the caller.
  for (auto& d : drawing_diagnostics_) document_.diagnostics.push_back(std::move(d));
  for (const auto& note : fonts_.skipped_face_notes) document_.diagnostics.push_back(note);
  for (const auto& note : fonts_.font_notes) document_.diagnostics.push_back(note);
  // The deck's faces left out concern every page.
  for (auto& own : document_.page_diagnostics)
    own.insert(own.end(), fonts_.skipped_face_notes.begin(), fonts_.skipped_face_notes.end());
  document_.font_uses = text::collect_page_fonts(fonts_);
  document_.info = std::move(info);
  return std::move(document_);
}

std::expected<scene::RenderedDocument, RenderError> render_document(RenderInput input, text::FontDatabase& fonts,
                                                                    const std::vector<PageDirectionLists>* directions,
                                                                    std::uint64_t first_page_number) {
  DocumentRenderer renderer(fonts, first_page_number, input.scenes.size());
  for (std::size_t i = 0; i < input.scenes.size(); ++i) {
    scene::SlideScene& scene = input.scenes[i];
    // Null past the end of the list, and the scene's own lists then serve. An entry that is
    // present but empty is used as it stands, so its items get no lists.
    const PageDirectionLists* page_directions = directions && i < directions->size() ? &(*directions)[i] : nullptr;
    KAVLO_TRY(renderer.add_page(scene, page_directions));
    // A drawn scene is released at once, so a long deck never holds all of
    // its scenes and all of its pages together.
    scene = scene::SlideScene{};
  }
  // `finish` can be called only on an rvalue, hence the move; the renderer is not used after it.
  return std::move(renderer).finish(std::move(input.info));
}

}  // namespace kavlo::render
