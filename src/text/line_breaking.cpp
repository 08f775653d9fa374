#include "text/line_breaking.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "base/propagate.h"
#include "text/hyphenation.h"
#include "text/line_builder.h"
#include "text/segmentation.h"
#include "text/shaping.h"
#include "text/workspace_parts.h"
#include "base/overloaded.h"

namespace kavlo::text {

namespace {

using base::Overloaded;

// The height of an empty line, and the floor under a line's natural height
// and largest font size.
constexpr double kEmptyLineHeight = 12;
// How far a unit may pass the line's end and still count as fitting.
constexpr double kFitTolerance = 0.01;

double inset_at(const std::vector<double>& insets, std::uint64_t line) {
  return line < insets.size() ? insets[line] : 0.0;
}

bool all_spaces(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

bool has_non_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c != ' '; });
}

ItemMetrics run_metrics(const TextRun& run, bool with_size) {
  ItemMetrics m;
  m.width = run.width;
  m.ascent = run.ascent;
  m.descent = run.descent;
  m.height = run.ascent + run.descent + run.line_gap;
  if (with_size) m.font_size = run.line_size > 0 ? run.line_size : run.font_size;
  return m;
}

// The ascent of an inline object, and whether its baseline set it.
std::pair<double, bool> object_ascent(const InlineObject& o) {
  if (o.has_baseline && std::isfinite(o.height) && std::isfinite(o.baseline))
    return {std::min(std::max(o.height, 0.0), std::max(o.baseline, 0.0)), true};
  return {o.height, false};
}

// A tab inside a unit (only possible inside a linked item) is a fixed gap.
constexpr double kTabInsideUnitWidth = 36;

// The line item an inline item becomes; the item's contents move over.
LineItem to_line_item(InlineItem&& item) {
  return std::visit(
      Overloaded{
          [](TextRun&& r) -> LineItem { return std::move(r); },
          [](GlyphRun&& g) -> LineItem { return std::move(g); },
          [](HyphenatableRun&& h) -> LineItem { return std::move(h.run); },
          [](TabItem&&) -> LineItem {
            return LineTab{std::nullopt, kTabInsideUnitWidth, kTabInsideUnitWidth, kTabAlignLeft};
          },
          // A break wrapped in a link breaks nothing: it stays as an empty box.
          [](BreakItem&&) -> LineItem { return FixedBox{}; },
          [](FixedBox&& b) -> LineItem { return b; },
          [](InlineObject&& o) -> LineItem {
            const auto [ascent, applied] = object_ascent(o);
            return LineObject{std::move(o.drawing), o.width, o.height, ascent, applied};
          },
          [](LinkedItem&& l) -> LineItem {
            LinkedLineItem out;
            if (l.inner) out.inner = to_line_item(std::move(*l.inner));
            out.target = std::move(l.target);
            out.id = l.id;
            return out;
          },
          [](BulletItem&& b) -> LineItem { return std::move(b); },
          [](GlyphRunView&& v) -> LineItem { return v; },
      },
      std::move(item.value));
}

// `run` without its text, glyphs and advances: what every piece cut from
// it copies.
TextRun shell_of(const TextRun& run) {
  TextRun shell = run;
  shell.text = std::string();
  shell.glyph_ids = GlyphIdList();
  shell.advances = GlyphLengthList();
  return shell;
}

// The text-run piece for bytes [start, end) of `text`, the text of the run
// whose other fields `shell` holds; `chars_before` characters precede
// `start` and `chars_in` lie inside.
std::expected<TextRun, LayoutError> cut_run(std::string_view text, const TextRun& shell, std::size_t start,
                                            std::size_t end, double extra, std::size_t chars_before,
                                            std::size_t chars_in, const FontDatabase& fonts) {
  const std::string_view piece = text.substr(start, end - start);
  KAVLO_TRY_ASSIGN(ShapedRun shaped, shape_text_run(fonts, shell.font, piece, shell.font_size));
  TextRun out = shell;
  out.text = std::string(piece);
  out.glyph_ids = std::move(shaped.glyph_ids);
  out.advances = std::move(shaped.advances);
  for (double& a : out.advances) a += extra;
  out.width = shaped.total_advance + extra * double(out.glyph_ids.size());
  if (shell.char_range) {
    const std::uint32_t s0 = shell.char_range->first;
    out.char_range = std::pair{std::uint32_t(s0 + std::uint32_t(chars_before)),
                               std::uint32_t(s0 + std::uint32_t(chars_before + chars_in))};
  }
  return out;
}

