// Fuzz target for itemisation and the bidirectional steps around it. Input:
// first byte: bits 0-1 the paragraph direction (0 detected, 1 left to
// right, 2 and 3 right to left), bit 2 small capitals, bit 3 all capitals,
// bits 4-5 the face (Carlito, Liberation Sans, Noto Sans Arabic, a face id
// that is not loaded); the rest: the run text. The paragraph levels and
// break opportunities of the text feed itemisation; its runs must cover the
// text in order with consecutive numbers and pass the consumers' check;
// each run redrawn at the other parity passes it too; the visual order of
// the runs' levels is a permutation; an error carries a message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/bidi.h"
#include "text/break_opportunities.h"
#include "text/fonts/family_resolution.h"
#include "text/fonts/font_database.h"
#include "text/glyph_run.h"
#include "text/itemize.h"
#include "text/segmentation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavlo::text;
  if (size == 0 || size > 4096) return 0;
  const std::uint8_t control = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  static FontDatabase db = [] {
    auto built = build_font_database({}, {});
    if (!built) __builtin_trap();
    return std::move(*built);
  }();
  static const FontId faces[] = {*resolve_font_family(db, "Carlito", false, false),
                                 *resolve_font_family(db, "Liberation Sans", false, false),
                                 *resolve_font_family(db, "Noto Sans Arabic", false, false), 100000};

  LayoutWorkspace workspace;
  const auto paragraph = resolve_paragraph_levels(text, std::uint8_t(std::min(control & 3, 2)), workspace);
  if (!paragraph) {
    if (paragraph.error().message.empty()) __builtin_trap();
    return 0;
  }
  if (paragraph->levels.size() != text.size()) __builtin_trap();
  for (const std::uint8_t level : paragraph->levels)
    if (level > kMaxBidiLevel) __builtin_trap();
  const std::vector<std::size_t> breaks = paragraph_break_opportunities(text, workspace);
  if (!text.empty() && (breaks.empty() || breaks.back() != text.size())) __builtin_trap();
  if (!std::is_sorted(breaks.begin(), breaks.end()) || (!breaks.empty() && breaks.front() == 0)) __builtin_trap();

  TextRun style;
  style.text = text;
  style.font = faces[(control >> 4) & 3];
  style.font_size = 12;
  style.char_range = std::pair<std::uint32_t, std::uint32_t>{0, std::uint32_t(count_characters(text))};
  std::vector<std::string> diagnostics;
  const ItemizeOptions options{(control & 4) != 0, (control & 8) != 0};
  const auto runs = itemize_text(db, style, "en", breaks, paragraph->levels, 5, options, diagnostics, workspace);
  if (!runs) {
    if (runs.error().message.empty()) __builtin_trap();
    return 0;
  }
  std::string joined;
  std::vector<std::uint8_t> levels;
  for (std::size_t i = 0; i < runs->size(); ++i) {
    const GlyphRun& run = (*runs)[i];
    joined += run.run.text;
    levels.push_back(run.level);
    if (run.run_index != 5 + i || !validate_glyph_run(run)) __builtin_trap();
    const auto flipped = glyph_run_at_level(run, std::uint8_t(run.level ^ 1));
    if (!flipped || !validate_glyph_run(*flipped)) __builtin_trap();
  }
  if (joined != text) __builtin_trap();
  const auto order = visual_item_order(levels);
  if (!order) __builtin_trap();
  std::vector<std::size_t> sorted = *order;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i)
    if (sorted[i] != i) __builtin_trap();
  return 0;
}
