// Line breaking: empty paragraphs and breaks, wrapping at the width with
// its tolerance, overflowing units, hanging and split-off trailing spaces,
// first-line geometry, units that stay together, line metrics under the
// spacing rules, cutting runs, and the whitespace at line edges.
#include <gtest/gtest.h>

#include "line_fixtures.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "text/line_breaking.h"

namespace kavlo::text {
namespace {

using testing::item_texts;
using testing::line_fonts;
using testing::line_texts;
using testing::shaped_run;

// Liberation Mono at 10 pt: every character is `w` wide.
struct Lines : ::testing::Test {
  // Fonts and database are built anew for each test, so a test may alter its runs freely. The
  // workspace is shared by the calls within one test.
  testing::LineFonts f = line_fonts();
  // The advance is 1229 of 2048 units per em, at 10 pt about 6.001 pt. Widths in the tests are
  // written as multiples of w, so that "5 * w" reads as room for five characters.
  double w = 1229.0 * 10 / 2048;
  LayoutWorkspace workspace;

  TextRun run(std::string text, double size = 10) { return shaped_run(f.db, f.mono, std::move(text), size); }
  // Passes the items as a const list, so these tests go through the copying form of break_lines.
  // On failure it records the error and returns no lines, which is why tests check the number of
  // lines before they index into them.
  std::vector<LayoutLine> lines(const ParagraphLayout& layout, const std::vector<InlineItem>& items) {
    auto out = break_lines(layout, items, f.db, workspace);
    EXPECT_TRUE(out.has_value());
    return out ? *out : std::vector<LayoutLine>{};
  }
  std::vector<LayoutLine> lines(double width, const std::vector<InlineItem>& items) {
    ParagraphLayout layout;
    layout.wrap_width = width;
    return lines(layout, items);
  }
};

// A paragraph without items still gives one line, with a base height of 12. The rules work on that
// base: 1.5 times it is 18, an exact 20 replaces it, and "at least" takes the larger of the two,
// 12 against 5 and 20 against 12. Margin and indent add up to x = 15 and leave 85 of the 100.
TEST_F(Lines, EmptyParagraphHeightByRule) {
  struct Case {
    LineSpacingRule rule;
    double value;
    double height;
  };
  for (const Case c : {Case{LineSpacingRule::Natural, 0, 12}, Case{LineSpacingRule::Multiple, 1.5, 18},
                       Case{LineSpacingRule::Exact, 20, 20}, Case{LineSpacingRule::AtLeast, 5, 12},
                       Case{LineSpacingRule::AtLeast, 20, 20}}) {
    ParagraphLayout layout;
    layout.line_spacing_rule = c.rule;
    layout.line_spacing_value = c.value;
    layout.wrap_width = 100;
    layout.margin_left = 10;
    layout.indent = 5;
    const auto out = lines(layout, {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].height, c.height);
    EXPECT_TRUE(out[0].items.empty());
    EXPECT_EQ(out[0].content_width, 0);
    EXPECT_EQ(out[0].ascent + out[0].descent + out[0].line_gap, 0);
    EXPECT_EQ(out[0].paragraph_end, 1);
    EXPECT_EQ(out[0].break_kind, kBreakKindNone);
    EXPECT_EQ(out[0].x, 15);
    EXPECT_EQ(out[0].available_width, 85);
  }
}

// A break ends its line even when that line is empty, so two in a row leave an empty line between
// them, and a break at the very end is followed by one more empty line. Kind 0 stays inside the
// paragraph; kinds 1 and 2 also set paragraph_end. The closing line, which no break ended, has
// 255.
TEST_F(Lines, BreaksEndLinesAndConsecutiveBreaksMakeEmptyLines) {
  ParagraphLayout layout;
  layout.wrap_width = 1000;
  layout.line_spacing_rule = LineSpacingRule::Multiple;
  layout.line_spacing_value = 2;
  const auto out = lines(layout, {run("ab"), BreakItem{0}, BreakItem{0}, run("cd"), BreakItem{1}, run("ef"),
                                  BreakItem{2}});
  ASSERT_EQ(line_texts(out), (std::vector<std::string>{"ab", "", "cd", "ef", ""}));
  const std::vector<std::pair<int, int>> flags{{0, 0}, {0, 0}, {1, 1}, {1, 2}, {1, 255}};
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].paragraph_end, flags[i].first) << i;
    EXPECT_EQ(out[i].break_kind, flags[i].second) << i;
  }
  EXPECT_EQ(out[0].height, 20);  // 2 x the 10 pt run
  EXPECT_EQ(out[1].height, 24);  // 2 x 12 for an empty line
}

