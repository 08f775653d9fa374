// Renumbering the shapes of a part's XML copied into another part: every
// shape the text defines gets a new id, and every place in the text that
// names one of them (animation targets, connector ends) follows, by
// splicing decimal values into the exact byte ranges of the old ones.
// Nothing else in the text changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "xml/helpers.h"

namespace kavlo::pml {

struct ImportedShapeTree {
  std::string text;
  std::unordered_map<std::uint32_t, std::uint32_t> ids;  // old id to new id
};

// New ids run 2, 3, 4, ... in order of first definition, skipping every id
// the text defines; the root's id 1 keeps its value and so does a second
// definition of an id (it takes the first one's new id). References to ids
// the text does not define keep their text. InvalidValue "PowerPoint shape
// ids are exhausted" or "shape-id replacement ranges overlap"; the errors
// of the reference scan pass through.
xml::XmlResult<ImportedShapeTree> import_shape_tree(std::string_view text);

}  // namespace kavlo::pml
