#include "render/line_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "base/propagate.h"
#include "render/line_reorder.h"
#include "render/run_fonts.h"
#include "render/run_items.h"
#include "text/glyph_run.h"
#include "text/line_breaking.h"
#include "text/segmentation.h"

namespace kavlo::render {

namespace {

constexpr double kFitTolerance = 0.01;
constexpr double kDefaultTabInterval = 36;
constexpr double kLargestBaselineRatio = 0.75;

// What justification stretches in a shaped run: the white space it
// renders, or every cluster.
enum class GlyphStretch : std::uint8_t { WhiteSpace, EveryCluster };

// How many clusters of the run a distributed line may stretch (its glyphs
// when it has no clusters).
std::size_t stretch_points(const text::GlyphRun& g) {
  return g.clusters.empty() ? g.x_advances.size() : g.clusters.size();
}

// Adds `extra` to `advances` (the run's x advances) at the last glyph of
// each cluster the rule picks, once per white space character the cluster
// renders or once per cluster, at most `most` times; returns how many
// extras were given. A run without clusters is taken glyph by glyph, its
// characters paired with its glyphs when they are as many, else its white
// space goes to its last glyph.
std::size_t stretch_glyph_run(const text::GlyphRun& g, double extra, GlyphStretch rule, text::GlyphLengthList& advances,
                              std::size_t most = std::numeric_limits<std::size_t>::max()) {
  if (advances.empty() || most == 0) return 0;
  std::vector<char32_t> characters;
  for (std::size_t pos = 0; pos < g.run.text.size();) characters.push_back(text::next_character(g.run.text, pos));
  std::size_t given = 0;
  const auto give = [&](std::size_t glyph, std::size_t times) {
    times = std::min(times, most - given);
    advances[std::min(glyph, advances.size() - 1)] += double(times) * extra;
    given += times;
  };
  const auto white_in = [&](std::size_t first, std::size_t end) {
    std::size_t n = 0;
    for (std::size_t c = first; c < end && c < characters.size(); ++c) n += text::is_white_space(characters[c]) ? 1 : 0;
    return n;
  };
  if (g.clusters.empty()) {
    if (rule == GlyphStretch::EveryCluster) {
      for (std::size_t j = 0; j < advances.size() && given < most; ++j) give(j, 1);
    } else if (characters.size() == advances.size()) {
      for (std::size_t j = 0; j < advances.size() && given < most; ++j)
        if (text::is_white_space(characters[j])) give(j, 1);
    } else if (const std::size_t n = white_in(0, characters.size()); n > 0) {
      give(advances.size() - 1, n);
    }
    return given;
  }
  for (const text::GlyphCluster& cluster : g.clusters) {
    if (given >= most) break;
    if (cluster.glyph_end <= cluster.glyph_start) continue;
    const std::size_t times =
        rule == GlyphStretch::EveryCluster ? 1 : white_in(cluster.char_start, cluster.char_end);
    if (times > 0) give(cluster.glyph_end - 1, times);
  }
  return given;
}

void scale_run(text::TextRun& run, double scale) {
  run.font_size *= scale;
  run.line_size *= scale;
  run.width *= scale;
  run.ascent *= scale;
  run.descent *= scale;
  run.line_gap *= scale;
  run.baseline_shift *= scale;
  for (double& a : run.advances) a *= scale;
}

void scale_all(text::GlyphLengthList& values, double scale) {
  for (double& v : values) v *= scale;
}

// Appends one prepared item as the line breaker takes it, built in its
// place in `items`: a copy scaled by `scale`, or at scale 1 a view of a
// shaped run (the prepared paragraph outlives the lines).
std::expected<void, text::LayoutError> append_inline_item(std::vector<text::InlineItem>& items,
                                                          const ParagraphItem& item, double scale,
                                                          const scene::PreparedParagraph& paragraph) {
  const bool scaled = scale != 1.0;
  if (const auto* segment = std::get_if<TextSegment>(&item)) {
    text::TextRun& run = std::get<text::TextRun>(items.emplace_back(segment->run).value);
    if (scaled) scale_run(run, scale);
    return {};
  }
  if (const auto* shaped = std::get_if<ShapedRun>(&item)) {
    // Unscaled, the prepared run is laid out where it is.
    if (!scaled) {
      items.emplace_back(text::GlyphRunView{&shaped->glyphs});
      return {};
    }
    text::GlyphRun& glyphs = std::get<text::GlyphRun>(items.emplace_back(shaped->glyphs).value);
    scale_run(glyphs.run, scale);
    scale_all(glyphs.x_advances, scale);
    scale_all(glyphs.y_advances, scale);
    scale_all(glyphs.x_offsets, scale);
    scale_all(glyphs.y_offsets, scale);
    KAVLO_TRY(text::check_glyph_run(glyphs));
    return {};
  }
  if (const auto* line_break = std::get_if<LineBreak>(&item)) {
    if (line_break->mark) {
      text::TextRun& run = std::get<text::TextRun>(items.emplace_back(*line_break->mark).value);
      if (scaled) scale_run(run, scale);
    }
    items.emplace_back(text::BreakItem{0});
    return {};
  }
  if (std::holds_alternative<TabMark>(item)) {
    items.emplace_back(text::TabItem{});
    return {};
  }
  text::TextRun& run = std::get<text::BulletItem>(items.emplace_back(text::BulletItem{std::get<BulletItem>(item).run}).value).run;
  if (scaled) scale_run(run, scale);
  if (paragraph.indent < 0) run.width = -paragraph.indent;
  return {};
}

double line_item_width(const text::LineItem& item) {
  return std::visit(
      [](const auto& v) -> double {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, text::TextRun>) {
          return v.width;
        } else if constexpr (std::is_same_v<T, text::GlyphRun>) {
          return v.run.width;
        } else if constexpr (std::is_same_v<T, text::BulletItem>) {
          return v.run.width;
        } else if constexpr (std::is_same_v<T, text::GlyphRunView>) {
          return v.run->run.width;
        } else if constexpr (std::is_same_v<T, text::LinkedLineItem>) {
          return v.inner ? line_item_width(*v.inner) : 0.0;
        } else {
          return v.width;
        }
      },
      item.value);
}

std::size_t count_white_space(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();)
    if (text::is_white_space(text::next_character(text, pos))) ++n;
  return n;
}