TEST_F(Lines, HundredWordsBreakGreedilyAtTheWidthWithTolerance) {
  // Words of varying length; a line takes words while the end of its last
  // word, without that word's trailing space, is within 0.01 pt of the
  // width.
  std::vector<std::string> words;
  std::string text;
  // A fixed seed gives the same hundred words each time. Unsigned arithmetic wraps round by
  // definition, and the lengths run from 1 to 9.
  unsigned seed = 7;
  for (int i = 0; i < 100; ++i) {
    seed = seed * 1103515245 + 12345;
    const std::size_t length = 1 + (seed >> 16) % 9;
    words.push_back(std::string(length, char('a' + i % 26)));
    text += words.back();
    if (i < 99) text += ' ';
  }
  const double width = 23 * w;
  const auto out = lines(width, {run(text)});
  // Expected lines, computed from character counts alone.
  std::vector<std::string> expected;
  std::string current;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string piece = words[i] + (i + 1 < words.size() ? " " : "");
    // The expected lines are built without the breaker's code. current already holds the spaces
    // between its words, and the new word is added without its own space, so a line of exactly 23
    // characters still fits and its space hangs as a 24th.
    if (!current.empty() && double(current.size() + words[i].size()) * w > width + 0.01) {
      expected.push_back(current);
      current.clear();
    }
    current += piece;
  }
  expected.push_back(current);
  ASSERT_EQ(line_texts(out), expected);
  // Guards the test itself: were the text to fit on a few lines, the comparison would say little
  // about wrapping.
  ASSERT_GT(out.size(), 10u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The content width counts the hanging space, so it can exceed the wrap width by one
    // character. The tolerance absorbs rounding from summing many advances.
    EXPECT_NEAR(out[i].content_width, double(expected[i].size()) * w, 1e-6);
    if (i + 1 < out.size()) {
      // The last item holds the line's trailing space alone.
      EXPECT_EQ(item_texts(out[i]).back(), " ");
    }
  }
}

// The two runs need nine characters. With 0.005 pt missing they still share a line, with 0.02 pt
// missing they do not; the tolerance keeps rounding in summed advances from pushing a word down.
TEST_F(Lines, FitToleranceIsAHundredthOfAPoint) {
  for (const auto& [over, count] : std::vector<std::pair<double, std::size_t>>{{0.005, 1}, {0.02, 2}}) {
    const auto out = lines(9 * w - over, {run("aaaa "), run("bbbb")});
    EXPECT_EQ(out.size(), count) << over;
  }
}

// The width of three characters is ignored when wrap is off, but an explicit break still ends the
// line.
TEST_F(Lines, WithoutWrappingALongTextStaysOnOneLine) {
  ParagraphLayout layout;
  layout.wrap_width = 3 * w;
  layout.wrap = false;
  const auto out = lines(layout, {run("one two three four five six"), BreakItem{0}, run("seven eight")});
  EXPECT_EQ(line_texts(out), (std::vector<std::string>{"one two three four five six", "seven eight"}));
}

