/*
 * Reports where the text of each slide's own shapes lands and whether it overflows its box. The
 * deck is drawn once in full for its diagnostics and font database, and then each text body is
 * laid out again from a kept copy of the scenes. The second layout can use a different width
 * factor, which does not affect the first drawing. Results are moved from box coordinates to page
 * coordinates before they are recorded.
 */
#include "engine/output/text_layout_report.h"

#include <charconv>
#include <cmath>

#include "base/number_text.h"
#include "base/propagate.h"
#include "base/utf8.h"
#include "engine/document/materialize.h"
#include "engine/output/render_pipeline.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "render/text_item.h"
#include "text/fonts/font_database.h"

namespace kavlo::engine {

namespace {

// Slack for rounding when heights are compared: in a box 100 high, text of 100.005 still fits and
// text of 100.02 overflows.
constexpr double kOverflowTolerance = 0.01;

bool has_visible_text(const std::vector<render::TextLine>& lines) {
  for (const render::TextLine& line : lines)
    if (!base::trim_unicode_whitespace(line.text).empty()) return true;
  return false;
}

std::string autofit_word(scene::AutofitMode mode) {
  switch (mode) {
    case scene::AutofitMode::None: return "none";
    case scene::AutofitMode::Shape: return "shape";
    default: return "normal";
  }
}

}  // namespace

std::expected<std::vector<TextFrameLayout>, KavloError> build_text_layout(const Presentation& document,
                                                                          std::vector<text::CallerFont> caller_fonts,
                                                                          double width_factor) {
  // The finite check turns away NaN and infinity, the second test zero and negative factors,
  // before any part is written or slide built.
  if (!std::isfinite(width_factor) || !(width_factor > 0))
    return std::unexpected(KavloError::Render{"text layout width factor must be finite and positive, found " +
                                              base::shortest_decimal(width_factor)});
  KAVLO_TRY_ASSIGN(const opc::Package package, materialize_document_parts(document, true));
  // The final argument keeps the slide models, because the loop below still reads shape ids and
  // names through each item's source.
  KAVLO_TRY_ASSIGN(PreparedSlides prepared, prepare_slide_scenes(document, package, std::move(caller_fonts), true));
  // Drawing the pages releases their scenes: the report keeps its own copy
  // of the scenes to lay their text bodies out again.
  const std::vector<scene::SlideScene> scenes = prepared.scenes;
  KAVLO_TRY_ASSIGN(PresentationRender run, render_prepared_slides(std::move(prepared)));
  // The report needs only the run's diagnostics and font database: the drawn
  // pages go before the text bodies are laid out again, so a long text's page
  // items are not held twice.
  const std::vector<std::string> diagnostics = std::move(run.pages.diagnostics);
  const std::size_t slides = std::min(run.inputs.size(), scenes.size());
  run.pages = {};

  std::vector<TextFrameLayout> out;
  // One layout workspace for the report, as one font database.
  text::LayoutWorkspace workspace;
  for (std::size_t i = 0; i < slides; ++i) {
    const scene::SlideScene& page = scenes[i];
    const render::PageDirectionLists& page_directions = page.paragraph_directions;
    const std::size_t count = std::min(page.items.size(), page.item_sources.size());
    for (std::size_t j = 0; j < count; ++j) {
      const scene::ItemSource& source = page.item_sources[j];
      const scene::SceneItem& item = page.items[j];
      const auto* text = std::get_if<scene::TextContent>(&item.content);
      // Text that comes from the layout or master is passed over, as are items with no source
      // shape.
      if (source.tree != scene::SourceTree::Slide || !source.child || !text) continue;
      text::clear_font_capture(run.fonts);
      static const render::ParagraphDirectionLists& kNoDirections = *new render::ParagraphDirectionLists();
      const render::ParagraphDirectionLists& directions = j < page_directions.size() ? page_directions[j] : kNoDirections;
      auto drawn = render::draw_text_body_item(item, text->body, run.fonts, workspace, i + 1, &directions,
                                               width_factor);
      // Read before the failure check because the error message names the shape. One failed layout
      // ends the whole report, with no partial result.
      const std::optional<std::uint32_t> id = pml::shape_id(*source.child);
      if (!drawn) {
        return std::unexpected(KavloError::Render{"slide " + std::to_string(i + 1) + ", shape id " +
                                                  (id ? std::to_string(*id) : std::string("unknown")) + ": " +
                                                  render::format_render_error(drawn.error())});
      }
      // Blank text can only be recognised after layout, so such shapes are still laid out and can
      // still fail the report.
      if (!has_visible_text(drawn->layout.lines)) continue;
      // The unrotated box centred where the placed box's centre lands.
      const dml::Point2 centre = item.group_transform.apply({item.x + item.width / 2, item.y + item.height / 2});
      // Only the centre goes through the group transform; the size stays the item's own. An item
      // at (100, 50) sized 200 by 40 has its centre at (200, 70); a group shift of 30 to the right
      // moves that to (230, 70), which gives px = 130 and py = 50.
      const double px = centre.x - item.width / 2;
      const double py = centre.y - item.height / 2;
      TextFrameLayout record;
      record.lines = std::move(drawn->layout.lines);
      // Line positions are relative to the item's box, so the same offset applies to them all; the
      // baseline is a vertical position and takes only py.
      for (render::TextLine& line : record.lines) {
        line.x += px;
        line.y += py;
        line.baseline += py;
      }
      record.frame = scene::PageRect{px, py, item.width, item.height};
      const scene::PageRect& box = drawn->box;
      record.usable = scene::PageRect{box.x + px, box.y + py, box.width, box.height};
      record.font_scale = drawn->layout.font_scale;
      record.height = drawn->layout.total_height;
      // Compared with the usable box rather than the whole frame. The negated test makes a NaN
      // height count as overflow, and a layout that reports it does not fit overflows whatever its
      // height.
      record.overflow = !(record.height <= box.height + kOverflowTolerance) || !drawn->layout.fits;
      // The diagnostics belong to the whole run, so every record carries the same full list, not
      // just those of its own shape.
      record.diagnostics = diagnostics;
      record.name = pml::shape_name(*source.child);
      record.shape_id = id;
      // Counted from zero, whereas the error text above counts slides from one.
      record.slide_index = i;
      record.autofit = autofit_word(text->body.autofit_mode);
      out.push_back(std::move(record));
    }
  }
  return out;
}

}  // namespace kavlo::engine
