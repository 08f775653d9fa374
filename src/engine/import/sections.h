// The sections of imported slides: with keep_sections, the destination's
// section list is rebuilt so that the imported slides carry the sections
// they had in the source and the destination's own slides stay in theirs.
#pragma once

#include <cstddef>
#include <expected>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation.h"

namespace kavlo::engine {

// `order` holds the source indexes of the imported slides in insertion
// order; the first of them sits at `first` in `destination`.
std::expected<void, KavloError> import_sections(Presentation& destination, const Presentation& source,
                                                const std::vector<std::size_t>& order, std::size_t first);

}  // namespace kavlo::engine