// Cutting inside a word is the last resort, for a word that does not fit on a line by itself. In
// "ab cdefghijkl" at five characters, "ab " keeps its line and the long word starts on a new one
// before it is cut. What is left of a cut word goes on like an ordinary word: "gh" takes its space
// along and "ij" starts the next line.
TEST_F(Lines, AWordWiderThanTheLineIsCutBetweenGraphemes) {
  const std::string e_acute = "e\xCC\x81";  // e and a combining acute: one grapheme
  struct Case {
    const char* name;
    double width;
    std::vector<InlineItem> items;
    std::vector<std::string> expected;
  };
  // The last row shows that the remainder does not draw in the next run: "d" stays alone although
  // two more letters would fit beside it, because the cut of "efgh" starts on a fresh line.
  const Case cases[] = {
      {"cut, the rest wraps on", 3 * w, {run("abcdefgh ij kl")}, {"abc", "def", "gh ", "ij ", "kl"}},
      {"after words that fit", 5 * w, {run("ab cdefghijkl")}, {"ab ", "cdefg", "hijkl"}},
      {"marks stay on their letters", 2 * w, {run(e_acute + e_acute + e_acute)},
       {e_acute + e_acute, e_acute}},
      {"a line narrower than one grapheme takes one", 0.5 * w, {run("abc")}, {"a", "b", "c"}},
      // Two runs may part at the run end (as words that fit do).
      {"across two runs", 3 * w, {run("abcd"), run("efgh")}, {"abc", "d", "efg", "h"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = lines(c.width, c.items);
    EXPECT_EQ(line_texts(out), c.expected);
    for (const LayoutLine& line : out) {
      const std::string text = testing::line_text(line);
      // (A line narrower than a grapheme holds one all the same.)
      if (c.width >= w && text.find(' ') == std::string::npos) {
        EXPECT_LE(line.content_width, c.width + 0.01) << text;
      }
    }
  }
}

TEST_F(Lines, WithoutRoomAWordIsNotCut) {
  // No width at all (a frame with no room): the word stays whole.
  const auto out = lines(0, {run("abc")});
  EXPECT_EQ(line_texts(out), (std::vector<std::string>{"abc"}));
}

// At five characters "ab cd" fits exactly and the two spaces after it hang, giving a content width
// of 7 * w. They are then split off into a run of their own. The space in "ab " stays where it is,
// since it is followed by a word on the same line.
TEST_F(Lines, TrailingSpacesHangAndAreSplitOff) {
  TextRun text = run("ab cd  ef");
  text.char_range = std::pair{10u, 19u};
  const auto out = lines(5 * w, {text});
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(item_texts(out[0]), (std::vector<std::string>{"ab ", "cd", "  "}));
  EXPECT_NEAR(out[0].content_width, 7 * w, 1e-9);  // unchanged by the split
  const auto& kept = std::get<TextRun>(out[0].items[1].value);
  const auto& spaces = std::get<TextRun>(out[0].items[2].value);
  EXPECT_EQ(kept.char_range, (std::pair{13u, 15u}));
  EXPECT_EQ(spaces.char_range, (std::pair{15u, 17u}));
  EXPECT_NEAR(kept.width, 2 * w, 1e-9);
  EXPECT_NEAR(spaces.width, 2 * w, 1e-9);
  EXPECT_EQ(kept.glyph_ids.size(), 2u);
  EXPECT_EQ(spaces.glyph_ids.size(), 2u);
  EXPECT_EQ(spaces.font, kept.font);
  EXPECT_EQ(std::get<TextRun>(out[1].items[0].value).char_range, (std::pair{17u, 19u}));
}

TEST_F(Lines, TrailingSpacesStayInRunsThatAreNotPlainOrRightToLeft) {
  TextRun marked = run("ab  ");
  marked.source_span = 3;
  TextRun field = run("ab  ");
  field.field_mark = 1;
  // A source span, a field mark or right-to-left text keeps the spaces in the run; a single Arabic
  // letter after "ab" is enough. The item must come back with its whole text.
  for (const TextRun& r : {marked, field, run("\u05E9\u05DC\u05D5\u05DD  "), run("ab\u0627  ")}) {
    const auto out = lines(100, {r});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(item_texts(out[0]), std::vector<std::string>{r.text});
  }
  // Text that is nothing but spaces is left whole too.
  EXPECT_EQ(item_texts(lines(100, {run("   ")})[0]), std::vector<std::string>{"   "});
}

// The result has two layers: an error when the font cannot be looked up, and an empty value when
// there is nothing that can be split off. The helper lambda removes the outer layer but flags an
// error as a failure, so the two cannot be mistaken for each other.
TEST_F(Lines, TrailingSpaceGlyphs) {
  const auto spaces = [&](const TextRun& r) {
    const auto result = trailing_space_glyphs(r, f.db);
    EXPECT_TRUE(result.has_value());
    return result ? *result : std::nullopt;
  };
  EXPECT_EQ(spaces(run("ab  ")), (TrailingSpaces{2, true}));
  TextRun other = run("ab  ");
  // The count is taken from the text and stays 2, while the second member turns false once the
  // last glyph is the one for 'a' rather than a space.
  other.glyph_ids.back() = other.glyph_ids.front();
  EXPECT_EQ(spaces(other), (TrailingSpaces{2, false}));
  EXPECT_EQ(spaces(run("ab")), std::nullopt);
  EXPECT_EQ(spaces(run("ab\u00A0")), std::nullopt);  // only U+0020 counts
  // Two spaces but one glyph left: the spaces cannot be matched to glyphs of their own, so no
  // split is offered. The same holds below when glyphs and advances differ in number.
  TextRun short_glyphs = run("ab  ");
  short_glyphs.glyph_ids.resize(1);
  short_glyphs.advances.resize(1);
  EXPECT_EQ(spaces(short_glyphs), std::nullopt);
  TextRun uneven = run("ab  ");
  uneven.advances.pop_back();
  EXPECT_EQ(spaces(uneven), std::nullopt);
  TextRun broken = run("ab ");
  broken.font = 999;
  EXPECT_FALSE(trailing_space_glyphs(broken, f.db).has_value());
}

// At four characters the first run fits and the second does not, so the line ends between them
// instead of taking "d" as well. With room for six nothing parts them.
TEST_F(Lines, HalvesOfAWordInTwoRunsMayPartAtTheRunEnd) {
  EXPECT_EQ(line_texts(lines(4 * w, {run("abc"), run("def")})), (std::vector<std::string>{"abc", "def"}));
  EXPECT_EQ(line_texts(lines(6 * w, {run("abc"), run("def")})), (std::vector<std::string>{"abcdef"}));
}

// A bullet or a box offers no break behind it. The bullet and "abcd" take five characters and the
// space hangs. In the second case "ab ", the box and "cd" would need six, so the box moves down
// with "cd"; "ef" would then again need a sixth and takes a third line.
TEST_F(Lines, BulletAndInlineBoxesStayWithTheNextWord) {
  BulletItem bullet{run("*")};
  const auto out = lines(5 * w, {bullet, run("abcd efgh")});
  ASSERT_EQ(line_texts(out), (std::vector<std::string>{"*abcd ", "efgh"}));
  EXPECT_TRUE(std::holds_alternative<BulletItem>(out[0].items[0].value));
  // A box after a word joins the next word too.
  const auto boxed = lines(5 * w, {run("ab "), FixedBox{w, 4, 9}, run("cd ef")});
  ASSERT_EQ(boxed.size(), 3u);
  EXPECT_EQ(item_texts(boxed[0]), (std::vector<std::string>{"ab", " "}));
  EXPECT_EQ(item_texts(boxed[1]), (std::vector<std::string>{"#", "cd", " "}));
}

TEST_F(Lines, GlyphRunsStayWholeAndTheirSpacesHang) {
  const auto glyphs = [&](std::string text, bool forced) {
    GlyphRun g;
    g.run = run(std::move(text));
    g.ends_at_forced_boundary = forced ? 1 : 0;
    return g;
  };
  // "abc" and its spaces are one unit, ended by the forced boundary; the
  // spaces may pass the line's end.
  const auto out = lines(6 * w, {run("xy "), glyphs("abcdefgh", false), glyphs("  ", true), glyphs("de", true)});
  ASSERT_EQ(line_texts(out), (std::vector<std::string>{"xy ", "abcdefgh  ", "de"}));
  // Three and eight characters fill the eleven exactly. The two spaces hang, which makes the
  // content width 13 * w, and "de" has to go down.
  const auto tight = lines(11 * w, {run("xy "), glyphs("abcdefgh", false), glyphs("  ", true), glyphs("de", true)});
  ASSERT_EQ(line_texts(tight), (std::vector<std::string>{"xy abcdefgh  ", "de"}));
  EXPECT_NEAR(tight[0].content_width, 13 * w, 1e-9);
  EXPECT_TRUE(std::holds_alternative<GlyphRun>(tight[0].items.back().value));
}

// The first line starts at margin plus indent, 10 + 20 = 30, and has 100 - 10 - 5 - 20 = 65 left;
// later lines have 85. A hanging amount works the other way on the first line: 10 - 15 = -5, with
// 100 of room, and so may place text left of the frame.
TEST_F(Lines, FirstLineIndentAndHanging) {
  ParagraphLayout layout;
  layout.wrap_width = 100;
  layout.margin_left = 10;
  layout.margin_right = 5;
  layout.indent = 20;
  const std::string text = "aaaaaaaaa bbbbbbbbb ccccccccc";  // three 10-character units
  auto out = lines(layout, {run(text)});
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0].x, 30);
  EXPECT_EQ(out[0].available_width, 65);
  EXPECT_EQ(out[1].x, 10);
  EXPECT_EQ(out[1].available_width, 85);
  layout.indent = 0;
  layout.hanging = 15;
  out = lines(layout, {run(text)});
  EXPECT_EQ(out[0].x, -5);
  EXPECT_EQ(out[0].available_width, 100);
  EXPECT_EQ(out[1].x, 10);
  // Per-line insets move and narrow their line only.
  layout.hanging = 0;
  layout.line_left_insets = {0, 7};
  layout.line_right_insets = {0, 0, 100};
  out = lines(layout, {run("a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j k l m n o p")});
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[1].x, 17);
  EXPECT_EQ(out[1].available_width, 78);
  EXPECT_EQ(out[2].available_width, 0);  // negative room is clamped
}

