// The root of a written fragment completed with the a, p and r namespace
// declarations, so that it stands alone: element XML is read this way, and
// so is a background copied from another part.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "engine/document/error.h"

namespace kavlo::engine {

// The written `xml` with xmlns:a, then xmlns:p, then xmlns:r appended to the
// root start tag where no attribute of that exact name is there; events
// before the root are dropped, everything after its start tag is kept as
// written. Errors are `InvalidShapeMutation` "read XML": "owner XML is
// absent" without a root, or the reader's display text.
std::expected<std::string, KavloError> complete_root_namespaces(std::string_view xml);

}  // namespace kavlo::engine