double spacing_amount(const scene::SpacingValue& spacing, double size) {
  switch (spacing.kind) {
    case scene::SpacingValue::Kind::Percentage:
      return size * kSingleLineFactor * spacing.value;
    case scene::SpacingValue::Kind::Points:
      return spacing.value;
    case scene::SpacingValue::Kind::NotStated:
      break;
  }
  return 0;
}

void move_item_down(scene::PageItem& item, double dy) {
  std::visit(
      [dy](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, scene::PositionedGlyphs> || std::is_same_v<T, scene::GlyphRun>) {
          v.origin.y += dy;
        } else if constexpr (std::is_same_v<T, scene::Line>) {
          v.start.y += dy;
          v.end.y += dy;
        } else if constexpr (std::is_same_v<T, scene::SolidRect> || std::is_same_v<T, scene::Image> ||
                             std::is_same_v<T, scene::Link>) {
          v.rect.y += dy;
        }
      },
      item.value);
}

// How many page items a run draws: none without text, else its glyphs and
// its highlight, underline, strike-through and link area.
std::size_t run_page_items(const text::TextRun& run) {
  if (run.text.empty()) return 0;
  return 1 + (run.highlight ? 1 : 0) + (run.underline ? 1 : 0) + (run.strike ? 1 : 0) + (run.link_target ? 1 : 0);
}

// How many page items a line's items draw (a picture bullet draws one, as
// its run would).
std::size_t line_page_items(const std::vector<text::LineItem>& items) {
  std::size_t n = 0;
  for (const text::LineItem& item : items) {
    if (const auto* r = std::get_if<text::TextRun>(&item.value)) {
      n += run_page_items(*r);
    } else if (const text::GlyphRun* g = text::glyph_run_of(item)) {
      n += run_page_items(g->run);
    } else if (const auto* b = std::get_if<text::BulletItem>(&item.value)) {
      n += std::max<std::size_t>(run_page_items(b->run), 1);
    } else if (const auto* tab = std::get_if<text::LineTab>(&item.value); tab && tab->leader) {
      n += run_page_items(*tab->leader);
    }
  }
  return n;
}

