// The text view of a shape tree. Edits that drop or splice whole children
// without touching anything else work on the tree's standalone XML text:
// the tree is written as one p:spTree element, its children are located by
// byte range, the text is cut and read back, which recomputes every slot.
// Also the empty tree that new slides start from, the append that keeps
// trailing retained content last, and deep copies of children.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pml/shape_tree/shape_tree.h"

namespace kavlo::pml {

// One child element of a tree text: [start, end) from its "<" to just past
// its end tag or its "/>".
struct ChildByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const ChildByteRange&) const = default;
};

// A tree text (as shape_tree_to_xml writes it) read back as a tree, with no
// bindings inherited from outside.
XmlResult<GroupShape> read_shape_tree_xml(std::string_view text);

// The byte range of every child of the root of a tree text that the tree
// reader models as a child (p:sp, p:pic, p:cxnSp, p:grpSp, p:graphicFrame,
// mc:AlternateContent by namespace and local name), in document order; one
// range per entry of the tree's children list. Other elements (the group's
// own properties, extension lists, unknown elements) are passed over. A
// child that does not read fails the view with the reader's error; a root
// written as an empty element has no children.
XmlResult<std::vector<ChildByteRange>> shape_tree_root_view(std::string_view text);

// Removes the first top-level child whose shape id is `id` by cutting its
// element out of the tree's text and reading the rest back, so every other
// child, fragment and attribute keeps its bytes; returns the removed child.
// Nothing (and no change) when no top-level child has the id; children of
// groups are not searched. On any error the tree is unchanged; when the
// written text does not show exactly the model's children (so the child
// cannot be located safely) it fails with InvalidValue "shape id {id}
// disappeared during removal".
XmlResult<std::optional<ShapeTreeChild>> remove_shape_id(GroupShape& tree, std::uint32_t id);

// Appends `child` as the last child, moving the fragments that stood after
// the old last child (a trailing p:extLst, unknown trailing elements) behind
// it. Returns the appended child.
ShapeTreeChild& shift_slots_after_insert(GroupShape& tree, ShapeTreeChild child);

// The empty tree: p:nvGrpSpPr holding "<p:cNvPr id="1" name=""/>",
// "<p:cNvGrpSpPr/>" and "<p:nvPr/>", an empty p:grpSpPr, no children.
GroupShape new_group_skeleton_xml();

// An independent copy: every record is duplicated; the immutable source
// bytes (retained text, alternate content) are shared. Ids, names,
// relationship ids and slots stay as they are.
ShapeTreeChild copy_shape_tree(const ShapeTreeChild& child);

}  // namespace kavlo::pml
