/*
 * Turns whichever alternative the style error holds into one line of display text.
 */
#include "scene/error.h"

#include <string>

namespace kavlo::scene {

std::string describe_style_reference_error(const SceneStyleError& error) {
  struct Describe {
    std::string operator()(const IndexOutOfRange& e) const {
      return e.context + " style index " + std::to_string(e.index) + " is outside the " + std::to_string(e.count) +
             " available entries";
    }
    std::string operator()(const UnresolvedPlaceholderColor& e) const {
      return e.context + " style retains an unresolved phClr placeholder colour";
    }
    std::string operator()(const UnresolvedValue& e) const {
      return "cannot resolve " + e.context + " to a concrete value: " + e.message;
    }
  };
  // The visitor has no catch-all overload, so a new alternative of the variant needs its own text
  // before this compiles.
  return std::visit(Describe{}, error);
}

}  // namespace kavlo::scene
