// Line layout of one text body: the prepared paragraphs scaled by the
// autofit font scale, broken into lines at the frame width, reordered for
// bidirectional text, each line given its baseline, aligned and justified,
// drawn as page items, and the whole block placed by the body's anchor.
// The same layout serves drawing and measuring.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <vector>

#include "render/paragraph_items.h"
#include "render/text_layout.h"
#include "scene/page_model.h"
#include "scene/prepared_text.h"
#include "text/error.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"

namespace kavlo::render {

// The factor of a single line over the largest font size.
inline constexpr double kSingleLineFactor = 1.2;

// The size of a paragraph before scaling: its first run's or field's
// explicit size (18 when it has none), else its end size, else 18.
double paragraph_size(const scene::PreparedParagraph& paragraph);

// What a layout gives back: the drawn lines with their page items; the
// same lines measured, with how far below the top each line's glyphs reach
// (TextLayoutResult::glyph_bottoms) in place of its items (and neither the
// lines' text nor their x and width); or only the figures shrinking decides
// by (whether every line fits its width, the total height and the scale),
// with no lines or items.
enum class LineDetail : std::uint8_t { Drawn, Measured, Extent };

// Lays the paragraphs out in `frame` at `font_scale`, with the line-spacing
// reduction (a fraction) when given, and places the block by the body's
// anchor (at the top with `from_top`). The prepared paragraphs are only
// read. `workspace` is the layout call's. Both details break the same lines
// and fail alike.
// An Extent layout that only has to tell whether the text stays within
// `stop_above` stops once its height is above it, when no spacing or exact
// line height of the body is negative (nothing after can take the height
// back): it then gives that height, and whether the lines broken so far
// fit, without breaking the paragraphs after. A Drawn (or Measured) layout from the top
// with a finite `stop_above` breaks every line but draws none after the
// first that misses its width or whose drawn glyphs stand on a baseline
// more than `stop_above` below the top: the text then reaches past that
// whatever follows, and the lines drawn show it.
std::expected<TextLayoutResult, text::LayoutError> layout_paragraph_lines(
    const text::FontDatabase& fonts, const scene::PageRect& frame, const scene::PreparedTextBody& body,
    const std::vector<PreparedParagraph>& prepared, double font_scale, std::optional<double> reduction,
    text::LayoutWorkspace& workspace, bool from_top = false, LineDetail detail = LineDetail::Drawn,
    double stop_above = std::numeric_limits<double>::infinity());

}  // namespace kavlo::render