// The larger run decides the metrics. The multiple works on the largest font size and not on the
// natural height: 1.5 times 20 is 30, not 34.5. An exact height of 7 holds although the glyphs are
// taller, and "at least" 10 gives way to the natural 23.
TEST_F(Lines, LineMetricsUnderEachSpacingRule) {
  TextRun small = run("ab ", 10);
  TextRun large = run("cd", 20);
  large.line_gap = 3;
  struct Case {
    LineSpacingRule rule;
    double value;
    double height;
  };
  // Ascent 16, descent 4, gap 3: natural height 23; largest size 20.
  for (const Case c : {Case{LineSpacingRule::Natural, 0, 23}, Case{LineSpacingRule::Multiple, 1.5, 30},
                       Case{LineSpacingRule::Exact, 7, 7}, Case{LineSpacingRule::AtLeast, 25, 25},
                       Case{LineSpacingRule::AtLeast, 10, 23}}) {
    ParagraphLayout layout;
    layout.wrap_width = 1000;
    layout.line_spacing_rule = c.rule;
    layout.line_spacing_value = c.value;
    const auto out = lines(layout, {small, large});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(out[0].ascent, 16);
    EXPECT_DOUBLE_EQ(out[0].descent, 4);
    EXPECT_DOUBLE_EQ(out[0].line_gap, 3);
    EXPECT_DOUBLE_EQ(out[0].height, c.height);
  }
}

