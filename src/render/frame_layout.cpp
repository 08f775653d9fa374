/*
 * Lays out the text of a shape or table cell and reports how far down it reaches and whether it
 * fits its box. The frame functions check the usable box, prepare the body, lay it out from a top
 * of 0 and pass the result to measure_text_extent. text_body_fits instead measures a real drawing
 * from that drawing's own box top. A table cell is first turned into an item and a body that these
 * functions accept. Layout errors are converted to TextLayoutFailed on the way out, except in
 * measure_text_extent, which returns the text error itself.
 */
#include "render/frame_layout.h"

#include <algorithm>
#include <cmath>

#include "base/propagate.h"
#include "render/line_layout.h"
#include "render/run_items.h"
#include "render/text_item.h"
#include "text/fonts/family_resolution.h"

namespace kavlo::render {

namespace {

constexpr double kFitTolerance = 0.01;

RenderError failed(std::string message) { return TextLayoutFailed{std::move(message)}; }

RenderError failed(const text::LayoutError& error) { return TextLayoutFailed{text::format_layout_error(error)}; }

}  // namespace

// Takes the lowest bottom over all lines, starting at `top`, so a layout without lines has extent
// 0. Each line's bottom comes from its recorded glyph bottom and its glyph items, or from a font
// descent when it has neither.
std::expected<std::pair<double, bool>, text::LayoutError> measure_text_extent(const TextLayoutResult& layout,
                                                                              text::FontDatabase& fonts,
                                                                              const scene::PreparedTextBody& body,
                                                                              double top, double available_height) {
  double bottom = top;
  const bool measured = !layout.glyph_bottoms.empty();
  const std::size_t count = std::min(layout.lines.size(), layout.line_item_ranges.size());
  for (std::size_t i = 0; i < count; ++i) {
    const TextLine& line = layout.lines[i];
    double line_bottom = line.baseline;
    bool any = false;
    // A recorded bottom replaces the baseline as the starting value; glyph items in the line's
    // range are still taken into account after it.
    if (measured && i < layout.glyph_bottoms.size() && layout.glyph_bottoms[i]) {
      line_bottom = *layout.glyph_bottoms[i];
      any = true;
    }
    const auto [first, end] = layout.line_item_ranges[i];
    for (std::size_t p = first; p < end && p < layout.items.size(); ++p) {
      const scene::PageItem& item = layout.items[p];
      if (const auto* glyphs = item.get<scene::PositionedGlyphs>()) {
        KAVLO_TRY(reach_of_glyphs(fonts, glyphs->font_id, glyphs->font_size, glyphs->origin.y, line_bottom));
        any = true;
      } else if (const auto* run = item.get<scene::GlyphRun>()) {
        KAVLO_TRY(reach_of_glyph_run(fonts, run->font_id, run->font_size, run->origin.y, run->y_advances,
                                     run->y_offsets, line_bottom));
        any = true;
      }
    }
    // A line without glyphs, such as one of an empty paragraph, takes the descent of the
    // paragraph's end style at the line's font size. With no matching paragraph the lookup runs
    // with no family, not bold and not italic.
    if (!any) {
      const scene::RunStyle* style =
          line.paragraph_index < body.paragraphs.size() ? &body.paragraphs[line.paragraph_index].end_style : nullptr;
      std::optional<std::string_view> family;
      if (style && style->latin) family = *style->latin;
      KAVLO_TRY_ASSIGN(const text::FontId id, text::resolve_font_family(fonts, family, style && style->bold,
                                                                         style && style->italic));
      KAVLO_TRY_ASSIGN(const double d, face_descent(fonts, id, line.font_size));
      line_bottom = line.baseline + d;
    }
    // Space after counts only below the last line, and only when the body asks for first and last
    // spacing. Points are added unscaled, while a percentage follows the font scale: size 20,
    // scale 0.5 and value 0.5 add 5 times kSingleLineFactor.
    if (i + 1 == count && body.first_last_spacing && line.paragraph_index < body.paragraphs.size()) {
      const scene::PreparedParagraph& paragraph = body.paragraphs[line.paragraph_index];
      if (paragraph.space_after.kind == scene::SpacingValue::Kind::Points)
        line_bottom += paragraph.space_after.value;
      else if (paragraph.space_after.kind == scene::SpacingValue::Kind::Percentage)
        line_bottom += paragraph_size(paragraph) * layout.font_scale * kSingleLineFactor * paragraph.space_after.value;
    }
    if (!std::isnan(line_bottom)) bottom = std::max(bottom, line_bottom);
  }
  const double extent = std::max(bottom - top, 0.0);
  // An infinite extent is an error, not a text that merely does not fit.
  if (std::isinf(extent))
    return std::unexpected(text::LayoutError{text::LayoutErrorKind::Layout, "autofit physical extent is non-finite"});
  return std::pair{extent, extent <= available_height + kFitTolerance && layout.fits};
}

std::expected<scene::PageRect, RenderError> frame_usable_box(const scene::SceneItem& item,
                                                             const scene::PreparedTextBody& body) {
  scene::PageRect box = inner_text_box(item, body);
  if (std::isnan(box.width)) box.width = 0;
  if (std::isnan(box.height)) box.height = 0;
  // The quarter turn swaps width and height around a fixed centre. A box at (10, 20) of 100 by 40
  // has its centre at (60, 40) and becomes (40, -10) of 40 by 100, with the same centre.
  if (body.vertical_mode != 0)
    box = scene::PageRect{box.x + box.width / 2 - box.height / 2, box.y + box.height / 2 - box.width / 2, box.height,
                          box.width};
  if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) || !(box.width > 0) ||
      !std::isfinite(box.height) || !(box.height > 0))
    return std::unexpected(failed("autofit usable bounds must be finite and positive"));
  return box;
}

