// The embedded fonts of imported slides: the typefaces the carried parts
// use, and the source deck's embedded fonts of those typefaces carried into
// the destination with their font parts, under rules that neither change
// how the destination's own stored fonts apply nor drop or activate stored
// font data silently.
#pragma once

#include <expected>
#include <string>
#include <unordered_set>

#include "engine/document/error.h"
#include "engine/document/part_closure.h"
#include "engine/document/presentation.h"
#include "engine/import/classify.h"
#include "opc/package.h"

namespace kavlo::engine {

// The typefaces (in full Unicode lower case) that run properties and theme
// font collections of the `carried` XML parts name; foreign elements and
// extension lists are not looked into.
std::expected<std::unordered_set<std::string>, KavloError> collect_used_typefaces(const opc::Package& source_package,
                                                                                  const PartNameSet& carried);

// Carries the source's embedded fonts whose typeface `typefaces` holds into
// `stage`: font parts copied (or recognised as already stored), font
// relationships and list entries added or extended, embedTrueTypeFonts set.
// Records each source font part's destination in `global_part_map`.
std::expected<void, KavloError> import_embedded_fonts(Presentation& stage, const Presentation& source,
                                                      const opc::Package& source_package,
                                                      const std::unordered_set<std::string>& typefaces,
                                                      PartNameMap& global_part_map);

}  // namespace kavlo::engine
