// Line breaking of one paragraph: its inline items, in logical order, are
// cut at the Unicode line break opportunities into units that must stay on
// one line, the units fill lines up to the wrap width (words that do not
// fit may be hyphenated, tab items go to their stops), each line gets its
// ascent, descent, gap and height by the paragraph's spacing rule, and the
// trailing spaces of each line's last text run are split into an item of
// their own. Lengths are points; x is measured from the left edge of the
// paragraph's wrap box. Alignment and justification are the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/box.h"
#include "text/error.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"
#include "text/tab_stops.h"
#include "text/text_run.h"

namespace kavlo::text {

// A text run whose words may be hyphenated, with the language tag of its
// text ("en-US", "de", ...).
struct HyphenatableRun {
  TextRun run;
  std::string language;
  bool operator==(const HyphenatableRun&) const = default;
};

// A tab character: moves the line to the next tab stop.
struct TabItem {
  bool operator==(const TabItem&) const = default;
};

// A break of kind 0 (a line break inside the paragraph), 1 or 2 (breaks that
// also end the paragraph's block; the caller decides what they stand for).
struct BreakItem {
  std::uint8_t kind = 0;
  bool operator==(const BreakItem&) const = default;
};

// A box of fixed size sitting on the baseline; `tag` is the caller's.
struct FixedBox {
  double width = 0;
  double height = 0;
  std::uint64_t tag = 0;
  bool operator==(const FixedBox&) const = default;
};

// A drawing placed in the text. Line breaking only carries its drawing (the
// caller's page items with their clip and transform) and reads its size
// and baseline.
struct InlineObject {
  std::shared_ptr<const void> drawing;
  double width = 0;
  double height = 0;
  bool has_baseline = false;
  double baseline = 0;  // from the top
  bool operator==(const InlineObject&) const = default;
};

// A glyph run laid out as it was shaped, read where it is: the run belongs
// to the caller's prepared text, which outlives the lines made of it, so
// that laying the text out again copies none of its glyphs.
struct GlyphRunView {
  const GlyphRun* run = nullptr;
  bool operator==(const GlyphRunView&) const = default;
};

struct InlineItem;

// An item carrying a link: measured and placed as its inner item.
struct LinkedItem {
  base::Box<InlineItem> inner;
  std::string target;
  std::uint32_t id = 0;
};

// A list bullet: its run stays on one line with the first word.
struct BulletItem {
  TextRun run;
  bool operator==(const BulletItem&) const = default;
};

struct InlineItem {
  using Value = std::variant<TextRun, GlyphRun, HyphenatableRun, TabItem, BreakItem, FixedBox, InlineObject,
                             LinkedItem, BulletItem, GlyphRunView>;
  Value value;

  InlineItem() = default;
  template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, InlineItem>)
  InlineItem(T&& v) : value(std::forward<T>(v)) {}
};

// Lists of items grow by moving them, never by copying.
static_assert(std::is_nothrow_move_constructible_v<InlineItem>);

// What breaking makes of the items.

// A tab as placed: its leader run (when it has one), its width (at least
// 0), its width before it was clamped at 0, and the alignment of its stop
// (0 for a left tab).
struct LineTab {
  std::optional<TextRun> leader;
  double width = 0;
  double unclamped_width = 0;
  std::uint8_t alignment = kTabAlignLeft;
  bool operator==(const LineTab&) const = default;
};

// An inline object as placed: its ascent, and whether its baseline set it.
struct LineObject {
  std::shared_ptr<const void> drawing;
  double width = 0;
  double height = 0;
  double ascent = 0;
  bool baseline_applied = false;
  bool operator==(const LineObject&) const = default;
};

struct LineItem;

struct LinkedLineItem {
  base::Box<LineItem> inner;
  std::string target;
  std::uint32_t id = 0;
};

struct LineItem {
  using Value = std::variant<TextRun, GlyphRun, LineTab, FixedBox, LineObject, LinkedLineItem, BulletItem, GlyphRunView>;
  Value value;

  LineItem() = default;
  template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, LineItem>)
  LineItem(T&& v) : value(std::forward<T>(v)) {}
};

