// Owner bookkeeping against deck size: resolving a handle (the stale check
// and the path resolution every access makes) and reconciling and committing
// an edit that touches one slide, on a 10-slide and a 1,000-slide deck; and
// building the owners of a slide of 100 and of 10,000 shapes, per shape.
//
//   owners_bench [SMALL LARGE]
//   owners_bench --build-owners SHAPES ROUNDS
//     (building the owners of the one-slide deck of SHAPES shapes alone, for
//     a profiler: prints the time per shape)
//
// Prints the cost of each on both decks and the ratio large/small, the two
// decks timed in turns, sample by sample; the target for every ratio is
// under 1.5 (the cost must not grow with the deck, nor a shape's with its
// slide). Staging the edit (the engine's copy of the document) and releasing
// the replaced document afterwards are the engine's work and are not counted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/document/load.h"
#include "engine/document/presentation.h"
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

// One deck's owners, with the two operations timed on it: resolving a run
// handle and an edit of one slide. The two decks' samples are taken in turns
// (see `measure`), so that both sides of each ratio meet the same load.
class DeckOwners {
 public:
  explicit DeckOwners(int slides)
      : slides_(slides),
        state_(must(initialize_owner_inventory(must(engine::open_package_bytes(generated_deck(slides)))))),
        extended_(static_cast<std::size_t>(slides), false) {
    OwnerPath run_path;
    run_path.add(SegmentKind::Slide, static_cast<std::uint64_t>(slides / 2))
        .add(SegmentKind::Shape, 1)
        .add(SegmentKind::Paragraph, 3)
        .add(SegmentKind::Run, 1);
    run_ = must(capture_handle_owner(*state_, state_->slide_inventory, run_path));
  }

  // Nanoseconds per check and resolution of the run handle, over a round of
  // `iterations`.
  double resolve_ns(int iterations) const {
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (int i = 0; i < iterations; ++i) {
      if (!check_handle(*state_, run_, "run").has_value()) std::exit(1);
      const auto r = resolve_owner_path(*state_, run_);
      sink += r ? r->path.size() : 0;
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / iterations;
    if (sink == 0) std::exit(1);
    return ns;
  }

  // Edit `i` of one slide: a shape appended or removed (a structural edit).
  // Staging is not timed; snapshot, reconciliation and commit are (the
  // first microseconds), and apart from them the release of the replaced
  // document (the second).
  std::pair<double, double> edit_us(int i) {
    engine::Presentation staged = engine::clone_document(*state_->document);
    const auto index = static_cast<std::size_t>((slides_ / 2 + i % 10) % slides_);
    pml::GroupShape& tree = staged.slides[index].slide.mut().common_data.shape_tree;
    // The slide gains a shape, or loses the one it gained last time, so
    // that slides stay the same size however often they are edited.
    const int n = static_cast<int>(index) + 1;
    const bool removing = extended_[index];
    tree = test_support::typed_tree(
        test_support::shape_tree(slide_children(n) + (removing ? "" : text_shape(10, "added", 1))));
    extended_[index] = !removing;
    OwnerPath slide;
    slide.add(SegmentKind::Slide, index);
    const auto start = Clock::now();
    OwnerProofs proofs = removing ? collect_removal_proofs(state_->owners, slide, 3) : snapshot_owner_proofs(state_->owners);
    auto prepared =
        reconcile_owner_inventory(*state_, staged, removing ? "ShapeCollection.remove" : "ShapeCollection.add_shape", proofs);
    if (!prepared) {
      std::fprintf(stderr, "%s\n", prepared.error().message.c_str());
      std::exit(1);
    }
    auto replaced = commit_owner_publication(*state_, std::move(staged), std::move(*prepared));
    if (!replaced) std::exit(1);
    const auto committed = Clock::now();
    *replaced = engine::Presentation{};  // the engine releasing the old document
    const double release = std::chrono::duration<double, std::micro>(Clock::now() - committed).count();
    return {std::chrono::duration<double, std::micro>(committed - start).count(), release};
  }

  // Whether the run handle survived the edits (none touched its slide's run).
  bool run_valid() const { return check_handle(*state_, run_, "run").has_value(); }

 private:
  int slides_;
  std::unique_ptr<PresentationState> state_;
  std::vector<bool> extended_;
  ElementHandle run_;
};

struct Figures {
  double resolve_ns = 0;
  double reconcile_us = 0;
  double release_us = 0;
};

// The figures of both decks, each sample of the small deck followed by the
// same sample of the large one; each figure is the lower quartile of its
// samples.
std::pair<Figures, Figures> measure(int small_slides, int large_slides) {
  DeckOwners small(small_slides), large(large_slides);
  std::vector<double> resolve[2], edits[2], releases[2];
  DeckOwners* decks[2] = {&small, &large};
  for (int round = 0; round < 15; ++round)
    for (int d = 0; d < 2; ++d) resolve[d].push_back(decks[d]->resolve_ns(20000));
  for (int i = 0; i < 101; ++i)
    for (int d = 0; d < 2; ++d) {
      const auto [edit, release] = decks[d]->edit_us(i);
      edits[d].push_back(edit);
      releases[d].push_back(release);
    }
  if (!small.run_valid() || !large.run_valid()) std::exit(1);
  Figures f[2];
  for (int d = 0; d < 2; ++d) f[d] = {quartile(resolve[d]), quartile(edits[d]), quartile(releases[d])};
  return {f[0], f[1]};
}

// Building the owners of a deck whose one slide holds `shapes` text boxes:
// the owner inventory made from the opened document (every part's block
// read from its shape tree, tokens minted, the token index filled), less
// that of the same deck with an empty slide, so that the template's layouts
// and masters are not counted. Each measurement builds both, one right
// after the other on fresh staging copies of the opened documents.
class OwnerBuild {
 public:
  explicit OwnerBuild(int shapes) : shapes_(shapes), empty_(opened(0)), full_(opened(shapes)) {}

