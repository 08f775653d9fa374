// Hyphenation: the points of the TeX patterns in the four languages, the
// exception list, the minimum lengths, language tags, which pieces count as
// words, and the cutting of words that do not fit a line.
#include <gtest/gtest.h>

#include "line_fixtures.h"

#include <string>
#include <vector>

#include "text/hyphenation.h"
#include "text/line_breaking.h"
#include "text/segmentation.h"

namespace kavlo::text {
namespace {

using testing::item_texts;
using testing::line_fonts;
using testing::line_texts;
using testing::shaped_run;

// The word with a hyphen at each point.
std::string hyphenated(std::string_view word, HyphenationLanguage language) {
  std::string out;
  std::size_t from = 0;
  for (const std::size_t p : hyphenate_word(word, language)) {
    out.append(word.substr(from, p - from));
    out += '-';
    from = p;
  }
  out.append(word.substr(from));
  return out;
}

TEST(Hyphenation, WordsCutAtTheirTexPoints) {
  // Each expectation follows from the patterns that match the word (listed
  // for the first ones) and the minimum lengths.
  struct Case {
    HyphenationLanguage language;
    std::string word;
    std::string expected;
  };
  const std::vector<Case> cases{
      // hy3ph, he2n, hena4, hen5at, 1na, n2at, 1tio, 2io, o2n: odd values
      // after "hy" and after "phen".
      {HyphenationLanguage::English, "hyphenation", "hy-phen-ation"},
      {HyphenationLanguage::English, "extraordinary", "ex-tra-or-di-nary"},
      // "put" and "er" are split by an odd value too, but "er" is only two
      // letters: English keeps three after the last hyphen.
      {HyphenationLanguage::English, "computer", "com-puter"},
      {HyphenationLanguage::English, "algorithm", "al-go-rithm"},
      {HyphenationLanguage::English, "Hyphenation", "Hy-phen-ation"},
      {HyphenationLanguage::German, "Silbentrennung", "Sil-ben-tren-nung"},
      {HyphenationLanguage::German, "Übersetzung", "Über-set-zung"},
      {HyphenationLanguage::German, "Donaudampfschifffahrt", "Do-nau-dampf-schiff-fahrt"},
      // German keeps two letters after the hyphen.
      {HyphenationLanguage::German, "Schule", "Schu-le"},
      {HyphenationLanguage::French, "hyphénation", "hy-phé-na-tion"},
      {HyphenationLanguage::French, "ordinateur", "or-di-na-teur"},
      {HyphenationLanguage::Spanish, "biblioteca", "bi-blio-te-ca"},
      {HyphenationLanguage::Spanish, "murciélago", "mur-cié-la-go"},
      // The Spanish patterns keep "puta" and a final "dora" whole (4puta4,
      // 4a3dora.).
      {HyphenationLanguage::Spanish, "computadora", "compu-tado-ra"},
  };
  for (const Case& c : cases) EXPECT_EQ(hyphenated(c.word, c.language), c.expected) << c.word;
}

TEST(Hyphenation, EnglishExceptionsOverrideThePatterns) {
  // The patterns alone give pre-sent, as-so-ci-ate and no point in table.
  EXPECT_EQ(hyphenated("present", HyphenationLanguage::English), "present");
  EXPECT_EQ(hyphenated("projects", HyphenationLanguage::English), "projects");
  EXPECT_EQ(hyphenated("associate", HyphenationLanguage::English), "as-so-ciate");
  EXPECT_EQ(hyphenated("Table", HyphenationLanguage::English), "Ta-ble");
  // The exceptions are English only.
  EXPECT_EQ(hyphenated("present", HyphenationLanguage::German), "pre-sent");
}

TEST(Hyphenation, MinimumLengthsOnEitherSide) {
  const std::vector<std::pair<HyphenationLanguage, std::vector<std::string>>> words{
      {HyphenationLanguage::English, {"demonstration", "unbelievably", "characterization", "reciprocity", "ab", "abc"}},
      {HyphenationLanguage::German, {"Donaudampfschifffahrt", "Kindergarten", "Eisenbahn", "Ei"}},
      {HyphenationLanguage::French, {"anticonstitutionnellement", "électricité"}},
      {HyphenationLanguage::Spanish, {"electroencefalografista", "otorrinolaringólogo"}},
  };
  for (const auto& [language, list] : words) {
    const std::size_t after = language == HyphenationLanguage::English ? 3 : 2;
    for (const std::string& word : list) {
      const std::size_t length = count_characters(word);
      for (const std::size_t p : hyphenate_word(word, language)) {
        const std::size_t before = count_characters(std::string_view(word).substr(0, p));
        EXPECT_GE(before, 2u) << word;
        EXPECT_GE(length - before, after) << word;
      }
    }
  }
  EXPECT_EQ(hyphenated("reciprocity", HyphenationLanguage::English), "reci-procity");  // an exception
  EXPECT_TRUE(hyphenate_word("ab", HyphenationLanguage::German).empty());
}

TEST(Hyphenation, LanguageByPrimarySubtag) {
  const std::vector<std::pair<std::string, std::optional<HyphenationLanguage>>> tags{
      {"EN-GB", HyphenationLanguage::English}, {"en", HyphenationLanguage::English},
      {"En", HyphenationLanguage::English},    {"en-US", HyphenationLanguage::English},
      {"de-DE", HyphenationLanguage::German},  {"DE", HyphenationLanguage::German},
      {"fr-CA", HyphenationLanguage::French},  {"es-419", HyphenationLanguage::Spanish},
      {"eng", std::nullopt},                   {"en_US", std::nullopt},
      {"", std::nullopt},                      {"e", std::nullopt},
      {"it", std::nullopt},                    {"-en", std::nullopt},
  };
  for (const auto& [tag, language] : tags) EXPECT_EQ(hyphenation_language(tag), language) << tag;
  EXPECT_EQ(hyphenation_points("hyphenation", "EN-GB"), (std::vector<std::size_t>{2, 6}));
  EXPECT_TRUE(hyphenation_points("hyphenation", "en_US").empty());
  EXPECT_TRUE(hyphenation_points("hyphenation", "eng").empty());
  EXPECT_TRUE(hyphenation_points("hyphenation", "").empty());
}

TEST(Hyphenation, OnlyTheLeadingWordOfAPieceCounts) {
  LayoutWorkspace workspace;
  // Trailing punctuation and spaces are allowed and never cut.
  EXPECT_EQ(hyphenation_points("extraordinary, ", "en"), (std::vector<std::size_t>{2, 5, 7, 9}));
  EXPECT_EQ(hyphenation_points("Silbentrennung.", "de"), (std::vector<std::size_t>{3, 6, 10}));
  // Inner hyphens and apostrophes, a leading non-letter, no letters at all.
  for (const std::string text : {"well-known", "extraordinary's", "\"extraordinary", "1234567", " hyphenation", ""})
    EXPECT_TRUE(hyphenation_points(text, "en").empty()) << text;
}

// Breaking with hyphenatable runs, in Liberation Mono at 10 pt.
struct HyphenatedLines : ::testing::Test {
  testing::LineFonts f = line_fonts();
  double w = 1229.0 * 10 / 2048;  // one character
  LayoutWorkspace workspace;