// Extra spacing per glyph that a run's advances carry beyond its shaped
// advances (letter spacing), so that pieces cut from it keep it.
std::expected<double, LayoutError> extra_spacing(const TextRun& run, const FontDatabase& fonts) {
  KAVLO_TRY_ASSIGN(const ShapedRun shaped, shape_text_run(fonts, run.font, run.text, run.font_size));
  const std::size_t n = shaped.glyph_ids.size();
  if (n == 0 || n != run.advances.size()) return 0.0;
  return (run.width - shaped.total_advance) / double(n);
}

// The grouping pass: units that must stay on one line, hyphenatable words
// and break markers, in order. The items stay where they are: a unit names
// its items by their places in the builder's members, and the pieces cut
// from text runs are kept in the builder's pieces. Grouping runs ahead of
// filling by a batch of groups only: once filling has taken every group of
// a batch, the pieces and members of that batch are dropped and the next
// batch is cut, so that a paragraph of any length keeps a batch's pieces
// at a time rather than one piece per word of its text.
class Grouper {
 public:
  Grouper(std::vector<InlineItem>& items, LineBuilder& line, LayoutWorkspace& workspace)
      : items_(items), line_(line), workspace_(workspace) {}

  bool done() const { return next_item_ >= items_.size() && !cutting_; }

  // Groups until the queue holds `batch` groups and no unit is open, or
  // the items are all grouped. With the queue empty and no unit open, the
  // pieces and members of the groups taken so far go first.
  std::expected<void, LayoutError> fill(std::size_t batch) {
    if (line_.queue.empty() && open_ == line_.members.size()) {
      line_.members.clear();
      line_.pieces.clear();
      open_ = 0;
    }
    while (!done()) {
      if (cutting_) {
        KAVLO_TRY(cut_next_piece());
      } else {
        KAVLO_TRY(group_item(next_item_++));
      }
      if (line_.queue.size() >= batch && open_ == line_.members.size()) break;
    }
    if (done()) close();
    return {};
  }

 private:
  void close() {
    if (open_ < line_.members.size()) {
      line_.queue.emplace_back(Unit{open_, line_.members.size()});
      open_ = line_.members.size();
    }
  }

  void add_piece(TextRun&& piece) {
    line_.pieces.emplace_back(std::move(piece));
    line_.members.push_back(items_.size() + line_.pieces.size() - 1);
  }

  std::expected<void, LayoutError> group_item(std::size_t i) {
    InlineItem& item = items_[i];
    TextRun* run = nullptr;
    const std::string* language = nullptr;
    if (auto* t = std::get_if<TextRun>(&item.value)) {
      run = t;
    } else if (auto* h = std::get_if<HyphenatableRun>(&item.value)) {
      run = &h->run;
      language = &h->language;
    }
    if (run) {
      if (run->text.empty()) {
        close();
        line_.members.push_back(i);
        close();
        return {};
      }
      std::vector<std::size_t>& ends = workspace_.parts().line_breaking.ends;
      line_break_positions(run->text, workspace_, ends);
      whole_ = ends.size() == 1 && ends.front() == run->text.size();
      extra_ = 0;
      if (!whole_) {
        KAVLO_TRY_ASSIGN(extra_, extra_spacing(*run, line_.fonts));
      }
      shell_ = whole_ ? TextRun{} : shell_of(*run);
      run_ = run;
      language_ = language;
      next_end_ = 0;
      start_ = 0;
      chars_before_ = 0;
      cutting_ = true;
      return {};
    }
    if (const GlyphRun* g = glyph_run_of(item)) {
      line_.members.push_back(i);
      if (g->ends_at_forced_boundary != 0) close();
      return {};
    }
    std::visit(Overloaded{
                   [&](const TabItem&) {
                     close();
                     line_.members.push_back(i);
                     close();
                   },
                   [&](const BreakItem& b) {
                     close();
                     line_.queue.emplace_back(BreakMarker{b.kind});
                   },
                   [&](const auto&) { line_.members.push_back(i); },
               },
               item.value);
    return {};
  }

