/*
 * Runs the edits that add, duplicate or import slides and set notes text, each as one transaction.
 * A run claims the presentation exclusively, lets the engine change a clone of its document,
 * gathers owner proofs from the state before the commit, and passes both to commit_staged. An
 * error on the way returns before the commit and drops the clone, so the live document stays as it
 * was. The runs differ mainly in their proofs: inserting at a known place describes the change to
 * the slide list, while run_add_slide takes a snapshot and republishes.
 */
#include "py/slide/slide_edits.h"

#include <utility>

#include "engine/import/slide_copy.h"
#include "engine/slides/add_slide.h"
#include "engine/slides/notes_slides.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "owners/transaction.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

namespace {

// Proves, reconciles under `label` and commits `staged`; the replaced
// document is released after the claim is given back.
Status commit_staged(ExclusiveClaim& claim, owners::PresentationState& state, engine::Presentation staged,
                     std::string_view label, const owners::OwnerProofs& proofs) {
  // The layout and master counts are compared while state still holds the old document and staged
  // has not been moved away; the commit below ends both conditions.
  owners::InventoryRetirement retire =
      owners::inventory_retirement(label, state.document->layouts.size(), staged.layouts.size(),
                                   state.document->masters.size(), staged.masters.size());
  // Reconciliation works out the new owner inventory before anything is replaced, so a refusal
  // here leaves the state uncommitted.
  auto prepared = owners::reconcile_owner_inventory(state, staged, label, proofs, retire);
  if (!prepared) return std::move(prepared.error());
  auto replaced = owners::commit_owner_publication(state, std::move(staged), std::move(*prepared));
  if (!replaced) return std::move(replaced.error());
  claim.release();
  // The commit hands back the old document. Moving it into a local lets it be destroyed when this
  // function returns, after the claim has been released.
  engine::Presentation released = std::move(*replaced);
  return {};
}

}  // namespace

// Returns the index that the engine gave the new slide. Unlike run_add_slide_at, it has no
// position from the caller, so its proofs are a snapshot of the owner table and not a described
// insertion.
Result<std::size_t> run_add_slide(PyObject* presentation, std::size_t layout_index) {
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  // Keeps the object alive while state, which is reached through it, is in use.
  PyRef keep = PyRef::borrow(presentation);
  owners::PresentationState& state = presentation_state(presentation);
  engine::Presentation staged = engine::clone_document(*state.document);
  auto added = engine::add_slide(staged, layout_index);
  if (!added) return owners::core_error_pending(added.error());
  engine::PublishOptions publish;
  // Names the live document the clone came from, so it has to be read before the commit replaces
  // that document.
  publish.staged_from = state.document.get();
  if (auto published = engine::republish_document(staged, std::nullopt, publish); !published)
    return owners::core_error_pending(published.error());
  const owners::OwnerProofs proofs = owners::snapshot_owner_proofs(state.owners);
  if (Status done = commit_staged(*claim, state, std::move(staged), owners::labels::kSlideCollectionAddSlide, proofs);
      !done)
    return std::move(done).error();
  return *added;
}

Result<std::size_t> run_add_slide_at(PyObject* presentation, std::size_t layout_index, std::size_t position) {
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PyRef keep = PyRef::borrow(presentation);
  owners::PresentationState& state = presentation_state(presentation);
  engine::Presentation staged = engine::clone_document(*state.document);
  auto added = engine::add_slide_at(staged, layout_index, position);
  if (!added) return owners::core_error_pending(added.error());
  // Reached only once the engine has accepted the position. The edit describes how the list
  // shifts: inserting at 2 in a deck of 5 moves the slides at 2, 3 and 4 to 3, 4 and 5.
  auto proofs = owners::collect_slide_owner_proofs(state.owners, owners::SlideListEdit::insert(position));
  if (!proofs) return std::move(proofs.error());
  if (Status done = commit_staged(*claim, state, std::move(staged), owners::labels::kSlideCollectionAddSlideAt, *proofs);
      !done)
    return std::move(done).error();
  return *added;
}

// The engine uses slide_index and the proof uses handle, and nothing here compares them, so the
// caller must pass a pair that belongs together. The label also comes from the caller.
Status run_set_notes_text(PyObject* presentation, std::string_view label, const owners::ElementHandle& handle,
                          std::size_t slide_index, std::string_view text) {
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PyRef keep = PyRef::borrow(presentation);
  owners::PresentationState& state = presentation_state(presentation);
  engine::Presentation staged = engine::clone_document(*state.document);
  if (auto set = engine::add_notes_slide(staged, slide_index, text); !set) return owners::core_error_pending(set.error());
  auto proofs = owners::prove_text_mutation_owner(state, handle);
  if (!proofs) return std::move(proofs.error());
  return commit_staged(*claim, state, std::move(staged), label, *proofs);
}

// The index names the slide to copy, while the result is where the copy landed.
Result<std::size_t> run_duplicate_slide(PyObject* presentation, std::size_t index) {
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PyRef keep = PyRef::borrow(presentation);
  owners::PresentationState& state = presentation_state(presentation);
  engine::Presentation staged = engine::clone_document(*state.document);
  auto added = engine::duplicate_slide(staged, index);
  if (!added) return owners::core_error_pending(added.error());
  // The insertion is described at the position the engine reports, not at the source index; if
  // copying slide 3 reports 4, the edit is an insert at 4.
  auto proofs = owners::collect_slide_owner_proofs(state.owners, owners::SlideListEdit::insert(*added));
  if (!proofs) return std::move(proofs.error());
  if (Status done = commit_staged(*claim, state, std::move(staged), owners::labels::kSlideCollectionDuplicate, *proofs);
      !done)
    return std::move(done).error();
  return *added;
}

// The exclusive claim covers only the receiving presentation. The source is read through a const
// reference and gets no claim here, so the caller must keep it alive and unchanged during the
// call.
Result<SlideImportRun> run_slide_import(PyObject* presentation, const engine::Presentation& source,
                                        const std::vector<std::size_t>& selected,
                                        const engine::SlideImportOptions& options,
                                        const std::vector<std::pair<std::size_t, std::size_t>>& slide_map,
                                        std::string_view label) {
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PyRef keep = PyRef::borrow(presentation);
  owners::PresentationState& state = presentation_state(presentation);
  engine::Presentation staged = engine::clone_document(*state.document);
  auto imported = engine::import_slide(staged, source, selected, options, slide_map);
  if (!imported) return owners::core_error_pending(imported.error());
  SlideImportRun run{std::move(imported->indexes), std::move(imported->diagnostics)};
  // An import that added no slides returns without a commit or a new revision, but still carries
  // its diagnostics. The test also protects front() below, which must not be called on an empty
  // vector.
  if (run.indexes.empty()) return run;
  // The insertion is described by its first index and its length, which relies on the imported
  // slides standing side by side in ascending order: indexes 3, 4 and 5 become insert_many(3, 3).
  auto proofs = owners::collect_slide_owner_proofs(
      state.owners, owners::SlideListEdit::insert_many(run.indexes.front(), run.indexes.size()));
  if (!proofs) return std::move(proofs.error());
  if (Status done = commit_staged(*claim, state, std::move(staged), label, *proofs); !done)
    return std::move(done).error();
  return run;
}

}  // namespace kavlo::py
