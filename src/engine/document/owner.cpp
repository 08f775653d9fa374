/*
 * Turns a part owner into its shape tree and finds children in that tree by index path or by shape
 * id. An id search yields a path of child positions, one per nesting level, which the path walks
 * then follow from the same top-level list. The id searches and the editing walk descend through
 * groups only, while the reading walk also enters fallback children. Paths and returned pointers
 * describe the tree as it stood, so inserting or removing children can make them stale.
 */
#include "engine/document/owner.h"

#include "engine/document/geometry_edit.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "base/propagate.h"
#include "base/overloaded.h"

namespace kavlo::engine::shapes {
namespace {

using base::Overloaded;

// A template so that the const and the mutable overload share one walk. Each step but the last
// must land on a group, while the last may land on any kind of child: for [2, 0], child 2 must be
// a group and its child 0 is returned. An empty path never enters the loop and yields null.
template <class Children>
auto* walk_groups(Children& children, std::span<const std::size_t> path) {
  decltype(&children[0]) found = nullptr;
  auto* list = &children;
  for (std::size_t step = 0; step < path.size(); ++step) {
    if (path[step] >= list->size()) return decltype(found){nullptr};
    found = &(*list)[path[step]];
    if (step + 1 == path.size()) break;
    auto* group = found->template get<pml::GroupShape>();
    if (!group) return decltype(found){nullptr};
    list = &group->children;
  }
  return found;
}

// `path` is a shared stack: each level pushes its index and pops it only when nothing matched
// beneath it, so on success it holds exactly the route to the match.
bool locate(const std::vector<pml::ShapeTreeChild>& children, std::uint32_t id, ChildPath& path) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    path.push_back(i);
    if (pml::shape_id(children[i]) == id) return true;
    if (auto* group = children[i].get<pml::GroupShape>(); group && locate(group->children, id, path)) return true;
    path.pop_back();
  }
  return false;
}

// Walks in pre-order, recording the first match's path; stops once a
// second match is seen.
void lookup(const std::vector<pml::ShapeTreeChild>& children, std::uint32_t id, ChildPath& walk,
            ShapeIdLookup& out) {
  // The count is tested at every level, so a second match deep in a group also ends the loops of
  // the levels above it.
  for (std::size_t i = 0; i < children.size() && out.count < 2; ++i) {
    walk.push_back(i);
    // The count rises on each match, but the path is copied only when it becomes 1, so a second
    // match leaves the first path in place.
    if (pml::shape_id(children[i]) == id && ++out.count == 1) out.path = walk;
    if (auto* group = children[i].get<pml::GroupShape>()) lookup(group->children, id, walk, out);
    walk.pop_back();
  }
}

// Unlike the single-id walk, this one cannot stop at a second match, since other wanted ids may
// still lie ahead. Each count stops at 2 instead.
void lookup_many(const std::vector<pml::ShapeTreeChild>& children, const std::unordered_set<std::uint32_t>& wanted,
                 ChildPath& walk, std::unordered_map<std::uint32_t, ShapeIdLookup>& out) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    walk.push_back(i);
    if (auto id = pml::shape_id(children[i]); id && wanted.contains(*id)) {
      // The entry is created only here, on a match, which is why an id that is not found has none.
      ShapeIdLookup& found = out[*id];
      if (found.count < 2 && ++found.count == 1) found.path = walk;
    }
    if (auto* group = children[i].get<pml::GroupShape>()) lookup_many(group->children, wanted, walk, out);
    walk.pop_back();
  }
}

}  // namespace

std::unordered_map<std::uint32_t, ShapeIdLookup> lookup_shape_ids(const std::vector<pml::ShapeTreeChild>& children,
                                                                  const std::unordered_set<std::uint32_t>& wanted) {
  std::unordered_map<std::uint32_t, ShapeIdLookup> out;
  if (wanted.empty()) return out;
  ChildPath walk;
  lookup_many(children, wanted, walk, out);
  return out;
}

ShapeIdLookup lookup_shape_id(const std::vector<pml::ShapeTreeChild>& children, std::uint32_t id) {
  ShapeIdLookup out;
  ChildPath walk;
  lookup(children, id, walk, out);
  return out;
}

std::string path_text(std::span<const std::size_t> path) {
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(path[i]);
  }
  return out + "]";
}

std::expected<const pml::GroupShape*, KavloError> owner_tree(const Presentation& document, PartOwner owner) {
  auto record = owner_record(document, owner);
  KAVLO_TRY(record);
  return std::visit(Overloaded{
                        [](const SlideEntry* s) { return &s->slide->common_data.shape_tree; },
                        [](const LayoutEntry* l) { return &l->layout->common_data.shape_tree; },
                        [](const MasterEntry* m) { return &(*m->model())->common_data.shape_tree; },
                    },
                    *record);
}

