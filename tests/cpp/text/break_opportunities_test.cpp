// Break opportunities of paragraph text: the line breaking rules, word
// boundaries of scripts without spaces, brackets kept with their
// neighbours, the share of each run, and the same answers from many
// threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "text/break_opportunities.h"
#include "text/segmentation.h"

namespace kavlo::text {
namespace {

using Positions = std::vector<std::size_t>;

TEST(BreakOpportunities, Table) {
  LayoutWorkspace workspace;
  struct Case {
    const char* what;
    std::string text;
    Positions expected;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"words", "Hello world", {6, 11}},
      {"brackets keep their neighbours", "f(x) = 1", {5, 7, 8}},
      {"the end stays after an opening bracket", "a (", {2, 3}},
      {"only an opening bracket", "(", {1}},
      // ภาษา|ไทย then a space and Latin: no word boundary between a Thai
      // character and the space.
      {"thai words", "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 ab", {12, 22, 24}},
  };
  for (const Case& c : cases) EXPECT_EQ(paragraph_break_opportunities(c.text, workspace), c.expected) << c.what;
}

TEST(BreakOpportunities, ChinesePunctuationStaysWithItsText) {
  LayoutWorkspace workspace;
  // 中文，「世界」。好: every character takes three bytes.
  const std::string text = "\u4E2D\u6587\uFF0C\u300C\u4E16\u754C\u300D\u3002\u597D";
  const Positions found = paragraph_break_opportunities(text, workspace);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.back(), text.size());
  for (const std::size_t forbidden : {6u, 12u, 18u, 21u})  // before ，, after 「, before 」 and 。
    EXPECT_EQ(std::count(found.begin(), found.end(), forbidden), 0) << forbidden;
  EXPECT_EQ(std::count(found.begin(), found.end(), 3u), 1);  // between 中 and 文
}

TEST(BreakOpportunities, BracketClasses) {
  for (const char32_t c : {U'(', U'[', U'{', U'\u3008', U'\u300C', U'\u3016'}) EXPECT_TRUE(is_opening_bracket(c));
  for (const char32_t c : {U')', U'\u3001', U'\u3002', U'\uFF0C', U'\uFF1F', U'\u2030', U'\u3017'})
    EXPECT_TRUE(is_closing_punctuation(c));
  for (const char32_t c : {U'a', U'<', U'\u00AB'}) {
    EXPECT_FALSE(is_opening_bracket(c));
    EXPECT_FALSE(is_closing_punctuation(c));
  }
}

TEST(BreakOpportunities, AnOpportunityAtARunBoundaryBelongsToTheFirstRun) {
  const Positions all{3, 6, 8};
  EXPECT_EQ(run_break_opportunities(all, 0, 3), (Positions{3}));
  EXPECT_EQ(run_break_opportunities(all, 3, 3), (Positions{3}));
  EXPECT_EQ(run_break_opportunities(all, 6, 2), (Positions{2}));
  EXPECT_EQ(run_break_opportunities(all, 8, 0), (Positions{}));
}

TEST(BreakOpportunities, ManyThreadsGetTheAnswersOfOne) {
  LayoutWorkspace workspace;
  // Texts of different scripts and lengths, so that a segmenter shared
  // between threads would hand one thread's boundaries to another.
  const std::vector<std::string> texts = {
      "Hello world, this is a paragraph of some length to iterate over.",
      "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 ab \u0E20\u0E32\u0E29\u0E32",
      "\u4E2D\u6587\uFF0C\u300C\u4E16\u754C\u300D\u3002\u597D",
      "e\u0301a\u0308 f(x) = 1",
      "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD abc"};
  struct Answers {
    Positions opportunities, graphemes, lines;
  };
  std::vector<Answers> expected;
  for (const std::string& t : texts)
    expected.push_back({paragraph_break_opportunities(t, workspace), grapheme_boundaries(t, workspace),
                        line_break_positions(t, workspace)});
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each thread lays out with a workspace of its own.
      LayoutWorkspace own;
      for (int round = 0; round < 200; ++round) {
        const std::size_t i = std::size_t(t + round) % texts.size();
        if (paragraph_break_opportunities(texts[i], own) != expected[i].opportunities ||
            grapheme_boundaries(texts[i], own) != expected[i].graphemes ||
            line_break_positions(texts[i], own) != expected[i].lines)
          ++mismatches;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace kavlo::text