// Ascent and descent may come from different items. The object stands 20 above the baseline and 10
// below it; the box has no baseline of its own and rises its full 25. The line takes 25 from the
// box and 10 from the object.
TEST_F(Lines, BoxesAndObjectsSetAscentAndDescent) {
  InlineObject object;
  object.width = 5;
  object.height = 30;
  object.has_baseline = true;
  object.baseline = 20;
  auto out = lines(1000, {object, FixedBox{4, 25, 0}});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].ascent, 25);
  EXPECT_EQ(out[0].descent, 10);
  EXPECT_EQ(out[0].content_width, 9);
  const auto& placed = std::get<LineObject>(out[0].items[0].value);
  EXPECT_EQ(placed.ascent, 20);
  EXPECT_TRUE(placed.baseline_applied);
  // A baseline that is not finite is ignored; one below the object is held
  // to its height.
  object.baseline = NAN;
  // NAN would spread through every maximum it meets, so the object falls back to standing on the
  // line with its full 30 as ascent. With 45, more than its height, the ascent is held at 30,
  // since the descent would otherwise be negative.
  out = lines(1000, {object});
  EXPECT_EQ(std::get<LineObject>(out[0].items[0].value).ascent, 30);
  EXPECT_FALSE(std::get<LineObject>(out[0].items[0].value).baseline_applied);
  object.baseline = 45;
  out = lines(1000, {object});
  EXPECT_EQ(out[0].ascent, 30);
  EXPECT_EQ(out[0].descent, 0);
  // The 12 pt floor under a line's natural height.
  EXPECT_EQ(lines(1000, {FixedBox{4, 0.5, 0}})[0].height, 12);
}

