/*
 * Turns one placed run into page items, measures how far glyphs reach down the page, and puts a
 * line's glyph runs in logical order. Both emit functions hand `emit` a callback that builds their
 * kind of glyph item, so highlight, lines and link are placed the same way for either kind. The
 * reach functions share `face_descent` and only ever raise the `bottom` they are given, so a
 * caller can carry one value through many runs. `order_line_glyph_runs` works on items already
 * emitted and relies on the `logical_index` that `emit_shaped_run_page_items` stores.
 */
#include "render/run_items.h"

#include <algorithm>

#include "base/propagate.h"
#include "text/error.h"

namespace kavlo::render {

namespace {

// Highlight, then the glyphs (made by `glyphs`, which may take the run's
// text and glyph lists: only its other fields are read after it),
// underline, strike-through and link.
template <class MakeGlyphs>
void emit(const ResolvedRun& run, std::vector<scene::PageItem>& out, const RunPlacement& place, MakeGlyphs glyphs) {
  if (run.text.empty()) return;
  // Page y grows downwards, so a positive shift raises the run: baseline 100 and shift 4 give y
  // 96. Everything below is measured from this y and moves with the glyphs.
  const double y = place.baseline - run.baseline_shift;
  const scene::ColorRgba color = page_color(run.color);
  // Pushed before the glyphs so that it lies behind them. With y 96, ascent 9 and line height 14
  // it covers 87 to 101.
  if (run.highlight)
    out.push_back(scene::PageItem{scene::SolidRect{
        scene::PageRect{place.pen_x, y - run.ascent, place.width, place.line_height}, page_color(*run.highlight)}});
  out.push_back(glyphs(y, color));
  // The line sits 0.3 of the descent below the shifted baseline and thickens with the font: size
  // 18 gives a width of 1.
  if (run.underline) {
    const double at = y + 0.3 * run.descent;
    out.push_back(scene::PageItem{scene::Line{std::nullopt, scene::PagePoint{place.pen_x, at},
                                              scene::PagePoint{place.pen_x + place.width, at}, run.font_size / 18.0,
                                              color}});
  }
  if (run.strike) {
    const double at = y - 0.3 * run.ascent;
    out.push_back(scene::PageItem{scene::Line{std::nullopt, scene::PagePoint{place.pen_x, at},
                                              scene::PagePoint{place.pen_x + place.width, at}, run.font_size / 24.0,
                                              color}});
  }
  if (run.link_target)
    out.push_back(scene::PageItem{scene::Link{
        *run.link_target, scene::PageRect{place.pen_x, y - run.ascent, place.width, place.line_height}}});
}

scene::SourceSpan span_of(const ResolvedRun& run) {
  return scene::SourceSpan{run.source_span.value_or(0), 0, 0};
}

}  // namespace

scene::ColorRgba page_color(const text::Rgba& c) { return scene::ColorRgba{c.r, c.g, c.b, c.a}; }

// `advances` must hold one entry per glyph id, since the two lists are copied side by side. The
// callback runs inside `emit`, so capturing by reference is enough.
void emit_run_page_items(const ResolvedRun& run, const text::GlyphLengthList& advances, std::vector<scene::PageItem>& out,
                         const RunPlacement& place) {
  emit(run, out, place, [&](double y, const scene::ColorRgba& color) {
    scene::PositionedGlyphs glyphs;
    glyphs.glyph_ids.assign(run.glyph_ids.begin(), run.glyph_ids.end());
    glyphs.x_advances.assign(advances.begin(), advances.end());
    glyphs.text = run.text;
    glyphs.origin = scene::PagePoint{place.pen_x, y};
    glyphs.font_size = run.font_size;
    glyphs.color = color;
    glyphs.font_id = run.font;
    glyphs.outline = run.outline;
    glyphs.filled = run.filled;
    return scene::PageItem{std::move(glyphs)};
  });
}

void emit_shaped_run_page_items(const text::GlyphRun& run, std::vector<scene::PageItem>& out,
                                const RunPlacement& place, const text::GlyphLengthList* x_advances) {
  emit(run.run, out, place, [&](double y, const scene::ColorRgba& color) {
    scene::GlyphRun glyphs;
    glyphs.glyph_ids.assign(run.run.glyph_ids.begin(), run.run.glyph_ids.end());
    // Only the x advances can be replaced; y advances, offsets and clusters still come from the
    // run, so a replacement list must match its glyphs one for one.
    const text::GlyphLengthList& xs = x_advances ? *x_advances : run.x_advances;
    glyphs.x_advances.assign(xs.begin(), xs.end());
    glyphs.y_advances.assign(run.y_advances.begin(), run.y_advances.end());
    glyphs.x_offsets.assign(run.x_offsets.begin(), run.x_offsets.end());
    glyphs.y_offsets.assign(run.y_offsets.begin(), run.y_offsets.end());
    glyphs.clusters.assign(run.clusters.begin(), run.clusters.end());
    glyphs.text = run.run.text;
    glyphs.origin = scene::PagePoint{place.pen_x, y};
    glyphs.font_size = run.run.font_size;
    glyphs.logical_index = run.run_index;
    glyphs.color = color;
    glyphs.font_id = run.run.font;
    glyphs.source_span = span_of(run.run);
    glyphs.bidi_level = run.level;
    glyphs.outline = run.run.outline;
    glyphs.filled = run.run.filled;
    return scene::PageItem{std::move(glyphs)};
  });
}

std::expected<double, text::LayoutError> face_descent(const text::FontDatabase& fonts, text::FontId font,
                                                      double font_size) {
  const text::FaceRecord* record = fonts.record(font);
  if (!record) return std::unexpected(text::font_not_found(text::debug_font_id(font) + " not loaded"));
  // Avoids dividing by zero for a face that states no em size.
  if (record->units_per_em == 0) return 0.0;
  // The descender is negative below the baseline, so the sign is turned: -200 in an em of 1000 at
  // size 20 gives 4.
  return -double(record->descender) * font_size / record->units_per_em;
}

std::expected<void, text::LayoutError> reach_of_glyphs(const text::FontDatabase& fonts, text::FontId font,
                                                       double font_size, double origin_y, double& bottom) {
  KAVLO_TRY_ASSIGN(const double descent, face_descent(fonts, font, font_size));
  bottom = std::max(bottom, origin_y + descent);
  return {};
}

std::expected<void, text::LayoutError> reach_of_glyph_run(const text::FontDatabase& fonts, text::FontId font,
                                                          double font_size, double origin_y,
                                                          std::span<const double> y_advances,
                                                          std::span<const double> y_offsets, double& bottom) {
  // Looked up before the loop, so a face that is not loaded is an error even for a run without
  // glyphs.
  KAVLO_TRY_ASSIGN(const double descent, face_descent(fonts, font, font_size));
  double pen_y = origin_y;
  const std::size_t n = std::min(y_advances.size(), y_offsets.size());
  for (std::size_t j = 0; j < n; ++j) {
    // With origin 100, descent 4 and offset 2 the first glyph reaches 102; a y advance of 5 then
    // puts the next pen at 95.
    bottom = std::max(bottom, pen_y - y_offsets[j] + descent);
    pen_y -= y_advances[j];
  }
  return {};
}

void order_line_glyph_runs(std::vector<scene::PageItem>& items, std::size_t first, std::size_t end) {
  end = std::min(end, items.size());
  std::vector<std::size_t> slots;
  for (std::size_t i = first; i < end; ++i)
    if (items[i].kind() == scene::PageItemKind::GlyphRun) slots.push_back(i);
  if (slots.size() < 2) return;
  // Runs already in logical order (all left-to-right text) stay where they are.
  const auto index_at = [&](std::size_t slot) { return items[slot].get<scene::GlyphRun>()->logical_index; };
  bool ordered = true;
  // Equal indexes count as ordered, which agrees with the stable sort below.
  for (std::size_t k = 1; k < slots.size() && ordered; ++k) ordered = !(index_at(slots[k]) < index_at(slots[k - 1]));
  if (ordered) return;
  std::vector<scene::PageItem> runs;
  runs.reserve(slots.size());
  // All runs are moved out before any is put back, so no slot is overwritten while its run is
  // still needed.
  for (const std::size_t i : slots) runs.push_back(std::move(items[i]));
  std::stable_sort(runs.begin(), runs.end(), [](const scene::PageItem& a, const scene::PageItem& b) {
    return a.get<scene::GlyphRun>()->logical_index < b.get<scene::GlyphRun>()->logical_index;
  });
  // Slots 2, 4 and 5 holding indexes 3, 1 and 2 end up with 1, 2 and 3. Each run carries its own
  // origin, so its place on the page does not change.
  for (std::size_t k = 0; k < slots.size(); ++k) items[slots[k]] = std::move(runs[k]);
}

}  // namespace kavlo::render