// Room in `items` for `more` items. A long list grows by a quarter at a
// time rather than doubling: the text of one body can draw hundreds of
// thousands of items, and a doubled list keeps its old and new storage at
// once while it moves over, and up to half of the new one unused after.
void make_room(std::vector<scene::PageItem>& items, std::size_t more) {
  const std::size_t needed = items.size() + more;
  if (needed <= items.capacity()) return;
  items.reserve(std::max(needed, items.capacity() + items.capacity() / 4));
}

// About how many page items the paragraphs draw, so that the list is sized
// for them at once: one per word of their text runs (a word starts after a
// space) and one per other item, each with the lines, underline,
// highlight and link its run adds, and one more per line a paragraph wraps
// at (the spaces split off that line's end), with room for the few items
// drawn before the text. The figure errs high rather than low: a list that
// runs out holds its old and new storage at once while it moves over. Text
// of words without spaces (CJK) breaks between more pieces than it has
// words: its list grows beyond the figure as any other does.
std::size_t drawn_items_estimate(const std::vector<PreparedParagraph>& prepared, std::size_t count, double font_scale,
                                 double width) {
  // Lines end short of their width by up to a word.
  constexpr double kLineShortfall = 1.1;
  constexpr std::size_t kItemsBefore = 16;
  std::size_t items = kItemsBefore;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t paragraph_items = 0;
    double text_width = 0;
    for (const ParagraphItem& item : prepared[i].items) {
      const text::TextRun* run = nullptr;
      if (const auto* segment = std::get_if<TextSegment>(&item)) run = &segment->run;
      if (const auto* shaped = std::get_if<ShapedRun>(&item)) run = &shaped->glyphs.run;
      if (!run) {
        ++paragraph_items;
        continue;
      }
      std::size_t words = 1;
      for (std::size_t k = 1; k < run->text.size(); ++k)
        if (run->text[k - 1] == ' ' && run->text[k] != ' ') ++words;
      paragraph_items += words * std::max<std::size_t>(run_page_items(*run), 1);
      text_width += run->width * font_scale;
    }
    // Rounded, as a paragraph of about a line's width may wrap; no more
    // wrapped lines than items (a frame narrower than a word breaks words
    // between characters: its list grows as it needs).
    if (width > 0 && std::isfinite(text_width))
      paragraph_items +=
          std::size_t(std::min(kLineShortfall * text_width / width + 0.5, double(paragraph_items)));
    items += paragraph_items;
  }
  return items;
}

// The picture a paragraph's bullet draws, when it is a picture bullet whose
// picture decodes.
const BulletPicture* bullet_picture_of(const PreparedParagraph& paragraph) {
  for (const ParagraphItem& item : paragraph.items)
    if (const auto* bullet = std::get_if<BulletItem>(&item)) return bullet->picture ? &*bullet->picture : nullptr;
  return nullptr;
}

// A picture bullet drawn at the pen, centred on the height its character
// run spans (from its ascent above the baseline to its descent below).
scene::PageItem picture_bullet_item(const BulletPicture& picture, const text::TextRun& run, const RunPlacement& place) {
  const double y = place.baseline - run.baseline_shift;
  const double centre = y - (run.ascent - run.descent) / 2;
  return scene::PageItem{scene::Image{picture.data, picture.content_type,
                                      scene::PageRect{place.pen_x, centre - picture.height / 2, picture.width,
                                                      picture.height},
                                      {},
                                      std::nullopt}};
}

// One line's stretch: per item, the advances it is drawn with when
// justification changed them, and its width.
struct Stretch {
  std::vector<std::optional<text::GlyphLengthList>> advances;
  std::vector<double> widths;
};

