/*
 * Puts the items of already broken lines into visual order for bidirectional text. The texts of
 * the items are joined across all lines, so embedding levels are resolved once with the whole
 * paragraph as context; each line then takes its slice of those levels, reduces it to one level
 * per item and is rearranged by them. Plain left-to-right text leaves early with its lines
 * untouched. New lines are built on the side and moved in only after every line has succeeded, so
 * an error leaves the caller's items as they were.
 */
#include "render/line_reorder.h"

#include <optional>
#include <span>
#include <string>

#include "base/propagate.h"
#include "text/bidi.h"
#include "text/segmentation.h"

namespace kavlo::render {

namespace {

text::LayoutError layout_error(const char* message) { return {text::LayoutErrorKind::Layout, message}; }

struct ItemText {
  std::string_view text;
  bool literal = false;  // not the item's own text: a tab or an object mark
  // Borrowed from the item and null when it has no glyph run; a run's own level then stands in for
  // direction, which stays 0.
  const text::GlyphRun* glyphs = nullptr;
  std::uint8_t direction = 0;
};

constexpr std::string_view kObjectMark = "\xEF\xBF\xBC";  // U+FFFC

// For text items the result views the item's own string, so it must not outlive the item or a
// change to it.
ItemText item_text(const text::LineItem& item) {
  if (const text::GlyphRun* g = text::glyph_run_of(item)) return {g->run.text, false, g, 0};
  if (const auto* r = std::get_if<text::TextRun>(&item.value)) return {r->text, false, nullptr, r->direction};
  if (const auto* b = std::get_if<text::BulletItem>(&item.value)) return {b->run.text, false, nullptr, b->run.direction};
  if (std::holds_alternative<text::LineTab>(item.value)) return {"\t", true, nullptr, 0};
  return {kObjectMark, true, nullptr, 0};
}

// Empty text counts as whitespace only, since the loop never runs.
bool whitespace_only(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (!text::is_white_space(text::next_character(text, pos))) return false;
  return true;
}

// The text, own level and direction an inline item gives the line items
// it becomes, as item_text reads them there: text runs and their pieces
// keep the run's direction, a hyphenated word adds a hyphen, and every
// other item is a tab or an object mark.
ItemText inline_item_text(const text::InlineItem& item) {
  if (const text::GlyphRun* g = text::glyph_run_of(item)) return {g->run.text, false, g, 0};
  if (const auto* r = std::get_if<text::TextRun>(&item.value)) return {r->text, false, nullptr, r->direction};
  if (const auto* h = std::get_if<text::HyphenatableRun>(&item.value))
    return {h->run.text, false, nullptr, h->run.direction};
  if (const auto* b = std::get_if<text::BulletItem>(&item.value)) return {b->run.text, false, nullptr, b->run.direction};
  return {kObjectMark, true, nullptr, 0};
}

}  // namespace

// Answers from the unbroken items whether reordering could matter. It may say false for text that
// ends up in logical order, but true has to agree with the early returns of reorder_line_items.
// Any nonzero glyph level gives false, even an even, left-to-right one.
bool lines_keep_logical_order(const std::vector<text::InlineItem>& items, std::uint8_t direction) {
  if (direction == 2) return false;
  for (const text::InlineItem& item : items) {
    const ItemText t = inline_item_text(item);
    if (t.glyphs && t.glyphs->level != 0) return false;
    if (t.direction == text::kDirectionRightToLeft) return false;
    if (!text::left_to_right_only(t.text)) return false;
  }
  return true;
}

// Expects the lines of one paragraph, in logical order both across and within lines, because the
// levels depend on the joined text.
std::expected<void, text::LayoutError> reorder_line_items(std::vector<text::LayoutLine>& lines,
                                                          std::uint8_t direction, text::LayoutWorkspace& workspace) {
  // The paragraph text and each item's byte range in it.
  std::string paragraph_text;
  // Half-open and contiguous across lines: "ab" and a tab on one line, then "cd" on the next, give
  // [0,2), [2,3) and [3,5).
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> ranges(lines.size());
  bool all_left_to_right = direction != 2;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    ranges[l].reserve(lines[l].items.size());
    for (const text::LineItem& item : lines[l].items) {
      const ItemText t = item_text(item);
      if (t.glyphs) {
        // Checked before any early return, so an invalid level fails even where no reordering is
        // needed.
        if (t.glyphs->level > text::kMaxBidiLevel)
          return std::unexpected(layout_error("rich text carried an invalid bidi level"));
        if (t.glyphs->level != 0) all_left_to_right = false;
      }
      if (t.direction == text::kDirectionRightToLeft) all_left_to_right = false;
      const std::size_t start = paragraph_text.size();
      paragraph_text += t.text;
      ranges[l].emplace_back(start, paragraph_text.size());
    }
  }
  if (paragraph_text.empty()) return {};
  // Text of none but left-to-right and neutral characters, in a paragraph
  // that is not right to left, keeps every line in logical order.
  if (all_left_to_right && text::left_to_right_only(paragraph_text)) return {};