  // The next piece of the run being cut, up to its next break position.
  std::expected<void, LayoutError> cut_next_piece() {
    const std::vector<std::size_t>& ends = workspace_.parts().line_breaking.ends;
    const std::string_view text = run_->text;
    const std::size_t end = ends[next_end_++];
    if (next_end_ >= ends.size()) cutting_ = false;
    std::size_t pos = start_;
    if (open_ < line_.members.size() && is_white_space(next_character(text, pos))) close();
    const std::size_t chars_in = count_characters(text.substr(start_, end - start_));
    TextRun piece;
    if (whole_) {
      piece = std::move(*run_);
    } else {
      KAVLO_TRY_ASSIGN(piece, cut_run(text, shell_, start_, end, extra_, chars_before_, chars_in, line_.fonts));
    }
    start_ = end;
    chars_before_ += chars_in;
    if (language_) {
      std::vector<std::size_t> points = hyphenation_points(piece.text, *language_);
      if (!points.empty()) {
        close();
        line_.queue.emplace_back(HyphenatableWord{std::move(piece), std::move(points)});
        return {};
      }
    }
    add_piece(std::move(piece));
    close();
    return {};
  }

  std::vector<InlineItem>& items_;
  LineBuilder& line_;
  LayoutWorkspace& workspace_;
  std::size_t next_item_ = 0;
  std::size_t open_ = 0;  // the open unit's first member
  // The text run being cut into pieces at the break positions in the
  // workspace's `ends`, while `cutting_`.
  bool cutting_ = false;
  TextRun* run_ = nullptr;
  const std::string* language_ = nullptr;
  bool whole_ = false;
  double extra_ = 0;
  TextRun shell_;
  std::size_t next_end_ = 0;
  std::size_t start_ = 0;
  std::size_t chars_before_ = 0;
};

// How many groups the grouping pass runs ahead of filling.
constexpr std::size_t kGroupBatch = 256;

// The width of the trailing space glyphs of a run, when they are matched.
std::expected<double, LayoutError> trailing_space_width(const TextRun& run, const FontDatabase& fonts) {
  KAVLO_TRY_ASSIGN(const auto spaces, trailing_space_glyphs(run, fonts));
  if (!spaces || !spaces->matched) return 0.0;
  double sum = 0;
  for (std::size_t i = run.advances.size() - spaces->count; i < run.advances.size(); ++i) sum += run.advances[i];
  return sum;
}

// The white space at the end of a unit, which may hang over the line's end.
std::expected<double, LayoutError> unit_trailing_white_space(const LineBuilder& line, const Unit& unit) {
  double width = 0;
  for (std::size_t k = unit.last; k-- > unit.first;) {
    const InlineItem& item = line.member(k);
    if (const auto* run = std::get_if<TextRun>(&item.value)) {
      KAVLO_TRY_ASSIGN(const double w, trailing_space_width(*run, line.fonts));
      width += w;
      if (!all_spaces(run->text)) break;
    } else if (const GlyphRun* glyphs = glyph_run_of(item)) {
      if (!all_spaces(glyphs->run.text)) break;
      width += glyphs->run.width;
    } else {
      break;
    }
  }
  return width;
}

void set_leader_font_from(LineBuilder& line, const InlineItem& item) {
  if (const auto* t = std::get_if<TextRun>(&item.value))
    line.set_leader_font(*t);
  else if (const GlyphRun* g = glyph_run_of(item))
    line.set_leader_font(g->run);
  else if (const auto* b = std::get_if<BulletItem>(&item.value))
    line.set_leader_font(b->run);
}

// How many items the first line is likely to hold, so that its list is
// made at about its size at once: those of the groups up to the first break
// whose widths fit the line (all of them without wrapping), and one more
// (the group that overflows may still fit, or a run's trailing spaces may
// be split off).
std::size_t first_line_estimate(const LineBuilder& line) {
  double x = 0;
  std::size_t count = 1;
  for (const Group& group : line.queue) {
    if (std::holds_alternative<BreakMarker>(group)) break;
    if (const auto* unit = std::get_if<Unit>(&group)) {
      for (std::size_t k = unit->first; k < unit->last; ++k) x += item_metrics(line.member(k)).width;
      count += unit->last - unit->first;
    } else {
      x += std::get<base::Box<HyphenatableWord>>(group)->run.width;
      ++count;
    }
    if (line.layout.wrap && x > line.effective_width) break;
  }
  return count;
}

