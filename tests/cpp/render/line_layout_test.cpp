/*
 * Lays out short text bodies and checks the lines, the glyph positions and the heights. Laid runs
 * the two stages in order: prepare_paragraph_runs for each paragraph, then layout_paragraph_lines
 * over the whole prepared list. Plain text comes back as PositionedGlyphs, while text in capitals
 * or in Hebrew comes back as GlyphRun, so tests look for the type that fits. Expected numbers
 * build on kAdvance for widths and on a single line height of 1.2 times the font size.
 */
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <string>
#include <vector>

#include "render/line_layout.h"
#include "render/paragraph_preparation.h"
#include "text_fixtures.h"

namespace kavlo::render {
namespace line_layout_test {
namespace {

using namespace testing;

constexpr double kAdvance = 10 * kMonoAdvance;  // one character at 10 pt

// Holds the fonts and settings that stay the same between layouts. Numbering, font cache,
// diagnostics and workspace are created inside lay_out, so a second call on the same object starts
// afresh and two results can be compared.
struct Laid {
  text::FontDatabase db = fonts();
  // The stated directions handed to paragraph preparation. Left empty, nothing is stated; the
  // Hebrew test uses 2 for right to left.
  std::vector<std::uint8_t> directions;
  // Infinity means no limit. A finite value lets an Extent layout stop once its height has passed
  // it.
  double stop_above = std::numeric_limits<double>::infinity();

