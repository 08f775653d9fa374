// Text drawing cost per word: a text body of 5,000 words against one of
// 50, laid out as a text shape draws it (paragraph preparation, run fonts,
// line breaking, bidi reordering, alignment and page items), each on a
// fresh font database made before the clock starts. Two shapes of body:
// one paragraph of all the words, and paragraphs of 50 words each.
//
//   text_render_bench [--rounds N]
//
// Prints the per-word ratio of each shape (median over the rounds); the
// bar is under 1.3.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_words.h"
#include "render/text_item.h"
#include "scene/prepared_text.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"

namespace {

using namespace kavlo;
using Clock = std::chrono::steady_clock;

std::string words(std::size_t first, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += bench::kWords[(first + i * 7) % bench::kWordCount];
  }
  return out;
}

scene::PreparedParagraph paragraph(std::string text) {
  scene::RunStyle style;
  style.size = 18;
  style.latin = "Liberation Sans";
  scene::PreparedParagraph p;
  p.end_style = style;
  p.items.push_back(scene::PreparedRun{style, std::move(text)});
  return p;
}

scene::PreparedTextBody body(std::size_t word_count, std::size_t per_paragraph) {
  scene::PreparedTextBody b;
  for (std::size_t first = 0; first < word_count; first += per_paragraph)
    b.paragraphs.push_back(paragraph(words(first, std::min(per_paragraph, word_count - first))));
  return b;
}

double seconds_for(const scene::PreparedTextBody& b) {
  auto db = text::build_font_database({}, {});
  if (!db) {
    std::fprintf(stderr, "font database: %s\n", db.error().message.c_str());
    std::exit(1);
  }
  text::LayoutWorkspace workspace;
  const auto start = Clock::now();
  auto laid = render::layout_text_body(*db, workspace, scene::PageRect{0, 0, 600, 1e9}, b, 1, {});
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!laid) {
    std::fprintf(stderr, "layout: %s\n", laid.error().message.c_str());
    std::exit(1);
  }
  return seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  constexpr std::size_t kSmall = 50, kLarge = 5000;
  struct Shape {
    const char* name;
    std::size_t per_paragraph;
  };
  const Shape shapes[] = {{"one paragraph", kLarge}, {"paragraphs of 50 words", 50}};
  bool ok = true;
  for (const Shape& shape : shapes) {
    const scene::PreparedTextBody small = body(kSmall, std::min(shape.per_paragraph, kSmall));
    const scene::PreparedTextBody large = body(kLarge, shape.per_paragraph);
    seconds_for(small);  // warm the process (ICU iterators, allocator)
    std::vector<double> ratios;
    double small_s = 0, large_s = 0;
    for (int r = 0; r < rounds; ++r) {
      // The small body is timed over enough repetitions to be measurable.
      double s = 0;
      for (int k = 0; k < 20; ++k) s += seconds_for(small);
      s /= 20;
      const double l = seconds_for(large);
      small_s += s;
      large_s += l;
      ratios.push_back((l / kLarge) / (s / kSmall));
    }
    const double ratio = median(ratios);
    std::printf("%-24s %6zu words %9.3f ms, %4zu words %7.3f ms; per word ratio %.2f (bar < 1.3)\n", shape.name,
                kLarge, 1e3 * large_s / rounds, kSmall, 1e3 * small_s / rounds, ratio);
    ok = ok && ratio < 1.3;
  }
  return ok ? 0 : 1;
}
