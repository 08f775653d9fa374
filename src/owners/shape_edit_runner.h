// The three forms of a shape edit, each a function the members call with
// their label and core edit:
// - structural with a no-op test (the geometry and name setters of Shape,
//   gluing connector ends, ShapeCollection.align and .distribute): the edit
//   runs on a staging copy of the live document and is published under its
//   label, every owner proved by the snapshot, only when the package bytes
//   change; setting a value to itself publishes nothing and keeps the
//   revision;
// - structural, always published (Shape.text): the text owner below the
//   shape is proved as replaced, and the revision advances even when the
//   text was the same;
// - in place (adjustments, click actions): the core edit changes the live
//   document, which it leaves as it was on failure; no revision step, every
//   handle stays valid.
// A failing edit leaves the document, the revision and every handle as they
// were. The caller holds the exclusive claim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/document/resolve.h"
#include "engine/shapes/frame.h"
#include "owners/pending.h"
#include "owners/proofs.h"
#include "owners/state.h"
#include "owners/transaction.h"
#include "base/propagate.h"

namespace kavlo::owners {

// True when the edit was published, false when it changed no byte.
template <class Edit>
std::expected<bool, PendingError> run_shape_snapshot_edit(PresentationState& state,
                                                                  std::string_view label, Edit edit) {
  engine::Presentation staged = engine::clone_document(*state.document);
  if (auto edited = edit(staged); !edited) return std::unexpected(core_error_pending(edited.error()));
  // Compared through what the edit changed, so that the test costs the
  // edit, not the deck.
  auto changed = engine::staged_package_changed(*state.document, staged);
  if (!changed) return std::unexpected(core_error_pending(changed.error()));
  if (!*changed) return false;
  const OwnerProofs proofs = snapshot_owner_proofs(state.owners);
  auto prepared = reconcile_owner_inventory(state, staged, label, proofs);
  KAVLO_TRY(prepared);
  auto committed = commit_owner_publication(state, std::move(staged), std::move(*prepared));
  KAVLO_TRY(committed);
  return true;
}

// Always publishes under `label`; `handle` is the shape whose text the edit
// replaced.
template <class Edit>
std::expected<void, PendingError> run_shape_text_edit(PresentationState& state, std::string_view label,
                                                              const ElementHandle& handle, Edit edit) {
  engine::Presentation staged = engine::clone_document(*state.document);
  if (auto edited = edit(staged); !edited) return std::unexpected(core_error_pending(edited.error()));
  auto proofs = prove_text_mutation_owner(state, handle);
  KAVLO_TRY(proofs);
  auto prepared = reconcile_owner_inventory(state, staged, label, *proofs);
  KAVLO_TRY(prepared);
  auto replaced = commit_owner_publication(state, std::move(staged), std::move(*prepared));
  KAVLO_TRY(replaced);
  return {};
}

// Changes the live document in place.
template <class Edit>
std::expected<void, PendingError> run_shape_in_place_edit(PresentationState& state, Edit edit) {
  if (auto edited = edit(*state.document); !edited) return std::unexpected(core_error_pending(edited.error()));
  return {};
}

// One geometry edit of the shape at `path` of `owner` under `label`
// ("Shape.left", "Shape.rotation", ...).
inline std::expected<bool, PendingError> run_shape_geometry_edit(
    PresentationState& state, std::string_view label, engine::PartOwner owner,
    std::span<const std::size_t> path, const engine::shapes::ShapeGeometryEdit& edit) {
  return run_shape_snapshot_edit(state, label, [&](engine::Presentation& staged) {
    return engine::shapes::edit_shape_geometry(staged, owner, path, edit);
  });
}

// "Shape.begin_connect" or "Shape.end_connect".
inline std::expected<bool, PendingError> run_connect_connector(
    PresentationState& state, std::string_view label, engine::PartOwner owner,
    std::span<const std::size_t> path, engine::shapes::ConnectorEnd end, std::uint32_t id, std::uint32_t site) {
  return run_shape_snapshot_edit(state, label, [&](engine::Presentation& staged) {
    return engine::shapes::connect_connector_edit(staged, owner, path, end, id, site);
  });
}

// "ShapeCollection.align".
inline std::expected<bool, PendingError> run_align_shapes(
    PresentationState& state, std::string_view label, engine::PartOwner owner,
    std::span<const std::size_t> collection, std::span<const std::size_t> selection,
    engine::shapes::Alignment alignment, bool relative_to_slide) {
  return run_shape_snapshot_edit(state, label, [&](engine::Presentation& staged) {
    return engine::shapes::align_shapes(staged, owner, collection, selection, alignment, relative_to_slide);
  });
}

// "ShapeCollection.distribute".
inline std::expected<bool, PendingError> run_distribute_shapes(
    PresentationState& state, std::string_view label, engine::PartOwner owner,
    std::span<const std::size_t> collection, std::span<const std::size_t> selection,
    engine::shapes::Direction direction, bool relative_to_slide) {
  return run_shape_snapshot_edit(state, label, [&](engine::Presentation& staged) {
    return engine::shapes::distribute_shapes(staged, owner, collection, selection, direction, relative_to_slide);
  });
}

}  // namespace kavlo::owners
