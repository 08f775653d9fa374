/*
 * Turns element handles into positions in the live document and commits staged documents in its
 * place. The two resolvers work under a shared claim: they check the handle, resolve it to its
 * current path and return plain indexes, which an edit can then apply to a staging copy.
 * live_child walks such a path through the typed tree; one resolver uses it as a range check, the
 * other to pick an error message. The commit needs the exclusive claim already held by its caller,
 * while make_shape_at takes a shared claim of its own.
 */
#include "py/shape/shape_ops_support.h"

#include <optional>
#include <utility>

#include "engine/document/owner.h"
#include "owners/labels.h"
#include "owners/resolve.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

namespace {

std::vector<std::size_t> to_sizes(const std::vector<std::uint64_t>& chain) {
  return std::vector<std::size_t>(chain.begin(), chain.end());
}

// The result points at the tree's own child list, so it is good only while the caller's claim
// keeps the document in place. Null means the owner has no reachable tree.
const std::vector<pml::ShapeTreeChild>* part_children(const engine::Presentation& document, engine::PartOwner owner) {
  auto tree = engine::shapes::owner_tree(document, owner);
  return tree ? &(*tree)->children : nullptr;
}

}  // namespace

engine::PartOwner engine_owner(PartKind kind, std::uint64_t index) {
  const auto i = static_cast<std::size_t>(index);
  switch (kind) {
    case PartKind::Slide: return engine::PartOwner::slide(i);
    case PartKind::Layout: return engine::PartOwner::layout(i);
    case PartKind::Master: return engine::PartOwner::master(i);
  }
  // Reached only by a kind outside the three enumerators, which is treated as a slide.
  return engine::PartOwner::slide(i);
}

const pml::ShapeTreeChild* live_child(const engine::Presentation& document, const OwnerPath& path) {
  auto part = part_owner_of_path(path);
  if (!part) return nullptr;
  const auto* children = part_children(document, engine_owner(part->first, part->second));
  if (children == nullptr) return nullptr;
  const pml::ShapeTreeChild* child = nullptr;
  // The step into a container comes at the start of a pass, so the last child need not be one. For
  // indexes 2, 0 the first pass takes child 2 of the part's tree; the second enters that child and
  // takes its child 0. With no indexes the result is null.
  for (std::uint64_t i : collect_segment_indices(path)) {
    if (child != nullptr) {
      if (const auto* group = child->get<pml::GroupShape>()) children = &group->children;
      else if (const auto* alternate = child->get<pml::AlternateContent>(); alternate && alternate->fallback_children)
        children = &*alternate->fallback_children;
      else return nullptr;
    }
    // Compared before the index is narrowed to size_t, at each level against that level's own
    // list.
    if (i >= children->size()) return nullptr;
    child = &(*children)[static_cast<std::size_t>(i)];
  }
  return child;
}

Result<CollectionTarget> resolve_collection_for_edit(PyObject* presentation, const ElementHandle& handle) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(presentation);
  if (Status checked = lift(check_handle(state, handle, "shape collection", ".shapes")); !checked)
    return std::move(checked).error();
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  if (!resolved) return pending(PyExc::IndexError, "owner is absent");
  auto part = part_owner_of_path(resolved->path);
  if (!part) return std::move(part.error());
  CollectionTarget target{engine_owner(part->first, part->second), to_sizes(collect_segment_indices(resolved->path)),
                          resolved->path, 0};
  const engine::Presentation& document = *state.document;
  auto tree = engine::shapes::owner_tree(document, target.owner);
  if (!tree) return owners::core_error_pending(tree.error());
  const std::vector<pml::ShapeTreeChild>* children = &(*tree)->children;
  if (!target.chain.empty()) {
    // An empty chain skips this and keeps the part's own tree; otherwise the chain has to end at a
    // group.
    const pml::ShapeTreeChild* group = engine::shapes::follow_index_path((*tree)->children, target.chain);
    const auto* physical = group ? group->get<pml::GroupShape>() : nullptr;
    children = physical ? &physical->children : nullptr;
  }
  if (children == nullptr) {
    // live_child also descends into fallback children, so a group that it finds after the walk
    // above gave none gets the more exact message.
    const pml::ShapeTreeChild* child = live_child(document, target.path);
    if (child != nullptr && child->get<pml::GroupShape>())
      return pending(PyExc::ValueError, "a group inside an mc:AlternateContent fallback cannot take new shapes");
    return pending(PyExc::ValueError, "shape is not a group");
  }
  target.count = children->size();
  return target;
}

Result<ShapeTarget> resolve_shape_for_edit(const ShapePayload& shape, std::string_view absent) {
  PyObject* presentation = shape.presentation.get();
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(presentation);
  if (Status checked = lift(check_handle(state, shape.handle, "shape")); !checked) return std::move(checked).error();
  std::optional<ElementHandle> resolved = resolve_owner_path(state, shape.handle);
  if (!resolved) return pending(PyExc::IndexError, std::string(absent));
  auto part = part_owner_of_path(resolved->path);
  if (!part) return std::move(part.error());
  // Checked under the claim, so the chain returned below named an existing child at that moment.
  if (live_child(*state.document, resolved->path) == nullptr) return pending(PyExc::IndexError, "shape index out of range");
  return ShapeTarget{engine_owner(part->first, part->second), to_sizes(collect_segment_indices(resolved->path)),
                     resolved->path};
}

Status commit_structural_edit(ExclusiveClaim& claim, PresentationState& state, engine::Presentation staged,
                              std::string_view label, const owners::OwnerProofs& proofs) {
  // Reconciling reads the staged document, so it has to come before the commit, which moves that
  // document away.
  auto prepared = owners::reconcile_owner_inventory(state, staged, label, proofs);
  if (!prepared) return std::move(prepared.error());
  auto replaced = owners::commit_owner_publication(state, std::move(staged), std::move(*prepared));
  if (!replaced) return std::move(replaced.error());
  claim.release();
  engine::Presentation released = std::move(*replaced);
  return {};
}

PyResult make_shape_at(PyObject* presentation, const OwnerPath& path) {
  ElementHandle handle;
  {
    Result<SharedClaim> claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    const PresentationState& state = presentation_state(presentation);
    auto captured = capture_handle_owner(state, state.slide_inventory, path);
    if (!captured) return std::move(captured.error());
    handle = std::move(*captured);
  }
  // The shared claim ended with the block above; the handle was declared outside it to outlive it.
  PyRef object = new_object<ShapePayload>(shape_class(), PyRef::borrow(presentation), std::move(handle));
  if (!object) return error_set;
  return object;
}

}  // namespace kavlo::py
