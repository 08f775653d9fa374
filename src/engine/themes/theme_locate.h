// Locating one element of a theme part's payload by a path of DrawingML
// local names from the root a:theme, with the byte spans of the element and
// of its attribute values, so that theme edits can splice new text into
// exactly those bytes and leave every other byte of the part alone.
//
// Names are matched by namespace and local name (after the first colon):
// elements of other namespaces, and everything inside them, never match.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/error.h"

namespace kavlo::engine {

struct LocatedAttribute {
  std::string name;   // qualified name as written
  std::string value;  // references expanded
  std::size_t value_start = 0;  // the raw value between the quotes
  std::size_t value_end = 0;
  bool operator==(const LocatedAttribute&) const = default;
};

struct LocatedElement {
  std::vector<LocatedAttribute> attributes;
  std::size_t start = 0;  // the "<" of the start tag
  std::size_t end = 0;    // just past the end tag, or past "/>"
  bool empty = false;
  bool operator==(const LocatedElement&) const = default;
};

// The one element at `path` (first step "theme"), or none. Fails, as
// InvalidShapeMutation "edit theme", when the root is not a DrawingML theme,
// when the path matches twice, or on an XML error.
std::expected<std::optional<LocatedElement>, KavloError> locate_theme_element(std::string_view payload,
                                                                              std::span<const std::string_view> path);

}  // namespace kavlo::engine
