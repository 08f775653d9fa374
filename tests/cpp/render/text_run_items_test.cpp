/*
 * Checks how text runs turn into page items and how the items of a line are put in visual order.
 * The first group of tests builds runs by hand, passes them to the emit functions with a placement
 * and inspects the items appended to a shared vector; shaped runs then go through
 * order_line_glyph_runs, which rearranges a range of that same vector. The second group gives
 * whole lines to reorder_line_items and compares the order of their texts. Glyph ids, advances and
 * levels are literals, so the expected positions can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/line_reorder.h"
#include "render/run_items.h"
#include "text/glyph_run.h"

namespace kavlo::render {
namespace text_run_items_test {
namespace {

// The two advances of 5 add up to the width of 10. A test that wants justified or otherwise
// changed advances passes them to the emit call and leaves these alone.
ResolvedRun sample_run(std::string text) {
  ResolvedRun run;
  run.text = std::move(text);
  run.glyph_ids = {1, 2};
  run.advances = {5, 5};
  run.width = 10;
  run.font = 3;
  run.font_size = 24;
  run.ascent = 20;
  run.descent = 5;
  run.color = text::Rgba{0, 0, 1, 1};
  return run;
}

// Lets a test assert the whole sequence of kinds first, so that the indexed get calls after it
// meet items that exist and have the expected type.
std::vector<scene::PageItemKind> kinds(const std::vector<scene::PageItem>& items) {
  std::vector<scene::PageItemKind> out;
  for (const scene::PageItem& item : items) out.push_back(item.kind());
  return out;
}

TEST(RunPageItems, DecorationsInOrderAroundTheGlyphs) {
  ResolvedRun run = sample_run("ab");
  run.highlight = text::Rgba{1, 1, 0, 1};
  run.underline = std::uint8_t{3};
  run.strike = 1;
  run.link_target = "#slide2";
  run.baseline_shift = 4;  // raised
  std::vector<scene::PageItem> items;
  // The advances 6 and 7 add up to the placement's width of 13 and replace the run's own 5 and 5.
  // The baseline of 50 less the shift of 4 gives 46, and the run's ascent of 20 puts the top of
  // the highlight and link at 26.
  emit_run_page_items(run, {6, 7}, items, RunPlacement{100, 13, 50, 30});
  using K = scene::PageItemKind;
  ASSERT_EQ(kinds(items), (std::vector<K>{K::SolidRect, K::PositionedGlyphs, K::Line, K::Line, K::Link}));
  const double y = 46;  // the baseline raised by the shift
  EXPECT_EQ(items[0].get<scene::SolidRect>()->rect, (scene::PageRect{100, y - 20, 13, 30}));
  const auto* glyphs = items[1].get<scene::PositionedGlyphs>();
  EXPECT_EQ(glyphs->origin, (scene::PagePoint{100, y}));
  EXPECT_EQ(glyphs->x_advances, (std::vector<double>{6, 7}));
  EXPECT_EQ(glyphs->font_id, 3u);
  EXPECT_EQ(glyphs->color, (scene::ColorRgba{0, 0, 1, 1}));
  const auto* underline = items[2].get<scene::Line>();
  EXPECT_EQ(underline->start, (scene::PagePoint{100, y + 1.5}));
  EXPECT_EQ(underline->end, (scene::PagePoint{113, y + 1.5}));
  // The underline's thickness follows the font size of 24, about 1.33 here, while the strike of
  // the same run is 1 wide.
  EXPECT_DOUBLE_EQ(underline->width, 24.0 / 18.0);
  const auto* strike = items[3].get<scene::Line>();
  EXPECT_EQ(strike->start, (scene::PagePoint{100, y - 6}));
  EXPECT_DOUBLE_EQ(strike->width, 1);
  EXPECT_EQ(items[4].get<scene::Link>()->target, "#slide2");
  EXPECT_EQ(items[4].get<scene::Link>()->rect, (scene::PageRect{100, y - 20, 13, 30}));
}

TEST(RunPageItems, EmptyTextDrawsNothing) {
  ResolvedRun run = sample_run("");
  // The highlight, the underline and the two glyph ids are all there to be drawn, so an empty
  // result must come from skipping the run, decorations included.
  run.highlight = text::Rgba{1, 1, 0, 1};
  run.underline = std::uint8_t{1};
  std::vector<scene::PageItem> items;
  emit_run_page_items(run, {}, items, RunPlacement{0, 10, 10, 10});
  EXPECT_TRUE(items.empty());
}

// Makes a run of one glyph with advance 5. The direction is derived from the level, odd being
// right to left, so the two cannot disagree; the index is the run's place in reading order.
text::GlyphRun glyph_run(std::string text, std::uint64_t index, std::uint8_t level) {
  text::GlyphRun g;
  g.run.text = std::move(text);
  g.run.glyph_ids = {1};
  g.run.advances = {5};
  g.run.width = 5;
  g.run.font_size = 10;
  g.x_advances = {5};
  g.y_advances = {0};
  g.x_offsets = {0};
  g.y_offsets = {0};
  g.clusters = {{0, 1, 0, 1}};
  g.run_index = index;
  g.level = level;
  g.direction = level % 2 ? text::kDirectionRightToLeft : text::kDirectionLeftToRight;
  return g;
}

TEST(RunPageItems, GlyphRunsOfALineGoBackToReadingOrder) {
  std::vector<scene::PageItem> items;
  ResolvedRun marked = sample_run("x");
  marked.highlight = text::Rgba{1, 0, 0, 1};
  // Drawn right to left: B (index 1) first, then A (index 0), each behind
  // its highlight.
  text::GlyphRun b = glyph_run("b", 1, 1), a = glyph_run("a", 0, 1);
  b.run.highlight = a.run.highlight = text::Rgba{1, 0, 0, 1};
  emit_shaped_run_page_items(b, items, RunPlacement{0, 5, 10, 12});
  emit_shaped_run_page_items(a, items, RunPlacement{5, 5, 10, 12});
  // Only the glyph runs trade slots. The vector goes from rect at 0, b at 0, rect at 5, a at 5 to
  // rect at 0, a at 5, rect at 5, b at 0; each run keeps the origin it was drawn at.
  order_line_glyph_runs(items, 0, items.size());
  using K = scene::PageItemKind;
  ASSERT_EQ(kinds(items), (std::vector<K>{K::SolidRect, K::GlyphRun, K::SolidRect, K::GlyphRun}));
  EXPECT_EQ(items[1].get<scene::GlyphRun>()->text, "a");
  EXPECT_EQ(items[1].get<scene::GlyphRun>()->origin.x, 5);
  EXPECT_EQ(items[3].get<scene::GlyphRun>()->text, "b");
  EXPECT_EQ(items[0].get<scene::SolidRect>()->rect.x, 0);
  EXPECT_EQ(items[1].get<scene::GlyphRun>()->bidi_level, 1);
}

TEST(RunPageItems, GlyphRunsAlreadyInReadingOrderStayInPlace) {
  std::vector<scene::PageItem> items;
  // Runs b and c share index 1, so a sort that is not stable could swap them. The highlight on b
  // puts a rectangle between the glyph runs, which must keep its slot too.
  text::GlyphRun a = glyph_run("a", 0, 0), b = glyph_run("b", 1, 0), c = glyph_run("c", 1, 0);
  b.run.highlight = text::Rgba{1, 0, 0, 1};
  emit_shaped_run_page_items(a, items, RunPlacement{0, 5, 10, 12});
  emit_shaped_run_page_items(b, items, RunPlacement{5, 5, 10, 12});
  emit_shaped_run_page_items(c, items, RunPlacement{10, 5, 10, 12});
  const std::vector<scene::PageItem> before = items;
  order_line_glyph_runs(items, 0, items.size());
  // Equal indices keep their drawing order.
  EXPECT_EQ(items, before);
}

// An item matches at most one of the two checks, so it adds one text or, if it is of another type,
// nothing.
std::vector<std::string> order_of(const text::LayoutLine& line) {
  std::vector<std::string> out;
  for (const text::LineItem& item : line.items) {
    if (const auto* g = std::get_if<text::GlyphRun>(&item.value)) out.push_back(g->run.text);
    if (const auto* r = std::get_if<text::TextRun>(&item.value)) out.push_back(r->text);
  }
  return out;
}

TEST(LineReorder, ItemsTakeTheirVisualOrder) {
  text::LayoutWorkspace workspace;
  struct Case {
    const char* name;
    std::uint8_t direction;
    std::vector<std::uint8_t> levels;
    std::vector<std::string> visual;
  };
  // The last case shows how levels nest. For 0, 1, 2, 1 the level 2 stretch is c alone and stays
  // as it is; then the stretch of level 1 and above, b c d, is reversed, which gives a d c b.
  const Case cases[] = {
      {"left to right", 0, {0, 0, 0}, {"a", "b", "c"}},
      {"right to left", 2, {1, 1, 1}, {"c", "b", "a"}},
      {"one embedded right-to-left run", 1, {0, 1, 0}, {"a", "b", "c"}},
      {"number in right-to-left text", 1, {0, 1, 2, 1}, {"a", "d", "c", "b"}},
  };
  // One text per level of a case, so a case can have at most four levels.
  const char* texts[] = {"a", "b", "c", "d"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<text::LayoutLine> lines(1);
    for (std::size_t i = 0; i < c.levels.size(); ++i) lines[0].items.emplace_back(glyph_run(texts[i], i, c.levels[i]));
    ASSERT_TRUE(reorder_line_items(lines, c.direction, workspace).has_value());
    EXPECT_EQ(order_of(lines[0]), c.visual);
  }
}

// These runs are given text but no levels, so the order has to come from the characters. If the
// last space took the level of the Hebrew before it, the two would be reversed together and the
// space would land in the middle.
TEST(LineReorder, TrailingSpaceStaysAtTheEndOfALeftToRightLine) {
  text::LayoutWorkspace workspace;
  std::vector<text::LayoutLine> lines(1);
  text::TextRun hebrew;
  hebrew.text = "\xD7\x90\xD7\x91";
  text::TextRun latin;
  latin.text = "ab ";
  text::TextRun space;
  space.text = " ";
  lines[0].items.emplace_back(latin);
  lines[0].items.emplace_back(hebrew);
  lines[0].items.emplace_back(space);
  ASSERT_TRUE(reorder_line_items(lines, 1, workspace).has_value());
  EXPECT_EQ(order_of(lines[0]), (std::vector<std::string>{"ab ", "\xD7\x90\xD7\x91", " "}));
}

TEST(LineReorder, Failures) {
  text::LayoutWorkspace workspace;
  {
    std::vector<text::LayoutLine> lines(1);
    text::TextRun two;
    // The bytes E2 80 A9 are U+2029, the paragraph separator, which splits the text into two bidi
    // paragraphs. The literal is in two pieces because b is a hex digit and would otherwise be
    // read as part of the last escape.
    two.text = "a\xE2\x80\xA9" "b";
    lines[0].items.emplace_back(two);
    auto r = reorder_line_items(lines, 0, workspace);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(text::format_layout_error(r.error()), "layout error: multilingual line layout requires one bidi paragraph");
  }
  {
    std::vector<text::LayoutLine> lines(1);
    // The Unicode bidi algorithm gives levels up to 126, so 127 cannot be a real one and must be
    // refused, not sorted.
    lines[0].items.emplace_back(glyph_run("a", 0, 127));
    auto r = reorder_line_items(lines, 0, workspace);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(text::format_layout_error(r.error()), "layout error: rich text carried an invalid bidi level");
  }
  {
    // An empty paragraph leaves its line alone.
    std::vector<text::LayoutLine> lines(1);
    lines[0].items.emplace_back(text::TextRun{});
    EXPECT_TRUE(reorder_line_items(lines, 2, workspace).has_value());
    EXPECT_EQ(lines[0].items.size(), 1u);
  }
}

}  // namespace
}  // namespace text_run_items_test
}  // namespace kavlo::render