// "ab " and the link need seven characters, one more than the line has, so the link moves down
// whole. With "cd" it fills the second line to exactly 6 * w. The placed item keeps target and id
// and points to the inner run.
TEST_F(Lines, LinkedItemsMeasureAsTheirInnerItem) {
  LinkedItem link;
  link.inner = InlineItem(run("link"));
  link.target = "https://example.com/";
  link.id = 4;
  const auto out = lines(6 * w, {run("ab "), link, run("cd")});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(item_texts(out[0]), (std::vector<std::string>{"ab", " "}));
  ASSERT_EQ(out[1].items.size(), 2u);
  const auto& placed = std::get<LinkedLineItem>(out[1].items[0].value);
  EXPECT_EQ(placed.target, "https://example.com/");
  EXPECT_EQ(placed.id, 4u);
  ASSERT_TRUE(placed.inner);
  EXPECT_EQ(std::get<TextRun>(placed.inner->value).text, "link");
  EXPECT_NEAR(out[1].content_width, 6 * w, 1e-9);
}

// Everything a line item carries, as text, for comparing whole lines.
std::string describe(const LineItem& item);

// Serves as a readable comparison key: a mismatch prints as text. Numbers have six decimals, so
// smaller differences do not show, and fields not written here, such as the colour, are not
// compared.
std::string describe_run(const TextRun& r) {
  std::string out = "run '" + r.text + "' font " + std::to_string(r.font) + " size " + std::to_string(r.font_size) +
                    " width " + std::to_string(r.width) + " glyphs";
  for (const auto g : r.glyph_ids) out += " " + std::to_string(g);
  out += " advances";
  for (const double a : r.advances) out += " " + std::to_string(a);
  if (r.char_range) out += " chars " + std::to_string(r.char_range->first) + "-" + std::to_string(r.char_range->second);
  if (r.link_target) out += " link " + *r.link_target;
  return out;
}

// glyph_run_of answers for a held run and for a viewed one, so the two give the same text; a
// separate branch for views would make every such comparison fail. Links call this function again
// for what they hold. Whatever matches no branch must be a bullet, since std::get throws for
// another type.
std::string describe(const LineItem& item) {
  if (const auto* r = std::get_if<TextRun>(&item.value)) return describe_run(*r);
  // A glyph run viewed reads as the run itself.
  if (const GlyphRun* g = glyph_run_of(item)) {
    std::string out = "glyphs " + describe_run(g->run) + " clusters";
    for (const GlyphCluster& c : g->clusters)
      out += " " + std::to_string(c.glyph_start) + ":" + std::to_string(c.glyph_end) + "/" +
             std::to_string(c.char_start) + ":" + std::to_string(c.char_end);
    for (const double a : g->x_advances) out += " " + std::to_string(a);
    return out + " index " + std::to_string(g->run_index) + (g->language ? " lang " + *g->language : "");
  }
  if (const auto* t = std::get_if<LineTab>(&item.value))
    return "tab " + std::to_string(t->width) + (t->leader ? " leader " + describe_run(*t->leader) : "");
  if (const auto* b = std::get_if<FixedBox>(&item.value))
    return "box " + std::to_string(b->width) + " " + std::to_string(b->tag);
  if (const auto* o = std::get_if<LineObject>(&item.value))
    return "object " + std::to_string(o->width) + (o->drawing ? " drawn" : "");
  if (const auto* l = std::get_if<LinkedLineItem>(&item.value))
    return "link " + l->target + " " + std::to_string(l->id) + " [" + (l->inner ? describe(*l->inner) : "") + "]";
  return "bullet " + describe_run(std::get<BulletItem>(item.value).run);
}

// Puts a heading for each line before its items, so that the same items cut into different lines
// do not compare as equal.
std::vector<std::string> describe(const std::vector<LayoutLine>& lines) {
  std::vector<std::string> out;
  for (const LayoutLine& line : lines) {
    out.push_back("line " + std::to_string(line.content_width) + " " + std::to_string(line.height) + " " +
                  std::to_string(line.break_kind));
    for (const LineItem& item : line.items) out.push_back(describe(item));
  }
  return out;
}

