// A table-style list part (a:tblStyleLst) cut into the exact bytes of its
// styles and other children, so that styles move between decks byte for
// byte; the merge of a source list's root into a destination list; and the
// re-declaration of the namespaces an element cut out of its part inherited.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xml/helpers.h"

namespace kavlo::engine {

// (prefix, URI) pairs, the empty prefix standing for the default namespace.
using NamespaceBindingList = std::vector<std::pair<std::string, std::string>>;

// `fragment` (one element's bytes) with a declaration, on its root tag, of
// every binding of `bindings` the tag does not declare itself, then
// xmlns="" when no binding and no declaration of the tag names the default
// namespace. Only the root tag is read; every other byte stays.
xml::XmlResult<std::string> redeclare_inherited_namespaces(std::string_view fragment,
                                                           const NamespaceBindingList& bindings);

struct TableStyleRootAttribute {
  std::optional<std::string> namespace_uri;  // none for an unprefixed name
  std::string local;
  std::string value;  // unescaped
  std::string text;   // from the first byte of its name to its closing quote
};

struct TableStyleFragment {
  std::string id;     // the unescaped styleId
  std::string bytes;  // the whole element as written
};

struct TableStyleListFragments {
  std::optional<std::string> default_id;  // the root's "def"
  NamespaceBindingList bindings;          // the root's own declarations, in order
  std::vector<TableStyleRootAttribute> root_attributes;
  std::vector<TableStyleFragment> styles;
  std::vector<std::string> other_children;
  std::size_t root_tag_start = 0;
  std::size_t root_tag_end = 0;  // just past the root tag's ">" or "/>"
  bool root_empty = false;
  std::string root_name;  // as written
  std::size_t end_tag_start = 0;  // the root end tag (the root tag's end when it is empty)
  std::size_t insertion = 0;  // before the first a:extLst child, else before the end tag
};

// Reads a list part into fragments. Styles need an unprefixed styleId and
// distinct ids (compared in ASCII upper case).
xml::XmlResult<TableStyleListFragments> rewrite_table_style_xml(std::string_view bytes);

// `destination` with the source list's root attributes it lacks (and the
// source declarations they need) and the source's other children it does
// not hold yet. The destination keeps its own "def", attributes and children.
xml::XmlResult<std::string> merge_table_style_list_root(std::string_view destination,
                                                        const TableStyleListFragments& source);

// `bytes` with `insert` placed at `fragments.insertion`, or inside the root
// when it is an empty-element tag (expanded to a start tag and an end tag).
std::string insert_into_table_style_list(std::string_view bytes, const TableStyleListFragments& fragments,
                                         std::string_view insert);

}  // namespace kavlo::engine