  TextRun run(std::string text) { return shaped_run(f.db, f.mono, std::move(text), 10); }
  InlineItem word(std::string text, std::string language = "en") {
    return HyphenatableRun{run(std::move(text)), std::move(language)};
  }
  std::vector<LayoutLine> lines(std::vector<InlineItem> items, double width) {
    ParagraphLayout layout;
    layout.wrap_width = width;
    auto out = break_lines(layout, items, f.db, workspace);
    EXPECT_TRUE(out.has_value());
    return out ? *out : std::vector<LayoutLine>{};
  }
};

TEST_F(HyphenatedLines, LongestHeadThatFitsStaysWithAHyphen) {
  TextRun head = run("ab ");
  head.char_range = std::pair{0u, 3u};
  TextRun body = run("hyphenation");
  body.char_range = std::pair{3u, 14u};
  const auto out = lines({head, HyphenatableRun{body, "en-US"}}, 10 * w);
  ASSERT_EQ(line_texts(out), (std::vector<std::string>{"ab hyphen-", "ation"}));
  // The line ends with the hyphen, so the space after "ab" stays in its run.
  EXPECT_EQ(item_texts(out[0]), (std::vector<std::string>{"ab ", "hyphen", "-"}));
  const auto& hyphen = std::get<TextRun>(out[0].items[2].value);
  EXPECT_FALSE(hyphen.char_range.has_value());
  EXPECT_EQ(hyphen.font, f.mono);
  EXPECT_EQ(hyphen.ascent, 8);
  EXPECT_NEAR(hyphen.width, w, 1e-9);
  EXPECT_EQ(std::get<TextRun>(out[0].items[1].value).char_range, (std::pair{3u, 9u}));
  EXPECT_EQ(std::get<TextRun>(out[1].items[0].value).char_range, (std::pair{9u, 14u}));
  EXPECT_EQ(out[0].break_kind, kBreakKindNone);
  EXPECT_EQ(out[0].paragraph_end, 0);
  EXPECT_NEAR(out[0].content_width, 10 * w, 1e-9);
}

TEST_F(HyphenatedLines, TailKeepsItsRemainingPointsAndIsCutAgain) {
  EXPECT_EQ(line_texts(lines({word("extraordinary")}, 5 * w)),
            (std::vector<std::string>{"ex-", "tra-", "ordi-", "nary"}));
  // The comma and the space stay with the tail.
  EXPECT_EQ(line_texts(lines({word("extraordinary, ")}, 8 * w)),
            (std::vector<std::string>{"extraor-", "dinary, "}));
}

TEST_F(HyphenatedLines, WordThatFitsOnlyWithoutItsSpacesIsNotCut) {
  EXPECT_EQ(line_texts(lines({word("hyphenation  ")}, 11 * w)), (std::vector<std::string>{"hyphenation  "}));
  EXPECT_EQ(line_texts(lines({word("hyphenation")}, 11 * w + 0.005)), (std::vector<std::string>{"hyphenation"}));
  EXPECT_EQ(line_texts(lines({word("hyphenation")}, 11 * w - 0.02)),
            (std::vector<std::string>{"hyphen-", "ation"}));
}

TEST_F(HyphenatedLines, WordWithoutRoomForItsFirstSyllable) {
  // Alone on a line it overflows whole.
  EXPECT_EQ(line_texts(lines({word("hyphenation")}, 2 * w)), (std::vector<std::string>{"hyphenation"}));
  // After other text it moves to the next line first, and is cut there.
  EXPECT_EQ(line_texts(lines({run("ab "), word("hyphenation")}, 4 * w)),
            (std::vector<std::string>{"ab ", "hy-", "phenation"}));
}

TEST_F(HyphenatedLines, PendingRightTabGivesWayToTheWord) {
  // The right tab's provisional width (8 characters) does not count
  // against the room: the head and hyphen go after the tab, which then
  // shrinks to what is left before its stop.
  ParagraphLayout layout;
  layout.wrap_width = 12 * w;
  layout.tab_stops = {{10 * w, kTabLeaderNone, kTabAlignRight}};
  const auto out = break_lines(layout, {run("ab"), TabItem{}, word("hyphenation")}, f.db, workspace);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(line_texts(*out), (std::vector<std::string>{"ab\thyphen-", "ation"}));
  EXPECT_NEAR(std::get<LineTab>((*out)[0].items[1].value).width, w, 1e-9);
  EXPECT_NEAR((*out)[0].content_width, 10 * w, 1e-9);
}

TEST_F(HyphenatedLines, NoCutsForOtherLanguagesOrWithoutWrapping) {
  // Without patterns the word gets no hyphen: wider than the line, it is
  // cut between its letters.
  EXPECT_EQ(line_texts(lines({word("hyphenation", "eng")}, 5 * w)),
            (std::vector<std::string>{"hyphe", "natio", "n"}));
  ParagraphLayout layout;
  layout.wrap_width = 5 * w;
  layout.wrap = false;
  const auto out = break_lines(layout, {word("hyphenation")}, f.db, workspace);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(line_texts(*out), (std::vector<std::string>{"hyphenation"}));
}

TEST_F(HyphenatedLines, HyphenCarriesTheWordsLetterSpacing) {
  TextRun spaced = run("hyphenation");
  for (double& a : spaced.advances) a += 0.5;
  spaced.width += 0.5 * 11;
  const auto out = lines({HyphenatableRun{spaced, "en"}}, 8 * (w + 0.5));
  ASSERT_EQ(line_texts(out), (std::vector<std::string>{"hyphen-", "ation"}));
  const auto& head = std::get<TextRun>(out[0].items[0].value);
  const auto& hyphen = std::get<TextRun>(out[0].items[1].value);
  EXPECT_NEAR(head.width, 6 * (w + 0.5), 1e-9);
  EXPECT_NEAR(hyphen.width, w + 0.5, 1e-9);
  EXPECT_NEAR(hyphen.advances.at(0), w + 0.5, 1e-9);
}

TEST_F(HyphenatedLines, ShapingFailureOfTheWordIsReturned) {
  TextRun broken = run("hyphenation");
  broken.font = 4242;
  ParagraphLayout layout;
  layout.wrap_width = 5 * w;
  const auto out = break_lines(layout, {HyphenatableRun{broken, "en"}}, f.db, workspace);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind, LayoutErrorKind::FontNotFound);
}

}  // namespace
}  // namespace kavlo::text
