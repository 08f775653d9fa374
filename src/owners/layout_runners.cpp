/*
 * Runs each layout or background edit through one pipeline: clone the live document, apply the
 * engine edit to the clone, choose owner proofs, then reconcile and publish under the edit's
 * label. An edit the engine refuses returns its error before any proof is collected. The setters
 * first compare the request with the live document and return an empty optional when it already
 * holds, which spares the clone. Removing or duplicating a layout renumbers the layout proofs to
 * match the staged list.
 */
#include "owners/layout_runners.h"

#include <string_view>
#include <utility>

#include "engine/fills/backgrounds.h"
#include "engine/slides/layout_ops.h"
#include "engine/document/resolve.h"
#include "owners/inventory.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "owners/transaction.h"
#include "base/propagate.h"

namespace kavlo::owners {

namespace {

// Reconciles `staged` under `label` with `proofs` and commits it.
std::expected<engine::Presentation, PendingError> commit(PresentationState& state, engine::Presentation staged,
                                                         std::string_view label, const OwnerProofs& proofs) {
  // Needs the layout and master counts from both sides of the edit, so it has to come before
  // `staged` is moved into the publication.
  const InventoryRetirement retire =
      inventory_retirement(label, state.document->layouts.size(), staged.layouts.size(),
                           state.document->masters.size(), staged.masters.size());
  auto prepared = reconcile_owner_inventory(state, staged, label, proofs, retire);
  KAVLO_TRY(prepared);
  return commit_owner_publication(state, std::move(staged), std::move(*prepared));
}

// Serves the edits that renumber no part: the proofs come straight from the live owner table and
// are handed on as they are.
std::expected<engine::Presentation, PendingError> commit_snapshot(PresentationState& state,
                                                                  engine::Presentation staged, std::string_view label) {
  return commit(state, std::move(staged), label, snapshot_owner_proofs(state.owners));
}

// The current show-master-shapes value of a slide or layout in range.
std::optional<std::optional<bool>> show_master_shapes_of(const engine::Presentation& document,
                                                         engine::PartOwner owner) {
  using Kind = engine::PartOwner::Kind;
  // Two levels of optional keep two cases apart: the outer one is empty when no slide or layout
  // matches the owner, the inner one when the part exists but has no value set.
  if (owner.kind == Kind::Slide && owner.index < document.slides.size())
    return document.slides[owner.index].slide->show_master_shapes;
  if (owner.kind == Kind::Layout && owner.index < document.layouts.size())
    return document.layouts[owner.index].layout->show_master_shapes;
  return std::nullopt;
}

}  // namespace

std::expected<engine::Presentation, PendingError> run_remove_layout(PresentationState& state,
                                                                    std::size_t layout_index) {
  engine::Presentation staged = engine::clone_document(*state.document);
  if (auto r = engine::remove_layout(staged, layout_index); !r) return std::unexpected(core_error_pending(r.error()));
  // The proofs are worked out from the live numbering: with four layouts and 1 removed, layouts 0,
  // 2 and 3 are proved at 0, 1 and 2, and layout 1 loses its proof.
  return commit(state, std::move(staged), labels::kSlideLayoutCollectionRemove,
                collect_layout_removal_proofs(state.owners, layout_index));
}

std::expected<DuplicatedLayout, PendingError> run_duplicate_layout(PresentationState& state,
                                                                   std::size_t layout_index) {
  engine::Presentation staged = engine::clone_document(*state.document);
  auto index = engine::duplicate_layout(staged, layout_index);
  if (!index) return std::unexpected(core_error_pending(index.error()));
  // The reopened list holds the copy among its master's layouts: every
  // layout from its place on moves up by one.
  OwnerProofs proofs = snapshot_owner_proofs(state.owners);
  // With three layouts and the copy at 1, proofs 0, 1, 2 become 0, 2, 3, so no older layout claims
  // the copy's place. The missing-proof marker is skipped, as counting it up would make it read as
  // an index.
  for (std::size_t& to : proofs.of(PartKind::Layout).items())
    if (to != kNoPartProof && to >= *index) ++to;
  auto replaced = commit(state, std::move(staged), labels::kSlideLayoutCollectionDuplicate, proofs);
  KAVLO_TRY(replaced);
  return DuplicatedLayout{*index, std::move(*replaced)};
}

std::expected<std::optional<engine::Presentation>, PendingError> run_set_slide_layout(
    PresentationState& state, std::size_t slide_index, std::size_t layout_index) {
  // The range tests come first so that the lookup sees only valid indices; an index out of range
  // does not count as unchanged and goes on to the engine edit.
  if (slide_index < state.document->slides.size() && layout_index < state.document->layouts.size() &&
      engine::layout_index_of_slide(*state.document, slide_index) == layout_index)
    return std::nullopt;
  engine::Presentation staged = engine::clone_document(*state.document);
  if (auto r = engine::set_slide_layout(staged, slide_index, layout_index); !r)
    return std::unexpected(core_error_pending(r.error()));
  auto replaced = commit_snapshot(state, std::move(staged), labels::kSlideSlideLayout);
  KAVLO_TRY(replaced);
  return std::optional<engine::Presentation>(std::move(*replaced));
}

std::expected<std::optional<engine::Presentation>, PendingError> run_set_show_master_shapes(
    PresentationState& state, engine::PartOwner owner, std::optional<bool> value) {
  // Wrapping `value` keeps the outer optional filled even when `value` is empty. An unmatched
  // owner therefore never compares equal and goes on to the engine edit, while a part with no
  // value set equals an empty request and ends here.
  if (show_master_shapes_of(*state.document, owner) == std::optional<std::optional<bool>>(value)) return std::nullopt;
  engine::Presentation staged = engine::clone_document(*state.document);
  if (auto r = engine::set_show_master_shapes(staged, owner, value); !r)
    return std::unexpected(core_error_pending(r.error()));
  const std::string_view label = owner.kind == engine::PartOwner::Kind::Slide
                                     ? labels::kSlideShowMasterShapes
                                     : labels::kSlideLayoutShowMasterShapes;
  auto replaced = commit_snapshot(state, std::move(staged), label);
  KAVLO_TRY(replaced);
  return std::optional<engine::Presentation>(std::move(*replaced));
}

std::expected<std::optional<engine::Presentation>, PendingError> run_follow_master_background(
    PresentationState& state, engine::PartOwner owner, bool follow) {
  using Kind = engine::PartOwner::Kind;
  const bool in_range = (owner.kind == Kind::Slide && owner.index < state.document->slides.size()) ||
                        (owner.kind == Kind::Layout && owner.index < state.document->layouts.size());
  if (in_range) {
    const pml::SlidePart& part = owner.kind == Kind::Slide ? state.document->slides[owner.index].slide.get()
                                                           : state.document->layouts[owner.index].layout.get();
    // Following the master means having no background of its own, so the request already holds
    // when the two flags differ: no background with `follow` true, or an own background with
    // `follow` false.
    if (part.common_data.background.has_value() != follow) return std::nullopt;
  }
  engine::Presentation staged = engine::clone_document(*state.document);
  if (auto r = engine::follow_master_background(staged, owner, follow); !r)
    return std::unexpected(core_error_pending(r.error()));
  const std::string_view label = owner.kind == Kind::Slide ? labels::kSlideFollowMasterBackground
                                                           : labels::kSlideLayoutFollowMasterBackground;
  auto replaced = commit_snapshot(state, std::move(staged), label);
  KAVLO_TRY(replaced);
  return std::optional<engine::Presentation>(std::move(*replaced));
}

}  // namespace kavlo::owners
