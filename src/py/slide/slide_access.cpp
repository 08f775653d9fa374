/*
 * Captures owner handles under a shared claim, and publishes a staged presentation under the
 * caller's exclusive claim, preparing the owner inventory before committing.
 */
#include "py/slide/slide_access.h"

#include "owners/handles.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

Result<ElementHandle> capture_owner_now(PyObject* presentation, const OwnerPath& path) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(presentation);
  // The local claim lasts until return, so the state and its inventory are read while it is held.
  auto handle = capture_handle_owner(state, state.slide_inventory, path);
  if (!handle) return std::move(handle.error());
  return std::move(*handle);
}

Status commit_staged_edit(ExclusiveClaim& claim, PresentationState& state, engine::Presentation staged,
                          std::string_view label, const OwnerProofs& proofs) {
  // Take the staged counts now, because the commit below moves `staged` away.
  const InventoryRetirement retire = inventory_retirement(label, state.document->layouts.size(), staged.layouts.size(),
                                                          state.document->masters.size(), staged.masters.size());
  auto prepared = reconcile_owner_inventory(state, staged, label, proofs, retire);
  if (!prepared) return std::move(prepared.error());
  auto replaced = commit_owner_publication(state, std::move(staged), std::move(*prepared));
  if (!replaced) return std::move(replaced.error());
  // Released before the presentation handed back by the commit is destroyed, which happens when
  // `released` leaves scope. Both error returns leave the claim with the caller.
  claim.release();
  engine::Presentation released = std::move(*replaced);
  return {};
}

}  // namespace kavlo::py
