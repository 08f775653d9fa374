#include "dml/text/model.h"

namespace kavlo::dml::text {

const std::vector<NamespaceBinding>& Bindings::empty_list() {
  static const std::vector<NamespaceBinding> empty;
  return empty;
}

}  // namespace kavlo::dml::text
