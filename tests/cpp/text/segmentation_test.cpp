#include "text/segmentation.h"

#include <gtest/gtest.h>

namespace kavlo::text {
namespace {

using Positions = std::vector<std::size_t>;

TEST(LineBreakPositions, ThaiBreaksAtDictionaryWords) {
  LayoutWorkspace workspace;
  // ภาษา|ไทย|ง่าย|นิด|เดียว: every Thai character takes three bytes.
  EXPECT_EQ(line_break_positions("ภาษาไทยง่ายนิดเดียว", workspace), (Positions{12, 21, 33, 42, 57}));
}

TEST(LineBreakPositions, Table) {
  LayoutWorkspace workspace;
  struct Case {
    const char* text;
    Positions expected;
  } cases[] = {
      {"", {}},
      {"word", {4}},
      {"Hello world", {6, 11}},
      {"a\nb", {2, 3}},           // a mandatory break after the line feed
      {"well-known", {5, 10}},    // after a hyphen
      {"3.14 x", {5, 6}},         // no break inside a number
  };
  for (const Case& c : cases) EXPECT_EQ(line_break_positions(c.text, workspace), c.expected) << c.text;
}

TEST(GraphemeBoundaries, CombiningMarksAndClustersStayWhole) {
  LayoutWorkspace workspace;
  EXPECT_EQ(grapheme_boundaries("", workspace), (Positions{0}));
  EXPECT_EQ(grapheme_boundaries("e\xCC\x81x", workspace), (Positions{0, 3, 4}));  // e + combining acute, x
  // A flag is two regional indicators, one cluster of eight bytes.
  EXPECT_EQ(grapheme_boundaries("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7!", workspace), (Positions{0, 8, 9}));
}

TEST(UnicodeProperties, Table) {
  EXPECT_TRUE(is_white_space(U' '));
  EXPECT_TRUE(is_white_space(U'\u00A0'));
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\u200B'));
  EXPECT_TRUE(is_alphabetic(U'ß'));
  EXPECT_FALSE(is_alphabetic(U'-'));
  EXPECT_TRUE(is_lowercase(U'ß'));
  EXPECT_FALSE(is_lowercase(U'A'));
  EXPECT_TRUE(is_strong_right_to_left(U'\u05D0'));  // Hebrew alef: R
  EXPECT_TRUE(is_strong_right_to_left(U'\u0627'));  // Arabic alef: AL
  EXPECT_FALSE(is_strong_right_to_left(U'1'));
}

TEST(CaseMapping, FullUpperCaseMapping) {
  EXPECT_EQ(unicode_upper("straße"), "STRASSE");
  EXPECT_EQ(unicode_upper("ﬁ"), "FI");
  EXPECT_EQ(count_characters("straße"), 6u);
  EXPECT_EQ(count_characters("\xFF" "a"), 2u);  // a bad byte counts as one character
}

}  // namespace
}  // namespace kavlo::text
