// The last check of a slide import before publication: every relationship
// of the source presentation part to a dependency the import placed in the
// destination (a slide, a master, the table-style list, a font, an author
// list) must have a counterpart of the same Type from the destination
// presentation part to the placed part, in agreement with it, and no Id of
// the destination changes.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/document/error.h"
#include "engine/document/part_closure.h"
#include "engine/document/presentation.h"
#include "opc/package.h"

namespace kavlo::engine {

// The Ids of a part's relationships (none for a part without a set).
std::unordered_set<std::string> relationship_id_set(const opc::Package& package, std::string_view part);

// Matches the source presentation part's dependency relationships to the
// stage's through `global_part_map` (source part to placed part) and
// stores the stage presentation part's relationships with each matched one
// taking the source's TargetMode. `preallocated` are the stage's Ids from
// before the import staged anything: a match among them (or one matched
// twice) must agree with the source relationship.
std::expected<void, KavloError> map_global_dependency_relationships(Presentation& stage,
                                                                    std::string_view source_main_part,
                                                                    const opc::Package& source_package,
                                                                    const PartNameMap& global_part_map,
                                                                    const std::unordered_set<std::string>& preallocated);

}  // namespace kavlo::engine
