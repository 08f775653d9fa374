// The last check of a slide import before publication: every relationship
// of the source presentation part to a dependency the import placed in the
// destination (a slide, a master, the table-style list, a font, an author
// list) must have a counterpart of the same Type from the destination
// presentation part to the placed part, in agreement with it, and no Id of
// the destination changes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/document/error.h"
#include "engine/document/part_closure.h"
#include "engine/document/presentation.h"
#include "opc/package.h"
#include "opc/relationships.h"

namespace kavlo::engine {

// The Ids a part's relationships held at one moment, asked one Id at a
// time. The list is kept as it was (its chunks shared, not copied), and an
// Id "rId<n>" numbered above all of them, as every Id drawn since is, is
// answered from the list's largest number; only another Id builds the set
// of the list's Ids, once.
class RelationshipIds {
 public:
  explicit RelationshipIds(opc::RelationshipList list);
  bool contains(std::string_view id) const;

 private:
  opc::RelationshipList list_;
  mutable std::optional<std::unordered_set<std::string_view>> ids_;
};

// The Ids of a part's relationships (none for a part without a set).
RelationshipIds relationship_id_set(const opc::Package& package, std::string_view part);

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
                                                                    const RelationshipIds& preallocated);

}  // namespace kavlo::engine
