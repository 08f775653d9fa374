/*
 * Lays the deck's slides out as numbered thumbnails on handout pages. The slide run comes first
 * and supplies the finished slide pictures, the font database and the first slide's layout, master
 * and theme. The grid is worked out once from the notes size and the chosen layout. For each page
 * a fresh copy of the master is filtered and drawn, and then the slides that fall on the page are
 * appended to it cell by cell. The font database is shared from the slide run to the last label,
 * so font uses are collected again at the end.
 */
#include "engine/output/handout_pages.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "base/propagate.h"
#include "dml/names.h"
#include "dml/theme/theme.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/output/render_pipeline.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/presentation_part.h"
#include "text/fonts/coverage.h"
#include "text/error.h"
#include "text/shaping.h"

namespace kavlo::engine {

namespace {

// Lengths here are in points, with y growing downwards from the top of the page.
constexpr double kMarginX = 36;  // left and right
constexpr double kMarginTop = 54;
constexpr double kGutter = 18;
// Height kept free at the foot of a cell for the slide number. It must stay larger than
// kLabelDrop, or the number would leave its cell: 11 of the 14 points are used by the drop, and 3
// remain.
constexpr double kLabelRoom = 14;
constexpr double kFrameWidth = 0.75;
constexpr double kWritingLineWidth = 0.5;
constexpr double kLabelSize = 9;
constexpr double kLabelDrop = 11;
constexpr scene::ColorRgba kBlack{0, 0, 0, 1};

// Frame sides and writing lines both come from here and differ only in width.
scene::PageItem line(double x0, double y0, double x1, double y1, double width) {
  return scene::PageItem{scene::Line{std::nullopt, {x0, y0}, {x1, y1}, width, kBlack}};
}

}  // namespace

// A count of 9 gives index 5; a count of 5 is not in the table and gives none.
std::optional<std::size_t> handout_layout_index(std::uint64_t slides_per_page) {
  for (std::size_t i = 0; i < kHandoutLayoutCount; ++i)
    if (kHandoutSlidesPerPage[i] == slides_per_page) return i;
  return std::nullopt;
}

// On a page of 540 by 720 points the usable area is 468 by 612. Halves are then 225 by 297 and
// thirds 144 by 192, since two thirds need two gutters: (612 - 36) / 3 = 192.
HandoutGeometry handout_geometry(double page_width, double page_height, std::size_t layout_index) {
  const double usable_x = std::max(page_width - 2 * kMarginX, 1.0);
  // The 108 is kMarginTop at the top and the same again at the bottom, so a change to that margin
  // has to be made here too.
  const double usable_y = std::max(page_height - 108, 1.0);
  const double half_x = (usable_x - kGutter) / 2, half_y = (usable_y - kGutter) / 2;
  const double third_x = (usable_x - 2 * kGutter) / 3, third_y = (usable_y - 2 * kGutter) / 3;
  HandoutGeometry g;
  // An index past the table is held to the last layout, nine slides a page, instead of reading
  // beyond the array.
  g.slides_per_page = kHandoutSlidesPerPage[std::min(layout_index, kHandoutLayoutCount - 1)];
  g.lines_end_x = page_width - kMarginX;
  switch (g.slides_per_page) {
    case 1: g.cell_width = usable_x, g.cell_height = usable_y, g.columns = 1, g.box_width = usable_x; break;
    case 2: g.cell_width = usable_x, g.cell_height = half_y, g.columns = 1, g.box_width = usable_x; break;
    case 3:
      // The box takes 46 percent of the width and the rest of the row is left for the writing
      // lines: of 468 points the box gets 215.28.
      g.cell_width = usable_x, g.cell_height = third_y, g.columns = 1, g.box_width = 0.46 * usable_x;
      g.writing_lines = true;
      break;
    case 4: g.cell_width = half_x, g.cell_height = half_y, g.columns = 2, g.box_width = half_x; break;
    case 6: g.cell_width = half_x, g.cell_height = third_y, g.columns = 2, g.box_width = half_x; break;
    // Nine slides a page; the clamp above leaves no other count for this branch.
    default: g.cell_width = third_x, g.cell_height = third_y, g.columns = 3, g.box_width = third_x; break;
  }
  return g;
}

// Cells count from 0. With two columns, cell 4 is column 0 of row 2; on the 540 by 720 page with
// six slides its top is 54 + 2 * (192 + 18) = 474.
scene::PageRect handout_thumbnail_box(const HandoutGeometry& geometry, std::size_t cell) {
  const std::size_t column = cell % geometry.columns;
  const std::size_t row = cell / geometry.columns;
  const double x = kMarginX + static_cast<double>(column) * (geometry.cell_width + kGutter);
  const double y = kMarginTop + static_cast<double>(row) * (geometry.cell_height + kGutter);
  return {x, y, geometry.box_width, std::max(geometry.cell_height - kLabelRoom, 1.0)};
}

std::expected<void, KavloError> append_handout_thumbnail(scene::PageModel& handout, const scene::PageModel& slide,
                                                         std::uint64_t slide_number, const HandoutGeometry& geometry,
                                                         std::size_t cell, text::FontDatabase& fonts) {
  const scene::PageRect box = handout_thumbnail_box(geometry, cell);
  const std::string label = std::to_string(slide_number);
  // The number's font and shaping are settled before anything is appended, so a failure leaves the
  // handout page as it was.
  auto face = text::resolve_font_for_text(fonts, std::string_view("Carlito"), false, false, label);
  if (!face) return std::unexpected(KavloError::Render{"handout slide number font: " + text::format_layout_error(face.error())});
  auto shaped = text::shape_text_run(fonts, *face, label, kLabelSize);
  if (!shaped) {
    return std::unexpected(
        KavloError::Render{"handout slide number shaping: " + text::format_layout_error(shaped.error())});
  }

  EmbeddedPage embedded = embed_page_in_box(slide, box);
  // The frame follows the rectangle the slide landed in, not the box: a slide of another shape
  // than its box is centred and leaves part of the box empty.
  const double x0 = embedded.placed.x, y0 = embedded.placed.y;
  const double x1 = x0 + embedded.placed.width, y1 = y0 + embedded.placed.height;
  handout.items.push_back(std::move(embedded.group));
  // The frame comes after the slide group, so it lies over the slide's edges.
  handout.items.push_back(line(x0, y0, x1, y0, kFrameWidth));
  handout.items.push_back(line(x1, y0, x1, y1, kFrameWidth));
  handout.items.push_back(line(x1, y1, x0, y1, kFrameWidth));
  handout.items.push_back(line(x0, y1, x0, y0, kFrameWidth));

  scene::PositionedGlyphs number;
  number.glyph_ids = std::move(shaped->glyph_ids);
  number.x_advances = std::move(shaped->advances);
  number.text = label;
  // The number starts at the frame's left edge and hangs from its bottom, so it moves up with a
  // slide that is shorter than its box.
  number.origin = {x0, y1 + kLabelDrop};
  number.font_size = kLabelSize;
  number.color = kBlack;
  number.font_id = *face;
  handout.items.push_back(scene::PageItem{std::move(number)});

  if (geometry.writing_lines) {
    // Measured from the box and not from the placed slide, so the lines start at the same x in
    // each row whatever the slide's proportions.
    const double start = box.x + box.width + kGutter;
    if (start < geometry.lines_end_x) {
      for (int m = 1; m <= 5; ++m) {
        // Sixths of the box height put five lines inside it with equal gaps and none on its edges:
        // a box 178 high gets one about every 29.7 points.
        const double y = box.y + m * box.height / 6;
        handout.items.push_back(line(start, y, geometry.lines_end_x, y, kWritingLineWidth));
      }
    }
  }
  return {};
}

namespace {

// The blank handout master of a deck that has none: no shapes, no
// background, no p:hf.
constexpr std::string_view kNeutralHandoutPart = "/ppt/kavlo-neutral-handout-export.xml";

std::string neutral_handout_master_xml() {
  return std::string("<p:handoutMaster xmlns:p=\"") + KAVLO_PRESENTATIONML_NAMESPACE + "\" xmlns:a=\"" +
         KAVLO_DRAWINGML_NAMESPACE +
         "\"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/></p:spTree></p:cSld><p:clrMap accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" "
         "accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" bg1=\"lt1\" bg2=\"lt2\" "
         "folHlink=\"folHlink\" hlink=\"hlink\" tx1=\"dk1\" tx2=\"dk2\"/></p:handoutMaster>";
}

struct HandoutMaster {
  std::string part_name;
  pml::NotesPart part;
  std::shared_ptr<const dml::theme::Theme> theme;
};

// Both branches hand back a shared theme, so the caller need not know whether it belongs to the
// first slide or to the master.
std::expected<HandoutMaster, KavloError> read_handout_master(const opc::Package& package, std::string_view main_part,
                                                             const std::shared_ptr<const dml::theme::Theme>& first) {
  const opc::RelationshipSet* set = package.relationship_set(main_part);
  // This only asks whether a link exists. Two or more links pass here and are refused by the
  // lookup inside read_aux_master.
  if (set == nullptr || opc::find_relationship_by_type(set->relationships, pml::rel::kHandoutMaster) == nullptr) {
    auto neutral = pml::read_handout_master_part(neutral_handout_master_xml());
    if (!neutral) return std::unexpected(malformed_part_error(std::string(kNeutralHandoutPart), neutral.error()));
    return HandoutMaster{std::string(kNeutralHandoutPart), std::move(*neutral), first};
  }
  auto master = read_aux_master(package, main_part, pml::rel::kHandoutMaster, pml::kHandoutMasterContentType,
                                &pml::read_handout_master_part);
  KAVLO_TRY(master);
  return HandoutMaster{std::move(master->part_name), std::move(master->part),
                       std::make_shared<const dml::theme::Theme>(std::move(master->theme))};
}

}  // namespace

std::expected<scene::RenderedDocument, KavloError> render_handout_pages(const Presentation& document,
                                                                        const opc::Package& package,
                                                                        std::size_t layout_index,
                                                                        std::vector<text::CallerFont> caller_fonts) {
  auto run = render_presentation_pages(document, package, std::move(caller_fonts));
  KAVLO_TRY(run);
  scene::RenderedDocument out;
  out.font_uses = text::collect_page_fonts(run->fonts);
  const std::size_t slide_count = run->pages.pages.size();
  if (slide_count == 0) return out;
  out.diagnostics = std::move(run->pages.diagnostics);

  // The page size is the notes size; the run has read the main part already.
  const std::string main_part = *opc::main_document_part_name(package.package_relationships.relationships);
  auto main_bytes = part_bytes_or_missing(package, main_part);
  KAVLO_TRY(main_bytes);
  auto presentation = pml::read_presentation_part(main_bytes->view());
  if (!presentation) return std::unexpected(malformed_part_error(main_part, presentation.error()));
  const double page_width = static_cast<double>(presentation->notes_size.cx) / 12700.0;
  const double page_height = static_cast<double>(presentation->notes_size.cy) / 12700.0;

  auto master = read_handout_master(package, main_part, run->inputs.front().theme);
  KAVLO_TRY(master);
  const HandoutGeometry geometry = handout_geometry(page_width, page_height, layout_index);
  const std::size_t per_page = geometry.slides_per_page;
  // Rounds up: 10 slides at 4 a page give 13 / 4 = 3 pages, the last with two slides.
  const std::size_t page_count = (slide_count + per_page - 1) / per_page;
  const dml::ColorMap color_map =
      master->part.color_map ? master->part.color_map->resolution_map() : dml::ColorMap::default_map();
  std::set<std::string> seen(run->fonts.font_notes.begin(), run->fonts.font_notes.end());

  out.pages.reserve(page_count);
  for (std::size_t p = 0; p < page_count; ++p) {
    const std::uint64_t page_number = p + 1;
    // The filter removes shapes and writes the page number in place, so each page needs its own
    // copy. The copy must outlive the drawing call, because the input only points to it.
    pml::CommonSlideData page_master = master->part.common_data;
    filter_page_placeholders(page_master.shape_tree.children, master->part.header_footer, false, page_number);

    AuxiliaryPageInput input;
    input.package = &package;
    input.part_name = master->part_name;
    input.page = &page_master;
    input.color_map = color_map;
    input.text_style = &run->default_text_style;
    input.table_styles = run->table_styles ? &*run->table_styles : nullptr;
    input.theme = master->theme.get();
    input.page_width = page_width;
    input.page_height = page_height;
    input.first_layout = run->inputs.front().layout.get();
    input.first_master = run->inputs.front().master.get();
    input.fonts = &run->fonts;
    input.page_number = page_number;
    auto drawn = render_auxiliary_page(input);
    KAVLO_TRY(drawn);

    scene::PageModel& page = drawn->page;
    // The upper bound stops a part-filled last page at the end of the deck. Slide numbers run on
    // through the deck while cells start at 0 on each page.
    for (std::size_t s = p * per_page; s < std::min((p + 1) * per_page, slide_count); ++s) {
      KAVLO_TRY(append_handout_thumbnail(page, *run->pages.pages[s], s + 1, geometry, s - p * per_page, run->fonts));
    }
    out.pages.push_back(std::make_shared<const scene::PageModel>(std::move(page)));
    for (std::string& text : drawn->diagnostics) out.diagnostics.push_back(std::move(text));
    merge_unique_names(out.diagnostics, seen, drawn->font_notices);
  }
  // Collected again because the master's text and the slide numbers may have brought in fonts that
  // the slides do not use.
  out.font_uses = text::collect_page_fonts(run->fonts);
  return out;
}

}  // namespace kavlo::engine