  // Seconds per shape of one measurement.
  double per_shape() const { return (build(full_, shapes_) - build(empty_, 0)) / shapes_; }

 private:
  static engine::Presentation opened(int count) {
    std::string children;
    for (int i = 0; i < count; ++i) children += text_shape(i + 2, "Shape " + std::to_string(i), 1);
    return must(engine::open_package_bytes(test_support::deck_bytes(
        {test_support::slide_part(test_support::shape_tree(children), test_support::Declaration::Omitted)})));
  }
  static double build(const engine::Presentation& document, int count) {
    engine::Presentation copy = engine::clone_document(document);
    const auto start = Clock::now();
    auto state = initialize_owner_inventory(std::move(copy));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!state || (*state)->owners.record_count() < static_cast<std::size_t>(count)) std::exit(1);
    return seconds;
  }

  int shapes_;
  engine::Presentation empty_;
  engine::Presentation full_;
};

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds per shape for `shapes` shapes: the median of `rounds` measurements.
double owners_per_shape(int shapes, int rounds) {
  const OwnerBuild build(shapes);
  std::vector<double> v;
  for (int r = 0; r < rounds; ++r) v.push_back(build.per_shape());
  return median_of(v);
}

// Seconds per shape for 100 and for 10,000 shapes, measured in turns (ten
// of the small slide, then one of the large) so that both meet the same
// load on a shared machine. Each time is the median of its measurements;
// the ratio is the median of the rounds' ratios (the large slide's time over
// the median of the small one's in that round), so that a change of load
// meets both sizes of a round alike rather than deciding their ratio.
struct SmallLarge {
  double small = 0;
  double large = 0;
  double ratio = 0;
};

SmallLarge owners_per_shape_small_large(int rounds) {
  const OwnerBuild small(100);
  const OwnerBuild large(10000);
  std::vector<double> a, b, ratios;
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> round;
    for (int i = 0; i < 10; ++i) round.push_back(small.per_shape());
    b.push_back(large.per_shape());
    ratios.push_back(b.back() / median_of(round));
    a.insert(a.end(), round.begin(), round.end());
  }
  return {median_of(a), median_of(b), median_of(ratios)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "--build-owners") {
    std::printf("%.1f ns per shape\n", owners_per_shape(std::atoi(argv[2]), std::atoi(argv[3])) * 1e9);
    return 0;
  }
  const int small = argc > 2 ? std::atoi(argv[1]) : 10;
  const int large = argc > 2 ? std::atoi(argv[2]) : 1000;
  const auto [a, b] = measure(small, large);
  std::printf("resolve a handle:        %5d slides %8.1f ns   %5d slides %8.1f ns   ratio %.2f (target < 1.5)\n",
              small, a.resolve_ns, large, b.resolve_ns, b.resolve_ns / a.resolve_ns);
  std::printf("reconcile+commit 1 slide: %5d slides %8.2f us   %5d slides %8.2f us   ratio %.2f (target < 1.5)\n",
              small, a.reconcile_us, large, b.reconcile_us, b.reconcile_us / a.reconcile_us);
  std::printf("(not counted: the engine releasing the replaced document, %.2f us and %.2f us)\n", a.release_us,
              b.release_us);
  const SmallLarge build = owners_per_shape_small_large(41);
  std::printf("build owners per shape:    100 shapes %8.1f ns   10000 shapes %8.1f ns   ratio %.2f (target < 1.5)\n",
              build.small * 1e9, build.large * 1e9, build.ratio);
  // The figures with their targets, in the form bench/run_all.sh collects.
  std::printf("\nfigure\towners resolve a handle, %d / %d slides\t%.2f\t< 1.5\n", large, small,
              b.resolve_ns / a.resolve_ns);
  std::printf("figure\towners reconcile+commit 1 slide, %d / %d slides\t%.2f\t< 1.5\n", large, small,
              b.reconcile_us / a.reconcile_us);
  std::printf("figure\towners build per shape, 10000 / 100 shapes\t%.2f\t< 1.5\n", build.ratio);
  return 0;
}
