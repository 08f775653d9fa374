// Placeholder inheritance: which layout placeholder and which master
// placeholder a slide (or layout) placeholder takes what it lacks from.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "pml/shape_tree/shape_tree.h"

namespace kavlo::pml {

// A placeholder's matching key: its effective type and its optional idx.
struct PlaceholderKey {
  PlaceholderTypeValue type = PlaceholderType::Body;
  std::optional<std::uint32_t> idx;
  bool operator==(const PlaceholderKey&) const = default;
};

// The placeholder of a shape or picture (the two kinds of child a p:ph can
// mark), or null.
const Placeholder* placeholder_of(const ShapeTreeChild& child);

// The placeholder's type; a p:ph without a type counts as body (not obj).
PlaceholderTypeValue placeholder_type_of(const Placeholder& placeholder);
PlaceholderKey placeholder_key_of(const Placeholder& placeholder);

// The classes of placeholder types that matching and the master text styles
// go by: the title class (title, ctrTitle) and the body class (body,
// subTitle, obj).
bool in_title_class(const PlaceholderTypeValue& type);
bool in_body_class(const PlaceholderTypeValue& type);
// Whether the placeholder is a title: of a type of the title class. This is
// the one rule of a title placeholder, by which a slide's title is found
// (a p:ph without a type is body, never a title).
bool is_title_placeholder(const Placeholder& placeholder);

// Whether a candidate with key `candidate` answers a search for `wanted`:
// two footer-class types (dt, sldNum, ftr) match when equal, idx not looked
// at; otherwise two keys that both have an idx match when the idx values
// are equal; otherwise by type, body, subTitle and obj standing for each
// other, title and ctrTitle likewise, any other type only for itself.
bool placeholder_keys_match(const PlaceholderKey& wanted, const PlaceholderKey& candidate);

// The first p:sp placeholder of the tree, depth first in document order
// through groups and the fallback children of alternate content, whose key
// matches. Pictures and graphic frames are not candidates. No recursion.
const ShapeElement* find_matching_placeholder(const GroupShape& tree, const PlaceholderKey& wanted);

// The master placeholder a layout placeholder inherits from, as the
// authoring application finds it: the first of the same kind (footer types
// equal, the body and title classes as in matching, other types equal),
// idx not looked at, so that a content placeholder whose idx the master's
// date placeholder also carries still takes the master's body; only when
// there is none, find_matching_placeholder.
const ShapeElement* find_master_placeholder(const GroupShape& tree, const PlaceholderKey& wanted);

// (the layout match, the master match): the layout tree is searched with the
// shape's key (find_matching_placeholder); the master tree with the key of
// the layout match (find_master_placeholder), and only when there is one.
// Either tree may be absent.
std::pair<const ShapeElement*, const ShapeElement*> find_inherited_placeholders(const Placeholder& placeholder,
                                                                                const GroupShape* layout,
                                                                                const GroupShape* master);

}  // namespace kavlo::pml
