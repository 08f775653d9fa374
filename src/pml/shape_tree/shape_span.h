// Splices of a container's children (a p:spTree or p:grpSp): wrapping a
// contiguous run of children in a new group, and putting children in place
// of a run. The unmodelled content between the children follows them: a
// fragment of slot s stands just before child s, slot n after the last of n
// children, and every splice renumbers the slots. Every failure is found
// before anything changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pml/shape_tree/shape_tree.h"

namespace kavlo::pml {

// A new empty group: p:nvGrpSpPr holding "<p:cNvPr id="{id}"/>" (named
// `name`), "<p:cNvGrpSpPr/>" and "<p:nvPr/>"; p:grpSpPr without transform.
// Fails only when the name holds a character XML cannot carry.
XmlResult<GroupShape> build_new_group(std::uint32_t id, std::string_view name);

// Sets the name attribute of the group's p:cNvPr (appended when absent).
// MissingElement "p:cNvPr" when the group has none located; the group is
// changed only on success.
XmlResult<void> set_group_name(GroupShape& group, std::string_view name);

// Replaces children [start, start + count) by `replacement`, whose own
// fragments have slots relative to it. Fragments strictly inside the
// replaced run are dropped; those before it keep their slots, those after it
// shift. InvalidValue "replacement span outside parent" or "replacement
// boundary overflow".
XmlResult<void> replace_children_span(std::vector<ShapeTreeChild>& children, base::SharedList<ShapeFragment>& fragments,
                                      std::size_t start, std::size_t count, std::vector<ShapeTreeChild> replacement,
                                      std::vector<ShapeFragment> replacement_fragments);

// Wraps children [start, start + count) of a container in a new group
// (`build_new_group` with `id` and `name`) at `start`. The group's start tag
// takes the container's namespace declarations; fragments between the
// members move into the group, those before the first and after the last
// stay outside. InvalidValue "group span outside parent".
XmlResult<void> replace_group_span(std::vector<ShapeTreeChild>& children, base::SharedList<ShapeFragment>& fragments,
                                   const AttributeList& container_attributes, std::size_t start, std::size_t count,
                                   std::uint32_t id, std::string_view name);

}  // namespace kavlo::pml
