/*
 * Moves a top-level shape to another position, or removes one together with what only it used. A
 * move reorders the children and the text fragments between them inside run_frame. A removal works
 * on a clone in a fixed order: media timing, connector ends, the shape itself, then the
 * relationships and parts it released, found by comparing the references before and after. The
 * clone takes the place of the caller's document only after the owner part serializes, so a
 * refusal on the way changes nothing.
 */
#include "engine/shapes/remove.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/document/owner_images.h"
#include "engine/document/media.h"
#include "engine/document/publish.h"
#include "engine/shapes/add.h"
#include "engine/shapes/connect.h"
#include "engine/shapes/frame.h"
#include "engine/document/geometry_edit.h"
#include "engine/document/owner.h"
#include "opc/relationships.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/shape_tree_text.h"
#include "engine/shapes/slide_media.h"
#include "timing/media_timing.h"
#include "timing/readers.h"
#include "timing/scans.h"
#include "timing/slide_scope.h"
#include "base/propagate.h"

namespace kavlo::engine::shapes {
namespace {

using IdCounts = std::unordered_map<std::uint32_t, std::size_t>;

// Null for a shape without nested shapes, and also for alternate content whose fallback is not
// parsed; ids inside such content are not counted. The pointer leads into the child and lasts as
// long as it does.
const std::vector<pml::ShapeTreeChild>* nested_children(const pml::ShapeTreeChild& child) {
  if (const auto* group = child.get<pml::GroupShape>()) return &group->children;
  if (const auto* alternate = child.get<pml::AlternateContent>(); alternate && alternate->fallback_children)
    return &*alternate->fallback_children;
  return nullptr;
}

// Every id of the child and of its descendants, with an explicit stack.
void count_ids(const pml::ShapeTreeChild& root, IdCounts& out) {
  std::vector<const pml::ShapeTreeChild*> stack{&root};
  while (!stack.empty()) {
    const pml::ShapeTreeChild* child = stack.back();
    stack.pop_back();
    // A shape without an id adds nothing, but its children are still visited. A repeated id raises
    // the count above 1, which is what remove_shape looks for.
    if (auto id = pml::shape_id(*child)) ++out[*id];
    if (const auto* children = nested_children(*child))
      for (const pml::ShapeTreeChild& c : *children) stack.push_back(&c);
  }
}

// Index 5 in a tree of 3 gives "shape index 5 is out of range for 3 shapes".
std::string out_of_range(std::size_t index, std::size_t n, std::string_view what) {
  return "shape index " + std::to_string(index) + " is out of range for " + std::to_string(n) + " " +
         std::string(what);
}

// The index is not checked here, so the owner must already have been resolved, as remove_shape
// does through owner_tree.
const pml::SlidePart* owner_part_model(const Presentation& document, PartOwner owner) {
  switch (owner.kind) {
    case PartOwner::Kind::Slide: return &document.slides[owner.index].slide.get();
    case PartOwner::Kind::Layout: return &document.layouts[owner.index].layout.get();
    case PartOwner::Kind::Master: return &document.masters[owner.index].master.get();
  }
  return nullptr;
}

pml::SlidePart* owner_part_model_mut(Presentation& document, PartOwner owner) {
  switch (owner.kind) {
    case PartOwner::Kind::Slide: return &document.slides[owner.index].slide.mut();
    case PartOwner::Kind::Layout: return &document.layouts[owner.index].layout.mut();
    case PartOwner::Kind::Master: return &document.masters[owner.index].master.mut();
  }
  return nullptr;
}

// Cuts the media timing of every removed shape out of the owner's timing,
// then refuses the removal while an animation still names one of them (the
// ids come sorted, so the smallest is named).
std::expected<void, KavloError> remove_shape_timing(Presentation& staged, PartOwner owner,
                                                    const std::vector<std::uint32_t>& removed) {
  constexpr std::string_view kLabel = "remove shape";
  const pml::SlidePart* part = owner_part_model(staged, owner);
  if (part == nullptr || !part->slide_timing) return {};
  // The timing is read into a separate model, and the part keeps its old timing until the end of
  // this function.
  auto model = timing::read_timing(part->slide_timing->source, timing::slide_family_scope(*part));
  if (!model) return std::unexpected(invalid_shape(kLabel, model.error().message()));
  const std::string before = model->source;
  // The cuts for the whole list come before the first check, so a mention that disappears with
  // another removed shape's media timing does not block the removal.
  for (std::uint32_t id : removed)
    if (auto cut = timing::remove_media_timing_for_shape(*model, id); !cut)
      return std::unexpected(invalid_shape(kLabel, cut.error().message()));
  for (std::uint32_t id : removed)
    if (timing::timing_mentions_shape_id(model->source, id))
      return std::unexpected(invalid_shape(kLabel, "slide animations still target shape id " + std::to_string(id)));
  // Timing that no cut has touched is not written back and stays exactly as it was.
  if (model->source != before) owner_part_model_mut(staged, owner)->slide_timing = timing_after_media_removal(std::move(*model));
  return {};
}

// Drops the relationships the part used before and no longer uses, and the
// parts only they reached.
std::expected<void, KavloError> drop_released_relationships(Presentation& staged, PartOwner owner,
                                                            const std::unordered_set<std::string>& before) {
  // A part that referred to nothing before the removal has nothing to release.
  if (before.empty()) return {};
  auto after = owner_relationship_references(staged, owner);
  KAVLO_TRY(after);
  const std::string part = owner_part_name(staged, owner);
  opc::RelationshipSet* set = staged.package.relationship_set_mut(part);
  if (set == nullptr) return {};
  std::unordered_set<std::string> candidates;
  std::vector<opc::Relationship> kept;
  bool dropped = false;
  for (const opc::Relationship& r : set->relationships) {
    // Only a reference lost through this removal is dropped. With rId2 and rId3 used before and
    // rId3 after, rId2 goes, while an rId1 that was unused all along stays.
    if (before.contains(r.id) && !after->contains(r.id)) {
      dropped = true;
      // An external target names no part of the package, so its relationship goes without a part
      // to remove.
      if (!opc::is_external_target_mode(r)) candidates.insert(opc::resolve_relationship_target(part, r.target));
      continue;
    }
    kept.push_back(r);
  }
  if (!dropped) return {};
  // The shortened set goes in before the parts are cleared, because a dropped relationship would
  // otherwise still reach its target.
  set->relationships = std::move(kept);
  remove_unreferenced_parts(staged.package, candidates);
  staged.image_store = inventory_media_parts(staged.package);
  return {};
}

}  // namespace

// The target is the shape's final index, not a gap between shapes: moving 0 to 2 in A B C D gives
// B C A D. The last valid target is therefore n - 1.
std::expected<void, KavloError> move_shape(Presentation& document, PartOwner owner, std::size_t from, std::size_t to) {
  constexpr std::string_view kLabel = "move shape";
  auto tree = owner_tree(document, owner);
  KAVLO_TRY(tree);
  const std::size_t n = (*tree)->children.size();
  if (from >= n) return std::unexpected(KavloError::InvalidSlideMutation{std::string(kLabel), out_of_range(from, n, "shapes")});
  if (to >= n) return std::unexpected(KavloError::InvalidSlideMutation{std::string(kLabel), out_of_range(to, n, "shapes")});
  // Nothing would change, so no staged document is made.
  if (from == to) return {};
  return run_frame(document, owner, false, [&](Presentation& staged) -> std::expected<void, KavloError> {
    auto edited = owner_tree_mut(staged, owner);
    KAVLO_TRY(edited);
    // The children rotate in place; a fragment keeps its place in the text
    // between its neighbours, so the slots of the fragments the moved shape
    // passes over shift by one toward where it came from.
    std::vector<pml::ShapeTreeChild>& children = (*edited)->children;
    // The indexes were checked against the original tree, and the rotation would run past the end
    // if the staged one were shorter.
    if (children.size() != n) return std::unexpected(invalid_shape(kLabel, "shape-tree children changed during a move"));
    auto first = children.begin();
    if (from < to) {
      std::rotate(first + from, first + from + 1, first + to + 1);
      // Moving 0 to 2 in A B C D turns slots 1 and 2 into 0 and 1, so a fragment between B and C
      // still stands between them in B C A D. Slots 0 and 3 stay.
      for (pml::ShapeFragment& fragment : (*edited)->fragments)
        if (fragment.slot > from && fragment.slot <= to) --fragment.slot;
    } else {
      std::rotate(first + to, first + from, first + from + 1);
      // The mirror case: moving 3 to 1 gives A D B C, and slots 2 and 3 become 3 and 4, which
      // keeps the fragment between B and C in place.
      for (pml::ShapeFragment& fragment : (*edited)->fragments)
        if (fragment.slot > to && fragment.slot <= from) ++fragment.slot;
    }
    return {};
  });
}

std::expected<void, KavloError> remove_shape(Presentation& document, PartOwner owner, std::size_t index) {
  constexpr std::string_view kLabel = "remove shape";
  auto tree = owner_tree(document, owner);
  KAVLO_TRY(tree);
  const std::size_t n = (*tree)->children.size();
  if (index >= n)
    return std::unexpected(KavloError::InvalidSlideMutation{std::string(kLabel), out_of_range(index, n, "shapes")});
  const pml::ShapeTreeChild& child = (*tree)->children[index];
  const auto id = pml::shape_id(child);
  // The removal works by id from here on, so a child without one is refused as unsupported.
  if (!id) return std::unexpected(KavloError::UnsupportedShapeMutation{std::string(kLabel), shape_kind_of(child)});
  IdCounts in_child;
  count_ids(child, in_child);
  IdCounts in_tree;
  // The tree count includes the child itself, so a unique id has a count of exactly 1 in both
  // maps.
  for (const pml::ShapeTreeChild& c : (*tree)->children) count_ids(c, in_tree);
  std::vector<std::uint32_t> removed;
  for (const auto& [value, count] : in_child) removed.push_back(value);
  // The map has no fixed order; sorting makes the error name the same id on each run.
  std::sort(removed.begin(), removed.end());
  // Timing and connectors refer to shapes by id alone, so with a shared id the steps below could
  // also strike a shape that stays. Nested shapes are held to the same rule as the group that
  // contains them.
  for (std::uint32_t value : removed) {
    if (in_child[value] != 1 || in_tree[value] != 1)
      return std::unexpected(invalid_shape(kLabel, "shape id " + std::to_string(value) + " is not unique in the owning part"));
  }
  // Taken before the edits, as drop_released_relationships compares this set with what the part
  // still uses afterwards.
  auto before = owner_relationship_references(document, owner);
  KAVLO_TRY(before);
  Presentation staged = clone_document(document);
  if (auto ok = remove_shape_timing(staged, owner, removed); !ok) return ok;
  auto edited = owner_tree_mut(staged, owner);
  KAVLO_TRY(edited);
  const std::unordered_set<std::uint32_t> removed_set(removed.begin(), removed.end());
  // The set holds the nested ids too, so a connector attached to a shape inside a removed group is
  // released as well.
  detach_connector_ends(**edited, removed_set);
  auto cut = pml::remove_shape_id(**edited, *id);
  if (!cut) return std::unexpected(invalid_shape(kLabel, builder_error_text(cut.error())));
  // A successful call that removed nothing is an error too, since the id was found in the tree
  // above.
  if (!*cut)
    return std::unexpected(invalid_shape(kLabel, "shape id " + std::to_string(*id) + " disappeared during removal"));
  // This comes after the timing and the shape are gone, since a reference still present in the
  // part would keep its relationship alive.
  if (auto dropped = drop_released_relationships(staged, owner, *before); !dropped) return dropped;
  if (auto written = verify_owner_part_serializes(staged, owner); !written) return written;
  document = std::move(staged);
  return {};
}

}  // namespace kavlo::engine::shapes