bool is_single_tab(const LineBuilder& line, const Unit& unit) {
  return unit.last - unit.first == 1 && std::holds_alternative<TabItem>(line.member(unit.first).value);
}

// Widths of the pieces of one text run between its grapheme boundaries:
// summed from its advances when it has one per character (as drawn), else
// shaped afresh per piece tried.
struct RunPieces {
  const TextRun& run;
  const std::vector<std::size_t>& bounds;  // grapheme boundaries, from 0 to the text's size
  double extra;
  const FontDatabase& fonts;
  std::vector<double> sums;  // width up to each boundary, when summed

  RunPieces(const TextRun& r, const std::vector<std::size_t>& b, double e, const FontDatabase& f)
      : run(r), bounds(b), extra(e), fonts(f) {
    if (count_characters(run.text) != run.advances.size()) return;
    sums.reserve(bounds.size());
    sums.push_back(0);
    double width = 0;
    std::size_t index = 0, pos = 0;
    for (std::size_t k = 1; k < bounds.size(); ++k) {
      while (pos < bounds[k]) {
        next_character(run.text, pos);
        width += run.advances[index++];
      }
      sums.push_back(width);
    }
  }

  // The width of boundaries [a, b).
  std::expected<double, LayoutError> width(std::size_t a, std::size_t b) const {
    if (!sums.empty()) return sums[b] - sums[a];
    KAVLO_TRY_ASSIGN(const TextRun piece, split_text_run(run, bounds[a], bounds[b], extra, fonts));
    return piece.width;
  }

  // The last boundary after `a` up to which the piece is at most `room`
  // wide; `a` when not even one grapheme fits. Shaped pieces are tried by
  // halving, among the boundaries that about twice the room could hold.
  std::expected<std::size_t, LayoutError> fitting_end(std::size_t a, double room) const {
    std::size_t high = bounds.size() - 1;
    if (sums.empty() && run.width > 0) {
      const double average = run.width / double(bounds.size() - 1);
      const double most = 2 * room / average + 8;
      if (most < double(high - a)) high = a + std::size_t(most);
    }
    std::size_t low = a;
    while (low < high) {
      const std::size_t middle = low + (high - low + 1) / 2;
      KAVLO_TRY_ASSIGN(const double w, width(a, middle));
      if (w <= room + kFitTolerance)
        low = middle;
      else
        high = middle - 1;
    }
    return low;
  }
};

// Places a unit that is wider than the line as it stands: items go on as
// they are while they fit, and a text run that reaches past the line's end
// is cut between graphemes, its head ending the line and its rest starting
// the next (a line takes at least one grapheme). Only the pieces placed are
// shaped, so a word of any length costs about its length.
std::expected<void, LayoutError> place_overlong_unit(LineBuilder& line, const Unit& unit, LayoutWorkspace& workspace) {
  std::vector<std::size_t> bounds;
  for (std::size_t k = unit.first; k < unit.last; ++k) {
    InlineItem& item = line.member(k);
    set_leader_font_from(line, item);
    auto* text_run = std::get_if<TextRun>(&item.value);
    if (!text_run || text_run->text.empty() || line.pending_tab) {
      place_item(line, std::move(item));
      continue;
    }
    KAVLO_TRY_ASSIGN(const double hanging, trailing_space_width(*text_run, line.fonts));
    if (text_run->width - hanging <= line.effective_width - line.current_x + kFitTolerance) {
      place_item(line, std::move(item));
      continue;
    }
    const TextRun run = std::move(*text_run);
    KAVLO_TRY_ASSIGN(const double extra, extra_spacing(run, line.fonts));
    grapheme_boundaries(run.text, workspace, bounds);
    const RunPieces pieces(run, bounds, extra, line.fonts);
    const std::size_t last = bounds.size() - 1;
    std::size_t at = 0;  // the boundary the rest starts at
    // The pieces are cut in order from the start: the run's other fields
    // are copied once and the characters before each piece counted as the
    // cuts go, so cutting a long word into lines stays linear in its length.
    const TextRun shell = shell_of(run);
    std::size_t chars_before = 0;
    auto cut = [&](std::size_t start, std::size_t end) -> std::expected<TextRun, LayoutError> {
      const std::size_t inside = count_characters(std::string_view(run.text).substr(start, end - start));
      auto piece = cut_run(run.text, shell, start, end, extra, chars_before, inside, line.fonts);
      chars_before += inside;
      return piece;
    };
    while (at < last) {
      const double room = line.effective_width - line.current_x;
      KAVLO_TRY_ASSIGN(const double rest, pieces.width(at, last));
      if (std::max(rest - hanging, 0.0) <= room + kFitTolerance) break;
      KAVLO_TRY_ASSIGN(std::size_t end, pieces.fitting_end(at, room));
      if (end == at) {
        if (!line.items.empty()) {
          finish_line(line, false, kBreakKindNone);
          continue;
        }
        end = at + 1;
      }
      if (end >= last) break;
      KAVLO_TRY_ASSIGN(TextRun head, cut(bounds[at], bounds[end]));
      place_item(line, InlineItem(std::move(head)));
      finish_line(line, false, kBreakKindNone);
      at = end;
    }
    if (at == 0) {
      place_item(line, InlineItem(TextRun(run)));
    } else {
      KAVLO_TRY_ASSIGN(TextRun tail, cut(bounds[at], run.text.size()));
      place_item(line, InlineItem(std::move(tail)));
    }
  }
  return {};
}

