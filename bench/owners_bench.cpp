// Owner bookkeeping against deck size: resolving a handle (the stale check
// and the path resolution every access makes) and reconciling and committing
// an edit that touches one slide, on a 10-slide and a 1,000-slide deck.
//
//   owners_bench [SMALL LARGE]
//
// Prints the cost of each on both decks and the ratio large/small; the
// target for both ratios is under 1.5 (the cost must not grow with the deck).
// Staging the edit (the engine's copy of the document) and releasing the
// replaced document afterwards are the engine's work and are not counted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/load.h"
#include "engine/presentation.h"
#include "generated_deck.h"
#include "typed_tree.h"
#include "owners/handles.h"
#include "owners/proofs.h"
#include "owners/resolve.h"
#include "owners/state.h"
#include "owners/transaction.h"

namespace {

using namespace kavlo;
using namespace kavlo::owners;
using Clock = std::chrono::steady_clock;

std::string text_shape(int id, const std::string& text, int paragraphs) {
  std::string body;
  for (int i = 0; i < paragraphs; ++i)
    body += "<a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" + text + "</a:t></a:r><a:r><a:t>more</a:t></a:r></a:p>";
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"s\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>" + body +
         "</p:txBody></p:sp>";
}

std::string slide_children(int n) {
  return text_shape(2, "Slide " + std::to_string(n), 1) + text_shape(3, "Point", 5) + text_shape(4, "Note", 2);
}

// Slides without the XML declaration, each with a title and two text boxes.
std::string generated_deck(int count) {
  std::vector<std::string> slides;
  for (int n = 1; n <= count; ++n)
    slides.push_back(test_support::slide_part(test_support::shape_tree(slide_children(n)),
                                              test_support::Declaration::Omitted));
  return test_support::deck_bytes(slides);
}

template <class T, class E>
T must(std::expected<T, E> r) {
  if (!r) {
    std::fprintf(stderr, "failed\n");
    std::exit(1);
  }
  return std::move(*r);
}

// The lower quartile: robust against a busy machine, unlike the mean.
double quartile(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 4];
}

struct Figures {
  double resolve_ns = 0;
  double reconcile_us = 0;
  double release_us = 0;
};

Figures measure(int slides) {
  auto state = must(initialize_owner_inventory(must(engine::open_package_bytes(generated_deck(slides)))));
  const int middle = slides / 2;
  OwnerPath run_path;
  run_path.add(SegmentKind::Slide, static_cast<std::uint64_t>(middle))
      .add(SegmentKind::Shape, 1)
      .add(SegmentKind::Paragraph, 3)
      .add(SegmentKind::Run, 1);
  const ElementHandle run = must(capture_handle_owner(*state, state->slide_inventory, run_path));

  Figures f;
  // Resolving: the check and the resolution of one run handle.
  std::vector<double> rounds;
  const int iterations = 20000;
  for (int round = 0; round < 15; ++round) {
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (int i = 0; i < iterations; ++i) {
      if (!check_handle(*state, run, "run").has_value()) std::exit(1);
      const auto r = resolve_owner_path(*state, run);
      sink += r ? r->path.size() : 0;
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / iterations;
    if (sink == 0) std::exit(1);
    rounds.push_back(ns);
  }
  f.resolve_ns = quartile(rounds);

  // An edit of one slide: a shape appended or removed (a structural edit). Staging is
  // not timed; snapshot, reconciliation and commit are.
  std::vector<double> edits;
  std::vector<double> releases;
  std::vector<bool> extended(static_cast<std::size_t>(slides), false);
  for (int i = 0; i < 101; ++i) {
    engine::Presentation staged = engine::clone_document(*state->document);
    const auto index = static_cast<std::size_t>((middle + i % 10) % slides);
    pml::GroupShape& tree = staged.slides[index].slide.mut().common_data.shape_tree;
    // The slide gains a shape, or loses the one it gained last time, so
    // that slides stay the same size however often they are edited.
    const int n = static_cast<int>(index) + 1;
    const bool removing = extended[index];
    tree = test_support::typed_tree(
        test_support::shape_tree(slide_children(n) + (removing ? "" : text_shape(10, "added", 1))));
    extended[index] = !removing;
    OwnerPath slide;
    slide.add(SegmentKind::Slide, index);
    const auto start = Clock::now();
    OwnerProofs proofs = removing ? collect_removal_proofs(state->owners, slide, 3) : snapshot_owner_proofs(state->owners);
    auto prepared = reconcile_owner_inventory(*state, staged, removing ? "ShapeCollection.remove" : "ShapeCollection.add_shape", proofs);
    if (!prepared) {
      std::fprintf(stderr, "%s\n", prepared.error().message.c_str());
      std::exit(1);
    }
    auto replaced = commit_owner_publication(*state, std::move(staged), std::move(*prepared));
    if (!replaced) std::exit(1);
    const auto committed = Clock::now();
    *replaced = engine::Presentation{};  // the engine releasing the old document
    releases.push_back(std::chrono::duration<double, std::micro>(Clock::now() - committed).count());
    edits.push_back(std::chrono::duration<double, std::micro>(committed - start).count());
  }
  f.reconcile_us = quartile(edits);
  f.release_us = quartile(releases);
  if (!check_handle(*state, run, "run").has_value()) std::exit(1);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int small = argc > 2 ? std::atoi(argv[1]) : 10;
  const int large = argc > 2 ? std::atoi(argv[2]) : 1000;
  const Figures a = measure(small);
  const Figures b = measure(large);
  std::printf("resolve a handle:        %5d slides %8.1f ns   %5d slides %8.1f ns   ratio %.2f (target < 1.5)\n",
              small, a.resolve_ns, large, b.resolve_ns, b.resolve_ns / a.resolve_ns);
  std::printf("reconcile+commit 1 slide: %5d slides %8.2f us   %5d slides %8.2f us   ratio %.2f (target < 1.5)\n",
              small, a.reconcile_us, large, b.reconcile_us, b.reconcile_us / a.reconcile_us);
  std::printf("(not counted: the engine releasing the replaced document, %.2f us and %.2f us)\n", a.release_us,
              b.release_us);
  // The figures with their targets, in the form bench/run_all.sh collects.
  std::printf("\nfigure\towners resolve a handle, %d / %d slides\t%.2f\t< 1.5\n", large, small,
              b.resolve_ns / a.resolve_ns);
  std::printf("figure\towners reconcile+commit 1 slide, %d / %d slides\t%.2f\t< 1.5\n", large, small,
              b.reconcile_us / a.reconcile_us);
  return 0;
}
