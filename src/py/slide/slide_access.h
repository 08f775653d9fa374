// Small helpers shared by the members of the slide family: the claim on a
// member's own object with the index its handle resolves to, handles
// captured afresh for an owner path, and the commit of a staged document
// under a label with the owner proofs the member chose.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "engine/document/presentation.h"
#include "owners/handles.h"
#include "owners/pending.h"
#include "owners/proofs.h"
#include "owners/state.h"
#include "owners/transaction.h"
#include "py/binding/binding.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

// A shared claim on the member's own object, held for the whole member,
// and the index its handle resolves to now.
struct OwnIndex {
  SharedClaim own;
  std::uint64_t index;
};

template <class P, class Resolve>
Result<OwnIndex> claim_own_and_resolve(P& self, Resolve resolve) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> index = resolve(self);
  if (!index) return std::move(index).error();
  return OwnIndex{std::move(*own), *index};
}

// The member's own index and a shared claim on its `Presentation` object
// under which the member reads the live document.
struct OwnReading {
  OwnIndex at;
  SharedClaim claim;
  const engine::Presentation* document;
};

template <class P, class Resolve>
Result<OwnReading> read_own(P& self, Resolve resolve) {
  Result<OwnIndex> at = claim_own_and_resolve(self, resolve);
  if (!at) return std::move(at).error();
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  return OwnReading{std::move(*at), std::move(*claim), presentation_state(self.presentation.get()).document.get()};
}

// A handle for `path` captured from the live owner table at the current
// revision, under a shared claim given back before returning.
Result<ElementHandle> capture_owner_now(PyObject* presentation, const OwnerPath& path);

// Reconciles `staged` under `label` with `proofs`, commits it (revision
// + 1) and releases `claim` before the replaced document is dropped.
Status commit_staged_edit(ExclusiveClaim& claim, PresentationState& state, engine::Presentation staged,
                          std::string_view label, const OwnerProofs& proofs);

// A slide-wide edit under an exclusive claim on `presentation`: `edit`
// changes a staged copy of the document and says whether it changed
// anything; a change is committed under `label` with the proofs of every
// slide-wide owner.
template <class Edit>
Status commit_slide_wide_edit(PyObject* presentation, std::string_view label, Edit&& edit) {
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(presentation);
  engine::Presentation staged = engine::clone_document(*state.document);
  auto changed = edit(staged);
  if (!changed) return core_error_pending(changed.error());
  if (!*changed) return {};
  auto proofs = collect_slide_wide_owner_proofs(state, staged);
  if (!proofs) return std::move(proofs.error());
  return commit_staged_edit(*claim, state, std::move(staged), label, *proofs);
}

}  // namespace kavlo::py
