/*
 * Checks how one paragraph is turned into the items that line layout consumes: text segments or
 * shaped runs, breaks, tabs and bullets. A paragraph takes one of two paths, a simple one that
 * yields TextSegment pieces and a multilingual one that yields ShapedRun pieces, and much of what
 * is tested is which path is chosen and where the text is cut. Prepared holds the state that
 * preparation reads and updates, so calls on the same object continue each other, as paragraphs of
 * one text body do, while a new object starts afresh. Most tests compare the result through
 * describe, which reduces the items to short strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/paragraph_preparation.h"
#include "text/fonts/coverage.h"
#include "text/fonts/font_capture.h"
#include "text_fixtures.h"

namespace kavlo::render {
namespace paragraph_preparation_test {
namespace {

using namespace testing;

// Items as short texts: "T:text" segment, "S:text" shaped run, "|" break,
// "B:text" bullet, ">" tab.
std::vector<std::string> describe(const std::vector<ParagraphItem>& items) {
  std::vector<std::string> out;
  for (const ParagraphItem& item : items) {
    // An item holds exactly one alternative, so one of these tests matches and the output has one
    // entry per item. The letters T and S also tell which path the paragraph took.
    if (const auto* s = std::get_if<TextSegment>(&item)) out.push_back("T:" + s->run.text);
    if (const auto* r = std::get_if<ShapedRun>(&item)) out.push_back("S:" + r->glyphs.run.text);
    if (std::holds_alternative<LineBreak>(item)) out.push_back("|");
    if (const auto* b = std::get_if<BulletItem>(&item)) out.push_back("B:" + b->run.text);
    if (std::holds_alternative<TabMark>(item)) out.push_back(">");
  }
  return out;
}

// Owns everything the preparation context needs. The context is built anew for each call over
// these same members, which is why numbered paragraphs prepared one after another count on.
struct Prepared {
  text::FontDatabase db = fonts();
  NumberingState numbering;
  RunFontCache cache;
  std::vector<std::string> diagnostics;
  std::vector<std::uint8_t> directions;
  text::LayoutWorkspace workspace;

  std::expected<PreparedParagraph, text::LayoutError> prepare(const scene::PreparedParagraph& p,
                                                             std::uint64_t slide = 1) {
    ParagraphPreparationContext context{directions, numbering, db, cache, slide, diagnostics, workspace};
    // The paragraph is prepared under index 0, so the first entry of directions applies to it.
    // Tests that leave directions empty state no direction.
    return prepare_paragraph_runs(context, 0, p);
  }
};

// Latin and East Asian text ask for different families, so a change of script inside one run must
// show as a cut between segments.
scene::RunStyle two_families() {
  scene::RunStyle s = style(10, "Liberation Sans");
  s.east_asian = "Noto Sans CJK JP";
  return s;
}

// Carriage return and line feed count as one break each, so the pair gives two. Other separators
// become a space each and do not cut the text. A paragraph or run without text still gives one
// empty segment, whereas a paragraph of breaks gets no such segment.
TEST(ParagraphPreparation, TextIsCutIntoBreaksAndFamilyStretches) {
  struct Case {
    const char* name;
    std::vector<scene::PreparedTextItem> items;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"cr lf", {run("a\r\nb")}, {"T:a", "|", "|", "T:b"}},
      {"leading lf", {run("\nabc")}, {"|", "T:abc"}},
      {"trailing lf", {run("abc\n")}, {"T:abc", "|"}},
      {"line separator is a space", {run("x\xE2\x80\xA8y")}, {"T:x y"}},
      {"paragraph separator is a space", {run("x\xE2\x80\xA9y")}, {"T:x y"}},
      {"next line is a space", {run("x\xC2\x85y")}, {"T:x y"}},
      {"information separators are spaces", {run("x\x1C\x1D\x1Ey")}, {"T:x   y"}},
      {"explicit break", {run("a"), line_break(), run("b")}, {"T:a", "|", "T:b"}},
      {"breaks only", {line_break(), line_break()}, {"|", "|"}},
      // Hangul is East Asian for the family choice and stays on the simple path.
      {"latin then hangul", {run("Word, \xED\x95\x9C\xEA\xB8\x80", two_families())},
       {"T:Word, ", "T:\xED\x95\x9C\xEA\xB8\x80"}},
      {"space then hangul", {run(" \xED\x95\x9C", two_families())}, {"T: ", "T:\xED\x95\x9C"}},
      {"combining mark keeps family", {run("e\xCC\x81", two_families())}, {"T:e\xCC\x81"}},
      {"empty paragraph", {}, {"T:"}},
      // A tab is no text of any face: it stands between the pieces.
      {"tab", {run("a\tb")}, {"T:a", ">", "T:b"}},
      {"tabs at the edges", {run("\tab\t\t")}, {">", "T:ab", ">", ">"}},
      {"tab after a break", {run("a\n\tb")}, {"T:a", "|", ">", "T:b"}},
      {"empty run", {run("")}, {"T:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case keeps numbering, caches and diagnostics of one case out of the
    // next.
    Prepared p;
    auto prepared = p.prepare(paragraph(c.items));
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    EXPECT_EQ(describe(prepared->items), c.expected);
  }
}

// The default style takes the simple path and all-caps text the multilingual one, so the same
// string checks the tab handling in both.
TEST(ParagraphPreparation, TabsNeverReachAFaceOnEitherPath) {
  scene::RunStyle caps = style();
  caps.all_caps = true;
  for (const scene::RunStyle& s : {style(), caps}) {
    Prepared p;
    auto prepared = p.prepare(paragraph({run("a\tb", s)}));
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    // Must stop the test on a wrong size, because the next line indexes the items directly.
    ASSERT_EQ(prepared->items.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<TabMark>(prepared->items[1]));
    for (const ParagraphItem& item : prepared->items) {
      // Stays empty for the tab item itself, which carries no text and so passes the check below.
      std::string text;
      if (const auto* t = std::get_if<TextSegment>(&item)) text = t->run.text;
      if (const auto* r = std::get_if<ShapedRun>(&item)) text = r->glyphs.run.text;
      EXPECT_EQ(text.find('\t'), std::string::npos);
    }
  }
}

// The family of the face a segment was given.
std::string face_family(const text::FontDatabase& db, const ParagraphItem& item) {
  const auto* t = std::get_if<TextSegment>(&item);
  if (!t) return "-";
  const text::FaceRecord* record = db.record(t->run.font);
  return record ? record->family_name : "?";
}

TEST(ParagraphPreparation, OnlyTheCharactersAFaceLacksGoToAFallbackFace) {
  // Liberation Mono has no Hangul: a syllable alone goes to a face that
  // has it, the letters and spaces around it stay in Liberation Mono.
  const std::string han = "\xED\x95\x9C";  // U+D55C
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> segments;
  };
  const Case cases[] = {
      {"covered", "plain text", {"T:plain text"}},
      {"one lacking character", "a " + han + " b", {"T:a ", "T:" + han, "T: b"}},
      {"at the start", han + "ab", {"T:" + han, "T:ab"}},
      {"two together", "x" + han + han + "y", {"T:x", "T:" + han + han, "T:y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p;
    auto prepared = p.prepare(paragraph({run(c.text)}));
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    // Has to stop the case on a mismatch, since the loop below uses one index for both the items
    // and the expected segments.
    ASSERT_EQ(describe(prepared->items), c.segments);
    for (std::size_t k = 0; k < prepared->items.size(); ++k) {
      // Still carries the "T:" mark of describe, which does no harm, as the string is searched for
      // the syllable and otherwise just printed.
      const std::string text = c.segments[k];
      const bool lacking = text.find(han) != std::string::npos;
      const std::string family = face_family(p.db, prepared->items[k]);
      if (lacking) {
        // The face that covers the syllable, when the database has one.
        if (const auto fallback = text::fallback_faces_for_characters(p.db, {0xD55C}, false, false)) {
          EXPECT_EQ(std::get<TextSegment>(prepared->items[k]).run.font, *fallback) << text;
        }
      } else {
        EXPECT_EQ(family, "Liberation Mono") << text;
      }
    }
  }
}

// Five paragraphs ask for a number, but the two without text, one with no items and one with an
// empty run, show no bullet and do not advance the count. The three others therefore read 1., 2.,
// 3. without a gap.
TEST(ParagraphPreparation, EmptyParagraphsTakeNoNumber) {
  Prepared p;
  scene::PreparedParagraph numbered = paragraph({run("item")});
  numbered.bullet = number_bullet("arabicPeriod");
  scene::PreparedParagraph empty = paragraph({});
  empty.bullet = number_bullet("arabicPeriod");
  scene::PreparedParagraph empty_run = paragraph({run("")});
  empty_run.bullet = number_bullet("arabicPeriod");
  std::vector<std::string> shown;
  // One Prepared serves the whole sequence, because the running number lives in its
  // NumberingState.
  for (const scene::PreparedParagraph* para : {&numbered, &empty, &numbered, &empty_run, &numbered}) {
    auto prepared = p.prepare(*para);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    for (const ParagraphItem& item : prepared->items)
      if (const auto* b = std::get_if<BulletItem>(&item)) shown.push_back(b->run.text);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"1.", "2.", "3."}));
}

// The field type is compared without regard to case and as a whole: "SlideNum" matches while
// "slidenumber" does not. Any other type, or none, keeps the text stored with the field.
TEST(ParagraphPreparation, SlideNumberFieldsShowTheSlideNumber) {
  struct Case {
    std::optional<std::string> type;
    std::string shown;
  };
  const Case cases[] = {{"slidenum", "12"}, {"SlideNum", "12"}, {"datetime1", "stored"}, {std::nullopt, "stored"},
                        {"slidenumber", "stored"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.value_or("(none)"));
    Prepared p;
    auto prepared = p.prepare(paragraph({field("stored", c.type)}), 12);
    ASSERT_TRUE(prepared.has_value());
    ASSERT_EQ(prepared->items.size(), 1u);
    const auto& segment = std::get<TextSegment>(prepared->items[0]);
    EXPECT_EQ(segment.run.text, c.shown);
    // A replaced field also carries a mark, so later steps can tell it from ordinary text. Fields
    // that show their stored text carry none.
    EXPECT_EQ(segment.run.field_mark.has_value(), c.shown == "12");
  }
}

// The multilingual path is taken for direction 2, for capitals, and for Hebrew or Thai text. A
// stated direction of 1 neither forces that path nor prevents it: plain Latin stays simple and
// Hebrew is still shaped. Hangul and Lao stay on the simple path.
TEST(ParagraphPreparation, PathChoice) {
  struct Case {
    const char* name;
    std::string text;
    std::uint8_t direction;
    bool all_caps;
    bool multilingual;
  };
  const Case cases[] = {
      {"plain latin", "plain text", 0, false, false},
      // Stated left to right, as most decks state it: laid out as plain text.
      {"declared left to right", "plain text", 1, false, false},
      {"declared left to right with hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 1, false, true},
      {"declared right to left", "plain text", 2, false, true},
      {"capitals", "plain text", 0, true, true},
      {"hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 0, false, true},
      {"thai", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA", 0, false, true},
      {"hangul", "\xED\x95\x9C\xEA\xB8\x80", 0, false, false},
      {"lao", "\xE0\xBA\xA5\xE0\xBA\xB2\xE0\xBA\xA7", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p;
    p.directions = {c.direction};
    scene::RunStyle s = style();
    s.all_caps = c.all_caps;
    auto prepared = p.prepare(paragraph({run(c.text, s)}));
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    ASSERT_FALSE(prepared->items.empty());
    // Looking at the first item is enough, since the path is chosen for the paragraph as a whole.
    EXPECT_EQ(std::holds_alternative<ShapedRun>(prepared->items[0]), c.multilingual);
    // The stated direction is handed on unchanged, including 0, whichever path was taken.
    EXPECT_EQ(prepared->direction, c.direction);
  }
}

// A capitals style matters just where it covers text: on line ends or an empty run it changes
// nothing. Once it covers a letter the whole paragraph switches, so "plain" is shaped too although
// its own style has no capitals. The shaped piece keeps "x" as its text.
TEST(ParagraphPreparation, OnlyTextThatMakesStretchesChoosesTheMultilingualPath) {
  scene::RunStyle caps = style();
  caps.all_caps = true;
  scene::RunStyle small = style();
  small.small_caps = true;
  struct Case {
    const char* name;
    std::vector<scene::PreparedTextItem> items;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"capitals on line ends alone", {run("plain"), run("\r\n", caps)}, {"T:plain", "|", "|"}},
      {"small capitals on an empty run", {run("plain"), run("", small)}, {"T:plain"}},
      {"capitals on text", {run("plain"), run("\nx", caps)}, {"S:plain", "|", "S:x"}},
      {"a slide number shows its number, not its stored text", {run("plain"), field("\xD7\xA9\xD7\x9C", "slidenum")}, {"T:plain", "T:7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p;
    // Slide 7 is what the field displays. Had its stored Hebrew text been examined instead, the
    // paragraph would have gone to the multilingual path.
    auto prepared = p.prepare(paragraph(c.items), 7);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    EXPECT_EQ(describe(prepared->items), c.expected);
    // A multilingual paragraph's pieces carry the glyphs they were shaped with.
    for (const ParagraphItem& item : prepared->items)
      if (const auto* shaped = std::get_if<ShapedRun>(&item)) {
        EXPECT_FALSE(shaped->glyphs.run.glyph_ids.empty());
      }
  }
}

// The first run is fine on its own, yet the result is an error and not a partial paragraph.
TEST(ParagraphPreparation, ConflictingCapitalsFail) {
  Prepared p;
  scene::RunStyle both = style();
  both.all_caps = true;
  both.small_caps = true;
  auto prepared = p.prepare(paragraph({run("fine"), run("x", both)}));
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(text::format_layout_error(prepared.error()), "layout error: conflicting all-caps and small-caps request");
}

TEST(ParagraphPreparation, MultilingualPiecesCoverTheSegmentsWithSpacing) {
  Prepared p;
  p.directions = {2};
  scene::RunStyle spaced = style(10);
  spaced.spacing = 2;
  auto prepared = p.prepare(paragraph({run("ab cd", spaced), line_break(), run("ef")}));
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  std::string text;
  // Counts shaped pieces across the break, so the numbering of the runs must neither restart nor
  // leave a gap on the new line.
  std::uint64_t index = 0;
  bool seen_break = false;
  for (const ParagraphItem& item : prepared->items) {
    if (std::holds_alternative<LineBreak>(item)) {
      seen_break = true;
      continue;
    }
    // std::get throws when the item is anything but a shaped run, so a simple segment slipping
    // into this paragraph fails the test.
    const auto& shaped = std::get<ShapedRun>(item).glyphs;
    EXPECT_EQ(shaped.run_index, index++);
    text += shaped.run.text;
    // Latin letters inside a right-to-left paragraph sit at level 2.
    if (shaped.run.text.find_first_not_of(' ') != std::string::npos) {
      EXPECT_EQ(shaped.level, 2);
    }
    if (!seen_break) {
      // Only the run before the break has spacing. At size 10 each advance is ten times the face's
      // unit advance plus the 2 points of spacing, and that includes the space.
      for (double a : shaped.x_advances) EXPECT_NEAR(a, 10 * kMonoAdvance + 2, 1e-9);
    }
  }
  EXPECT_TRUE(seen_break);
  // The joined text is in reading order and complete, even though the paragraph runs right to
  // left: nothing is lost, doubled or reversed by shaping.
  EXPECT_EQ(text, "ab cdef");
}

// Overflow affects the record of used fonts and not the text, so preparation itself still
// succeeds. The runs are identical, which shows that repeated requests are enough to fill the
// capture.
TEST(ParagraphPreparation, TooManyRequestedFamiliesOverflowTheCapture) {
  Prepared p;
  std::vector<scene::PreparedTextItem> items;
  for (int i = 0; i < 4100; ++i) items.push_back(run("a"));
  // The capture has to be open before the paragraph is prepared, and the same scope is needed
  // afterwards to take the result.
  const text::FontCaptureScope scope = text::begin_font_capture(p.db);
  ASSERT_NE(scope.state, text::FontCaptureScope::State::Unavailable);
  auto prepared = p.prepare(paragraph(items));
  ASSERT_TRUE(prepared.has_value());
  EXPECT_TRUE(p.db.capture_overflowed);
  auto taken = text::take_font_contributions(p.db, scope);
  ASSERT_TRUE(taken.has_value());
  // Two levels are checked: taking the contributions is no error, but the optional inside is
  // empty, because an incomplete record must not pass for a full one.
  EXPECT_FALSE(taken->has_value());
}

}  // namespace
}  // namespace paragraph_preparation_test
}  // namespace kavlo::render
