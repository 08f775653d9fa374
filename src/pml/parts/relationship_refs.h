// Scans of a part's XML for the relationship ids it uses, and the rewrite
// that turns a hyperlink jumping to a removed slide into a no-op action.
// Attributes count by the namespace their prefix is bound to in scope,
// whatever the prefix; local names are the text after the first colon.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::pml {

// The non-empty values of every attribute whose prefix is bound to the
// relationships namespace, in document order, duplicates kept. Input that
// ends inside an element fails with InvalidValue "XML payload ended before
// its root closed"; an end tag with nothing open fails with the reader's
// error, and so do the other reader and unescaping errors.
xml::XmlResult<std::vector<std::string>> collect_relationship_references(std::string_view payload);

// For one start or empty tag with its own namespace frame: when the element
// is a hlinkClick, hlinkHover or hlinkMouseOver whose first relationship
// `id` names one of `removed_ids`, the self-closing element that replaces
// it (namespace declarations kept, the id emptied, the action set to
// "ppaction://noaction"); nothing otherwise. The caller replaces the whole
// element, its content included.
xml::XmlResult<std::optional<std::string>> neutralize_slide_jumps(const xml::Event& tag,
                                                                  const xml::NamespaceFrame& frame,
                                                                  const std::unordered_set<std::string>& removed_ids);

}  // namespace kavlo::pml
