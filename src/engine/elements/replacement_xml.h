// The gate caller-supplied element XML passes before any typed reader sees
// it: well-formed with bound namespaces, exactly one root of the expected
// qualified name, the children the deck model types in their order and
// number, text bodies with body properties and a paragraph, no character
// data where the model keeps none, known cap values, and group and
// alternate-content nesting within 32.
#pragma once

#include <expected>
#include <string_view>

#include "engine/document/error.h"

namespace kavlo::engine::shapes {

// Nothing when `text` may stand for an element whose root is
// {`namespace_uri`}`local_name`; else an InvalidShapeMutation "replace XML"
// naming the first problem. Reads the text only.
std::expected<void, KavloError> validate_replacement_xml(std::string_view text, std::string_view namespace_uri,
                                                         std::string_view local_name);

}  // namespace kavlo::engine::shapes
