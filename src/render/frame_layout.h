// Measurement of single text frames for autofit and fit reports, with the
// same layout that drawing uses: the usable box of a frame, the physical
// extent of its text (how far below the box top the lowest glyph reaches),
// whether a text shape's text fits as drawn, and a table cell turned into a
// stand-alone text item so that it can be measured like a shape.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>

#include "render/error.h"
#include "render/text_item.h"
#include "render/text_layout.h"
#include "scene/page_model.h"
#include "scene/scene.h"
#include "text/error.h"
#include "text/fonts/font_database.h"

namespace kavlo::render {

struct FrameFit {
  scene::PageRect usable_box;  // in the item's coordinates, turned for vertical text
  double extent = 0;           // physical extent below the top of the box
  double text_height = 0;      // the line layout's total height
  double font_scale = 1;
  bool lines_fit = true;  // every line within its width
  bool fits = true;       // lines fit and extent <= usable height + 0.01
};

// The box the item's text is broken in: the frame less its insets, turned
// a quarter around its centre for vertical text. A box without a finite,
// positive width and height is TextLayoutFailed: no text can be laid out in it.
std::expected<scene::PageRect, RenderError> frame_usable_box(const scene::SceneItem& item,
                                                             const scene::PreparedTextBody& body);

// Lays the item's text out from the top of its usable box (whatever its
// anchor) and measures it: by the body's own autofit, or at `autofit` when
// given. `workspace` is the measuring call's. Errors are TextLayoutFailed.
std::expected<FrameFit, RenderError> layout_text_frame(const scene::SceneItem& item,
                                                       const scene::PreparedTextBody& body,
                                                       text::FontDatabase& fonts, text::LayoutWorkspace& workspace,
                                                       std::uint64_t slide_number,
                                                       std::span<const std::uint8_t> directions,
                                                       const std::optional<FixedAutofit>& autofit = std::nullopt);

// layout_text_frame over text already prepared from `body` (prepare_text_body
// with the same slide number and directions), for a measurement that lays
// one body out at several scales. The caller has checked the usable box
// before preparing, as layout_text_frame does. With `until_missed` and a
// fixed scale, a text that does not fit is only known not to: its figures
// but `fits` are then those of the lines drawn before it missed.
std::expected<FrameFit, RenderError> layout_prepared_text_frame(const scene::SceneItem& item,
                                                                const scene::PreparedTextBody& body,
                                                                const PreparedBodyText& prepared,
                                                                text::FontDatabase& fonts,
                                                                text::LayoutWorkspace& workspace,
                                                                const std::optional<FixedAutofit>& autofit,
                                                                bool until_missed = false);

// The extent of a layout below `top` and whether it fits `available_height`
// (and the layout's lines their widths).
std::expected<std::pair<double, bool>, text::LayoutError> measure_text_extent(const TextLayoutResult& layout,
                                                                              text::FontDatabase& fonts,
                                                                              const scene::PreparedTextBody& body,
                                                                              double top, double available_height);

// Whether the item's text fits as drawing lays it out (its autofit applied).
std::expected<bool, RenderError> text_body_fits(const scene::SceneItem& item, const scene::PreparedTextBody& body,
                                                text::FontDatabase& fonts, std::uint64_t slide_number,
                                                std::span<const std::uint8_t> directions);

// The cell at (row, column) of a table item as a text item over the cell's
// rectangle (spans applied, columns mirrored for a right-to-left table),
// with the cell's text body whose insets are the cell margins.
std::expected<std::pair<scene::SceneItem, scene::PreparedTextBody>, RenderError> table_cell_fit_item(
    const scene::SceneItem& table_item, const scene::TableContent& table, std::uint64_t row, std::uint64_t column);

}  // namespace kavlo::render