// break_lines may move text and glyphs out of a list that is handed over, while it must copy from
// a const one. Both ways have to give the same lines, above all where one run is cut into several
// pieces and its data is needed more than once.
TEST_F(Lines, ItemsHandedOverGiveTheLinesOfCopiedItems) {
  const auto glyphs = [&](std::string text, bool forced, std::uint64_t index) {
    GlyphRun g;
    g.run = run(std::move(text));
    g.x_advances = g.run.advances;
    g.language = "en-US";
    g.run_index = index;
    g.ends_at_forced_boundary = forced ? 1 : 0;
    return g;
  };
  LinkedItem link;
  link.inner = InlineItem(run("linked words here"));
  link.target = "https://example.com/";
  link.id = 2;
  InlineObject object;
  // The drawing is opaque to line breaking, so any non-null pointer will do. The description says
  // "drawn" when it has been carried along.
  object.drawing = std::make_shared<int>(7);
  object.width = 3 * w;
  object.height = 12;
  TextRun lettered = run("spaced out words");
  // Each advance grows by 1 and the width by the number of glyphs, so that the width remains the
  // sum of the advances. The 16 characters match the range 4 to 20.
  for (double& a : lettered.advances) a += 1;
  lettered.width += double(lettered.advances.size());
  lettered.char_range = std::pair<std::uint32_t, std::uint32_t>{4, 20};
  lettered.link_target = "https://example.com/a";
  struct Case {
    const char* label;
    double width;
    std::vector<InlineItem> items;
  };
  // The empty TextRun between words checks that a run without glyphs changes nothing in either
  // form.
  const std::vector<Case> cases = {
      {"runs cut into words", 7 * w, {run("a short paragraph of words "), run("and a long one"), lettered}},
      {"one word per run, whole", 5 * w, {run("abc"), run(" "), run("defgh"), TextRun{}, run("ij")}},
      {"hyphenated words", 8 * w, {HyphenatableRun{run("hyphenation of paragraphs"), "en-US"}}},
      {"glyph runs", 9 * w,
       {glyphs("first", false, 0), glyphs(" ", true, 1), glyphs("second", false, 2), glyphs("  ", true, 3),
        glyphs("third", true, 4)}},
      {"tabs, breaks, boxes, objects, links and bullets", 10 * w,
       {BulletItem{run("*")}, run("ab\tcd "), TabItem{}, run("ef "), BreakItem{0}, FixedBox{w, 4, 9}, object,
        run("gh "), link, run(" end")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ParagraphLayout layout;
    layout.wrap_width = c.width;
    // This copy is made first because the second call may empty the list it gets; c.items stays
    // whole for the first call.
    std::vector<InlineItem> handed = c.items;
    const auto copied = break_lines(layout, c.items, f.db, workspace);
    const auto moved = break_lines(layout, std::move(handed), f.db, workspace);
    ASSERT_TRUE(copied.has_value());
    ASSERT_TRUE(moved.has_value());
    // A single line would mean that nothing was cut, and the two forms would hardly be compared.
    EXPECT_GT(copied->size(), 1u);
    EXPECT_EQ(describe(*moved), describe(*copied));
  }
}

// A view holds a pointer to a run owned elsewhere, so the lines stay valid just as long as the
// list kept does. The list is filled completely before the first view is made, because a growing
// vector may move its elements.
TEST_F(Lines, ViewedGlyphRunsBreakAsTheirCopiesAndStayWhereTheyAre) {
  std::vector<GlyphRun> kept;
  const std::vector<std::pair<std::string, bool>> texts = {
      {"first", false}, {" ", true}, {"second", false}, {"  ", true}, {"third", true}, {" fourth", true}};
  for (const auto& [text, forced] : texts) {
    GlyphRun g;
    g.run = run(text);
    g.x_advances = g.run.advances;
    g.run_index = kept.size();
    g.ends_at_forced_boundary = forced ? 1 : 0;
    kept.push_back(std::move(g));
  }
  // From narrow to wide: five characters hold just "first", while 40 take the 26 characters of all
  // six runs on one line.
  for (const double width : {5 * w, 9 * w, 40 * w}) {
    SCOPED_TRACE(width);
    ParagraphLayout layout;
    layout.wrap_width = width;
    std::vector<InlineItem> copies, views;
    for (const GlyphRun& g : kept) {
      copies.emplace_back(g);
      views.emplace_back(GlyphRunView{&g});
    }
    const auto copied = break_lines(layout, std::move(copies), f.db, workspace);
    const auto viewed = break_lines(layout, std::move(views), f.db, workspace);
    ASSERT_TRUE(copied.has_value());
    ASSERT_TRUE(viewed.has_value());
    EXPECT_EQ(describe(*viewed), describe(*copied));
    // Every item of the lines views one of the runs kept.
    std::size_t next = 0;
    for (const LayoutLine& line : *viewed) {
      // The address difference gives the index of this line, and with it the matching line of the
      // copied result.
      EXPECT_EQ(line_edge_whitespace(line.items), line_edge_whitespace((*copied)[&line - viewed->data()].items));
      for (const LineItem& item : line.items) {
        const auto* view = std::get_if<GlyphRunView>(&item.value);
        ASSERT_NE(view, nullptr);
        // Comparing addresses proves that no run was copied. Since next moves by one per item, it
        // also proves that the runs appear in order, each once.
        EXPECT_EQ(view->run, &kept[next++]);
      }
    }
    EXPECT_EQ(next, kept.size());
  }
}

// The first run is sound, yet the caller gets no line from it: the error replaces the whole
// result.
TEST_F(Lines, ShapingFailureEndsTheCall) {
  TextRun broken = run("ab cd");
  broken.font = 999;
  const auto out = break_lines(ParagraphLayout{}, {run("x"), broken}, f.db, workspace);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind, LayoutErrorKind::FontNotFound);
}

// Offsets are bytes and the range counts characters. The é takes two bytes, so "w" starts at byte
// 7 but is character 6, and the tail's range starts at 5 + 6 = 11. The piece is shaped anew, which
// by itself would lose the extra point per character, so the spacing has to be put back on.
TEST_F(Lines, SplitTextRunKeepsLetterSpacingAndCharacterRange) {
  TextRun spaced = run("h\u00E9llo w\u00F6rld");  // 11 characters, 13 bytes
  for (double& a : spaced.advances) a += 1;
  spaced.width += 11;
  spaced.char_range = std::pair{5u, 16u};
  spaced.link_target = "x";
  const auto tail = split_text_run(spaced, 7, 13, 1, f.db);
  ASSERT_TRUE(tail.has_value());
  EXPECT_EQ(tail->text, "w\u00F6rld");
  EXPECT_EQ(tail->char_range, (std::pair{11u, 16u}));
  EXPECT_NEAR(tail->width, 5 * (w + 1), 1e-9);
  EXPECT_NEAR(tail->advances.at(0), w + 1, 1e-9);
  EXPECT_EQ(tail->link_target, "x");
  // The whole text is the run itself, not reshaped.
  const auto whole = split_text_run(spaced, 0, 13, 5, f.db);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, spaced);
  // Breaking carries the spacing into every piece.
  const auto out = lines(100, {spaced});
  EXPECT_NEAR(std::get<TextRun>(out[0].items[0].value).width, 6 * (w + 1), 1e-9);
}

