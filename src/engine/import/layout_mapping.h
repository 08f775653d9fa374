// The destination layout an imported slide takes when its source formatting
// is not kept: the layout of the same name; else, as the authoring
// application maps a slide between templates, the first of the same layout
// type, then the first whose placeholders are of the same kinds, then the
// destination's Title and Content layout. Every mapping other than by name
// is told in a diagnostic line.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "engine/document/error.h"
#include "engine/document/presentation.h"

namespace kavlo::engine {

struct LayoutChoice {
  std::size_t layout = 0;               // index into the destination layouts
  std::optional<std::string> diagnostic;  // how a layout of another name was chosen
};

// Refused only when the destination has no layout at all.
std::expected<LayoutChoice, KavloError> map_import_layout(const Presentation& destination, const Presentation& source,
                                                          std::size_t source_index);

}  // namespace kavlo::engine