// Asking for the mutable model may replace a shared one with a copy, so tree pointers taken
// earlier through `owner_tree` should be fetched again after this call.
std::expected<pml::GroupShape*, KavloError> owner_tree_mut(Presentation& document, PartOwner owner) {
  auto record = owner_record_mut(document, owner);
  KAVLO_TRY(record);
  return std::visit(Overloaded{
                        [](SlideEntry* s) { return &s->slide.mut().common_data.shape_tree; },
                        [](LayoutEntry* l) { return &l->layout.mut().common_data.shape_tree; },
                        [](MasterEntry* m) { return &m->model()->mut().common_data.shape_tree; },
                    },
                    *record);
}

const pml::ShapeTreeChild* follow_index_path(const std::vector<pml::ShapeTreeChild>& children,
                                             std::span<const std::size_t> path) {
  return walk_groups(children, path);
}

pml::ShapeTreeChild* follow_index_path(std::vector<pml::ShapeTreeChild>& children, std::span<const std::size_t> path) {
  return walk_groups(children, path);
}

std::vector<pml::ShapeTreeChild>* collection_children(pml::GroupShape& tree, std::span<const std::size_t> path) {
  // The path walk returns null for an empty path, so the top level has to be answered here.
  if (path.empty()) return &tree.children;
  auto* child = follow_index_path(tree.children, path);
  auto* group = child ? child->get<pml::GroupShape>() : nullptr;
  return group ? &group->children : nullptr;
}

std::expected<const pml::ShapeTreeChild*, KavloError> resolve_physical_shape_path(const Presentation& document,
                                                                                 PartOwner owner,
                                                                                 std::span<const std::size_t> path) {
  auto tree = owner_tree(document, owner);
  KAVLO_TRY(tree);
  const std::vector<pml::ShapeTreeChild>* list = &(*tree)->children;
  const pml::ShapeTreeChild* found = nullptr;
  for (std::size_t step = 0; step < path.size(); ++step) {
    if (!list || path[step] >= list->size()) {
      // Clears the child of the previous step; otherwise a path that runs too deep would return
      // its last valid ancestor.
      found = nullptr;
      break;
    }
    found = &(*list)[path[step]];
    // A child that is neither a group nor holds parsed fallback children leaves this null, so any
    // further step is a miss.
    list = nullptr;
    if (auto* group = found->get<pml::GroupShape>()) list = &group->children;
    if (auto* alternate = found->get<pml::AlternateContent>(); alternate && alternate->fallback_children)
      list = &*alternate->fallback_children;
  }
  if (!found) return std::unexpected(invalid_shape("shape owner", "missing physical path"));
  return found;
}

std::size_t count_shapes_with_id(const std::vector<pml::ShapeTreeChild>& children, std::uint32_t id) {
  std::size_t count = 0;
  for (const auto& child : children) {
    if (pml::shape_id(child) == id) ++count;
    if (auto* group = child.get<pml::GroupShape>()) count += count_shapes_with_id(group->children, id);
  }
  return count;
}

std::optional<ChildPath> locate_shape_by_id(const std::vector<pml::ShapeTreeChild>& children, std::uint32_t id) {
  ChildPath path;
  if (locate(children, id, path)) return path;
  return std::nullopt;
}

// Every step, the last included, must be a group here, so the path names the groups around a shape
// and not the shape itself.
std::optional<dml::AffineMatrix> group_chain_matrix(const std::vector<pml::ShapeTreeChild>& children,
                                                    std::span<const std::size_t> path) {
  dml::AffineMatrix result;
  const std::vector<pml::ShapeTreeChild>* list = &children;
  for (std::size_t index : path) {
    if (index >= list->size()) return std::nullopt;
    auto* group = (*list)[index].get<pml::GroupShape>();
    if (!group || !group->properties.transform) return std::nullopt;
    const dml::Transform2D& t = group->properties.transform->get();
    if (!t.ch_ext || t.ch_ext->first < 1 || t.ch_ext->second < 1) return std::nullopt;
    // Outer groups come first: for [1, 0] the result is the matrix of group 1 composed with that
    // of its child 0, taking the inner group's child space out to the part.
    result = dml::compose(result, dml::group_child_matrix(t));
    list = &group->children;
  }
  return result;
}

}  // namespace kavlo::engine::shapes
