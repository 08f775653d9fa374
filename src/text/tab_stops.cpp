/*
 * Turns a tab on a line into a LineTab item of a definite width. place_tab asks next_tab_stop for
 * a target: a left target gets its width at once, while a centre, right or decimal one leaves a
 * provisional item and a PendingTab in the line. accumulate_pending_tab takes the items placed
 * after it, and resolve_pending_tab works out the final width and overwrites the provisional item.
 * A line holds one pending tab at most, so place_tab resolves the old one before it looks for the
 * next stop. TabTarget positions are absolute, those in PendingTab are relative to line.x.
 */
#include "text/tab_stops.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/limits.h"
#include "text/line_builder.h"
#include "text/segmentation.h"
#include "text/shaping.h"

namespace kavlo::text {

namespace {

// How far the tab's x may stray before the stop counts as past the line.
constexpr double kTabTolerance = 0.01;
constexpr double kFallbackTabInterval = 36;

// The advance width of the first `byte_length` bytes of a run's text: the
// run's own advances when it has one per character, else the shaped width
// of those bytes (the run's whole width when shaping fails).
// Moves to bidi.h beside itemisation, which measures runs the same way.
double prefix_advance_local(const TextRun& head, std::size_t byte_length, const FontDatabase& db) {
  if (byte_length == 0) return 0;
  const std::string_view text = head.text;
  byte_length = std::min(byte_length, text.size());
  // Adding up advances is right only when glyphs and characters pair up in number. A ligature
  // leaves fewer advances than characters, and then the prefix is shaped on its own.
  if (count_characters(text) == head.advances.size()) {
    const std::size_t m = count_characters(text.substr(0, byte_length));
    double sum = 0;
    for (std::size_t i = 0; i < m; ++i) sum += head.advances[i];
    return sum;
  }
  const auto shaped = shape_text_run(db, head.font, text.substr(0, byte_length), head.font_size);
  return shaped ? shaped->total_advance : head.width;
}

// Six bits go into each continuation byte: U+00B7 is below 0x800, so it becomes 0xC0 | 2 and 0x80
// | 0x37, the bytes C2 B7.
std::string utf8_of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

bool aligned_stop(std::uint8_t alignment) {
  return alignment == kTabAlignCentre || alignment == kTabAlignRight || alignment == kTabAlignDecimal;
}

const TextRun* text_of(const InlineItem& item) {
  if (const auto* t = std::get_if<TextRun>(&item.value)) return t;
  if (const auto* h = std::get_if<HyphenatableRun>(&item.value)) return &h->run;
  return nullptr;
}

}  // namespace

std::optional<char32_t> tab_leader_char(std::uint8_t code) {
  // Code 5 gives index 6, the middle dot; code 6 gives index 7, which is past the table and yields
  // none.
  const std::size_t index = std::uint8_t(code + 1);
  if (index >= std::size(kTabLeaderChars) || kTabLeaderChars[index] == 0) return std::nullopt;
  return kTabLeaderChars[index];
}

double pending_tab_offset(const PendingTab& tab) {
  const double content = tab.total - tab.trailing;
  switch (tab.alignment) {
    case kTabAlignDecimal:
      // Until a point is found, before_point has taken in the same widths as total, so a number
      // without a point lines up as at a right stop.
      return tab.point_found ? tab.before_point : tab.before_point - tab.trailing;
    case kTabAlignCentre:
      return content / 2;
    default:
      return content;
  }
}

double pending_tab_width(const PendingTab& tab) {
  double width = tab.stop - tab.tab_start - pending_tab_offset(tab);
  // Keeps the visible text inside the limit. A centre tab from 20 to a stop at 100 with 40 of
  // content wants 60; under a limit of 110 it gets min(60, 110 - 20 - 40) = 50, and the text ends
  // at 110.
  if (tab.clamp) width = std::min(width, tab.limit - tab.tab_start - (tab.total - tab.trailing));
  return width;
}

TabTarget next_tab_stop(const LineBuilder& line, const ParagraphLayout& layout) {
  const double start = line.x;
  const double cur = start + line.current_x;
  const double line_end = start + line.available_width;
  const double wrap_width = layout.wrap_width;
  const double margin = layout.margin_left;

  const TabStop* found = nullptr;
  for (const TabStop& stop : layout.tab_stops) {
    // The first match in list order wins, so the stops must ascend by position for it to be the
    // nearest. A stop exactly at cur is passed over, as the tab would not move.
    if (stop.alignment == kTabAlignCleared || !(stop.position > cur)) continue;
    found = &stop;
    break;
  }
  // Under a hanging indent the margin acts as a left stop without leader, unless an explicit stop
  // comes before it or sits right on it.
  const bool hanging_stop = layout.hanging > 0 && cur < margin && (!found || found->position > margin);

  if (!found && !hanging_stop) {
    const double interval =
        layout.default_tab > 0 && std::isfinite(layout.default_tab) ? layout.default_tab : kFallbackTabInterval;
    double base = -std::numeric_limits<double>::infinity();
    for (const TabStop& stop : layout.tab_stops)
      if (stop.alignment != kTabAlignCleared) base = std::max(base, stop.position);
    if (layout.hanging > 0) base = std::max(base, margin);
    base = std::max(base, cur);
    TabTarget target;
    // The next multiple strictly after base: with an interval of 36, a base of 72 gives (2 + 1) *
    // 36 = 108, so a tab standing on a default stop still advances.
    target.position = (std::floor(base / interval) + 1) * interval;
    target.limit = line_end;
    target.extent = line_end;
    target.past_line_end = start + line.effective_width - kTabTolerance < target.position;
    return target;
  }

  double position = margin;
  std::uint8_t alignment = kTabAlignLeft;
  std::optional<char32_t> leader;
  if (!hanging_stop) {
    position = found->position;
    alignment = aligned_stop(found->alignment) ? found->alignment : kTabAlignLeft;
    leader = tab_leader_char(found->leader);
  }
  const bool clamp_tabs = layout.clamp_tabs;
  TabTarget target;
  target.alignment = alignment;
  target.leader = leader;
  target.position = position > wrap_width && clamp_tabs ? line_end : position;
  if (target.position >= wrap_width && !clamp_tabs) {
    // The line stops wrapping: it may reach as far as its text goes.
    target.extent = std::numeric_limits<double>::infinity();
    target.limit = std::numeric_limits<double>::infinity();
    target.clamp = false;
    target.past_line_end = false;
  } else {
    target.limit = std::max(wrap_width, line_end);
    // A stop between the line's end and the wrap width stretches the line: with an end of 380, a
    // wrap width of 400 and a stop at 390, extent is 400 and the tab stays on the line.
    target.extent = line_end < target.position ? std::max(wrap_width, line_end) : line_end;
    target.clamp = true;
    target.past_line_end = clamp_tabs && alignment == kTabAlignLeft && target.extent - kTabTolerance < target.position;
  }
  return target;
}

void resolve_pending_tab(LineBuilder& line, const FontDatabase& fonts) {
  if (!line.pending_tab) return;
  const PendingTab tab = *line.pending_tab;
  // Clearing the tab makes a second call do nothing.
  line.pending_tab.reset();
  const double width = pending_tab_width(tab);
  // Text wider than its room gives a negative width. The item then takes zero, and unclamped_width
  // keeps the signed value.
  const double t = std::max(0.0, width);
  LineTab item;
  if (tab.leader) item.leader = build_tab_leader(tab.leader_font, *tab.leader, t, fonts);
  item.width = t;
  item.unclamped_width = width;
  item.alignment = tab.alignment;
  if (tab.item_index < line.items.size()) line.items[tab.item_index] = LineItem(std::move(item));
}

void accumulate_pending_tab(PendingTab& tab, const InlineItem& item, double width, const FontDatabase& fonts) {
  tab.total += width;
  const TextRun* run = text_of(item);
  if (run) {
    const std::string_view text = run->text;
    // The end of the last character that is not white space.
    std::size_t visible_end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      const char32_t c = next_character(text, pos);
      if (!is_white_space(c)) visible_end = pos;
    }
    // A run without visible characters lengthens the white space carried over from earlier items;
    // a visible character starts the count afresh.
    if (visible_end == 0)
      tab.trailing += width;
    else if (visible_end == text.size())
      tab.trailing = 0;
    else
      tab.trailing = run->width - prefix_advance_local(*run, visible_end, fonts);
  } else {
    tab.trailing = 0;
  }