// Whether items [first, end) hold glyphs, whose bottom on the page is at
// least their baseline.
bool draws_glyphs(const std::vector<scene::PageItem>& items, std::size_t first, std::size_t end) {
  for (std::size_t i = first; i < end; ++i)
    if (items[i].get<scene::PositionedGlyphs>() || items[i].get<scene::GlyphRun>()) return true;
  return false;
}

// Whether no paragraph of the body can take the pen back up at
// `font_scale`: no spacing before or after and no exact line height is
// negative (line heights of any other rule never are).
bool pen_only_descends(const scene::PreparedTextBody& body, std::size_t count, double font_scale);

// How far below the page top the glyphs of a line's items reach when drawn
// on `baseline` (from the baseline down), as the items drawn from them
// would; none when no item draws glyphs. The items are visited as drawing
// takes them.
std::expected<std::optional<double>, text::LayoutError> line_glyph_bottom(const text::FontDatabase& fonts,
                                                                          const std::vector<text::LineItem>& items,
                                                                          double baseline) {
  double bottom = baseline;
  bool any = false;
  const auto positioned = [&](const ResolvedRun& run) -> std::expected<void, text::LayoutError> {
    if (run.text.empty()) return {};
    any = true;
    return reach_of_glyphs(fonts, run.font, run.font_size, baseline - run.baseline_shift, bottom);
  };
  for (const text::LineItem& item : items) {
    if (const auto* r = std::get_if<text::TextRun>(&item.value)) {
      KAVLO_TRY(positioned(*r));
    } else if (const text::GlyphRun* g = text::glyph_run_of(item)) {
      if (g->run.text.empty()) continue;
      any = true;
      KAVLO_TRY(reach_of_glyph_run(fonts, g->run.font, g->run.font_size, baseline - g->run.baseline_shift,
                                   std::span<const double>(g->y_advances.data(), g->y_advances.size()),
                                   std::span<const double>(g->y_offsets.data(), g->y_offsets.size()), bottom));
    } else if (const auto* b = std::get_if<text::BulletItem>(&item.value)) {
      KAVLO_TRY(positioned(b->run));
    } else if (const auto* tab = std::get_if<text::LineTab>(&item.value); tab && tab->leader) {
      KAVLO_TRY(positioned(*tab->leader));
    }
  }
  if (!any) return std::optional<double>{};
  return std::optional<double>{bottom};
}

}  // namespace

double paragraph_size(const scene::PreparedParagraph& paragraph) {
  for (const scene::PreparedTextItem& item : paragraph.items) {
    if (const auto* run = std::get_if<scene::PreparedRun>(&item)) return run->style.size.value_or(kDefaultRunSize);
    if (const auto* field = std::get_if<scene::PreparedField>(&item))
      return field->style.size.value_or(kDefaultRunSize);
  }
  return paragraph.end_style.size.value_or(kDefaultRunSize);
}

namespace {

bool pen_only_descends(const scene::PreparedTextBody& body, std::size_t count, double font_scale) {
  for (std::size_t i = 0; i < count; ++i) {
    const scene::PreparedParagraph& paragraph = body.paragraphs[i];
    const double size = paragraph_size(paragraph) * font_scale;
    if (spacing_amount(paragraph.space_before, size) < 0 || spacing_amount(paragraph.space_after, size) < 0)
      return false;
    if (paragraph.line_spacing.kind == scene::SpacingValue::Kind::Points && paragraph.line_spacing.value < 0)
      return false;
  }
  return true;
}

}  // namespace

