// Replacing the whole XML of one element of a deck: a slide, layout or
// master root, a shape, a table, a cell, a text body, a paragraph or a run.
// The new text is checked (syntax and modelled structure, then every
// relationship reference and the parts they reach), read by the typed reader
// of the element's kind and put in place; relationships and parts only the
// old element used are dropped. Nothing is repaired: every problem is
// refused, and a refused call leaves the document as it was.
#pragma once

#include <expected>
#include <string_view>

#include "engine/elements/element_xml.h"
#include "engine/document/error.h"

namespace kavlo::engine::shapes {

// True when the document changed, false when the new text stands for what
// is there already. On failure `document` is untouched.
std::expected<bool, KavloError> replace_element_xml(Presentation& document, const ElementSelector& selector,
                                                    std::string_view text);

// The owner part's shape tree: nesting within 32, no shape id 0 and none
// twice, every table's merges consistent, and the part still writes.
std::expected<void, KavloError> check_owner_part_invariants(const Presentation& document, PartOwner owner);

}  // namespace kavlo::engine::shapes
