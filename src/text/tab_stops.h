// Tab stops and leaders of line breaking: where a tab item moves the line's
// x (explicit stops, the hanging-indent position, or the next default stop),
// how text after a centre, right or decimal stop is aligned by keeping the
// tab pending until the line ends or the next tab comes, and the leader of
// repeated dots, hyphens, underscores or middle dots that fills a tab.
// Lengths are points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "text/fonts/font_database.h"
#include "text/text_run.h"

namespace kavlo::text {

struct InlineItem;
struct LineBuilder;
struct ParagraphLayout;

// Leader codes of a stop.
inline constexpr std::uint8_t kTabLeaderNone = 0;
inline constexpr std::uint8_t kTabLeaderDot = 1;
inline constexpr std::uint8_t kTabLeaderHyphen = 2;
inline constexpr std::uint8_t kTabLeaderUnderscore = 3;
inline constexpr std::uint8_t kTabLeaderUnderscoreToo = 4;  // also drawn with "_"
inline constexpr std::uint8_t kTabLeaderMiddleDot = 5;
inline constexpr std::uint8_t kTabLeaderAbsent = 255;

// Alignments of a stop; any other value acts as left.
inline constexpr std::uint8_t kTabAlignLeft = 0;
inline constexpr std::uint8_t kTabAlignCentre = 1;
inline constexpr std::uint8_t kTabAlignRight = 2;
inline constexpr std::uint8_t kTabAlignDecimal = 3;
inline constexpr std::uint8_t kTabAlignCleared = 4;  // the stop is ignored

// The leader character of each code, indexed by code + 1 (mod 256): 255
// and 0 draw none.
inline constexpr char32_t kTabLeaderChars[7] = {0, 0, U'.', U'-', U'_', U'_', U'\u00B7'};

// The leader character of a stop's leader code, or none (also for codes
// outside the table).
std::optional<char32_t> tab_leader_char(std::uint8_t code);

struct TabStop {
  double position = 0;  // from the left edge of the wrap box
  std::uint8_t leader = kTabLeaderNone;
  std::uint8_t alignment = kTabAlignLeft;
  bool operator==(const TabStop&) const = default;
};

// Where a tab goes. Positions are absolute (from the wrap box's left edge).
struct TabTarget {
  bool clamp = false;
  double limit = 0;
  double position = 0;
  double extent = 0;  // how far the line may reach; may be +infinity
  std::optional<char32_t> leader;
  bool past_line_end = false;
  std::uint8_t alignment = kTabAlignLeft;
  bool operator==(const TabTarget&) const = default;
};

// The face and size a tab leader is shaped with: that of the text placed
// most recently on the line.
struct LeaderFont {
  bool has_font = false;
  FontId font = 0;
  double size = 0;
  bool operator==(const LeaderFont&) const = default;
};

// A centre, right or decimal tab whose width waits for the text after it.
// Positions are relative to the line start.
struct PendingTab {
  bool clamp = false;
  double limit = 0;
  LeaderFont leader_font;
  std::size_t item_index = 0;  // the tab's item in the line's item list
  double tab_start = 0;        // the line's x when the tab was met
  double stop = 0;
  double total = 0;         // width of the items placed after the tab
  double trailing = 0;      // white space at the end of those items
  double before_point = 0;  // their width before the decimal point
  std::optional<char32_t> leader;
  bool point_found = false;
  bool digit_seen = false;
  std::uint8_t alignment = kTabAlignRight;
  bool operator==(const PendingTab&) const = default;
};

// How far the text after a pending tab sits before the stop.
double pending_tab_offset(const PendingTab& tab);
// The pending tab's width as things stand (negative when the text is wider
// than the room before the stop).
double pending_tab_width(const PendingTab& tab);

// The stop the next tab of the line goes to.
TabTarget next_tab_stop(const LineBuilder& line, const ParagraphLayout& layout);

// Fixes the width of the line's pending tab, if any, replaces its
// provisional item and clears it.
void resolve_pending_tab(LineBuilder& line, const FontDatabase& fonts);

// Adds an item of width `width` placed after a pending tab.
void accumulate_pending_tab(PendingTab& tab, const InlineItem& item, double width, const FontDatabase& fonts);

// The leader run filling `width`, or none when there is no leader font, the
// room is under 1 pt, the character cannot be shaped, its advance is under
// 0.5 pt or not even one character fits. Never fails.
std::optional<TextRun> build_tab_leader(const LeaderFont& font, char32_t leader, double width,
                                        const FontDatabase& fonts);

// The filling step of a tab unit: moves the line's x to the next stop,
// finishing the line first when a left stop lies past a wrapping line's
// end.
void place_tab(LineBuilder& line);

}  // namespace kavlo::text
