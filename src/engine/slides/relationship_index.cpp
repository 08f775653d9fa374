/*
 * Files each internal relationship, first the package's own and then those of the parts, under the
 * name its target resolves to, so a lookup needs no further resolving.
 */
#include "engine/slides/relationship_index.h"

#include "opc/relationships.h"

namespace kavlo::engine {

RelationshipTargetIndex::RelationshipTargetIndex(const opc::Package& package) {
  auto add = [&](std::string_view source, const opc::RelationshipSet& set) {
    for (const opc::Relationship& r : set.relationships) {
      if (opc::is_external_target_mode(r)) continue;
      by_target_[opc::resolve_relationship_target(source, r.target)].push_back(
          InboundRelationship{std::string(source), r});
    }
  };
  add("/", package.package_relationships);
  package.relationship_sets.for_each([&](const opc::RelationshipSetMap::Entry& e) { add(e.key, e.value); });
}

// The span views the index's own list and must not outlive it; an unknown name gives an empty
// span.
std::span<const InboundRelationship> RelationshipTargetIndex::reaching(std::string_view part_name) const {
  auto it = by_target_.find(std::string(part_name));
  if (it == by_target_.end()) return {};
  return it->second;
}

}  // namespace kavlo::engine
