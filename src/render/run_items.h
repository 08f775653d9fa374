// The page items of one placed text item: a highlight behind it, its
// glyphs (positioned glyphs for single-face text, glyph runs for shaped
// multilingual runs), underline and strike-through lines and a link area;
// and the reordering of a line's glyph runs into reading order.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "render/paragraph_items.h"
#include "scene/page_model.h"
#include "text/error.h"
#include "text/fonts/font_database.h"
#include "text/text_run.h"

namespace kavlo::render {

// Where an item is placed: the pen x, its drawn width, the line's baseline
// and the line's height.
struct RunPlacement {
  double pen_x = 0;
  double width = 0;
  double baseline = 0;
  double line_height = 0;
};

// Appends the items of `run` drawn with `advances` (its own, or stretched
// by justification); nothing for empty text. The page items copy what they
// draw out of the run.
void emit_run_page_items(const ResolvedRun& run, const text::GlyphLengthList& advances, std::vector<scene::PageItem>& out,
                         const RunPlacement& place);

// The same for a shaped run, drawn as a glyph run with its own x advances
// or, when given, with `x_advances` (stretched by justification).
void emit_shaped_run_page_items(const text::GlyphRun& run, std::vector<scene::PageItem>& out,
                                const RunPlacement& place, const text::GlyphLengthList* x_advances = nullptr);

// Sorts the glyph runs among items [first, end) by logical index (stably),
// leaving every other item where it is.
void order_line_glyph_runs(std::vector<scene::PageItem>& items, std::size_t first, std::size_t end);

scene::ColorRgba page_color(const text::Rgba& c);

// A face's descent below the baseline at `font_size`; a face not loaded is
// an error.
std::expected<double, text::LayoutError> face_descent(const text::FontDatabase& fonts, text::FontId font,
                                                      double font_size);

// How far below the page top drawn glyphs reach: `bottom` is raised to the
// face's descent below the glyphs' origin at `origin_y` (their baseline).
// The same reach whether the glyphs are read from a page item or from the
// line item that is drawn as it. A face not loaded is an error.
std::expected<void, text::LayoutError> reach_of_glyphs(const text::FontDatabase& fonts, text::FontId font,
                                                       double font_size, double origin_y, double& bottom);
// The same for a glyph run, below each glyph's own position: the pen goes
// up by each y advance and each glyph is lowered by its y offset.
std::expected<void, text::LayoutError> reach_of_glyph_run(const text::FontDatabase& fonts, text::FontId font,
                                                          double font_size, double origin_y,
                                                          std::span<const double> y_advances,
                                                          std::span<const double> y_offsets, double& bottom);

}  // namespace kavlo::render
