// The working state of line breaking, shared by the filling pass, the
// hyphenation step and tab handling: the line being filled, the queue of
// groups still to place, and the steps that measure, place and finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

#include "base/box.h"
#include "text/line_breaking.h"

namespace kavlo::text {

// A word of a hyphenatable run with the byte offsets where it may be cut.
struct HyphenatableWord {
  TextRun run;
  std::vector<std::size_t> points;  // ascending, strictly inside the text
};

// Items that must stay on one line: the line builder's members [first,
// last).
struct Unit {
  std::size_t first = 0;
  std::size_t last = 0;
};

struct BreakMarker {
  std::uint8_t kind = 0;
};

// A hyphenatable word is held boxed, so that a group stays a few words
// long and the queue keeps many groups per block.
using Group = std::variant<Unit, base::Box<HyphenatableWord>, BreakMarker>;

// Where an item stands in the line's metrics. Items without a vertical
// extent or font size leave those maxima alone.
struct ItemMetrics {
  double width = 0;
  std::optional<double> ascent;
  std::optional<double> descent;
  std::optional<double> height;
  std::optional<double> font_size;
};
ItemMetrics item_metrics(const InlineItem& item);

// The lists line breaking fills and empties again for every paragraph,
// kept by the layout call's workspace so that its paragraphs reuse them.
struct LineBreakingLists {
  std::deque<Group> queue;
  std::vector<InlineItem> pieces;
  std::vector<std::size_t> members;
  std::vector<std::size_t> ends;  // the break positions of one text run
};

struct LineBuilder {
  const ParagraphLayout& layout;
  const FontDatabase& fonts;
  std::vector<LayoutLine>& lines;
  std::deque<Group>& queue;
  // The items the units name, in order: a member below the number of
  // source items is the place of one of them, any other one of the pieces
  // cut from text runs.
  std::vector<InlineItem>* sources = nullptr;
  std::vector<InlineItem>& pieces;
  std::vector<std::size_t>& members;

  std::uint64_t line_number = 0;
  double x = 0;  // the line's start
  double available_width = 0;
  double effective_width = 0;  // a tab may widen it
  double current_x = 0;        // from the line's start
  double largest_ascent = 0;
  double largest_descent = 0;
  double largest_height = 0;
  double largest_font_size = 0;
  std::vector<LineItem> items;
  std::optional<PendingTab> pending_tab;
  LeaderFont leader_font;

  // Starts the first line, with `lists` emptied for this paragraph.
  LineBuilder(const ParagraphLayout& layout, const FontDatabase& fonts, std::vector<LayoutLine>& lines,
              LineBreakingLists& lists);

  void set_leader_font(const TextRun& run) { leader_font = {true, run.font, run.font_size}; }

  // The item of member k.
  InlineItem& member(std::size_t k) {
    const std::size_t at = members[k];
    return at < sources->size() ? (*sources)[at] : pieces[at - sources->size()];
  }
  const InlineItem& member(std::size_t k) const {
    const std::size_t at = members[k];
    return at < sources->size() ? (*sources)[at] : pieces[at - sources->size()];
  }
};

// Where the items would take the line: the current x plus their widths, or,
// with a pending tab, the end of their visible text after it. The items of
// a unit, or one item.
double measure_group(const LineBuilder& line, const Unit& unit);
double measure_group(const LineBuilder& line, const InlineItem& item);

// Adds an item to the line (the leader font is the caller's business); the
// item's contents move into the line.
void place_item(LineBuilder& line, InlineItem&& item);

// Ends the line: resolves a pending tab, computes the line's metrics and
// height and starts the next line.
void finish_line(LineBuilder& line, bool paragraph_end, std::uint8_t break_kind);

}  // namespace kavlo::text