// Hands the lines finished so far to `sink`, each with its trailing spaces
// split off, and forgets them.
std::expected<void, LayoutError> hand_over_lines(LineBuilder& line, const LineSink& sink);

std::expected<void, LayoutError> fill_lines(LineBuilder& line, Grouper& grouper, LayoutWorkspace& workspace,
                                            const LineSink& sink) {
  const ParagraphLayout& layout = line.layout;
  while (true) {
    if (!line.lines.empty()) KAVLO_TRY(hand_over_lines(line, sink));
    if (line.queue.empty()) {
      if (grouper.done()) break;
      KAVLO_TRY(grouper.fill(kGroupBatch));
      if (line.queue.empty()) break;
    }
    Group group = std::move(line.queue.front());
    line.queue.pop_front();
    if (const auto* marker = std::get_if<BreakMarker>(&group)) {
      finish_line(line, marker->kind != 0, marker->kind);
    } else if (auto* boxed = std::get_if<base::Box<HyphenatableWord>>(&group)) {
      HyphenatableWord* word = &**boxed;
      if (layout.wrap) {
        KAVLO_TRY_ASSIGN(const double trailing, trailing_space_width(word->run, line.fonts));
        const double x = measure_group(line, InlineItem(word->run));
        const double limit = line.effective_width + kFitTolerance;
        if (x > limit && x - trailing > limit) {
          KAVLO_TRY(hyphenate_into_line(line, std::move(*word)));
          continue;
        }
      }
      line.set_leader_font(word->run);
      place_item(line, InlineItem(std::move(word->run)));
    } else {
      const Unit& unit = std::get<Unit>(group);
      if (is_single_tab(line, unit)) {
        place_tab(line);
        continue;
      }
      if (layout.wrap && !line.items.empty()) {
        const double x = measure_group(line, unit);
        const double limit = line.effective_width + kFitTolerance;
        if (x > limit) {
          KAVLO_TRY_ASSIGN(const double hanging, unit_trailing_white_space(line, unit));
          if (x - hanging > limit) finish_line(line, false, kBreakKindNone);
        }
      }
      if (layout.wrap && !line.pending_tab && line.available_width > 0) {
        // A word wider than the whole line (a long address, a path) is cut
        // between its characters rather than run out of its frame.
        const double x = measure_group(line, unit);
        const double limit = line.effective_width + kFitTolerance;
        if (x > limit) {
          KAVLO_TRY_ASSIGN(const double hanging, unit_trailing_white_space(line, unit));
          if (x - hanging > limit) {
            KAVLO_TRY(place_overlong_unit(line, unit, workspace));
            continue;
          }
        }
      }
      for (std::size_t k = unit.first; k < unit.last; ++k) {
        InlineItem& item = line.member(k);
        set_leader_font_from(line, item);
        place_item(line, std::move(item));
      }
    }
  }
  finish_line(line, true, kBreakKindNone);
  return hand_over_lines(line, sink);
}

