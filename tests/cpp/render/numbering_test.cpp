/*
 * Checks paragraph numbering in layers: single numbers as letters and roman numerals, then the
 * text each scheme puts around them, then counters running over a list of paragraphs, and last
 * whole bodies through layout. The counters live in a numbering state that the paragraphs of one
 * body pass through in order, so each result depends on the paragraphs before it. A new body
 * starts with fresh counters, even when it shares the workspace and fonts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "render/bullets.h"
#include "render/numbering.h"
#include "text_fixtures.h"

namespace kavlo::render {
namespace numbering_test {
namespace {

using namespace testing;

// Holds the capital forms only; the test derives the lower-case ones from them.
struct FormCase {
  std::uint32_t n;
  const char* letters;
  const char* roman;
};

// Letters count without a zero digit: 26 is Z, 27 = 1*26 + 1 is AA, and 703 = 676 + 26 + 1 is AAA.
// Zero is shown as one in both forms, and roman numerals past 3999 go on repeating M.
TEST(NumberForms, LetterAndRomanFormsInBothCases) {
  const FormCase cases[] = {
      {0, "A", "I"},        {1, "A", "I"},         {4, "D", "IV"},         {9, "I", "IX"},
      {14, "N", "XIV"},     {26, "Z", "XXVI"},     {27, "AA", "XXVII"},    {40, "AN", "XL"},
      {52, "AZ", "LII"},    {53, "BA", "LIII"},    {90, "CL", "XC"},       {400, "OJ", "CD"},
      {702, "ZZ", "DCCII"}, {703, "AAA", "DCCIII"}, {1994, "BXR", "MCMXCIV"}, {3999, "EWU", "MMMCMXCIX"},
      {4000, "EWV", "MMMM"}, {5000, "GJH", "MMMMM"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(format_letter_number(c.n, true), c.letters);
    EXPECT_EQ(format_roman_number(c.n, true), c.roman);
    std::string lower_letters = c.letters, lower_roman = c.roman;
    // The shift works because the expected texts hold nothing but the letters A to Z.
    for (char& ch : lower_letters) ch = char(ch - 'A' + 'a');
    for (char& ch : lower_roman) ch = char(ch - 'A' + 'a');
    EXPECT_EQ(format_letter_number(c.n, false), lower_letters);
    EXPECT_EQ(format_roman_number(c.n, false), lower_roman);
  }
  // Six letters reach only 321272406, so the largest 32-bit number needs a seventh.
  EXPECT_EQ(format_letter_number(std::numeric_limits<std::uint32_t>::max(), true).size(), 7u);
}

TEST(NumberForms, EverySchemeAtOneFourNineFortyAnd3999) {
  struct Case {
    const char* scheme;
    std::vector<const char*> texts;  // at 1, 4, 9, 40, 3999
  };
  const Case cases[] = {
      {"arabicPlain", {"1", "4", "9", "40", "3999"}},
      {"arabicParenR", {"1)", "4)", "9)", "40)", "3999)"}},
      {"arabicParenBoth", {"(1)", "(4)", "(9)", "(40)", "(3999)"}},
      {"arabicPeriod", {"1.", "4.", "9.", "40.", "3999."}},
      {"alphaLcPeriod", {"a.", "d.", "i.", "an.", "ewu."}},
      {"alphaUcPeriod", {"A.", "D.", "I.", "AN.", "EWU."}},
      {"romanLcPeriod", {"i.", "iv.", "ix.", "xl.", "mmmcmxcix."}},
      {"romanUcPeriod", {"I.", "IV.", "IX.", "XL.", "MMMCMXCIX."}},
      // Schemes outside the table show the decimal number and a period.
      {"alphaLcParenR", {"1.", "4.", "9.", "40.", "3999."}},
      {"arabicDbPeriod", {"1.", "4.", "9.", "40.", "3999."}},
      {"ArabicPeriod", {"1.", "4.", "9.", "40.", "3999."}},
  };
  // Each scheme's texts line up with this array by index, so the two must change together with the
  // loop bound.
  const std::uint32_t numbers[] = {1, 4, 9, 40, 3999};
  for (const Case& c : cases)
    for (std::size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE(std::string(c.scheme) + " " + std::to_string(numbers[i]));
      EXPECT_EQ(auto_number_text(c.scheme, numbers[i]), c.texts[i]);
    }
}

// The bullet texts of a body's paragraphs, numbered through one state.
struct Para {
  std::uint8_t level;
  // No value means a paragraph without a bullet, which also ends a running count at its level.
  std::optional<scene::BulletStyle> bullet;
};

// Feeds every paragraph through the same numbering state, in order, and writes "-" where no bullet
// results. The run holds "x" because a paragraph with empty text would take no number.
std::vector<std::string> bullet_texts(const std::vector<Para>& paras) {
  text::FontDatabase db = fonts();
  NumberingState numbering;
  RunFontCache cache;
  std::vector<std::string> out;
  for (const Para& p : paras) {
    scene::PreparedParagraph paragraph = testing::paragraph({run("x")});
    paragraph.level = p.level;
    paragraph.bullet = p.bullet;
    auto bullet = build_paragraph_bullet(paragraph, numbering, db, cache);
    EXPECT_TRUE(bullet.has_value());
    out.push_back(bullet && *bullet ? (*bullet)->text : "-");
  }
  return out;
}

TEST(AutomaticNumbering, CountersByLevelAndScheme) {
  const scene::BulletStyle arabic = number_bullet("arabicPeriod");
  const scene::BulletStyle alpha = number_bullet("alphaLcPeriod");
  const scene::BulletStyle dot = character_bullet("\u2022");
  struct Case {
    const char* name;
    std::vector<Para> paragraphs;
    std::vector<std::string> texts;
  };
  // A deeper paragraph leaves the outer count running, but returning to the outer level restarts
  // the deeper one. The start value applies to the first paragraph of a sequence, so two starting
  // at 0 give 0 and 1. At 4294967295 the count stays put instead of wrapping to 0. Level 12 shares
  // the counter of level 8, hence "2.".
  const Case cases[] = {
      {"consecutive", {{0, arabic}, {0, arabic}, {0, arabic}}, {"1.", "2.", "3."}},
      {"deeper level between",
       {{0, arabic}, {1, alpha}, {0, arabic}, {1, alpha}},
       {"1.", "a.", "2.", "a."}},
      {"deeper levels continue under one parent", {{1, alpha}, {1, alpha}, {2, arabic}, {1, alpha}},
       {"a.", "b.", "1.", "c."}},
      {"no bullet restarts", {{0, arabic}, {0, std::nullopt}, {0, arabic}}, {"1.", "-", "1."}},
      {"character bullet restarts", {{0, arabic}, {0, dot}, {0, arabic}}, {"1.", "\u2022", "1."}},
      {"scheme change restarts", {{0, arabic}, {0, arabic}, {0, number_bullet("romanUcPeriod", 5)}},
       {"1.", "2.", "V."}},
      {"start value 0 plain", {{0, number_bullet("arabicPlain", 0)}, {0, number_bullet("arabicPlain", 0)}},
       {"0", "1"}},
      {"start value 0 letters", {{0, number_bullet("alphaUcPeriod", 0)}}, {"A."}},
      {"start value 28 letters", {{0, number_bullet("alphaUcPeriod", 28)}}, {"AB."}},
      {"largest start value stays",
       {{0, number_bullet("arabicPlain", 4294967295u)}, {0, number_bullet("arabicPlain", 4294967295u)}},
       {"4294967295", "4294967295"}},
      {"levels above 8 count as 8", {{8, arabic}, {12, arabic}}, {"1.", "2."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bullet_texts(c.paragraphs), c.texts);
  }
}

// The second body begins at 3 again although it uses the same workspace and font database, so the
// count is not kept in either. Within the first body, the empty paragraph neither advances the
// count nor restarts it: 3 is followed by 4.
TEST(AutomaticNumbering, RestartsInEveryBodyAndSkipsParagraphsWithoutText) {
  text::LayoutWorkspace workspace;
  text::FontDatabase db = fonts();
  scene::PreparedParagraph numbered = paragraph({run("item")});
  numbered.bullet = number_bullet("arabicParenR", 3);
  scene::PreparedParagraph empty_text = paragraph({run("")});
  empty_text.bullet = number_bullet("arabicParenR", 3);
  const scene::PreparedTextBody first = body({numbered, empty_text, numbered});
  const scene::PreparedTextBody second = body({numbered});
  const scene::PageRect box{0, 0, 400, 300};
  auto a = layout_text_body(db, workspace, box, first, 1, {});
  auto b = layout_text_body(db, workspace, box, second, 1, {});
  ASSERT_TRUE(a.has_value()) << a.error().message;
  ASSERT_TRUE(b.has_value()) << b.error().message;
  // The paragraph of empty text takes no number and shows no bullet.
  EXPECT_EQ(drawn_texts(*a), (std::vector<std::string>{"3)", "item", "4)", "item"}));
  EXPECT_EQ(drawn_texts(*b), (std::vector<std::string>{"3)", "item"}));
}

}  // namespace
}  // namespace numbering_test
}  // namespace kavlo::render
