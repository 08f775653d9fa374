/*
 * Gathers the shape ids a tree already uses and hands out new ones that do not clash.
 * collect_used_shape_ids fills the set that take_free_shape_id then reads and extends, so one
 * UsedShapeIds should serve a whole series of allocations.
 */
#include "pml/shape_tree/shape_id_alloc.h"

#include <vector>

#include "pml/shape_tree/shape_id_refs.h"
#include "pml/shape_tree/shape_ids.h"
#include "pml/shape_tree/shape_tree_writer.h"

namespace kavlo::pml {

namespace {

// Every modelled child id, depth first, with an explicit stack.
void collect_modelled_ids(const std::vector<ShapeTreeChild>& top, std::unordered_set<std::uint32_t>& out) {
  std::vector<const std::vector<ShapeTreeChild>*> pending{&top};
  while (!pending.empty()) {
    const std::vector<ShapeTreeChild>* children = pending.back();
    pending.pop_back();
    for (const ShapeTreeChild& child : *children) {
      if (auto id = shape_id(child)) out.insert(*id);
      if (const auto* group = child.get<GroupShape>()) pending.push_back(&group->children);
      if (const auto* alternate = child.get<AlternateContent>(); alternate && alternate->fallback_children)
        pending.push_back(&*alternate->fallback_children);
    }
  }
}

}  // namespace

UsedShapeIds collect_used_shape_ids(const GroupShape& tree) {
  UsedShapeIds used;
  collect_modelled_ids(tree.children, used.ids);
  // The written text also shows ids defined in content that the walk above does not visit. If
  // writing or scanning fails, the modelled ids alone are returned.
  auto text = shape_tree_to_xml(tree);
  if (!text) return used;
  auto references = find_shape_id_references(*text, xml::NamespaceFrame{});
  if (!references) return used;
  for (const ShapeIdReference& reference : *references)
    if (reference.defines) used.ids.insert(reference.id);
  return used;
}

// Inserting the candidate both tests and reserves it. With next at 5 and ids 5 and 6 taken, the
// result is 7 and next becomes 8; after the largest value the search resumes at 2, as 0 and 1 are
// not handed out.
std::uint32_t take_free_shape_id(UsedShapeIds& used) {
  for (;;) {
    const std::uint32_t candidate = used.next;
    used.next = candidate == 0xFFFFFFFFu ? 2 : candidate + 1;
    if (candidate < 2) continue;
    if (used.ids.insert(candidate).second) return candidate;
  }
}

}  // namespace kavlo::pml