// Moves the trailing spaces of the line's last plain text run into an item
// of its own, so that alignment can leave them out.
std::expected<void, LayoutError> split_trailing_spaces(LayoutLine& line, const FontDatabase& fonts) {
  {
    if (line.items.empty()) return {};
    auto* run = std::get_if<TextRun>(&line.items.back().value);
    if (!run || !run->plain() || !has_non_space(run->text)) return {};
    KAVLO_TRY_ASSIGN(const auto spaces, trailing_space_glyphs(*run, fonts));
    if (!spaces || !spaces->matched) return {};
    const std::size_t count = spaces->count;
    const std::size_t glyphs_kept = run->glyph_ids.size() - count;
    TextRun tail = *run;
    tail.text = run->text.substr(run->text.size() - count);
    tail.glyph_ids.assign(run->glyph_ids.begin() + std::ptrdiff_t(glyphs_kept), run->glyph_ids.end());
    tail.advances.assign(run->advances.begin() + std::ptrdiff_t(glyphs_kept), run->advances.end());
    double moved = 0;
    for (const double a : tail.advances) moved += a;
    tail.width = moved;
    run->text.resize(run->text.size() - count);
    run->glyph_ids.resize(glyphs_kept);
    run->advances.resize(glyphs_kept);
    run->width -= moved;
    if (run->char_range) {
      const std::uint32_t end = run->char_range->second;
      run->char_range->second = end - std::uint32_t(count);
      tail.char_range = std::pair{std::uint32_t(end - std::uint32_t(count)), end};
    } else {
      tail.char_range.reset();
    }
    line.items.emplace_back(std::move(tail));
  }
  return {};
}

std::expected<void, LayoutError> hand_over_lines(LineBuilder& line, const LineSink& sink) {
  for (LayoutLine& finished : line.lines) {
    KAVLO_TRY(split_trailing_spaces(finished, line.fonts));
    KAVLO_TRY(sink(finished));
  }
  line.lines.clear();
  return {};
}

}  // namespace

ItemMetrics item_metrics(const InlineItem& item) {
  return std::visit(Overloaded{
                        [](const TextRun& r) { return run_metrics(r, true); },
                        [](const GlyphRun& g) { return run_metrics(g.run, true); },
                        [](const HyphenatableRun& h) { return run_metrics(h.run, true); },
                        [](const TabItem&) {
                          ItemMetrics m;
                          m.width = kTabInsideUnitWidth;
                          return m;
                        },
                        [](const BreakItem&) { return ItemMetrics{}; },
                        [](const FixedBox& b) {
                          ItemMetrics m;
                          m.width = b.width;
                          m.ascent = b.height;
                          m.descent = 0.0;
                          m.height = b.height;
                          return m;
                        },
                        [](const InlineObject& o) {
                          ItemMetrics m;
                          m.width = o.width;
                          const double ascent = object_ascent(o).first;
                          m.ascent = ascent;
                          m.descent = o.height - ascent;
                          m.height = o.height;
                          return m;
                        },
                        [](const LinkedItem& l) { return l.inner ? item_metrics(*l.inner) : ItemMetrics{}; },
                        [](const BulletItem& b) { return run_metrics(b.run, false); },
                        [](const GlyphRunView& v) { return run_metrics(v.run->run, true); },
                    },
                    item.value);
}

LineBuilder::LineBuilder(const ParagraphLayout& layout, const FontDatabase& fonts, std::vector<LayoutLine>& lines,
                         LineBreakingLists& lists)
    : layout(layout), fonts(fonts), lines(lines), queue(lists.queue), pieces(lists.pieces), members(lists.members) {
  queue.clear();
  pieces.clear();
  members.clear();
  const double first_offset = layout.hanging > 0 ? -layout.hanging : layout.indent;
  const double left = inset_at(layout.line_left_insets, 0);
  const double right = inset_at(layout.line_right_insets, 0);
  x = layout.margin_left + first_offset + left;
  available_width =
      std::max(0.0, layout.wrap_width - layout.margin_left - layout.margin_right - first_offset - left - right);
  effective_width = available_width;
}

namespace {

// measure_group over the items that `each` hands to its argument in order.
template <class Each>
double measure_items(const LineBuilder& line, Each each) {
  if (!line.pending_tab) {
    double x = line.current_x;
    each([&](const InlineItem& item) { x += item_metrics(item).width; });
    return x;
  }
  PendingTab tab = *line.pending_tab;
  each([&](const InlineItem& item) { accumulate_pending_tab(tab, item, item_metrics(item).width, line.fonts); });
  return tab.tab_start + std::max(0.0, pending_tab_width(tab)) + tab.total - tab.trailing;
}

}  // namespace

