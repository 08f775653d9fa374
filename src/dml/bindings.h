// Namespace bindings of the typed property elements (a:ln, a:spPr and their
// children): the ordered (prefix, URI) pairs in scope, and the check that the
// prefix "a", which the writers always use, still means DrawingML there.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xml/helpers.h"
#include "xml/reader.h"

namespace kavlo::dml {

using NamespaceBindings = std::vector<std::pair<std::string, std::string>>;
// Bindings a reader holds for many elements at once: a model read in them
// keeps a reference instead of a copy.
using SharedBindings = std::shared_ptr<const NamespaceBindings>;

class AttributeTable;

// The bindings in scope at `tag`: the inherited ones (or, when there are
// none, "a" and the tag's own prefix bound to DrawingML) with the tag's own
// declarations applied; a redeclared prefix keeps its place.
xml::XmlResult<NamespaceBindings> resolve_property_bindings(const xml::Event& tag, const NamespaceBindings& inherited);
// The same from the tag's attribute table, for a reader that has built one.
xml::XmlResult<NamespaceBindings> resolve_property_bindings(const AttributeTable& tag,
                                                            const NamespaceBindings& inherited);


// Whether a tag may declare a namespace ("xmlns" appears among its
// attributes); a tag that does not keeps its parent's bindings.
inline bool may_declare_namespaces(const xml::Event& tag) {
  return tag.attribute_area().find("xmlns") != std::string_view::npos;
}

// The bindings in scope at a child of an element whose bindings are
// `parent`: `parent` itself when the child declares nothing, as most do,
// else the child's own, resolved into `own`.
xml::XmlResult<const NamespaceBindings*> bindings_at_child(const xml::Event& child, const NamespaceBindings& parent,
                                                           std::optional<NamespaceBindings>& own);

// Fails with InvalidValue "unsupported typed property binding: in-scope a
// namespace conflicts with the fixed DrawingML writer" when "a" is bound to
// another namespace.
xml::XmlResult<void> check_typed_binding(const NamespaceBindings& bindings);

// Whether the element's prefix (or the empty prefix) is bound to DrawingML.
bool is_drawingml_element(std::string_view qname, const NamespaceBindings& bindings);

}  // namespace kavlo::dml
