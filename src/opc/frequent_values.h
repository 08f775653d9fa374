// Relationship types and content types held in one pointer each. Nearly
// every value a package holds is one of a few dozen types packages use over
// and over; those point at one shared constant instead of each relationship
// and each content-type entry holding a copy of the long text. Any other
// value is held in an allocation of its own (see base::BasicCompactName).
#pragma once

#include <string>
#include <string_view>

#include "base/compact_name.h"

namespace kavlo::opc {

// The frequent relationship types: the relationships namespaces (of
// transitional and of strict documents, and the package's own) followed by
// "/" and one of the words packages name their relationships with.
struct FrequentRelationshipTypes {
  // The shared constant spelling `type`, or null.
  static const std::string* shared(std::string_view type);
};
using RelationshipTypeText = base::BasicCompactName<FrequentRelationshipTypes>;

// The frequent content types: those of the parts of presentation packages,
// of their media, and of plain XML.
struct FrequentContentTypes {
  // The shared constant spelling `type`, or null.
  static const std::string* shared(std::string_view type);
};
using ContentTypeText = base::BasicCompactName<FrequentContentTypes>;

}  // namespace kavlo::opc