double measure_group(const LineBuilder& line, const Unit& unit) {
  return measure_items(line, [&](const auto& visit) {
    for (std::size_t k = unit.first; k < unit.last; ++k) visit(line.member(k));
  });
}

double measure_group(const LineBuilder& line, const InlineItem& item) {
  return measure_items(line, [&](const auto& visit) { visit(item); });
}

void place_item(LineBuilder& line, InlineItem&& item) {
  const ItemMetrics m = item_metrics(item);
  if (m.ascent) line.largest_ascent = std::max(line.largest_ascent, *m.ascent);
  if (m.descent) line.largest_descent = std::max(line.largest_descent, *m.descent);
  if (m.height) line.largest_height = std::max(line.largest_height, *m.height);
  if (m.font_size) line.largest_font_size = std::max(line.largest_font_size, *m.font_size);
  if (line.pending_tab) {
    PendingTab& tab = *line.pending_tab;
    accumulate_pending_tab(tab, item, m.width, line.fonts);
    line.current_x = tab.tab_start + std::max(0.0, pending_tab_width(tab)) + tab.total;
  } else {
    line.current_x += m.width;
  }
  // Runs, the most items by far, move straight into their place in the line.
  if (auto* glyphs = std::get_if<GlyphRun>(&item.value))
    line.items.emplace_back(std::move(*glyphs));
  else if (auto* run = std::get_if<TextRun>(&item.value))
    line.items.emplace_back(std::move(*run));
  else
    line.items.push_back(to_line_item(std::move(item)));
}

void finish_line(LineBuilder& line, bool paragraph_end, std::uint8_t break_kind) {
  resolve_pending_tab(line, line.fonts);
  const ParagraphLayout& layout = line.layout;
  const double a = line.largest_ascent;
  const double d = line.largest_descent;
  const double gap = std::max(0.0, line.largest_height - a - d);
  double natural = a + d + gap;
  if (natural < 1) natural = kEmptyLineHeight;
  double height = natural;
  switch (layout.line_spacing_rule) {
    case LineSpacingRule::Natural:
      break;
    case LineSpacingRule::Exact:
      height = layout.line_spacing_value;
      break;
    case LineSpacingRule::AtLeast:
      height = std::max(natural, layout.line_spacing_value);
      break;
    case LineSpacingRule::Multiple: {
      const double size = line.largest_font_size < 1 ? kEmptyLineHeight : line.largest_font_size;
      height = layout.line_spacing_value * size;
      break;
    }
  }
  LayoutLine out;
  const std::size_t placed = line.items.size();
  out.items = std::move(line.items);
  out.content_width = line.current_x;
  out.ascent = a;
  out.descent = d;
  out.line_gap = gap;
  out.height = height;
  out.x = line.x;
  out.available_width = line.available_width;
  out.paragraph_end = paragraph_end ? 1 : 0;
  out.break_kind = break_kind;
  line.lines.push_back(std::move(out));

  const std::uint64_t next = ++line.line_number;
  const double left = inset_at(layout.line_left_insets, next);
  const double right = inset_at(layout.line_right_insets, next);
  line.x = layout.margin_left + left;
  line.available_width = std::max(0.0, layout.wrap_width - layout.margin_left - layout.margin_right - left - right);
  line.effective_width = line.available_width;
  line.current_x = 0;
  line.largest_ascent = line.largest_descent = line.largest_height = line.largest_font_size = 0;
  line.items.clear();
  // The next line likely holds about as many items: room for them now
  // saves moving items as the list grows (none when nothing is left).
  if (!line.queue.empty()) line.items.reserve(placed);
  line.pending_tab.reset();
}

