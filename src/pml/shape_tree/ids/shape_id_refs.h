// The exact byte ranges of every shape-id value in a piece of shape XML: the
// id that a p:cNvPr defines, animation targets (spid) and connector ends.
// Callers splice new decimal ids into the ranges without re-serialising
// anything around them, and learn from the list which ids a piece defines.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "xml/helpers.h"
#include "xml/namespace.h"

namespace kavlo::pml {

struct ShapeIdReference {
  std::uint64_t start = 0;  // offset of the value's first byte in the text
  std::uint64_t end = 0;    // just past the value
  std::uint32_t id = 0;
  bool defines = false;  // the id of a p:cNvPr; false for every reference
  bool operator==(const ShapeIdReference&) const = default;
};

// Reads `text` (one or more sibling elements) in `scope`, the bindings in
// force where it stands, and lists in document order the values of: `id` on
// PresentationML cNvPr (defines), `spid` on PresentationML bldP, spTgt,
// bldDgm, inkTgt, bldGraphic and bldOleChart, and `id` on DrawingML stCxn
// and endCxn. Elements match by namespace and local name (after the first
// colon); the attribute's name must be exactly the unprefixed one. A value
// that is not an optional "+" and decimal digits up to 4294967295 adds
// nothing. Fails with InvalidValue "shape XML has an unmatched closing tag"
// or "shape XML ended before its root closed", or a reader or unescaping
// error.
xml::XmlResult<std::vector<ShapeIdReference>> find_shape_id_references(std::string_view text,
                                                                       xml::NamespaceFrame scope);

}  // namespace kavlo::pml