  KAVLO_TRY_ASSIGN(const text::ParagraphLevels levels, text::resolve_paragraph_levels(paragraph_text, direction, workspace));
  // A separator inside the text would split it into several paragraphs, and a single
  // paragraph_level could no longer serve every line.
  if (levels.paragraph_count != 1)
    return std::unexpected(layout_error("multilingual line layout requires one bidi paragraph"));
  // Text whose every level is 0 keeps every line in logical order.
  if (all_left_to_right && levels.paragraph_level == 0) {
    bool any = false;
    for (const std::uint8_t v : levels.levels) any = any || v != 0;
    if (!any) return {};
  }

  std::vector<std::vector<text::LineItem>> reordered(lines.size());
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const std::vector<text::LineItem>& items = lines[l].items;
    if (items.empty()) continue;
    const std::size_t first = ranges[l].front().first;
    const std::size_t last = ranges[l].back().second;
    const std::string_view line_text = std::string_view(paragraph_text).substr(first, last - first);
    // A copy, since the whitespace step below changes levels according to where this line ends.
    // Levels are indexed by byte, like the ranges.
    std::vector<std::uint8_t> line_levels(levels.levels.begin() + std::ptrdiff_t(first),
                                          levels.levels.begin() + std::ptrdiff_t(last));
    text::apply_line_whitespace_levels(line_text, line_levels, levels.paragraph_level);

    std::vector<text::LineLevelRecord> records;
    records.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const ItemText t = item_text(items[i]);
      text::LineLevelRecord record;
      record.index = i;
      // Made relative to the line, as line_text and line_levels are: [3,5) on a line starting at 3
      // becomes [0,2).
      record.start = ranges[l][i].first - first;
      record.end = ranges[l][i].second - first;
      record.whitespace_only = whitespace_only(line_text.substr(record.start, record.end - record.start)) ? 1 : 0;
      record.direction = t.direction;
      if (t.glyphs) {
        record.has_own_level = 1;
        record.own_level = t.glyphs->level;
      }
      records.push_back(record);
    }
    KAVLO_TRY_ASSIGN(const std::vector<std::uint8_t> item_levels,
                     text::resolve_line_item_levels(records, line_levels, line_text, levels.paragraph_level,
                                                    workspace));
    // Holds logical indices in visual sequence: item levels 0, 1, 2 give the order 0, 2, 1, and so
    // visual_levels 0, 2, 1.
    KAVLO_TRY_ASSIGN(const std::vector<std::size_t> order, text::visual_item_order(item_levels));
    std::vector<std::uint8_t> visual_levels;
    visual_levels.reserve(order.size());
    for (const std::size_t i : order) visual_levels.push_back(item_levels[i]);
    std::optional<text::LayoutError> error;
    reordered[l] = text::emit_visual_glyph_runs<text::LineItem>(
        order, visual_levels, std::span<const text::LineItem>(items), error,
        [](text::LineItem& item) {
          // A run given a level of its own is a changed copy of the one viewed.
          if (const auto* view = std::get_if<text::GlyphRunView>(&item.value)) {
            // The run is copied out before the assignment, which destroys the view it is reached
            // through.
            text::GlyphRun copy = *view->run;
            item.value = std::move(copy);
          }
          return std::get_if<text::GlyphRun>(&item.value);
        });
    if (error) return std::unexpected(std::move(*error));
  }
  for (std::size_t l = 0; l < lines.size(); ++l)
    if (!lines[l].items.empty()) lines[l].items = std::move(reordered[l]);
  return {};
}

}  // namespace kavlo::render
