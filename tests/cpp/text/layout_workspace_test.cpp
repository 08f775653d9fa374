// One layout workspace reused over many texts gives what a fresh workspace
// gives for each: nothing of one text's iterators, lists or shaping stays
// behind for the next.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "font_builder.h"
#include "text/bidi.h"
#include "text/break_opportunities.h"
#include "text/fonts/family_resolution.h"
#include "text/itemize.h"
#include "text/layout_workspace.h"
#include "text/segmentation.h"

namespace kavlo::text {
namespace {

using testing::database;

struct Layout {
  std::vector<std::size_t> graphemes, lines, opportunities;
  std::vector<std::uint8_t> levels, embedded;
  std::vector<GlyphRun> runs;
  bool operator==(const Layout&) const = default;
};

Layout lay_out(FontDatabase& db, FontId font, const std::string& text, std::uint8_t direction,
               LayoutWorkspace& workspace) {
  Layout out;
  out.graphemes = grapheme_boundaries(text, workspace);
  out.lines = line_break_positions(text, workspace);
  out.opportunities = paragraph_break_opportunities(text, workspace);
  auto paragraph = resolve_paragraph_levels(text, direction, workspace);
  EXPECT_TRUE(paragraph.has_value());
  if (!paragraph) return out;
  out.levels = paragraph->levels;
  auto embedded = embed_run_levels(text, kDirectionRightToLeft, paragraph->paragraph_level, workspace);
  EXPECT_TRUE(embedded.has_value());
  if (embedded) out.embedded = *embedded;
  if (text.empty()) return out;
  TextRun style;
  style.text = text;
  style.font = font;
  style.font_size = 12;
  std::vector<std::string> diagnostics;
  auto runs = itemize_text(db, style, "en-US", out.opportunities, paragraph->levels, 0,
                           ItemizeOptions{.all_caps = text.size() % 3 == 0}, diagnostics, workspace);
  EXPECT_TRUE(runs.has_value()) << text;
  if (runs) out.runs = std::move(*runs);
  return out;
}

TEST(LayoutWorkspace, ReusedOverManyTextsGivesWhatAFreshOneGives) {
  FontDatabase db = database();
  const FontId carlito = *resolve_font_family(db, "Carlito", false, false);
  // Long and short texts in turns, of several scripts, so that a list kept
  // from a longer text or an iterator left on another text would show.
  const std::vector<std::string> texts = {
      "Hello world, this is a paragraph of some length to iterate over, with office and fine words.",
      "ab",
      "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 ab \u0E20\u0E32\u0E29\u0E32",
      "",
      "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD abc 123",
      "\u4E2D\u6587\uFF0C\u300C\u4E16\u754C\u300D\u3002\u597D",
      "e\u0301a\u0308 f(x) = 1",
      "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643 \U0001F600",
      "stra\u00DFe AV To"};
  LayoutWorkspace shared;
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::uint8_t direction = std::uint8_t((i + round) % 3);
      LayoutWorkspace fresh;
      EXPECT_EQ(lay_out(db, carlito, texts[i], direction, shared), lay_out(db, carlito, texts[i], direction, fresh))
          << texts[i];
    }
}

// Workspaces made on several threads at the same moment (the first ones of
// the process among them) iterate as one made alone afterwards.
TEST(LayoutWorkspace, WorkspacesMadeOnSeveralThreadsAtOnceAgree) {
  const std::vector<std::string> texts = {
      "Hello world, a (bracketed) word and e\u0301a\u0308 marks.",
      "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E07\u0E48\u0E32\u0E22 ab",
      "\u4E2D\u6587\uFF0C\u300C\u4E16\u754C\u300D\u3002 \U0001F1EB\U0001F1F7!"};
  struct Segments {
    std::vector<std::size_t> graphemes, lines, opportunities;
    bool operator==(const Segments&) const = default;
  };
  const auto segment_all = [&](LayoutWorkspace& workspace) {
    std::vector<Segments> out;
    for (const std::string& text : texts)
      out.push_back({grapheme_boundaries(text, workspace), line_break_positions(text, workspace),
                     paragraph_break_opportunities(text, workspace)});
    return out;
  };
  constexpr int kThreads = 6;
  std::vector<std::vector<Segments>> found(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        LayoutWorkspace workspace;
        found[t] = segment_all(workspace);
      });
  }
  LayoutWorkspace alone;
  const std::vector<Segments> expected = segment_all(alone);
  ASSERT_EQ(expected.size(), texts.size());
  EXPECT_EQ(expected[0].graphemes.size(), 46u);  // 45 clusters: each letter with its mark is one
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(found[t], expected) << "thread " << t;
}

}  // namespace
}  // namespace kavlo::text
