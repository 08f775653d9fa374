/*
 * Binds three fixed prefixes, then applies the root's xmlns attributes in their stored order; for
 * a name such as xmlns:p14, dropping the first six characters leaves the prefix p14.
 */
#include "timing/slide_scope.h"

#include "pml/names.h"

namespace kavlo::timing {

xml::NamespaceFrame slide_family_scope(const pml::SlidePart& part) {
  xml::NamespaceFrame frame;
  frame.bind("p", pml::kPresentationMlNamespace);
  frame.bind("a", pml::kDrawingMlNamespace);
  frame.bind("r", pml::kRelationshipsNamespace);
  for (const pml::RetainedAttribute& attribute : part.root_attributes) {
    if (attribute.name == "xmlns")
      frame.set_default(attribute.value);
    else if (attribute.name.starts_with("xmlns:"))
      frame.bind(std::string_view(attribute.name).substr(6), attribute.value);
  }
  return frame;
}

}  // namespace kavlo::timing
