/*
 * Falls back on the default core properties name when the part table holds none, and clones a
 * document by plain value copy.
 */
#include "engine/presentation.h"

#include "pml/properties.h"

namespace kavlo::engine {

std::string_view core_properties_part_name(const Presentation& document) {
  const std::string* name = document.parts.part_name<CorePropertiesPart>();
  return name != nullptr ? std::string_view(*name) : pml::kCorePropertiesPartName;
}

Presentation clone_document(const Presentation& document) { return document; }

}  // namespace kavlo::engine