std::expected<void, LayoutError> break_lines_into(const ParagraphLayout& layout, std::vector<InlineItem> items,
                                                  const FontDatabase& fonts, LayoutWorkspace& workspace,
                                                  const LineSink& sink) {
  std::vector<LayoutLine> lines;
  LineBuilder line(layout, fonts, lines, workspace.parts().line_breaking);
  if (items.empty()) {
    finish_line(line, true, kBreakKindNone);
    return hand_over_lines(line, sink);
  }
  // The first run of text sets the leader font a tab meets before any text
  // is placed.
  for (const InlineItem& item : items) {
    if (const auto* h = std::get_if<HyphenatableRun>(&item.value))
      line.set_leader_font(h->run);
    else
      set_leader_font_from(line, item);
    if (line.leader_font.has_font) break;
  }
  line.sources = &items;
  Grouper grouper(items, line, workspace);
  KAVLO_TRY(grouper.fill(kGroupBatch));
  line.items.reserve(first_line_estimate(line));
  return fill_lines(line, grouper, workspace, sink);
}

std::expected<std::vector<LayoutLine>, LayoutError> break_lines(const ParagraphLayout& layout,
                                                                std::vector<InlineItem> items,
                                                                const FontDatabase& fonts,
                                                                LayoutWorkspace& workspace) {
  std::vector<LayoutLine> lines;
  KAVLO_TRY(break_lines_into(layout, std::move(items), fonts, workspace, [&](LayoutLine& line) {
    lines.push_back(std::move(line));
    return std::expected<void, LayoutError>{};
  }));
  return lines;
}

std::expected<TextRun, LayoutError> split_text_run(const TextRun& run, std::size_t start, std::size_t end,
                                                   double extra, const FontDatabase& fonts) {
  const std::string_view text = run.text;
  end = std::min(end, text.size());
  start = std::min(start, end);
  if (start == 0 && end == text.size()) return run;
  const std::size_t before = count_characters(text.substr(0, start));
  const std::size_t inside = count_characters(text.substr(start, end - start));
  return cut_run(text, shell_of(run), start, end, extra, before, inside, fonts);
}

std::expected<std::optional<TrailingSpaces>, LayoutError> trailing_space_glyphs(const TextRun& run,
                                                                                const FontDatabase& fonts) {
  if (!run.plain()) return std::nullopt;
  std::size_t count = 0;
  while (count < run.text.size() && run.text[run.text.size() - 1 - count] == ' ') ++count;
  const std::size_t glyphs = run.glyph_ids.size();
  if (count < 1 || count > glyphs || glyphs != run.advances.size()) return std::nullopt;
  for (std::size_t pos = 0; pos < run.text.size();)
    if (is_strong_right_to_left(next_character(run.text, pos))) return std::nullopt;
  KAVLO_TRY_ASSIGN(const ShapedRun space, shape_text_run(fonts, run.font, " ", run.font_size));
  if (space.glyph_ids.size() != 1) return std::nullopt;
  const std::uint16_t id = space.glyph_ids.front();
  const bool matched =
      std::all_of(run.glyph_ids.end() - std::ptrdiff_t(count), run.glyph_ids.end(), [&](auto g) { return g == id; });
  return TrailingSpaces{count, matched};
}

std::pair<std::size_t, std::size_t> line_edge_whitespace(const std::vector<LineItem>& items) {
  std::size_t spaces = 0;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const auto* run = std::get_if<TextRun>(&it->value);
    if (!run || !all_spaces(run->text)) break;
    ++spaces;
  }
  if (spaces >= 1 && spaces < items.size()) return {0, spaces};

  // Glyph runs: the whitespace runs that come, in logical order, after the
  // last run with visible text sit at whichever visual end reordering put
  // them.
  const auto visible = [](const LineItem& item) -> const GlyphRun* {
    const GlyphRun* g = glyph_run_of(item);
    return g && !all_spaces(g->run.text) ? g : nullptr;
  };
  std::size_t first = 0;
  while (first < items.size() && !visible(items[first])) ++first;
  if (first == items.size()) return {0, 0};
  std::uint64_t last_index = 0;
  for (std::size_t i = first; i < items.size(); ++i)
    if (const GlyphRun* g = visible(items[i])) last_index = std::max(last_index, g->run_index);
  const auto edge_space = [&](const LineItem& item) {
    const GlyphRun* g = glyph_run_of(item);
    return g && all_spaces(g->run.text) && g->run_index > last_index;
  };
  std::size_t leading = 0;
  while (leading < items.size() && edge_space(items[leading])) ++leading;
  std::size_t trailing = 0;
  while (trailing < items.size() - leading && edge_space(items[items.size() - 1 - trailing])) ++trailing;
  return {leading, trailing};
}

}  // namespace kavlo::text