std::expected<FrameFit, RenderError> layout_prepared_text_frame(const scene::SceneItem& item,
                                                                const scene::PreparedTextBody& body,
                                                                const PreparedBodyText& prepared,
                                                                text::FontDatabase& fonts,
                                                                text::LayoutWorkspace& workspace,
                                                                const std::optional<FixedAutofit>& autofit,
                                                                bool until_missed) {
  KAVLO_TRY_ASSIGN(const scene::PageRect box, frame_usable_box(item, body));
  // The layout box sits at the origin, so the extent below is measured from 0; the item's position
  // survives only in usable_box.
  auto layout = layout_prepared_body(fonts, workspace, scene::PageRect{0, 0, box.width, box.height}, body, prepared,
                                     BodyLayoutOverrides{autofit, true, until_missed, true});
  if (!layout) return std::unexpected(failed(layout.error()));
  auto extent = measure_text_extent(*layout, fonts, body, 0, box.height);
  if (!extent) return std::unexpected(failed(extent.error()));
  FrameFit fit;
  fit.usable_box = box;
  fit.extent = extent->first;
  fit.fits = extent->second;
  fit.text_height = layout->total_height;
  fit.font_scale = layout->font_scale;
  fit.lines_fit = layout->fits;
  return fit;
}

std::expected<FrameFit, RenderError> layout_text_frame(const scene::SceneItem& item,
                                                       const scene::PreparedTextBody& body,
                                                       text::FontDatabase& fonts, text::LayoutWorkspace& workspace,
                                                       std::uint64_t slide_number,
                                                       std::span<const std::uint8_t> directions,
                                                       const std::optional<FixedAutofit>& autofit) {
  // The box itself is discarded here. The check comes first so that an unusable box returns its
  // error before any text is prepared.
  KAVLO_TRY(frame_usable_box(item, body));
  auto prepared = prepare_text_body(fonts, workspace, body, slide_number, directions);
  if (!prepared) return std::unexpected(failed(prepared.error()));
  return layout_prepared_text_frame(item, body, *prepared, fonts, workspace, autofit);
}

