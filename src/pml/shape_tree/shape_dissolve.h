// The tree surgery of ungrouping: a group's members take its place in its
// container and its unmodelled children move out with them, or the group
// is refused when something it owns has no place in the container.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pml/shape_tree/shape_tree.h"

namespace kavlo::pml {

// Puts `members` (the group's children, already mapped to the container's
// coordinates) in place of the group at `position`. Refuses with
// InvalidValue, before anything changes:
// - "ungroup owner is not a group", "ungroup child count changed";
// - "ungroup cannot preserve unsupported group-owned metadata or effects in
//   a different schema owner": attributes other than namespace declarations
//   on p:grpSp, p:nvGrpSpPr or p:grpSpPr; an effect list or any other
//   p:grpSpPr content but the transform; retained content before or inside
//   the group's header; a p:nvGrpSpPr child other than a bare p:cNvPr (id,
//   name, descr, title), p:cNvGrpSpPr or p:nvPr;
// - "ungroup cannot relocate group-owned p:extLst to a different schema
//   owner"; "ungroup cannot transform an unmodeled member under a
//   nonidentity group map" (unless `identity_map`);
// or MissingElement "raw group member" for a fragment without an element.
// The group's other fragments move to the container, each carrying the
// group's namespace declarations that the container does not make.
XmlResult<void> dissolve_group(std::vector<ShapeTreeChild>& children, base::SharedList<ShapeFragment>& fragments,
                               const AttributeList& container_attributes, std::size_t position,
                               std::vector<ShapeTreeChild> members, bool identity_map);

// One unmodelled group child made to stand in the container: the group's
// namespace declarations that neither the element itself nor the container
// makes are added to its root start tag. MissingElement "relocated raw
// root", InvalidValue "invalid relocated root span".
XmlResult<std::string> relocate_raw_member(std::string_view text, const AttributeList& group_attributes,
                                           const AttributeList& container_attributes);

}  // namespace kavlo::pml
