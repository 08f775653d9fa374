// Line breaking against body size: a text body of 10,000 paragraphs against
// one of 100, per paragraph, through break_lines with the built-in faces;
// and one paragraph of 10,000 words against one of 1,000, per word.
//
//   line_breaking_bench [ROUNDS]
//   line_breaking_bench --profile PARAGRAPHS ROUNDS  (breaks one body of
//                          PARAGRAPHS paragraphs, for a profiler)
//
// Paragraphs are three runs of Liberation Sans at 12, 14 and 18 pt, about 45
// words in all, drawn from a fixed vocabulary, every paragraph's text its
// own; they are broken at 400 pt. The runs are shaped before timing (the
// caller's itemisation makes them); the timing covers break_lines alone.
// Each measurement starts from a fresh font database whose shaping cache
// was filled by 1,000 other paragraphs, so both bodies meet the cache alike
// (its lookup grows with the entries it holds).
// Prints microseconds per paragraph (per word) for both sizes and the
// ratio large/small, the median of the rounds' ratios; the target is under
// 1.3 for both: the cost of a paragraph must not grow with the body, nor a
// word's with its paragraph.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_words.h"
#include "text/fonts/family_resolution.h"
#include "text/fonts/font_database.h"
#include "text/line_breaking.h"
#include "text/shaping.h"

namespace {

using namespace kavlo::text;
using Clock = std::chrono::steady_clock;

using kavlo::bench::kWordCount;
using kavlo::bench::kWords;

struct Body {
  std::vector<std::vector<InlineItem>> paragraphs;
  std::size_t words = 0;
};

FontDatabase make_database(FontId& font) {
  auto db = build_font_database({}, {});
  if (!db) std::exit(1);
  const auto id = resolve_font_family(*db, "Liberation Sans", false, false);
  if (!id) std::exit(1);
  font = *id;
  return std::move(*db);
}

TextRun shaped(const FontDatabase& db, FontId font, std::string text, double size) {
  const auto run = shape_text_run(db, font, text, size);
  if (!run) std::exit(1);
  TextRun out;
  out.text = std::move(text);
  out.glyph_ids = run->glyph_ids;
  out.advances = run->advances;
  out.width = run->total_advance;
  out.font = font;
  out.font_size = size;
  out.ascent = 0.9 * size;
  out.descent = 0.2 * size;
  return out;
}

// Paragraph `index` of a body: its own sequence of words, three runs.
std::vector<InlineItem> paragraph(const FontDatabase& db, FontId font, std::uint64_t index, std::size_t words,
                                  std::size_t& counted) {
  std::uint64_t state = index * 0x9E3779B97F4A7C15ULL + 12345;
  const double sizes[3] = {12, 14, 18};
  std::vector<InlineItem> items;
  std::size_t done = 0;
  for (int r = 0; r < 3; ++r) {
    std::string text;
    const std::size_t share = r < 2 ? words / 3 : words - done;
    for (std::size_t i = 0; i < share; ++i) {
      state ^= state >> 12;
      state ^= state << 25;
      state ^= state >> 27;
      text += kWords[(state * 2685821657736338717ULL >> 33) % kWordCount];
      text += ' ';
    }
    done += share;
    if (r == 2 && !text.empty()) text.pop_back();
    items.push_back(shaped(db, font, std::move(text), sizes[r]));
  }
  counted += words;
  return items;
}

Body make_body(const FontDatabase& db, FontId font, std::size_t paragraphs, std::size_t words, std::uint64_t seed) {
  Body body;
  for (std::size_t p = 0; p < paragraphs; ++p) body.paragraphs.push_back(paragraph(db, font, seed + p, words, body.words));
  return body;
}

ParagraphLayout layout() {
  ParagraphLayout l;
  l.wrap_width = 400;
  l.margin_left = 10;
  l.indent = 18;
  return l;
}

// Seconds to break every paragraph of the body once.
double break_body(const FontDatabase& db, const Body& body) {
  const ParagraphLayout l = layout();
  std::size_t lines = 0;
  const auto start = Clock::now();
  // The body is one layout call.
  LayoutWorkspace workspace;
  for (const auto& items : body.paragraphs) {
    auto out = break_lines(l, items, db, workspace);
    if (!out) std::exit(1);
    lines += out->size();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (lines < body.paragraphs.size()) std::exit(1);
  return seconds;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Paragraphs broken before a measurement: enough to fill the shaping cache
// (three whole-run entries per paragraph besides the words), so that the
// small body does not run with a cache emptier, and so quicker to search,
// than the large one.
constexpr std::size_t kWarmParagraphs = 1000;

// A fresh database with a full cache, and the body shaped in it.
struct Setup {
  FontId font = 0;
  FontDatabase db;
  Body body;
  Setup(std::size_t paragraphs, std::size_t words) : db(make_database(font)) {
    const Body warm = make_body(db, font, kWarmParagraphs, 45, 1u << 30);
    break_body(db, warm);
    body = make_body(db, font, paragraphs, words, 7);
  }
};

// Per-unit cost of a small and a large body, measured in turns.
struct SmallLarge {
  double small = 0;
  double large = 0;
  double ratio = 0;
};

SmallLarge measure(std::size_t small_paragraphs, std::size_t large_paragraphs, std::size_t small_words,
                   std::size_t large_words, bool per_word, int rounds) {
  std::vector<double> a, b, ratios;
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> round;
    for (int i = 0; i < 5; ++i) {
      Setup small(small_paragraphs, small_words);
      const double units = double(per_word ? small.body.words : small.body.paragraphs.size());
      round.push_back(break_body(small.db, small.body) / units);
    }
    Setup large(large_paragraphs, large_words);
    const double units = double(per_word ? large.body.words : large.body.paragraphs.size());
    b.push_back(break_body(large.db, large.body) / units);
    ratios.push_back(b.back() / median_of(round));
    a.insert(a.end(), round.begin(), round.end());
  }
  return {median_of(a), median_of(b), median_of(ratios)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--profile") {
    Setup setup(std::size_t(std::atoi(argv[2])), 45);
    for (int r = 0; r < std::atoi(argv[3]); ++r) break_body(setup.db, setup.body);
    return 0;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const SmallLarge body = measure(100, 10000, 45, 45, false, rounds);
  const SmallLarge words = measure(1, 1, 1000, 10000, true, rounds * 3);
  std::printf("break a paragraph:   100 paragraphs %8.2f us   10000 paragraphs %8.2f us   ratio %.2f (target < 1.3)\n",
              body.small * 1e6, body.large * 1e6, body.ratio);
  std::printf("break per word:     1000 words %8.3f us   10000 words %8.3f us   ratio %.2f (target < 1.3)\n",
              words.small * 1e6, words.large * 1e6, words.ratio);
  std::printf("\nfigure\tline breaking per paragraph, 10000 / 100 paragraphs\t%.2f\t< 1.3\n", body.ratio);
  std::printf("figure\tline breaking per word, 10000 / 1000 words in one paragraph\t%.2f\t< 1.3\n", words.ratio);
  return 0;
}
