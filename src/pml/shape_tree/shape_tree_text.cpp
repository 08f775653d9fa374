/*
 * Removal goes through text: the model is written out, the child's bytes are found by a second
 * walk over that text, cut, and the rest is parsed into a new tree that replaces the old one.
 * Appending instead edits the model in place and adjusts fragment slots by hand. Removal relies on
 * child k of the model being range k of the walk.
 */
#include "pml/shape_tree/shape_tree_text.h"

#include <string>
#include <utility>

#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "xml/element_cursor.h"
#include "xml/reader.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::PartXmlError;

}  // namespace

XmlResult<GroupShape> read_shape_tree_xml(std::string_view text) {
  // With no bindings passed in, the text must declare its own prefixes, which shape_tree_to_xml
  // does on the root.
  return read_group_record(text, NamespaceBindings{}, ShapeTreeRootKind::SpTree);
}

XmlResult<std::vector<ChildByteRange>> shape_tree_root_view(std::string_view text) {
  xml::Reader reader(text);
  auto root = find_first_element(reader, true, "shape-tree root");
  KAVLO_TRY(root);
  std::vector<ChildByteRange> out;
  if (root->kind == xml::EventKind::EmptyTag) return out;
  auto scope = xml::open_element_scope(xml::NamespaceFrame{}, *root);
  KAVLO_TRY(scope);
  // Children are captured without the root's tag, so its prefix bindings are handed to each child
  // read.
  const NamespaceBindings bindings = capture_scope_bindings(*scope);
  const std::size_t depth = reader.depth();
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  for (;;) {
    auto element = cursor.next_child(depth);
    KAVLO_TRY(element);
    if (*element == nullptr) return out;
    const xml::Event tag = (*element)->tag;
    auto captured = cursor.capture();
    KAVLO_TRY(captured);
    auto child = read_shape_fragment_root(*captured, bindings);
    KAVLO_TRY(child);
    // An empty result is an element not modelled as a child. A child starting at 40 with 25
    // captured bytes gives [40, 65).
    if (*child) out.push_back(ChildByteRange{tag.start, tag.start + captured->size()});
  }
}

XmlResult<std::optional<ShapeTreeChild>> remove_shape_id(GroupShape& tree, std::uint32_t id) {
  using Out = std::optional<ShapeTreeChild>;
  std::size_t index = 0;
  while (index < tree.children.size() && shape_id(tree.children[index]) != id) ++index;
  if (index == tree.children.size()) return Out{};

  // Taken before the assignment below replaces the tree's children.
  ShapeTreeChild removed = copy_shape_tree(tree.children[index]);
  auto text = shape_tree_to_xml(tree);
  KAVLO_TRY(text);
  auto view = shape_tree_root_view(*text);
  KAVLO_TRY(view);
  // A view that disagrees with the model (retained content the written text
  // shows as a child) would cut the wrong element: refuse instead.
  if (view->size() != tree.children.size())
    return std::unexpected(
        PartXmlError::invalid_value("shape id " + std::to_string(id) + " disappeared during removal"));
  const ChildByteRange range = (*view)[index];
  std::string cut = text->substr(0, range.start);
  cut.append(*text, range.end);
  // Parsed into a separate value, so a failure leaves the tree untouched.
  auto reread = read_shape_tree_xml(cut);
  KAVLO_TRY(reread);
  tree = std::move(*reread);
  return Out(std::move(removed));
}

ShapeTreeChild& shift_slots_after_insert(GroupShape& tree, ShapeTreeChild child) {
  const auto n = static_cast<std::uint32_t>(tree.children.size());
  // With two children, a fragment at slot 2 moves to 3 and follows the new child; slots 0 and 1
  // stay.
  for (ShapeFragment& fragment : tree.fragments)
    if (fragment.slot >= n) ++fragment.slot;
  tree.children.push_back(std::move(child));
  return tree.children.back();
}

GroupShape new_group_skeleton_xml() {
  GroupShape tree;
  tree.non_visual.child_texts = {SharedText(std::string(R"(<p:cNvPr id="1" name=""/>)")),
                                 SharedText(std::string("<p:cNvGrpSpPr/>")), SharedText(std::string("<p:nvPr/>"))};
  tree.non_visual.c_nv_pr_position = 0;
  // Repeats the id in the p:cNvPr text; the writer emits only the text, so both must change
  // together.
  tree.non_visual.id = 1;
  return tree;
}

ShapeTreeChild copy_shape_tree(const ShapeTreeChild& child) {
  // The records copy deeply (Boxed) and the texts share their immutable
  // buffers (SharedText), which is exactly the copy wanted.
  return child;
}

}  // namespace kavlo::pml