  // total and trailing are updated even after the point is found, because the clamp in
  // pending_tab_width needs the whole content.
  if (tab.alignment != kTabAlignDecimal || tab.point_found) return;
  if (!run) {
    // After a digit, an item that is not text ends the number just as a point would.
    if (tab.digit_seen)
      tab.point_found = true;
    else
      tab.before_point += width;
    return;
  }
  const std::string_view text = run->text;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = next_character(text, pos);
    const bool digit = c >= U'0' && c <= U'9';
    // In "1,234 kg" the comma is passed over and the space ends the number, so the width of
    // "1,234" goes before the stop. digit_seen lasts across items, so a number may be split over
    // runs.
    if (c == U'.' || (tab.digit_seen && !digit && c != U',')) {
      tab.before_point += prefix_advance_local(*run, at, fonts);
      tab.point_found = true;
      return;
    }
    if (digit) tab.digit_seen = true;
  }
  tab.before_point += width;
}

std::optional<TextRun> build_tab_leader(const LeaderFont& font, char32_t leader, double width,
                                        const FontDatabase& fonts) {
  if (!font.has_font || !(width >= 1)) return std::nullopt;
  const std::string glyph_text = utf8_of(leader);
  const auto shaped = shape_text_run(fonts, font.font, glyph_text, font.size);
  if (!shaped || shaped->glyph_ids.empty()) return std::nullopt;
  const double advance = shaped->advances.front();
  if (!(advance >= 0.5)) return std::nullopt;
  const double gap = leader == U'.' || leader == U'\u00B7' ? advance * 0.5 : advance * 0.15;
  // One gap is set aside first. Dots of advance 3 have a gap of 1.5, so a width of 50 fits
  // floor(48.5 / 4.5) = 10.
  const double fitting = std::floor((width - gap) / (advance + gap));
  if (!(fitting >= 1)) return std::nullopt;
  // A stop far beyond any page would otherwise ask for millions of glyphs.
  const auto count = std::size_t(std::min(fitting, double(base::kMaxTabLeaderGlyphs)));
  const auto face = std::find_if(fonts.face_records.begin(), fonts.face_records.end(),
                                 [&](const FaceRecord& r) { return r.font_id == font.font; });
  if (face == fonts.face_records.end()) return std::nullopt;

  TextRun run;
  run.text.reserve(glyph_text.size() * count);
  for (std::size_t i = 0; i < count; ++i) run.text += glyph_text;
  run.glyph_ids.assign(count, shaped->glyph_ids.front());
  run.advances.assign(count, advance + gap);
  // The last glyph carries no gap after it. The advances may add up to less than run.width, which
  // stays the full width of the tab.
  run.advances.back() = advance;
  run.font = font.font;
  run.font_size = font.size;
  run.width = width;
  if (face->units_per_em != 0) {
    const double scale = font.size / double(face->units_per_em);
    run.ascent = face->ascender * scale;
    // The face's descender is negative below the baseline, while TextRun counts descent as
    // positive there.
    run.descent = -face->descender * scale;
    run.line_gap = face->line_gap * scale;
  }
  return run;
}

