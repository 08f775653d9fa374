// Extracting one element of an XML payload as a self-contained fragment: its
// own source text, with the namespace declarations and markup-compatibility
// policies it inherits from its ancestors written onto its start tag, so the
// text can be pasted into another payload and still mean the same.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "engine/document/error.h"
#include "xml/names.h"

namespace kavlo::engine {

using xml::kMarkupCompatibilityNamespace;

// The element spanning payload[start, end) (as locate_theme_element reported
// it) with its inherited declarations and policies added. Fails, as
// InvalidShapeMutation "apply theme", when the payload ends before the
// element, on policies that cannot be carried over, or on an XML error.
std::expected<std::string, KavloError> extract_selected_element(std::string_view payload, std::size_t start,
                                                                std::size_t end);

}  // namespace kavlo::engine
