// Tab stops: default, explicit and hanging-indent stops, centre, right and
// decimal alignment of the text after a tab, leaders, and stops beyond the
// wrap width. The stub face makes every character 2 pt wide at 8 pt and
// 2.5 pt at 10 pt.
#include <gtest/gtest.h>

#include "line_fixtures.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/limits.h"
#include "text/line_breaking.h"
#include "text/tab_stops.h"

namespace kavlo::text {
namespace {

using testing::item_texts;
using testing::line_fonts;
using testing::line_texts;
using testing::shaped_run;

struct Tabs : ::testing::Test {
  testing::LineFonts f = line_fonts();
  LayoutWorkspace workspace;

  TextRun text(std::string t, double size = 8) { return shaped_run(f.db, f.stub, std::move(t), size); }
  std::vector<LayoutLine> lines(const ParagraphLayout& layout, const std::vector<InlineItem>& items) {
    auto out = break_lines(layout, items, f.db, workspace);
    EXPECT_TRUE(out.has_value());
    return out ? *out : std::vector<LayoutLine>{};
  }
  // The first tab item of the paragraph's first line.
  static const LineTab& first_tab(const std::vector<LayoutLine>& out) {
    for (const LineItem& item : out.at(0).items)
      if (const auto* tab = std::get_if<LineTab>(&item.value)) return *tab;
    throw std::runtime_error("no tab");
  }
};

TEST_F(Tabs, TabGoesToTheNextStop) {
  struct Case {
    std::string name;
    std::size_t before;  // characters before the tab, 2 pt each
    std::vector<TabStop> stops;
    double default_tab;
    double hanging;
    double margin;
    double end;  // where the tab ends, from the wrap box's left edge
  };
  const std::vector<Case> cases{
      {"default at a stop goes to the next one", 18, {}, 36, 0, 0, 72},
      {"default from 0", 0, {}, 36, 0, 0, 36},
      {"default interval 0 means 36", 10, {}, 0, 0, 0, 36},
      {"negative interval means 36", 10, {}, -5, 0, 0, 36},
      {"default interval 10", 12, {}, 10, 0, 0, 30},
      {"explicit left stop", 5, {{40, 0, kTabAlignLeft}}, 36, 0, 0, 40},
      {"stops at or before x are passed", 20, {{30, 0, kTabAlignLeft}, {40, 0, kTabAlignLeft}, {55, 0, 0}}, 36, 0, 0,
       55},
      {"cleared stop is ignored", 0, {{20, 0, kTabAlignCleared}}, 36, 0, 0, 36},
      {"defaults continue after the last stop", 30, {{50, 0, kTabAlignCleared}, {20, 0, kTabAlignLeft}}, 36, 0, 0,
       72},
      {"unknown alignment acts as left", 0, {{25, 0, 9}}, 36, 0, 0, 25},
      {"hanging indent position", 0, {}, 36, 20, 20, 20},
      {"hanging indent before a later stop", 0, {{50, 0, kTabAlignLeft}}, 36, 20, 20, 20},
      {"a stop before the hanging indent wins", 0, {{10, 0, kTabAlignLeft}}, 36, 20, 20, 10},
      {"past the hanging indent, defaults", 15, {}, 36, 20, 20, 36},
  };
  for (const Case& c : cases) {
    ParagraphLayout layout;
    layout.wrap_width = 500;
    layout.tab_stops = c.stops;
    layout.default_tab = c.default_tab;
    layout.hanging = c.hanging;
    layout.margin_left = c.margin;
    std::vector<InlineItem> items;
    if (c.before) items.push_back(text(std::string(c.before, 'a')));
    items.push_back(TabItem{});
    items.push_back(text("x"));
    const auto out = lines(layout, items);
    ASSERT_EQ(out.size(), 1u) << c.name;
    const double start = out[0].x + 2 * double(c.before);
    EXPECT_DOUBLE_EQ(first_tab(out).width, c.end - start) << c.name;
    EXPECT_DOUBLE_EQ(out[0].content_width, c.end - out[0].x + 2) << c.name;
  }
}

TEST_F(Tabs, RightAndCentreStopsAlignTheTextAfterThem) {
  ParagraphLayout layout;
  layout.wrap_width = 300;
  layout.tab_stops = {{100, 0, kTabAlignRight}};
  // 30 pt of text ends at the stop.
  auto out = lines(layout, {TabItem{}, text("abcdefghijklmno")});
  EXPECT_DOUBLE_EQ(first_tab(out).width, 70);
  EXPECT_EQ(first_tab(out).alignment, kTabAlignRight);
  EXPECT_DOUBLE_EQ(out[0].content_width, 100);
  // Trailing spaces hang past the stop.
  out = lines(layout, {TabItem{}, text("abcdefghijklmno  ")});
  EXPECT_DOUBLE_EQ(first_tab(out).width, 70);
  EXPECT_DOUBLE_EQ(out[0].content_width, 104);
  EXPECT_EQ(item_texts(out[0]), (std::vector<std::string>{"\t", "abcdefghijklmno", "  "}));
  // Text wider than the room before the stop: the tab keeps no width, its
  // unclamped width says by how much.
  out = lines(layout, {text("a"), TabItem{}, text(std::string(60, 'b'))});
  EXPECT_DOUBLE_EQ(first_tab(out).width, 0);
  EXPECT_DOUBLE_EQ(first_tab(out).unclamped_width, 98 - 120);
  layout.tab_stops = {{100, 0, kTabAlignCentre}};
  out = lines(layout, {TabItem{}, text("abcdefghij")});
  EXPECT_DOUBLE_EQ(first_tab(out).width, 90);
  EXPECT_EQ(first_tab(out).alignment, kTabAlignCentre);
}

TEST_F(Tabs, DecimalStopAlignsThePoint) {
  ParagraphLayout layout;
  layout.wrap_width = 300;
  layout.tab_stops = {{100, 0, kTabAlignDecimal}};
  struct Case {
    std::vector<std::string> runs;
    double before_point;  // width before the alignment point
  };
  for (const Case& c : std::vector<Case>{
           {{"12.50"}, 4},
           {{"$12.50"}, 6},
           {{"1,234x"}, 10},  // after a digit, the first character that is neither digit nor comma
           {{"12", ".50"}, 4},
           {{"12", "x"}, 4},
           {{"abc"}, 6},  // no digit and no point: aligned like a right tab
           {{"abc  "}, 6},
       }) {
    std::vector<InlineItem> items{TabItem{}};
    for (const std::string& r : c.runs) items.push_back(text(r));
    const auto out = lines(layout, items);
    EXPECT_DOUBLE_EQ(first_tab(out).width, 100 - c.before_point) << c.runs.front();
    EXPECT_EQ(first_tab(out).alignment, kTabAlignDecimal);
  }
}

TEST_F(Tabs, NextTabResolvesThePendingOne) {
  ParagraphLayout layout;
  layout.wrap_width = 300;
  layout.tab_stops = {{100, 0, kTabAlignRight}, {150, 0, kTabAlignLeft}};
  const auto out = lines(layout, {TabItem{}, text("abcde"), TabItem{}, text("x")});
  ASSERT_EQ(out.size(), 1u);
  const auto& first = std::get<LineTab>(out[0].items[0].value);
  const auto& second = std::get<LineTab>(out[0].items[2].value);
  EXPECT_DOUBLE_EQ(first.width, 90);
  EXPECT_DOUBLE_EQ(second.width, 50);
  EXPECT_DOUBLE_EQ(out[0].content_width, 152);
}

TEST_F(Tabs, LeadersFillTheTab) {
  const LeaderFont ten{true, f.stub, 10};  // 2.5 pt per glyph
  const LeaderFont twelve{true, f.stub, 12};  // 3 pt per glyph
  struct Case {
    LeaderFont font;
    char32_t c;
    std::string glyph;
    std::size_t count;
    double gap;
  };
  for (const Case& c : std::vector<Case>{{ten, U'.', ".", 13, 1.25},
                                         {twelve, U'-', "-", 14, 0.45},
                                         {ten, U'\u00B7', "\u00B7", 13, 1.25},
                                         {ten, U'_', "_", 17, 0.375}}) {
    const auto leader = build_tab_leader(c.font, c.c, 50, f.db);
    ASSERT_TRUE(leader.has_value()) << c.glyph;
    std::string expected_text;
    for (std::size_t i = 0; i < c.count; ++i) expected_text += c.glyph;
    EXPECT_EQ(leader->text, expected_text);
    ASSERT_EQ(leader->advances.size(), c.count);
    const double a = c.font.size / 4;
    for (std::size_t i = 0; i + 1 < c.count; ++i) EXPECT_NEAR(leader->advances[i], a + c.gap, 1e-12);
    EXPECT_DOUBLE_EQ(leader->advances.back(), a);
    EXPECT_EQ(leader->glyph_ids, std::vector<std::uint16_t>(c.count, leader->glyph_ids.at(0)));
    EXPECT_EQ(leader->width, 50);
    EXPECT_EQ(leader->font, f.stub);
    EXPECT_EQ(leader->font_size, c.font.size);
    // From the face: ascender 12, descender -4, line gap 2 of 16 units.
    EXPECT_DOUBLE_EQ(leader->ascent, 0.75 * c.font.size);
    EXPECT_DOUBLE_EQ(leader->descent, 0.25 * c.font.size);
    EXPECT_DOUBLE_EQ(leader->line_gap, 0.125 * c.font.size);
    EXPECT_FALSE(leader->char_range.has_value());
    EXPECT_TRUE(leader->plain());
  }
}

TEST_F(Tabs, NoLeaderWithoutRoomFontOrVisibleAdvance) {
  const LeaderFont ten{true, f.stub, 10};
  EXPECT_FALSE(build_tab_leader(ten, U'.', 0.99, f.db));
  EXPECT_FALSE(build_tab_leader(ten, U'.', 3, f.db));  // not even one dot with its gap
  EXPECT_FALSE(build_tab_leader(LeaderFont{}, U'.', 50, f.db));
  EXPECT_FALSE(build_tab_leader(LeaderFont{true, f.stub, 1}, U'.', 50, f.db));  // 0.25 pt dots
  EXPECT_FALSE(build_tab_leader(LeaderFont{true, 999, 10}, U'.', 50, f.db));
  // A stop far away draws a bounded leader.
  const auto far = build_tab_leader(ten, U'.', 1e12, f.db);
  ASSERT_TRUE(far.has_value());
  EXPECT_EQ(far->glyph_ids.size(), base::kMaxTabLeaderGlyphs);
}

TEST_F(Tabs, LeaderCodes) {
  EXPECT_EQ(tab_leader_char(kTabLeaderAbsent), std::nullopt);
  EXPECT_EQ(tab_leader_char(kTabLeaderNone), std::nullopt);
  EXPECT_EQ(tab_leader_char(kTabLeaderDot), U'.');
  EXPECT_EQ(tab_leader_char(kTabLeaderHyphen), U'-');
  EXPECT_EQ(tab_leader_char(kTabLeaderUnderscore), U'_');
  EXPECT_EQ(tab_leader_char(kTabLeaderUnderscoreToo), U'_');
  EXPECT_EQ(tab_leader_char(kTabLeaderMiddleDot), U'\u00B7');
  EXPECT_EQ(tab_leader_char(6), std::nullopt);
}

TEST_F(Tabs, LeadersInLinesUseTheFontOfTheTextBefore) {
  ParagraphLayout layout;
  layout.wrap_width = 300;
  // Before any text is placed, the first run of the paragraph gives the font.
  layout.tab_stops = {{50, kTabLeaderDot, kTabAlignLeft}};
  auto out = lines(layout, {TabItem{}, text("x", 10)});
  ASSERT_TRUE(first_tab(out).leader.has_value());
  EXPECT_EQ(first_tab(out).leader->text, std::string(13, '.'));
  // A right tab gets its leader when its width is known: 52.5 pt of hyphens
  // at 10 pt (2.5 pt each, gap 0.375).
  layout.tab_stops = {{60, kTabLeaderHyphen, kTabAlignRight}};
  out = lines(layout, {TabItem{}, text("abc", 10)});
  ASSERT_TRUE(first_tab(out).leader.has_value());
  EXPECT_EQ(first_tab(out).leader->text, std::string(18, '-'));
  EXPECT_DOUBLE_EQ(first_tab(out).leader->width, 52.5);
  // The text placed last before the tab decides.
  layout.tab_stops = {{50, kTabLeaderDot, kTabAlignLeft}};
  out = lines(layout, {text("a", 10), text("b", 12), TabItem{}});
  ASSERT_TRUE(first_tab(out).leader.has_value());
  EXPECT_EQ(first_tab(out).leader->font_size, 12);
}

TEST_F(Tabs, StopBeyondTheWrapWidth) {
  ParagraphLayout layout;
  layout.wrap_width = 100;
  layout.tab_stops = {{150, 0, kTabAlignLeft}};
  const std::vector<InlineItem> items{text("ab"), TabItem{}, text("cdefgh ijklmn opqrst uvwxyz abcdef")};
  // The line stops wrapping.
  auto out = lines(layout, items);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_DOUBLE_EQ(first_tab(out).width, 146);
  // With clamping, the tab moves to a new line and reaches its end.
  layout.clamp_tabs = true;
  out = lines(layout, {text("ab"), TabItem{}, text("cd")});
  ASSERT_EQ(line_texts(out), (std::vector<std::string>{"ab", "\t", "cd"}));
  EXPECT_DOUBLE_EQ(std::get<LineTab>(out[1].items[0].value).width, 100);
  // Without wrapping, the clamped tab stays on its line.
  layout.wrap = false;
  out = lines(layout, {text("ab"), TabItem{}, text("cd")});
  EXPECT_EQ(out.size(), 1u);
}

TEST_F(Tabs, TabInsideALinkIsAFixedGap) {
  ParagraphLayout layout;
  layout.wrap_width = 500;
  layout.tab_stops = {{100, 0, kTabAlignLeft}};
  LinkedItem link;
  link.inner = InlineItem(TabItem{});
  link.target = "#slide2";
  const auto out = lines(layout, {text("ab"), link, text("c")});
  ASSERT_EQ(out.size(), 1u);
  const auto& placed = std::get<LinkedLineItem>(out[0].items.at(1).value);
  ASSERT_TRUE(placed.inner);
  EXPECT_EQ(std::get<LineTab>(placed.inner->value).width, 36);
  EXPECT_DOUBLE_EQ(out[0].content_width, 4 + 36 + 2);
}

TEST_F(Tabs, DefaultStopPastTheLineEndStartsANewLine) {
  ParagraphLayout layout;
  layout.wrap_width = 50;
  const auto out = lines(layout, {text(std::string(20, 'a')), TabItem{}, text("b")});
  ASSERT_EQ(line_texts(out), (std::vector<std::string>{std::string(20, 'a'), "\tb"}));
  EXPECT_DOUBLE_EQ(std::get<LineTab>(out[1].items[0].value).width, 36);
}

}  // namespace
}  // namespace kavlo::text
