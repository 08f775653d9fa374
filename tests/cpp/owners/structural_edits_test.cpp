// Structural slide edits on a deck of many slides, run as the binding runs
// them (the core edit on a staging copy, the proofs of the edit, the
// reconciliation and the commit): the owner table afterwards is the one a
// fresh inventory of the new document gives, handles of untouched slides
// stay valid and follow their slide, handles of a removed slide go stale, and
// only the slides the edit touched are inventoried again or released.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/slides/add_slide.h"
#include "engine/document/load.h"
#include "engine/document/publish_stats.h"
#include "engine/slides/notes_slides.h"
#include "engine/document/publish.h"
#include "engine/slides/slide_ops.h"
#include "owner_fixture.h"
#include "owners/labels.h"
#include "base/propagate.h"

namespace kavlo::owners {
namespace structural_edits_test {
namespace {

using namespace owner_fixture;

constexpr std::size_t kSlides = 120;

std::vector<std::string> many_slides() {
  std::vector<std::string> slides;
  for (std::size_t i = 0; i < kSlides; ++i)
    slides.push_back(sp("2", {"rr"}, "Box " + std::to_string(i)) + sp("3", {"r"}, "Other " + std::to_string(i)));
  return slides;
}

struct EditCase {
  std::string name;
  // Changes the staged copy of the live document in `state`.
  std::function<std::expected<void, engine::KavloError>(const PresentationState&, engine::Presentation&)> edit;
  // The proofs of the edit.
  std::function<OwnerProofs(const OwnerTable&)> proofs;
  std::size_t built;    // blocks inventoried again
  std::size_t dropped;  // live blocks released
  // Where the slide at 5 lives afterwards; none when it is gone.
  std::optional<std::size_t> slide_five_after;
};

OwnerProofs list_edit_proofs(const OwnerTable& table, SlideListEdit edit) {
  auto proofs = collect_slide_owner_proofs(table, edit);
  EXPECT_TRUE(proofs.has_value());
  return proofs ? std::move(*proofs) : OwnerProofs{};
}

// The owner table holds what a first inventory of the document gives: the
// records of its parts and shapes, and a count of all its owners.
void expect_fresh_inventory(const PresentationState& state) {
  auto fresh = build_owner_inventory(*state.document);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(state.owners.record_count(), fresh->size());
  std::erase_if(*fresh, [](const OwnerAddress& a) { return !PartBlock::kept_from_start(a.identity.kind); });
  std::vector<OwnerAddress> live;
  state.owners.view().for_each([&](const RecordRef& r) { live.push_back(r.address()); });
  EXPECT_EQ(live, *fresh);
}

std::vector<EditCase> edit_cases() {
  auto snapshot = [](const OwnerTable& table) { return snapshot_owner_proofs(table); };
  return {
      {"append",
       [](const PresentationState& state, engine::Presentation& staged) -> std::expected<void, engine::KavloError> {
         auto added = engine::add_slide(staged, 6);
         KAVLO_TRY(added);
         engine::PublishOptions publish;
         publish.staged_from = state.document.get();
         return engine::republish_document(staged, std::nullopt, publish);
       },
       snapshot, 1, 0, 5},
      // An insertion after the last slide, with the proofs of its list
      // edit (as add_slide and slide import collect them): one slide read,
      // the rest passed over.
      {"append by its list edit",
       [](const PresentationState&, engine::Presentation& staged) -> std::expected<void, engine::KavloError> {
         auto added = engine::add_slide(staged, 6);
         KAVLO_TRY(added);
         return {};
       },
       [](const OwnerTable& table) { return list_edit_proofs(table, SlideListEdit::insert(kSlides)); }, 1, 0, 5},
      {"append two together",
       [](const PresentationState&, engine::Presentation& staged) -> std::expected<void, engine::KavloError> {
         KAVLO_TRY(engine::add_slide(staged, 6));
         KAVLO_TRY(engine::add_slide(staged, 6));
         return {};
       },
       [](const OwnerTable& table) { return list_edit_proofs(table, SlideListEdit::insert_many(kSlides, 2)); }, 2,
       0, 5},
      {"insert at the front",
       [](const PresentationState&, engine::Presentation& staged) -> std::expected<void, engine::KavloError> {
         auto added = engine::add_slide_at(staged, 6, 0);
         KAVLO_TRY(added);
         return {};
       },
       [](const OwnerTable& table) { return list_edit_proofs(table, SlideListEdit::insert(0)); }, 1, 0, 6},
      {"remove",
       [](const PresentationState&, engine::Presentation& staged) { return engine::remove_slide(staged, 3); },
       [](const OwnerTable& table) { return list_edit_proofs(table, SlideListEdit::remove(3)); }, 0, 1, 4},
      {"move",
       [](const PresentationState&, engine::Presentation& staged) { return engine::move_slide(staged, 1, 90); },
       [](const OwnerTable& table) { return list_edit_proofs(table, SlideListEdit::move(1, 90)); }, 0, 0, 4},
      {"remove slide five",
       [](const PresentationState&, engine::Presentation& staged) { return engine::remove_slide(staged, 5); },
       [](const OwnerTable& table) { return list_edit_proofs(table, SlideListEdit::remove(5)); }, 0, 1,
       std::nullopt},
      {"new notes",
       [](const PresentationState&, engine::Presentation& staged) {
         return engine::add_notes_slide(staged, 7, "speaker notes");
       },
       snapshot, 0, 0, 5},
  };
}

TEST(StructuralEdits, ReconcileOnlyWhatTheEditTouchedAndMatchAFreshInventory) {
  for (const EditCase& c : edit_cases()) {
    SCOPED_TRACE(c.name);
    auto state = state_of(many_slides());
    const ElementHandle five = capture(*state, path({{S, 5}, {SH, 1}}));
    const ElementHandle last = capture(*state, path({{S, kSlides - 1}, {SH, 0}}));
    const std::uint64_t revision = state->counter.revision;

    engine::Presentation staged = stage(*state);
    auto edited = c.edit(*state, staged);
    ASSERT_TRUE(edited.has_value()) << edited.error().message();
    const OwnerProofs proofs = c.proofs(state->owners);
    auto prepared = reconcile_owner_inventory(*state, staged, "Test.structural", proofs);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    EXPECT_EQ(prepared->new_blocks.size(), c.built);
    EXPECT_EQ(prepared->dropped_blocks.size(), c.dropped);
    auto done = commit_owner_publication(*state, std::move(staged), std::move(*prepared));
    ASSERT_TRUE(done.has_value()) << done.error().message;
    EXPECT_EQ(state->counter.revision, revision + 1);

    expect_fresh_inventory(*state);

    auto five_now = resolve_owner_path(*state, five);
    if (c.slide_five_after) {
      ASSERT_TRUE(five_now.has_value());
      EXPECT_EQ(five_now->path, path({{S, *c.slide_five_after}, {SH, 1}}));
    } else {
      EXPECT_FALSE(five_now.has_value());
      EXPECT_FALSE(check_handle(*state, five, "shape").has_value());
    }
    EXPECT_TRUE(check_handle(*state, last, "shape").has_value());
  }
}

// The reload that publishes an edit takes over the live records of the
// slides the edit left as they were and reads only the others, also when
// the edit shifted them to other places (a removal or an insertion). The
// document is the one a full load of the published package gives, and the
// records taken over at their own places stay shared with the live
// document. (The first publication after opening writes every slide in the
// writer's form, so the deck has been published once before.)
TEST(StructuralEdits, ReloadReadsOnlyTheSlidesAnEditChanged) {
  using Edit = std::function<std::expected<void, engine::KavloError>(engine::Presentation&)>;
  auto done = [](auto result) -> std::expected<void, engine::KavloError> {
    KAVLO_TRY(result);
    return {};
  };
  struct Case {
    std::string name;
    Edit edit;
    // How many slides the reload reads: the ones the edit made or changed.
    std::size_t resolved;
    // Whether the edit leaves the other slides where they were, so that the
    // chunks it did not reach are the live ones.
    bool in_place;
  };
  const std::vector<Case> cases = {
      {"append", [&](engine::Presentation& s) { return done(engine::add_slide(s, 6)); }, 1, true},
      {"new notes", [&](engine::Presentation& s) { return done(engine::add_notes_slide(s, 7, "speaker notes")); }, 1,
       true},
      {"one slide's content replaced",
       [](engine::Presentation& s) -> std::expected<void, engine::KavloError> {
         s.slides[5].slide = std::as_const(s.slides)[6].slide;
         return {};
       },
       1, true},
      {"remove", [](engine::Presentation& s) { return engine::remove_slide(s, 3); }, 0, false},
      {"insert at the front", [&](engine::Presentation& s) { return done(engine::add_slide_at(s, 6, 0)); }, 1, false},
      {"move to the end", [](engine::Presentation& s) { return engine::move_slide(s, 2, s.slides.size() - 1); }, 1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = state_of(many_slides());
    {
      engine::Presentation first = stage(*state);
      ASSERT_TRUE(engine::add_notes_slide(first, 9, "first notes").has_value());
      ASSERT_EQ(commit(*state, std::move(first), labels::kSlideCollectionAddSlide, snapshot_owner_proofs(state->owners)),
                "");
    }
    const engine::Presentation& live = *state->document;
    engine::Presentation staged = stage(*state);
    ASSERT_TRUE(c.edit(staged).has_value());
    engine::PublishOptions publish;
    publish.staged_from = &live;
    auto published = engine::republish_document(staged, std::nullopt, publish);
    ASSERT_TRUE(published.has_value()) << published.error().message();
    const engine::LoadStats stats = staged.load_stats;
    const std::size_t count = staged.slides.size();
    EXPECT_EQ(stats.slides_kept + stats.slides_resolved, count);
    EXPECT_EQ(stats.slides_resolved, c.resolved);
    // A slide of a chunk the edit did not reach is the live record.
    EXPECT_EQ(std::as_const(staged.slides).shares_element(live.slides, 40), c.in_place);

    auto full = engine::load_presentation_model(staged.package);
    ASSERT_TRUE(full.has_value()) << full.error().message();
    const engine::SlideList& ours = staged.slides;
    ASSERT_EQ(ours.size(), full->slides.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const engine::SlideEntry& a = ours[i];
      const engine::SlideEntry& b = full->slides[i];
      EXPECT_EQ(a.part_name, b.part_name) << i;
      EXPECT_EQ(a.slide_id, b.slide_id) << i;
      EXPECT_TRUE(a.slide.get() == b.slide.get()) << i;
      ASSERT_EQ(a.notes.has_value(), b.notes.has_value()) << i;
      if (a.notes) {
        EXPECT_EQ(a.notes->part_name, b.notes->part_name) << i;
        EXPECT_TRUE(a.notes->notes.get() == b.notes->notes.get()) << i;
      }
      EXPECT_EQ(static_cast<bool>(a.comments), static_cast<bool>(b.comments)) << i;
    }
    auto written = engine::serialize_document_entries(staged);
    auto expected = engine::serialize_document_entries(*full);
    ASSERT_TRUE(written.has_value() && expected.has_value());
    // The words of the slides are counted by the save of a changed deck,
    // not by a publication: the reloaded copy, unchanged, keeps the
    // application properties as published. Every other entry is the same.
    for (opc::PackageEntries* entries : {&*written, &*expected})
      std::erase_if(entries->parts, [](const auto& part) { return part.first == "/docProps/app.xml"; });
    EXPECT_TRUE(engine::package_entries_equal(*written, *expected));
  }
}

// A live document may carry a slide changed in place and not yet published
// (a replaced picture's image, say). The next append publishes that slide
// as it now stands, and the reload gives what loading the package gives.
TEST(StructuralEdits, AnAppendPublishesASlideChangedInPlace) {
  auto state = state_of(many_slides());
  {
    engine::Presentation first = stage(*state);
    ASSERT_TRUE(engine::add_notes_slide(first, 9, "first notes").has_value());
    ASSERT_EQ(commit(*state, std::move(first), labels::kSlideCollectionAddSlide, snapshot_owner_proofs(state->owners)),
              "");
  }
  engine::Presentation& live = *state->document;
  live.slides[5].slide = std::as_const(live.slides)[6].slide;
  engine::Presentation staged = stage(*state);
  ASSERT_TRUE(engine::add_slide(staged, 6).has_value());
  engine::PublishOptions publish;
  publish.staged_from = &live;
  ASSERT_TRUE(engine::republish_document(staged, std::nullopt, publish).has_value());
  const std::string& name = staged.slides[5].part_name;
  EXPECT_EQ(staged.package.part_bytes(name)->view(), staged.package.part_bytes(staged.slides[6].part_name)->view());
  auto full = engine::load_presentation_model(staged.package);
  ASSERT_TRUE(full.has_value()) << full.error().message();
  EXPECT_TRUE(std::as_const(staged.slides)[5].slide.get() == full->slides[5].slide.get());
}

// Building a deck slide by slide keeps every earlier slide's blocks and
// tokens: each addition inventories the new slide alone.
TEST(StructuralEdits, RepeatedAppendsKeepEarlierBlocks) {
  auto state = state_of(many_slides());
  const PartBlock* first = state->owners.list(PartKind::Slide)[0];
  const ElementHandle kept = capture(*state, path({{S, 0}, {SH, 0}}));
  for (int round = 0; round < 5; ++round) {
    engine::Presentation staged = stage(*state);
    auto added = engine::add_slide(staged, 6);
    ASSERT_TRUE(added.has_value());
    engine::PublishOptions publish;
    publish.staged_from = state->document.get();
    ASSERT_TRUE(engine::republish_document(staged, std::nullopt, publish).has_value());
    ASSERT_EQ(commit(*state, std::move(staged), labels::kSlideCollectionAddSlide,
                     snapshot_owner_proofs(state->owners)),
              "");
  }
  EXPECT_EQ(state->document->slides.size(), kSlides + 5);
  EXPECT_EQ(state->owners.list(PartKind::Slide)[0], first);
  EXPECT_TRUE(check_handle(*state, kept, "shape").has_value());
}

// Slides added at the end are reconciled by reading the new slides and the
// chunks the edit touched only, with the outcome of the pass over every
// slide: the same new table, the same tokens, and after the commit the
// table a fresh inventory gives. Decks whose last chunk is full and decks
// whose last chunk has room, one slide added or two, and slides changed
// beside the addition.
TEST(StructuralEdits, AppendsReconcileAsThePassOverEverySlideDoes) {
  using Edit = std::function<void(engine::Presentation&)>;
  auto append = [](std::size_t count) -> Edit {
    return [count](engine::Presentation& s) {
      for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(engine::add_slide(s, 6).has_value());
    };
  };
  auto changed_then_appended = [append](std::size_t changed) -> Edit {
    return [append, changed](engine::Presentation& s) {
      // The same owners with other text, as the proofs of an addition allow.
      set_slide_tree(s, changed, sp("2", {"rr"}, "Changed box") + sp("3", {"r"}, "Changed other"));
      append(1)(s);
    };
  };
  struct Case {
    std::string name;
    std::size_t slides;
    Edit edit;
    std::size_t built;  // blocks inventoried again
    std::size_t dropped;
  };
  const std::vector<Case> cases = {
      {"one slide, last chunk has room", 120, append(1), 1, 0},
      {"one slide, last chunk full", 128, append(1), 1, 0},
      {"two slides across a chunk end", 127, append(2), 2, 0},
      {"a slide of an early chunk changed too", 120, changed_then_appended(3), 2, 1},
      {"a slide of the last chunk changed too", 120, changed_then_appended(118), 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> slides = many_slides();
    const std::string filler = slides.back();
    slides.resize(c.slides, filler);
    auto state = state_of(slides);
    const ElementHandle five = capture(*state, path({{S, 5}, {SH, 1}}));
    const ElementHandle last = capture(*state, path({{S, c.slides - 1}, {SH, 0}}));
    // Two rounds: the second starts from the lists the first one's commit
    // patched.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      engine::Presentation staged = stage(*state);
      c.edit(staged);
      const OwnerProofs proofs = snapshot_owner_proofs(state->owners);
      auto short_pass = reconcile_owner_inventory(*state, staged, labels::kSlideCollectionAddSlide, proofs);
      ASSERT_TRUE(short_pass.has_value()) << short_pass.error().message;
      EXPECT_TRUE(short_pass->slide_patches.has_value());
      auto synced = std::exchange(state->synced_slides, std::nullopt);
      auto full_pass = reconcile_owner_inventory(*state, staged, labels::kSlideCollectionAddSlide, proofs);
      state->synced_slides = std::move(synced);
      ASSERT_TRUE(full_pass.has_value()) << full_pass.error().message;
      EXPECT_FALSE(full_pass->slide_patches.has_value());
      EXPECT_EQ(prepared_addresses(*short_pass), prepared_addresses(*full_pass));
      EXPECT_EQ(prepared_tokens(*short_pass), prepared_tokens(*full_pass));
      EXPECT_EQ(short_pass->key_changes, full_pass->key_changes);
      EXPECT_EQ(short_pass->new_blocks.size(), c.built);
      EXPECT_EQ(short_pass->dropped_blocks.size(), c.dropped);

      auto done = commit_owner_publication(*state, std::move(staged), std::move(*short_pass));
      ASSERT_TRUE(done.has_value()) << done.error().message;
      expect_fresh_inventory(*state);
      EXPECT_EQ(state->owners.summaries(PartKind::Slide).size(), state->document->slides.size());
      EXPECT_EQ(resolved(*state, five), debug_path(path({{S, 5}, {SH, 1}})));
      EXPECT_EQ(check(*state, last), "");
    }
  }
}

// A slide appended with the live document named as its origin publishes
// the same package as one appended without.
TEST(StructuralEdits, AppendPublishesTheSameBytesWithOrWithoutItsOrigin) {
  auto state = state_of(many_slides());
  // A first append makes the live presentation part one the writer wrote.
  for (int round = 0; round < 2; ++round) {
    engine::Presentation plain = stage(*state);
    engine::Presentation spliced = stage(*state);
    ASSERT_TRUE(engine::add_slide(plain, 6).has_value());
    ASSERT_TRUE(engine::add_slide(spliced, 6).has_value());
    ASSERT_TRUE(engine::republish_document(plain, std::nullopt).has_value());
    engine::PublishOptions publish;
    publish.staged_from = state->document.get();
    ASSERT_TRUE(engine::republish_document(spliced, std::nullopt, publish).has_value());
    auto a = engine::serialize_document_entries(plain);
    auto b = engine::serialize_document_entries(spliced);
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_TRUE(engine::package_entries_equal(*a, *b));
    ASSERT_EQ(commit(*state, std::move(spliced), labels::kSlideCollectionAddSlide,
                     snapshot_owner_proofs(state->owners)),
              "");
  }
}

}  // namespace
}  // namespace structural_edits_test
}  // namespace kavlo::owners