void place_tab(LineBuilder& line) {
  resolve_pending_tab(line, line.fonts);
  TabTarget target = next_tab_stop(line, line.layout);
  // An empty line is not finished, since a new one would offer no more room. After finish_line the
  // x has changed, so the target is looked up again.
  if (line.layout.wrap && target.past_line_end && !line.items.empty()) {
    finish_line(line, false, kBreakKindNone);
    target = next_tab_stop(line, line.layout);
  }
  line.effective_width = std::max(line.effective_width, target.extent - line.x);
  const double rel = target.position - line.x;
  if (!aligned_stop(target.alignment)) {
    const double width = std::max(0.0, rel - line.current_x);
    LineTab item;
    if (target.leader) item.leader = build_tab_leader(line.leader_font, *target.leader, width, line.fonts);
    item.width = width;
    item.unclamped_width = width;
    item.alignment = kTabAlignLeft;
    line.items.emplace_back(std::move(item));
    line.current_x += width;
    return;
  }
  // The width the tab would have with no text after it, matching what pending_tab_width gives
  // while total is 0.
  double provisional = rel - line.current_x;
  if (target.clamp) provisional = std::min(provisional, target.limit - line.x - line.current_x);
  PendingTab tab;
  tab.clamp = target.clamp;
  tab.limit = target.limit - line.x;
  tab.leader_font = line.leader_font;
  // Must be read before the provisional item is appended below, so that it is that item's index.
  tab.item_index = line.items.size();
  tab.tab_start = line.current_x;
  tab.stop = rel;
  tab.leader = target.leader;
  tab.alignment = target.alignment;
  line.pending_tab = tab;
  line.current_x += std::max(0.0, provisional);
  LineTab item;
  item.alignment = target.alignment;
  line.items.emplace_back(std::move(item));
}

}  // namespace kavlo::text