  std::expected<TextLayoutResult, text::LayoutError> lay_out(const scene::PreparedTextBody& b, scene::PageRect frame,
                                                             double scale = 1, std::optional<double> reduction = {},
                                                             LineDetail detail = LineDetail::Drawn) {
    NumberingState numbering;
    RunFontCache cache;
    std::vector<std::string> diagnostics;
    text::LayoutWorkspace workspace;
    ParagraphPreparationContext context{directions, numbering, db, cache, 1, diagnostics, workspace};
    std::vector<PreparedParagraph> prepared;
    // All paragraphs are prepared before any line is laid out, and the first failure is returned
    // at once, without laying out the paragraphs before it.
    for (std::size_t i = 0; i < b.paragraphs.size(); ++i) {
      auto p = prepare_paragraph_runs(context, i, b.paragraphs[i]);
      if (!p) return std::unexpected(p.error());
      prepared.push_back(std::move(*p));
    }
    return layout_paragraph_lines(db, frame, b, prepared, scale, reduction, workspace, false, detail, stop_above);
  }
};

// Returns the first item whose text matches exactly, trailing space included, or null. GlyphRun
// items are not searched. The pointer leads into r.items, so r has to outlive it.
const scene::PositionedGlyphs* glyphs_with(const TextLayoutResult& r, std::string_view text) {
  for (const scene::PageItem& item : r.items)
    if (const auto* g = item.get<scene::PositionedGlyphs>(); g && g->text == text) return g;
  return nullptr;
}

// Sums all advances, those of trailing spaces too, so it gives the visible edge only for text that
// does not end in a space.
double right_edge(const scene::PositionedGlyphs& g) {
  double x = g.origin.x;
  for (double a : g.x_advances) x += a;
  return x;
}

TEST(LineLayout, EmptyBodyHasNoLinesAndFits) {
  Laid laid;
  auto r = laid.lay_out(body({}), {0, 0, 100, 100});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->items.empty());
  EXPECT_TRUE(r->lines.empty());
  EXPECT_EQ(r->total_height, 0);
  EXPECT_EQ(r->widest_line_width, 0);
  EXPECT_TRUE(r->fits);
}

TEST(LineLayout, ExtentDetailGivesTheDrawnFiguresWithoutLines) {
  scene::PreparedParagraph spaced = paragraph({run("ccc ddd eee")}, 1);
  spaced.space_before = scene::SpacingValue{scene::SpacingValue::Kind::Points, 6};
  spaced.space_after = scene::SpacingValue{scene::SpacingValue::Kind::Percentage, 0.5};
  scene::PreparedParagraph exact = paragraph({run("fff")});
  exact.line_spacing = scene::SpacingValue{scene::SpacingValue::Kind::Points, 30};
  struct Case {
    const char* name;
    scene::PreparedTextBody body;
    scene::PageRect frame;
    double scale;
    std::optional<double> reduction;
  };
  // The cases reach the rules that feed the height: wrapping, space before in points and after in
  // percent, an exact line height, scaling with a reduction, and a word that has to be dealt with
  // in a frame too narrow for it.
  const Case cases[] = {
      {"empty", body({}), {0, 0, 100, 100}, 1, {}},
      {"wrapped paragraphs", body({paragraph({run("aaa bbb")}), spaced, exact}), {0, 0, 50, 100}, 1, {}},
      {"scaled with a reduction", body({paragraph({run("aaa bbb")}), spaced, exact}), {3, 4, 50, 100}, 0.6, 0.2},
      {"a word wider than the frame", body({paragraph({run("aaaaaaaaaaaa")})}), {0, 0, 30, 100}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Laid laid;
    auto drawn = laid.lay_out(c.body, c.frame, c.scale, c.reduction);
    auto extent = laid.lay_out(c.body, c.frame, c.scale, c.reduction, LineDetail::Extent);
    ASSERT_TRUE(drawn.has_value());
    ASSERT_TRUE(extent.has_value());
    // The figures are compared exactly and without a tolerance: leaving out the lines must not
    // change the arithmetic.
    EXPECT_EQ(extent->fits, drawn->fits);
    EXPECT_EQ(extent->total_height, drawn->total_height);
    EXPECT_EQ(extent->font_scale, drawn->font_scale);
    EXPECT_TRUE(extent->lines.empty());
    EXPECT_TRUE(extent->items.empty());
  }
}

TEST(LineLayout, AnExtentLayoutStopsPastItsLimitUnlessTheBodyCanRiseAgain) {
  scene::PreparedParagraph rising = paragraph({run("bbb")});
  // Three 12 pt lines reach 36, and a space of -40 then takes the height back to -4. A height past
  // the limit is therefore not final while such a paragraph is in the body, and the layout has to
  // run to its end.
  rising.space_after = scene::SpacingValue{scene::SpacingValue::Kind::Points, -40};
  scene::PreparedParagraph exact_up = paragraph({run("ccc")});
  exact_up.line_spacing = scene::SpacingValue{scene::SpacingValue::Kind::Points, -40};
  const scene::PreparedParagraph plain = paragraph({run("aaa")});
  struct Case {
    const char* name;
    scene::PreparedTextBody body;
    bool stops;
  };
  const Case cases[] = {
      {"plain paragraphs", body({plain, plain, plain, plain}), true},
      {"a negative space after", body({plain, plain, rising, plain}), false},
      {"a negative exact line height", body({plain, plain, exact_up, plain}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Laid laid;
    auto full = laid.lay_out(c.body, {0, 0, 100, 100}, 1, {}, LineDetail::Extent);
    ASSERT_TRUE(full.has_value());
    // A limit below the first paragraph's height: a stopped layout gives a
    // height past the limit but short of the whole text's.
    laid.stop_above = 1;
    auto limited = laid.lay_out(c.body, {0, 0, 100, 100}, 1, {}, LineDetail::Extent);
    ASSERT_TRUE(limited.has_value());
    if (c.stops) {
      EXPECT_GT(limited->total_height, 1);
      EXPECT_LT(limited->total_height, full->total_height);
    } else {
      EXPECT_EQ(limited->total_height, full->total_height);
    }
    // A limit the whole text stays within changes nothing.
    laid.stop_above = full->total_height;
    auto within = laid.lay_out(c.body, {0, 0, 100, 100}, 1, {}, LineDetail::Extent);
    ASSERT_TRUE(within.has_value());
    EXPECT_EQ(within->total_height, full->total_height);
    EXPECT_EQ(within->fits, full->fits);
  }
}

TEST(LineLayout, JustifiedLinesReachTheRightEdgeExceptTheLast) {
  Laid laid;
  auto r = laid.lay_out(body({paragraph({run("aaa bbb ccc")}, 3)}), {0, 0, 50, 100});
  ASSERT_TRUE(r.has_value()) << r->diagnostics.size();
  // The line's text keeps the space at the wrap, but the glyphs drawn for it do not. That is why
  // the lookups below ask for "aaa " with its space and "bbb" without.
  EXPECT_EQ(line_texts(*r), (std::vector<std::string>{"aaa bbb ", "ccc"}));
  const auto* a = glyphs_with(*r, "aaa ");
  const auto* b = glyphs_with(*r, "bbb");
  const auto* c = glyphs_with(*r, "ccc");
  ASSERT_TRUE(a && b && c);
  EXPECT_DOUBLE_EQ(a->origin.x, 0);
  // The space of "aaa " takes the whole slack.
  EXPECT_NEAR(a->x_advances[3], kAdvance + (50 - 7 * kAdvance), 1e-9);
  EXPECT_NEAR(right_edge(*b), 50, 1e-9);
  EXPECT_DOUBLE_EQ(c->origin.x, 0);
  EXPECT_NEAR(right_edge(*c), 3 * kAdvance, 1e-9);
}

TEST(LineLayout, JustifiedLinesStretchWhateverTheStatedDirection) {
  // Stated left to right (rtl="0", as most decks state it) or not at all,
  // a justified line reaches the right edge; a line that ends in a break
  // stretches too, the paragraph's last line does not.
  for (const std::uint8_t direction : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(int(direction));
    Laid laid;
    laid.directions = {direction};
    auto r = laid.lay_out(body({paragraph({run("aaa bbb ccc"), line_break(), run("d e"), line_break(), run("f g")}, 3)}),
                          {0, 0, 50, 100});
    ASSERT_TRUE(r.has_value());
    // One wrap and two breaks make four lines. Only "f g" is the paragraph's last line, so it
    // alone is exempt from stretching because of its place.
    EXPECT_EQ(line_texts(*r), (std::vector<std::string>{"aaa bbb ", "ccc", "d e", "f g"}));
    const auto* b = glyphs_with(*r, "bbb");
    const auto* e = glyphs_with(*r, "e");
    const auto* g = glyphs_with(*r, "g");
    ASSERT_TRUE(b && e && g);
    EXPECT_NEAR(right_edge(*b), 50, 1e-9);
    // "ccc" ends in a break: it has no space to stretch and stays left.
    EXPECT_NEAR(right_edge(*e), 50, 1e-9);
    EXPECT_NEAR(right_edge(*g), 3 * kAdvance, 1e-9);
  }
}

TEST(LineLayout, TabsMoveToTheirStops) {
  // Stops are measured from the frame's left edge; "x" and "yy" are one and
  // two characters wide (kAdvance each).
  struct Case {
    const char* name;
    // Each stop is a position and a kind: 0 is left, 1 centre, 2 right and 3 decimal.
    std::vector<scene::PreparedTabStop> stops;
    double default_tab;
    std::string text;
    std::string after;  // the text drawn after the tab
    double start;       // where it starts
  };
  // Default stops lie at multiples of the interval, so thirteen characters, which run past 72, go
  // on to 144. A right stop puts the end of "yy" at 100 and a centre stop its middle, which takes
  // off two advances or one. A decimal stop puts the point of "12.5" at 100, so only the two
  // digits before it are taken off.
  const Case cases[] = {
      {"default stop", {}, 72, "x\tyy", "yy", 72},
      {"second default stop", {}, 72, "xxxxxxxxxxxxx\tyy", "yy", 144},
      {"stated interval", {}, 30, "x\tyy", "yy", 30},
      {"left stop", {{50, 0}}, 72, "x\tyy", "yy", 50},
      {"stop behind the pen goes to the next default", {{3, 0}}, 72, "x\tyy", "yy", 72},
      {"right stop", {{100, 2}}, 72, "x\tyy", "yy", 100 - 2 * kAdvance},
      {"centre stop", {{100, 1}}, 72, "x\tyy", "yy", 100 - kAdvance},
      {"decimal stop", {{100, 3}}, 72, "x\t12.5", "12.5", 100 - 2 * kAdvance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Laid laid;
    scene::PreparedParagraph p = paragraph({run(c.text)});
    p.tab_stops = c.stops;
    p.default_tab = c.default_tab;
    auto r = laid.lay_out(body({p}), {0, 0, 400, 100});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    ASSERT_EQ(r->lines.size(), 1u);
    const auto* after = glyphs_with(*r, c.after);
    ASSERT_TRUE(after);
    EXPECT_NEAR(after->origin.x, c.start, 1e-9);
    // The tab itself draws nothing.
    for (const std::string& t : drawn_texts(*r)) EXPECT_EQ(t.find('\t'), std::string::npos) << t;
  }
}

TEST(LineLayout, DistributedLinesSpreadEveryGlyphIncludingTheLast) {
  Laid laid;
  auto r = laid.lay_out(body({paragraph({run("ab")}, 4), paragraph({run("c")}, 4)}), {0, 0, 50, 100});
  ASSERT_TRUE(r.has_value());
  const auto* ab = glyphs_with(*r, "ab");
  const auto* c = glyphs_with(*r, "c");
  ASSERT_TRUE(ab && c);
  // The slack is 50 - 2 * kAdvance and there is one gap, so "a" gets kAdvance + 50 - 2 * kAdvance
  // = 50 - kAdvance. The last glyph keeps its own advance; widening it would leave a gap at the
  // right edge.
  EXPECT_NEAR(ab->x_advances[0], 50 - kAdvance, 1e-9);
  EXPECT_NEAR(ab->x_advances[1], kAdvance, 1e-9);
  EXPECT_NEAR(right_edge(*ab), 50, 1e-9);
  // One glyph: left-aligned and unstretched.
  EXPECT_DOUBLE_EQ(c->origin.x, 0);
  EXPECT_NEAR(c->x_advances[0], kAdvance, 1e-9);
}

TEST(LineLayout, AlignmentLeavesTrailingSpacesOut) {
  struct Case {
    std::uint8_t alignment;
    double x;
  };
  // Alignments 0 to 3 are left, centre, right and justified. Only the two letters count as width,
  // not the three spaces after them. The justified case stays at 0 because its one line is also
  // the last of its paragraph.
  const Case cases[] = {{0, 0}, {1, (100 - 2 * kAdvance) / 2}, {2, 100 - 2 * kAdvance}, {3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.alignment));
    Laid laid;
    auto r = laid.lay_out(body({paragraph({run("ab   ")}, c.alignment)}), {0, 0, 100, 100});
    ASSERT_TRUE(r.has_value());
    const auto* ab = glyphs_with(*r, "ab");
    ASSERT_TRUE(ab);
    EXPECT_NEAR(ab->origin.x, c.x, 1e-9);
    EXPECT_TRUE(r->fits);
  }
}

TEST(LineLayout, OverlongLinesDoNotFitAndMoveLeftWhenCentred) {
  Laid laid;
  // Without wrapping, a word wider than the frame stays whole.
  scene::PreparedTextBody unwrapped = body({paragraph({run("abcdefghij")}, 1)});
  unwrapped.wrap = false;
  auto r = laid.lay_out(unwrapped, {0, 0, 30, 100});
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->fits);
  // Ten characters are wider than 30, so this origin is negative: the word sticks out equally on
  // both sides instead of being held at the left edge.
  EXPECT_NEAR(glyphs_with(*r, "abcdefghij")->origin.x, (30 - 10 * kAdvance) / 2, 1e-9);
}

TEST(LineLayout, LineHeightsFollowTheSpacingRule) {
  using K = scene::SpacingValue::Kind;
  struct Case {
    const char* name;
    scene::SpacingValue spacing;
    double size;
    double scale;
    std::optional<double> reduction;
    double height;
  };
  // A single line is 1.2 times the scaled size: 20 * 1.2 = 24, and 12 at half scale. A size of 0.5
  // gives 14.4, the height of 12 pt text. A reduction is taken off the percentage before the
  // factor, (0.9 - 0.2) * 1.2 = 0.84, and stops at 0 when it exceeds the percentage. A height in
  // points ignores both scale and reduction.
  const Case cases[] = {
      {"unset single", {K::NotStated, 0}, 20, 1, {}, 24},
      {"unset below one point", {K::NotStated, 0}, 0.5, 1, {}, 14.4},
      {"percent with reduction", {K::Percentage, 0.9}, 20, 1, 0.2, 20 * 0.84},
      {"reduction above percent", {K::Percentage, 0.1}, 20, 1, 0.2, 0},
      {"points at any scale", {K::Points, 30}, 20, 0.5, 0.2, 30},
      {"unset scaled", {K::NotStated, 0}, 20, 0.5, {}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Laid laid;
    scene::PreparedParagraph p = paragraph({run("x", style(c.size))});
    p.line_spacing = c.spacing;
    auto r = laid.lay_out(body({p}), {0, 0, 200, 200}, c.scale, c.reduction);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->lines.size(), 1u);
    EXPECT_NEAR(r->lines[0].height, c.height, 1e-9);
    EXPECT_NEAR(r->total_height, c.height, 1e-9);
  }
}

TEST(LineLayout, ALineBreakSizesTheLineItEndsByItsOwnStyle) {
  struct Case {
    const char* name;
    std::optional<double> break_size;
    std::vector<double> heights;  // of the lines: two ended by breaks, then the text's
  };
  // A line that holds only a break takes 1.2 times the break's size: 6 gives 7.2 and 30 gives 36.
  // A break without a size counts as 18 pt and gives 21.6. The size of the text after the breaks
  // has no say in these lines.
  const Case cases[] = {
      {"6 pt breaks before 20 pt text", 6, {7.2, 7.2, 24}},
      {"30 pt breaks before 20 pt text", 30, {36, 36, 24}},
      {"breaks of the unset size", std::nullopt, {21.6, 21.6, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene::PreparedLineBreak br;
    br.style = style(c.break_size);
    Laid laid;
    auto r = laid.lay_out(body({paragraph({br, br, run("x", style(20))})}), {0, 0, 200, 200});
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->lines.size(), c.heights.size());
    for (std::size_t k = 0; k < c.heights.size(); ++k) EXPECT_NEAR(r->lines[k].height, c.heights[k], 1e-9) << k;
  }
  // Text before a smaller break keeps its own height on the line the break ends.
  scene::PreparedLineBreak small;
  small.style = style(6);
  Laid laid;
  auto r = laid.lay_out(body({paragraph({run("x", style(20)), small, run("y", style(20))})}), {0, 0, 200, 200});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->lines.size(), 2u);
  // The line holds 20 pt text and ends in a 6 pt break; the larger one decides, 20 * 1.2 = 24.
  EXPECT_NEAR(r->lines[0].height, 24, 1e-9);
  EXPECT_NEAR(r->lines[1].height, 24, 1e-9);
}

TEST(LineLayout, SpaceBeforeAndAfterParagraphs) {
  using K = scene::SpacingValue::Kind;
  struct Case {
    const char* name;
    bool first_last;
    std::optional<double> size;
    scene::SpacingValue before, after;
    double second_line_y;
    double total;
  };
  // Two one-line paragraphs of 10 pt (12 pt lines).
  const Case cases[] = {
      {"points, outer ignored", false, 10, {K::Points, 5}, {K::Points, 7}, 12 + 7 + 5, 12 + 7 + 5 + 12},
      {"points, outer honoured", true, 10, {K::Points, 5}, {K::Points, 7}, 5 + 12 + 7 + 5, 5 + 12 + 7 + 5 + 12 + 7},
      {"percent of default size", false, std::nullopt, {K::Percentage, 0.5}, {K::NotStated, 0}, 21.6 + 10.8,
       21.6 + 10.8 + 21.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Laid laid;
    scene::PreparedParagraph p = paragraph({run("x", style(c.size))});
    p.space_before = c.before;
    p.space_after = c.after;
    scene::PreparedTextBody b = body({p, p});
    b.first_last_spacing = c.first_last;
    auto r = laid.lay_out(b, {0, 0, 200, 200});
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->lines.size(), 2u);
    EXPECT_NEAR(r->lines[1].y, c.second_line_y, 1e-9);
    EXPECT_NEAR(r->total_height, c.total, 1e-9);
  }
}

TEST(LineLayout, AnchorPlacesTheBlock) {
  struct Case {
    std::uint8_t anchor;
    double frame_height;
    std::vector<double> ys;
  };
  // Two lines of 12 pt, 24 pt in all.
  const Case cases[] = {
      {0, 100, {0, 12}},  {1, 100, {38, 50}},      {2, 100, {76, 88}},   {3, 100, {0, 88}},
      {4, 100, {19, 69}}, {1, 10, {-7, 5}},        {2, 10, {-14, -2}},   {3, 10, {0, 12}},
      {4, 10, {0, 12}},
  };
  // In a frame of 100 the two lines leave 76. Anchor 1 puts half of it above, anchor 2 all of it,
  // and anchor 3 all of it between the lines. Anchor 4 gives each line an equal share of 38, half
  // above and half below: 19, then 19 + 12 + 38 = 69. In a frame of 10 the room is -14; anchors 1
  // and 2 then move the block above the frame, while 3 and 4 start at the top.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.anchor) + " " + std::to_string(c.frame_height));
    Laid laid;
    scene::PreparedTextBody b = body_of({"a", "b"});
    b.anchor = c.anchor;
    auto r = laid.lay_out(b, {0, 0, 100, c.frame_height});
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->lines.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_NEAR(r->lines[k].y, c.ys[k], 1e-9);
      // The range is half open: `end` is one past the line's last item.
      const auto [first, end] = r->line_item_ranges[k];
      ASSERT_LT(first, end);
      EXPECT_NEAR(r->items[first].get<scene::PositionedGlyphs>()->origin.y, r->lines[k].baseline, 1e-9);
    }
  }
  // A single line under Justify is centred when there is room.
  Laid laid;
  scene::PreparedTextBody single = body_of({"a"});
  // With one line there is no gap to widen, so the room of 88 is halved and the line starts at 44.
  single.anchor = 3;
  auto r = laid.lay_out(single, {0, 0, 100, 100});
  ASSERT_TRUE(r.has_value());
  EXPECT_NEAR(r->lines[0].y, 44, 1e-9);
}

TEST(LineLayout, BaselineSitsByTheFaceRatio) {
  using K = scene::SpacingValue::Kind;
  struct Case {
    const char* name;
    scene::SpacingValue spacing;
    double height;
    bool tall;  // above 1.2 times the line's font size
  };
  // The limit for a single line at 10 pt is 12. The value 12.02 lies just past it, so it checks
  // that the rule changes right there, while 12 given in points must act like an unset spacing.
  const Case cases[] = {
      {"single", {K::NotStated, 0}, 12, false},
      {"exactly single", {K::Points, 12}, 12, false},
      {"just above single", {K::Points, 12.02}, 12.02, true},
      {"exact 30", {K::Points, 30}, 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Laid laid;
    scene::PreparedParagraph p = paragraph({run("x")});
    p.line_spacing = c.spacing;
    auto r = laid.lay_out(body({p}), {0, 0, 100, 100});
    ASSERT_TRUE(r.has_value());
    const scene::PositionedGlyphs* x = glyphs_with(*r, "x");
    ASSERT_TRUE(x);
    const text::FaceRecord& face = *laid.db.record(x->font_id);
    // Face metrics are in font units and are scaled to 10 pt here. The descender is negative in
    // the face, so its sign is turned to make d a positive depth below the baseline.
    const double a = face.ascender * 10.0 / face.units_per_em;
    const double d = -face.descender * 10.0 / face.units_per_em;
    const double ratio = std::min(a / (a + d), 0.75);
    // In a line of up to single height the baseline sits no higher than the descent above the
    // line's bottom. In a taller line the ratio alone decides, and its cap of 0.75 keeps the
    // baseline of a 30 pt line at 22.5 or above.
    const double expected = c.tall ? ratio * c.height : std::max(ratio * c.height, c.height - d);
    EXPECT_NEAR(r->lines[0].baseline, expected, 1e-9);
    EXPECT_NEAR(x->origin.y, expected, 1e-9);
  }
}

TEST(LineLayout, ShapedRunsStretchAtTheirSpacesWhenJustified) {
  // Capitals make the paragraph's text shaped runs.
  scene::RunStyle caps = style();
  caps.all_caps = true;
  struct Case {
    const char* name;
    std::uint8_t alignment;
    bool stretched;
  };
  const Case cases[] = {{"left", 0, false}, {"justified", 3, true}, {"distributed", 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Laid laid;
    auto r = laid.lay_out(body({paragraph({run("AA BB CC", caps)}, c.alignment)}), {0, 0, 40, 100});
    ASSERT_TRUE(r.has_value());
    ASSERT_GE(r->lines.size(), 2u);
    // The first line holds "AA " and "BB ": justified, "BB" ends at the
    // frame's right edge; left-aligned, at its own advances.
    double pen = 0;
    const scene::GlyphRun* last = nullptr;
    for (std::size_t p = r->line_item_ranges[0].first; p < r->line_item_ranges[0].second; ++p) {
      const auto* g = r->items[p].get<scene::GlyphRun>();
      ASSERT_TRUE(g);
      // The runs of a line must follow one another without gaps. Any stretch therefore has to lie
      // in the advances and not in shifted origins.
      EXPECT_NEAR(g->origin.x, pen, 1e-9);
      for (double adv : g->x_advances) pen += adv;
      // A space may come as a run of its own; it is passed over so that `last` is the last run
      // with letters.
      if (g->text != " ") last = g;
    }
    ASSERT_TRUE(last);
    double visible_end = last->origin.x;
    // Spaces are left out because a space at the wrap does not count towards the edge. Using j for
    // both text and advances needs one byte for each glyph, which these capitals meet.
    for (std::size_t j = 0; j < last->x_advances.size(); ++j)
      if (last->text[j] != ' ') visible_end += last->x_advances[j];
    if (c.stretched) {
      EXPECT_NEAR(visible_end, 40, 1e-6);
    } else {
      // "AA BB" has five characters, so without stretching the line ends after five plain
      // advances.
      EXPECT_NEAR(visible_end, 5 * kAdvance, 1e-6);
    }
  }
}

TEST(LineLayout, RightToLeftParagraphWithLatinAndHebrew) {
  Laid laid;
  // States the paragraph as right to left. The base level then becomes 1, which the levels checked
  // below rest on.
  laid.directions = {2};
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // shalom
  scene::PreparedTextBody b = body({paragraph({run(hebrew + " "), run("world")}, 2)});
  auto r = laid.lay_out(b, {0, 0, 300, 100});
  ASSERT_TRUE(r.has_value()) << r.error().message;
  ASSERT_EQ(r->lines.size(), 1u);
  // The line's text stays in reading order, Hebrew first, although the Hebrew word is drawn on the
  // right.
  EXPECT_EQ(r->lines[0].text, hebrew + " world");
  std::vector<const scene::GlyphRun*> runs;
  for (const scene::PageItem& item : r->items)
    if (const auto* g = item.get<scene::GlyphRun>()) runs.push_back(g);
  ASSERT_GE(runs.size(), 2u);
  // Listed in reading order, drawn right to left: the Hebrew word right of
  // the Latin one, at odd and even levels.
  for (std::size_t k = 1; k < runs.size(); ++k) EXPECT_LT(runs[k - 1]->logical_index, runs[k]->logical_index);
  const scene::GlyphRun* first = runs.front();
  const scene::GlyphRun* last = runs.back();
  EXPECT_EQ(first->text, hebrew);
  // In a right-to-left paragraph Hebrew has level 1 and Latin text is nested one deeper, at 2. Odd
  // levels run right to left, even ones left to right.
  EXPECT_EQ(first->bidi_level, 1);
  EXPECT_EQ(last->text, "world");
  EXPECT_EQ(last->bidi_level, 2);
  EXPECT_GT(first->origin.x, last->origin.x);
  EXPECT_TRUE(scene::validate_glyph_run(*first));
  EXPECT_TRUE(scene::validate_glyph_run(*last));
}

}  // namespace
}  // namespace line_layout_test
}  // namespace kavlo::render
