// Slide additions, notes edits and header/footer edits on a generated deck
// against opening the same deck, measured in the same run.
//
//   slide_edits_bench [SLIDES]
//   slide_edits_bench --profile-add ROUNDS | --profile-notes ROUNDS
//
// The profile modes only repeat one edit on the 200-slide deck, for perf.
//
// Targets: adding a slide (stage, add, publish), giving one slide notes text,
// one slide's header and footer and a whole-deck header/footer edit each
// under a tenth of opening for a 200-slide deck; the header/footer edit grows linearly with the slides
// (1,000 slides under 15 times 100 slides).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/slides/add_slide.h"
#include "engine/slides/header_footer.h"
#include "engine/document/load.h"
#include "engine/slides/notes_slides.h"
#include "engine/document/presentation.h"
#include "engine/slides/slide_header_footer.h"
#include "generated_deck.h"

namespace {

using namespace kavlo;
using Clock = std::chrono::steady_clock;

std::string generated_deck(int count) {
  std::vector<std::string> slides;
  for (int n = 1; n <= count; ++n)
    slides.push_back(test_support::slide_part(test_support::shape_tree(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title 1\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"title\"/></p:nvPr>"
        "</p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>Slide " +
        std::to_string(n) + "</a:t></a:r></a:p></p:txBody></p:sp>")));
  return test_support::deck_bytes(slides);
}

double best_ms(int runs, const std::function<void()>& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

template <class T>
T must(std::expected<T, engine::KavloError> r) {
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().message().c_str());
    std::exit(1);
  }
  return std::move(*r);
}
void must(std::expected<void, engine::KavloError> r) {
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().message().c_str());
    std::exit(1);
  }
}

struct Figures {
  double open_ms, add_ms, notes_ms, header_footer_ms, slide_header_footer_ms;
};

Figures measure(int slides) {
  const base::SharedBytes shared(generated_deck(slides));
  Figures f{};
  f.open_ms = best_ms(5, [&] { must(engine::open_package_bytes(shared)); });
  // Each edit is timed on a deck that has had one edit already, as a
  // session's later edits are.
  auto warmed = [&] {
    engine::Presentation live = must(engine::open_package_bytes(shared));
    must(engine::add_notes_slide(live, 0, "warm"));
    return live;
  };
  engine::Presentation live = warmed();
  std::size_t position = 0;
  f.add_ms = best_ms(5, [&] { must(engine::add_slide_at(live, 1, position++)); });
  live = warmed();
  std::size_t slide = 1;
  f.notes_ms = best_ms(5, [&] { must(engine::add_notes_slide(live, slide++, "Speaker notes")); });
  live = warmed();
  engine::HeaderFooterRequest one;
  one.footer = "Footer";
  one.slide_number = true;
  slide = 1;
  f.slide_header_footer_ms = best_ms(5, [&] { must(engine::set_header_footer_field(live, slide++, one)); });
  f.header_footer_ms = 1e300;
  for (int k = 0; k < 3; ++k) {
    live = warmed();
    engine::HeaderFooterRequest request;
    request.slide_number = true;
    request.footer = "Footer " + std::to_string(k);
    f.header_footer_ms = std::min(f.header_footer_ms, best_ms(1, [&] {
                                    must(engine::set_header_footer(live, request, true));
                                  }));
  }
  return f;
}

// Repeats one edit on a 200-slide deck, for a profiler.
int profile(std::string_view mode, int rounds) {
  const base::SharedBytes shared(generated_deck(200));
  engine::Presentation live = must(engine::open_package_bytes(shared));
  must(engine::add_notes_slide(live, 0, "warm"));
  for (int i = 0; i < rounds; ++i) {
    if (mode == "--profile-add") {
      must(engine::add_slide_at(live, 1, static_cast<std::size_t>(i) % 200));
    } else {
      const std::size_t slide = static_cast<std::size_t>(i) % 199 + 1;
      if (i > 0 && slide == 1) {
        live = must(engine::open_package_bytes(shared));
        must(engine::add_notes_slide(live, 0, "warm"));
      }
      must(engine::add_notes_slide(live, slide, "Speaker notes"));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && (std::string_view(argv[1]) == "--profile-add" || std::string_view(argv[1]) == "--profile-notes"))
    return profile(argv[1], std::atoi(argv[2]));
  const int slides = argc > 1 ? std::atoi(argv[1]) : 200;
  const Figures f = measure(slides);
  std::printf("deck: %d slides\n", slides);
  std::printf("open:                      %8.2f ms\n", f.open_ms);
  std::printf("add_slide_at:              %8.2f ms  = %.3f of opening (target < 0.1)\n", f.add_ms,
              f.add_ms / f.open_ms);
  std::printf("notes text (new notes):    %8.2f ms  = %.3f of opening (target < 0.1)\n", f.notes_ms,
              f.notes_ms / f.open_ms);
  std::printf("header/footer (one slide):  %8.2f ms  = %.3f of opening (target < 0.1)\n", f.slide_header_footer_ms,
              f.slide_header_footer_ms / f.open_ms);
  std::printf("set_header_footer (deck):  %8.2f ms  = %.3f of opening\n", f.header_footer_ms,
              f.header_footer_ms / f.open_ms);
  const Figures small = measure(100);
  const Figures large = measure(1000);
  std::printf("set_header_footer 1000/100 slides: %.2f (target < 15)\n",
              large.header_footer_ms / small.header_footer_ms);
  std::printf("figure\tadd_slide_at / opening, %d slides\t%.3f\t< 0.1\n", slides, f.add_ms / f.open_ms);
  std::printf("figure\tnew notes with text / opening, %d slides\t%.3f\t< 0.1\n", slides, f.notes_ms / f.open_ms);
  std::printf("figure\tone slide's header and footer / opening, %d slides\t%.3f\t< 0.1\n", slides,
              f.slide_header_footer_ms / f.open_ms);
  std::printf("figure\tset_header_footer, 1000 / 100 slides\t%.2f\t< 15\n",
              large.header_footer_ms / small.header_footer_ms);
  return 0;
}
