// Renaming one shape: the `name` attribute of its p:cNvPr, rewritten in the
// text the shape keeps for that element so that every other attribute and
// child stays as it was.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/resolve.h"

namespace kavlo::pml {
struct ShapeTreeChild;
}

namespace kavlo::engine::shapes {

inline constexpr std::string_view kSetNameLabel = "set name";

// Sets the name of one record; a record that already has that name is left
// as it is. A connector's attribute list takes the value
// as it is (its characters are checked when the part is written); every
// other kind checks the characters first. mc:AlternateContent is refused.
std::expected<void, KavloError> set_child_name(pml::ShapeTreeChild& child, std::string_view name);

// The same on the shape at `path` (through groups) of `owner`.
std::expected<void, KavloError> set_shape_name_at(Presentation& document, PartOwner owner,
                                                  std::span<const std::size_t> path, std::string_view name);

}  // namespace kavlo::engine::shapes
