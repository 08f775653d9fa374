// The internal relationships of a package indexed by the part name their
// Target resolves to, so that "who reaches this part" is one lookup.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "opc/package.h"

namespace kavlo::engine {

struct InboundRelationship {
  std::string source;  // the source part name, "/" for package relationships
  opc::Relationship relationship;
};

class RelationshipTargetIndex {
 public:
  // Every internal relationship of `package` (external ones are left out),
  // keyed by its resolved target compared byte for byte.
  explicit RelationshipTargetIndex(const opc::Package& package);

  // The relationships that reach `part_name`, in no particular order.
  std::span<const InboundRelationship> reaching(std::string_view part_name) const;

 private:
  std::unordered_map<std::string, std::vector<InboundRelationship>> by_target_;
};

}  // namespace kavlo::engine
