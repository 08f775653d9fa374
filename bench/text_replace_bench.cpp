// Text equality and the proofs of a text replacement against size.
//
//   text_replace_bench
//
// Figures, each the ratio large/small in one run:
// - collect_changed_text_owners after a replacement that changed one slide
//   (given the slides it changed), on a 1,000-slide against a 10-slide deck
//   (target at most 1.5), with the walk over every part beside it;
// - text_bodies_equal of a body with itself (one shared record), 10,000
//   against 10 paragraphs (target at most 1.5); and, for information, of
//   two separate copies, which walks every paragraph.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dml/text/equal.h"
#include "dml/text/read_support.h"
#include "dml/text/text_body.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/text/replace_text.h"
#include "generated_deck.h"
#include "owners/proofs.h"
#include "owners/state.h"
#include "typed_tree.h"

namespace {

using namespace kavlo;
using Clock = std::chrono::steady_clock;

template <class T, class E>
T must(std::expected<T, E> r) {
  if (!r) {
    std::fprintf(stderr, "failed\n");
    std::exit(1);
  }
  return std::move(*r);
}

double quartile(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 4];
}

template <class F>
double time_us(F&& f, int repetitions) {
  std::vector<double> samples;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = Clock::now();
    f();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return quartile(samples);
}

std::string text_shape(int id, const std::string& text) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"s\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r>"
         "<a:rPr lang=\"en-US\"/><a:t>" + text + "</a:t></a:r></a:p></p:txBody></p:sp>";
}

std::string generated_deck(int count) {
  std::vector<std::string> slides;
  for (int n = 1; n <= count; ++n)
    slides.push_back(test_support::slide_part(
        test_support::shape_tree(text_shape(2, "Slide " + std::to_string(n)) + text_shape(3, "Point")),
        test_support::Declaration::Omitted));
  return test_support::deck_bytes(slides);
}

struct ProofTimes {
  double touched = 0;  // given the slides the replacement changed
  double walk = 0;     // visiting every part, for comparison
};

ProofTimes proofs_us(int slides) {
  auto state = must(owners::initialize_owner_inventory(must(engine::open_package_bytes(generated_deck(slides)))));
  engine::Presentation staged = engine::clone_document(*state->document);
  // "Slide 5" of 10 and "Slide 500" of 1,000 name one slide each.
  std::vector<std::size_t> touched;
  const auto count =
      must(engine::replace_text_in_slides(staged, "Slide " + std::to_string(slides / 2), "Changed", &touched));
  if (count != 1) std::exit(1);
  // As Presentation.replace_text does: the proofs visit the slides the
  // replacement reported as changed.
  ProofTimes out;
  out.touched = time_us([&] { must(owners::collect_changed_text_owners(*state, staged, touched)); }, 201);
  out.walk = time_us([&] { must(owners::collect_changed_text_owners(*state, staged)); }, 201);
  return out;
}

dml::text::TextBody body_of(int paragraphs) {
  std::string xml = "<p:txBody><a:bodyPr/><a:lstStyle/>";
  for (int i = 0; i < paragraphs; ++i) xml += "<a:p><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>text</a:t></a:r></a:p>";
  xml += "</p:txBody>";
  const dml::text::Bindings scope({{"a", std::string(dml::text::kDrawingMlNamespace)},
                                   {"p", std::string(dml::text::kPresentationMlNamespace)}});
  return must(dml::text::read_text_body(xml, "txBody", scope));
}

}  // namespace

int main() {
  const ProofTimes small_proofs = proofs_us(10);
  const ProofTimes large_proofs = proofs_us(1000);
  std::printf("collect_changed_text_owners: 10 slides %.1f us, 1000 slides %.1f us\n", small_proofs.touched,
              large_proofs.touched);
  std::printf("  visiting every part instead: 10 slides %.1f us, 1000 slides %.1f us (%.2f)\n", small_proofs.walk,
              large_proofs.walk, large_proofs.walk / small_proofs.walk);
  std::printf("figure\tcollect_changed_text_owners, 1000 / 10 slides\t%.2f\t<= 1.5\n",
              large_proofs.touched / small_proofs.touched);

  const auto small = body_of(10);
  const auto large = body_of(10000);
  const auto large_copy = large;
  volatile bool sink = false;
  const double shared_small = time_us([&] { sink = dml::text::text_bodies_equal(small, small); }, 201);
  const double shared_large = time_us([&] { sink = dml::text::text_bodies_equal(large, large); }, 201);
  const double copies_large = time_us([&] { sink = dml::text::text_bodies_equal(large, large_copy); }, 21);
  (void)sink;
  std::printf("text_bodies_equal shared: 10 paragraphs %.3f us, 10000 paragraphs %.3f us; copies at 10000 %.1f us\n",
              shared_small, shared_large, copies_large);
  std::printf("figure\ttext_bodies_equal of a shared body, 10000 / 10 paragraphs\t%.2f\t<= 1.5\n",
              shared_large / std::max(shared_small, 1e-3));
  return 0;
}