// The pair counts items, not characters: " " and "  " at the end make 2. A line of nothing but
// whitespace gives zeros at both ends, since there is no visible item for an edge to lie beside.
TEST(LineEdges, WhitespaceRunsAtEitherEnd) {
  const auto text = [](std::string t) {
    TextRun r;
    r.text = std::move(t);
    return LineItem(std::move(r));
  };
  // run_index carries the logical order, which the position in the line does not show once a line
  // is in visual order.
  const auto glyphs = [](std::string t, std::uint64_t index) {
    GlyphRun g;
    g.run.text = std::move(t);
    g.run_index = index;
    return LineItem(std::move(g));
  };
  EXPECT_EQ(line_edge_whitespace({text("ab"), text(" "), text("  ")}), (std::pair<std::size_t, std::size_t>{0, 2}));
  EXPECT_EQ(line_edge_whitespace({text(" ")}), (std::pair<std::size_t, std::size_t>{0, 0}));
  EXPECT_EQ(line_edge_whitespace({}), (std::pair<std::size_t, std::size_t>{0, 0}));
  // A right-to-left line in visual order: the spaces that follow the last
  // visible run logically may sit at either end.
  EXPECT_EQ(line_edge_whitespace({glyphs(" ", 3), glyphs("abc", 1), glyphs("def", 2), glyphs(" ", 4)}),
            (std::pair<std::size_t, std::size_t>{1, 1}));
  // Spaces logically before visible text are not edge whitespace.
  EXPECT_EQ(line_edge_whitespace({glyphs(" ", 0), glyphs("abc", 1), glyphs(" ", 2)}),
            (std::pair<std::size_t, std::size_t>{0, 1}));
  EXPECT_EQ(line_edge_whitespace({glyphs(" ", 5), glyphs(" ", 6)}), (std::pair<std::size_t, std::size_t>{0, 0}));
}

}  // namespace
}  // namespace kavlo::text
