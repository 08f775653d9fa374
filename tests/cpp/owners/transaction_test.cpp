// Reconciliation, preparation and commit of structural edits.
#include "owners/transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/document/publish.h"
#include "owner_fixture.h"

namespace transaction_test {

namespace {

using namespace owner_fixture;

// Everything a failed step must leave alone.
struct Snapshot {
  std::uint64_t revision;
  std::uint64_t generation;
  const OwnerToken* root;
  const OwnerToken* slides;
  std::size_t records;
  std::size_t slide_count;

  static Snapshot of(const PresentationState& s) {
    return {s.counter.revision, s.counter.generation, s.counter.root.get(), s.slide_inventory.get(),
            s.owners.record_count(), s.document->slides.size()};
  }
  bool operator==(const Snapshot&) const = default;
};

ElementHandle root_handle(const PresentationState& state) {
  ElementHandle h;
  h.tokens = TokenList{state.counter.root};
  h.identity = state.counter.identity;
  h.path = path({{S, 0}});
  return h;
}

TEST(Transaction, PlainEditRetiresOnlyTheRootToken) {
  auto state = state_of({sp("2", {"r"}), sp("3")});
  const ElementHandle run = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle slides = capture(*state, OwnerPath{});
  const ElementHandle root = root_handle(*state);
  const std::uint64_t generation = state->counter.generation;
  auto staged = stage(*state);
  set_slide_tree(staged, 1, sp("3") + "<p:extLst/>");  // a change that moves no owner
  ASSERT_EQ(commit(*state, std::move(staged), "Shape.top", snapshot_owner_proofs(state->owners)), "");
  EXPECT_EQ(state->counter.revision, 1u);
  EXPECT_EQ(state->counter.generation, generation + 1);  // the root's successor only
  EXPECT_EQ(state->counter.root->id(), generation + 1);
  EXPECT_EQ(check(*state, run), "");
  EXPECT_EQ(check(*state, slides, "slide collection", ".slides"), "");
  EXPECT_EQ(check(*state, root, "slide"),
            "stale slide handle was created at document revision 0, but the document is now at revision 1 (a "
            "structural change invalidated it). First invalidated by Shape.top at committed revision 1. Re-fetch it "
            "with prs.slides[0].");
  EXPECT_EQ(state->document->slides[1].slide->common_data.shape_tree,
            test_support::typed_tree(tree(sp("3") + "<p:extLst/>")));
}

TEST(Transaction, UntouchedPartsKeepTheirBlocks) {
  auto state = state_of({sp("2"), sp("3"), sp("4")});
  const std::vector<PartBlock*> before = state->owners.list(PartKind::Slide);
  const PartBlock* layout = state->owners.list(PartKind::Layout)[0];
  auto staged = stage(*state);
  set_slide_tree(staged, 1, sp("3") + sp("5"));
  ASSERT_EQ(commit(*state, std::move(staged), "ShapeCollection.add_shape", snapshot_owner_proofs(state->owners)), "");
  const auto& after = state->owners.list(PartKind::Slide);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_NE(after[1], before[1]);
  EXPECT_EQ(after[2], before[2]);
  EXPECT_EQ(state->owners.list(PartKind::Layout)[0], layout);
  EXPECT_EQ(state->owners.record_count(), build_owner_inventory(*state->document)->size());
  // The new shape is born and found by path and by token.
  const auto born = state->owners.view().keyed_or_made(path({{S, 1}, {SH, 1}}), false);
  ASSERT_TRUE(born.has_value());
  EXPECT_EQ(born->record().identity.shape_id, 5u);
  EXPECT_EQ(state->owners.find_owner(born->record().owner_id)->path(), path({{S, 1}, {SH, 1}}));
}

TEST(Transaction, SlideRemovalRetiresTheSlideAndShiftsTheRest) {
  auto state = state_of({sp("2"), sp("3", {"r"}), sp("4", {"r"})});
  const ElementHandle first = capture(*state, path({{S, 0}, {SH, 0}}));
  const ElementHandle removed = capture(*state, path({{S, 1}, {SH, 0}, {PARA, 0}}));
  const ElementHandle last = capture(*state, path({{S, 2}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const ElementHandle slides = capture(*state, OwnerPath{});
  const std::uint64_t generation = state->counter.generation;
  auto staged = stage(*state);
  erase_slide_entry(staged, 1);
  ASSERT_EQ(commit(*state, std::move(staged), "SlideCollection.remove",
                   *collect_slide_owner_proofs(state->owners, SlideListEdit::remove(1)),
                   inventory_retirement("SlideCollection.remove", 11, 11, 1, 1)),
            "");
  EXPECT_EQ(resolved(*state, first), "[slide 0, shape 0]");
  EXPECT_EQ(check(*state, last, "run"), "");
  EXPECT_EQ(resolved(*state, last), "[slide 1, shape 0, paragraph 0, run 0]");
  EXPECT_EQ(check(*state, removed, "paragraph"),
            "stale paragraph handle was created at document revision 0, but the document is now at revision 1 (a "
            "structural change invalidated it). First invalidated by SlideCollection.remove at committed revision 1. "
            "Re-fetch it with prs.slides.");
  // The slide collection outlives the edit: it counts the slides afresh.
  EXPECT_EQ(check(*state, slides, "slide collection", ".slides"), "");
  EXPECT_EQ(state->slide_inventory->kind(), ScopeKind::SlideInventory);
  EXPECT_LE(state->slide_inventory->id(), generation);
  EXPECT_TRUE(state->slide_inventory->live());
  EXPECT_EQ(state->owners.record_count(), build_owner_inventory(*state->document)->size());
}

// Slides inserted and removed again and again, with a text change between:
// every publication mints ids and drops the blocks of removed slides. After
// each one every live owner is found by its id at its own path, a handle on
// a slide no edit touches stays valid, and the token index keeps only a few
// chunks however many ids were minted.
TEST(Transaction, TokenIndexFollowsInsertsAndRemovalsOverManyPublications) {
  std::string body;
  // Shapes enough that each round mints some tens of thousands of ids in
  // all: the owners below the shapes take none until asked for.
  for (int i = 0; i < 100; ++i) body += sp(std::to_string(2 + i), {"r", "rr"});
  auto state = state_of({body, sp("2", {"r"})});
  const ElementHandle kept = capture(*state, path({{S, 1}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const std::uint64_t first_generation = state->counter.generation;
  std::size_t most_chunks = 0;
  std::vector<ElementHandle> held;
  for (int round = 0; round < 300; ++round) {
    auto staged = stage(*state);
    std::string message;
    if (round % 2 == 0) {
      engine::SlideEntry added = staged.slides[0];
      added.slide_id = 900;
      added.part_name = "/ppt/slides/slide9.xml";
      added.slide.mut();  // its own model, whose owners are all born
      staged.slides.insert(staged.slides.begin(), std::move(added));
      message = commit(*state, std::move(staged), "SlideCollection.add_slide_at",
                       *collect_slide_owner_proofs(state->owners, SlideListEdit::insert(0)), {true, false, false});
    } else {
      erase_slide_entry(staged, 0);
      message = commit(*state, std::move(staged), "SlideCollection.remove",
                       *collect_slide_owner_proofs(state->owners, SlideListEdit::remove(0)), {true, false, false});
    }
    ASSERT_EQ(message, "") << "round " << round;
    // Handles to the shapes of the first slide mint their tokens, held
    // until the slide is removed.
    if (round % 2 == 0)
      for (std::size_t shape = 0; shape < 100; ++shape) held.push_back(
            capture(*state, path({{S, 0}, {SH, shape}}), CaptureOptions{false, ScopeKind::Text, true}));
    else
      held.clear();
    most_chunks = std::max(most_chunks, state->owners.owner_index().held_chunks());
    if (round % 25 == 0) {
      state->owners.view().for_each([&](const RecordRef& r) {
        const auto found = state->owners.find_owner(r.record().owner_id);
        ASSERT_TRUE(found.has_value()) << "round " << round << " " << debug_path(r.path());
        EXPECT_EQ(found->path(), r.path());
      });
    }
  }
  EXPECT_GT(state->counter.generation - first_generation, 40000u);
  EXPECT_LE(most_chunks, 6u);
  EXPECT_EQ(check(*state, kept, "run"), "");
  EXPECT_EQ(state->owners.record_count(), build_owner_inventory(*state->document)->size());
}

TEST(Transaction, SlideMoveToTheBack) {
  auto state = state_of({sp("2"), sp("3"), sp("4")});
  ElementHandle handles[3];
  for (std::uint64_t i = 0; i < 3; ++i) handles[i] = capture(*state, path({{S, i}, {SH, 0}}));
  auto staged = stage(*state);
  reorder_slide_list(staged, 0, 2);
  ASSERT_EQ(commit(*state, std::move(staged), "SlideCollection.move",
                   *collect_slide_owner_proofs(state->owners, SlideListEdit::move(0, 2)), {true, false, false}),
            "");
  EXPECT_EQ(resolved(*state, handles[0]), "[slide 2, shape 0]");
  EXPECT_EQ(resolved(*state, handles[1]), "[slide 0, shape 0]");
  EXPECT_EQ(resolved(*state, handles[2]), "[slide 1, shape 0]");
  EXPECT_EQ(find_shape_record(*state, path({{S, 2}, {SH, 0}}))->node->shape_id, 2u);
  // A wrong proof (the slides left in place) is caught by identity.
  auto again = stage(*state);
  reorder_slide_list(again, 0, 2);
  EXPECT_EQ(commit(*state, std::move(again), "SlideCollection.move", snapshot_owner_proofs(state->owners)),
            "survival proof changes physical owner identity");
}

TEST(Transaction, SlideInsertShiftsLaterSlides) {
  auto state = state_of({sp("2"), sp("3")});
  const ElementHandle second = capture(*state, path({{S, 1}, {SH, 0}}));
  auto staged = stage(*state);
  engine::SlideEntry added = staged.slides[0];
  added.slide_id = 900;
  added.part_name = "/ppt/slides/slide9.xml";
  added.slide.mut();  // its own model
  staged.slides.insert(staged.slides.begin() + 1, std::move(added));
  ASSERT_EQ(commit(*state, std::move(staged), "SlideCollection.add_slide_at",
                   *collect_slide_owner_proofs(state->owners, SlideListEdit::insert(1)), {true, false, false}),
            "");
  EXPECT_EQ(resolved(*state, second), "[slide 2, shape 0]");
  const auto born = state->owners.view().keyed_or_made(path({{S, 1}}), false);
  ASSERT_TRUE(born.has_value());
  EXPECT_EQ(born->record().identity.key, OwnerPartKey::slide(900));
  EXPECT_EQ(state->owners.record_count(), build_owner_inventory(*state->document)->size());
}

TEST(Transaction, FailedReconciliationChangesNothing) {
  auto state = state_of({sp("2", {"r"}) + sp("3"), sp("4") + table("5", 1, 1)});
  const ElementHandle run = capture(*state, path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 0}}));
  const auto view = state->owners.view();
  const std::uint64_t shape0 = view.keyed_or_made(path({{S, 0}, {SH, 0}}), false)->record().owner_id;
  const std::uint64_t shape1 = view.keyed_or_made(path({{S, 0}, {SH, 1}}), false)->record().owner_id;

  auto plain = [&] {
    OwnerProofs p = snapshot_owner_proofs(state->owners);
    expand_all_part_proofs(state->owners, p);
    return p;
  };
  auto find = [](OwnerProofs& p, std::uint64_t id) -> OwnerProof& {
    for (OwnerProof& q : p.owners)
      if (q.token_id == id) return q;
    static OwnerProof none;
    return none;
  };
  struct Case {
    std::string name;
    std::function<OwnerProofs()> proofs;
    std::function<void(engine::Presentation&)> edit;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"duplicate",
       [&] {
         auto p = plain();
         p.owners.push_back(p.owners[3]);
         return p;
       },
       nullptr, "duplicate owner survival proof"},
      {"unknown token",
       [&] {
         auto p = plain();
         p.owners.push_back(OwnerProof{path({{S, 0}}), std::nullopt, 999999, false, false, false});
         return p;
       },
       nullptr, "survival proof has no current owner"},
      {"nowhere",
       [&] {
         auto p = plain();
         find(p, shape1).path = path({{S, 0}, {SH, 9}});
         return p;
       },
       nullptr, "survival destination is absent"},
      {"two claim one",
       [&] {
         auto p = plain();
         find(p, shape1).path = path({{S, 0}, {SH, 0}});
         return p;
       },
       nullptr, "two owners claim one destination"},
      {"identity changes",
       [&] { return plain(); },
       [](engine::Presentation& d) { set_slide_tree(d, 0, sp("3", {"r"}) + sp("2")); },
       "survival proof changes physical owner identity"},
      {"grid claim on a shape",
       [&] {
         auto p = plain();
         find(p, shape0).grid_claim = true;
         return p;
       },
       nullptr, "grid change on non-table"},
      {"ambiguous in the touched part",
       [&] { return snapshot_owner_proofs(state->owners); },
       [](engine::Presentation& d) { set_slide_tree(d, 0, sp("2", {"r"}) + sp("3") + sp("3")); },
       "Test.edit failed: /ppt/slides/slide1.xml has more than one shape with id 3"},
      {"empty candidate inventory",
       [&] { return plain(); },
       [](engine::Presentation& d) {
         d.slides.clear();
         d.layouts.clear();
         d.masters.clear();
       },
       "survival destination is absent"},
  };
  for (const Case& c : cases) {
    const Snapshot before = Snapshot::of(*state);
    auto staged = stage(*state);
    if (c.edit) c.edit(staged);
    EXPECT_EQ(commit(*state, std::move(staged), "Test.edit", c.proofs()), c.error) << c.name;
    EXPECT_EQ(Snapshot::of(*state), before) << c.name;
    EXPECT_EQ(check(*state, run, "run"), "") << c.name;
    EXPECT_TRUE(state->counter.root->live()) << c.name;
  }
  // After all that, a good edit still goes through.
  EXPECT_EQ(commit(*state, stage(*state), "Test.edit", snapshot_owner_proofs(state->owners)), "");
  EXPECT_EQ(state->counter.revision, 1u);
}

TEST(Transaction, ShapeIdRequiredForStructuralSurvivals) {
  auto state = state_of({sp("x") + alternate("")});
  auto staged = stage(*state);
  set_slide_tree(staged, 0, sp("x") + alternate("") + sp("5"));
  EXPECT_EQ(commit(*state, std::move(staged), "ShapeCollection.add_shape", snapshot_owner_proofs(state->owners)),
            "ShapeCollection.add_shape failed: /ppt/slides/slide1.xml has a shape whose id \"x\" is not a valid shape id");
  // Alternate content needs none.
  auto state2 = state_of({alternate("")});
  auto staged2 = stage(*state2);
  set_slide_tree(staged2, 0, alternate("") + sp("5"));
  EXPECT_EQ(commit(*state2, std::move(staged2), "ShapeCollection.add_shape", snapshot_owner_proofs(state2->owners)),
            "");
}

TEST(Transaction, DuplicateIdsOnOneSlideDoNotBlockEditsElsewhere) {
  const std::string duplicated = sp("7", {"r"}) + sp("7") + table("7", 1, 1);
  auto state = state_of({sp("2") + sp("3"), sp("4"), duplicated, sp("5")});
  const ElementHandle dup = capture(*state, path({{S, 2}, {SH, 1}}));
  // Remove slide 0: every later slide moves.
  auto staged = stage(*state);
  erase_slide_entry(staged, 0);
  ASSERT_EQ(commit(*state, std::move(staged), "SlideCollection.remove",
                   *collect_slide_owner_proofs(state->owners, SlideListEdit::remove(0)), {true, false, false}),
            "");
  EXPECT_EQ(resolved(*state, dup), "[slide 1, shape 1]");
  // Add a shape to another slide, then move the slide with the duplicates.
  staged = stage(*state);
  set_slide_tree(staged, 0, sp("4") + sp("8"));
  ASSERT_EQ(commit(*state, std::move(staged), "ShapeCollection.add_shape", snapshot_owner_proofs(state->owners)), "");
  staged = stage(*state);
  reorder_slide_list(staged, 1, 2);
  ASSERT_EQ(commit(*state, std::move(staged), "SlideCollection.move",
                   *collect_slide_owner_proofs(state->owners, SlideListEdit::move(1, 2)), {true, false, false}),
            "");
  EXPECT_EQ(resolved(*state, dup), "[slide 2, shape 1]");
  EXPECT_EQ(check(*state, dup), "");
  // A shape edit on the slide with the duplicates itself is refused.
  staged = stage(*state);
  set_slide_tree(staged, 2, duplicated + sp("9"));
  EXPECT_EQ(commit(*state, std::move(staged), "ShapeCollection.add_shape", snapshot_owner_proofs(state->owners)),
            "ShapeCollection.add_shape failed: /ppt/slides/slide3.xml has more than one shape with id 7");
  // A removal on a slide next to it is not.
  staged = stage(*state);
  set_slide_tree(staged, 1, "");
  EXPECT_EQ(commit(*state, std::move(staged), "ShapeCollection.remove",
                   collect_removal_proofs(state->owners, path({{S, 1}}), 0)),
            "");
}

TEST(Transaction, WithoutProofsEveryOwnerIsRetiredAndBorn) {
  auto state = state_of({sp("2", {"r"})});
  const ElementHandle shape = capture(*state, path({{S, 0}, {SH, 0}}));
  const ElementHandle layouts = capture_handle_owner(*state, state->layout_inventory, OwnerPath{}).value();
  const std::uint64_t generation = state->counter.generation;
  const std::size_t records = state->owners.record_count();
  // The tokens held: those the shape handle bound, the slide's and the
  // shape's owner tokens.
  std::size_t minted = 0;
  std::size_t kept = 0;
  state->owners.view().for_each([&](const RecordRef& r) {
    ++kept;
    for (RecordScope scope : {RecordScope::Owner, RecordScope::Text, RecordScope::XmlChild, RecordScope::Grid})
      minted += r.record().token(scope) ? 1 : 0;
  });
  EXPECT_EQ(minted, 2u);
  ASSERT_EQ(commit(*state, stage(*state), "Test.rebuild", OwnerProofs{}), "");
  EXPECT_NE(check(*state, shape).find("Test.rebuild"), std::string::npos);
  EXPECT_EQ(check(*state, layouts, "slide layout collection", ".slide_layouts"), "");
  // Every minted token retired (its successor's id used up) and every
  // record was born again with a new owner id and no tokens.
  std::size_t born = 0;
  state->owners.view().for_each([&](const RecordRef& r) {
    ++born;
    EXPECT_GT(r.record().owner_id, generation);
    EXPECT_EQ(r.record().tokens, nullptr);
  });
  EXPECT_EQ(born, kept);
  EXPECT_EQ(state->owners.record_count(), records);
  EXPECT_EQ(state->counter.generation, generation + 1 + minted + born);
}

TEST(Transaction, ClaimsReplaceScopesWithSuccessors) {
  auto state = state_of({table("4", 1, 1) + sp("5", {"r"})});
  const ElementHandle frame = capture(*state, path({{S, 0}, {SH, 0}}), CaptureOptions{false, ScopeKind::Grid, true});
  const ElementHandle paragraphs = capture(*state, path({{S, 0}, {SH, 1}}), CaptureOptions{false, ScopeKind::Text, false});
  const ElementHandle shape = capture(*state, path({{S, 0}, {SH, 1}}));
  OwnerProofs proofs = snapshot_owner_proofs(state->owners);
  expand_all_part_proofs(state->owners, proofs);
  const auto view = state->owners.view();
  const std::uint64_t frame_id = view.keyed_or_made(path({{S, 0}, {SH, 0}}), false)->record().owner_id;
  const std::uint64_t shape_id = view.keyed_or_made(path({{S, 0}, {SH, 1}}), false)->record().owner_id;
  const TokenRef old_grid = view.keyed_or_made(path({{S, 0}, {SH, 0}}), false)->record().token(RecordScope::Grid);
  ASSERT_NE(old_grid, nullptr);  // the frame handle holds it
  for (OwnerProof& p : proofs.owners) {
    if (p.token_id == frame_id) p.grid_claim = p.xml_child_claim = true;
    if (p.token_id == shape_id) p.text_claim = true;
  }
  ASSERT_EQ(commit(*state, stage(*state), "Test.claims", proofs), "");
  EXPECT_NE(check(*state, frame).find("Test.claims"), std::string::npos);
  EXPECT_NE(check(*state, paragraphs).find("Test.claims"), std::string::npos);
  EXPECT_EQ(check(*state, shape), "");
  const OwnerTableView after = state->owners.view();
  const auto now = after.keyed_or_made(path({{S, 0}, {SH, 0}}), false);
  EXPECT_EQ(now->record().owner_id, frame_id);
  const TokenRef grid = after.token(*now, RecordScope::Grid);
  EXPECT_NE(grid, old_grid);
  EXPECT_EQ(grid->kind(), ScopeKind::Grid);
  EXPECT_TRUE(grid->live());
  EXPECT_EQ(old_grid->invalidation()->scope, ScopeKind::Grid);
  EXPECT_EQ(old_grid->invalidation()->serial, 1u);
}

TEST(Transaction, HandleCapturedFromThePreparedTableIsValidAfterCommit) {
  auto state = state_of({sp("2")});
  auto staged = stage(*state);
  set_slide_tree(staged, 0, sp("2") + sp("3", {"r"}));
  auto prepared = reconcile_owner_inventory(*state, staged, "ShapeCollection.add_textbox",
                                            snapshot_owner_proofs(state->owners));
  ASSERT_TRUE(prepared.has_value());
  auto added = capture_handle_owner(state->counter, prepared->view(), state->slide_inventory,
                                    state->counter.revision + 1, path({{S, 0}, {SH, 1}, {PARA, 0}}));
  ASSERT_TRUE(added.has_value()) << added.error().message;
  // Nothing is live before the commit.
  EXPECT_FALSE(state->owners.view().keyed_or_made(path({{S, 0}, {SH, 1}}), false).has_value());
  ASSERT_TRUE(commit_owner_publication(*state, std::move(staged), std::move(*prepared)).has_value());
  EXPECT_EQ(added->creation_revision, 1u);
  EXPECT_EQ(check(*state, *added, "paragraph"), "");
  EXPECT_EQ(resolved(*state, *added), "[slide 0, shape 1, paragraph 0]");
}

TEST(Transaction, CommitChecksComeBeforeAnyChange) {
  auto state = state_of({sp("2")});
  auto first = reconcile_owner_inventory(*state, stage(*state), "A.a", snapshot_owner_proofs(state->owners));
  auto second = reconcile_owner_inventory(*state, stage(*state), "B.b", snapshot_owner_proofs(state->owners));
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(commit_owner_publication(*state, stage(*state), std::move(*first)).has_value());
  const Snapshot before = Snapshot::of(*state);
  auto stale = commit_owner_publication(*state, stage(*state), std::move(*second));
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error(), transaction_error(TransactionFault::StalePreparation));
  EXPECT_EQ(Snapshot::of(*state), before);

  auto other = state_of({sp("2")});
  auto foreign = reconcile_owner_inventory(*other, stage(*other), "C.c", snapshot_owner_proofs(other->owners));
  ASSERT_TRUE(foreign.has_value());
  EXPECT_EQ(commit_owner_publication(*state, stage(*state), std::move(*foreign)).error(),
            transaction_error(TransactionFault::ForeignScope));

  // A token retired behind the preparation's back: nothing is stamped.
  auto state3 = state_of({sp("2")});
  const ElementHandle held = capture(*state3, path({{S, 0}, {SH, 0}}));  // tokens that the preparation retires
  OwnerProofs none;
  auto prepared = reconcile_owner_inventory(*state3, stage(*state3), "D.d", none);
  ASSERT_TRUE(prepared.has_value());
  prepared->tokens.retiring.back()->retire(InvalidationCause{9, "X.x", ScopeKind::Owner});
  EXPECT_EQ(commit_owner_publication(*state3, stage(*state3), std::move(*prepared)).error(),
            transaction_error(TransactionFault::RetiredScope));
  EXPECT_TRUE(state3->counter.root->live());
  EXPECT_EQ(state3->counter.revision, 0u);
}

TEST(Transaction, PreparationFaults) {
  auto state = state_of({sp("2")});
  const OwnerTableView view = state->owners.view();
  const TokenRef owner = view.token(*view.keyed_or_made(path({{S, 0}}), false), RecordScope::Owner);
  auto other = state_of({sp("2")});
  EXPECT_EQ(prepare_owner_publication(state->counter, "A.a", {owner, owner}, {}).error(),
            transaction_error(TransactionFault::DuplicateScope));
  EXPECT_EQ(prepare_owner_publication(state->counter, "A.a", {other->slide_inventory}, {}).error(),
            transaction_error(TransactionFault::ForeignScope));
  const TokenRef retired = make_token(state->counter.identity, 12345, ScopeKind::Text);
  retired->retire(InvalidationCause{1, "A.a", ScopeKind::Text});
  EXPECT_EQ(prepare_owner_publication(state->counter, "A.a", {retired}, {}).error(),
            transaction_error(TransactionFault::RetiredScope));

  OwnerCounter counter = state->counter;
  counter.revision = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(prepare_owner_publication(counter, "A.a", {}, {}).error(),
            transaction_error(TransactionFault::CounterOverflow));
  counter = state->counter;
  // Token ids end at what a token holds, below the 64-bit limit.
  counter.generation = OwnerToken::kMaxId - 2;
  EXPECT_TRUE(prepare_owner_publication(counter, "A.a", {owner}, {}).has_value());
  EXPECT_EQ(prepare_owner_publication(counter, "A.a", {owner}, {ScopeKind::Owner}).error(),
            transaction_error(TransactionFault::CounterOverflow));
  counter.generation = std::numeric_limits<std::uint64_t>::max() - 2;
  EXPECT_EQ(prepare_owner_publication(counter, "A.a", {owner}, {}).error(),
            transaction_error(TransactionFault::CounterOverflow));

  auto ok = prepare_owner_publication(state->counter, "A.a", {owner}, {ScopeKind::Owner, ScopeKind::Grid});
  ASSERT_TRUE(ok.has_value());
  const std::uint64_t g = state->counter.generation;
  EXPECT_EQ(ok->successors[0]->id(), g + 1);
  EXPECT_EQ(ok->successors[1]->id(), g + 2);
  EXPECT_EQ(ok->successors[1]->kind(), ScopeKind::Owner);
  EXPECT_EQ(ok->births[1]->id(), g + 4);
  EXPECT_EQ(ok->births[1]->kind(), ScopeKind::Grid);
  EXPECT_EQ(ok->new_generation, g + 4);
  EXPECT_TRUE(owner->live());  // preparing retires nothing
}

TEST(Transaction, PublishOnlyWhenThePackageChanges) {
  auto state = state_of({sp("2")});
  auto same = publish_if_package_changed(*state, stage(*state), "Presentation.embed_font");
  ASSERT_TRUE(same.has_value());
  EXPECT_FALSE(*same);
  EXPECT_EQ(state->counter.revision, 0u);
  auto staged = stage(*state);
  staged.slides[0].slide.mut().common_data.slide_name = "renamed";
  auto changed = publish_if_package_changed(*state, std::move(staged), "Presentation.embed_font");
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(*changed);
  EXPECT_EQ(state->counter.revision, 1u);
  EXPECT_EQ(state->document->slides[0].slide->common_data.slide_name, "renamed");
}

TEST(Transaction, InventoryRetirementTable) {
  for (const char* label : {"SlideCollection.add_slide", "SlideCollection.add_slide_at", "SlideCollection.duplicate",
                            "SlideCollection.move", "SlideCollection.remove"})
    EXPECT_EQ(inventory_retirement(label, 1, 1, 1, 1), InventoryRetirement{}) << label;
  EXPECT_EQ(inventory_retirement("SlideCollection.import_slide", 11, 12, 1, 1), (InventoryRetirement{false, true, false}));
  EXPECT_EQ(inventory_retirement("SlideCollection.import_slide_with_diagnostics", 11, 11, 1, 2),
            (InventoryRetirement{false, false, true}));
  EXPECT_EQ(inventory_retirement("SlideLayoutCollection.remove", 11, 10, 1, 1), InventoryRetirement{});
  EXPECT_EQ(inventory_retirement("SlideLayoutCollection.duplicate", 11, 12, 1, 1), InventoryRetirement{});
  EXPECT_EQ(inventory_retirement("Presentation.apply_theme", 1, 1, 1, 1, true), (InventoryRetirement{false, true, true}));
  EXPECT_EQ(inventory_retirement("Presentation.apply_theme", 1, 1, 1, 1, false), InventoryRetirement{});
  EXPECT_EQ(inventory_retirement("Shape.left", 1, 2, 1, 2), InventoryRetirement{});
  EXPECT_TRUE(label_compares_bytes("Shape.flip_v"));
  EXPECT_FALSE(label_compares_bytes("Shape.text"));
  EXPECT_EQ(proof_builder_for("Cell.split"), ProofBuilder::CellRange);
  EXPECT_EQ(proof_builder_for("Shape.top"), ProofBuilder::Snapshot);
}

}  // namespace

namespace {

// A deck of twenty one-shape slides and the owner and text tokens of its
// records: at least 64 distinct live tokens.
auto twenty_slides() {
  std::vector<std::string> slides;
  for (int i = 0; i < 20; ++i) slides.push_back(sp("2"));
  return state_of(slides);
}

// Distinct live tokens of the deck: those of every record of the table,
// minted by asking for each.
std::vector<TokenRef> live_tokens(const PresentationState& state) {
  std::vector<TokenRef> tokens;
  const OwnerTableView view = state.owners.view();
  view.for_each([&](const RecordRef& r) {
    tokens.push_back(view.token(r, RecordScope::Owner));
    tokens.push_back(view.token(r, RecordScope::Text));
  });
  return tokens;
}

}  // namespace

namespace {

// Repeats are found in retiring lists of any length: a short list is
// scanned, a long one goes through a table of token addresses. Distinct
// tokens of one deck pass either way.
TEST(Transaction, RepeatedRetiringTokensInListsOfAnyLength) {
  auto state = twenty_slides();
  const std::vector<TokenRef> tokens = live_tokens(*state);  // distinct live tokens of the deck
  ASSERT_GE(tokens.size(), 64u);
  struct Case {
    const char* name;
    std::size_t length;
    std::optional<std::pair<std::size_t, std::size_t>> repeat;  // (position, copy of)
  };
  const Case cases[] = {
      {"short, distinct", 5, std::nullopt},
      {"short, repeated", 5, std::pair<std::size_t, std::size_t>(4, 1)},
      {"long, distinct", 64, std::nullopt},
      {"long, repeated at the end", 64, std::pair<std::size_t, std::size_t>(63, 0)},
      {"long, repeated next to it", 64, std::pair<std::size_t, std::size_t>(31, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TokenRef> retiring(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(c.length));
    if (c.repeat) retiring[c.repeat->first] = retiring[c.repeat->second];
    auto prepared = prepare_owner_publication(state->counter, "A.a", retiring, {});
    if (c.repeat) {
      ASSERT_FALSE(prepared.has_value());
      EXPECT_EQ(prepared.error(), transaction_error(TransactionFault::DuplicateScope));
    } else {
      ASSERT_TRUE(prepared.has_value());
      EXPECT_EQ(prepared->retiring.size(), c.length + 1);
      ASSERT_EQ(prepared->successors.size(), c.length + 1);
      for (std::size_t i = 0; i < prepared->successors.size(); ++i)
        EXPECT_EQ(prepared->successors[i]->id(), state->counter.generation + 1 + i);
    }
  }
}

}  // namespace

namespace {

// When a retiring list has more than one fault, the first token in order
// that has one decides, the root counted first, in short and long lists
// alike; a token that is both foreign or retired and a repeat counts as
// foreign or retired.
TEST(Transaction, FirstFaultyRetiringTokenDecides) {
  auto state = twenty_slides();
  auto other = state_of({sp("2")});
  const std::vector<TokenRef> tokens = live_tokens(*state);  // distinct live tokens of the deck
  ASSERT_GE(tokens.size(), 64u);
  const TokenRef retired = make_token(state->counter.identity, 123456, ScopeKind::Text);
  retired->retire(InvalidationCause{1, "A.a", ScopeKind::Text});
  const TokenRef& foreign = other->slide_inventory;
  const TokenRef root = state->counter.root;

  enum class Put { Foreign, Retired, RepeatOf3, Root };
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, Put>> puts;
    TransactionFault fault;
  };
  const Case cases[] = {
      {"repeat before a foreign token", {{5, Put::RepeatOf3}, {6, Put::Foreign}}, TransactionFault::DuplicateScope},
      {"foreign token before a repeat", {{4, Put::Foreign}, {6, Put::RepeatOf3}}, TransactionFault::ForeignScope},
      {"retired token before a repeat", {{4, Put::Retired}, {6, Put::RepeatOf3}}, TransactionFault::RetiredScope},
      {"repeat before a retired token", {{4, Put::RepeatOf3}, {6, Put::Retired}}, TransactionFault::DuplicateScope},
      {"the root again", {{6, Put::Root}}, TransactionFault::DuplicateScope},
      {"the root again after a foreign token", {{5, Put::Foreign}, {6, Put::Root}}, TransactionFault::ForeignScope},
      {"a retired token twice", {{4, Put::Retired}, {6, Put::Retired}}, TransactionFault::RetiredScope},
  };
  for (const std::size_t length : {std::size_t{8}, std::size_t{64}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", length " + std::to_string(length));
      std::vector<TokenRef> retiring(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(length));
      for (const auto& [at, put] : c.puts) {
        // In the long list the faults sit far apart.
        const std::size_t where = length > 8 ? at * 9 : at;
        switch (put) {
          case Put::Foreign: retiring[where] = foreign; break;
          case Put::Retired: retiring[where] = retired; break;
          case Put::RepeatOf3: retiring[where] = retiring[3]; break;
          case Put::Root: retiring[where] = root; break;
        }
      }
      auto prepared = prepare_owner_publication(state->counter, "A.a", retiring, {});
      ASSERT_FALSE(prepared.has_value());
      EXPECT_EQ(prepared.error(), transaction_error(c.fault));
      EXPECT_TRUE(state->counter.root->live());
    }
  }
}

}  // namespace

}  // namespace transaction_test
