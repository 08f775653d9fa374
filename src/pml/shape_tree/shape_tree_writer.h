// Writing of the shape tree. Every writer appends to one output; the
// standalone form (`declare`) puts the namespace declarations of the fixed
// prefixes on the written element, the in-tree form puts none. Start tags
// are the name and each attribute as ` name="value"`; elements without
// content take the short form; nothing is written between elements. Stored
// texts are appended byte for byte. Attribute values escape the five
// specials and, so that they survive a reload, tab, line feed and carriage
// return as character references.
#pragma once

#include <string>

#include "pml/shape_tree/shape_tree.h"

namespace kavlo::pml {

// The greatest container depth of the children (a group or alternate
// content directly in the list is depth 1), or InvalidValue "group and
// alternate content nesting exceeds limit 32, offending depth {n}". Walks
// with an explicit stack.
XmlResult<std::size_t> check_container_nesting(const std::vector<ShapeTreeChild>& children);

// p:spTree (`is_group` false) or p:grpSp with all its content; `extra`
// attributes, when given, follow the declarations on the start tag.
XmlResult<void> write_group_shape(std::string& out, const GroupShape& group, bool is_group, bool declare,
                                       const AttributeList* extra = nullptr);
XmlResult<void> write_shape(std::string& out, const ShapeElement& shape, bool declare);
XmlResult<void> write_picture_element(std::string& out, const Picture& picture, bool declare);
XmlResult<void> write_graphic_frame(std::string& out, const GraphicFrame& frame, bool declare);
XmlResult<void> write_connector(std::string& out, const Connector& connector, bool declare);
XmlResult<void> write_shape_child(std::string& out, const ShapeTreeChild& child, bool declare);
void write_placeholder(std::string& out, const Placeholder& placeholder);
XmlResult<void> write_shape_style(std::string& out, const ShapeStyle& style);

// A part's whole p:spTree, in the standalone form, after the nesting check.
XmlResult<std::string> shape_tree_to_xml(const GroupShape& tree);
// One child in the standalone form: a group after the nesting check (its
// own level counts), alternate content as its exact text.
XmlResult<std::string> serialize_shape(const ShapeTreeChild& child);

}  // namespace kavlo::pml

namespace kavlo::pml {

// The element XML view of a written element: `xmlns:a`, `xmlns:p` and
// `xmlns:r` with their fixed URIs inserted after the root's name, each only
// when the root start tag has no attribute of that name. Text that does not
// begin with a readable start tag comes back unchanged.
std::string declare_missing_fixed_prefixes(std::string_view element_text);

}  // namespace kavlo::pml
