// What the shape-changing members of ShapeCollection and Shape share: the
// checks that find the owner part and child-index chain of a collection or
// a shape for an edit, the commit of a structural edit under its label and
// proofs, and the `Shape` object made for a path after a commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "owners/handles.h"
#include "owners/transaction.h"
#include "py/binding/binding.h"
#include "py/binding/claims.h"
#include "py/shape/shape.h"

namespace kavlo::py {

// A collection that can take children: its part, the chain of group
// indexes (empty for the part's tree), its live path and child count.
struct CollectionTarget {
  engine::PartOwner owner;
  std::vector<std::size_t> chain;
  OwnerPath path;
  std::uint64_t count = 0;
};

// The collection checked for editing: a current handle whose path leads
// through physical groups. ValueError "a group inside an
// mc:AlternateContent fallback cannot take new shapes" or "shape is not a
// group" otherwise; IndexError "owner is absent".
Result<CollectionTarget> resolve_collection_for_edit(PyObject* presentation, const ElementHandle& handle);

// A shape for an edit: its part, the chain of indexes down to it and its
// live path. IndexError "shape index out of range" when the path leads to
// no child; `absent` when it no longer resolves.
struct ShapeTarget {
  engine::PartOwner owner;
  std::vector<std::size_t> chain;
  OwnerPath path;
};
Result<ShapeTarget> resolve_shape_for_edit(const ShapePayload& shape, std::string_view absent);

engine::PartOwner engine_owner(PartKind kind, std::uint64_t index);

// Reconciles the live owner table with `staged` under `label` and `proofs`
// and commits; the claim is given back before the replaced document is
// released.
Status commit_structural_edit(ExclusiveClaim& claim, PresentationState& state, engine::Presentation staged,
                              std::string_view label, const owners::OwnerProofs& proofs);

// A new `Shape` for `path` of the live document.
PyResult make_shape_at(PyObject* presentation, const OwnerPath& path);

// The live typed child at `path`, under the caller's claim; null when none.
const pml::ShapeTreeChild* live_child(const engine::Presentation& document, const OwnerPath& path);

}  // namespace kavlo::py