std::expected<bool, RenderError> text_body_fits(const scene::SceneItem& item, const scene::PreparedTextBody& body,
                                                text::FontDatabase& fonts, std::uint64_t slide_number,
                                                std::span<const std::uint8_t> directions) {
  ParagraphDirectionLists lists;
  // With no directions the list stays empty and a null pointer is passed on; otherwise all of them
  // form a single list.
  if (!directions.empty()) lists.emplace_back(directions.begin(), directions.end());
  text::LayoutWorkspace workspace;
  KAVLO_TRY_ASSIGN(const TextItemDrawing drawing, draw_text_body_item(item, body, fonts, workspace, slide_number,
                                                                      lists.empty() ? nullptr : &lists, 1.0));
  const scene::PageRect& box = drawing.box;
  // The drawn text lies in the item's coordinates, so the extent is measured from the top of the
  // drawing's box and not from 0.
  auto extent = measure_text_extent(drawing.layout, fonts, body, box.y, box.height);
  if (!extent) return std::unexpected(failed(extent.error()));
  // Once drawing and measuring succeed, a box without a finite, positive size gives false here,
  // whereas frame_usable_box returns an error for it.
  return std::isfinite(box.width) && box.width > 0 && std::isfinite(box.height) && box.height > 0 && extent->second;
}

std::expected<std::pair<scene::SceneItem, scene::PreparedTextBody>, RenderError> table_cell_fit_item(
    const scene::SceneItem& table_item, const scene::TableContent& table, std::uint64_t row, std::uint64_t column) {
  const RenderError refused = failed("autofit table cell is missing or a merge continuation");
  const std::size_t columns = table.column_widths.size();
  // These bounds checks also keep the subtractions in the span limits below from wrapping around.
  if (row >= table.rows.size() || column >= columns) return std::unexpected(refused);
  const scene::TableRowContent& row_content = table.rows[row];
  if (column >= row_content.cells.size()) return std::unexpected(refused);
  const scene::PreparedTableCell& cell = row_content.cells[column];
  if (cell.h_merge || cell.v_merge || !cell.text) return std::unexpected(refused);

  // A span of 0 counts as 1, and a span past the table's edge is cut: a row span of 5 at row 2 of
  // 4 rows becomes 2.
  const std::uint64_t row_span = std::min<std::uint64_t>(std::max<std::uint32_t>(cell.row_span, 1), table.rows.size() - row);
  const std::uint64_t column_span = std::min<std::uint64_t>(std::max<std::uint32_t>(cell.grid_span, 1), columns - column);
  std::vector<double> widths = table.column_widths;
  if (table.right_to_left) std::reverse(widths.begin(), widths.end());
  // Running edges, one more than there are columns, so that a span's size is the difference of two
  // entries. Negative sizes count as 0 and do not pull later edges back.
  std::vector<double> column_at{0};
  for (const double w : widths) column_at.push_back(column_at.back() + std::max(w, 0.0));
  std::vector<double> row_at{0};
  for (const scene::TableRowContent& r : table.rows) row_at.push_back(row_at.back() + std::max(r.height, 0.0));
  // Mirrors the column index to match the reversed widths. Widths 10, 20, 30 reversed give edges
  // 0, 30, 50, 60; column 0 with span 1 has first = 3 - 0 - 1 = 2, so it starts at 50 and is 10
  // wide.
  const std::uint64_t first = table.right_to_left ? columns - column - column_span : column;

  scene::SceneItem item = table_item;
  item.geometry = scene::SceneGeometry{};
  item.geometry.kind = scene::SceneGeometry::Kind::Rectangle;
  // Positions are relative to the table's top left corner, as they replace the table item's own x
  // and y.
  item.x = column_at[first];
  item.width = column_at[first + column_span] - item.x;
  item.y = row_at[row];
  item.height = row_at[row + row_span] - item.y;
  scene::PreparedTextBody body = *cell.text;
  body.inset_left = cell.margin_left;
  body.inset_top = cell.margin_top;
  body.inset_right = cell.margin_right;
  body.inset_bottom = cell.margin_bottom;
  // The item takes its own copy of the body with the margins already set, so this must come before
  // the body is moved into the result.
  item.content = scene::TextContent{body};
  return std::pair{std::move(item), std::move(body)};
}

}  // namespace kavlo::render
