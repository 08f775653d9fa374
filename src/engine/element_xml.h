// The XML of one element of the document as a self-contained fragment whose
// root declares the a, p and r prefixes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/deck_settings.h"
#include "engine/error.h"
#include "engine/presentation_fwd.h"
#include "engine/resolve.h"

namespace kavlo::engine {

// The whole slide, layout or master part, written from its model.
struct OwnerPartSelector {
  PartOwner owner;
};
// A shape-tree element: `path` holds child indices from the part's shape
// tree down through groups; the last names the element.
struct ShapeSelector {
  PartOwner owner;
  std::vector<std::uint64_t> path;
};
using ElementSelector = std::variant<OwnerPartSelector, ShapeSelector>;

// The selected element written out, its root completed with the missing
// xmlns:a, xmlns:p and xmlns:r declarations (in that order, after its other
// attributes; `complete_root_namespaces`). Owner parts are `read_part_xml`. Owner errors pass through; a master that did not read, a
// writer or reader error, and "owner XML is absent" are
// `InvalidShapeMutation` "read XML"; a path that leads nowhere is
// `InvalidShapeMutation` "element XML" "shape path is absent".
std::expected<std::string, KavloError> read_element_xml(const Presentation& document, const ElementSelector& selector);

}  // namespace kavlo::engine