namespace {

// How the paragraph's lines are broken: its line spacing (`reduction` taken
// off a percentage, `default_factor` when none is stated), its wrap width,
// margins, indents, tab stops, wrapping and alignment.
text::ParagraphLayout paragraph_layout(const scene::PreparedTextBody& body, const scene::PreparedParagraph& paragraph,
                                       const scene::PageRect& frame, double reduction, double default_factor) {
  text::ParagraphLayout layout;
  switch (paragraph.line_spacing.kind) {
    case scene::SpacingValue::Kind::Percentage:
      layout.line_spacing_rule = text::LineSpacingRule::Multiple;
      layout.line_spacing_value = std::max(paragraph.line_spacing.value - reduction, 0.0) * kSingleLineFactor;
      break;
    case scene::SpacingValue::Kind::Points:
      layout.line_spacing_rule = text::LineSpacingRule::Exact;
      layout.line_spacing_value = paragraph.line_spacing.value;
      break;
    case scene::SpacingValue::Kind::NotStated:
      layout.line_spacing_rule = text::LineSpacingRule::Multiple;
      layout.line_spacing_value = default_factor;
      break;
  }
  layout.wrap_width = frame.width;
  layout.margin_left = paragraph.margin_left;
  layout.margin_right = paragraph.margin_right;
  layout.indent = paragraph.indent > 0 ? paragraph.indent : 0.0;
  layout.hanging = paragraph.indent < 0 ? -paragraph.indent : 0.0;
  // Stops are measured from the frame's left edge, as line breaking
  // measures its wrap box; default stops follow at the paragraph's
  // interval, scaled with the text.
  layout.tab_stops.clear();
  layout.tab_stops.reserve(paragraph.tab_stops.size());
  for (const scene::PreparedTabStop& stop : paragraph.tab_stops)
    layout.tab_stops.push_back(text::TabStop{stop.position, text::kTabLeaderNone, stop.alignment});
  layout.default_tab = paragraph.default_tab > 0 ? paragraph.default_tab : kDefaultTabInterval;
  layout.wrap = body.wrap;
  layout.clamp_tabs = false;
  layout.alignment = paragraph.alignment;
  return layout;
}

// Justified lines: the slack goes to the white space of the items between
// the line's leading and trailing white space, in equal shares.
void stretch_white_space(const std::vector<text::LineItem>& line_items, std::size_t lead, std::size_t inner_end,
                         double slack, Stretch& stretch) {
  std::size_t spaces = 0;
  for (std::size_t k = lead; k < inner_end; ++k) {
    if (const auto* r = std::get_if<text::TextRun>(&line_items[k].value)) spaces += count_white_space(r->text);
    if (const text::GlyphRun* g = text::glyph_run_of(line_items[k])) spaces += count_white_space(g->run.text);
  }
  if (spaces > 0) {
    const double extra = std::max(slack, 0.0) / double(spaces);
    for (std::size_t k = lead; k < inner_end; ++k) {
      if (const text::GlyphRun* g = text::glyph_run_of(line_items[k])) {
        text::GlyphLengthList advances = g->x_advances;
        const std::size_t own = stretch_glyph_run(*g, extra, GlyphStretch::WhiteSpace, advances);
        if (own == 0) continue;
        stretch.advances[k] = std::move(advances);
        stretch.widths[k] += double(own) * extra;
        continue;
      }
      const auto* r = std::get_if<text::TextRun>(&line_items[k].value);
      if (!r) continue;
      const std::size_t own = count_white_space(r->text);
      if (own == 0) continue;
      text::GlyphLengthList advances = r->advances;
      if (text::count_characters(r->text) == advances.size()) {
        std::size_t index = 0;
        for (std::size_t pos = 0; pos < r->text.size(); ++index)
          if (text::is_white_space(text::next_character(r->text, pos))) advances[index] += extra;
      } else if (!advances.empty()) {
        advances.back() += double(own) * extra;
      }
      stretch.advances[k] = std::move(advances);
      stretch.widths[k] += double(own) * extra;
    }
  }
}

// Distributed lines: every glyph of one-face text, and every cluster of
// shaped text (marks stay on their letters), takes a share of the slack;
// the last of the line takes none.
void stretch_every_cluster(const std::vector<text::LineItem>& line_items, std::size_t lead, std::size_t inner_end,
                           double slack, Stretch& stretch) {
  std::size_t glyphs = 0;
  for (std::size_t k = lead; k < inner_end; ++k) {
    if (const auto* r = std::get_if<text::TextRun>(&line_items[k].value)) glyphs += r->advances.size();
    if (const text::GlyphRun* g = text::glyph_run_of(line_items[k])) glyphs += stretch_points(*g);
  }
  if (glyphs >= 2) {
    const double extra = std::max(slack, 0.0) / double(glyphs - 1);
    std::size_t given = 0;
    for (std::size_t k = lead; k < inner_end && given < glyphs - 1; ++k) {
      if (const text::GlyphRun* g = text::glyph_run_of(line_items[k])) {
        text::GlyphLengthList advances = g->x_advances;
        const std::size_t room = glyphs - 1 - given;
        const std::size_t stretched = stretch_glyph_run(*g, extra, GlyphStretch::EveryCluster, advances, room);
        given += stretched;
        stretch.widths[k] += double(stretched) * extra;
        stretch.advances[k] = std::move(advances);
        continue;
      }
      const auto* r = std::get_if<text::TextRun>(&line_items[k].value);
      if (!r) continue;
      text::GlyphLengthList advances = r->advances;
      std::size_t stretched = 0;
      for (double& adv : advances) {
        if (given >= glyphs - 1) break;
        adv += extra;
        ++given;
        ++stretched;
      }
      stretch.widths[k] += double(stretched) * extra;
      stretch.advances[k] = std::move(advances);
    }
  }
}

// The text of a line's runs in logical order (`texts` is scratch).
std::string line_logical_text(const std::vector<text::LineItem>& line_items,
                              std::vector<std::pair<std::uint64_t, std::string_view>>& texts) {
  texts.clear();
  for (std::size_t k = 0; k < line_items.size(); ++k) {
    if (const auto* r = std::get_if<text::TextRun>(&line_items[k].value)) texts.emplace_back(k, r->text);
    if (const text::GlyphRun* g = text::glyph_run_of(line_items[k])) texts.emplace_back(g->run_index, g->run.text);
  }
  std::stable_sort(texts.begin(), texts.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::string out;
  for (const auto& [key, t] : texts) out += t;
  return out;
}

// Appends the page items of a line's items, placed from `pen_start` on
// with their stretched widths and advances, glyph runs in drawing order;
// returns where the pen ends.
double emit_line_page_items(std::vector<text::LineItem>& line_items, const Stretch& stretch,
                            const BulletPicture* bullet_picture, double pen_start, double baseline, double height,
                            std::vector<scene::PageItem>& items) {
  double pen_x = pen_start;
  const std::size_t first_item = items.size();
  for (std::size_t k = 0; k < line_items.size(); ++k) {
    text::LineItem& item = line_items[k];
    const double width = stretch.widths[k];
    const RunPlacement place{pen_x, width, baseline, height};
    if (auto* r = std::get_if<text::TextRun>(&item.value)) {
      const text::GlyphLengthList& advances = stretch.advances[k] ? *stretch.advances[k] : r->advances;
      emit_run_page_items(*r, advances, items, place);
    } else if (const text::GlyphRun* g = text::glyph_run_of(item)) {
      emit_shaped_run_page_items(*g, items, place, stretch.advances[k] ? &*stretch.advances[k] : nullptr);
    } else if (auto* b = std::get_if<text::BulletItem>(&item.value)) {
      if (bullet_picture)
        items.push_back(picture_bullet_item(*bullet_picture, b->run, place));
      else
        emit_run_page_items(b->run, b->run.advances, items, place);
    } else if (auto* tab = std::get_if<text::LineTab>(&item.value); tab && tab->leader) {
      emit_run_page_items(*tab->leader, tab->leader->advances, items, place);
    }
    pen_x += width;
  }
  order_line_glyph_runs(items, first_item, items.size());
  return pen_x;
}

// Moves the laid-out lines down by what the body's anchor gives of the
// `room` left below them: centred, at the bottom, or spread (justified or
// distributed) over the lines.
void anchor_lines(TextLayoutResult& result, double room, std::uint8_t anchor) {
  const std::size_t line_count = result.lines.size();
  for (std::size_t k = 0; k < line_count; ++k) {
    double offset = 0;
    switch (anchor) {
      case 1:
        offset = room * 0.5;
        break;
      case 2:
        offset = room;
        break;
      case 3:
        if (room > 0 && line_count >= 2)
          offset = double(k) * room / double(line_count - 1);
        else if (room > 0)
          offset = room * 0.5;
        break;
      case 4:
        if (room > 0 && line_count >= 2)
          offset = (double(k) + 0.5) * room / double(line_count);
        else if (room > 0)
          offset = room * 0.5;
        break;
      default:
        break;
    }
    if (offset == 0) continue;
    TextLine& line = result.lines[k];
    line.y += offset;
    line.baseline += offset;
    if (k < result.glyph_bottoms.size() && result.glyph_bottoms[k]) *result.glyph_bottoms[k] += offset;
    const auto [first, end] = result.line_item_ranges[k];
    for (std::size_t p = first; p < end; ++p) move_item_down(result.items[p], offset);
  }
}

}  // namespace

std::expected<TextLayoutResult, text::LayoutError> layout_paragraph_lines(
    const text::FontDatabase& fonts, const scene::PageRect& frame, const scene::PreparedTextBody& body,
    const std::vector<PreparedParagraph>& prepared, double font_scale, std::optional<double> reduction_given,
    text::LayoutWorkspace& workspace, bool from_top, LineDetail detail, double stop_above) {
  TextLayoutResult result;
  result.font_scale = font_scale;
  const std::size_t count = std::min(prepared.size(), body.paragraphs.size());
  const bool may_stop = detail == LineDetail::Extent && stop_above < std::numeric_limits<double>::infinity() &&
                        pen_only_descends(body, count, font_scale);
  const auto stopped = [&](double pen) { return may_stop && pen - frame.y > stop_above; };
  const bool may_stop_drawing =
      detail != LineDetail::Extent && from_top && stop_above < std::numeric_limits<double>::infinity();
  bool drawing = true;
  const std::size_t last_body_index = body.paragraphs.empty() ? 0 : body.paragraphs.size() - 1;
  const double reduction = reduction_given.value_or(0.0);
  const double default_factor = std::max(1.0 - reduction, 0.0) * kSingleLineFactor;
  double pen_y = frame.y;
  if (detail == LineDetail::Drawn) result.items.reserve(drawn_items_estimate(prepared, count, font_scale, frame.width));
  // Per-line scratch, kept across lines.
  Stretch stretch;
  std::vector<std::pair<std::uint64_t, std::string_view>> texts;

  for (std::size_t i = 0; i < count; ++i) {
    const scene::PreparedParagraph& paragraph = body.paragraphs[i];
    const double size = paragraph_size(paragraph) * font_scale;
    if (i > 0 || body.first_last_spacing) pen_y += spacing_amount(paragraph.space_before, size);
    if (stopped(pen_y)) break;

    std::vector<text::InlineItem> items;
    items.reserve(prepared[i].items.size());
    for (const ParagraphItem& item : prepared[i].items) KAVLO_TRY(append_inline_item(items, item, font_scale, paragraph));

    text::ParagraphLayout layout = paragraph_layout(body, paragraph, frame, reduction, default_factor);

    const BulletPicture* bullet_picture = bullet_picture_of(prepared[i]);
    // Each line is laid out as soon as it is broken and then dropped, so
    // that a paragraph keeps one line's items at a time; a paragraph whose
    // lines reordering may change keeps its lines until they are reordered.
    const auto lay_line = [&](text::LayoutLine& line) -> std::expected<void, text::LayoutError> {
      // The line's items are drawn by handing them over to the page items.
      std::vector<text::LineItem>& line_items = line.items;
      const std::size_t n = line_items.size();
      const auto [lead, trail] = text::line_edge_whitespace(line_items);
      double lead_width = 0, trail_width = 0;
      for (std::size_t k = 0; k < lead && k < n; ++k) lead_width += line_item_width(line_items[k]);
      for (std::size_t k = 0; k < trail && k < n; ++k) trail_width += line_item_width(line_items[n - 1 - k]);
      const double content = line.content_width - lead_width - trail_width;
      if (!(content <= line.available_width + kFitTolerance)) result.fits = false;
      if (detail == LineDetail::Extent || !drawing) {
        pen_y += line.height;
        return {};
      }

      double largest = size;
      for (const text::LineItem& item : line_items) {
        double s = std::nan("");
        if (const auto* r = std::get_if<text::TextRun>(&item.value)) s = r->font_size;
        if (const text::GlyphRun* g = text::glyph_run_of(item)) s = g->run.font_size;
        if (s > largest) largest = s;
      }

      const double a = line.ascent, d = line.descent, h = line.height;
      const double ratio = a + d > 0 ? std::min(a / (a + d), kLargestBaselineRatio) : kLargestBaselineRatio;
      const double baseline_offset =
          h > kSingleLineFactor * largest + kFitTolerance ? ratio * h : std::max(ratio * h, h - d);
      const double baseline = pen_y + baseline_offset;
      if (detail == LineDetail::Measured) {
        KAVLO_TRY_ASSIGN(const std::optional<double> reach, line_glyph_bottom(fonts, line_items, baseline));
        TextLine out;
        out.paragraph_index = i;
        out.y = pen_y;
        out.height = h;
        out.baseline = baseline;
        out.font_size = largest;
        result.lines.push_back(std::move(out));
        result.line_item_ranges.emplace_back(0, 0);
        result.glyph_bottoms.push_back(reach);
        if (may_stop_drawing && (!result.fits || (baseline - frame.y > stop_above && reach))) drawing = false;
        pen_y += h;
        return {};
      }

      const double slack = line.available_width - content;
      double align = 0;
      if (paragraph.alignment == 1) align = slack * 0.5;
      if (paragraph.alignment == 2) align = slack;

      stretch.advances.clear();
      stretch.advances.resize(n);
      stretch.widths.resize(n);
      for (std::size_t k = 0; k < n; ++k) stretch.widths[k] = line_item_width(line_items[k]);
      const std::size_t inner_end = n - std::min(trail, n);
      const bool final_line = line.paragraph_end != 0;
      if (paragraph.alignment == 3 && !final_line) stretch_white_space(line_items, lead, inner_end, slack, stretch);
      else if (paragraph.alignment == 4) stretch_every_cluster(line_items, lead, inner_end, slack, stretch);

      // The line's text in logical order, read before its items are handed
      // over.
      TextLine out;
      out.text = line_logical_text(line_items, texts);

      make_room(result.items, line_page_items(line_items));
      const double start_x = frame.x + line.x + align;
      const double pen_start = start_x - lead_width;
      const std::size_t first_item = result.items.size();
      const double pen_x =
          emit_line_page_items(line_items, stretch, bullet_picture, pen_start, baseline, h, result.items);

      out.paragraph_index = i;
      out.x = pen_start;
      out.y = pen_y;
      out.width = pen_x - pen_start;
      out.height = h;
      out.baseline = baseline;
      out.font_size = largest;
      if (out.width > result.widest_line_width) result.widest_line_width = out.width;
      result.lines.push_back(std::move(out));
      result.line_item_ranges.emplace_back(first_item, result.items.size());
      if (may_stop_drawing && (!result.fits || (baseline - frame.y > stop_above &&
                                                draws_glyphs(result.items, first_item, result.items.size()))))
        drawing = false;
      pen_y += h;
      return {};
    };
    const bool in_order = lines_keep_logical_order(items, prepared[i].direction);
    std::vector<text::LayoutLine> held;
    KAVLO_TRY(text::break_lines_into(layout, std::move(items), fonts, workspace,
                                     [&](text::LayoutLine& line) -> std::expected<void, text::LayoutError> {
                                       if (in_order) return lay_line(line);
                                       held.push_back(std::move(line));
                                       return {};
                                     }));
    if (!in_order) {
      KAVLO_TRY(reorder_line_items(held, prepared[i].direction, workspace));
      for (text::LayoutLine& line : held) KAVLO_TRY(lay_line(line));
    }

    if (i < last_body_index || body.first_last_spacing) pen_y += spacing_amount(paragraph.space_after, size);
    if (stopped(pen_y)) break;
  }

  const double total = pen_y - frame.y;
  result.total_height = total;
  anchor_lines(result, frame.height - total, from_top ? std::uint8_t{0} : body.anchor);
  return result;
}

}  // namespace kavlo::render
