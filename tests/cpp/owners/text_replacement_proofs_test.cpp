// The proofs of a deck-wide text replacement, end to end: a replacement run
// by the engine on a staged copy retires exactly the text it changed, and a
// body rewritten with the same content (other bytes) counts as unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/text/replace_text.h"
#include "owner_fixture.h"
#include "owners/allocation_fault.h"
#include "owners/proofs.h"

namespace text_replacement_proofs_test {

namespace {

using namespace owner_fixture;

bool stale(const PresentationState& state, const ElementHandle& h) { return !check(state, h).empty(); }

std::string replace_shape(std::string_view id, std::string_view text) { return sp(id, {"r"}, text); }

TEST(TextReplacementProofs, OnlyChangedBodiesRetire) {
  auto state = state_of({replace_shape("2", "{{n}}") + replace_shape("3", "keep"), replace_shape("4", "keep")});
  const ElementHandle changed_run = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle changed_text =
      capture(*state, path({{S, 0}, {SH, 0}}), CaptureOptions{true, ScopeKind::Text, false});
  const ElementHandle shape = capture(*state, path({{S, 0}, {SH, 0}}));
  const ElementHandle same_run = capture(*state, path({{S, 0}, {SH, 1}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle other_slide = capture(*state, path({{S, 1}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  auto staged = stage(*state);
  auto count = engine::replace_text_in_slides(staged, "{{n}}", "Ann");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, 1u);
  auto proofs = collect_changed_text_owners(*state, staged);
  ASSERT_TRUE(proofs.has_value());
  ASSERT_EQ(commit(*state, std::move(staged), "Presentation.replace_text", *proofs), "");
  EXPECT_TRUE(stale(*state, changed_run));
  EXPECT_TRUE(stale(*state, changed_text));
  EXPECT_FALSE(stale(*state, shape));
  EXPECT_FALSE(stale(*state, same_run));
  EXPECT_FALSE(stale(*state, other_slide));
}

// Changes on many slides retire, on each slide, the text of exactly the
// bodies that changed there.
TEST(TextReplacementProofs, ChangesOnSeveralSlidesRetireTheirOwnText) {
  auto state = state_of({replace_shape("2", "{{n}}") + replace_shape("3", "keep"), replace_shape("2", "{{n}}"),
                         replace_shape("2", "keep") + replace_shape("3", "{{n}}")});
  const ElementHandle first = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle first_kept = capture(*state, path({{S, 0}, {SH, 1}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle second = capture(*state, path({{S, 1}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle third_kept = capture(*state, path({{S, 2}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle third = capture(*state, path({{S, 2}, {SH, 1}, {PARA, 0}}));
  auto staged = stage(*state);
  auto count = engine::replace_text_in_slides(staged, "{{n}}", "Ann");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, 3u);
  auto proofs = collect_changed_text_owners(*state, staged);
  ASSERT_TRUE(proofs.has_value());
  ASSERT_EQ(commit(*state, std::move(staged), "Presentation.replace_text", *proofs), "");
  EXPECT_TRUE(stale(*state, first));
  EXPECT_FALSE(stale(*state, first_kept));
  EXPECT_TRUE(stale(*state, second));
  EXPECT_FALSE(stale(*state, third_kept));
  EXPECT_TRUE(stale(*state, third));
}

// Replacing text back and forth mints new ids at every publication; the
// token index keeps room for the live owners only, so that a long session
// of edits does not grow it without bound, and every live owner is still
// found by its id. An untouched slide's owners stay found throughout.
TEST(TextReplacementProofs, RepeatedPublicationsKeepTheTokenIndexBounded) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += replace_shape(std::to_string(2 + i), "{{a}} and {{a}}");
  auto state = state_of({many, replace_shape("2", "keep")});
  const ElementHandle kept = capture(*state, path({{S, 1}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const std::uint64_t first_generation = state->counter.generation;
  std::size_t most_chunks = 0;
  for (int round = 0; round < 200; ++round) {
    // A handle to the first run of every shape, which the replacement
    // below retires: each round makes and mints those records anew.
    std::vector<ElementHandle> handles;
    for (std::size_t shape = 0; shape < 40; ++shape)
      handles.push_back(capture(*state, path({{S, 0}, {SH, shape}, {PARA, 0}, {RUN, 0}})));
    auto staged = stage(*state);
    const bool forth = round % 2 == 0;
    auto count = engine::replace_text_in_slides(staged, forth ? "{{a}}" : "{{b}}", forth ? "{{b}}" : "{{a}}");
    ASSERT_TRUE(count.has_value());
    ASSERT_EQ(*count, 80u);
    auto proofs = collect_changed_text_owners(*state, staged);
    ASSERT_TRUE(proofs.has_value());
    ASSERT_EQ(commit(*state, std::move(staged), "Presentation.replace_text", *proofs), "");
    most_chunks = std::max(most_chunks, state->owners.owner_index().held_chunks());
    for (const ElementHandle& h : handles) EXPECT_TRUE(stale(*state, h));
  }
  // Far more ids were minted than a few chunks hold.
  EXPECT_GT(state->counter.generation - first_generation, 20000u);
  EXPECT_LE(most_chunks, 4u);
  EXPECT_FALSE(stale(*state, kept));
  state->owners.view().for_each([&](const RecordRef& r) {
    const auto found = state->owners.find_owner(r.record().owner_id);
    ASSERT_TRUE(found.has_value()) << debug_path(r.path());
    EXPECT_EQ(found->path(), r.path());
  });
}

void expect_same_proofs(const OwnerProofs& a, const OwnerProofs& b) {
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(a.parts[k], b.parts[k]) << k;
  EXPECT_EQ(a.owners, b.owners);
}

// Given the slides a replacement reported as changed, the proofs visit
// those slides alone and come out as the walk over every part gives them;
// a staged change the list does not cover (a layout) falls back to that
// walk.
TEST(TextReplacementProofs, TouchedSlidesGiveTheProofsOfTheFullWalk) {
  struct Case {
    std::string needle;
    std::uint64_t count;
    std::vector<std::size_t> touched;
  };
  const Case cases[] = {
      {"{{n}}", 3, {0, 1, 3}},
      {"{{m}}", 1, {2}},
      {"keep", 2, {0, 2}},
      {"absent", 0, {}},
  };
  for (const Case& c : cases) {
    auto state = state_of({replace_shape("2", "{{n}}") + replace_shape("3", "keep"), replace_shape("2", "{{n}}"),
                           replace_shape("2", "keep") + replace_shape("3", "{{m}}"), replace_shape("2", "{{n}}")});
    auto staged = stage(*state);
    std::vector<std::size_t> touched;
    auto count = engine::replace_text_in_slides(staged, c.needle, "Ann", &touched);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, c.count) << c.needle;
    EXPECT_EQ(touched, c.touched) << c.needle;
    auto full = collect_changed_text_owners(*state, staged);
    auto visited = collect_changed_text_owners(*state, staged, touched);
    ASSERT_TRUE(full.has_value() && visited.has_value());
    expect_same_proofs(*full, *visited);
    // The touched slides' list names exactly the slides without a part
    // proof; every other slide's proof keeps its place.
    ASSERT_TRUE(visited->slides_without_part_proof.has_value());
    std::vector<std::size_t> without;
    const auto& slide_parts = visited->parts[0];
    for (std::size_t i = 0; i < slide_parts.size(); ++i) {
      if (slide_parts[i] == kNoPartProof) without.push_back(i);
      else EXPECT_EQ(slide_parts[i], i);
    }
    EXPECT_EQ(*visited->slides_without_part_proof, without) << c.needle;
    // Repeats and any order are taken as the same set.
    std::vector<std::size_t> shuffled(touched.rbegin(), touched.rend());
    shuffled.insert(shuffled.end(), touched.begin(), touched.end());
    auto again = collect_changed_text_owners(*state, staged, shuffled);
    ASSERT_TRUE(again.has_value());
    expect_same_proofs(*full, *again);
  }
}

// The staged scans two collections kept: the same slides, and scans of the
// same models with the same content.
void expect_same_staged_scans(const OwnerProofs& a, const OwnerProofs& b) {
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_EQ(a.staged_scans[k].size(), b.staged_scans[k].size()) << k;
    for (const auto& [index, kept] : a.staged_scans[k]) {
      ASSERT_TRUE(b.staged_scans[k].contains(index)) << k << " " << index;
      const auto& other = b.staged_scans[k].at(index);
      EXPECT_TRUE(kept.model.shares_with(other.model)) << k << " " << index;
      ASSERT_TRUE(kept.scan && other.scan);
      EXPECT_TRUE(*kept.scan == *other.scan) << k << " " << index;
    }
  }
}

// The proofs collected through `prover`, which it leaves empty, after
// checking them against those collected after the run without it: the same
// proofs, the same slides without a part proof and the same kept scans.
std::optional<OwnerProofs> proofs_through(const PresentationState& state, const engine::Presentation& staged,
                                          const std::vector<std::size_t>& touched, ChangedTextProver& prover) {
  auto through = collect_changed_text_owners(state, staged, touched, prover);
  EXPECT_FALSE(prover.holds_proofs());
  auto after = collect_changed_text_owners(state, staged, touched);
  if (!through.has_value() || !after.has_value()) {
    ADD_FAILURE() << "a collection failed";
    return std::nullopt;
  }
  expect_same_proofs(*after, *through);
  EXPECT_EQ(through->slides_without_part_proof, after->slides_without_part_proof);
  expect_same_staged_scans(*after, *through);
  return std::move(*through);
}

// Slides proved one by one while the replacement runs, as soon as it is
// done with each, give the proofs (and keep the scans) that collecting them
// after the run gives: bodies in groups and table cells, several bodies on
// a slide, slides left as they were between changed ones.
TEST(TextReplacementProofs, SlidesProvedWhileTheReplacementRunsGiveTheSameProofs) {
  struct Case {
    const char* name;
    std::vector<std::string> slides;
    std::string needle;
  };
  const Case cases[] = {
      {"one body a slide", {replace_shape("2", "{{n}}"), replace_shape("2", "{{n}}")}, "{{n}}"},
      {"a kept slide between",
       {replace_shape("2", "{{n}}") + replace_shape("3", "keep"), replace_shape("2", "keep"),
        replace_shape("2", "keep") + replace_shape("3", "{{n}}")},
       "{{n}}"},
      {"two bodies on one slide", {replace_shape("2", "{{n}}") + sp("3", {"rr", "r"}, "{{n}}")}, "{{n}}"},
      {"a body in a group", {grp("4", replace_shape("5", "{{n}}") + replace_shape("6", "keep"))}, "{{n}}"},
      {"table cells", {table("7", 2, 2, {"1,1"}) + replace_shape("2", "keep"), replace_shape("2", "keep")}, "t"},
      {"nothing matches", {replace_shape("2", "keep")}, "{{n}}"},
      // More changed slides than the prover first makes room for.
      {"twenty slides", std::vector<std::string>(20, replace_shape("2", "{{n}}") + replace_shape("3", "keep")),
       "{{n}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = state_of(c.slides);
    auto staged = stage(*state);
    ChangedTextProver prover(*state, staged);
    std::vector<std::size_t> touched;
    ASSERT_TRUE(engine::replace_text_in_slides(staged, c.needle, "Ann", &touched,
                                               [&](std::size_t i) { prover.add_slide(i); })
                    .has_value());
    EXPECT_EQ(prover.holds_proofs(), !touched.empty());
    auto during = proofs_through(*state, staged, touched, prover);
    ASSERT_TRUE(during.has_value());
    ASSERT_EQ(commit(*state, std::move(staged), "Presentation.replace_text", *during), "");
    for (std::size_t i = 0; i < state->document->slides.size(); ++i)
      EXPECT_TRUE(state->owners.list(PartKind::Slide)[i]->built_from(&state->document->slides[i].slide)) << i;
  }
}

// What the prover took is set aside, and the proofs are collected after the
// run, when it was not given exactly the touched slides in order or when
// more than the slides changed; the outcome is the same.
TEST(TextReplacementProofs, AProverGivenOtherSlidesIsSetAside) {
  struct Case {
    const char* name;
    std::vector<std::size_t> given;
    bool change_layout;
    bool holds;  // whether the prover still holds proofs when collected
  };
  const Case cases[] = {
      {"none given", {}, false, false},
      {"one missing", {0, 2}, false, true},
      {"one more", {0, 1, 2, 3}, false, true},
      {"out of order", {2, 0, 3}, false, false},
      {"a repeat", {0, 0, 2, 3}, false, false},
      {"past the last slide", {0, 2, 3, 9}, false, true},
      {"a layout changed too", {0, 2, 3}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = state_of({replace_shape("2", "{{n}}"), replace_shape("2", "keep"), replace_shape("2", "{{n}}"),
                           replace_shape("2", "{{n}}") + replace_shape("3", "keep")});
    auto staged = stage(*state);
    std::vector<std::size_t> touched;
    ASSERT_TRUE(engine::replace_text_in_slides(staged, "{{n}}", "Ann", &touched).has_value());
    ASSERT_EQ(touched, (std::vector<std::size_t>{0, 2, 3}));
    if (c.change_layout) staged.layouts[0].layout.mut();
    ChangedTextProver prover(*state, staged);
    for (std::size_t i : c.given) prover.add_slide(i);
    EXPECT_EQ(prover.holds_proofs(), c.holds);
    EXPECT_TRUE(proofs_through(*state, staged, touched, prover).has_value());
  }
}

TEST(TextReplacementProofs, AChangeOutsideTheTouchedSlidesIsStillProved) {
  auto state = state_of({replace_shape("2", "{{n}}"), replace_shape("2", "{{n}}")});
  const ElementHandle first = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle second = capture(*state, path({{S, 1}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  auto staged = stage(*state);
  std::vector<std::size_t> touched;
  ASSERT_TRUE(engine::replace_text_in_slides(staged, "{{n}}", "Ann", &touched).has_value());
  // A layout taken for change makes the list incomplete: every part is visited.
  ASSERT_FALSE(staged.layouts.empty());
  staged.layouts[0].layout.mut();
  auto proofs = collect_changed_text_owners(*state, staged, std::vector<std::size_t>{0});
  ASSERT_TRUE(proofs.has_value());
  auto full = collect_changed_text_owners(*state, staged);
  ASSERT_TRUE(full.has_value());
  expect_same_proofs(*full, *proofs);
  ASSERT_EQ(commit(*state, std::move(staged), "Presentation.replace_text", *proofs), "");
  EXPECT_TRUE(stale(*state, first));
  EXPECT_TRUE(stale(*state, second));
}

TEST(TextReplacementProofs, RewrittenBytesWithTheSameContentAreUnchanged) {
  auto state = state_of({replace_shape("2", "same")});
  const ElementHandle run = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  auto staged = stage(*state);
  // The same body with single quotes and white space between its children.
  std::string children = replace_shape("2", "same");
  const std::string from = "<a:bodyPr/>";
  children.replace(children.find(from), from.size(), "<a:bodyPr  />");
  ASSERT_NE(children, replace_shape("2", "same"));
  set_slide_tree(staged, 0, children);
  auto proofs = collect_changed_text_owners(*state, staged);
  ASSERT_TRUE(proofs.has_value());
  ASSERT_EQ(commit(*state, std::move(staged), "Presentation.replace_text", *proofs), "");
  EXPECT_FALSE(stale(*state, run));
}

// The scans the proofs took of the changed slides are handed to the
// reconciliation, which builds those slides' blocks from them instead of
// reading the trees again.
TEST(TextReplacementProofs, ChangedSlidesAreScannedOncePerPublication) {
  auto state = state_of({replace_shape("2", "{{n}}"), replace_shape("2", "keep"), replace_shape("2", "{{n}}")});
  // Text bodies with records, which the proofs compare.
  for (std::size_t slide = 0; slide < 3; ++slide) capture(*state, path({{S, slide}, {SH, 0}, {PARA, 0}}));
  auto staged = stage(*state);
  std::vector<std::size_t> touched;
  ASSERT_TRUE(engine::replace_text_in_slides(staged, "{{n}}", "Ann", &touched).has_value());
  auto proofs = collect_changed_text_owners(*state, staged, touched);
  ASSERT_TRUE(proofs.has_value());
  const auto& kept = proofs->staged_scans[0];
  ASSERT_TRUE(kept.contains(0) && kept.contains(2));
  EXPECT_FALSE(kept.contains(1));
  const auto first = kept.at(0).scan;
  const auto third = kept.at(2).scan;
  ASSERT_EQ(commit(*state, std::move(staged), "Presentation.replace_text", *proofs), "");
  EXPECT_EQ(state->owners.list(PartKind::Slide)[0]->scan, first);
  EXPECT_EQ(state->owners.list(PartKind::Slide)[2]->scan, third);
}

// A slide changed again after the proofs were collected is not built from
// the scan of its earlier model.
TEST(TextReplacementProofs, AScanOfAnEarlierModelIsNotReused) {
  auto state = state_of({replace_shape("2", "{{n}}")});
  capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}}));
  auto staged = stage(*state);
  std::vector<std::size_t> touched;
  ASSERT_TRUE(engine::replace_text_in_slides(staged, "{{n}}", "Ann", &touched).has_value());
  auto proofs = collect_changed_text_owners(*state, staged, touched);
  ASSERT_TRUE(proofs.has_value());
  const auto earlier = proofs->staged_scans[0].at(0).scan;
  set_slide_tree(staged, 0, replace_shape("2", "Ann") + replace_shape("3", "more"));
  ASSERT_EQ(commit(*state, std::move(staged), "Presentation.replace_text", *proofs), "");
  const PartBlock& block = *state->owners.list(PartKind::Slide)[0];
  EXPECT_NE(block.scan, earlier);
  auto fresh = build_document_block(*state->document, PartKind::Slide, 0);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(block.owner_count, (*fresh)->owner_count);
  EXPECT_EQ(block.shape_id_count(3), 1u);
}


// The reconciliation of a replacement on a deck of several chunks of slides
// looks only at the slides the staged document no longer shares with the
// list the table last matched, and at those the proofs open; without that
// list it looks at every slide. Both come out the same, also when the live
// document was changed in place before staging (the table then no longer
// matches that slide), and the handles of every slide behave as before.
TEST(TextReplacementProofs, ReconcilingOnlyTheChangedSlidesMatchesTheFullPass) {
  struct Case {
    const char* name;
    std::vector<std::size_t> changed_in_place;
    std::string needle;
    std::uint64_t count;
    bool slide_40_changes;
  };
  const Case cases[] = {
      {"one slide", {}, "Slide 40 text", 1, true},
      {"slides in two chunks", {}, "{{n}}", 2, false},
      {"after a change in place elsewhere", {10}, "Slide 40 text", 1, true},
      {"after a change in place on the same slide", {40}, "Slide 40 text", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> slides;
    for (int i = 0; i < 70; ++i) {
      std::string children = replace_shape("2", "Slide " + std::to_string(i) + " text");
      if (i == 3 || i == 65) children += replace_shape("3", "{{n}}");
      slides.push_back(children);
    }
    auto state = state_of(slides);
    const ElementHandle changed_run = capture(*state, path({{S, 40}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
    const ElementHandle changed_shape = capture(*state, path({{S, 40}, {SH, 0}}));
    const ElementHandle neighbour_run = capture(*state, path({{S, 41}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
    const ElementHandle far_run = capture(*state, path({{S, 5}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
    const ElementHandle edited_shape = capture(*state, path({{S, 10}, {SH, 0}}));
    for (std::size_t i : c.changed_in_place)
      set_slide_tree(*state->document, i, replace_shape("2", "Slide " + std::to_string(i) + " text, edited") +
                                              replace_shape("5", "added"));
    auto staged = stage(*state);
    std::vector<std::size_t> touched;
    auto count = engine::replace_text_in_slides(staged, c.needle, "Ann", &touched);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, c.count);
    auto proofs = collect_changed_text_owners(*state, staged, touched);
    ASSERT_TRUE(proofs.has_value());

    auto short_pass = reconcile_owner_inventory(*state, staged, "Presentation.replace_text", *proofs);
    ASSERT_TRUE(short_pass.has_value()) << short_pass.error().message;
    auto synced = std::exchange(state->synced_slides, std::nullopt);
    auto full_pass = reconcile_owner_inventory(*state, staged, "Presentation.replace_text", *proofs);
    state->synced_slides = std::move(synced);
    ASSERT_TRUE(full_pass.has_value()) << full_pass.error().message;
    EXPECT_EQ(prepared_addresses(*short_pass), prepared_addresses(*full_pass));
    EXPECT_EQ(prepared_tokens(*short_pass), prepared_tokens(*full_pass));
    // The same proofs without their list of the slides that lack a part
    // proof: every slide's proof is looked at, with the same outcome.
    ASSERT_TRUE(proofs->slides_without_part_proof.has_value());
    OwnerProofs unlisted = *proofs;
    unlisted.slides_without_part_proof.reset();
    auto looked_at = reconcile_owner_inventory(*state, staged, "Presentation.replace_text", unlisted);
    ASSERT_TRUE(looked_at.has_value()) << looked_at.error().message;
    EXPECT_EQ(prepared_addresses(*short_pass), prepared_addresses(*looked_at));
    EXPECT_EQ(prepared_tokens(*short_pass), prepared_tokens(*looked_at));

    ASSERT_TRUE(commit_owner_publication(*state, std::move(staged), std::move(*short_pass)).has_value());
    EXPECT_EQ(stale(*state, changed_run), c.slide_40_changes);
    EXPECT_FALSE(stale(*state, changed_shape));
    EXPECT_FALSE(stale(*state, neighbour_run));
    EXPECT_FALSE(stale(*state, far_run));
    EXPECT_FALSE(stale(*state, edited_shape));
    EXPECT_EQ(resolved(*state, edited_shape), debug_path(path({{S, 10}, {SH, 0}})));
    // The committed table matches the new document slide for slide.
    for (std::size_t i = 0; i < state->document->slides.size(); ++i)
      EXPECT_TRUE(state->owners.list(PartKind::Slide)[i]->built_from(&state->document->slides[i].slide)) << i;
  }
}

}  // namespace

namespace {

// The ids a replacement publication gives out follow one order: the new
// root, then a successor id for every retiring scope (the paragraphs and
// runs below each changed body, slide by slide, then each changed body's
// text scope), then the owners born in the rebuilt bodies. A scope that
// retires without a successor taking its place still uses up its id, so
// the ids of the tokens handed out do not depend on which successors are
// kept.
TEST(TextReplacementProofs, TokenIdsFollowTheRetiringOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> slides;
    std::vector<std::size_t> changed;  // slides with one changed body at shape 0
  };
  const Case cases[] = {
      {"one slide", {replace_shape("2", "{{n}}")}, {0}},
      {"two slides", {replace_shape("2", "{{n}}"), replace_shape("2", "{{n}}")}, {0, 1}},
      {"a kept slide between", {replace_shape("2", "{{n}}"), replace_shape("2", "keep"), replace_shape("2", "{{n}}")},
       {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = state_of(c.slides);
    // A run handle on every slide makes the records of its body, paragraph
    // and run.
    std::vector<ElementHandle> runs;
    for (std::size_t slide = 0; slide < c.slides.size(); ++slide)
      runs.push_back(capture(*state, path({{S, slide}, {SH, 0}, {PARA, 0}, {RUN, 0}})));
    const std::uint64_t g = state->counter.generation;
    auto staged = stage(*state);
    std::vector<std::size_t> touched;
    ASSERT_TRUE(engine::replace_text_in_slides(staged, "{{n}}", "Ann", &touched).has_value());
    auto proofs = collect_changed_text_owners(*state, staged, touched);
    ASSERT_TRUE(proofs.has_value());
    ASSERT_EQ(commit(*state, std::move(staged), "Presentation.replace_text", *proofs), "");

    // Each changed body had one paragraph of one run, whose owner tokens the
    // run handle held: they retire; the tokens nobody held retire unseen.
    // The new paragraph and run have no records until asked for: they take
    // the ids after the publication's, in the order they are asked for, as
    // does a text token of the body minted afresh.
    const std::uint64_t n = c.changed.size();
    const std::uint64_t after = g + 1 + 2 * n;
    EXPECT_EQ(state->counter.root->id(), g + 1);
    EXPECT_EQ(state->counter.generation, after);
    for (std::size_t slide = 0; slide < c.slides.size(); ++slide) {
      const bool changed = std::find(c.changed.begin(), c.changed.end(), slide) != c.changed.end();
      EXPECT_EQ(stale(*state, runs[slide]), changed) << slide;
    }
    const OwnerTableView view = state->owners.view();
    for (std::uint64_t k = 0; k < n; ++k) {
      const std::uint64_t slide = c.changed[k];
      SCOPED_TRACE(slide);
      const auto body = view.keyed_or_made(path({{S, slide}, {SH, 0}}), true);
      const auto paragraph = view.keyed_or_made(path({{S, slide}, {SH, 0}, {PARA, 0}}), false);
      const auto run = view.keyed_or_made(path({{S, slide}, {SH, 0}, {PARA, 0}, {RUN, 0}}), false);
      ASSERT_TRUE(body && paragraph && run);
      EXPECT_EQ(paragraph->record().owner_id, after + 1 + 3 * k);
      EXPECT_EQ(run->record().owner_id, after + 2 + 3 * k);
      EXPECT_EQ(view.token(*body, RecordScope::Text)->id(), after + 3 + 3 * k);
      // Every record of the table is found by its owner id.
      const auto found = state->owners.find_owner(run->record().owner_id);
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->path(), path({{S, slide}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
    }
  }
}


// Every record of the live table with its owner id and the ids of the
// tokens held of it (0 for none).
std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t>> table_ids(
    const PresentationState& state) {
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t>> out;
  const auto id = [](const TokenRef& t) { return t ? t->id() : 0; };
  state.owners.view().for_each([&](const RecordRef& r) {
    const OwnerRecord& record = r.record();
    out.emplace_back(debug_path(r.path()), record.owner_id, id(record.token(RecordScope::Text)),
                     id(record.token(RecordScope::XmlChild)));
  });
  return out;
}

// A replacement whose publication fails at any of its checkpoints (the new
// blocks are read part by part while the owners' proofs are matched) leaves
// the table, the tokens and the handles as they were; run again, it gives
// out the ids it gives when nothing fails.
TEST(TextReplacementProofs, FailureDuringReconciliationChangesNothing) {
  const std::vector<std::string> slides = {
      replace_shape("2", "{{n}}") + replace_shape("3", "keep"), replace_shape("2", "keep"),
      replace_shape("2", "{{n}}"), replace_shape("4", "{{n}}") + replace_shape("5", "{{n}}")};
  auto replace = [](PresentationState& state) {
    auto staged = stage(state);
    std::vector<std::size_t> touched;
    EXPECT_TRUE(engine::replace_text_in_slides(staged, "{{n}}", "Ann", &touched).has_value());
    auto proofs = collect_changed_text_owners(state, staged, touched);
    EXPECT_TRUE(proofs.has_value());
    return commit(state, std::move(staged), "Presentation.replace_text", *proofs);
  };
  // The handles taken before each replacement; taking them makes the
  // records of the owners below shapes that they address.
  struct Handles {
    ElementHandle changed, kept, body;
  };
  auto take = [](PresentationState& state) {
    return Handles{capture(state, path({{S, 3}, {SH, 1}, {PARA, 0}, {RUN, 0}})),
                   capture(state, path({{S, 0}, {SH, 1}, {PARA, 0}, {RUN, 0}})),
                   capture(state, path({{S, 2}, {SH, 0}}), CaptureOptions{true, ScopeKind::Text, false})};
  };
  auto reference = state_of(slides);
  const Handles reference_handles = take(*reference);
  ASSERT_EQ(replace(*reference), "");
  const auto expected = table_ids(*reference);

  for (std::uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    auto state = state_of(slides);
    const auto [changed, kept, body] = take(*state);
    const auto before = table_ids(*state);
    fail_allocation_after(n);
    bool failed = false;
    try {
      EXPECT_EQ(replace(*state), "");
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    fail_allocation_after(0);
    if (failed) {
      EXPECT_EQ(state->counter.revision, 0u);
      EXPECT_TRUE(state->counter.root->live());
      EXPECT_EQ(table_ids(*state), before);
      EXPECT_EQ(check(*state, changed, "run"), "");
      EXPECT_EQ(check(*state, kept, "run"), "");
      EXPECT_EQ(check(*state, body, "text frame"), "");
      ASSERT_EQ(replace(*state), "");
    }
    EXPECT_EQ(table_ids(*state), expected);
    EXPECT_NE(check(*state, changed, "run"), "");
    EXPECT_EQ(check(*state, kept, "run"), "");
    EXPECT_NE(check(*state, body, "text frame"), "");
    if (!failed) break;
  }
}

}  // namespace

}  // namespace text_replacement_proofs_test