static_assert(std::is_nothrow_move_constructible_v<LineItem>);

// The glyph run an item holds or views; null for any other item.
template <class Item>
  requires(std::same_as<Item, InlineItem> || std::same_as<Item, LineItem>)
const GlyphRun* glyph_run_of(const Item& item) {
  if (const auto* run = std::get_if<GlyphRun>(&item.value)) return run;
  if (const auto* view = std::get_if<GlyphRunView>(&item.value)) return view->run;
  return nullptr;
}

inline constexpr std::uint8_t kBreakKindNone = 255;  // wrapped, or the paragraph's end

struct LayoutLine {
  std::vector<LineItem> items;  // logical order
  double content_width = 0;     // trailing spaces and tabs included
  double ascent = 0;
  double descent = 0;
  double line_gap = 0;
  double height = 0;
  double x = 0;                // where the line starts
  double available_width = 0;  // the room it was given
  std::uint8_t paragraph_end = 0;
  std::uint8_t break_kind = kBreakKindNone;
};

enum class LineSpacingRule : std::uint8_t { Natural = 0, Multiple = 1, Exact = 2, AtLeast = 3 };

struct ParagraphLayout {
  LineSpacingRule line_spacing_rule = LineSpacingRule::Natural;
  double line_spacing_value = 0;  // a factor for Multiple, points for Exact and AtLeast
  std::vector<TabStop> tab_stops;
  // Extra insets per line number; a missing entry is 0.
  std::vector<double> line_left_insets;
  std::vector<double> line_right_insets;
  double wrap_width = 0;
  double margin_left = 0;
  double margin_right = 0;
  double indent = 0;   // first line, at least 0
  double hanging = 0;  // a negative first-line indent, at least 0
  double default_tab = 36;
  bool wrap = true;  // when clear, lines end only at breaks
  bool clamp_tabs = false;
  std::uint8_t alignment = 0;  // the caller's
};

// Takes each line of a paragraph as soon as it is broken, in order; what it
// does not move out of the line is dropped after it returns. An error ends
// the breaking with that error.
using LineSink = std::function<std::expected<void, LayoutError>(LayoutLine& line)>;

// The paragraph's lines, handed to `sink` one by one as break_lines makes
// them (the same lines, with the same items): a caller that lays each line
// out as it comes keeps one line's items at a time, and the pieces cut from
// the items are made a batch at a time ahead of the line being filled.
std::expected<void, LayoutError> break_lines_into(const ParagraphLayout& layout, std::vector<InlineItem> items,
                                                  const FontDatabase& fonts, LayoutWorkspace& workspace,
                                                  const LineSink& sink);

// The paragraph's lines; always at least one. A shaping failure ends the
// call with its error. The items' contents move into the lines: a caller
// done with its items hands them over with std::move, and nothing of them
// is copied; a glyph run the caller keeps is handed over as a view of it,
// and its lines view it too. `workspace` is the layout call's.
std::expected<std::vector<LayoutLine>, LayoutError> break_lines(const ParagraphLayout& layout,
                                                                std::vector<InlineItem> items,
                                                                const FontDatabase& fonts,
                                                                LayoutWorkspace& workspace);

// The piece of `run` for bytes [start, end) of its text (character
// boundaries), reshaped with `extra` added to every advance; the run itself
// when the piece is the whole text.
std::expected<TextRun, LayoutError> split_text_run(const TextRun& run, std::size_t start, std::size_t end,
                                                   double extra, const FontDatabase& fonts);

// For a plain run without right-to-left letters whose text ends in spaces
// (U+0020): how many, and whether the last that many glyphs are all the
// face's space glyph. None otherwise.
struct TrailingSpaces {
  std::size_t count = 0;
  bool matched = false;
  bool operator==(const TrailingSpaces&) const = default;
};
std::expected<std::optional<TrailingSpaces>, LayoutError> trailing_space_glyphs(const TextRun& run,
                                                                                const FontDatabase& fonts);

// How many whitespace runs sit at the start and at the end of a line that
// alignment leaves out.
std::pair<std::size_t, std::size_t> line_edge_whitespace(const std::vector<LineItem>& items);

}  // namespace kavlo::text
