#include "pml/shape_tree/ids/shape_id_alloc.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pml/shape_tree/ids/shape_id_refs.h"
#include "pml/shape_tree/ids/shape_ids.h"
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

// The ids the p:cNvPr elements of the tree's written text define, found a
// piece at a time: the tree's own element with its header and the texts
// between its children (written without the children), then its children
// in runs of about a megabyte of text, each run inside the tree's start tag
// (its declarations and attributes, with an empty header), where they read
// in the bindings they have in the whole text. The pieces thus define what
// the whole does, and a tree of many shapes is never held as one text
// while the edit that adds to it holds the part twice. None when a piece
// does not read: the whole text decides then. Writing failures are those
// of the whole text, which the caller meets again.
std::optional<std::vector<std::uint32_t>> defined_ids_by_piece(const GroupShape& tree) {
  std::vector<std::uint32_t> defined;
  std::string text;
  const auto scan = [&]() {
    auto references = find_shape_id_references(text, xml::NamespaceFrame{});
    if (!references) return false;
    for (const ShapeIdReference& reference : *references)
      if (reference.defines) defined.push_back(reference.id);
    return true;
  };
  // The texts between the children all stand in the one gap of a tree
  // without children, in their order.
  std::vector<ShapeFragment> gaps(tree.fragments.begin(), tree.fragments.end());
  std::stable_sort(gaps.begin(), gaps.end(),
                   [](const ShapeFragment& a, const ShapeFragment& b) { return a.slot < b.slot; });
  for (ShapeFragment& gap : gaps) gap.slot = 0;
  GroupShape head;
  head.attributes = tree.attributes;
  head.header_texts = tree.header_texts;
  head.non_visual = tree.non_visual;
  head.properties = tree.properties;
  head.fragments = base::SharedList<ShapeFragment>(std::move(gaps));
  if (!write_group_shape(text, head, false, true) || !scan()) return std::nullopt;
  // The tree's start tag with a header that defines nothing, up to where
  // the children go.
  GroupShape bare;
  bare.attributes = tree.attributes;
  std::string open;
  constexpr std::string_view kClose = "</p:spTree>";
  if (!write_group_shape(open, bare, false, true) || !open.ends_with(kClose)) return std::nullopt;
  open.resize(open.size() - kClose.size());
  constexpr std::size_t kRun = std::size_t{1} << 20;
  text = open;
  bool pending = false;
  for (const ShapeTreeChild& child : tree.children) {
    if (!write_shape_child(text, child, false)) return std::nullopt;
    pending = true;
    if (text.size() >= kRun) {
      text.append(kClose);
      if (!scan()) return std::nullopt;
      text = open;
      pending = false;
    }
  }
  if (pending) {
    text.append(kClose);
    if (!scan()) return std::nullopt;
  }
  return defined;
}

}  // namespace

UsedShapeIds collect_used_shape_ids(const GroupShape& tree) {
  UsedShapeIds used;
  collect_modelled_ids(tree.children, used.ids);
  if (!check_container_nesting(tree.children)) return used;
  if (auto defined = defined_ids_by_piece(tree)) {
    used.ids.insert(defined->begin(), defined->end());
    return used;
  }
  auto text = shape_tree_to_xml(tree);
  if (!text) return used;
  auto references = find_shape_id_references(*text, xml::NamespaceFrame{});
  if (!references) return used;
  for (const ShapeIdReference& reference : *references)
    if (reference.defines) used.ids.insert(reference.id);
  return used;
}

std::uint32_t take_free_shape_id(UsedShapeIds& used) {
  for (;;) {
    const std::uint32_t candidate = used.next;
    used.next = candidate == 0xFFFFFFFFu ? 2 : candidate + 1;
    if (candidate < 2) continue;
    if (used.ids.insert(candidate).second) return candidate;
  }
}

}  // namespace kavlo::pml
