// Adds or takes out exactly one slideLayout or slideMaster relationship in
// the text of a relationships part, keeping every other byte, and proves
// that the edited text reads back to the old list with that one change.
#pragma once

#include <expected>
#include <string_view>

#include "engine/document/error.h"
#include "opc/relationships.h"

namespace kavlo::engine {

// `text` is the part as written before the change. Insert mode (`remove`
// false) places `selected` as an empty Relationship element that declares
// its own namespace directly before the root's end tag; remove mode cuts the
// Relationship element directly under the root whose Id is `selected.id`.
// Returns the set read from the edited text (it keeps that text).
//
// Own failures are `InvalidShapeMutation` "layout relationship": "selected
// ownership does not match source" (wrong type, external, Id present on
// insert or absent on remove), "unsupported relationship root", "relationship
// root is incomplete", "selected qualified relationship is absent", "source
// splice changed unrelated relationships". Reading errors are package errors.
std::expected<opc::RelationshipSet, KavloError> splice_layout_relationships(std::string_view text,
                                                                          const opc::Relationship& selected,
                                                                          bool remove);

// The same splice of `set`'s own part, the text `write_relationships_xml`
// gives for it. A set that still holds the list of its snapshot reads back
// from that text to that list, so an insertion into a part that ends with
// the root's end tag takes the old list from the set and reads only the
// inserted element: the cost is the part's bytes copied, not the part read
// three times, which matters for the presentation part's relationships of a
// long deck. Anything else goes the way of the text.
std::expected<opc::RelationshipSet, KavloError> splice_layout_relationships(const opc::RelationshipSet& set,
                                                                          const opc::Relationship& selected,
                                                                          bool remove);

}  // namespace kavlo::engine
