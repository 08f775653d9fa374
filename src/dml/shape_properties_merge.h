// The effective shape properties of a placeholder: the local p:spPr wins and
// each part it lacks (transform pieces, geometry, fill, line, effects,
// attributes and retained children) is taken from the inherited one. The
// result stands on its own: every namespace it relies on is declared on the
// elements that need it, and anything that cannot be carried over faithfully
// is refused with an InvalidValue message instead of being dropped.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "dml/shape_properties.h"

namespace kavlo::dml {

// Local and inherited properties merged; the result is the merged model read
// back (its source the text written for it, its bindings the local ones).
ShapePropertiesResult<ShapeProperties> merge_inherited_shape_properties(const ShapeProperties& local,
                                                                        const ShapeProperties& inherited);

// What a piece of XML carries besides its element structure (attributes,
// non-blank text, CDATA, comments, instructions), each as a key naming its
// owner element by namespace and local name, counted.
using NamespaceMetadata = std::map<std::string, std::size_t>;
ShapePropertiesResult<NamespaceMetadata> collect_namespace_metadata(std::string_view xml,
                                                                    const NamespaceBindings& bindings);

// The schema group (0 transform to 7 extLst) of a retained child's first
// element when it is DrawingML, nothing otherwise.
ShapePropertiesResult<std::optional<int>> classify_shape_property_item(std::string_view fragment,
                                                                       const NamespaceBindings& bindings);

// Bindings compared as maps from prefix to URI.
bool namespace_bindings_equal(const NamespaceBindings& a, const NamespaceBindings& b);

}  // namespace kavlo::dml
