// Reading a shape's click action: the a:hlinkClick among the children of
// its p:cNvPr, as the shape keeps that element (retained text for shapes,
// pictures, frames and groups; the inner text for connectors).
#pragma once

#include <optional>
#include <string>

#include "pml/shape_tree/shape_tree.h"

namespace kavlo::pml {

struct ClickActionRef {
  std::optional<std::string> action;  // the action attribute, as written
  std::optional<std::string> rel_id;  // the r:id attribute, as written
  bool operator==(const ClickActionRef&) const = default;
};

enum class ClickActionFault : std::uint8_t { Duplicate, Malformed };

// The message of a fault: "duplicate a:hlinkClick", "malformed a:hlinkClick".
std::string_view click_action_fault_text(ClickActionFault fault);

// None when the shape has no a:hlinkClick (and for alternate content);
// `Duplicate` when its p:cNvPr holds two, `Malformed` when the attributes
// of its a:hlinkClick cannot be read. Other unreadable text reads as none.
std::expected<std::optional<ClickActionRef>, ClickActionFault> read_click_action(const ShapeTreeChild& child);

// A new click action: the relationship it uses, and whether it is a jump
// to a slide (action "ppaction://hlinksldjump") or an address (no action).
struct ClickActionEdit {
  std::string rel_id;
  bool slide_jump = false;
};

// The children of a p:cNvPr with their click action replaced: none removes
// the a:hlinkClick element; otherwise an existing one keeps its other
// attributes in order and its children, with r:id set (declared when it
// was missing) and the action set or dropped, and a missing one is
// inserted as the first child.
std::string edit_click_children(std::string_view children, const std::optional<ClickActionEdit>& edit);

// The same on a whole p:cNvPr element as written; an empty element is
// opened and closed around a new link.
std::string edit_click_element(std::string_view element, const std::optional<ClickActionEdit>& edit);

// Sets the click action of `child`; nothing for alternate content or a
// frame or group without its p:cNvPr (false then).
bool write_click_action(ShapeTreeChild& child, const std::optional<ClickActionEdit>& edit);

}  // namespace kavlo::pml
