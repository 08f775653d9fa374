// Classic comments of imported slides: the source authors merged into the
// destination's author list, every carried comment renumbered for the
// destination, and one new comments part per source comments part, which
// the slide copy then links the new slides to.
#pragma once

#include <cstddef>
#include <expected>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/part_closure.h"
#include "engine/document/presentation.h"
#include "opc/package.h"

namespace kavlo::engine {

// Records source comments part -> new part (and source author part ->
// destination author part) in `global_part_map`. Nothing changes when no
// selected slide has classic comments.
std::expected<void, KavloError> import_classic_comments(Presentation& destination, const Presentation& source,
                                                        const opc::Package& source_package,
                                                        const std::vector<std::size_t>& selected,
                                                        PartNameMap& global_part_map);

}  // namespace kavlo::engine
